// The change-history pass of a top-level synchronised folder, and the
// clean-up and prefetch of the stored history records it applies.
#include "sync/uSyncFolderHistory.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uFoundationServices.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/Clock.h"
#include "records/uMyItem.h"
#include "records/uMyObjects.h"
#include "records/uSiteHistoryTask.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncInvites.h"
#include "texts/uTranslation.h"
#include "transfer/uDownloadTaskOps.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace {

using TOpSet = TSQLiteDB::TSiteHistoryTaskOperationSet;

constexpr TOpSet Ops(std::initializer_list<int> members) { return SetOf(members); }

// Batches of the item prefetch.
constexpr size_t kPrefetchBatch = 100;
// Above this many records of others the pass shows its progress.
constexpr int kProgressThreshold = 30;

bool Stopped(const TSyncTask& t) { return t.stopType != sstNone; }

int64_t LastIdOf(const TMyList<TSiteHistoryTask>& list) {
  int64_t last = 0;
  bool any = false;
  for (int i = 0; i < list.Count(); ++i) {
    const int64_t id = list.GetItems(i)->ID;
    if (!any || id > last) last = id;
    any = true;
  }
  return last;
}

// Every occurrence of `from` in `text` replaced by `to`, without regard to
// case.
std::string ReplaceAllNoCase(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  const std::string lowText = Utf8LowerCase(text), lowFrom = Utf8LowerCase(from);
  // Folding that changes lengths would misplace the cut: exact matches then.
  const bool folded = lowText.size() == text.size() && lowFrom.size() == from.size();
  const std::string& hay = folded ? lowText : text;
  const std::string& needle = folded ? lowFrom : from;
  std::string out;
  size_t at = 0;
  for (size_t hit = hay.find(needle); hit != std::string::npos; hit = hay.find(needle, at)) {
    out.append(text, at, hit - at);
    out += to;
    at = hit + from.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

TMyWeb* HistoryWeb() {
  TSync& sync = Sync();
  if (!sync.HistoryMyWeb) sync.HistoryMyWeb = CreateMyWebSync();
  return sync.HistoryMyWeb.get();
}

// What one pass works with while it applies its records.
class TPass {
 public:
  // `uploadsAtRead`: SyncUploadsEnded() before the pass read its records.
  TPass(TSyncFolder& folder, bool& changed, uint64_t uploadsAtRead)
      : F(folder), Changed(changed), UploadsAtRead(uploadsAtRead) {}

  // Steps 8 to 11 of a record: false when the record was rewritten and must
  // be handled again.
  bool Apply(TSiteHistoryTask& rec, const TSiteHistoryTask* previous);
  // A folder this computer made that no task knows: it comes down with
  // what it holds, its own records inside being passed over too.
  void ApplyLostOwnFolder(const TSiteHistoryTask& rec);

 private:
  bool HandleOperation(TSyncTask* task, TSiteHistoryTask& rec, const TSiteHistoryTask* previous, TSyncFolder* target);
  std::unique_ptr<TMyItem> ReadItem(const TSiteHistoryTask& rec, bool isFile);

  void OnDelete(TSyncTask* task, const TSiteHistoryTask& rec);
  void OnRename(TSyncTask* task, const TSiteHistoryTask& rec);
  void OnUpdate(TSyncTask* task, const TSiteHistoryTask& rec);
  void OnNew(TSyncTask* task, const TSiteHistoryTask& rec, TSyncFolder* target, bool lostOwn = false);
  void OnMoveIn(TSyncTask* task, const TSiteHistoryTask& rec, TSyncFolder* target);
  void OnMoveOut(TSyncTask* task, const TSiteHistoryTask& rec, const TSiteHistoryTask* previous);
  void OnCopy(TSyncTask* task, const TSiteHistoryTask& rec, TSyncFolder* target);
  bool OnPermissionUpdate(TSyncTask* task, TSiteHistoryTask& rec, TSyncFolder* target);
  void OnInvite(TSyncTask* task, const TSiteHistoryTask& rec);
  void OnUnInvite(TSyncTask* task, const TSiteHistoryTask& rec);
  bool OnChangeFileProperties(TSyncTask* task, TSiteHistoryTask& rec);
  void OnInvitePermissionUpdate(TSyncTask* task, const TSiteHistoryTask& rec);
  void onReanalyseAccount(TSyncFolder* target);
  void onRepeatUpload(TSyncTask* task, TSyncFolder* target);

  // A new task of the item, placed below the record's parent (or the
  // folder parentId names), created locally; raises createFolder when that
  // fails for a task not stopped.
  void AddNew(const TMyItem& item, const TSiteHistoryTask& rec, TSyncFolder* target, bool subItems,
              std::unique_ptr<TSyncTask>* made = nullptr, int64_t parentId = 0);

  TSyncFolder& F;
  bool& Changed;
  const uint64_t UploadsAtRead;
};

// A handler's failure is logged under its name; the pass ends silently.
template <class R, class Body>
R Guard(const char* place, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    TLog::AddException(place, &e);
    throw TEmptyException();
  }
}

std::string WithName(const std::string& text, const std::string& name) { return text + ": " + name; }

// Something here holds the name in the folder, in any letter case: a task,
// or an item on the disk no event has told of yet. Sending it meets the
// service's item of that name, which is then joined or set aside.
bool NameHeldHere(int64_t parentId, const std::string& name) {
  std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, parentId);
  if (!parent) return true;
  const std::string dir = parent->GetPath();
  TSyncList& list = Sync().List;
  if (list.GetSTask(name, dir, false, satBoth) || list.GetSTask(name, dir, true, satBoth)) return true;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (SameText(e.path().filename().string(), name)) return true;
  return false;
}

