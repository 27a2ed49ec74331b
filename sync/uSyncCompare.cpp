#include "sync/uSyncCompare.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/uOverlayIconCommon.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "platform/Clock.h"
#include "records/uLocalItem.h"
#include "sync/uSiteNames.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncTaskOps.h"

namespace {

void SetStatus(const TCompareScope& s, TAnalyzeFolderStatus status) {
  if (s.SetStatus) s.SetStatus(status);
}
void SetDone(const TCompareScope& s, double percent) {
  if (s.SetDone) s.SetDone(static_cast<int32_t>(std::lround(percent)));
}

bool Excluded(const TSyncTask& t) { return t.stopType != sstNone; }

bool LocalEventPending(const TCompareScope& s, const std::string& path, bool isFile) {
  return s.LocalEventPending && s.LocalEventPending(path, isFile);
}

// The task's place holds an item of the other kind that no waiting event
// names. The events of the task's own item then tell only of its past: a
// run that ended before it stored the later ones (the replacement) left
// them, and the worker, finding the item gone, waits for those later ones.
bool ReplacedUnannounced(const TCompareScope& s, const TSyncTask& t, const std::string& path) {
  if (t.GetFileShortcut() || t.GetFolderShortcut()) return false;
  std::error_code ec;
  const std::filesystem::file_status there = std::filesystem::symlink_status(path, ec);
  const bool other = t.isFile ? std::filesystem::is_directory(there) : std::filesystem::is_regular_file(there);
  return other && !LocalEventPending(s, path, !t.isFile);
}

// Nothing stands at the task's place, and the waiting events that name it
// tell only of its arrival or its change there. The worker, finding the item
// gone, drops them and waits for the events of its leaving: a run that ended
// before it stored those left these alone.
bool GoneUnannounced(const TCompareScope& s, const std::string& path, bool isFile) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
  return s.LocalEventsOnlyArrivals && s.LocalEventsOnlyArrivals(path, isFile);
}

// The folder as the disk spells it now. A folder above the task renamed
// only in letter case while nothing watched keeps its old spelling in the
// tasks until the comparison's renames are applied, and the queued events
// name the new one. A part the disk does not hold, or holds in more than one
// spelling, stays as it is. `known`: the folders spelt so far.
std::string DirectoryOnDisk(const std::string& dir, std::map<std::string, std::string>& known) {
  if (dir.empty() || dir == "/") return dir;
  if (auto it = known.find(dir); it != known.end()) return it->second;
  std::error_code ec;
  std::string spelt = dir;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(dir, ec))) {
    const size_t slash = dir.find_last_of('/');
    const std::string parent =
        slash == std::string::npos ? std::string() : DirectoryOnDisk(slash == 0 ? "/" : dir.substr(0, slash), known);
    const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
    std::string found;
    int matches = 0;
    if (!parent.empty())
      for (const auto& e : std::filesystem::directory_iterator(parent, ec)) {
        const std::string entry = e.path().filename().string();
        if (SameText(entry, name) && e.is_directory(ec)) {
          found = entry;
          ++matches;
        }
      }
    if (!parent.empty()) spelt = TMyProc::ToPath(parent, matches == 1 ? found : name);
  }
  known[dir] = spelt;
  return spelt;
}

// The listing's kinds: links are never listed, anything else not a folder
// is a file.
bool StandsOnDisk(const std::string& path, bool isFile) {
  std::error_code ec;
  const std::filesystem::file_status s = std::filesystem::symlink_status(path, ec);
  if (!std::filesystem::exists(s) || std::filesystem::is_symlink(s)) return false;
  return std::filesystem::is_directory(s) != isFile;
}

// In step with the service once: a task that disappears from a listing was
// deleted there.
bool WasInStep(const TSyncTask& t) {
  return t.Status == stsSynced || t.Status == stsUpdated || t.Status == stsConflicted;
}

// The stored tasks to compare: the subtree (or the direct children), without
// the analysed task itself.
TSyncTaskList StoredTasks(const TCompareScope& s) {
  TSyncTaskList all = GetSubTasks(*s.Task, !s.TopLevelOnly);
  TSyncTaskList out;
  out.reserve(all.size());
  for (auto& t : all)
    if (!(t->id == s.Task->id && t->isFile == s.Task->isFile)) out.push_back(std::move(t));
  return out;
}

}  // namespace

