#include "records/uSyncTask.h"

#include "foundation/uLog.h"
#include "foundation/uExceptions.h"
#include "records/uModelServices.h"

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

namespace {
bool SaveColumns(const TSyncTask& task, uint32_t columns, int64_t oldId) {
  auto& update = ModelServices().UpdateSTaskEx;
  if (!update) throw TDBException("No database for the sync tasks");
  return update(task, columns, oldId);
}
}  // namespace

bool TSyncTask::SetDoNotSync(const std::string& ErrorText) {
  try {
    if (Status == stsDeleted) return true;
    stopType = sstError;
    FErrorType = setOther;
    FErrorText = ErrorText;
    retry = 0;
    return SaveColumns(*this, SetOf({stpRetry, stpErrorText, stpStopType, stpErrorType}), 0);
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.SetDoNotSync", &e);
    return false;
  }
}

namespace {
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
