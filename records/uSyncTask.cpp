#include "records/uSyncTask.h"

#include <filesystem>
#include <type_traits>
#include <utility>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"

namespace fs = std::filesystem;

namespace {

TSyncTaskHooks& Hooks() { return ModelServices().STask; }

}  // namespace

// ---- TDTaskRef

TDTaskRef TDTaskRef::Owned(std::unique_ptr<TDownloadTask> task) {
  TDTaskRef r;
  r.FOwned = std::move(task);
  return r;
}

TDTaskRef TDTaskRef::Active(std::shared_ptr<TDownloadTask> task) {
  TDTaskRef r;
  r.FActive = std::move(task);
  return r;
}

// ---- Copying

TSyncTask::TSyncTask() = default;
TSyncTask::~TSyncTask() = default;

void TSyncTask::CopyTo(TMyItem& dest) const {
  TLockGuard lock(cs, ltLockForRead);
  TMyItem::CopyTo(dest);
  if (auto* t = dynamic_cast<TSyncTask*>(&dest)) {
    t->FErrorText = FErrorText;
    t->FErrorType = FErrorType;
    t->shortcutTarget = shortcutTarget;
    t->directory = directory;
    t->Status = Status;
    t->Action = Action;
    t->DTask_id = DTask_id;
    t->SFolder_id = SFolder_id;
    t->dateLocal = dateLocal;
    t->percent = percent;
    t->doNotSync = doNotSync;
    t->retry = retry;
    t->stopType = stopType;
    t->subSFolder_id = subSFolder_id;
    t->syncedMd5 = syncedMd5;
  }
}

std::unique_ptr<TSyncTask> TSyncTask::Clone() const {
  auto copy = std::make_unique<TSyncTask>();
  CopyTo(*copy);
  return copy;
}

void TSyncTask::Assign(const TSyncTask& source) {
  AssignInfo(&source);
  directory = source.directory;
  Status = source.Status;
  Action = source.Action;
  SFolder_id = source.SFolder_id;
  dateLocal = source.dateLocal;
  doNotSync = source.doNotSync;
  stopType = source.stopType;
}

void TSyncTask::GetFromMyItem(const TMyItem& item) {
  isFile = item.isFile;
  id = item.id;
  name = item.name;
  downloadLink = item.downloadLink;
  directLink = item.directLink;
  size = item.size;
  parentId = item.parentId;
  date = item.date;
  shared = item.shared;
  md5 = item.md5;
  downloadCount = item.downloadCount;
}

// ---- Storage and navigation

bool TSyncTask::Save(TSTPSet columns, bool isNew, int64_t keyId) {
  if (id == 0) return true;
  try {
    CheckStopProcess(true, true);
    auto& s = ModelServices();
    auto need = [](auto& call) -> auto& {
      if (!call) throw TDBException("No database for the sync tasks");
      return call;
    };
    if (Status == stsDeleted) {
      need(s.DeleteSTask)(isFile, id);
      return true;
    }
    bool result;
    if (isNew)
      result = need(s.AddSTask)(*this);
    else if (columns == 0)
      result = need(s.UpdateSTask)(*this, keyId);
    else
      result = need(s.UpdateSTaskEx)(*this, columns, keyId);
    // The folder keeps a copy of its root task.
    if (SFolder_id == id && Hooks().GetSFolder)
      if (std::shared_ptr<TSyncFolder> folder = Hooks().GetSFolder(*this)) folder->UpdateRootSTask();
    return result;
  } catch (const TDBException&) {
    throw;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.Save");
    return false;
  }
}

std::string TSyncTask::GetPath() const {
  if (GetFolderShortcut()) return shortcutTarget;
  // A root task names the local folder the user chose (which may be reached
  // through a link of its own).
  if (!isFile && id != 0 && id == SFolder_id) return TMyProc::ToPath(directory, name);
  // Any other name may come from the service: its path stays in its folder.
  if (directory.empty()) {
    if (!TMyProc::IsSafeItemName(name)) throw TLocalException("Name not allowed for a local item", name);
    return name;
  }
  return TMyProc::SafeToPath(directory, name);
}

std::shared_ptr<TSyncFolder> TSyncTask::GetSFolder() const {
  return ForwardHook<std::shared_ptr<TSyncFolder>>(Hooks().GetSFolder, "TSyncTask.GetSFolder", *this);
}