int FindSiteSTask(const TSyncTask& stored, const TMyList<TSyncTask>& siteList) {
  const auto& items = siteList.List();
  for (size_t i = 0; i < items.size(); ++i) {
    const TSyncTask& s = *items[i];
    if (s.id == stored.id && s.isFile == stored.isFile && s.Status != stsDeleted) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// What is left of the listing is new on the service and brought down.
void AddNewSiteSTasks(TCompareScope& scope, TMyList<TSyncTask>& siteList) {
  std::vector<TSyncTask*> folders;
  TDBTransaction tx(tlConfig);
  SetStatus(scope, afsIndexSiteItems);
  const int count = siteList.Count();
  for (int i = 0; i < count; ++i) {
    CheckStopProcess(true, false);
    TSyncTask* t = siteList.GetItems(i);
    if (t->Status != stsDeleted && OnAddSiteSTask(scope.Folder, *t, true, true, "", false) && !t->isFile &&
        t->stopType == sstNone)
      folders.push_back(t);
    SetDone(scope, (i + 1) * 100.0 / count);
  }
  tx.Commit();
  // The listing holds the whole subtree: a new folder's contents were in it
  // and have just been handed on, so it is not listed again.
  const bool badge = scope.Folder && scope.Folder->GetStatus() == sfsAnalyzed;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    CheckStopProcess(true, false);
    CheckIfDirSynced(**it, badge);
  }
}

}  // namespace

void CompareSiteSTasks(TCompareScope& scope, TMyList<TSyncTask>& siteList) {
  SetStatus(scope, afsIndexSiteItems);
  TSyncTaskList stored = StoredTasks(scope);
  const bool reAnalyze = AccountOrNull() && AccountOrNull()->reAnalyze.load();

  // Which stored tasks vanished from the service, first: a deletion of many
  // of them is asked about once before any is applied.
  std::vector<TSyncTask*> vanished;
  size_t compared = 0;
  for (auto& t : stored) {
    if (t->Status == stsDeleted) continue;
    ++compared;
    if (!Excluded(*t) && FindSiteSTask(*t, siteList) < 0 && (WasInStep(*t) || t->GetNewOnSite()))
      vanished.push_back(t.get());
  }
  std::unique_ptr<TSiteDeleteBatch> batch;
  if (!reAnalyze && !vanished.empty())
    batch = std::make_unique<TSiteDeleteBatch>(*vanished.front(), vanished.size(), compared);

  for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
    CheckStopProcess(true, false);
    TSyncTask& t = **it;
    if (t.Status == stsDeleted) continue;
    const int index = FindSiteSTask(t, siteList);
    if (Excluded(t)) {
      if (index >= 0) siteList.Delete(index);
      continue;
    }
    if (index < 0) {
      if (WasInStep(t) || t.GetNewOnSite()) {
        if (reAnalyze) OnAddLocalSTask(scope.Folder, t, true, false);
        else OnDeleteSiteSTask(t, "", "CompareSiteSTasks");
      }
      continue;
    }
    std::unique_ptr<TSyncTask> site = siteList.Delete(index);
    if (site->name != t.name) OnRenameSiteSTask(t, site->name, "", "");
    if (site->parentId != t.parentId) {
      std::unique_ptr<TSyncTask> newParent = GetParent(t, site->parentId);
      if (newParent) OnMoveSiteSTask(t, newParent->GetPath(), "", "", site->parentId);
      else OnMoveSiteSTask(t, t.directory, "", "", site->parentId);
    }
    if (t.isFile && (std::abs(site->date - t.date) * 86400.0 > 1.0 || site->size != t.size ||
                     !SameText(site->md5, t.md5))) {
      if (!SameText(site->md5, t.md5)) {
        OnUpdateSiteSTask(t, site->md5, "", site->size, site->date);
      } else {
        t.size = site->size;
        t.date = site->date;
        t.Save(SetOf({stpSize, stpDate}));
      }
    }
  }

  AddNewSiteSTasks(scope, siteList);
}

void AddSiteOnlySTasks(TCompareScope& scope, TMyList<TSyncTask>& siteList) {
  for (const auto& t : StoredTasks(scope)) {
    if (t->Status == stsDeleted) continue;
    const int index = FindSiteSTask(*t, siteList);
    if (index >= 0) siteList.Delete(index);
  }
  AddNewSiteSTasks(scope, siteList);
}

