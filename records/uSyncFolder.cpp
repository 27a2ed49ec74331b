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

// Calls the engine's hook, or reports that it is not built and answers the
// failure value.
template <class R, class H, class... A>
R Forward(const H& hook, const char* place, A&&... args) {
  if (!hook) {
    ReportNotBuilt(place);
    if constexpr (!std::is_void_v<R>) return R{};
    else return;
  }
  return hook(std::forward<A>(args)...);
}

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

void TSyncFolder::SetPaused(bool value) { Forward<void>(Hooks().SetPaused, "TSyncFolder.SetPaused", *this, value); }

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
  return Forward<bool>(Hooks().Synchronize, "SFolder.Synchronize", *this, progressHandle, newlyLinked,
                       startSubAnalysis, noMonitor);
}

bool TSyncFolder::Embed(bool createReserved, bool addFavourite) {
  return Forward<bool>(Hooks().Embed, "TSyncFolder.Embed", *this, createReserved, addFavourite);
}

bool TSyncFolder::UnEmbed() { return Forward<bool>(Hooks().UnEmbed, "TSyncFolder.UnEmbed", *this); }

void TSyncFolder::CreatePremiumShortcut() {
  Forward<void>(Hooks().CreatePremiumShortcut, "TSyncFolder.CreatePremiumShortcut", *this);
}

void TSyncFolder::StartMonitor() { Forward<void>(Hooks().StartMonitor, "TSyncFolder.StartMonitor", *this); }

void TSyncFolder::StartQueue() { Forward<void>(Hooks().StartQueue, "TSyncFolder.StartQueue", *this); }

void TSyncFolder::StartDTasks(bool all) { Forward<void>(Hooks().StartDTasks, "TSyncFolder.StartDTasks", *this, all); }

bool TSyncFolder::CheckExist() { return Forward<bool>(Hooks().CheckExist, "TSyncFolder.CheckExist", *this); }

void TSyncFolder::BreakSynchronization(bool silent) {
  Forward<void>(Hooks().BreakSynchronization, "TSyncFolder.BreakSynchronization", *this, silent);
}

void TSyncFolder::SetPath(const std::string& newPath, std::string& errorText) {
  Forward<void>(Hooks().SetPath, "TSyncFolder.SetPath", *this, newPath, errorText);
}

bool TSyncFolder::HandleNewPath(const std::string& newPath) {
  return Forward<bool>(Hooks().HandleNewPath, "TSyncFolder.HandleNewPath", *this, newPath);
}

void TSyncFolder::Move(const std::string& destination, std::function<void(platform::TThread*)> onTerminate) {
  Forward<void>(Hooks().Move, "TSyncFolder.Move", *this, destination, std::move(onTerminate));
}

void TSyncFolder::CheckIfAlreadySync() {
  auto& hook = Hooks().CheckIfAlreadySync;
  // Its verdict is an exception: without one nothing may pass as checked.
  if (!hook) throw TSyncException("TSyncFolder.CheckIfAlreadySync is not built");
  hook(*this);
}

void TSyncFolder::CheckSTasksAnalyzing() {
  Forward<void>(Hooks().CheckSTasksAnalyzing, "TSyncFolder.CheckSTasksAnalyzing", *this);
}

void TSyncFolder::WaitIfCheckHistory() {
  Forward<void>(Hooks().WaitIfCheckHistory, "TSyncFolder.WaitIfCheckHistory", *this);
}

bool TSyncFolder::Save(bool newRow) { return Forward<bool>(Hooks().Save, "TSyncFolder.Save", *this, newRow); }

std::unique_ptr<TSyncTask> TSyncFolder::GetRoot() {
  try {
    TLockGuard lock(CS, ltLockForWrite);
    if (!FRootSyncTask) FRootSyncTask = Forward<std::unique_ptr<TSyncTask>>(Hooks().ReadRoot, "TSyncFolder.GetRoot", *this);
    return FRootSyncTask ? FRootSyncTask->Clone() : nullptr;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.GetRoot");
    return nullptr;
  }
}

void TSyncFolder::UpdateRootSTask() {
  TLockGuard lock(CS, ltLockForWrite);
  FRootSyncTask.reset();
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
  return Forward<std::shared_ptr<TSyncFolder>>(Hooks().GetParent, "TSyncFolder.GetParent", *this);
}

std::vector<std::shared_ptr<TSyncFolder>> TSyncFolder::GetSubSFolders() {
  return Forward<std::vector<std::shared_ptr<TSyncFolder>>>(Hooks().GetSubSFolders, "TSyncFolder.GetSubSFolders",
                                                            *this);
}

void TSyncFolder::AddAsSHTask(TSyncHistoryTaskAction action) {
  Forward<void>(Hooks().AddAsSHTask, "TSyncFolder.AddAsSHTask", *this, action);
}

void TSyncFolder::ClearSTasks(bool deleteRoot) {
  Forward<void>(Hooks().ClearSTasks, "TSyncFolder.ClearSTasks", *this, deleteRoot);
}

void TSyncFolder::ClearDTasks() { Forward<void>(Hooks().ClearDTasks, "TSyncFolder.ClearDTasks", *this); }

void TSyncFolder::ClearTempCacheDirs() {
  try {
    TLocalProc::RemoveTempCacheDirs(PCFolder);
    TLocalProc::RemoveTempCacheDirs(TMyProc::ToPath(PCFolder, AdvDirectoryName(adScreenshots)));
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.ClearTempCacheDirs");
  }
}

bool TSyncFolder::DeleteSTaskById(bool isFile, int64_t id) {
  return Forward<bool>(Hooks().DeleteSTaskById, "TSyncFolder.DeleteSTaskById", *this, isFile, id);
}

std::unique_ptr<TSyncTask> TSyncFolder::GetSTaskByID(bool isFile, int64_t id) {
  return Forward<std::unique_ptr<TSyncTask>>(Hooks().GetSTaskByID, "TSyncFolder.GetSTaskbyId", *this, isFile, id);
}

TSyncTaskList TSyncFolder::GetSTasks(const TSTaskFilter& filter) {
  return Forward<TSyncTaskList>(Hooks().GetSTasks, "TSyncFolder.GetStasks", *this, filter);
}

std::vector<std::unique_ptr<TDownloadTask>> TSyncFolder::GetDTasks(const TDTaskFilter& filter) {
  return Forward<std::vector<std::unique_ptr<TDownloadTask>>>(Hooks().GetDTasks, "TSyncFolder.GetDTasks", *this,
                                                              filter);
}

bool TSyncFolder::MoveSTasksToParent() {
  return Forward<bool>(Hooks().MoveSTasksToParent, "TSyncFolder.MoveSTasksToParent", *this);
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
