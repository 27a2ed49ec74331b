// TSyncTask: one file or folder under a synchronised folder — the item as the
// service knows it plus its synchronisation state. This is the part the item
// model uses: the fields, the copy and the fill from an item. The sync
// engine grows it.
//
// Never cached: every look-up builds a new object that the caller frees.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "foundation/uDateTime.h"
#include "records/uMyItem.h"
#include "records/uDownloadTask.h"

// Selector sets of the sync-task and transfer-task queries: bit n stands for
// the member of ordinal n.
using TSTPSet = uint32_t;  // TSyncTaskParam
using TSTSSet = uint32_t;  // TSyncTaskStatus
using TDTPSet = uint32_t;  // TDownloadTaskParam
using TDTSSet = uint32_t;  // TDownloadTaskStatus
constexpr uint32_t SetOf(std::initializer_list<int> members) {
  uint32_t s = 0;
  for (int m : members) s |= 1u << m;
  return s;
}
constexpr bool InSet(uint32_t set, int member) { return (set >> member) & 1u; }

enum TSyncTaskParam : uint8_t {
  stpParentId, stpStatus, stpIsFile, stpDoNotSync, stpDTaskId, stpMD5, stpId, stpSize, stpDate,
  stpDateLocal, stpRetry, stpErrorText, stpAction, stpDirectLink, stpDownloadLink, stpSFolderId,
  stpName, stpDirectory, stpShared, stpStopType, stpShortcutTarget, stpErrorType
};

// The enumerations below are stored in the sync-task table; their values may
// never change.
enum TSyncTaskStatus : uint8_t {
  stsNew = 0,
  stsSynced = 1,
  stsUpdated = 2,
  stsConflicted = 3,
  stsDeleted = 4,
  stsError = 5,
  stsAnalyzing = 6
};
enum TSyncStopType : uint8_t {
  sstNone = 0,
  sstManually = 1,
  sstError = 2,
  sstParent = 3,
  sstPermission = 4,
  sstEmptyFile = 5
};
enum TSyncErrorType : uint8_t {
  setNone = 0,
  setOther = 1,
  setAccountFreeSpace = 2,
  setLocalFreeSpace = 3,
  setFileSizeLimit = 4,
  setFilesCountLimit = 5,
  setFoldersCountLimit = 6,
  setParentNotFound = 7,
  setDownloadFileSizeLimit = 8
};

class TSyncTask : public TMyItem {
 public:
  std::string FErrorText;
  TSyncErrorType FErrorType = setNone;
  std::string shortcutTarget;
  std::string directory;  // local folder of the item, no trailing "/"
  TSyncTaskStatus Status = stsNew;
  TSyncTaskAction Action = staNone;
  int64_t DTask_id = 0;
  int64_t SFolder_id = 0;
  TDateTime dateLocal{};  // the local file's modification time
  bool doNotSync = false;
  int32_t retry = 0;
  TSyncStopType stopType = sstNone;

  // The item's fields, and the task's own when dest is a sync task.
  void CopyTo(TMyItem& dest) const override;
  // isFile, id, name, downloadLink, directLink, size, parentId, date,
  // shared, md5 and downloadCount.
  void GetFromMyItem(const TMyItem& item);

  // Excludes the task from synchronisation with the reason ErrorText (stop
  // type error, error type other) and saves that; nothing for a deleted
  // task. False after a failure, which is logged.
  bool SetDoNotSync(const std::string& ErrorText);

  // Store the link in the item and save it in the task's row; false
  // (logged) when the row could not be written.
  bool SetDownloadLink(const std::string& value);
  bool SetDirectLink(const std::string& value);
};