// The pass's records tell of a version of the file written elsewhere.
bool WrittenElsewhereInPass(int64_t fileId) {
  const std::string me = Utf8LowerCase(ThisComputerId());
  TMyList<TSiteHistoryTask> updates = DB().GetSHTOfOperations(Ops({shtoUpdate}));
  for (int i = 0; i < updates.Count(); ++i) {
    const TSiteHistoryTask& r = *updates.GetItems(i);
    if (r.IsFile && r.fileID == fileId && Utf8LowerCase(r.computerName) != me) return true;
  }
  return false;
}

// A record about this computer's new file whose upload ended on the service
// while its end is not recorded here yet (the answer has not come, or the
// run was ended first and the transfer not resumed): no task has the file's
// id, and the record was passed over for good (a later move made a second
// task of the file). The task takes the file as the end would, when the
// service's file holds what it sent, or a version the pass's records say
// was written elsewhere since: the task is then in step with what it sent,
// and those records bring the later version down.
std::unique_ptr<TSyncTask> TakeOwnFinishedUpload(const TSiteHistoryTask& rec) {
  if (!rec.IsFile || rec.Operation == shtoNew) return nullptr;
  auto [t, dtask] = UnrecordedUploadOf(rec.fileID);
  if (!t) return nullptr;
  bool failed = false;
  std::unique_ptr<TMyItem> item = HistoryWeb()->getItemInfo(rec.fileID, true, failed);
  if (failed) throw TSyncException(Translation()->Errors.getItemInfo);
  if (!item || item->GetIncomplete() || item->md5.empty()) return nullptr;
  if (!SameText(item->md5, t->md5) && !WrittenElsewhereInPass(rec.fileID)) return nullptr;
  TakeUploadedFile(*t, *dtask, rec.fileID, t->md5);
  return std::move(t);
}

// A later record of the pass sends the folder parentId names, or one above
// it that a task here knows, to the recycle bin: an item made in it went
// there too, though the service may still tell of it as not removed.
bool FolderDeletedLaterInPass(const TSiteHistoryTask& rec, int64_t parentId) {
  TMyList<TSiteHistoryTask> deletions = DB().GetSHTOfOperations(Ops({shtoDelete}));
  std::set<int64_t> gone;
  for (int i = 0; i < deletions.Count(); ++i) {
    const TSiteHistoryTask& r = *deletions.GetItems(i);
    if (!r.IsFile && r.ID > rec.ID) gone.insert(r.fileID);
  }
  // Bounded: a broken chain of parents must not loop.
  for (int depth = 0; !gone.empty() && parentId > 0 && depth < 256; ++depth) {
    if (gone.count(parentId) != 0) return true;
    std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, parentId);
    if (!parent || parent->parentId == parentId) return false;
    parentId = parent->parentId;
  }
  return false;
}

std::unique_ptr<TMyItem> TPass::ReadItem(const TSiteHistoryTask& rec, bool isFile) {
  bool isError = false;
  std::unique_ptr<TMyItem> item = GetItemInfoFromBase(isFile, isError, HistoryWeb(), rec.fileID);
  if (isError) throw TSyncException(Translation()->Errors.getItemInfo);
  return item;
}

bool TPass::Apply(TSiteHistoryTask& rec, const TSiteHistoryTask* previous) {
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(rec.IsFile, rec.fileID);
  // This computer's upload still running: the record is its own.
  if (!task && rec.IsFile && rec.Operation == shtoNew &&
      TSyncList::GetDTaskByUploadId(SetOf({dtpUploadId}), rec.fileID))
    return true;
  if (!task) task = TakeOwnFinishedUpload(rec);
  TSyncFolder* target = &F;
  std::shared_ptr<TSyncFolder> held;
  if (task) {
    if (task->SFolder_id != F.ID) {
      held = GetSFolder(*task);
      target = held.get();
    }
  } else {
    std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, rec.parentDirId);
    held = parent ? GetSFolder(*parent) : nullptr;
    // Another user's folder shared with the user: its parent is the owner's;
    // it comes into "Shared With Me", which the active folder holds.
    if (!held && rec.Operation == shtoInvite && !rec.IsFile) held = Sync().GetActiveSFolder();
    target = held.get();
  }
  if (!target) return true;
  return HandleOperation(task.get(), rec, previous, target);
}

void TPass::ApplyLostOwnFolder(const TSiteHistoryTask& rec) {
  std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, rec.parentDirId);
  std::shared_ptr<TSyncFolder> held = parent ? GetSFolder(*parent) : nullptr;
  if (held) OnNew(nullptr, rec, held.get(), true);
}

bool TPass::HandleOperation(TSyncTask* task, TSiteHistoryTask& rec, const TSiteHistoryTask* previous,
                            TSyncFolder* target) {
  if (task && Stopped(*task)) {
    if (rec.Operation == shtoDelete || rec.Operation == shtoRename || rec.Operation == shtoMoveIn ||
        rec.Operation == shtoMoveOut)
      SeparateLocal(*task, std::string());
    if (!task->GetNewOnSite()) return true;
  }
  // The web's rename or move and a download putting its file in place run
  // one after the other: a file put at the old place after the task took
  // the new one would stay there, under a name the task no longer has.
  std::optional<TSyncQueueThreadLock> placing;
  if (task && (rec.Operation == shtoRename || rec.Operation == shtoMoveIn || rec.Operation == shtoMoveOut))
    placing.emplace(*target);
  switch (rec.Operation) {
    case shtoDelete: OnDelete(task, rec); break;
    case shtoRename: OnRename(task, rec); break;
    case shtoUpdate: OnUpdate(task, rec); break;
    case shtoNew:
    case shtoRestore: OnNew(task, rec, target); break;
    case shtoMoveIn: OnMoveIn(task, rec, target); break;
    case shtoMoveOut: OnMoveOut(task, rec, previous); break;
    case shtoCopy: OnCopy(task, rec, target); break;
    case shtoInvite: OnInvite(task, rec); break;
    case shtoUnInvite: OnUnInvite(task, rec); break;
    case shtoPermissionUpdate: return OnPermissionUpdate(task, rec, target);
    case shtoChangingFileProperties: return OnChangeFileProperties(task, rec);
    case shtoInvitePermissionUpdate: OnInvitePermissionUpdate(task, rec); break;
    case shtoReanalyseAccount: onReanalyseAccount(target); break;
    case shtoRepeatUpload: onRepeatUpload(task, target); break;
    default: break;  // terminations, accepted invitations and unknown kinds
  }
  return true;
}

