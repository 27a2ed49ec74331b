// One record of the service's change history, as the poller reads it back
// from the local database.
//
// A plain value; one thread uses it at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/uDateTime.h"

// Stored as the number.
enum TSiteHistoryTaskOperation : uint8_t {
  shtoDelete = 0,
  shtoRename = 1,
  shtoUpdate = 2,
  shtoNew = 3,
  shtoMoveIn = 4,
  shtoMoveOut = 5,
  shtoCopy = 6,
  shtoTerminate = 7,
  shtoRestore = 8,
  shtoInvite = 9,
  shtoAcceptedInvite = 10,
  shtoUnInvite = 11,
  shtoPermissionUpdate = 12,
  shtoChangingFileProperties = 13,
  shtoInvitePermissionUpdate = 14,
  shtoReanalyseAccount = 15,
  shtoRepeatUpload = 16,
};

class TSiteHistoryTask {
 public:
  TDateTime Date{};
  int64_t fileID = 0;
  bool IsFile = false;
  int64_t sourceFileId = 0;
  int64_t sourceDirId = 0;
  int64_t parentDirId = 0;
  int64_t ID = 0;
  TSiteHistoryTaskOperation Operation = shtoDelete;
  std::string computerName;

  // A new record with every field copied.
  std::unique_ptr<TSiteHistoryTask> CopyTo() const { return std::make_unique<TSiteHistoryTask>(*this); }
};
