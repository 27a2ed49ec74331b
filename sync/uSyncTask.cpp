#include "sync/uSyncTask.h"

void TSyncTask::CopyTo(TMyItem& dest) const {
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
    t->doNotSync = doNotSync;
    t->retry = retry;
    t->stopType = stopType;
  }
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