// The file, or the files below the folder, whose new version this computer
// sent after the item's deletion: the service took that version into its
// recycle bin with the item, though the task is in step with it. A later
// record of this pass tells, or a record the service made since the pass
// read its records (an upload that ended meanwhile; the service is asked
// only when one did). Asked once the item's unsent files are known: an
// upload ending after this is among those.
std::vector<std::string> SentIntoTheBin(const TSyncFolder& f, const TSyncTask& item,
                                        const TSiteHistoryTask& deletion, uint64_t uploadsAtRead) {
  std::vector<std::string> result;
  std::error_code ec;
  const std::string path = item.GetPath();
  if (item.GetFolderShortcut() || item.GetFileShortcut() ||
      !(item.isFile ? std::filesystem::is_regular_file(path, ec) : std::filesystem::is_directory(path, ec)))
    return result;
  const std::string me = Utf8LowerCase(ThisComputerId());
  TSQLiteDB& db = DB();
  std::set<int64_t> sentSince;
  std::unique_ptr<TSiteHistoryTask> read = db.GetSHTLast();
  bool isError = false;
  if (SyncUploadsEnded() != uploadsAtRead)
    HistoryWeb()->getHistoryFromId(f.ID, std::max(read ? read->ID : 0, deletion.ID), isError,
                                   [&](const TSiteHistoryTask& r) {
                                     if (r.IsFile && (r.Operation == shtoUpdate || r.Operation == shtoNew) &&
                                         Utf8LowerCase(r.computerName) == me)
                                       sentSince.insert(r.fileID);
                                     return true;
                                   });
  const auto sentAfter = [&](int64_t id) {
    if (sentSince.count(id) != 0) return true;
    TMyList<TSiteHistoryTask> later = db.GetSHTById(id, Ops({shtoUpdate, shtoNew}), deletion.ID, 0);
    for (int i = 0; i < later.Count(); ++i) {
      const TSiteHistoryTask& r = *later.GetItems(i);
      if (r.IsFile && Utf8LowerCase(r.computerName) == me) return true;
    }
    return false;
  };
  if (item.isFile) {
    if (item.id > 0 && sentAfter(item.id)) result.push_back(path);
    return result;
  }
  for (const TLocalWalkItem& w : TLocalProc::WalkTree(path, false)) {
    if (!w.isFile) continue;
    std::unique_ptr<TSyncTask> stored = db.GetSTaskByName(w.name, w.directory, true, nullptr, satBoth);
    if (stored && stored->id > 0 && sentAfter(stored->id)) result.push_back(w.Path());
  }
  return result;
}

void TPass::OnDelete(TSyncTask* task, const TSiteHistoryTask& rec) {
  Guard<void>("OnDelete", [&] {
    if (!task) return;
    const auto sentIntoTheBin = [&] { return SentIntoTheBin(F, *task, rec, UploadsAtRead); };
    if (!OnDeleteSiteSTask(*task, rec.computerName, "CheckSiteHistory", sentIntoTheBin) && !Stopped(*task)) {
      auto t = Translation();
      throw TSyncException(WithName(task->isFile ? t->Errors.DeleteFile : t->Errors.DeleteFolder, task->name));
    }
  });
}

// The folder of the task was renamed, moved or removed here and that change
// waits, told by the monitor or in the queue: the item is not where the task
// says, and a change applied now would miss it. The monitor's handler is not
// waited for (its comparisons take the task lock this pass holds).
bool FolderChangeWaits(const TSyncTask& t, TSyncFolder& pass) {
  std::error_code ec;
  if (Stopped(t) || t.directory.empty() || std::filesystem::is_directory(t.directory, ec)) return false;
  std::shared_ptr<TSyncFolder> own = GetSFolder(t);
  TSyncFolder& folder = own ? *own : pass;
  std::shared_ptr<IFolderMonitor> monitor;
  {
    TLockGuard lock(folder.CS, ltLockForRead);
    monitor = folder.MonitorThread;
  }
  if (monitor && monitor->Unhandled(t.directory, false, 2000)) return true;
  return TSyncQueue().PendingLocalEvents().Concern(t.directory, false);
}

// The item itself was renamed here and that rename waits in the queue: the
// web's rename applied first takes the task to a name nothing stands at
// here, and the rename here, finding no task at the old name, sends the item
// as a new one. The name given here is sent first; the web's rename then
// finds it done or meets it as any later rename does.
bool OwnRenameWaits(const TSyncTask& t) {
  std::error_code ec;
  if (Stopped(t) || t.directory.empty() || std::filesystem::exists(std::filesystem::symlink_status(t.GetPath(), ec)))
    return false;
  return TSyncQueue().GetQueueTask(shtaRenamedOld, sqsLocal, 0, t.directory, t.name) != nullptr;
}

