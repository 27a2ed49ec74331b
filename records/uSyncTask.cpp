/*
 * Holds a task's data handling: copying, writing its row, building its local path and recording
 * errors. The setters change a field in memory first and then name the changed column to Save,
 * which hands the task to the row store; the two link setters reach the store through SaveColumn
 * instead. Save lets database exceptions out, while the setters that call it catch them, log them
 * and carry on. Path errors from GetPath reach its caller, except in GetExistsLocal, which turns
 * them into false.
 */
#include "records/uSyncTask.h"

#include <filesystem>
#include <type_traits>
#include <utility>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"

namespace fs = std::filesystem;

// ---- TDTaskRef

TDTaskRef TDTaskRef::Owned(std::unique_ptr<TDownloadTask> task) {
  // Just one of the two holders is ever filled, and a null task gives a reference that tests
  // false.
  TDTaskRef r;
  r.FOwned = std::move(task);
  return r;
}

TDTaskRef TDTaskRef::Active(std::shared_ptr<TDownloadTask> task) {
  TDTaskRef r;
  r.FActive = std::move(task);
  return r;
}

// ---- Copying

TSyncTask::TSyncTask() = default;
TSyncTask::~TSyncTask() = default;

// Only the source is locked, so dest must not be in use by another thread.
void TSyncTask::CopyTo(TMyItem& dest) const {
  TLockGuard lock(cs, ltLockForRead);
  TMyItem::CopyTo(dest);
  // A plain TMyItem as dest gets the item part alone; the synchronisation state needs a TSyncTask
  // to receive it.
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
    t->percent = percent;
    t->doNotSync = doNotSync;
    t->retry = retry;
    t->stopType = stopType;
    t->subSFolder_id = subSFolder_id;
    t->syncedMd5 = syncedMd5;
  }
}

std::unique_ptr<TSyncTask> TSyncTask::Clone() const {
  auto copy = std::make_unique<TSyncTask>();
  CopyTo(*copy);
  return copy;
}

// Takes no lock and saves nothing. DTask_id, retry, syncedMd5 and the error fields keep the
// target's own values.
void TSyncTask::Assign(const TSyncTask& source) {
  AssignInfo(&source);
  directory = source.directory;
  Status = source.Status;
  Action = source.Action;
  SFolder_id = source.SFolder_id;
  dateLocal = source.dateLocal;
  doNotSync = source.doNotSync;
  stopType = source.stopType;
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

// ---- Storage

bool TSyncTask::Save(TSTPSet columns, bool isNew, int64_t keyId) {
  if (id == 0) return true;
  try {
    CheckStopProcess(true, true);
    auto& s = ModelServices();
    if (!s.Rows) throw TDBException("No database for the sync tasks");
    // Status decides before the arguments do: for stsDeleted, columns, isNew and keyId are all
    // ignored.
    if (Status == stsDeleted) {
      s.Rows->WriteSTask(rwDelete, *this, 0, 0);
      return true;
    }
    // A new row drops the column selection, since 0 stands for every column.
    const bool result = s.Rows->WriteSTask(isNew ? rwAdd : rwUpdate, *this, isNew ? 0 : columns, keyId);
    // The folder keeps a copy of its root task.
    if (SFolder_id == id && s.Engine)
      for (const std::shared_ptr<TSyncFolder>& folder : s.Engine->EngineFolders())
        if (folder && folder->ID == id) folder->UpdateRootSTask();
    return result;
  } catch (const TDBException&) {
    // Must stay ahead of the catch-all, which would turn a database failure into a logged false.
    throw;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.Save");
    return false;
  }
}

std::string TSyncTask::GetPath() const {
  if (GetFolderShortcut()) return shortcutTarget;
  // A root task names the local folder the user chose (which may be reached
  // through a link of its own).
  if (!isFile && id != 0 && id == SFolder_id) return TMyProc::ToPath(directory, name);
  // Any other name may come from the service: its path stays in its folder.
  if (directory.empty()) {
    // With no directory there is no join to check the name, so it is checked here.
    if (!TMyProc::IsSafeItemName(name)) throw TLocalException("Name not allowed for a local item", name);
    return name;
  }
  return TMyProc::SafeToPath(directory, name);
}

// ---- Small queries and setters

bool TSyncTask::SetSFolderId(int64_t anId) {
  try {
    // False therefore means either unchanged or a logged failure.
    if (SFolder_id == anId) return false;
    SFolder_id = anId;
    Save(SetOf({stpSFolderId}));
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetSFolderId");
    return false;
  }
}

bool TSyncTask::GetExistsLocal() const {
  try {
    std::error_code ec;
    if (isFile) return fs::is_regular_file(GetPath(), ec);
    // GetPath would give the target here, so the shortcut's own file is looked for in its place.
    if (GetFolderShortcut()) return fs::is_regular_file(TMyProc::SafeToPath(directory, name), ec);
    return fs::is_directory(GetPath(), ec);
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.GetExistsLocal");
    return false;
  }
}

void TSyncTask::GetMD5() {
  try {
    std::string value = TLocalProc::GetFileMD5(TMyProc::SafeToPath(directory, name), 0);
    // An empty result keeps the earlier md5 and writes nothing.
    if (value.empty()) return;
    md5 = value;
    Save(SetOf({stpMD5}));
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.GetMD5");
  }
}

void TSyncTask::ResetRetry() {
  try {
    if (retry == 0 && FErrorText.empty()) return;
    retry = 0;
    FErrorText.clear();
    Save(SetOf({stpRetry, stpErrorText}));
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.ResetRetry");
  }
}

// ---- Links

namespace {
// Always an update: Save's delete for stsDeleted and its refresh of the folder's root copy do not
// happen on this way.
bool SaveColumns(const TSyncTask& task, uint32_t columns, int64_t oldId) {
  IRowStore* rows = ModelServices().Rows;
  if (!rows) throw TDBException("No database for the sync tasks");
  return rows->WriteSTask(rwUpdate, task, columns, oldId);
}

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

// ---- Errors

void TSyncTask::SetErrorText(const std::string& text) {
  if (FErrorText != text) FErrorText = text;
}

void TSyncTask::SetErrorType(TSyncErrorType type) {
  try {
    // setOther never replaces a more exact type. Call SetErrorText after this method, because a
    // change of type clears the text.
    if (type == FErrorType || type == setOther) return;
    FErrorText.clear();
    FErrorType = type;
    Save(SetOf({stpErrorType}));
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetErrorType");
  }
}

// The first match wins, so order matters: a TLocalFreeSpaceException whose text contains "File is
// too big to be uploaded" gives setFileSizeLimit. The text search is case-sensitive.
TSyncErrorType TSyncTask::GetErrorType(const std::exception& e) {
  if (dynamic_cast<const TAccountFreeSpaceException*>(&e)) return setAccountFreeSpace;
  if (dynamic_cast<const TFileSizeLimitException*>(&e)) return setFileSizeLimit;
  if (dynamic_cast<const TParentNotFoundException*>(&e)) return setParentNotFound;
  const std::string text = e.what();
  if (text.find("Files limit exceeded in the directory") != std::string::npos) return setFilesCountLimit;
  if (text.find("File is too big to be uploaded") != std::string::npos) return setFileSizeLimit;
  if (dynamic_cast<const TDownloadFileSizeLimitException*>(&e)) return setDownloadFileSizeLimit;
  if (dynamic_cast<const TLocalFreeSpaceException*>(&e)) return setLocalFreeSpace;
  return setOther;
}
