#include "sync/uSync.h"

#include "foundation/uLog.h"
#include "localdb/uDB.h"
#include "sync/uSyncTask.h"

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
