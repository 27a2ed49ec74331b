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
// What the local file operations touch of a folder, installed with the
// first folder.
void InstallFolderFoundationCalls() {
  static const bool installed = [] {
    TFoundationServices& s = FoundationServices();
    s.ExpectedEvents = [](TSyncFolder* f) { return f->IgnoreEvents.get(); };
    s.FolderPath = [](TSyncFolder* f) { return f->PCFolder; };
    return true;
  }();
  (void)installed;
}
}  // namespace

TSyncFolder::TSyncFolder() : IgnoreEvents(std::make_unique<TIgnoreEvents>()) {
  InstallFolderFoundationCalls();
  RegObject(this);
}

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

std::unique_ptr<TSyncTask> TSyncFolder::GetRoot() {
  try {
    uint64_t generation = 0;
    {
      TLockGuard lock(CS, ltLockForWrite);
      if (FRootSyncTask) return FRootSyncTask->Clone();
      generation = FRootGeneration;
    }
    // Read without the folder's lock: a writer of the root row holds the
    // database and then takes this lock (UpdateRootSTask), never the
    // other way round.
    IRowStore* rows = ModelServices().Rows;
    if (!rows) throw TDBException("No database for the sync tasks");
    std::unique_ptr<TSyncTask> read = rows->ReadSTask(false, ID);
    TLockGuard lock(CS, ltLockForWrite);
    // A row written meanwhile makes what was read stale: not kept.
    if (!FRootSyncTask && generation == FRootGeneration) FRootSyncTask = std::move(read);
    if (FRootSyncTask) return FRootSyncTask->Clone();
    return read;
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.GetRoot");
    return nullptr;
  }
}

void TSyncFolder::UpdateRootSTask() {
  TLockGuard lock(CS, ltLockForWrite);
  ++FRootGeneration;
  FRootSyncTask.reset();
}

void TSyncFolder::ClearTempCacheDirs() {
  try {
    TLocalProc::RemoveTempCacheDirs(PCFolder);
    TLocalProc::RemoveTempCacheDirs(TMyProc::ToPath(PCFolder, AdvDirectoryName(adScreenshots)));
  } catch (...) {
    TLog::AddCurrentException("TSyncFolder.ClearTempCacheDirs");
  }
}