void TPass::OnRename(TSyncTask* task, const TSiteHistoryTask& rec) {
  Guard<void>("OnRename", [&] {
    if (!task) return;
    std::unique_ptr<TMyItem> item = ReadItem(rec, rec.IsFile);
    if (!item || item->name == task->name) return;
    // Renamed now, the item would be fetched again under its new name and
    // come down beside itself where the folder went. The record waits for a
    // later pass, which finds the item there.
    if (FolderChangeWaits(*task, F)) throw TSyncException("The folder's change here waits in the queue", task->name);
    if (OwnRenameWaits(*task)) throw TSyncException("The item's rename here waits in the queue", task->name);
    if (!OnRenameSiteSTask(*task, item->name, std::string(), rec.computerName) && !Stopped(*task)) {
      auto t = Translation();
      throw TSyncException(WithName(task->isFile ? t->Errors.RenameFile : t->Errors.renameFolder, task->name));
    }
  });
}

void TPass::OnUpdate(TSyncTask* task, const TSiteHistoryTask& rec) {
  Guard<void>("OnUpdate", [&] {
    if (!task) return;
    std::unique_ptr<TMyItem> item = ReadItem(rec, rec.IsFile);
    if (!item || !task->isFile) return;
    // Whole seconds from rounded milliseconds: two dates two seconds apart
    // can differ by 1.9999 s in days, which must not count as one.
    const int64_t seconds = std::llround(std::abs(item->date.Val - task->date.Val) * 86400000.0) / 1000;
    if (seconds <= 1 && item->size == task->size) return;
    if (SameText(item->md5, task->md5)) {
      task->size = item->size;
      task->date = item->date;
      task->Save(SetOf({stpSize, stpDate}));
      return;
    }
    OnUpdateSiteSTask(*task, item->md5, rec.computerName, item->size, item->date);
    Changed = true;
  });
}

void TPass::AddNew(const TMyItem& item, const TSiteHistoryTask& rec, TSyncFolder* target, bool subItems,
                   std::unique_ptr<TSyncTask>* made, int64_t parentId) {
  auto t = std::make_unique<TSyncTask>();
  t->GetFromMyItem(item);
  t->parentId = parentId ? parentId : rec.parentDirId;
  if (!OnAddSiteSTask(target, *t, true, true, rec.computerName, subItems) && !Stopped(*t))
    throw TSyncException(WithName(Translation()->Errors.createFolder, t->name));
  Changed = true;
  if (made) *made = std::move(t);
}

void TPass::OnNew(TSyncTask* task, const TSiteHistoryTask& rec, TSyncFolder* target, bool lostOwn) {
  Guard<void>("OnNew", [&] {
    if (task) {
      if (task->isFile || !task->GetNewOnSite()) return;
      if (!OnAddSiteSTask(target, *task, false, true, rec.computerName, true) && !Stopped(*task))
        throw TSyncException(WithName(Translation()->Errors.createFolder, task->name));
      return;
    }
    // Deleted here, the deletion not sent yet: brought down, the item would
    // stay here alone once the deletion reaches the service, whose record
    // of it this computer passes over as its own.
    if (DB().CheckQItems(tlDeleteQueue, 0, rec.fileID, rec.IsFile)) return;
    std::unique_ptr<TMyItem> item = ReadItem(rec, rec.IsFile);
    // In the recycle bin by now: nothing comes down (its deletion was
    // applied before this record or comes after it), and a name freed for
    // it would be a rename asked of an item the service no longer has.
    // Another computer's upload not ended yet (a record of its move or
    // rename): there is nothing to fetch, and the upload's end is recorded
    // as a new file.
    if (!item || item->GetRemoved() || item->GetIncomplete()) return;
    // Its folder goes to the recycle bin later in the pass: freeing a name
    // here for it would ask the service to rename an item in the bin, which
    // it refuses, and the pass would stop at this record for good.
    if (FolderDeletedLaterInPass(rec, item->parentId)) return;
    // Moved on since (a later record tells): the record's place may be
    // another item's by now, this computer's own folder of that name made
    // after the move among them, which must not be taken for this one. The
    // item comes down where the service keeps it now when that folder is
    // known here; otherwise the record that moved it brings it.
    int64_t parentId = rec.parentDirId;
    if (item->parentId != rec.parentDirId) {
      std::unique_ptr<TSyncTask> now = TSyncList::GetSTask(false, item->parentId);
      if (!now || now->SFolder_id != target->ID) return;
      parentId = now->id;
    }
    if (lostOwn && NameHeldHere(parentId, item->name)) return;
    std::unique_ptr<TSyncTask> added;
    AddNew(*item, rec, target, false, &added, parentId);
    // A folder moved in, or restored from the recycle bin, brings its
    // content along: no record of its own tells of it.
    if ((rec.Operation == shtoMoveIn || rec.Operation == shtoRestore || lostOwn) && !rec.IsFile &&
        !AddSiteSubItemsOnLocal(*added))
      throw TSyncException("AddSiteSubItemsOnLocal: " + added->name);
  });
}

void TPass::OnMoveIn(TSyncTask* task, const TSiteHistoryTask& rec, TSyncFolder* target) {
  if (!task) {
    OnNew(nullptr, rec, target);
    return;
  }
  Guard<void>("OnMoveIn", [&] {
    if (task->parentId == rec.parentDirId) {
      if (!task->isFile) AnalyzeSubTasks(*task, satBoth);
      return;
    }
    // Moved on since, by this computer (its own record is passed over): the
    // item is already where the service keeps it now. When the service
    // cannot tell, the record is applied as it stands.
    bool isError = false;
    std::unique_ptr<TMyItem> item = GetItemInfoFromBase(rec.IsFile, isError, HistoryWeb(), rec.fileID);
    if (!isError && item && item->parentId == task->parentId) return;
    std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, rec.parentDirId);
    if (!parent) return;
    // As the sister handlers: a stopped task the applier left alone ends
    // nothing.
    if (!OnMoveSiteSTask(*task, parent->GetPath(), std::string(), rec.computerName, rec.parentDirId) &&
        !Stopped(*task))
      throw TSyncException(WithName(Translation()->Errors.moveFolder, task->GetPath()));
  });
}

