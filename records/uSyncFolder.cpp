#include "records/uSyncFolder.h"

#include <type_traits>
#include <utility>

#include "foundation/uConfigs.h"
#include "foundation/uExceptions.h"
#include "foundation/uFoundationServices.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLockOrder.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "records/uModelServices.h"

namespace {

TSyncFolderHooks& Hooks() { return ModelServices().SFolder; }

}  // namespace

TSyncFolder::TSyncFolder() : IgnoreEvents(std::make_unique<TIgnoreEvents>()) { RegObject(this); }

TSyncFolder::~TSyncFolder() {
  // The monitor's handler works on this folder: it ends before the folder goes.
  std::shared_ptr<IFolderMonitor> monitor;
  {
    TLockGuard lock(CS, ltLockForWrite);
    monitor = std::move(MonitorThread);
  }
  if (monitor) {
    try {
      monitor->Stop();
    } catch (...) {
      TLog::AddCurrentException("TSyncFolder.Destroy");
    }
  }
  monitor.reset();
  UnRegObject(this);
}

void TSyncFolder::SetStatus(TSyncFolderStatus value) {
  if (FStatus.exchange(value) == value) return;
  const uint64_t id = static_cast<uint64_t>(ID);
  PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_SFOLDER_STATUS, static_cast<int64_t>(id >> 32),
                       static_cast<int64_t>(id & 0xFFFFFFFFu));
}

void TSyncFolder::SetPaused(bool value) { ForwardHook<void>(Hooks().SetPaused, "TSyncFolder.SetPaused", *this, value); }

void TSyncFolder::LockSTasks() {
  FolderTaskLockEnter(&csSTasks);
  try {
    csSTasks.Enter(ltLockForWrite);
  } catch (...) {
    LockRankLeave(lrFolderTasks, &csSTasks);
    throw;
  }
}

void TSyncFolder::UnLockSTasks() {
  csSTasks.Leave(ltLockForWrite);
  LockRankLeave(lrFolderTasks, &csSTasks);
}

bool TSyncFolder::Synchronize(intptr_t progressHandle, bool newlyLinked, bool startSubAnalysis, bool noMonitor) {
  return ForwardHook<bool>(Hooks().Synchronize, "SFolder.Synchronize", *this, progressHandle, newlyLinked,
                       startSubAnalysis, noMonitor);
}

bool TSyncFolder::Embed(bool createReserved, bool addFavourite) {
  return ForwardHook<bool>(Hooks().Embed, "TSyncFolder.Embed", *this, createReserved, addFavourite);
}

bool TSyncFolder::UnEmbed() { return ForwardHook<bool>(Hooks().UnEmbed, "TSyncFolder.UnEmbed", *this); }

void TSyncFolder::CreatePremiumShortcut() {
  ForwardHook<void>(Hooks().CreatePremiumShortcut, "TSyncFolder.CreatePremiumShortcut", *this);
}

void TSyncFolder::StartMonitor() { ForwardHook<void>(Hooks().StartMonitor, "TSyncFolder.StartMonitor", *this); }

void TSyncFolder::StartQueue() { ForwardHook<void>(Hooks().StartQueue, "TSyncFolder.StartQueue", *this); }

void TSyncFolder::StartDTasks(bool all) { ForwardHook<void>(Hooks().StartDTasks, "TSyncFolder.StartDTasks", *this, all); }

bool TSyncFolder::CheckExist() { return ForwardHook<bool>(Hooks().CheckExist, "TSyncFolder.CheckExist", *this); }

void TSyncFolder::BreakSynchronization(bool silent) {
  ForwardHook<void>(Hooks().BreakSynchronization, "TSyncFolder.BreakSynchronization", *this, silent);
}

void TSyncFolder::SetPath(const std::string& newPath, std::string& errorText) {
  ForwardHook<void>(Hooks().SetPath, "TSyncFolder.SetPath", *this, newPath, errorText);
}

bool TSyncFolder::HandleNewPath(const std::string& newPath) {
  return ForwardHook<bool>(Hooks().HandleNewPath, "TSyncFolder.HandleNewPath", *this, newPath);
}

void TSyncFolder::Move(const std::string& destination, std::function<void(platform::TThread*)> onTerminate) {
  ForwardHook<void>(Hooks().Move, "TSyncFolder.Move", *this, destination, std::move(onTerminate));
}

void TSyncFolder::CheckIfAlreadySync() {
  auto& hook = Hooks().CheckIfAlreadySync;
  // Its verdict is an exception: without one nothing may pass as checked.
  if (!hook) throw TSyncException("TSyncFolder.CheckIfAlreadySync is not built");
  hook(*this);
}

void TSyncFolder::CheckSTasksAnalyzing() {
  ForwardHook<void>(Hooks().CheckSTasksAnalyzing, "TSyncFolder.CheckSTasksAnalyzing", *this);
}

