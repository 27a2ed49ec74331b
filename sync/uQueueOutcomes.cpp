// The outcomes of queued changes: a queued deletion checked again right
// before it is sent (kept when the service got something since), a sent
// deletion that took a version written elsewhere, a move the service
// refused. Each logs what it raised and answers as when nothing was done;
// the silent exception goes on to the caller.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uAccount.h"
#include "records/uSiteHistoryTask.h"
#include "service/uMyWeb.h"
#include "sync/uApplierHelpers.h"
#include "sync/uQueueOutcomes.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncFolderHistory.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

using namespace appliers;

namespace {

std::mutex gKeptDeletionHookLock;
std::function<void(int64_t, bool)> gKeptDeletionHook;

void CallKeptDeletionHook(int64_t id, bool isFile) {
  std::function<void(int64_t, bool)> hook;
  {
    std::lock_guard<std::mutex> g(gKeptDeletionHookLock);
    hook = gKeptDeletionHook;
  }
  if (hook) hook(id, isFile);
}

// The service's file, which no task here knows, comes down at its place
// there.
void BringServiceFileDown(std::unique_ptr<TMyItem> item, const std::string& why) {
  const int64_t fileId = item->id;
  std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item->parentId);
  std::shared_ptr<TSyncFolder> folder = parent ? GetSFolder(*parent) : nullptr;
  if (!folder) return;
  // The history passes over a record of the file while no task knows it,
  // under the folder's task lock: read under that lock, the file is the
  // version such a record told of, and a later record finds the task made
  // here. Made from an earlier read, the task could hold a version the
  // service no longer has, whose download would wait for good.
  TFolderTaskLock lock(*folder);
  if (TSyncList::GetSTask(true, fileId)) return;  // brought down meanwhile
  bool failed = false;
  if (std::unique_ptr<TMyItem> now = Web()->getItemInfo(fileId, true, failed); !failed) {
    if (!now || !Present(*now)) return;  // gone since: nothing comes down
    item = std::move(now);
    parent = TSyncList::GetSTask(false, item->parentId);
  }
  if (parent && GetSFolder(*parent) == folder && !Stopped(*parent) && DirExists(parent->GetPath())) {
    TSyncTask t;
    t.GetFromMyItem(*item);
    t.parentId = item->parentId;
    if (OnAddSiteSTask(folder.get(), t, true, true, std::string(), false))
      TLog::AddText("id: " + std::to_string(t.id) + "; " + t.GetPath(), why);
  }
}

// A file's queued deletion: the service's file is another version now, or
// stands elsewhere (the web moved it): the deletion would take what this
// computer never had. The file comes down again at its place there.
bool KeepQueuedFileDeletion(int64_t fileId, TListedItem seen) {
  // This computer's own move of the file may still wait in its queue (sent
  // at the end of the pass that queued this deletion): the place the check
  // saw is the one that move gives. Bounded: a move left unsent by a lost
  // connection waits for the next start. A refused move leaves the check
  // the place it kept.
  (void)SentFromQueue(tlMoveQueue, fileId, true);
  if (TListed again; LoadCheck(fileId, true, again)) seen = again.Items[{true, fileId}];
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(fileId, true, failed);
  if (failed || !item || !Present(*item)) return false;
  if (!ChangedSinceFileCheck(*item, seen)) return false;
  // The check goes with the queue's row, once this is done (see
  // KeepQueuedDeletion).
  CallKeptDeletionHook(fileId, true);
  BringServiceFileDown(std::move(item), "Kept for what it got since its check");
  return true;
}

// The history's records of the file past `from`: a version written
// elsewhere before this computer's own deletion of it, the last deletion.
// A deletion made elsewhere took what it saw; nothing of this computer's.
bool DeletedHereWithAVersionWrittenElsewhere(int64_t folderId, int64_t from, int64_t fileId) {
  if (folderId <= 0 || from < 0) return false;
  const std::string me = Utf8LowerCase(ThisComputerId());
  bool writtenElsewhere = false, took = false, failed = false;
  Web()->getHistoryFromId(folderId, from, failed, [&](const TSiteHistoryTask& r) {
    if (!r.IsFile || r.fileID != fileId) return true;
    const bool mine = Utf8LowerCase(r.computerName) == me;
    if (r.Operation == shtoUpdate && !mine) {
      writtenElsewhere = true;
    } else if (r.Operation == shtoDelete) {
      took = mine && writtenElsewhere;
      writtenElsewhere = false;
    }
    return true;
  });
  return !failed && took;
}

