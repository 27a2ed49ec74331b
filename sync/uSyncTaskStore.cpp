// The engine's side of the sync task's storage and navigation: its folder,
// parent and children, its transfer task, the new-on-one-side states, the
// local listing of a folder task (with the names that differ only in case),
// the upload session id and the shortcut files.
#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "desktop/uMacOverlayIcon.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLockOrder.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "records/uLocalItem.h"
#include "records/uModelServices.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace fs = std::filesystem;

namespace {

TSyncList* ListOrNull() {
  TSync* sync = SyncOrNull();
  return sync ? &sync->List : nullptr;
}

// A running transfer of that id in an active list, taken under the list's
// walk lock (ranked); shared, so it lives while the caller uses it.
std::shared_ptr<TDownloadTask> FindActive(TDTaskActiveList& list, TLockRank rank, int64_t id, bool isFile) {
  LockRankEnter(rank, &list);
  list.RWLock(ltLockForRead);
  std::shared_ptr<TDownloadTask> found;
  for (const std::shared_ptr<TDownloadTask>& t : list.List())
    if (t && t->id == id && t->isFile == isFile) {
      found = t;
      found->fromActive = true;
      break;
    }
  list.RWUnLock(ltLockForRead);
  LockRankLeave(rank, &list);
  return found;
}

}  // namespace

std::shared_ptr<TSyncFolder> GetSFolder(const TSyncTask& task) {
  if (task.SFolder_id == 0) return nullptr;
  TSyncList* list = ListOrNull();
  if (!list) return nullptr;
  return list->GetSFolder(task.GetFolderShortcut() ? task.id : task.SFolder_id);
}

namespace {

std::unique_ptr<TSyncTask> ReadParent(const TSyncTask& task, int64_t id) {
  if (id == 0) id = task.parentId;
  if (id == 0) return nullptr;
  return TSyncList::GetSTask(false, id);
}

TSyncTaskList Children(const TSyncTask& task, bool foldersOnly) {
  TSTaskFilter f;
  f.Params = SetOf({stpParentId});
  f.ParentId = task.id;
  if (foldersOnly) {
    f.Params |= SetOf({stpIsFile});
    f.IsFile = false;
  }
  return DB()
      .GetSTasksEx(task.SFolder_id, f.Count, f.Params, f.ParentId, f.Statuses, f.IsFile, f.StopType, f.DTask_id)
      .TakeAll();
}

}  // namespace

TSyncTaskList GetSubTasks(const TSyncTask& task, bool recursive) {
  TSyncTaskList result;
  if (task.SFolder_id == 0) return result;
  if (recursive && task.id == task.SFolder_id)
    return DB().GetSTasksEx(task.SFolder_id, 0, 0, 0, 0, true, 0, 0).TakeAll();
  result = Children(task, false);
  if (!recursive) return result;
  const size_t direct = result.size();
  for (size_t i = 0; i < direct; ++i) {
    const TSyncTask& child = *result[i];
    if (child.isFile || child.GetFolderShortcut()) continue;
    TSyncTaskList below = GetSubTasks(child, true);
    for (auto& t : below) result.push_back(std::move(t));
  }
  return result;
}

namespace {

TDTaskRef ReadDTask(const TSyncTask& task) {
  if (task.DTask_id == 0) return {};
  if (TSync* sync = SyncOrNull()) {
    std::shared_ptr<TDownloadTask> active;
    if (task.Action == staUpload)
      active = FindActive(sync->ActiveTasks.UActive, lrActiveUploads, task.DTask_id, task.isFile);
    else if (task.Action == staDownload)
      active = FindActive(sync->ActiveTasks.DActive, lrActiveDownloads, task.DTask_id, task.isFile);
    // One dropped already whose thread still ends is no longer the task's:
    // a row of its id is a later transfer's, or one left behind.
    if (active && active->Status != dtsDeleted) return TDTaskRef::Active(std::move(active));
  }
  return TDTaskRef::Owned(DB().GetDTaskById(task.DTask_id, task.isFile));
}

// Deletes a transfer task: through the transfer engine when it is there,
// else (not running) its rows.
bool DeleteTransfer(TDownloadTask& dtask, bool /*active*/) { return DeleteDTask(dtask, ptSync); }

}  // namespace