void TPass::OnMoveOut(TSyncTask* task, const TSiteHistoryTask& rec, const TSiteHistoryTask* previous) {
  Guard<void>("OnMoveOut", [&] {
    if (!task) return;
    if (previous) {
      // Applied with the move-in just before it, unless that move-in found
      // no folder here to take the item to (one this computer never saw,
      // its making passed over as it lay in the recycle bin by then): then
      // where the service keeps the item now settles it.
      if (previous->fileID == rec.fileID && previous->IsFile == rec.IsFile && previous->Operation == shtoMoveIn) {
        if (TSyncList::GetSTask(false, previous->parentDirId)) return;
      } else if (previous->sourceDirId == rec.parentDirId) {
        return;
      }
    }
    std::unique_ptr<TMyItem> item = ReadItem(rec, rec.IsFile);
    if (!item || item->parentId == task->parentId) return;
    auto t = Translation();
    if (std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item->parentId)) {
      if (!OnMoveSiteSTask(*task, parent->GetPath(), std::string(), rec.computerName, item->parentId) &&
          !Stopped(*task))
        throw TSyncException(WithName(t->Errors.moveFolder, task->GetPath()));
      return;
    }
    // Moved out of every synchronised folder.
    if (!OnDeleteSiteSTask(*task, rec.computerName, "CheckSiteHistory2") && !Stopped(*task))
      throw TSyncException(WithName(task->isFile ? t->Errors.DeleteFile : t->Errors.DeleteFolder, task->name));
  });
}

void TPass::OnCopy(TSyncTask* task, const TSiteHistoryTask& rec, TSyncFolder* target) {
  Guard<void>("OnCopy", [&] {
    if (task) {
      StartAnalyze(*task);
      return;
    }
    std::unique_ptr<TMyItem> item = ReadItem(rec, rec.IsFile);
    if (!item) return;
    auto copy = std::make_unique<TSyncTask>();
    copy->GetFromMyItem(*item);
    std::unique_ptr<TSyncTask> source =
        TSyncList::GetSTask(rec.IsFile, rec.IsFile ? rec.sourceFileId : rec.sourceDirId);
    if (!source) {
      if (!OnAddSiteSTask(target, *copy, true, true, rec.computerName, true) && !Stopped(*copy))
        throw TSyncException(WithName(Translation()->Errors.createFolder, copy->name));
      Changed = true;
      return;
    }
    if (!OnCopySiteSTask(*source, *copy, true, rec.computerName) && !Stopped(*copy)) throw TEmptyException();
    Changed = true;
    if (rec.IsFile) return;
    std::unique_ptr<TSyncTask> newFolder = TSyncList::GetSTask(false, rec.fileID);
    if (!newFolder) return;
    const std::string newPath = newFolder->GetPath(), sourcePath = source->GetPath();
    std::unique_ptr<TMyList<TSyncTask>> list = GetDirItemsAsSTasks(newPath, rec.fileID);
    if (!list) throw TSyncException(Translation()->Errors.getFolderContent);
    std::vector<TSyncTask*> items;
    for (int i = 0; i < list->Count(); ++i) items.push_back(list->GetItems(i));
    // Folders before what they hold: a copy needs its parent's task.
    std::stable_sort(items.begin(), items.end(), [](const TSyncTask* a, const TSyncTask* b) {
      return a->directory.size() < b->directory.size();
    });
    for (TSyncTask* element : items) {
      const std::string sourceDir = ReplaceAllNoCase(element->directory, newPath, sourcePath);
      std::unique_ptr<TSyncTask> from = Sync().List.GetSTask(element->name, sourceDir, element->isFile, satBoth);
      const bool ok = from ? OnCopySiteSTask(*from, *element, false, rec.computerName)
                           : OnAddSiteSTask(target, *element, true, true, rec.computerName, true);
      if (!ok && !Stopped(*element)) throw TEmptyException();
    }
  });
}

// This computer's new folder that no task names, in any state (a deletion
// not sent yet keeps its row), no queued deletion waits for and no upload
// still running made: made on the service by a run that ended before it
// stored the id.
bool LostOwnFolder(const TSiteHistoryTask& rec) {
  if (rec.Operation != shtoNew || rec.IsFile) return false;
  TSQLiteDB& db = DB();
  return !db.GetSTaskByID(rec.fileID) && !db.CheckQItems(tlDeleteQueue, 0, rec.fileID, false) &&
         !TSyncList::GetDTaskByUploadId(SetOf({dtpUploadId}), rec.fileID);
}

bool TPass::OnPermissionUpdate(TSyncTask* task, TSiteHistoryTask& rec, TSyncFolder* target) {
  return Guard<bool>("OnPermissionUpdate", [&] {
    if (rec.IsFile) return true;
    if (task) {
      if (!IsSharedForCurrentUser(*task)) {
        UpdateFolderProperties(*task);
        return true;
      }
      std::unique_ptr<TFolderProperties> p = GetSharedFolderProperties(*task, true);
      if (p && p->Access == 2) {
        // No longer visible: handled again as a withdrawal.
        DB().SetSHTNewOperation(&rec, shtoUnInvite);
        rec.Operation = shtoUnInvite;
        return false;
      }
      return true;
    }
    std::unique_ptr<TMyItem> item = ReadItem(rec, false);
    if (item) AddNew(*item, rec, target, true);
    return true;
  });
}

void TPass::OnInvite(TSyncTask* task, const TSiteHistoryTask& rec) {
  Guard<void>("OnInvite", [&] {
    if (rec.IsFile) return;
    if (task) {
      if (task->Status == stsUpdated) return;
      if (!AnalyzeSubTasks(*task, satBoth)) throw TEmptyException();
      return;
    }
    if (!OnInviteSTask(rec.fileID)) throw TEmptyException();
  });
}