std::unique_ptr<TLocalItem> FindLocalItemInBase(const TCompareScope& scope, const TSyncTask& stored) {
  try {
    uint8_t mode = 1;
    if (stored.GetFileShortcut() || stored.GetFolderShortcut()) mode = 2;
    else if (scope.AnalysisType == satBoth) mode = 0;
    return DB().GetLocalItem(stored.name, stored.directory, stored.isFile || stored.GetFolderShortcut(), mode);
  } catch (const std::exception& e) {
    TLog::AddException("FindLocalItemInBase", &e);
    return nullptr;
  }
}

namespace {

// Marks a task whose local and service items are the same as synced.
void Matched(TSyncTask& t, const TLocalItem& local) {
  if (t.isFile) DeleteDTask(t);
  t.dateLocal = local.date;
  if (t.isFile) {
    SetSyncedSaving(t, true, SetOf({stpDateLocal}));
  } else {
    t.Save(SetOf({stpDateLocal}));
    CheckIfDirSynced(t, true);
    if (!t.shared && !TMyProc::CheckIfAdvancedDir(t.GetPath())) TLocalProc::DeleteFolderIcon(t.GetPath());
  }
}

// A stored task whose item is not on the disk: deleted here, or, never in
// step with the service, brought down.
void MissingHere(TSyncTask& t) {
  if (!Excluded(t)) {
    if (WasInStep(t) || t.GetNewOnLocal()) OnDeleteLocalSTask(t, "CompareLocalSTasks2", true);
    else AddAsSHTask(t, shtaAdded, sqsSite, "");
  } else if (t.GetNewOnLocal()) {
    OnDeleteLocalSTask(t, "CompareLocalSTasks3", true);
  }
}

// The comparison's database transaction. It is ended as soon as a folder
// was made on the service, and for the waits: a run killed before its end
// would lose the service ids it made, leaving items there that this
// computer no longer knows, and nothing else reaches the database while a
// transaction is open. (Folders are made inside it all the same: outside,
// each of their statements would be a transaction of its own, many times
// slower.)
class TCompareTransaction {
 public:
  TCompareTransaction() { FTx.emplace(); }
  // What was done so far is stored; the comparison goes on in a new one.
  void Store() {
    End();
    FTx.emplace();
  }
  // `wait` runs with no transaction open.
  bool Outside(const std::function<bool()>& wait) {
    End();
    const bool result = wait();
    FTx.emplace();
    return result;
  }
  void End() {
    if (FTx) FTx->Commit();
    FTx.reset();
  }