// Sends the move of the one item again; true when the service took it.
bool MoveAgain(int64_t id, bool isFile, int64_t target) {
  std::vector<int64_t> files, folders;
  (isFile ? files : folders).push_back(id);
  return Web()->pasteFilesDirs(target, false, files, folders).empty();
}

// A file deleted here after its move was queued: its deletion's check saw
// it where the move would take it. Refused, the move leaves it where this
// computer had it, and the check says so; else the deletion, finding it
// elsewhere, took it for moved on the web and brought it back.
void CheckedWhereTheRefusedMoveLeftIt(int64_t fileId, int64_t target) {
  TListed checked;
  if (!LoadCheck(fileId, true, checked)) return;
  auto seen = checked.Items.find({true, fileId});
  if (seen == checked.Items.end() || seen->second.parentId != target) return;
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(fileId, true, failed);
  if (failed || !item || !Present(*item) || item->parentId == target) return;
  seen->second.parentId = item->parentId;
  StoreCheck(fileId, true, checked);
}

// A move the service refused while its target folder is there. A move sent
// with others is refused for any of them: alone it may go in. Another item
// holds its name there (one item per name): one deleted here frees it once
// its queued deletion is sent; otherwise the moved item takes a conflicted
// copy's name, here and on the service, and goes in under it.
bool SettleMoveIntoTakenName(int64_t id, bool isFile, int64_t target) {
  std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(isFile, id);
  // Deleted or moved on here since: that change's own event sends it.
  if (!t || t->Status == stsDeleted) {
    if (isFile && DB().CheckQItems(tlDeleteQueue, 0, id, true)) CheckedWhereTheRefusedMoveLeftIt(id, target);
    return true;
  }
  if (t->parentId != target) return true;
  if (Stopped(*t) || t->GetFileShortcut() || t->GetFolderShortcut()) return false;
  // Deleted on the service meanwhile (another computer's move may come as
  // a deletion and a new item of the name in the target): nothing is sent.
  // That deletion's record, not applied yet, finds the item where the disk
  // holds it; beside the new item, whose name it leaves free. Excluded, it
  // would stay here alone.
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(id, isFile, failed);
  if (failed) return false;
  const bool deleted = !item || !Present(*item);
  if (!deleted && MoveAgain(id, isFile, target)) return true;
  // The move carries the service's name, which the web may have changed
  // meanwhile (renamed on another computer): that is the name the target
  // refused, and the one its holder is looked up by.
  const std::string refused = deleted ? t->name : item->name;
  const auto [holder, holderIsFile] = NameHolderOnService(*t, id, refused);
  // The holder went meanwhile (its deletion was sent): the name is free.
  if (holder == 0) {
    TLog::AddText("id: " + std::to_string(id) + "; no holder of " + refused, "SettleMoveIntoTakenName");
    return deleted || MoveAgain(id, isFile, target);
  }
  if (!deleted && DB().CheckQItems(tlDeleteQueue, 0, holder, holderIsFile) &&
      SentFromQueue(tlDeleteQueue, holder, holderIsFile) && MoveAgain(id, isFile, target))
    return true;
  const std::string path = t->GetPath();
  if (isFile ? !FileExists(path) : !DirExists(path)) return true;
  const std::string oldName = t->name;
  const std::string copy = TakeConflictedName(*t, oldName, refused);
  if (copy.empty()) return deleted;
  Rename(*t, t->directory, copy);
  AddAsSHTask(*t, shtaRenamedOld, sqsLocal, std::string(), oldName);
  if (deleted) return true;
  // Still at its old place on the service, where the name is its own. An
  // item there may hold the copy's name in another letter case (the disk
  // here only knows the target): the next copy's name is tried.
  std::string sent = copy;
  std::string answer = Web()->renameEx(id, sent, isFile);
  for (int round = 0; answer.empty() && round < 2; ++round) {
    const std::string next = TakeConflictedName(*t, sent, sent);
    if (next.empty()) return false;
    Rename(*t, t->directory, next);
    AddAsSHTask(*t, shtaRenamedOld, sqsLocal, std::string(), sent);
    sent = next;
    answer = Web()->renameEx(id, sent, isFile);
  }
  if (answer.empty()) return false;
  if (answer != sent && !OnRenameSiteSTask(*t, answer, sent, std::string())) return false;
  TLog::AddText("id: " + std::to_string(id) + "; " + t->GetPath(), "SettleMoveIntoTakenName");
  return MoveAgain(id, isFile, target);
}