bool DeleteDTask(TSyncTask& task) {
  try {
    if (task.DTask_id == 0) return true;
    TSync* sync = SyncOrNull();
    if (!sync) {
      auto row = DB().GetDTaskById(task.DTask_id, task.isFile);
      return !row || DeleteTransfer(*row, false);
    }
    // The transfer-task table (and so the main database) first; a running
    // transfer found in the lists is shared, so it stays alive while it is
    // deleted even when its file thread ends meanwhile.
    TDTaskTableHold table(DB());
    TDTaskRef dtask = ReadDTask(task);
    if (!dtask) return true;
    return DeleteTransfer(*dtask, dtask.IsActive());
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.DeleteDTask");
    return false;
  }
}

void SetNewOnSite(TSyncTask& task, bool value) {
  try {
    if (!value || task.GetNewOnSite()) return;
    TDBTransaction tx;
    task.Status = stsNew;
    task.Action = staDownload;
    task.Save(SetOf({stpStatus, stpAction}));
    DeleteDTask(task);
    if (!task.isFile)
      for (auto& child : GetSubTasks(task, false)) SetNewOnSite(*child, true);
    tx.Commit();
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetNewOnSite");
  }
}

void SetNewOnLocal(TSyncTask& task, bool value) {
  try {
    if (!value || task.GetNewOnLocal()) return;
    TDBTransaction tx;
    task.Status = stsNew;
    task.Action = staUpload;
    task.Save(SetOf({stpStatus, stpAction}));
    tx.Commit();
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetNewOnLocal");
  }
}