 private:
  std::optional<TDBTransaction> FTx;
};

// True when the local file at `path` is still being written: its time lies
// within the last 2 s and has moved after a wait of 2 s.
bool StillWritten(const std::string& path, TCompareTransaction& tx) {
  const TDateTime before = TLocalProc::GetFileDateTime(path);
  if (before.Val == 0) return false;
  const double ageSec = (Now() - before) * 86400.0;
  if (ageSec >= 2.0) return false;
  return tx.Outside([&] {
    TMyProc::MySleep(2000, 50);
    return !(TLocalProc::GetFileDateTime(path) == before);
  });
}

// A stopped task's badge shows why; an empty file that got content is
// synchronised again.
void ShowStopState(TSyncTask& t) {
  switch (t.stopType) {
    case sstManually:
    case sstPermission:
      SetIcon(t, oitDisabled, true, "", false);
      break;
    case sstError:
      SetIcon(t, oitError, true, "", false);
      AddActiveStatus(t, true, shtaNone, false);
      break;
    case sstEmptyFile:
      if (TLocalProc::GetFileSizeByName(t.GetPath()) > 0) {
        t.stopType = sstNone;
        t.Save(SetOf({stpStopType}));
      } else {
        SetIcon(t, oitDisabled, true, "", false);
      }
      break;
    default:
      break;
  }
}

// An event still queued for the item's place: the worker applies it (the
// listing may have been taken in the middle of a move, so a missing item is
// not yet a deleted one). True when the item is left to it.
bool LeftToItsEvent(TCompareScope& scope, const TSyncTask& t, std::unique_ptr<TLocalItem>& local,
                    const std::string& path, std::map<std::string, std::string>& spelt) {
  const auto pending = [&] {
    if (!scope.LocalEventPending) return false;
    if (LocalEventPending(scope, path, t.isFile)) return true;
    const std::string directory = DirectoryOnDisk(t.directory, spelt);
    return directory != t.directory && LocalEventPending(scope, TMyProc::ToPath(directory, t.name), t.isFile);
  };
  if (!pending() || (!local && (ReplacedUnannounced(scope, t, path) || GoneUnannounced(scope, path, t.isFile))))
    return false;
  // The item stands under its name in another letter case, and no event
  // names that one: the rename went with a run that ended before it was
  // stored, and the events of the old name find nothing there.
  if (local && local->name != t.name && SameText(local->name, t.name) && !Excluded(t) &&
      !LocalEventPending(scope, TMyProc::ToPath(local->directory, local->name), t.isFile))
    scope.CaseRenames.push_back({t.id, t.isFile, local->name});
  if (local) local->Delete();
  return true;
}

// The stored task's item is not on the disk.
void SettleMissingItem(TCompareScope& scope, TSyncTask& t, const std::string& path,
                       std::map<std::string, std::string>& spelt) {
  if (t.GetExistsLocal()) return;
  // Its download puts it there (a local file of the user's is first set
  // aside under a conflict name); not where a folder took its place: the
  // deletion keeps the service's version beside the folder, which needs
  // the name.
  std::error_code ec;
  if (t.isFile && WasInStep(t) && t.Action == staDownload && !std::filesystem::is_directory(path, ec)) return;
  // Below a folder that stands here renamed in letter case: decided once
  // the task names that folder as the disk does. What the deletion keeps
  // for the service's unseen content comes back into the folder, which
  // under the old spelling seemed gone too.
  if (DirectoryOnDisk(t.directory, spelt) != t.directory) {
    scope.MissingBelowCaseRenames.push_back({t.id, t.isFile});
    return;
  }
  MissingHere(t);
}

// A service item not yet here meets a local item of its name: of the same
// content (or a shortcut), the two are one (true). A local file of other
// content is kept under its conflict name, uploaded as a new item, and the
// service's file comes down under its own name (false: the local item stays
// listed under its new name).
bool MatchNewOnSite(TCompareScope& scope, TSyncTask& t, TLocalItem& local, bool shortcutLocal,
                    const std::string& target) {
  if (!t.isFile) {
    if (shortcutLocal && !target.empty()) HandleFolderShortcut(t, target, local.name);
    return true;
  }
  std::string localMd5 = local.md5;
  if (shortcutLocal && !target.empty() && TLocalProc::GetFileSizeByName(target) >= 0)
    localMd5 = TLocalProc::GetFileMD5(target, 15);
  if (localMd5.empty()) localMd5 = TLocalProc::GetFileMD5(TMyProc::ToPath(local.directory, local.name), 15);
  if (SameText(localMd5, t.md5)) {
    if (shortcutLocal && !target.empty()) {
      t.shortcutTarget = target;
      t.name = local.name;
      t.size = local.size;
      t.md5 = local.md5;
      t.Save(SetOf({stpMD5, stpSize, stpName, stpShortcutTarget}));
    }
    return true;
  }
  if (shortcutLocal) return true;
  // The local file is kept under its conflict name, uploaded as a
  // new item; the service's file comes down under its own name.
  const std::string from = TMyProc::ToPath(local.directory, local.name);
  const std::string copy = TLocalProc::RenameToConflictedCopy(local.directory, local.name, true);
  TNameReservation reserved(copy);
  CheckSitePlace(scope.Folder, copy, true);
  TLog::AddText("Renamed to " + copy, "CompareLocalSTasks");
  if (!TLocalProc::MyRenameFile(from, copy, nullptr).empty()) throw TRenameFileException(from);
  local.name = TMyProc::ExtractFileName(copy);
  local.Save(false);
  return false;
}

// The stored task's item stands here: the task follows what the disk holds.
// False when the local item was set aside under a conflict name.
bool FollowLocalItem(TCompareScope& scope, TSyncTask& t, TLocalItem& local, TCompareTransaction& tx) {
  std::string target;
  const bool shortcutLocal = local.IsShortcut() && !t.GetFileShortcut() && !t.GetFolderShortcut();
  if (shortcutLocal) target = TLocalProc::GetShortcutTarget(TMyProc::ToPath(local.directory, local.name), true);
  if (t.GetNewOnSite()) {
    if (!MatchNewOnSite(scope, t, local, shortcutLocal, target)) return false;
    Matched(t, local);
    if (local.name != t.name && SameText(local.name, t.name)) scope.CaseRenames.push_back({t.id, t.isFile, local.name});
  } else if (t.isFile) {
    OnUpdateLocalSTask(t, local.md5, local.date, local.size);
    if (local.name != t.name && SameText(local.name, t.name)) scope.CaseRenames.push_back({t.id, true, local.name});
  } else if (t.id < 0) {
    OnAddLocalSTask(scope.Folder, t, true, false);
    tx.Store();
  } else {
    if (shortcutLocal && !target.empty()) {
      std::error_code ec;
      if (!std::filesystem::is_directory(target, ec)) OnDeleteLocalSTask(t, "CompareLocalSTasks4", true);
      else if (target != t.shortcutTarget) OnUpdateLocalSTask(t, "", local.date, -1);
    }
    if (t.Status == stsUpdated) CheckIfDirSynced(t, true);
    if (local.name != t.name && SameText(local.name, t.name)) scope.CaseRenames.push_back({t.id, false, local.name});
  }
  return true;
}

// What is left of the local listing has no task: each item is added, but a
// file still being written and what a queued event tells of.
void AddUnstoredLocalItems(TCompareScope& scope, TCompareTransaction& tx) {
  SetStatus(scope, afsProcessLocalQueue);
  TMyList<TLocalItem> rest = DB().GetLocalItems();
  const int n = rest.Count();
  for (int i = 0; i < n; ++i) {
    CheckStopProcess(true, false);
    TLocalItem* item = rest.GetItems(i);
    const std::string path = TMyProc::ToPath(item->directory, item->name);
    if (LocalEventPending(scope, path, item->isFile)) continue;
    // A rename waiting to be applied goes to its name spelt otherwise, and
    // that spelling is not on the disk: the item is the renamed one, renamed
    // on in letter case by a run that ended before storing it. The worker
    // gives the rename the disk's spelling.
    if (scope.LocalRenamedToInOtherCase && scope.LocalRenamedToInOtherCase(path, item->isFile)) continue;
    // Gone since the listing: an event-queue pass that began before this
    // comparison may have handled its deletion already, finding no task.
    // What goes after this check is told by an event that finds the task.
    if (!StandsOnDisk(path, item->isFile)) continue;
    const bool recent = item->date.Val != 0 && (Now() - item->date) * 24.0 < 1.0;
    if (!(recent && item->isFile && StillWritten(path, tx))) {
      item->AddAsSTask(scope.Folder);
      if (!item->isFile) tx.Store();
    }
    SetDone(scope, i * 100.0 / n);
  }
}

}  // namespace

