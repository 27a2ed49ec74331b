// The engine's operations on one sync task (records/uSyncTask.h holds the
// task's data and its row). Each is defined in the source file named above
// its group; engine code calls them directly.
//
// Threading: as the task object: one thread at a time per object; the
// operations that change a task save it at once.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "records/uSyncTask.h"

class TSyncFolder;
class TFolderProperties;

// ---- storage and navigation (uSyncTaskStore.cpp)
// The synchronised folder (the list's own); for a folder shortcut the
// nested folder whose ID is the task's id.
std::shared_ptr<TSyncFolder> GetSFolder(const TSyncTask& t);
// The task of that id, or of parentId for 0; none (logged) on failure.
std::unique_ptr<TSyncTask> GetParent(const TSyncTask& t, int64_t id = 0);
// Direct children that are folders.
TSyncTaskList GetSubFolders(const TSyncTask& t);
// Direct children; recursive: the whole subtree (one query for a root
// task), not descending into folder shortcuts. Raises TSyncException when a
// child folder cannot be listed.
TSyncTaskList GetSubTasks(const TSyncTask& t, bool recursive);
// Every task of the task's synchronised folder.
TSyncTaskList GetSublingTasks(const TSyncTask& t);
// The transfer task of DTask_id: a running one first, else its row.
TDTaskRef GetDTask(const TSyncTask& t);
// Deletes the transfer task of DTask_id (with the running lists held).
bool DeleteDTask(TSyncTask& t);
// In one transaction: stsNew with staDownload (or staUpload), saved; new on
// the service also drops the transfer task and passes down to a folder's
// direct children.
void SetNewOnSite(TSyncTask& t, bool value);
void SetNewOnLocal(TSyncTask& t, bool value);
// With several synchronised folders: the folder whose path holds the task's
// directory becomes its folder.
void CheckIfSFolderChanged(TSyncTask& t);
// Fills the local-item table with everything below the folder's path.
// Raises nothing; false when the table was not filled. A folder path that is
// missing fails (a listing of nothing would read as "all deleted").
bool GetLocalItems(TSyncTask& t, bool recursive);
// The upload session id of the task's upload, or 0 (its transfer task is
// then deleted).
int64_t GetUploadId(TSyncTask& t);
bool SetShortcutTarget(TSyncTask& t, const std::string& target);
bool HandleShortcut(TSyncTask& t);
bool HandleFolderShortcut(TSyncTask& t, const std::string& target, const std::string& newName);

// ---- synchronising a task (uSyncTaskSynchronize.cpp)
bool Synchronize(TSyncTask& t, int32_t depth, bool force);
bool AddAsDTask(TSyncTask& t, int32_t depth);
void SetSynced(TSyncTask& t, bool badge);
// The same, writing the columns in `alsoSaved` (changed by the caller) with
// the status in one statement.
void SetSyncedSaving(TSyncTask& t, bool badge, TSTPSet alsoSaved);
void SetUpdated(TSyncTask& t, bool setBadge, bool badge);
void SetAnalyzing(TSyncTask& t);
void SetParentUpdated(TSyncTask& t, bool setBadge);
void CheckIfDirSynced(TSyncTask& t, bool badge);
void CheckIfParentSynced(TSyncTask& t);
// While one lives on a thread, that thread's parent checks are only noted:
// a comparison marking a whole tree synced would otherwise re-read a
// folder's children after every child (and the root's after every folder).
// Settle() checks each noted folder once, and the parents of those it
// marks synced, until none is left; scopes nest and the outermost settles.
// Left without Settle() (an exception), the checks are dropped with the
// transaction they belonged to.
class TParentChecks {
 public:
  TParentChecks();
  ~TParentChecks();
  TParentChecks(const TParentChecks&) = delete;
  TParentChecks& operator=(const TParentChecks&) = delete;
  void Settle();

 private:
  bool FOuter;
};
void SetId(TSyncTask& t, int64_t newId);
void AddAsSHTask(TSyncTask& t, TSyncHistoryTaskAction action, TSyncQueueSource source, const std::string& computer,
                 const std::string& optional = std::string());

// ---- the start of a task's synchronisation (uSyncTaskStart.cpp)
void StartSync(TSyncTask& t, bool fromAnalysis);
void StartSyncFinished(TSyncTask& t);
// The direct link on a background thread, for the sync process.
void StartGetDirectLink(TSyncTask& t);
bool AddLocalSubltemsOnSite(TSyncTask& t);
bool AddSiteSubItemsOnLocal(TSyncTask& t);
bool UnifyWithLocal(TSyncTask& t, TSyncTask& localTask);
bool UnifyWithSite(TSyncTask& t, TSyncTask& siteTask);

// ---- analysis of a folder task's subtree (uSyncTaskAnalysis.cpp)
bool AnalyzeSubTasks(TSyncTask& t, TSyncAnalysisType analysis);
// The file's MD5 computed and stored on a thread of its own (on a copy).
void GetMD5InBackground(const TSyncTask& t);