void TPass::OnUnInvite(TSyncTask* task, const TSiteHistoryTask& rec) {
  Guard<void>("OnUnInvite", [&] {
    if (!task || rec.IsFile) return;
    if (!OnUnInviteSTask(*task)) throw TSyncException(WithName(Translation()->Errors.unableToUnInvite, task->name));
  });
}

bool TPass::OnChangeFileProperties(TSyncTask* task, TSiteHistoryTask& rec) {
  return Guard<bool>("OnChangeFileProperties", [&] {
    if (!rec.IsFile) return true;
    if (task) {
      if (!UpdateFileProperties(*task)) throw TEmptyException();
      return true;
    }
    std::unique_ptr<TMyItem> item = ReadItem(rec, true);
    if (!item) return true;
    RFilePropertiesInfo info;
    item->GetFileProperties(info);
    if (info.fileID > 0 && !info.forPublisherOnly) {
      // The file became visible to the user: handled again as new.
      DB().SetSHTNewOperation(&rec, shtoNew);
      rec.Operation = shtoNew;
      return false;
    }
    return true;
  });
}

void TPass::OnInvitePermissionUpdate(TSyncTask* task, const TSiteHistoryTask& rec) {
  Guard<void>("OnInvitePermissionUpdate", [&] {
    if (!task || rec.IsFile || !IsSharedForCurrentUser(*task)) return;
    std::unique_ptr<TFolderProperties> p = GetSharedFolderProperties(*task, true);
    auto t = Translation();
    if (!p) throw TSyncException(WithName(t->Errors.unableToGetFolderProp, task->name));
    if (p->Access != 1) return;
    ResetStopTypesPermission(*task);
    if (!AnalyzeSubTasks(*task, satBoth)) throw TSyncException(WithName(t->Errors.unableToInvite, task->name));
  });
}

void TPass::onReanalyseAccount(TSyncFolder* target) {
  Account().reAnalyze = true;
  target->SetStatus(sfsNewReanalize);
  SaveSFolder(*target, false);
  auto& handle = FoundationServices().MainFormHandle;
  StartFolderAnalysis(*target, handle ? static_cast<intptr_t>(handle()) : 0);
}

void TPass::onRepeatUpload(TSyncTask* task, TSyncFolder* target) {
  if (task) OnAddLocalSTask(target, *task, true, false);
}

// ---- A record that waits for its place here

// A record whose place here is missing (its item or the item's folder gone
// from the disk: deleted, renamed or moved here, that change not handled
// yet) fails until the local change is handled. The pass is tried again
// after the transfers' retry delay, not at every tick of the timer, and the
// service is not asked meanwhile. Kept per folder: the last applied id at
// the failure and the time it is due again.
struct TPlaceWait {
  int64_t lastId = 0;
  int64_t dueMs = 0;
};
std::mutex GPlaceWaitsLock;
std::map<int64_t, TPlaceWait> GPlaceWaits;  // by folder id; guarded by GPlaceWaitsLock

int64_t PlaceRetryDelayMs() {
  TUserOptions* options = OptionsOrNull();
  return static_cast<int64_t>(std::max(1, options ? options->Download.RetryDelay : 5)) * 1000;
}

bool PlaceMissingHere(const TSiteHistoryTask& rec) {
  std::error_code ec;
  std::string dir;
  if (std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(rec.IsFile, rec.fileID)) {
    if (!task->directory.empty() && !std::filesystem::exists(std::filesystem::symlink_status(task->GetPath(), ec)))
      return true;
    dir = task->directory;
  } else if (std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, rec.parentDirId)) {
    dir = parent->GetPath();
  }
  return !dir.empty() && !std::filesystem::is_directory(dir, ec);
}

// The folder's last applied id, and its row when `save`.
void SaveLastId(TSyncFolder& f, int64_t lastId, bool save = true) {
  {
    TLockGuard lock(f.CS, ltLockForWrite);
    f.siteSHId = lastId;
  }
  // Written outside CS: the root task is read from the database under CS.
  if (save) SaveSFolder(f, false);
}

// The applied id reaches the folder's row once per this many records or
// this long: a commit per record was most of a small record's cost. A kill
// applies the records after the stored id again; each handler compares with
// the service's item as it is now, so a record applied twice changes nothing.
constexpr int kLastIdBatch = 100;
constexpr int64_t kLastIdBatchMs = 1000;

}  // namespace

int64_t HistoryPlaceWaitMs(const TSyncFolder& folder) {
  std::lock_guard<std::mutex> g(GPlaceWaitsLock);
  auto it = GPlaceWaits.find(folder.ID);
  if (it == GPlaceWaits.end() || it->second.lastId != folder.siteSHId) return 0;
  return std::max<int64_t>(0, it->second.dueMs - platform::Clock().SteadyMs());
}

// ---- The pass