// A file whose version on the service is still to come down and that is
// not on the disk here (deleted after its move, kept for that version): the
// refused move carries nothing of the user's. The task follows the service's
// place and name, where the download then puts the file; settled as a taken
// name, it was excluded with its version on the service alone. False when
// that is not the case.
bool FollowServiceWithNothingToMove(int64_t id, int64_t target) {
  std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, id);
  // A file moved on here since, its event still waiting, is that event's.
  if (!t || t->Status == stsDeleted || t->parentId != target || Stopped(*t) || !DownloadDue(*t) ||
      FileExists(t->GetPath()) || TSyncQueue().PendingLocalEvents().Names(t->GetPath(), true))
    return false;
  bool failed = false;
  std::unique_ptr<TMyItem> item = Web()->getItemInfo(id, true, failed);
  if (failed || !item || !Present(*item) || item->parentId == target) return false;
  std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item->parentId);
  if (!parent || !GetSFolder(*parent) || Stopped(*parent) || !DirExists(parent->GetPath())) return false;
  const std::string path = t->GetPath();
  if (!OnMoveSiteSTask(*t, parent->GetPath(), std::string(), std::string(), item->parentId)) return false;
  if (t->name != item->name && !OnRenameSiteSTask(*t, item->name, t->name, std::string())) return false;
  TLog::AddText("id: " + std::to_string(id) + "; " + path + " back to " + t->GetPath(), "KeepRefusedMove");
  return true;
}

// The folder, in the recycle bin no more, comes back here with what the
// check did not list; what it listed is deleted item by item.
void BringKeptFolderBack(std::unique_ptr<TMyItem> item, const TListed& checked) {
  const int64_t folderId = item->id;
  try {
    // At its place on the service now: the web may have moved it since.
    std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item->parentId);
    std::shared_ptr<TSyncFolder> folder = parent ? GetSFolder(*parent) : nullptr;
    // Read again and brought back under the folder's task lock, as a file
    // is (see KeepQueuedFileDeletion): what it holds is listed under it too.
    std::shared_ptr<TSyncFolder> locked = folder;  // outlives the lock
    std::optional<TFolderTaskLock> lock;
    if (locked) {
      lock.emplace(*locked);
      if (TSyncList::GetSTask(false, folderId)) return;  // brought down meanwhile
      bool failed = false;
      if (std::unique_ptr<TMyItem> now = Web()->getItemInfo(folderId, false, failed); !failed) {
        if (!now || !Present(*now)) return;  // gone since: nothing comes back
        item = std::move(now);
        parent = TSyncList::GetSTask(false, item->parentId);
        folder = parent ? GetSFolder(*parent) : nullptr;
      }
      // Moved by the web into another synchronised folder meanwhile: made
      // under that folder's lock instead.
      if (folder && folder != locked) {
        lock.reset();
        locked = folder;
        lock.emplace(*locked);
      }
    }
    if (folder && !Stopped(*parent) && DirExists(parent->GetPath())) {
      BringCheckedFolderBack(folder.get(), *item, checked);
    } else {
      // That place is gone here as well: the check of its own queued
      // deletion no longer counts this folder as listed, so that deletion
      // keeps it too.
      DB().DropFromDeletionChecks(folderId, false);
    }
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("KeepQueuedDeletion", &e);
  }
}

