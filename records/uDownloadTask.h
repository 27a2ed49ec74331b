// TDownloadTask: one transfer task, an upload or a download of one file or
// folder, stored as one row of the transfer-task table. This is the part the
// item model uses: the fields, the fill from an item, the duplicate check and
// the save of a new row. The transfer engine grows it.
//
// Owned by whoever receives it; its fields are used by one thread at a time
// (the engine's running tasks guard themselves with `cs`).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "foundation/uDateTime.h"
#include "foundation/uMyObjects.h"
#include "foundation/uRWLock.h"
#include "records/uMyObjects.h"
#include "records/uSegment.h"

class TMyItem;

// The enumerations below are stored in the transfer-task table; their values
// may never change.
enum TDownloadTaskStatus : uint8_t {
  dtsReady = 0,
  dtsError = 1,
  dtsLoaded = 2,
  dtsLoading = 3,
  dtsStoped = 4,
  dtsStoping = 5,
  dtsDeleted = 6,
  dtsFolder = 7,
  dtsCheckingMD5 = 8,
  dtsGettingData = 9,
  dtsChanging = 10
};
enum TSyncTaskAction : uint8_t { staNone = 0, staUpload = 1, staDownload = 2 };
enum TUrlType : uint8_t { utNone = 0, utUrlDownload = 1, utDownloadHelper = 2 };
enum TDownloadTaskParam : uint8_t {
  dtpId, dtpName, dtpIsFile, dtpURL, dtpSize, dtpLoadSize, dtpDirectory, dtpStatus,
  dtpSegmentsCount, dtpSubLevel, dtpElapsed, dtpTempFile, dtpAction, dtpParentId,
  dtpFileDataCenter, dtpUploadUrl, dtpUpdateFileId, dtpUpdateFileName, dtpErrorText,
  dtpListPos, dtpURLType, dtpFromTolvane, dtpUser, dtpModified, dtpMD5, dtpUploadId
};
using TDownloadTaskParams = std::set<TDownloadTaskParam>;

class TDownloadTask {
 public:
  // A task is in the object registry while it lives, so a thread that found
  // it in a shared list can test whether it is still alive (CheckObject).
  TDownloadTask();
  ~TDownloadTask();
  TDownloadTask(const TDownloadTask&) = delete;
  TDownloadTask& operator=(const TDownloadTask&) = delete;

  int64_t id = 0;  // negative: a local id
  bool isFile = true;
  std::string name, URL, directory, TempFile, uploadUrl, updateFileName, ErrorText, md5, User;
  int64_t FileSize = 0;
  int64_t LoadSize = 0;
  int64_t Elapsed = 0;  // milliseconds
  int64_t parentID = 0, fileDataCenter = 0, updateFileId = 0, UploadId = 0;
  TDownloadTaskStatus Status = dtsReady;
  TSyncTaskAction Action = staNone;
  TUrlType UrlType = utNone;
  bool Modified = false;
  bool fromTolvane = false;
  bool NeedUpdate = false;
  int32_t subLevel = 0;
  // Finished segments; owns them.
  std::unique_ptr<TMyList<TSegment>> SegmentsOK;
  TDateTime TimeFinish{}, TimeStart{}, TimeNow{};
  int64_t SizeNow = 0;
  TMyCriticalSection cs;

  // isFile, name, directLink as URL, id, size as FileSize, parentId.
  void GetFromMyItem(const TMyItem& item);
  // Whether the task may be added; no duplicate test is made.
  bool CheckDuplicated(TProcessType processType) { (void)processType; return true; }
  // Nothing is written for ptUpdate (true). A new row is inserted; an
  // existing one gets the chosen columns, or is written whole when `params`
  // is empty. A database failure is logged and raised
  // again; any other failure is logged and gives false.
  bool Save(TProcessType processType, const TDownloadTaskParams& params, bool isNew,
            int64_t prevId = 0);
};
