#include "localdb/uSyncQueue.h"

#include "foundation/uLog.h"
#include "localdb/uDB.h"
#include "records/uSyncQueueTask.h"

bool TSyncQueue::SaveTask(const TSyncQueueTask& ASyncQueueTask) {
  try {
    if (ASyncQueueTask.Source == sqsSite) return false;
    return DB().AddItem(ASyncQueueTask);
  } catch (...) {
    TLog::AddCurrentException("TSyncQueue.SaveTask");
    return false;
  }
}