// The history past the check's place, up to this computer's deletion of the
// folder: what another computer put in it (at any depth) that the check did
// not list, or wrote there. The deletion took it: true, and the files
// written there leave `checked`, so that they come down again.
bool TookUnseenWithFolder(int64_t folderId, std::pair<int64_t, int64_t> place, TListed& checked) {
  if (place.first <= 0 || place.second < 0) return false;
  const std::string me = Utf8LowerCase(ThisComputerId());
  std::set<int64_t> within{folderId};
  for (const auto& [key, x] : checked.Items)
    if (!key.first) within.insert(key.second);
  std::set<std::pair<bool, int64_t>> unseen;
  bool failed = false, deleted = false;
  Web()->getHistoryFromId(place.first, place.second, failed, [&](const TSiteHistoryTask& r) {
    if (deleted) return true;
    const std::pair<bool, int64_t> key{r.IsFile, r.fileID};
    const bool mine = Utf8LowerCase(r.computerName) == me;
    if (key == std::make_pair(false, folderId)) {
      // A deletion made elsewhere took what it saw; nothing of this computer's.
      if (r.Operation == shtoDelete) deleted = mine;
      if (r.Operation == shtoDelete && !mine) unseen.clear();
      return true;
    }
    const bool in = within.count(r.parentDirId) > 0;
    switch (r.Operation) {
      case shtoNew:
      case shtoCopy:
      case shtoMoveIn:
      case shtoRestore: {
        if (!in) break;
        if (!r.IsFile) within.insert(r.fileID);
        auto seen = checked.Items.find(key);
        if (!mine && (seen == checked.Items.end() || seen->second.parentId != r.parentDirId)) unseen.insert(key);
        break;
      }
      case shtoUpdate:
        if (!mine && r.IsFile && (unseen.count(key) || checked.Items.count(key))) unseen.insert(key);
        break;
      case shtoMoveOut:
        if (in) unseen.erase(key);
        break;
      case shtoDelete:
        unseen.erase(key);
        break;
      default:
        break;
    }
    return true;
  });
  if (failed || !deleted || unseen.empty()) return false;
  for (const auto& key : unseen) checked.Items.erase(key);
  return true;
}

// A deleted item goes back only under a parent that stands here, and only
// while no other item took its name (one item per name in a folder).
bool RestorableInItsPlace(const TMyItem& item, int64_t id, const char* where) {
  std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item.parentId);
  if (!parent || Stopped(*parent) || !GetSFolder(*parent) || !DirExists(parent->GetPath())) return false;
  bool listed = false;
  const int64_t holder = NameHolderIn(item.parentId, id, item.name, &listed).first;
  if (!listed) return false;
  if (holder != 0) {
    TLog::AddText("id: " + std::to_string(id) + "; " + item.name + " is taken", where);
    return false;
  }
  return true;
}

}  // namespace

bool RestoreFolderTakenByDeletion(int64_t id, bool bringBack) {
  try {
    TListed checked;
    if (!LoadCheck(id, false, checked)) return false;
    auto own = checked.Items.find({false, id});
    if (own == checked.Items.end()) return false;
    const std::pair<int64_t, int64_t> place = own->second.history;
    checked.Items.erase(own);
    bool failed = false;
    std::unique_ptr<TMyItem> item = Web()->getItemInfo(id, false, failed);
    if (failed || !item || !item->GetRemoved()) return false;
    if (!TookUnseenWithFolder(id, place, checked)) return false;
    if (!RestorableInItsPlace(*item, id, "RestoreFolderTakenByDeletion")) return false;
    if (!Web()->restoreFolder(id)) {
      TLog::AddText("id: " + std::to_string(id) + "; not restored", "RestoreFolderTakenByDeletion");
      return false;
    }
    TLog::AddText("id: " + std::to_string(id) + "; " + item->name,
                  "Restored what the folder got before its deletion went");
    if (bringBack) BringKeptFolderBack(std::move(item), checked);
    return true;
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    TLog::AddException("RestoreFolderTakenByDeletion", &e);
  }
  return false;
}