void CompareLocalSTasks(TCompareScope& scope) {
  TCompareTransaction tx;
  SetStatus(scope, afsIndexLocalItems);
  TSyncTaskList stored = StoredTasks(scope);
  const size_t count = stored.size();
  std::map<std::string, std::string> spelt;
  for (size_t i = 0; i < count; ++i) {
    CheckStopProcess(true, false);
    SetDone(scope, (i + 1) * 100.0 / count);
    TSyncTask& t = *stored[i];
    if (t.Status == stsDeleted) continue;
    ShowStopState(t);
    std::unique_ptr<TLocalItem> local = FindLocalItemInBase(scope, t);
    const std::string path = TMyProc::ToPath(t.directory, t.name);
    if (LeftToItsEvent(scope, t, local, path, spelt)) continue;
    if (!local) {
      SettleMissingItem(scope, t, path, spelt);
      continue;
    }
    if (!Excluded(t) && !FollowLocalItem(scope, t, *local, tx)) continue;
    local->Delete();
  }
  AddUnstoredLocalItems(scope, tx);
  tx.End();
}

void CompareMissingBelowCaseRenames(TCompareScope& scope) {
  for (const TCompareScope::TStoredItem& m : scope.MissingBelowCaseRenames) {
    CheckStopProcess(true, false);
    std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(m.IsFile, m.Id);
    // Gone meanwhile, or brought back with a folder above it.
    if (!t || t->Status == stsDeleted || t->GetExistsLocal()) continue;
    MissingHere(*t);
  }
}