std::unique_ptr<TSyncTask> TSyncTask::GetParent(int64_t anId) const {
  return ForwardHook<std::unique_ptr<TSyncTask>>(Hooks().GetParent, "TSyncTask.GetParent", *this, anId);
}

TSyncTaskList TSyncTask::GetSubFolders() const {
  return ForwardHook<TSyncTaskList>(Hooks().GetSubFolders, "TSyncTask.GetSubFolders", *this);
}

TSyncTaskList TSyncTask::GetSubTasks(bool recursive) const {
  return ForwardHook<TSyncTaskList>(Hooks().GetSubTasks, "TSyncTask.GetSubTasks", *this, recursive);
}

TSyncTaskList TSyncTask::GetSublingTasks() const {
  return ForwardHook<TSyncTaskList>(Hooks().GetSublingTasks, "TSyncTask.GetSublingTasks", *this);
}

TDTaskRef TSyncTask::GetDTask() const { return ForwardHook<TDTaskRef>(Hooks().GetDTask, "TSyncTask.GetDTask", *this); }

bool TSyncTask::DeleteDTask() { return ForwardHook<bool>(Hooks().DeleteDTask, "TSyncTask.DeleteDTask", *this); }

// ---- Small queries and setters

void TSyncTask::SetNewOnSite(bool value) {
  ForwardHook<void>(Hooks().SetNewOnSite, "TSyncTask.SetNewOnSite", *this, value);
}

void TSyncTask::SetNewOnLocal(bool value) {
  ForwardHook<void>(Hooks().SetNewOnLocal, "TSyncTask.SetNewOnLocal", *this, value);
}

bool TSyncTask::SetSFolderId(int64_t anId) {
  try {
    if (SFolder_id == anId) return false;
    SFolder_id = anId;
    Save(SetOf({stpSFolderId}));
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetSFolderId");
    return false;
  }
}

void TSyncTask::CheckIfSFolderChanged() {
  ForwardHook<void>(Hooks().CheckIfSFolderChanged, "TSyncTask.CheckIfSFolderChanged", *this);
}

bool TSyncTask::GetExistsLocal() const {
  try {
    std::error_code ec;
    if (isFile) return fs::is_regular_file(GetPath(), ec);
    if (GetFolderShortcut()) return fs::is_regular_file(TMyProc::SafeToPath(directory, name), ec);
    return fs::is_directory(GetPath(), ec);
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.GetExistsLocal");
    return false;
  }
}

bool TSyncTask::GetLocalItems(bool recursive) {
  return ForwardHook<bool>(Hooks().GetLocalItems, "TSyncTask.GetLocalItems", *this, recursive);
}

void TSyncTask::GetMD5(bool background) {
  try {
    if (background) {
      auto copy = std::make_unique<TSyncTask>();
      copy->Assign(*this);
      ForwardHook<void>(Hooks().StartMD5Thread, "TSyncTask.GetMD5", std::move(copy));
      return;
    }
    std::string value = TLocalProc::GetFileMD5(TMyProc::SafeToPath(directory, name), 0);
    if (value.empty()) return;
    md5 = value;
    Save(SetOf({stpMD5}));
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.GetMD5");
  }
}

int64_t TSyncTask::GetUploadId() { return ForwardHook<int64_t>(Hooks().GetUploadId, "TSyncTask.GetUploadId", *this); }

void TSyncTask::IncRetry(const std::exception& e) {
  try {
    std::shared_ptr<TSyncFolder> folder = GetSFolder();
    if ((folder && folder->GetStatus() == sfsAnalyzing) || retry + 1 >= 3) {
      SetDoNotSync(e, false);
      return;
    }
    ++retry;
    FErrorText = "(" + std::to_string(retry) + "):" + e.what();
    Save(SetOf({stpRetry, stpErrorText}));
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.IncRetry");
  }
}

void TSyncTask::ResetRetry() {
  try {
    if (retry == 0 && FErrorText.empty()) return;
    retry = 0;
    FErrorText.clear();
    Save(SetOf({stpRetry, stpErrorText}));
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.ResetRetry");
  }
}

// ---- Shortcut files

bool TSyncTask::SetShortcutTarget(const std::string& target) {
  return ForwardHook<bool>(Hooks().SetShortcutTarget, "TSyncTask.SetShortcutTarget", *this, target);
}