bool TSyncFolderHistory::Check(bool& Changed) {
  bool result = false;
  bool fetched = false;  // records were stored: the end steps are due
  bool failed = false;
  bool locked = false;
  TSyncFolder* f = Parent;
  std::shared_ptr<TSyncFolder> pin;
  TSQLiteDB* db = nullptr;
  std::unique_ptr<TSiteHistoryTask> current, previous;
  int unsaved = 0;  // applied ids not in the folder's row yet
  try {
    if (!f) throw TSyncException("No synchronised folder");
    if (TSync* sync = SyncOrNull())
      if (auto listed = sync->List.GetSFolder(f->ID); listed.get() == f) pin = listed;
    if (f->IsDeleted() || f->ParentID > 0) return false;
    if (HistoryPlaceWaitMs(*f) > 0) return false;
    {
      std::lock_guard<std::mutex> g(GPlaceWaitsLock);
      GPlaceWaits.erase(f->ID);
    }
    db = &DB();
    // Rows of a pass that never reached its end (the program was killed)
    // would be applied again out of order.
    db->ClearTable(tlSiteTask, 0);
    bool isError = false;
    const uint64_t uploadsAtRead = SyncUploadsEnded();
    // The records are stored together, in one transaction: one commit for
    // a pass instead of one per record.
    std::vector<TSiteHistoryTask> received;
    HistoryWeb()->getHistoryFromId(f->ID, f->siteSHId, isError, [&received](const TSiteHistoryTask& t) {
      received.push_back(t);
      return true;
    });
    int32_t stored = 0;
    if (!received.empty()) {
      try {
        TDBTransaction tx(tlSiteTask);
        for (const TSiteHistoryTask& t : received)
          if (db->AddItem(t)) ++stored;
        tx.Commit();
      } catch (const std::exception& e) {
        // As a reply that could not be read: nothing stored, asked again.
        TLog::AddException("TSyncFolderHistory.Check", &e);
        stored = 0;
      }
    }
    if (stored == 0) {
      db->ClearTable(tlSiteTask, 0);
      return !isError;
    }
    fetched = true;
    f->isNeedAdministratorRightShown = false;
    while (f->QueueInProcess) TMyProc::MySleep(500, 50);
    f->CheckHistoryInProcess = true;
    std::unique_ptr<TSiteHistoryTask> last = db->GetSHTLast();
    int64_t lastId = last ? last->ID : 0;
    RemoveMultiplyEvents();
    GetItemInfoMultiBase();
    f->LockSTasks();
    locked = true;
    const std::string me = ThisComputerId();
    const std::string meLower = Utf8LowerCase(me);
    const int total = db->SHTCount(me);
    std::shared_ptr<TSyncFolderAnalysis> analysis = FolderAnalysis(*f);
    TPass pass(*f, Changed, uploadsAtRead);
    // This computer's own records are passed over, all but its new folders
    // that no task knows: those come in their place among the others'
    // records, which may name them as parents. So do its new files deleted
    // here whose uploads ended after their cancellation.
    TMyList<TSiteHistoryTask> made = db->GetSHTOfOperations(Ops({shtoNew}));
    int nextMade = 0;
    const auto applyLostOwnBefore = [&](const TSiteHistoryTask* bound) {
      for (; nextMade < made.Count(); ++nextMade) {
        const TSiteHistoryTask& rec = *made.GetItems(nextMade);
        if (bound && rec.ID > bound->ID) break;
        if (Utf8LowerCase(rec.computerName) != meLower) continue;
        if (rec.IsFile) {
          Guard<void>("DeleteWithdrawnUpload", [&] { (void)DeleteWithdrawnUpload(rec.fileID); });
          continue;
        }
        if (!LostOwnFolder(rec)) continue;
        CheckStopProcess();
        pass.ApplyLostOwnFolder(rec);
      }
    };
    current = db->GetSHTFirst(me, 0);
    int count = 0;
    int64_t savedMs = platform::Clock().SteadyMs();
    while (current) {
      CheckStopProcess();
      // No transaction is held while a record is applied: the routines it
      // calls (listings, analyses of sub-tasks) run threads of their own that
      // use the database and are waited for.
      if (count > 0) {
        ++unsaved;
        const bool save = unsaved >= kLastIdBatch || platform::Clock().SteadyMs() - savedMs >= kLastIdBatchMs;
        SaveLastId(*f, lastId, save);
        if (save) {
          unsaved = 0;
          savedMs = platform::Clock().SteadyMs();
        }
      }
      lastId = current->ID;
      if (f->GetPaused() || Desktop().stopProcess) throw TEmptyException();
      ++count;
      if (total > kProgressThreshold) {
        analysis->SetStatus(afsProcessSiteQueue);
        analysis->SetDone(static_cast<int32_t>(std::nearbyint(count * 100.0 / total)));
      }
      applyLostOwnBefore(current.get());
      if (Utf8LowerCase(current->computerName) != meLower) {
        // A rewritten record is handled again at once (it never rewrites
        // twice), before anything marks it applied.
        for (int round = 0; round < 3 && !pass.Apply(*current, previous.get()); ++round) {
        }
      }
      previous = current->CopyTo();
      current = db->GetSHTNextOfID(lastId, me, 0);
    }
    applyLostOwnBefore(nullptr);
    if (count > 0 || lastId != 0) SaveLastId(*f, lastId);
    unsaved = 0;
    result = true;
  } catch (const std::exception& e) {
    failed = true;
    TLog::AddException("TSyncFolderHistory.Check", &e);
  } catch (...) {
    failed = true;
    TLog::AddCurrentException("TSyncFolderHistory.Check");
  }
  if (failed && unsaved > 0) {
    // The records applied before the failure stay applied.
    try {
      SaveSFolder(*f, false);
    } catch (...) {
      TLog::AddCurrentException("TSyncFolderHistory.Check");
    }
  }
  if (failed && current && f) {
    bool waits = false;
    try {
      waits = PlaceMissingHere(*current);
    } catch (...) {
      TLog::AddCurrentException("TSyncFolderHistory.Check");
    }
    if (waits) {
      std::lock_guard<std::mutex> g(GPlaceWaitsLock);
      GPlaceWaits[f->ID] = TPlaceWait{f->siteSHId, platform::Clock().SteadyMs() + PlaceRetryDelayMs()};
    }
  }
  if (fetched) {
    // The failed record's id is not marked applied: the next pass applies
    // it again.
    if (locked) f->UnLockSTasks();
    current.reset();
    previous.reset();
    try {
      db->ClearTable(tlSiteTask, 0);
      FolderAnalysis(*f)->SetStatus(afsNone);
    } catch (...) {
      TLog::AddCurrentException("TSyncFolderHistory.Check");
    }
    f->CheckHistoryInProcess = false;
    if (!failed) {
      if (TSync* sync = SyncOrNull()) sync->ShowSummary();
    }
  }
  return result;
}

