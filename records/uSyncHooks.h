// The engine's side of the sync task, the transfer task and the
// synchronised folder: one hook per operation of TSyncTask
// (records/uSyncTask.h), TDownloadTask (records/uDownloadTask.h) and
// TSyncFolder (records/uSyncFolder.h) that needs the database, the engines,
// the desktop or the service. Part of the model services
// (TModelServices::STask, ::DTask and ::SFolder), so they are installed,
// replaced by tests and reset the same way.
//
// Each hook receives the object first and the operation's own arguments
// after it. The engine installs the hooks of every part it has built; the
// operations of a part not built yet keep an empty hook, and the task or
// folder then logs "<place> is not built" and answers its failure value.
//
// Threading: installed before the workers run; called from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"

class TFolderProperties;
class IFolderMonitor;

struct TSyncTaskHooks {
  template <class R, class... A>
  using F = std::function<R(TSyncTask&, A...)>;
  template <class R, class... A>
  using FC = std::function<R(const TSyncTask&, A...)>;

  // ---- navigation (the row itself is written through the database hooks
  // of the model services)
  FC<std::shared_ptr<TSyncFolder>> GetSFolder;
  FC<std::unique_ptr<TSyncTask>, int64_t> GetParent;
  FC<TSyncTaskList> GetSubFolders;
  FC<TSyncTaskList, bool> GetSubTasks;
  FC<TSyncTaskList> GetSublingTasks;
  FC<TDTaskRef> GetDTask;
  F<bool> DeleteDTask;
  F<void, bool> SetNewOnSite;
  F<void, bool> SetNewOnLocal;
  F<void> CheckIfSFolderChanged;
  F<bool, bool> GetLocalItems;
  // Computes the MD5 of a copy of the task on a thread of its own.
  std::function<void(std::unique_ptr<TSyncTask>)> StartMD5Thread;
  F<int64_t> GetUploadId;
  F<bool, const std::string&> SetShortcutTarget;
  F<bool> HandleShortcut;
  F<bool, const std::string&, const std::string&> HandleFolderShortcut;

  // ---- synchronising a task
  F<bool, int32_t, bool> Synchronize;
  F<bool, int32_t> AddAsDTask;
  F<void, bool> StartSync;
  F<void, bool> SetSynced;
  F<void, bool, bool> SetUpdated;
  F<void> SetAnalyzing;
  F<void, bool> SetParentUpdated;
  F<void, bool> CheckIfDirSynced;
  F<void> CheckIfParentSynced;
  F<void, int64_t> SetId;
  F<void, TSyncHistoryTaskAction, TSyncQueueSource, const std::string&, const std::string&> AddAsSHTask;
  F<void> StartSyncFinished;
  F<void> StartGetDirectLink;
  F<bool> AddLocalSubltemsOnSite;
  F<bool> AddSiteSubItemsOnLocal;
  F<bool, TSyncTask&> UnifyWithLocal;
  F<bool, TSyncTask&> UnifyWithSite;
  F<bool, TSyncAnalysisType> AnalyzeSubTasks;

  // ---- task operations
  F<bool, TSyncHistoryTaskAction, const std::string&, TSyncFolder*> CheckToCancel;
  F<bool, TSyncFolder*> CancelAdd;
  F<void> CancelDelete;
  F<void, const std::string&, TSyncFolder*> CancelRename;
  F<void> CancelUpdate;
  F<bool, std::string&, const std::string&, bool, TSyncHistoryTaskAction> CheckIfExistsOnServer;
  F<bool, const std::string&, const std::string&, int64_t> Move;
  F<bool, const std::string&, const std::string&> Rename;
  F<bool, const std::string&> RenameSubTasks;
  F<bool> RestoreOnServer;
  F<std::unique_ptr<TSyncTask>, const std::string&, bool&> SeparateLocalEx;
  F<bool> SeparateSite;
  F<void> SetDeleted;
  F<void, TOverlayIconType, bool, const std::string&, bool> SetIcon;
  F<void, TOverlayIconType, bool, const std::string&> RemoveIcon;
  F<void, TOverlayIconType, const std::string&> updateIcon;
  F<void, bool> resetUpdate;