bool TSyncTask::HandleShortcut() { return ForwardHook<bool>(Hooks().HandleShortcut, "TSyncTask.HandleShortcut", *this); }

bool TSyncTask::HandleFolderShortcut(const std::string& target, const std::string& newName) {
  return ForwardHook<bool>(Hooks().HandleFolderShortcut, "TSyncTask.HandleFolderShortcut", *this, target, newName);
}

// ---- Synchronising a task

bool TSyncTask::Synchronize(int32_t depth, bool force) {
  return ForwardHook<bool>(Hooks().Synchronize, "TSyncTask.Synchronize", *this, depth, force);
}

bool TSyncTask::AddAsDTask(int32_t depth) {
  return ForwardHook<bool>(Hooks().AddAsDTask, "TSyncTask.AddAsDTask", *this, depth);
}

void TSyncTask::StartSync(bool fromAnalysis) {
  ForwardHook<void>(Hooks().StartSync, "TSyncTask.StartSync", *this, fromAnalysis);
}

void TSyncTask::SetSynced(bool badge) { ForwardHook<void>(Hooks().SetSynced, "TSyncTask.SetSynced", *this, badge); }

void TSyncTask::SetUpdated(bool setBadge, bool badge) {
  ForwardHook<void>(Hooks().SetUpdated, "TSyncTask.SetUpdated", *this, setBadge, badge);
}

void TSyncTask::SetAnalyzing() { ForwardHook<void>(Hooks().SetAnalyzing, "TSyncTask.SetAnalyzing", *this); }

void TSyncTask::SetParentUpdated(bool setBadge) {
  ForwardHook<void>(Hooks().SetParentUpdated, "TSyncTask.SetParentUpdated", *this, setBadge);
}

void TSyncTask::CheckIfDirSynced(bool badge) {
  ForwardHook<void>(Hooks().CheckIfDirSynced, "TSyncTask.CheckIfDirSynced", *this, badge);
}

void TSyncTask::CheckIfParentSynced() {
  ForwardHook<void>(Hooks().CheckIfParentSynced, "TSyncTask.CheckIfParentSynced", *this);
}

void TSyncTask::SetId(int64_t newId) { ForwardHook<void>(Hooks().SetId, "TSyncTask.SetId", *this, newId); }

void TSyncTask::AddAsSHTask(TSyncHistoryTaskAction action, TSyncQueueSource source, const std::string& computer,
                            const std::string& optional) {
  ForwardHook<void>(Hooks().AddAsSHTask, "TSyncTask.AddAsSHTask", *this, action, source, computer, optional);
}

void TSyncTask::StartSyncFinished() {
  ForwardHook<void>(Hooks().StartSyncFinished, "TSyncTask.StartSyncFinished", *this);
}

void TSyncTask::StartGetDirectLink() {
  ForwardHook<void>(Hooks().StartGetDirectLink, "TSyncTask.StartGetDirectLink", *this);
}

bool TSyncTask::AddLocalSubltemsOnSite() {
  return ForwardHook<bool>(Hooks().AddLocalSubltemsOnSite, "TSyncTask.AddLocalSubltemsOnSite", *this);
}

bool TSyncTask::AddSiteSubItemsOnLocal() {
  return ForwardHook<bool>(Hooks().AddSiteSubItemsOnLocal, "TSyncTask.AddSiteSubItemsOnLocal", *this);
}

bool TSyncTask::UnifyWithLocal(TSyncTask& localTask) {
  return ForwardHook<bool>(Hooks().UnifyWithLocal, "TSyncTask.UnifyWithLocal", *this, localTask);
}

bool TSyncTask::UnifyWithSite(TSyncTask& siteTask) {
  return ForwardHook<bool>(Hooks().UnifyWithSite, "TSyncTask.UnifyWithSite", *this, siteTask);
}

bool TSyncTask::AnalyzeSubTasks(TSyncAnalysisType analysis) {
  return ForwardHook<bool>(Hooks().AnalyzeSubTasks, "TSyncTask.AnalyzeSubTasks", *this, analysis);
}

// ---- Task operations

bool TSyncTask::CheckToCancel(TSyncHistoryTaskAction action, const std::string& prevName, TSyncFolder* folder) {
  return ForwardHook<bool>(Hooks().CheckToCancel, "TSyncTask.CheckToCancel", *this, action, prevName, folder);
}

