// TSyncQueueTask: one queued local file-system event, an in-memory copy of a
// row of the event queue. The event queue worker grows it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/uDateTime.h"
#include "foundation/uIgnoreEvents.h"

// Stored as the ordinal (SQ_Source).
enum TSyncQueueSource : uint8_t { sqsLocal = 0, sqsSite = 1 };

class TSyncQueueTask {
 public:
  int64_t Id = 0;  // the row id, given by the database on insert
  int64_t STask_Id = 0;
  int64_t SFolderID = 0;
  std::string Name;
  std::string Directory;
  std::string NewValue;
  bool isFile = true;
  bool isTempFile = false;
  bool Unknown = false;
  bool isHidden = false;
  TSyncHistoryTaskAction Action = shtaNone;
  TSyncHistoryTaskAction FirstAction = shtaNone;
  TDateTime Time{};  // kept in whole seconds
  TSyncQueueSource Source = sqsLocal;
};