  // ---- sharing and properties
  FC<bool, bool> IsSharedWithMeFolder;
  FC<bool> IsSharedForCurrentUser;
  FC<bool, const TSyncTask&> HasSameSharedParent;
  FC<bool, bool> HasEditRights;
  F<void> CheckIfReadOnly;
  F<bool, const std::string&, bool> MarkReadOnly;
  F<bool, bool> MarkFilesReadOnly;
  F<std::unique_ptr<TFolderProperties>, bool> GetFolderProperties;
  F<std::unique_ptr<TFolderProperties>, bool> GetSharedFolderProperties;
  F<void> UpdateFolderProperties;
  F<bool, const TFolderProperties&> SetFolderProperties;
  F<bool, uint8_t, bool, const std::string&> SetSharedMode;
  F<bool, bool, const std::string&, bool, uint8_t, bool> SetSharedFull;
  F<bool> UpdateFileProperties;
  F<bool> Unsubscribe;
  F<bool> UnsubscribeSubTasks;

  // ---- exclusion and errors
  // The full form of SetDoNotSync: stop type, error type, error text,
  // delete local copy, no break, silent.
  F<bool, TSyncStopType, TSyncErrorType, const std::string&, bool, bool, bool> SetDoNotSync;
  F<bool> ResetStopTypesPermission;
  F<bool, TSyncTask*, bool, bool, TSyncStopType, TSyncErrorType, const std::string&, bool> BreakSubSynchronization;
  F<std::string> GetErrorText;
  F<void, bool, TSyncHistoryTaskAction, bool> AddActiveStatus;
};

// The transfer engine's side of the transfer task (records/uDownloadTask.h).
struct TDownloadTaskHooks {
  template <class R, class... A>
  using F = std::function<R(TDownloadTask&, A...)>;

  F<void, TProcessType> Start;
  F<void, TProcessType> Stop;
  F<void, TProcessType, TDownloadTaskStatus> SetStatus;
  F<bool, TProcessType, const std::string&> SetError;
  F<void, TProcessType, const std::exception&, intptr_t, bool> HandleError;
  F<void, TProcessType, intptr_t> SetLoaded;
  F<bool, TProcessType> Delete;
  F<bool, TProcessType> StartLoad;
  F<void, TProcessType> CreateDir;
  F<void, TProcessType, bool> AddActiveStatus;
  F<void, TProcessType> AddAsHTask;
  F<void, TProcessType> DownloadFinished;
  F<void> CancelUpload;
  // Save of a loaded or deleted task: removes its rows instead.
  F<bool, TProcessType> RemoveRows;
  std::function<std::unique_ptr<TSyncTask>(const TDownloadTask&, int64_t)> GetSTask;
};

struct TSyncFolderHooks {
  template <class R, class... A>
  using F = std::function<R(TSyncFolder&, A...)>;

  F<bool, intptr_t, bool, bool, bool> Synchronize;
  F<bool, bool, bool> Embed;
  F<bool> UnEmbed;
  F<void> CreatePremiumShortcut;
  F<void> StartMonitor;
  F<void, bool> SetPaused;
  F<void> StartQueue;
  F<void, bool> StartDTasks;
  F<bool> CheckExist;
  F<void, bool> BreakSynchronization;
  F<void, const std::string&, std::string&> SetPath;
  F<bool, const std::string&> HandleNewPath;
  F<void, const std::string&, std::function<void(platform::TThread*)>> Move;
  F<void> CheckIfAlreadySync;
  F<void> CheckSTasksAnalyzing;
  F<void> WaitIfCheckHistory;
  F<bool, bool> Save;
  F<std::unique_ptr<TSyncTask>> ReadRoot;
  std::function<int64_t()> GetRootSTaskID;
  F<std::shared_ptr<TSyncFolder>> GetParent;
  F<std::vector<std::shared_ptr<TSyncFolder>>> GetSubSFolders;
  F<void, TSyncHistoryTaskAction> AddAsSHTask;
  F<void, bool> ClearSTasks;
  F<void> ClearDTasks;
  F<bool, bool, int64_t> DeleteSTaskById;
  F<std::unique_ptr<TSyncTask>, bool, int64_t> GetSTaskByID;
  F<TSyncTaskList, const TSTaskFilter&> GetSTasks;
  F<std::vector<std::unique_ptr<TDownloadTask>>, const TDTaskFilter&> GetDTasks;
  F<bool> MoveSTasksToParent;
};

// Logs that the operation `place` is not built (its hook is empty).
void ReportNotBuilt(const char* place);
// Whether ReportNotBuilt was called for `place` in this run.
bool NotBuiltReported(const char* place);

// Calls the hook, or reports that it is not built and answers the failure
// value (false, zero, nothing).
template <class R, class H, class... A>
R ForwardHook(const H& hook, const char* place, A&&... args) {
  if (!hook) {
    ReportNotBuilt(place);
    if constexpr (!std::is_void_v<R>) return R{};
    else return;
  }
  return hook(std::forward<A>(args)...);
}