bool TSyncTask::CancelAdd(TSyncFolder* folder) {
  return ForwardHook<bool>(Hooks().CancelAdd, "TSyncTask.CancelAdd", *this, folder);
}

void TSyncTask::CancelDelete() { ForwardHook<void>(Hooks().CancelDelete, "TSyncTask.CancelDelete", *this); }

void TSyncTask::CancelRename(const std::string& userName, TSyncFolder* folder) {
  ForwardHook<void>(Hooks().CancelRename, "TSyncTask.CancelRename", *this, userName, folder);
}

void TSyncTask::CancelUpdate() { ForwardHook<void>(Hooks().CancelUpdate, "TSyncTask.CancelUpdate", *this); }

bool TSyncTask::CheckIfExistsOnServer(std::string& aName, const std::string& folderPath, bool unify,
                                      TSyncHistoryTaskAction action) {
  auto& hook = Hooks().CheckIfExistsOnServer;
  // Its errors reach the caller, so does the missing part.
  if (!hook) throw TSyncException("TSyncTask.checkIfExistsOnServer is not built");
  return hook(*this, aName, folderPath, unify, action);
}

bool TSyncTask::Move(const std::string& folderPath, const std::string& newName, int64_t newParentId) {
  return ForwardHook<bool>(Hooks().Move, "TSyncTask.Move", *this, folderPath, newName, newParentId);
}

bool TSyncTask::Rename(const std::string& folderPath, const std::string& newName) {
  return ForwardHook<bool>(Hooks().Rename, "TSyncTask.Rename", *this, folderPath, newName);
}

bool TSyncTask::RenameSubTasks(const std::string& newFolderPath) {
  return ForwardHook<bool>(Hooks().RenameSubTasks, "TSyncTask.RenameSubTasks", *this, newFolderPath);
}

bool TSyncTask::RestoreOnServer() {
  return ForwardHook<bool>(Hooks().RestoreOnServer, "TSyncTask.RestoreOnServer", *this);
}

std::unique_ptr<TSyncTask> TSyncTask::SeparateLocalEx(const std::string& newName, bool& itself) {
  itself = false;
  return ForwardHook<std::unique_ptr<TSyncTask>>(Hooks().SeparateLocalEx, "TSyncTask.SeparateLocalEx", *this, newName,
                                             itself);
}

bool TSyncTask::SeparateLocal(const std::string& newName) {
  bool itself = false;
  std::unique_ptr<TSyncTask> copy = SeparateLocalEx(newName, itself);
  return copy != nullptr || itself;
}

bool TSyncTask::SeparateSite() { return ForwardHook<bool>(Hooks().SeparateSite, "TSyncTask.SeparateSite", *this); }

void TSyncTask::SetDeleted() { ForwardHook<void>(Hooks().SetDeleted, "TSyncTask.SetDeleted", *this); }

void TSyncTask::SetIcon(TOverlayIconType kind, bool badge, const std::string& path, bool extra) {
  ForwardHook<void>(Hooks().SetIcon, "TSyncTask.SetIcon", *this, kind, badge, path, extra);
}

void TSyncTask::RemoveIcon(TOverlayIconType kind, bool badge, const std::string& path) {
  ForwardHook<void>(Hooks().RemoveIcon, "TSyncTask.RemoveIcon", *this, kind, badge, path);
}

void TSyncTask::updateIcon(TOverlayIconType kind, const std::string& oldPath) {
  ForwardHook<void>(Hooks().updateIcon, "TSyncTask.updateIcon", *this, kind, oldPath);
}

void TSyncTask::resetUpdate(bool badge) { ForwardHook<void>(Hooks().resetUpdate, "TSyncTask.resetUpdate", *this, badge); }

// ---- Sharing and properties

bool TSyncTask::IsSharedWithMeFolder(bool pathTest) const {
  return ForwardHook<bool>(Hooks().IsSharedWithMeFolder, "TSyncTask.IsSharedWithMeFolder", *this, pathTest);
}

bool TSyncTask::IsSharedForCurrentUser() const {
  return ForwardHook<bool>(Hooks().IsSharedForCurrentUser, "TSyncTask.IsSharedForCurrentUser", *this);
}

bool TSyncTask::HasSameSharedParent(const TSyncTask& other) const {
  return ForwardHook<bool>(Hooks().HasSameSharedParent, "TSyncTask.HasSameSharedParent", *this, other);
}

