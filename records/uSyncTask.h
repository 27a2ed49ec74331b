// TSyncTask: one file or folder under a synchronised folder — the item as the
// service knows it plus its synchronisation state — stored as one row of the
// sync-task table.
//
// Never cached: every look-up reads the database and returns a new object
// that the caller owns; every change is written at once with Save, naming the
// columns that changed. A task with id 0 is never written; saving a task in
// stsDeleted deletes its row.
//
// The class holds the task's data and its row; the engine's operations on a
// task (navigation, synchronising, moving, renaming, badges, sharing,
// exclusion) are in sync/uSyncTaskOps.h.
//
// Threading: a task object is used by one thread at a time; threads that
// work on a task later read it again or get their own copy. `cs` guards the
// fields while the object is copied and while SetSynced and SetDeleted change
// and save it.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uIgnoreEvents.h"
#include "foundation/uRWLock.h"
#include "records/uDownloadTask.h"
#include "records/uMyItem.h"
#include "records/uSyncQueueTask.h"

class TSyncFolder;
class TFolderProperties;
// The badge kinds (desktop/uMacOverlayIcon.h): oitOk 0, oitLoading 1,
// oitError 2, oitDisabled 3.
enum TOverlayIconType : uint8_t;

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

// The columns a save writes.
enum TSyncTaskParam : uint8_t {
  stpParentId, stpStatus, stpIsFile, stpDoNotSync, stpDTaskId, stpMD5, stpId, stpSize, stpDate,
  stpDateLocal, stpRetry, stpErrorText, stpAction, stpDirectLink, stpDownloadLink, stpSFolderId,
  stpName, stpDirectory, stpShared, stpStopType, stpShortcutTarget, stpErrorType, stpSyncedMD5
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
// Anything but sstNone excludes the item from synchronisation.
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
// Which sides an analysis compares; as a look-up filter, satLocal leaves out
// tasks new on the service and waiting for their download, satSite those new
// locally and waiting for their upload.
enum TSyncAnalysisType : uint8_t { satNone = 0, satLocal = 1, satSite = 2, satBoth = 3 };

// The service's folder of the items other users share with this user: a
// folder task directly in the active synchronised folder.
inline constexpr int64_t SharedWithMeID = 2147483636;
inline constexpr const char* SharedWithMeName = "Shared With Me";

class TSyncTask;
// A list of tasks owned by the list.
using TSyncTaskList = std::vector<std::unique_ptr<TSyncTask>>;

// A transfer task found by TSyncTask.GetDTask: one of the running transfers
// (shared with its file thread: it lives while this reference does) or a
// row read for the caller (freed with this reference).
class TDTaskRef {
 public:
  TDTaskRef() = default;
  static TDTaskRef Owned(std::unique_ptr<TDownloadTask> task);
  static TDTaskRef Active(std::shared_ptr<TDownloadTask> task);
  TDownloadTask* get() const { return FActive ? FActive.get() : FOwned.get(); }
  TDownloadTask* operator->() const { return get(); }
  TDownloadTask& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool IsActive() const { return FActive != nullptr; }

 private:
  std::unique_ptr<TDownloadTask> FOwned;
  std::shared_ptr<TDownloadTask> FActive;
};

class TSyncTask : public TMyItem {
 public:
  TSyncTask();
  ~TSyncTask() override;

  // ---- Fields (the order of the row is in the database layer)
  std::string FErrorText;  // the last error; also caches the text of the stop type
  TSyncErrorType FErrorType = setNone;
  // A shortcut file: the local path it points to; a folder standing for a
  // folder shortcut: the target folder's path.
  std::string shortcutTarget;
  std::string directory;  // local folder of the item, no trailing "/"
  TSyncTaskStatus Status = stsNew;
  TSyncTaskAction Action = staNone;
  int64_t DTask_id = 0;    // the transfer task that carries Action; 0: none
  int64_t SFolder_id = 0;  // the synchronised folder (its ID)
  TDateTime dateLocal{};   // the local copy's modification time when last seen
  int32_t percent = 0;     // progress; copied, never stored
  bool doNotSync = false;  // stored and carried along
  int32_t retry = 0;       // failed attempts since the last success
  mutable TMyCriticalSection cs;
  TSyncStopType stopType = sstNone;
  // Set when the item is the root of another synchronised folder nested in
  // this one: such a file is never transferred by this task. Not stored.
  int64_t subSFolder_id = 0;
  // The content's MD5 when both sides last held the same file (set when the
  // task becomes synced); empty when not known. An upload of a local edit
  // replaces the service's file only while the service still holds it.
  std::string syncedMd5;
  // The local file as a conflicted copy took it (size, -2: none, -1: no file,
  // as for a file deleted here; modification time in ns): the download
  // planned next compares against this, so a write landing after the copy is
  // kept. Not stored.
  int64_t copiedLocalSize = -2, copiedLocalTime = 0;

  // ---- Copying
  // The item's fields and, for a sync task, every own field but `cs`,
  // under the source's `cs`.
  void CopyTo(TMyItem& dest) const override;
  std::unique_ptr<TSyncTask> Clone() const;
  // The item information (AssignInfo) plus directory, Status, Action,
  // SFolder_id, dateLocal, doNotSync and stopType.
  void Assign(const TSyncTask& source);
  // isFile, id, name, downloadLink, directLink, size, parentId, date,
  // shared, md5 and downloadCount.
  void GetFromMyItem(const TMyItem& item);

  // ---- Storage
  // Writes the named columns (every column for an empty set; a new row
  // with isNew) of the row found by keyId (0: the task's id). Nothing for
  // id 0 (true); stsDeleted deletes the row. Saving a folder's root task
  // refreshes the folder's copy. Raises the database's exceptions
  // (TDBException); any other failure is logged and gives false.
  bool Save(TSTPSet columns = 0, bool isNew = false, int64_t keyId = 0);

  // ---- Path
  // shortcutTarget for a folder shortcut, else directory joined with name.
  // Raises TLocalException for a name that would leave its folder (not one
  // safe name, or through a symbolic link out of it); a folder's root task
  // is the user's own choice and is taken as it is.
  std::string GetPath() const;

  // ---- Small queries and setters
  bool GetNewOnSite() const { return Status == stsNew && Action == staDownload; }
  bool GetNewOnLocal() const { return Status == stsNew && Action == staUpload; }
  // False when unchanged.
  bool SetSFolderId(int64_t id);
  bool GetExistsLocal() const;
  // The file's MD5, computed now and stored.
  void GetMD5();
  void ResetRetry();

  // ---- Shortcut files
  bool GetFileShortcut() const { return isFile && !shortcutTarget.empty(); }
  bool GetFolderShortcut() const { return !isFile && !shortcutTarget.empty(); }

  // ---- Sharing and links
  bool IsInSharedWithMeFolder() const { return parentId == SharedWithMeID; }
  // A task's properties also go to its row and its badge: the engine's
  // SetFolderProperties (sync/uSyncTaskOps.h); the item's own form is
  // TMyItem::SetFolderProperties.
  bool SetFolderProperties(const TFolderProperties& properties) = delete;
  // Store the link in the item and save it in the task's row; false
  // (logged) when the row could not be written.
  bool SetDownloadLink(const std::string& value);
  bool SetDirectLink(const std::string& value);

  // ---- Errors
  // Stores the text when it differs; nothing is saved.
  void SetErrorText(const std::string& text);
  // A type other than the stored one and other than setOther clears the
  // text and is saved.
  void SetErrorType(TSyncErrorType type);
  // The kind of error an exception stands for.
  static TSyncErrorType GetErrorType(const std::exception& e);
};
