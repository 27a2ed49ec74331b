#include "sync/uSync.h"

#include "foundation/uLog.h"
#include "localdb/uDB.h"
#include "foundation/uObjects.h"
#include "records/uModelServices.h"
#include "records/uSyncTask.h"

TSync::TSync() : Process(std::make_unique<TSyncProcess>()) {}

TSync::~TSync() = default;

TSyncFolder* TSyncList::GetSFolder(int64_t Id) {
  RWLock(ltLockForRead);
  TSyncFolder* found = nullptr;
  for (int i = 0; i < Count() && !found; ++i) {
    TSyncFolder* f = GetItems(i);
    if (f && f->ID == Id && f->FStatus != sfsDeleted) found = f;
  }
  RWUnLock(ltLockForRead);
  return found;
}

std::unique_ptr<TSyncTask> TSyncList::GetSTask(int64_t Id, bool IsFile) {
  try {
    return DB().GetSTaskById(0, Id, IsFile);
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetSTask");
    return nullptr;
  }
}

// ---- what the records ask of the engine

namespace {
const bool GEngineServicesInstalled = InstallModelServices([](TModelServices& s) {
  s.ExtractSyncFolder = [](TSyncFolder* folder) -> std::unique_ptr<TSyncFolder> {
    if (TSync* sync = SyncOrNull()) return sync->List.Extract(folder);
    return nullptr;
  };
  s.EngineFolderList = []() -> TMyList<TSyncFolder>* {
    TSync* sync = SyncOrNull();
    return sync ? &sync->List : nullptr;
  };
  s.ClearEngineTasks = [] {
    TSync& sync = Sync();
    sync.ActiveTasks.ClearLists();
    sync.History.Clear();
  };
  s.SetActiveRootName = [](const std::string& name) { Sync().activeRootName = name; };
});
}  // namespace