bool TSyncTask::HasEditRights(bool fileRule) const {
  return ForwardHook<bool>(Hooks().HasEditRights, "TSyncTask.HasEditRights", *this, fileRule);
}

void TSyncTask::CheckIfReadOnly() { ForwardHook<void>(Hooks().CheckIfReadOnly, "TSyncTask.CheckIfReadOnly", *this); }

bool TSyncTask::MarkReadOnly(const std::string& folderPath, bool readOnly) {
  return ForwardHook<bool>(Hooks().MarkReadOnly, "TSyncTask.MarkReadOnly", *this, folderPath, readOnly);
}

bool TSyncTask::MarkFilesReadOnly(bool readOnly) {
  return ForwardHook<bool>(Hooks().MarkFilesReadOnly, "TSyncTask.MarkFilesReadOnly", *this, readOnly);
}

std::unique_ptr<TFolderProperties> TSyncTask::GetFolderProperties(bool askService) {
  return ForwardHook<std::unique_ptr<TFolderProperties>>(Hooks().GetFolderProperties, "TSyncTask.GetFolderProperties",
                                                     *this, askService);
}

std::unique_ptr<TFolderProperties> TSyncTask::GetSharedFolderProperties(bool askService) {
  return ForwardHook<std::unique_ptr<TFolderProperties>>(Hooks().GetSharedFolderProperties,
                                                     "TSyncTask.GetSharedFolderProperties", *this, askService);
}

void TSyncTask::UpdateFolderProperties() {
  ForwardHook<void>(Hooks().UpdateFolderProperties, "TSyncTask.UpdateFolderProperties", *this);
}

bool TSyncTask::SetFolderProperties(const TFolderProperties& properties) {
  return ForwardHook<bool>(Hooks().SetFolderProperties, "TSyncTask.SetFolderProperties", *this, properties);
}

bool TSyncTask::SetShared(uint8_t shareMode, bool hasInvites, const std::string& folderPath) {
  return ForwardHook<bool>(Hooks().SetSharedMode, "TSyncTask.SetShared", *this, shareMode, hasInvites, folderPath);
}

bool TSyncTask::SetShared(bool isShared, const std::string& folderPath, bool fromProperties, uint8_t shareMode,
                          bool hasInvites) {
  return ForwardHook<bool>(Hooks().SetSharedFull, "TSyncTask.SetShared", *this, isShared, folderPath, fromProperties,
                       shareMode, hasInvites);
}

bool TSyncTask::UpdateFileProperties() {
  return ForwardHook<bool>(Hooks().UpdateFileProperties, "TSyncTask.UpdateFileProperties", *this);
}

bool TSyncTask::Unsubscribe() { return ForwardHook<bool>(Hooks().Unsubscribe, "TSyncTask.Unsubscribe", *this); }

bool TSyncTask::UnsubscribeSubTasks() {
  return ForwardHook<bool>(Hooks().UnsubscribeSubTasks, "TSyncTask.UnsubscribeSubTasks", *this);
}

namespace {
bool SaveColumns(const TSyncTask& task, uint32_t columns, int64_t oldId) {
  auto& update = ModelServices().UpdateSTaskEx;
  if (!update) throw TDBException("No database for the sync tasks");
  return update(task, columns, oldId);
}

// Writes one column of the task's row; nothing for a task without an id.
bool SaveColumn(const TSyncTask& task, int column) {
  if (task.id == 0) return true;
  return SaveColumns(task, SetOf({column}), task.id);
}
}  // namespace

bool TSyncTask::SetDownloadLink(const std::string& value) {
  try {
    TMyItem::SetDownloadLink(value);
    return SaveColumn(*this, stpDownloadLink);
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetDowlnoadLink");
    return false;
  }
}

bool TSyncTask::SetDirectLink(const std::string& value) {
  try {
    TMyItem::SetDirectLink(value);
    return SaveColumn(*this, stpDirectLink);
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetDirectLink");
    return false;
  }
}

// ---- Exclusion and errors