// ---- task operations (uSyncTaskOperations.cpp)
// Undoes a local change the user may not make; true when undone.
bool CheckToCancel(TSyncTask& t, TSyncHistoryTaskAction action, const std::string& prevName,
                   TSyncFolder* folder = nullptr);
bool CancelAdd(TSyncTask& t, TSyncFolder* folder);
void CancelDelete(TSyncTask& t);
void CancelRename(TSyncTask& t, const std::string& userName, TSyncFolder* folder);
void CancelUpdate(TSyncTask& t);
// Passes its errors on to the caller.
bool CheckIfExistsOnServer(TSyncTask& t, std::string& name, const std::string& folderPath, bool unify,
                           TSyncHistoryTaskAction action);
bool Move(TSyncTask& t, const std::string& folderPath, const std::string& newName, int64_t newParentId);
bool Rename(TSyncTask& t, const std::string& folderPath, const std::string& newName);
bool RenameSubTasks(TSyncTask& t, const std::string& newFolderPath);
bool RestoreOnServer(TSyncTask& t);
// The local copy split off as a new task, or nothing; `itself` is set when
// the answer is the task itself (no local item exists).
std::unique_ptr<TSyncTask> SeparateLocalEx(TSyncTask& t, const std::string& newName, bool& itself);
bool SeparateLocal(TSyncTask& t, const std::string& newName);
bool SeparateSite(TSyncTask& t);
void SetDeleted(TSyncTask& t);
// The path defaults to directory + name.
void SetIcon(TSyncTask& t, TOverlayIconType kind, bool badge, const std::string& path, bool extra);
void RemoveIcon(TSyncTask& t, TOverlayIconType kind, bool badge, const std::string& path);
void UpdateIcon(TSyncTask& t, TOverlayIconType kind, const std::string& oldPath);
void ResetUpdate(TSyncTask& t, bool badge);

// ---- sharing and properties (uSyncTaskSharing.cpp)
bool IsSharedWithMeFolder(const TSyncTask& t, bool pathTest);
bool IsSharedForCurrentUser(const TSyncTask& t);
bool HasSameSharedParent(const TSyncTask& t, const TSyncTask& other);
bool HasEditRights(const TSyncTask& t, bool fileRule);
void CheckIfReadOnly(TSyncTask& t);
bool MarkReadOnly(TSyncTask& t, const std::string& folderPath, bool readOnly);
bool MarkFilesReadOnly(TSyncTask& t, bool readOnly);
std::unique_ptr<TFolderProperties> GetFolderProperties(TSyncTask& t, bool askService);
std::unique_ptr<TFolderProperties> GetSharedFolderProperties(TSyncTask& t, bool askService);
void UpdateFolderProperties(TSyncTask& t);
bool SetFolderProperties(TSyncTask& t, const TFolderProperties& properties);
bool SetShared(TSyncTask& t, uint8_t shareMode, bool hasInvites, const std::string& folderPath);
bool SetShared(TSyncTask& t, bool isShared, const std::string& folderPath, bool fromProperties, uint8_t shareMode,
               bool hasInvites);
bool UpdateFileProperties(TSyncTask& t);
bool Unsubscribe(TSyncTask& t);
bool UnsubscribeSubTasks(TSyncTask& t);

// ---- exclusion and errors (uSyncTaskExclusion.cpp)
// The full form; the others fill it as their arguments say.
bool SetDoNotSync(TSyncTask& t, TSyncStopType stop, TSyncErrorType errorType, const std::string& errorText,
                  bool deleteLocal, bool noBreak, bool silent);
bool SetDoNotSync(TSyncTask& t, const std::exception& e, bool silent);
bool SetDoNotSync(TSyncTask& t, TSyncErrorType errorType);
bool SetDoNotSync(TSyncTask& t, TSyncStopType stop, bool deleteLocal, bool silent);
bool SetDoNotSync(TSyncTask& t, const std::string& errorText);
bool ResetStopTypesPermission(TSyncTask& t);
bool BreakSubSynchronization(TSyncTask& t, TSyncTask* shortcutFileTask, bool deleteOnService, bool deleteShortcutFile);
bool BreakSubSynchronization(TSyncTask& t, TSyncStopType stop, TSyncErrorType errorType, bool deleteFlag,
                             const std::string& errorText);
bool BreakSubSynchronization(TSyncTask& t, TSyncTask* shortcutFileTask, bool deleteOnService, bool deleteShortcutFile,
                             TSyncStopType stop, TSyncErrorType errorType, const std::string& errorText,
                             bool deleteFlag);
// The stored text, else the text of the stop type or error type.
std::string GetErrorText(TSyncTask& t);
void AddActiveStatus(TSyncTask& t, bool add, TSyncHistoryTaskAction kind, bool notify);
// A failed operation: the first two failures are counted with the text
// "(n):<message>"; the third, or any while the folder is being analysed,
// excludes the task (sstError). Both log their own failures.
void IncRetry(TSyncTask& t, const std::exception& e);
