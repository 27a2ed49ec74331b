// TSyncTask: one file or folder under a synchronised folder — the item as the
// service knows it plus its synchronisation state — stored as one row of the
// sync-task table.
//
// Never cached: every look-up reads the database and returns a new object
// that the caller owns; every change is written at once with Save, naming the
// columns that changed. A task with id 0 is never written; saving a task in
// stsDeleted deletes its row.
//
// The class carries the whole set of task operations of the engine: its
// storage and navigation, synchronising a task, the task operations
// (cancelling, moving, renaming, splitting, deleting, badges), sharing and
// properties, exclusion and errors. Plain data operations run here; the rest
// needs the database, the engine or the service, which sit above this layer,
// and goes through the task hooks of the model services (TSyncTaskHooks,
// records/uSyncHooks.h) that the engine installs. A call whose engine part is
// not built yet logs "<place> is not built" and returns its failure value
// (false, nothing, 0); CheckIfExistsOnServer raises instead, as it passes
// its errors on.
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

  // ---- Navigation (new objects for the caller, or nothing)
  // shortcutTarget for a folder shortcut, else directory joined with name.
  // Raises TLocalException for a name that would leave its folder (not one
  // safe name, or through a symbolic link out of it); a folder's root task
  // is the user's own choice and is taken as it is.
  std::string GetPath() const;
  // The synchronised folder (the list's own, held by the caller); for a
  // folder shortcut the nested folder whose ID is the task's id.
  std::shared_ptr<TSyncFolder> GetSFolder() const;
  // The task of that id, or of parentId for 0.
  std::unique_ptr<TSyncTask> GetParent(int64_t id = 0) const;
  // Direct children that are folders.
  TSyncTaskList GetSubFolders() const;
  // Direct children; recursive: the whole subtree (one query for a root
  // task), not descending into folder shortcuts. Raises TSyncException when
  // a child folder cannot be listed.
  TSyncTaskList GetSubTasks(bool recursive) const;
  // Every task of the task's synchronised folder.
  TSyncTaskList GetSublingTasks() const;
  // The transfer task of DTask_id: a running one first, else its row.
  TDTaskRef GetDTask() const;
  // Deletes the transfer task of DTask_id (with the running lists held).
  bool DeleteDTask();

  // ---- Small queries and setters
  bool GetNewOnSite() const { return Status == stsNew && Action == staDownload; }
  bool GetNewOnLocal() const { return Status == stsNew && Action == staUpload; }
  // In one transaction: stsNew with staDownload (or staUpload), saved; new
  // on the service also drops the transfer task and passes down to a
  // folder's direct children.
  void SetNewOnSite(bool value);
  void SetNewOnLocal(bool value);
  // False when unchanged.
  bool SetSFolderId(int64_t id);
  // With several synchronised folders: the folder whose path holds the
  // task's directory becomes its folder.
  void CheckIfSFolderChanged();
  bool GetExistsLocal() const;
  // Fills the local-item table with everything below the folder's path.
  // Raises nothing; false when the table was not filled. A folder path that
  // is missing fails (a listing of nothing would read as "all deleted").
  bool GetLocalItems(bool recursive);
  // The file's MD5, stored (background: on a thread of its own).
  void GetMD5(bool background);
  // The upload session id of the task's upload, or 0 (its transfer task is
  // then deleted).
  int64_t GetUploadId();
  // A failed operation: the first two failures are counted with the text
  // "(n):<message>"; the third, or any while the folder is being analysed,
  // excludes the task (sstError). Both log their own failures.
  void IncRetry(const std::exception& e);
  void ResetRetry();

  // ---- Shortcut files
  bool GetFileShortcut() const { return isFile && !shortcutTarget.empty(); }
  bool GetFolderShortcut() const { return !isFile && !shortcutTarget.empty(); }
  bool SetShortcutTarget(const std::string& target);
  bool HandleShortcut();
  bool HandleFolderShortcut(const std::string& target, const std::string& newName);

  // ---- Synchronising a task
  bool Synchronize(int32_t depth, bool force);
  bool AddAsDTask(int32_t depth);
  void StartSync(bool fromAnalysis);
  void SetSynced(bool badge);
  void SetUpdated(bool setBadge, bool badge);
  void SetAnalyzing();
  void SetParentUpdated(bool setBadge);
  void CheckIfDirSynced(bool badge);
  void CheckIfParentSynced();
  void SetId(int64_t newId);
  void AddAsSHTask(TSyncHistoryTaskAction action, TSyncQueueSource source, const std::string& computer,
                   const std::string& optional = std::string());
  void StartSyncFinished();
  // The direct link on a background thread, for the sync process.
  void StartGetDirectLink();
  using TMyItem::StartGetDirectLink;
  bool AddLocalSubltemsOnSite();
  bool AddSiteSubItemsOnLocal();
  bool UnifyWithLocal(TSyncTask& localTask);
  bool UnifyWithSite(TSyncTask& siteTask);

  // ---- Analysis of a folder task's subtree
  bool AnalyzeSubTasks(TSyncAnalysisType analysis);

  // ---- Task operations
  // Undoes a local change the user may not make; true when undone.
  bool CheckToCancel(TSyncHistoryTaskAction action, const std::string& prevName, TSyncFolder* folder = nullptr);
  bool CancelAdd(TSyncFolder* folder);
  void CancelDelete();
  void CancelRename(const std::string& userName, TSyncFolder* folder);
  void CancelUpdate();
  // Passes its errors on to the caller.
  bool CheckIfExistsOnServer(std::string& name, const std::string& folderPath, bool unify,
                             TSyncHistoryTaskAction action);
  bool Move(const std::string& folderPath, const std::string& newName, int64_t newParentId);
  bool Rename(const std::string& folderPath, const std::string& newName);
  bool RenameSubTasks(const std::string& newFolderPath);
  bool RestoreOnServer();
  // The local copy split off as a new task, or nothing; `itself` is set
  // when the answer is the task itself (no local item exists).
  std::unique_ptr<TSyncTask> SeparateLocalEx(const std::string& newName, bool& itself);
  bool SeparateLocal(const std::string& newName);
  bool SeparateSite();
  void SetDeleted();
  // The path defaults to directory + name.
  void SetIcon(TOverlayIconType kind, bool badge, const std::string& path, bool extra);
  void RemoveIcon(TOverlayIconType kind, bool badge, const std::string& path);
  void updateIcon(TOverlayIconType kind, const std::string& oldPath);
  void resetUpdate(bool badge);

  // ---- Sharing and properties
  bool IsSharedWithMeFolder(bool pathTest) const;
  bool IsInSharedWithMeFolder() const { return parentId == SharedWithMeID; }
  bool IsSharedForCurrentUser() const;
  bool HasSameSharedParent(const TSyncTask& other) const;
  bool HasEditRights(bool fileRule) const;
  void CheckIfReadOnly();
  bool MarkReadOnly(const std::string& folderPath, bool readOnly);
  bool MarkFilesReadOnly(bool readOnly);
  using TMyItem::GetFolderProperties;
  using TMyItem::GetSharedFolderProperties;
  std::unique_ptr<TFolderProperties> GetFolderProperties(bool askService);
  std::unique_ptr<TFolderProperties> GetSharedFolderProperties(bool askService);
  void UpdateFolderProperties();
  bool SetFolderProperties(const TFolderProperties& properties);
  using TMyItem::SetShared;
  bool SetShared(uint8_t shareMode, bool hasInvites, const std::string& folderPath);
  bool SetShared(bool isShared, const std::string& folderPath, bool fromProperties, uint8_t shareMode,
                 bool hasInvites);
  bool UpdateFileProperties();
  bool Unsubscribe();
  bool UnsubscribeSubTasks();
  // Store the link in the item and save it in the task's row; false
  // (logged) when the row could not be written.
  bool SetDownloadLink(const std::string& value);
  bool SetDirectLink(const std::string& value);

  // ---- Exclusion and errors
  // The full form; the others fill it as their arguments say.
  bool SetDoNotSync(TSyncStopType stop, TSyncErrorType errorType, const std::string& errorText, bool deleteLocal,
                    bool noBreak, bool silent);
  bool SetDoNotSync(const std::exception& e, bool silent);
  bool SetDoNotSync(TSyncErrorType errorType);
  bool SetDoNotSync(TSyncStopType stop, bool deleteLocal, bool silent);
  bool SetDoNotSync(const std::string& errorText);
  bool ResetStopTypesPermission();
  bool BreakSubSynchronization(TSyncTask* shortcutFileTask, bool deleteOnService, bool deleteShortcutFile);
  bool BreakSubSynchronization(TSyncStopType stop, TSyncErrorType errorType, bool deleteFlag,
                               const std::string& errorText);
  bool BreakSubSynchronization(TSyncTask* shortcutFileTask, bool deleteOnService, bool deleteShortcutFile,
                               TSyncStopType stop, TSyncErrorType errorType, const std::string& errorText,
                               bool deleteFlag);
  // The stored text, else the text of the stop type or error type.
  std::string GetErrorText();
  // Stores the text when it differs; nothing is saved.
  void SetErrorText(const std::string& text);
  // A type other than the stored one and other than setOther clears the
  // text and is saved.
  void SetErrorType(TSyncErrorType type);
  // The kind of error an exception stands for.
  static TSyncErrorType GetErrorType(const std::exception& e);
  void AddActiveStatus(bool add, TSyncHistoryTaskAction kind, bool notify);
};