bool CheckFolderHistory(TSyncFolder& folder, bool& Changed) {
  TSyncFolderHistory history(&folder);
  return history.Check(Changed);
}

// ---- The stored records

std::string ThisComputerId() {
  TUserOptions* o = OptionsOrNull();
  return o ? o->ComputerNameExt() : std::string();
}

void RemoveMultiplyEvents() {
  TSQLiteDB& db = DB();
  db.BeginTransaction(tlSiteTask);
  try {
    std::unique_ptr<TSiteHistoryTask> rec = db.GetSHTFirst(std::string(), 0);
    while (rec) {
      const int64_t item = rec->fileID;
      TMyList<TSiteHistoryTask> deletes = db.GetSHTById(item, Ops({shtoDelete}), 0, 0);
      if (deletes.Count() > 0) {
        if (rec->Operation == shtoNew) {
          // Made and deleted again by one client: nothing is left to do,
          // unless a listing brought the item here meanwhile.
          bool sameClient = false;
          for (int i = 0; i < deletes.Count() && !sameClient; ++i)
            sameClient = deletes.GetItems(i)->computerName == rec->computerName;
          if (sameClient && TSyncList::GetSTask(rec->IsFile, item)) {
            db.DeleteSHTDiapOfID(item, 0, LastIdOf(deletes), 0, false);
            db.SetSHTCheckedById(item, 0);
          } else if (sameClient) {
            db.DeleteSHTDiapOfID(item, 0, 0, 0, false);
          }
        } else {
          db.DeleteSHTDiapOfID(item, 0, LastIdOf(deletes), 0, false);
          db.SetSHTCheckedById(item, 0);
        }
      } else {
        for (int op : {shtoRename, shtoUpdate, shtoPermissionUpdate}) {
          TMyList<TSiteHistoryTask> same = db.GetSHTById(item, Ops({op}), 0, 0);
          if (same.Count() > 0) db.DeleteSHTDiapOfID(item, 0, LastIdOf(same), Ops({op}), false);
        }
        const TOpSet invites = Ops({shtoInvite, shtoUnInvite});
        if (rec->Operation == shtoUnInvite) {
          TMyList<TSiteHistoryTask> un = db.GetSHTById(item, Ops({shtoUnInvite}), 0, 0);
          if (un.Count() > 0) db.DeleteSHTDiapOfID(item, 0, LastIdOf(un), invites, false);
        }
        if (rec->Operation == shtoInvite) {
          TMyList<TSiteHistoryTask> in = db.GetSHTById(item, Ops({shtoInvite}), 0, 0);
          if (in.Count() > 0) db.DeleteSHTDiapOfID(item, 0, LastIdOf(in), Ops({shtoInvite}), false);
          TMyList<TSiteHistoryTask> un = db.GetSHTById(item, Ops({shtoUnInvite}), 0, 0);
          if (un.Count() > 0) db.DeleteSHTDiapOfID(item, 0, LastIdOf(un) + 1, invites, false);
        }
        db.SetSHTCheckedById(item, 0);
      }
      CheckStopProcess();
      rec = db.GetSHTNextOfID(rec->ID, std::string(), 0);
    }
    db.SetSHTNONCheckedAll();
  } catch (const std::exception& e) {
    TLog::AddException("TSyncFolder.RemoveMultiplyEvents", &e);
  }
  db.EndTransaction(tlSiteTask);
}

void GetItemInfoMultiBase(const std::string& thisComputer, const TItemInfoFetch& fetch) {
  TSQLiteDB& db = DB();
  std::vector<int64_t> fileIds, folderIds;
  fileIds.reserve(1000);
  folderIds.reserve(1000);
  const std::string me = Utf8LowerCase(thisComputer);
  // Other clients' records, deletions left out.
  for (std::unique_ptr<TSiteHistoryTask> rec = db.GetSHTFirst(thisComputer, Ops({shtoDelete})); rec;) {
    const bool known = std::find(fileIds.begin(), fileIds.end(), rec->fileID) != fileIds.end() ||
                       std::find(folderIds.begin(), folderIds.end(), rec->fileID) != folderIds.end();
    if (!known && Utf8LowerCase(rec->computerName) != me) (rec->IsFile ? fileIds : folderIds).push_back(rec->fileID);
    CheckStopProcess();
    rec = db.GetSHTNextOfID(rec->ID, thisComputer, Ops({shtoDelete}));
  }
  if (fileIds.empty() && folderIds.empty()) return;
  auto slice = [](const std::vector<int64_t>& ids, size_t from) {
    if (from >= ids.size()) return std::vector<int64_t>();
    return std::vector<int64_t>(ids.begin() + from, ids.begin() + std::min(ids.size(), from + kPrefetchBatch));
  };
  for (size_t from = 0; from < fileIds.size() || from < folderIds.size(); from += kPrefetchBatch)
    fetch(slice(fileIds, from), slice(folderIds, from));
}

void GetItemInfoMultiBase() {
  GetItemInfoMultiBase(ThisComputerId(), [](const std::vector<int64_t>& files, const std::vector<int64_t>& folders) {
    // What an earlier pass stored of these items tells what they were then:
    // left in place by a fetch that fails (or that leaves an item out), it
    // would pass for what they are now, and a web version of the same size
    // would seem the one this computer has. Without a row the service is
    // asked.
    TSQLiteDB& db = DB();
    db.DeleteItemsByIds(tlHistoryItem, files, true);
    db.DeleteItemsByIds(tlHistoryItem, folders, false);
    HistoryWeb()->GetItemInfos(files, folders);
  });
}
