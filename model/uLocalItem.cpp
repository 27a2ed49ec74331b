/*
 * Saves, deletes and queues a local item through the calls installed in ModelServices(). A missing
 * call becomes an exception, and each method logs what it catches instead of letting it reach the
 * caller.
 */
#include "model/uLocalItem.h"

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "model/uModelServices.h"
#include "sync/uSyncTask.h"

bool TLocalItem::Save(bool isNew) {
  try {
    auto& s = ModelServices();
    auto& call = isNew ? s.AddLocalItem : s.UpdateLocalItem;
    if (!call) throw TDBException("No database for the local items");
    bool added = call(*this);
    // An insert passes on the call's own answer, so a refused one gives false. An update counts as
    // done once the call has returned without throwing.
    return isNew ? added : true;
  } catch (...) {
    TLog::AddCurrentException("TLocalItem.Save");
    return false;
  }
}

void TLocalItem::Delete() {
  try {
    auto& del = ModelServices().DeleteLocalItem;
    if (!del) throw TDBException("No database for the local items");
    del(isFile, id);
  } catch (...) {
    TLog::AddCurrentException("TLocalItem.Delete");
  }
}

bool TLocalItem::AddAsSTask(TSyncFolder* folder) {
  try {
    TSyncTask task;
    task.name = name;
    task.directory = directory;
    task.isFile = isFile;
    task.size = size;
    task.md5 = md5;
    task.dateLocal = date;
    auto& s = ModelServices();
    if (s.SetSTaskIcon) s.SetSTaskIcon(task);
    if (!s.OnAddLocalSTask) throw TSyncException("No synchronisation engine for " + name);
    s.OnAddLocalSTask(folder, task);
  } catch (...) {
    TLog::AddCurrentException("TLocalItem.AddAsSTask");
  }
  return true;
}
