// TDownloadTask: one transfer task, an upload or a download of one file or
// folder, stored as one row of the transfer-task table. The task's data and
// its row live here; the transfer engine's operations on it (start, stop,
// status, errors, deletion) are in transfer/uDownloadTaskOps.h.
//
// Ownership: whoever read a task from the database owns it. A running task
// is shared: its file thread, the active-task lists and the readers that
// found it there each hold a std::shared_ptr, so the object lives as long as
// any of them uses it. StartDTaskLoad therefore needs a task held by a shared_ptr.
//
// Threading: a task read for one caller is used by that thread alone. A
// running task's status, sizes and texts change under `cs`; Status is read
// without it by the threads that poll Stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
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
  dtpListPos, dtpURLType, dtpFromTolvane, dtpUser, dtpModified, dtpMD5, dtpUploadId, dtpPlannedLocal
};
using TDownloadTaskParams = std::set<TDownloadTaskParam>;

class TSyncTask;

class TDownloadTask : public std::enable_shared_from_this<TDownloadTask> {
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
  // A download: the local file at its path when the task was planned (size
  // and modification time in ns; size -1: no file there; -2: not recorded).
  // A file that differs from it at the end is the user's and is kept.
  int64_t plannedLocalSize = -2, plannedLocalTime = 0;
  // Written under `cs` while the task runs; polled without it (Stopped).
  std::atomic<TDownloadTaskStatus> Status{dtsStoped};
  TSyncTaskAction Action = staNone;
  TUrlType UrlType = utNone;
  bool Modified = false;
  bool fromTolvane = true;
  bool NeedUpdate = false;
  int32_t subLevel = -1;
  // A check whether the service can make the file from content it holds
  // (by SHA-1) runs beside the upload.
  std::atomic<bool> checkingSha1{false};
  // A running download's file stands at its place and its end is not
  // recorded yet: set under the folder's event lock.
  std::atomic<bool> Placed{false};
  // Handed out by the active-task lists: its user works on the running
  // object.
  bool fromActive = false;
  // Finished segments; owns them.
  std::unique_ptr<TMyList<TSegment>> SegmentsOK;
  TDateTime TimeFinish{}, TimeStart = Now(), TimeNow{};
  int64_t SizeNow = 0;
  TMyCriticalSection cs;

  // isFile, name, directLink as URL, id, size as FileSize, parentId.
  void GetFromMyItem(const TMyItem& item);
  // directory joined with name.
  std::string GetPath() const;
  // True for the statuses that end the work of a running file thread:
  // error, loaded, stopped, stopping, deleted and changing.
  static bool IsStoppedStatus(TDownloadTaskStatus status);
  bool Stopped() const { return IsStoppedStatus(Status.load()); }
  // Raises the silent TEmptyException when Stopped.
  void CheckStopped() const;

  // The engine's operations on a transfer task: transfer/uDownloadTaskOps.h.

  // Whether the task may be added; no duplicate test is made.
  bool CheckDuplicated(TProcessType processType) { (void)processType; return true; }
  // Nothing is written for ptUpdate (true). A loaded or deleted file task
  // is not written but removed with its finished segments (a folder task
  // when it has no children left). A new row is inserted; an existing one
  // gets the chosen columns, or is written whole when `params` is empty. A
  // database failure is logged and raised again; any other failure is
  // logged and gives false.
  bool Save(TProcessType processType, const TDownloadTaskParams& params, bool isNew = false,
            int64_t prevId = 0);
};