void TSyncFolder::WaitIfCheckHistory() {
  ForwardHook<void>(Hooks().WaitIfCheckHistory, "TSyncFolder.WaitIfCheckHistory", *this);
}

bool TSyncFolder::Save(bool newRow) { return ForwardHook<bool>(Hooks().Save, "TSyncFolder.Save", *this, newRow); }

std::unique_ptr<TSyncTask> TSyncFolder::GetRoot() {
  try {
    uint64_t changes;
    {
      TLockGuard lock(CS, ltLockForWrite);
      if (FRootSyncTask) return FRootSyncTask->Clone();
      changes = FRootChanges;
    }
    // Read without the folder's lock: a thread that saves the root task
    // inside a database transaction takes that lock after the database's.
    std::unique_ptr<TSyncTask> root =
        ForwardHook<std::unique_ptr<TSyncTask>>(Hooks().ReadRoot, "TSyncFolder.GetRoot", *this);
    TLockGuard lock(CS, ltLockForWrite);
    // Kept only when no save came in between (the copy read may be older).
    if (root && !FRootSyncTask && changes == FRootChanges) FRootSyncTask = root->Clone();
    return root;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.GetRoot");
    return nullptr;
  }
}

void TSyncFolder::UpdateRootSTask() {
  TLockGuard lock(CS, ltLockForWrite);
  FRootSyncTask.reset();
  ++FRootChanges;
}

void TSyncFolder::SetRootUpdated() {
  try {
    if (std::unique_ptr<TSyncTask> root = GetRoot()) root->SetUpdated(true, true);
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.SetRootUpdated");
  }
}

int64_t TSyncFolder::GetRootSTaskID() {
  auto& hook = Hooks().GetRootSTaskID;
  return hook ? hook() : -1;
}

std::shared_ptr<TSyncFolder> TSyncFolder::GetParent() {
  return ForwardHook<std::shared_ptr<TSyncFolder>>(Hooks().GetParent, "TSyncFolder.GetParent", *this);
}

std::vector<std::shared_ptr<TSyncFolder>> TSyncFolder::GetSubSFolders() {
  return ForwardHook<std::vector<std::shared_ptr<TSyncFolder>>>(Hooks().GetSubSFolders, "TSyncFolder.GetSubSFolders",
                                                            *this);
}

void TSyncFolder::AddAsSHTask(TSyncHistoryTaskAction action) {
  ForwardHook<void>(Hooks().AddAsSHTask, "TSyncFolder.AddAsSHTask", *this, action);
}

void TSyncFolder::ClearSTasks(bool deleteRoot) {
  ForwardHook<void>(Hooks().ClearSTasks, "TSyncFolder.ClearSTasks", *this, deleteRoot);
}

void TSyncFolder::ClearDTasks() { ForwardHook<void>(Hooks().ClearDTasks, "TSyncFolder.ClearDTasks", *this); }

void TSyncFolder::ClearTempCacheDirs() {
  try {
    TLocalProc::RemoveTempCacheDirs(PCFolder);
    TLocalProc::RemoveTempCacheDirs(TMyProc::ToPath(PCFolder, AdvDirectoryName(adScreenshots)));
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.ClearTempCacheDirs");
  }
}

bool TSyncFolder::DeleteSTaskById(bool isFile, int64_t id) {
  return ForwardHook<bool>(Hooks().DeleteSTaskById, "TSyncFolder.DeleteSTaskById", *this, isFile, id);
}

std::unique_ptr<TSyncTask> TSyncFolder::GetSTaskByID(bool isFile, int64_t id) {
  return ForwardHook<std::unique_ptr<TSyncTask>>(Hooks().GetSTaskByID, "TSyncFolder.GetSTaskbyId", *this, isFile, id);
}

TSyncTaskList TSyncFolder::GetSTasks(const TSTaskFilter& filter) {
  return ForwardHook<TSyncTaskList>(Hooks().GetSTasks, "TSyncFolder.GetStasks", *this, filter);
}

std::vector<std::unique_ptr<TDownloadTask>> TSyncFolder::GetDTasks(const TDTaskFilter& filter) {
  return ForwardHook<std::vector<std::unique_ptr<TDownloadTask>>>(Hooks().GetDTasks, "TSyncFolder.GetDTasks", *this,
                                                              filter);
}

bool TSyncFolder::MoveSTasksToParent() {
  return ForwardHook<bool>(Hooks().MoveSTasksToParent, "TSyncFolder.MoveSTasksToParent", *this);
}

// ---- what the local file operations touch of a folder

namespace {
const bool GFoundationFolderInstalled = [] {
  TFoundationServices& s = FoundationServices();
  s.ExpectedEvents = [](TSyncFolder* f) { return f->IgnoreEvents.get(); };
  s.FolderPath = [](TSyncFolder* f) { return f->PCFolder; };
  return true;
}();
}  // namespace