bool TSyncTask::SetDoNotSync(TSyncStopType stop, TSyncErrorType errorType, const std::string& errorText,
                             bool deleteLocal, bool noBreak, bool silent) {
  if (auto& full = Hooks().SetDoNotSync) return full(*this, stop, errorType, errorText, deleteLocal, noBreak, silent);
  // Until the engine's exclusion is built: the task's own fields, saved;
  // children, badges and the error list are left as they are.
  try {
    if (Status == stsDeleted) return true;
    const TSyncStopType old = stopType;
    stopType = stop;
    if (!(old == sstError && stop == sstNone)) {
      FErrorType = errorType;
      FErrorText = errorText;
    }
    retry = 0;
    return Save(SetOf({stpRetry, stpErrorText, stpStopType, stpErrorType}));
  } catch (const TEmptyException&) {
    return false;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetDoNotSync");
    return false;
  }
}

bool TSyncTask::SetDoNotSync(const std::exception& e, bool silent) {
  const TSyncErrorType type = GetErrorType(e);
  return SetDoNotSync(sstError, type, type == setOther ? std::string(e.what()) : std::string(), false, false, silent);
}

bool TSyncTask::SetDoNotSync(TSyncErrorType errorType) {
  return SetDoNotSync(sstError, errorType, std::string(), false, false, false);
}

bool TSyncTask::SetDoNotSync(TSyncStopType stop, bool deleteLocal, bool silent) {
  return SetDoNotSync(stop, setNone, std::string(), deleteLocal, false, silent);
}

bool TSyncTask::SetDoNotSync(const std::string& errorText) {
  return SetDoNotSync(sstError, setOther, errorText, false, false, false);
}

bool TSyncTask::ResetStopTypesPermission() {
  return ForwardHook<bool>(Hooks().ResetStopTypesPermission, "TSyncTask.ResetStopTypesPermission", *this);
}

bool TSyncTask::BreakSubSynchronization(TSyncTask* shortcutFileTask, bool deleteOnService, bool deleteShortcutFile) {
  return BreakSubSynchronization(shortcutFileTask, deleteOnService, deleteShortcutFile, sstNone, setNone,
                                 std::string(), false);
}

bool TSyncTask::BreakSubSynchronization(TSyncStopType stop, TSyncErrorType errorType, bool deleteFlag,
                                        const std::string& errorText) {
  return BreakSubSynchronization(nullptr, false, false, stop, errorType, errorText, deleteFlag);
}

bool TSyncTask::BreakSubSynchronization(TSyncTask* shortcutFileTask, bool deleteOnService, bool deleteShortcutFile,
                                        TSyncStopType stop, TSyncErrorType errorType, const std::string& errorText,
                                        bool deleteFlag) {
  return ForwardHook<bool>(Hooks().BreakSubSynchronization, "TSyncTask.BreakSubSynchronization", *this,
                       shortcutFileTask, deleteOnService, deleteShortcutFile, stop, errorType, errorText, deleteFlag);
}

std::string TSyncTask::GetErrorText() {
  if (auto& hook = Hooks().GetErrorText) return hook(*this);
  return FErrorText;
}

void TSyncTask::SetErrorText(const std::string& text) {
  if (FErrorText != text) FErrorText = text;
}

void TSyncTask::SetErrorType(TSyncErrorType type) {
  try {
    if (type == FErrorType || type == setOther) return;
    FErrorText.clear();
    FErrorType = type;
    Save(SetOf({stpErrorType}));
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetErrorType");
  }
}

TSyncErrorType TSyncTask::GetErrorType(const std::exception& e) {
  if (dynamic_cast<const TAccountFreeSpaceException*>(&e)) return setAccountFreeSpace;
  if (dynamic_cast<const TFileSizeLimitException*>(&e)) return setFileSizeLimit;
  if (dynamic_cast<const TParentNotFoundException*>(&e)) return setParentNotFound;
  const std::string text = e.what();
  if (text.find("Files limit exceeded in the directory") != std::string::npos) return setFilesCountLimit;
  if (text.find("File is too big to be uploaded") != std::string::npos) return setFileSizeLimit;
  if (dynamic_cast<const TDownloadFileSizeLimitException*>(&e)) return setDownloadFileSizeLimit;
  if (dynamic_cast<const TLocalFreeSpaceException*>(&e)) return setLocalFreeSpace;
  return setOther;
}

void TSyncTask::AddActiveStatus(bool add, TSyncHistoryTaskAction kind, bool notify) {
  ForwardHook<void>(Hooks().AddActiveStatus, "TSyncTask.AddActiveStatus", *this, add, kind, notify);
}