namespace {

bool PathInside(const std::string& root, const std::string& path) {
  const std::string r = Utf8CaseFold(root), p = Utf8CaseFold(path);
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

}  // namespace

void CheckIfSFolderChanged(TSyncTask& task) {
  try {
    TSyncList* list = ListOrNull();
    if (!list || list->Count() <= 1) return;
    std::shared_ptr<TSyncFolder> own = GetSFolder(task);
    if (own && PathInside(own->PCFolder, task.directory)) return;
    if (std::shared_ptr<TSyncFolder> found = list->GetSFolder(task.directory)) task.SetSFolderId(found->ID);
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.CheckIfSFolderChanged");
  }
}

namespace {

// ---- the local listing of a folder task

struct TListed {
  TLocalItem* item;  // the listing's
  bool dropped = false;
};

// The name of a group of names that differ only in case that stays
// synchronised: the one stored as a task, else the first in byte order.
std::string KeptOfClash(const std::string& directory, const std::vector<std::string>& names, bool isFile) {
  std::unique_ptr<TSyncTask> stored = DB().GetSTaskByName(names.front(), directory, isFile, nullptr, satBoth);
  if (stored && std::find(names.begin(), names.end(), stored->name) != names.end()) return stored->name;
  return *std::min_element(names.begin(), names.end());
}

// Sets aside every name of the listing that differs only in case from the
// synchronised one beside it: it takes a conflicted copy's name on the disk
// (the service holds one item per name) and is listed under it, with what
// lies below it. A name that cannot be renamed is left out, with what lies
// below it, and reported.
void SetAsideCaseClashes(std::vector<TListed>& listed, TSyncFolder* folder) {
  // The listing in (folder, folded name) order, its own order kept within a
  // group: a sorted index, not a map of copied keys, for the sake of memory
  // on large trees.
  std::vector<std::string> folded;
  folded.reserve(listed.size());
  for (const TListed& l : listed) folded.push_back(Utf8CaseFold(l.item->name));
  std::vector<size_t> order(listed.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto key = [&](size_t i) { return std::tie(listed[i].item->directory, folded[i]); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  auto below = [](const std::string& directory, const std::string& folder) {
    return directory == folder || directory.rfind(folder + "/", 0) == 0;
  };
  std::vector<std::string> droppedFolders;
  std::vector<size_t> members;
  for (size_t from = 0; from < order.size();) {
    size_t to = from + 1;
    while (to < order.size() && key(order[to]) == key(order[from])) ++to;
    members.assign(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
    if (members.size() < 2) continue;
    std::vector<std::string> names;
    for (size_t i : members) names.push_back(listed[i].item->name);
    const TLocalItem& first = *listed[members.front()].item;
    const std::string kept = KeptOfClash(first.directory, names, first.isFile);
    for (size_t i : members) {
      TLocalItem& it = *listed[i].item;
      if (it.name == kept) continue;
      const std::string path = TMyProc::ToPath(it.directory, it.name);
      const std::string copy = TLocalProc::RenameToConflictedCopy(it.directory, it.name, it.isFile);
      TNameReservation held(copy);
      const std::string error = copy.empty() ? std::string("no name")
                                : it.isFile ? TLocalProc::MyRenameFile(path, copy, folder)
                                            : TLocalProc::MyRenameDir(path, copy, folder);
      if (error.empty()) {
        TLog::AddText("Renamed to " + copy + " beside " + kept, "TSyncList.CaseClash");
        it.name = TMyProc::ExtractFileName(copy);
        // What lies below follows at once: a clash inside is renamed there.
        if (!it.isFile)
          for (TListed& l : listed)
            if (below(l.item->directory, path)) l.item->directory = copy + l.item->directory.substr(path.size());
        continue;
      }
      listed[i].dropped = true;
      ReportCaseClash(it.directory, it.name, kept, it.isFile);
      if (!it.isFile) droppedFolders.push_back(path);
    }
  }
  for (TListed& l : listed)
    for (const std::string& folder : droppedFolders)
      if (below(l.item->directory, folder)) l.dropped = true;
}

}  // namespace

bool ListLocalItems(TSyncTask& task, bool recursive) {
  try {
    if (task.isFile) return false;
    const std::string path = task.GetPath();
    auto t = Translation();
    // A missing folder (an unmounted volume) must not read as an empty one:
    // every stored item would count as deleted locally.
    std::error_code ec;
    if (!fs::is_directory(path, ec)) throw TSyncException(t->Errors.Execute + " GetAllFiles", path);
    TSQLiteDB& db = DB();
    db.ClearTable(tlLocalItem, 0);
    TDBTransaction tx(tlLocalItem);
    std::unique_ptr<TMyList<TLocalItem>> list = TLocalProc::GetAllFiles(path, false, false, 0, "*.*", !recursive);
    if (!list) throw TSyncException(t->Errors.Execute + " GetAllFiles", path);
    struct TFreeItems {
      TMyList<TLocalItem>& l;
      ~TFreeItems() { l.ClearItems(); }
    } freeItems{*list};
    std::vector<TListed> listed;
    for (int i = 0; i < list->Count(); ++i) listed.push_back({list->GetItems(i), false});
    SetAsideCaseClashes(listed, GetSFolder(task).get());
    for (TListed& l : listed)
      if (!l.dropped && !l.item->Save(true))
        throw TSyncException("Unable to store the local item", TMyProc::ToPath(l.item->directory, l.item->name));
    tx.Commit();
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.GetLocalItems", &e, e.what());
    return false;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.GetLocalItems");
    return false;
  }
}

int64_t GetUploadId(TSyncTask& task) {
  try {
    if (!task.isFile || task.DTask_id >= 0) return 0;
    TDTaskRef dtask = ReadDTask(task);
    if (dtask && dtask->UploadId > 0) return dtask->UploadId;
    if (dtask) DeleteDTask(task);
    return 0;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.MarkDTaskModified");
    return 0;
  }
}

bool SetShortcutTarget(TSyncTask& task, const std::string& target) {
  try {
    TDBTransaction tx;
    if (task.shortcutTarget != target) {
      const std::string old = task.shortcutTarget;
      task.shortcutTarget = target;
      task.Save(SetOf({stpShortcutTarget}));
      if (!task.isFile && !old.empty() && !target.empty() && !RenameSubTasks(task, target))
        throw TSyncException("Unable to rename the folder's tasks", target);
    }
    tx.Commit();
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.SetShortcutTarget");
    return false;
  }
}

namespace {

void Notify(const TMyException& e) { TMyProc::ShowBalloonHint(e.Message(), htError, false); }

}  // namespace

bool HandleFolderShortcut(TSyncTask& task, const std::string& target, const std::string& newName) {
  try {
    std::error_code ec;
    if (target.empty() || !fs::is_directory(target, ec)) return false;
    TSyncList* list = ListOrNull();
    if (!list) return false;
    const int64_t oldId = task.id;
    if (!list->ValidateDirectory(task.directory, false) || !list->ValidateDirectory(target, true)) return false;
    std::string folderName;
    while (task.id <= 0) {
      folderName = TMyProc::ChangeFileExt(task.name, "");
      const std::string folderPath = TMyProc::SafeToPath(task.directory, folderName);
      // Gives the shortcut file a free name; the name is held until the file
      // is there (or the rename failed), then given back.
      auto renameShortcut = [&](const char* place) {
        const std::string oldPath = TMyProc::ToPath(task.directory, task.name);
        TNameReservation held(TLocalProc::RenameIfDuplicate(oldPath, true, false));
        TLog::AddText("Renamed to " + held.Path(), place);
        if (!TLocalProc::MyRenameFile(oldPath, held.Path(), task.SFolder_id).empty())
          throw TRenameFileException(oldPath);
        task.name = TMyProc::ExtractFileName(held.Path());
        UpdateIcon(task, oitLoading, oldPath);
      };
      if (fs::is_directory(folderPath, ec) && !TLocalProc::IsDirEmpty(folderPath, false)) {
        renameShortcut("HandleFolderShortcut1");
        continue;
      }
      std::unique_ptr<TSyncTask> existing = list->GetSTask(folderName, task.directory, false, satBoth);
      if (!existing) break;
      if (existing->stopType != sstNone) {
        renameShortcut("HandleFolderShortcut2");
        continue;
      }
      if (fs::is_directory(folderPath, ec) &&
          !TLocalProc::MyDeleteDir(folderPath, task.SFolder_id, true).empty())
        throw TDeleteFolderException(folderName);
      task.id = existing->id;
      SetDeleted(*existing);
      break;
    }
    std::shared_ptr<TSyncFolder> own = GetSFolder(task);
    const int64_t parentSFolder = own ? (own->ParentID != 0 ? own->ParentID : own->ID) : task.SFolder_id;
    std::shared_ptr<TSyncFolder> nested =
        list->CreateSFolder(folderName, target, task.id > 0 ? task.id : 0, task.parentId, parentSFolder);
    if (!nested) return false;
    task.isFile = false;
    task.id = nested->ID;
    task.Status = stsSynced;
    task.Action = staNone;
    task.shortcutTarget = target;
    if (!newName.empty()) task.name = newName;
    if (oldId > 0) {
      // The row changes its kind and id: the shortcut file's row goes, the
      // folder's comes.
      TDBTransaction tx;
      DB().DeleteItemById(tlSTask, oldId, true, 0);
      task.Save(0, true);
      tx.Commit();
    }
    if (const auto& send = AccountServices().SendEvent) send("Folder shortcut");
    return true;
  } catch (const TMyException& e) {
    Notify(e);
    TLog::AddException("TSyncTask.HandleFolderShortcut", &e);
    return false;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.HandleFolderShortcut");
    return false;
  }
}

bool HandleShortcut(TSyncTask& task) {
  try {
    if (!task.IsShortcut()) return false;
    const std::string target = TLocalProc::GetShortcutTarget(task.GetPath(), true);
    std::error_code ec;
    if (!target.empty() && fs::is_regular_file(target, ec)) return SetShortcutTarget(task, target);
    return HandleFolderShortcut(task, target, std::string());
  } catch (const TMyException& e) {
    Notify(e);
    TLog::AddException("TSyncTask.HandleShortcut", &e);
    return false;
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.HandleShortcut");
    return false;
  }
}

// ---- names that differ only in case

std::string CaseClashText(const std::string& name, const std::string& kept) {
  return "Not synchronized: the name \"" + name + "\" differs only in case from \"" + kept +
         "\" in the same folder";
}

void ReportCaseClash(const std::string& directory, const std::string& name, const std::string& kept, bool isFile) {
  try {
    const std::string text = CaseClashText(name, kept);
    TSync* sync = SyncOrNull();
    if (!sync) return;
    TMyRefList<TSTaskError>& errors = sync->ActiveTasks.Error;
    {
      LockRankEnter(lrActiveLists, &errors);
      errors.RWLock(ltLockForRead);
      bool known = false;
      for (const TSTaskError* e : errors.List())
        if (e && e->name == name && e->directory == directory) known = true;
      errors.RWUnLock(ltLockForRead);
      LockRankLeave(lrActiveLists, &errors);
      if (known) return;
    }
    TLog::AddText(text + ": " + TMyProc::ToPath(directory, name), "TSyncList.CaseClash");
    auto record = std::make_unique<TSTaskError>(name, text);
    record->directory = directory;
    record->isFile = isFile;
    record->showMsg = true;
    LockRankEnter(lrActiveLists, &errors);
    sync->ActiveTasks.AddError(std::move(record));
    LockRankLeave(lrActiveLists, &errors);
  } catch (...) {
    TLog::AddCurrentException("TSyncList.CaseClash");
  }
}

bool CaseClashWithSynced(const std::string& directory, const std::string& name, bool isFile) {
  try {
    std::vector<std::string> names = TLocalProc::CaseClashes(directory, name);
    if (names.empty()) return false;
    names.push_back(name);
    const std::string kept = KeptOfClash(directory, names, isFile);
    if (kept == name) return false;
    ReportCaseClash(directory, name, kept, isFile);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.CaseClash");
    // Unsure: leave the item alone rather than merge it.
    return true;
  }
}

bool GetLocalItems(TSyncTask& t, bool recursive) {
  const bool listed = ListLocalItems(t, recursive);
  if (auto& standIn = TEST_EngineStandIns().AfterLocalItemsListed) standIn(t, listed);
  return listed;
}

std::unique_ptr<TSyncTask> GetParent(const TSyncTask& t, int64_t id) {
  try {
    return ReadParent(t, id);
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.GetParent");
    return std::unique_ptr<TSyncTask>();
  }
}

TSyncTaskList GetSubFolders(const TSyncTask& t) {
  try {
    return t.SFolder_id == 0 ? TSyncTaskList() : Children(t, true);
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.GetSubFolders");
    return TSyncTaskList();
  }
}

TSyncTaskList GetSublingTasks(const TSyncTask& t) {
  try {
    return t.SFolder_id == 0 ? TSyncTaskList() : DB().GetSTasksEx(t.SFolder_id, 0, 0, 0, 0, true, 0, 0).TakeAll();
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.GetSublingTasks");
    return TSyncTaskList();
  }
}

TDTaskRef GetDTask(const TSyncTask& t) {
  try {
    return ReadDTask(t);
  } catch (...) {
    TLog::AddCurrentException("TSyncTask.GetDTask");
    return TDTaskRef();
  }
}