bool KeepRefusedMove(int64_t id, bool isFile, int64_t target) {
  try {
    // The folder or one above it is in the recycle bin (or gone for good),
    // or the moved folder holds it on the service (the web moved it there
    // meanwhile): no folder goes into itself.
    bool failed = false, gone = false, within = false;
    for (int64_t at = target, depth = 0; at > 0 && !gone && depth < 256; ++depth) {
      if (!isFile && at == id) {
        within = true;
        break;
      }
      std::unique_ptr<TMyItem> folder = Web()->getItemInfo(at, false, failed);
      if (failed) return false;
      gone = !folder || !Present(*folder);
      if (folder) at = folder->parentId;
    }
    if (!gone && !within)
      return (isFile && FollowServiceWithNothingToMove(id, target)) || SettleMoveIntoTakenName(id, isFile, target);
    std::unique_ptr<TMyItem> item = Web()->getItemInfo(id, isFile, failed);
    if (failed || !item || !Present(*item)) return false;
    std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item->parentId);
    std::shared_ptr<TSyncFolder> folder = parent ? GetSFolder(*parent) : nullptr;
    if (!folder || Stopped(*parent) || !DirExists(parent->GetPath())) return false;
    std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(isFile, id);
    if (!t || t->Status == stsDeleted) {
      // Gone here with the folder already: it comes down again.
      TSyncTask back;
      back.GetFromMyItem(*item);
      back.parentId = item->parentId;
      if (!OnAddSiteSTask(folder.get(), back, true, true, std::string(), false)) return false;
      TLog::AddText("id: " + std::to_string(id) + "; " + back.GetPath(), "KeepRefusedMove");
      return true;
    }
    if (t->parentId == item->parentId) return true;
    // Moved on here since, and that move waits its turn in the queue: it
    // takes the item where it is now.
    if (t->parentId != target && DB().CheckQItems(tlMoveQueue, t->parentId, id, isFile)) return true;
    // Moved on (or deleted) here since: the event waiting for that change
    // takes it where it is now, a place the service may accept.
    const std::string path = t->GetPath();
    if (isFile ? !FileExists(path) : !DirExists(path)) return true;
    if (!OnMoveSiteSTask(*t, parent->GetPath(), std::string(), std::string(), item->parentId)) return false;
    TLog::AddText("id: " + std::to_string(id) + "; " + path + " back to " + t->GetPath(), "KeepRefusedMove");
    return true;
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    TLog::AddException("KeepRefusedMove", &e);
    return false;
  }
}

bool KeepQueuedDeletion(int64_t id, bool isFile) {
  TListed checked;
  if (!LoadCheck(id, isFile, checked)) return false;
  const int64_t folderId = id;
  std::unique_ptr<TMyItem> item;
  try {
    if (isFile) return KeepQueuedFileDeletion(id, checked.Items[{true, id}]);
    if (!ChangedSinceCheck(folderId, checked)) return false;
    bool failed = false;
    item = Web()->getItemInfo(folderId, false, failed);
    if (failed || !item || !Present(*item)) return false;
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    TLog::AddException("KeepQueuedDeletion", &e);
    return false;
  }
  // Kept from here on, whatever happens next: a deletion sent after part of
  // the folder came back would take it all. The check goes with the queue's
  // row, once this is done: without it, the making of a folder of this name
  // meanwhile, or the next start after a run ended first, would send the
  // deletion unchecked.
  CallKeptDeletionHook(folderId, false);
  BringKeptFolderBack(std::move(item), checked);
  return true;
}

void RestoreVersionTakenByDeletion(int64_t id, bool isFile) {
  if (!isFile) {
    (void)RestoreFolderTakenByDeletion(id, true);
    return;
  }
  try {
    TListed checked;
    if (!LoadCheck(id, true, checked)) return;
    const TListedItem seen = checked.Items[{true, id}];
    bool failed = false;
    std::unique_ptr<TMyItem> item = Web()->getItemInfo(id, true, failed);
    if (failed || !item || !item->GetRemoved()) return;
    if (!DeletedHereWithAVersionWrittenElsewhere(seen.history.first, seen.history.second, id)) return;
    if (!RestorableInItsPlace(*item, id, "RestoreVersionTakenByDeletion")) return;
    if (!Web()->restoreFile(id)) {
      TLog::AddText("id: " + std::to_string(id) + "; not restored", "RestoreVersionTakenByDeletion");
      return;
    }
    BringServiceFileDown(std::move(item), "Restored a version written elsewhere before its deletion went");
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    TLog::AddException("RestoreVersionTakenByDeletion", &e);
  }
}

void TEST_SetKeptDeletionHook(std::function<void(int64_t, bool)> hook) {
  std::lock_guard<std::mutex> g(gKeptDeletionHookLock);
  gKeptDeletionHook = std::move(hook);
}

void ForgetDeletionCheck(int64_t id, bool isFile) {
  try {
    DB().DeleteDeletionCheck(id, isFile);
  } catch (const std::exception& e) {
    TLog::AddException("ForgetDeletionCheck", &e);
  }
}
