/*
 * Copies a task's state between items, fills a task from a plain item, and records an error stop
 * on the task and in the database.
 */
#include "sync/uSyncTask.h"

#include "foundation/uLog.h"
#include "localdb/uDB.h"

void TSyncTask::CopyTo(TMyItem& dest) const {
  TMyItem::CopyTo(dest);
  // A destination that is no TSyncTask receives the base fields only.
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
    t->doNotSync = doNotSync;
    t->retry = retry;
    t->stopType = stopType;
  }
}

// Status, Action, stopType and the error fields keep their values.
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

bool TSyncTask::SetDoNotSync(const std::string& ErrorText) {
  try {
    // A deleted task is left as it is and counts as success.
    if (Status == stsDeleted) return true;
    stopType = sstError;
    FErrorType = setOther;
    FErrorText = ErrorText;
    retry = 0;
    // The members are already changed here, so they stay set in memory even when the update fails.
    return DB().UpdateSTaskEx(*this, SetOf({stpRetry, stpErrorText, stpStopType, stpErrorType}), 0);
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.SetDoNotSync", &e);
    return false;
  }
}
