// The change appliers for changes made on the service: each brings one change
// of one item down to the disk and to the item's sync task.
//
// Every name from the service is mended or refused before it becomes a local
// path, and every path an applier creates, moves, copies or deletes is
// checked against the synchronised folder right before the operation, also
// through symbolic links. Deleted items go to the user's trash. A file that
// another program holds open for writing is waited for before it is touched.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "foundation/uWindowMessages.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/FileMove.h"
#include "platform/MainThread.h"
#include "platform/OpenFiles.h"
#include "platform/PartFile.h"
#include "platform/Trash.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "sync/uSiteNames.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "sync/uSyncTaskOps.h"
#include "transfer/uDownloadTaskOps.h"

namespace fs = std::filesystem;

static std::string PlaceInOtherCase(const TSyncTask& t, const std::string& name, bool asFile);

namespace {

constexpr const char* kDeleteQuestionID = "7A5D307E-1D47-4136-983C-9DDD49165DE2";
// The service may answer a rename with a name of its own; a service that never
// settles is not followed for ever.
constexpr int kMaxServiceRenames = 10;
constexpr int kOpenWaitStepMs = 500;

// The answer of a mass-deletion question, for the deletions of one batch on
// this thread.
thread_local const TSyncDeleteLocal* GBatchAnswer = nullptr;

bool BadgeFlag(const TSyncFolder* f) { return f && f->GetStatus() == sfsAnalyzed; }
bool Analysing(const TSyncFolder* f) { return f && f->GetStatus() == sfsAnalyzing; }
bool Stopped(const TSyncTask& t) { return t.stopType != sstNone; }

std::shared_ptr<TSyncFolder> FolderOf(const TSyncTask& t) {
  if (TSync* sync = SyncOrNull())
    if (auto f = sync->List.GetSFolder(t.SFolder_id)) return f;
  return GetSFolder(t);
}

bool IsSilent(const std::exception& e) { return *e.what() == '\0'; }

std::string SaveListText() { return Translation()->Errors.syncSaveList; }

// The failure rule of most appliers: logged always, counted unless the
// message is the folder-list save error.
void FailCounted(TSyncTask& t, const std::exception& e, const char* place) {
  TLog::AddException(place, &e);
  if (e.what() != SaveListText()) IncRetry(t, e);
}

// A file at `path` that was not brought there by us is touched only once no
// program writes it any more.
void WaitWhileOpenForWriting(const std::string& path) {
  int64_t waited = 0;
  while (platform::IsFileOpenForWriting(path)) {
    if (waited >= SiteOpenFileWaitMs()) throw TSyncException("The file is open for writing", path);
    TMyProc::MySleep(kOpenWaitStepMs, 50);
    waited += kOpenWaitStepMs;
  }
}

bool IsLink(const std::string& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// The local item of a stored file was changed since it was last in step:
// its contents differ from the stored MD5 (without one: its time or size
// moved). File times are whole seconds, and an edit within the second of
// the last sync keeps both time and size: only the content tells.
bool LocalFileChanged(const TSyncTask& t, const std::string& path, const std::string& storedMd5,
                      int64_t storedSize) {
  const int64_t size = TLocalProc::GetFileSizeByName(path);
  if (size < 0) return false;
  if (storedSize >= 0 && size != storedSize) return true;
  if (storedMd5.empty()) {
    const TDateTime now = TLocalProc::GetFileDateTime(path);
    return t.dateLocal.Val == 0 || std::abs(now - t.dateLocal) * 86400.0 > 1.0;
  }
  const std::string local = TLocalProc::GetFileMD5(path, 15);
  if (local.empty()) throw TCalcMd5Exception(path);
  return !SameText(local, storedMd5);
}

// A local edit of a synced file that the service then renamed or moved:
// its queued event names the old path, which no longer exists, so the
// queue drops it. The content at the new path is compared with the synced
// one and sent when it differs. A file with a transfer still to come is
// left to it. A file deleted here before the service's change came has its
// deletion dropped the same way: it is fetched again, as a web edit of a
// file deleted here is, so the sides meet again and nothing is lost. So is
// one deleted with a change not sent yet (an edit waiting for its upload,
// a conflict waiting for that deletion's event): the change went with the
// file, and the upload, or the conflict, would wait for it for good.
void SendLocalEditAfterSiteMove(TSyncTask& t) {
  if (!t.isFile || Stopped(t) || t.GetFileShortcut()) return;
  const std::string path = t.GetPath();
  if (t.Status != stsSynced) {
    if (t.id <= 0 || ExistsFileDirName(path, true) || !PlaceInOtherCase(t, t.name, true).empty()) return;
    if (t.Status == stsConflicted && t.Action == staNone) {
      Synchronize(t, -1, false);  // nothing here to keep as a copy: the service's version comes down
    } else if (t.Status == stsUpdated && t.Action == staUpload) {
      IMyWeb web = CommonMyWeb();
      bool failed = !web;
      std::unique_ptr<TMyItem> item = web ? web->getItemInfo(t.id, true, failed) : nullptr;
      if (failed || !item || item->GetRemoved()) return;
      DownloadInstead(t, *item);
      StartGetDirectLink(t);
      Synchronize(t, -1, false);
    }
    return;
  }
  if (!ExistsFileDirName(path, true)) {
    if (t.Action != staNone || GetDTask(t)) return;
    // Renamed here in letter case, the rename's event still queued: that
    // rename sends the name, and an edit with it.
    if (!PlaceInOtherCase(t, t.name, true).empty()) return;
    t.Action = staDownload;
    t.Save(SetOf({stpAction}));
    SetUpdated(t, true, true);
    StartGetDirectLink(t);
    Synchronize(t, -1, false);
    return;
  }
  // With its time and size given, a file still being written is sent too:
  // the upload starts again when the file changes under it.
  const TDateTime date = TLocalProc::GetFileDateTime(path);
  const int64_t size = TLocalProc::GetFileSizeByName(path);
  if (date.Val != 0 && size >= 0) OnUpdateLocalSTask(t, std::string(), date, size);
}

// Runs the delete question on the main thread.
TSyncDeleteLocal AskOnMainThread(TSyncTask& t, bool force) {
  TSyncDeleteLocal answer = sdlLater;
  auto ask = [&] { answer = AskDeleteOnServer(t, force); };
  if (platform::IsMainThread()) ask();
  else platform::Synchronize(ask);
  return answer;
}

}  // namespace

// ---- Places and names

int64_t& SiteOpenFileWaitMsRef() {
  static int64_t ms = 60000;
  return ms;
}
int64_t SiteOpenFileWaitMs() { return SiteOpenFileWaitMsRef(); }

void CheckSitePlace(const TSyncFolder* folder, const std::string& path, bool target) {
  if (!folder || folder->PCFolder.empty()) throw TSyncException("Unable to find SFolder", path);
  if (path.empty() || path.find('\0') != std::string::npos) throw TLocalException("Path leaves its folder", path);
  const std::string root = folder->PCFolder;
  if (!TMyProc::IsPathInside(root, path)) throw TLocalException("Path leaves its folder", path);
  std::error_code ec;
  const fs::path realRoot = fs::weakly_canonical(root, ec);
  if (ec) throw TLocalException("Path leaves its folder", path);
  // The folder that holds the item, with every link on the way resolved.
  const fs::path parent = fs::path(TMyProc::ExtFileName(path)).parent_path();
  const fs::path realParent = fs::weakly_canonical(parent, ec);
  if (ec || !TMyProc::IsPathInside(realRoot.string(), realParent.string()))
    throw TLocalException("Path leaves its folder", path);
  // A link at the place itself: a new item put there would land at its
  // target. A link is moved or trashed as the link it is.
  if (target && IsLink(path)) throw TLocalException("Path leaves its folder", path);
}

std::string MendSiteName(const std::string& name) {
  if (name.empty() || name == "." || name == "..")
    throw TSyncException("Name not allowed for a local item", name);
  std::string out;
  out.reserve(name.size());
  // Valid UTF-8 sequences are kept; each byte of an invalid one, and NUL,
  // becomes "_".
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len > 1 && (i + len > name.size() || !IsValidUtf8(std::string_view(name).substr(i, len)))) len = 0;
    if (len == 0) {
      out += '_';
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      // NUL and the control characters (a newline, an escape sequence's
      // start) never reach a local name.
      out += '_';
      ++i;
    } else {
      out.append(name, i, len);
      i += len;
    }
  }
  TLocalProc::ValidateShortFileName(out);
  if (out.size() > kMaxLocalNameBytes) throw TSyncException("Name too long for a local item", name);
  return out;
}

std::string PrintableName(const std::string& name) {
  std::string out;
  static const char* const hex = "0123456789abcdef";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UnusableSiteName(const std::string& name) {
  try {
    (void)MendSiteName(name);
    return std::string();
  } catch (const TSyncException& e) {
    return e.what();
  }
}

void LogSiteName(int64_t id, const std::string& name, const std::string& what) {
  TLog::AddText("Service item " + std::to_string(id) + " \"" + PrintableName(name) + "\": " + what, "SiteNames");
}

namespace {

// The names of the program's own folders inside a synchronised folder: its
// temporary files live there, and the monitor passes over what they hold.
bool IsOwnFolderName(const std::string& name) { return SameText(name, ".qvz"); }

}  // namespace

bool IsAdvFile(const std::string& name) {
  static const char* const reserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",        "COM3", "COM4",
                                         "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",        "LPT2", "LPT3",
                                         "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",        "desktop.ini",
                                         "Icon"};
  for (const char* r : reserved)
    if (SameText(name, r)) return true;
  return false;
}

bool ExistsFileDirName(const std::string& path, bool isFile) {
  std::error_code ec;
  return isFile ? fs::is_regular_file(path, ec) : fs::is_directory(path, ec);
}

void CheckNameSiteSTask(TSyncFolder* folder, TSyncTask& task, const std::string& aName, const std::string& aDirectory,
                        std::string& resultName) {
  try {
    const std::string name = aName.empty() ? task.name : aName;
    const std::string directory = aDirectory.empty() ? task.directory : aDirectory;
    resultName = name;
    const std::string mended = MendSiteName(name);
    const std::string path = TMyProc::ToPath(directory, mended);
    const bool own = IsOwnFolderName(mended);
    bool clash = own || IsAdvFile(mended) || ExistsFileDirName(path, !task.isFile) || IsLink(path);
    if (!clash && task.id != SharedWithMeID) {
      if (TSync* sync = SyncOrNull())
        if (auto active = sync->GetActiveSFolder())
          clash = SameText(path, TMyProc::ToPath(active->PCFolder, SharedWithMeName));
    }
    if (!clash && mended == name) return;

    // The first free name: a clash needs a number even when the place is
    // free, a mended name only when its mended form is taken.
    std::string candidate = TLocalProc::RenameIfDuplicate(directory, mended, task.isFile, clash);
    resultName = candidate;
    if (own) LogSiteName(task.id, name, "the program's own folder name, taken as \"" + candidate + "\"");
    else if (mended != name) LogSiteName(task.id, name, "characters not allowed here, taken as \"" + PrintableName(candidate) + "\"");
    if (task.id <= 0) return;  // not on the service yet: nothing to rename there
    for (int round = 0;; ++round) {
      if (round >= kMaxServiceRenames) throw TSyncException("The service keeps renaming the item", name);
      const std::string lockPath = TMyProc::ToPath(directory, resultName);
      const int lock = TLocalProc::LockMyFile(lockPath, folder);
      std::string answer;
      bool done = false;
      try {
        IMyWeb web = CommonMyWeb();
        if (!web) throw TConnectException("No service client");
        answer = web->renameEx(task.id, candidate, task.isFile);
        if (answer.empty())
          throw TAccountRenameFileException(Translation()->Errors.renameFileOnSite + "(ex)" + ": " + resultName);
        if (answer == candidate) {
          done = true;
        } else {
          std::string usable;
          try {
            usable = MendSiteName(answer);
          } catch (const TSyncException&) {
            usable = mended;  // the service answered with a name no disk takes
          }
          const std::string free = TLocalProc::RenameIfDuplicate(directory, usable, task.isFile, false);
          if (free == answer && usable == answer) done = true;
          else candidate = free;
        }
      } catch (...) {
        TLocalProc::UnLockMyFile(lockPath, lock, folder);
        throw;
      }
      TLocalProc::UnLockMyFile(lockPath, lock, folder);
      if (!answer.empty()) resultName = answer;
      if (done) break;
    }
    TLocalProc::ReleaseName(TMyProc::ToPath(directory, candidate));
  } catch (const std::exception& e) {
    TLog::AddException("CheckNameSiteSTask", &e);
    throw;
  }
}

// ---- The delete question

bool IsMassDeletion(size_t deleted, size_t total) {
  int percent = 50, minItems = 50;
  if (TUserOptions* o = OptionsOrNull()) {
    percent = o->Sync.MassDeletePercent;
    minItems = o->Sync.MassDeleteMinItems;
  }
  return total > 0 && deleted >= static_cast<size_t>(std::max(minItems, 1)) &&
         deleted * 100 > static_cast<size_t>(std::max(percent, 0)) * total;
}

TSiteDeleteBatch::TSiteDeleteBatch(TSyncTask& first, size_t deleted, size_t total) : FPrev(GBatchAnswer) {
  if (!IsMassDeletion(deleted, total)) return;
  TLog::AddText("Mass deletion on the service: " + std::to_string(deleted) + " of " + std::to_string(total) +
                    " items; asking",
                "TSiteDeleteBatch");
  FAnswer = AskOnMainThread(first, true);
  FAsked = true;
  GBatchAnswer = &FAnswer;
}

TSiteDeleteBatch::~TSiteDeleteBatch() { GBatchAnswer = FPrev; }

TSyncDeleteLocal AskDeleteOnServer(TSyncTask& task, bool force) {
  TSyncDeleteLocal result = sdlLater;
  try {
    TUserOptions& o = Options();
    const TSyncDeleteLocal option = o.Sync.DeleteOnLocal;
    if (option != sdlAsk && !force) return option;
    auto t = Translation();
    const std::string text =
        FormatText(task.isFile ? t->Questions.deletedFileOnServer : t->Questions.deletedFolderOnServer,
                   {task.name, "Brelvo"}) +
        "\n" + t->Questions.deleteOnLocal;
    bool applyToAll = false;
    const int answer = TMyProc::MessageBoxWithApplyForAll(text, {mbYes, mbNo}, applyToAll, mbYes, "", "",
                                                          t->RecycleForm.Delete, t->RecycleForm.Restore,
                                                          kDeleteQuestionID, "", true);
    // Only a chosen button answers: a question closed unanswered, or one no
    // window could show, is asked again later and never restores on its own.
    if (answer != mrYes && answer != mrNo) {
      TLog::AddText("The question about the deletion of \"" + task.name + "\" was not answered; it is asked again later",
                    "GetActionForDeleteOnServer", false);
      return sdlLater;
    }
    result = answer == mrYes ? sdlYes : sdlRestore;
    if (applyToAll) {
      o.Sync.DeleteOnLocal = result;
      o.Save();
      PostInterfaceMessage(mtgMainWindow, MSG_DELETE_ON_SERVER_ACTION_CHOSEN, 1, result == sdlYes ? 1 : 2);
    }
  } catch (const std::exception& e) {
    TLog::AddException("GetActionForDeleteOnServer", &e);
  }
  return result;
}

TSyncDeleteLocal GetActionForDeleteOnServer(TSyncTask& task) { return AskDeleteOnServer(task, false); }

// ---- Two service files of one name

// The service's other file whose task holds t's name here, and that file
// as the service holds it now in `item` (null when it is gone). When it
// still has t's name and place, the two are twins: two computers' uploads
// of one name overlapped, and the service made a file of each (it refuses a
// name only to a finished file).
static std::unique_ptr<TSyncTask> ServiceFileHere(const TSyncTask& t, std::unique_ptr<TMyItem>& item) {
  std::unique_ptr<TSyncTask> other =
      SyncOrNull() ? Sync().List.GetSTask(t.name, t.directory, true, satLocal) : nullptr;
  if (!other || other->id <= 0 || other->id == t.id || Stopped(*other)) return nullptr;
  IMyWeb web = CommonMyWeb();
  bool failed = false;
  item = web ? web->getItemInfo(other->id, true, failed) : nullptr;
  if (failed || !web) throw TEmptyException();
  return other;
}

// The file here is the service's other file, which the service has renamed
// or moved since (the other computer met the twins first, or its user moved
// on): it follows now, ahead of the records that bring the change, and
// leaves t's name. Set aside as a copy instead, it would leave its task at
// the name, and those records would take t's download away.
static void FollowServiceItem(TSyncTask& other, const TMyItem& item, const std::string& name) {
  const std::string now = MendSiteName(item.name);
  if (item.parentId == other.parentId && SameText(now, name)) return;
  if (now != other.name && !OnRenameSiteSTask(other, now, std::string(), std::string())) return;
  if (item.parentId == other.parentId) return;
  if (std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item.parentId))
    OnMoveSiteSTask(other, parent->GetPath(), std::string(), std::string(), item.parentId);
}

// Of the two files, the later one (the higher id) takes a conflicted copy's
// name, on the service and here: every computer that meets the pair renames
// the same one, so they cannot end as two copies or as two files of one name
// again. Either t then comes down under the new name, or the file here
// (twin's) moves to it and t comes down to the name. With twinStays, t
// yields whichever is later.
static void SeparateServiceTwins(TSyncFolder* folder, TSyncTask& t, TSyncTask& twin, const std::string& path,
                                 bool newTask, bool twinStays = false) {
  const std::string copy = TLocalProc::RenameToConflictedCopy(t.directory, t.name, true);
  if (copy.empty()) throw TRenameFileException(path);
  TNameReservation reserved(copy);
  CheckSitePlace(folder, copy, true);
  TSyncTask& later = twinStays || twin.id < t.id ? t : twin;
  IMyWeb web = CommonMyWeb();
  const std::string answer = web ? web->renameEx(later.id, TMyProc::ExtractFileName(copy), true) : std::string();
  if (answer.empty()) throw TAccountRenameFileException(Translation()->Errors.renameFileOnSite + ": " + later.name);
  const std::string name = MendSiteName(answer);
  TLog::AddText("Renamed to " + answer + " on the service: " + path, "OnAddSiteSTask");
  if (&later == &t) {
    t.name = name;
    if (!newTask) t.Save(SetOf({stpName}));
    return;
  }
  const std::string to = TMyProc::SafeToPath(twin.directory, name);
  CheckSitePlace(folder, to, true);
  if (!TLocalProc::MyRenameFile(path, to, folder).empty()) throw TRenameFileException(path);
  if (!Rename(twin, twin.directory, name)) throw TSyncException("Unable to rename the task", to);
}

// Twins whose names differ in letter case only: this disk would hold both,
// the service and the other computers would not. The file here of t's name
// in another case is the service's other file while that file keeps its
// name; then the later of the two yields, as for twins of one spelling.
static void SeparateTwinsInOtherCase(TSyncFolder* folder, TSyncTask& t, bool newTask) {
  // The task's look-up first: the folder is listed only when it names a file
  // in another case, not for every new file the history brings.
  std::unique_ptr<TSyncTask> held =
      SyncOrNull() ? Sync().List.GetSTask(t.name, t.directory, true, satLocal) : nullptr;
  if (!held || held->id <= 0 || held->id == t.id || held->name == t.name) return;
  const std::string here = TMyProc::SafeToPath(t.directory, held->name);
  if (!ExistsFileDirName(here, true) || TLocalProc::CaseClashes(t.directory, t.name).size() != 1) return;
  std::unique_ptr<TMyItem> item;
  std::unique_ptr<TSyncTask> other = ServiceFileHere(t, item);
  if (!other || other->name != held->name || !item || item->GetRemoved() || item->parentId != t.parentId ||
      MendSiteName(item->name) != other->name)
    return;
  CheckSitePlace(folder, here, false);
  WaitWhileOpenForWriting(here);
  SeparateServiceTwins(folder, t, *other, here, newTask);
}

// The stopped task here holds a service file of its own (its id, or a new
// file's upload), other than t's and of another content, still there: two
// computers sent one name at once and this computer's file was excluded
// since. It is not t's file.
static bool HoldsOtherServiceFile(TSyncTask& stored, const TSyncTask& t) {
  if (!stored.isFile || !t.isFile || SameText(stored.md5, t.md5)) return false;
  const int64_t id = stored.id > 0 ? stored.id : GetUploadId(stored);
  if (id <= 0 || id == t.id) return false;
  IMyWeb web = CommonMyWeb();
  bool failed = false;
  std::unique_ptr<TMyItem> item = web ? web->getItemInfo(id, true, failed) : nullptr;
  if (failed || !web) throw TEmptyException();
  return item && !item->GetRemoved();
}

// Another task here holds t's place, and the service no longer has its
// item: the web deleted it, and that deletion's record comes after the one
// bringing t (another computer's move may come as a new item and then a
// deletion), or this computer's refused move of it is not settled yet.
// Taken as already here, t would share the local item with that task, and
// the deletion would then take it away. The task steps aside with its item
// under a conflicted copy's name, where the deletion finds it (and keeps an
// edit made here), and t comes down to its own name.
static void SetDeletedHolderAside(TSyncFolder* folder, const TSyncTask& t, const std::string& path) {
  if (!ExistsFileDirName(path, t.isFile)) return;
  std::unique_ptr<TSyncTask> holder =
      SyncOrNull() ? Sync().List.GetSTask(t.name, t.directory, t.isFile, satBoth) : nullptr;
  if (!holder || holder->id <= 0 || holder->id == t.id || holder->isFile != t.isFile || holder->name != t.name ||
      Stopped(*holder) || holder->GetNewOnSite() || holder->GetFileShortcut() || holder->GetFolderShortcut() ||
      IsSharedForCurrentUser(*holder))
    return;
  IMyWeb web = CommonMyWeb();
  bool failed = false;
  std::unique_ptr<TMyItem> item = web ? web->getItemInfo(holder->id, holder->isFile, failed) : nullptr;
  if (failed || !web) throw TEmptyException();
  if (item && !item->GetRemoved()) return;
  CheckSitePlace(folder, path, false);
  if (t.isFile) WaitWhileOpenForWriting(path);
  const std::string copy = TLocalProc::RenameToConflictedCopy(t.directory, t.name, t.isFile);
  if (copy.empty()) throw TRenameFileException(path);
  TNameReservation reserved(copy);
  CheckSitePlace(folder, copy, true);
  if (t.isFile ? !TLocalProc::MyRenameFile(path, copy, folder).empty()
               : !TLocalProc::MyRenameDir(path, copy, folder).empty())
    throw TRenameFileException(path);
  // Events of what the folder holds follow it.
  if (!t.isFile && folder) DB().UpdateSQTaskDirectory(path, copy, folder->ID);
  if (!Rename(*holder, holder->directory, TMyProc::ExtractFileName(copy))) {
    // The item goes back to its task, which would otherwise take the new
    // item's place in its deletion.
    if (t.isFile) TLocalProc::MyRenameFile(copy, path, folder);
    else if (TLocalProc::MyRenameDir(copy, path, folder).empty() && folder)
      DB().UpdateSQTaskDirectory(copy, path, folder->ID);
    throw TSyncException("Unable to rename the task", copy);
  }
  TLog::AddText("id: " + std::to_string(holder->id) + "; its service item is deleted; renamed to " + copy,
                "OnAddSiteSTask");
}

// ---- The appliers

// The file here at the place of a service file coming down, which is not
// this computer's version of it, is kept under a conflicted copy's name and
// sent as a new file; the service's file then comes down under its own name.
void SetLocalFileAside(TSyncFolder* folder, const std::string& directory, const std::string& name,
                       const std::string& caller) {
  const std::string path = TMyProc::SafeToPath(directory, name);
  const std::string copy = TLocalProc::RenameToConflictedCopy(directory, name, true);
  TNameReservation reserved(copy);
  CheckSitePlace(folder, copy, true);
  TLog::AddText("Renamed to " + copy, caller);
  // Only the old name's half is the program's own: the monitor then
  // reports the copy as a new file, never as a rename that a late
  // queue pass would apply to the service's file of that name.
  TIgnoreEvents* expected = folder ? folder->IgnoreEvents.get() : nullptr;
  if (expected) expected->AddEvent(path, shtaRenamedOld);
  if (!TLocalProc::MyRenameFile(path, copy, nullptr).empty()) {
    if (expected) expected->DeleteEvent(path, shtaRenamedOld);
    throw TRenameFileException(path);
  }
  // The upload still waiting for the local file went with it into
  // the copy, which is sent as a new file: left, it would try the
  // service file's name until it was excluded.
  // An upload ended there meanwhile would leave the file's content twice.
  if (std::unique_ptr<TSyncTask> own = SyncOrNull() ? Sync().List.GetSTask(name, directory, true, satLocal) : nullptr;
      own && own->GetNewOnLocal()) {
    const int64_t upload = RememberUploadWithdrawnBySettingAside(*own);
    SetDeleted(*own);
    if (upload > 0) {
      try {
        (void)DeleteWithdrawnUpload(upload);
      } catch (const TEmptyException&) {
        throw;
      } catch (const std::exception& e) {
        // Its record in the change history deletes it later.
        TLog::AddException(caller + " > DeleteWithdrawnUpload", &e);
      }
    }
  }
}

bool OnAddSiteSTask(TSyncFolder* folder, TSyncTask& t, bool newTask, bool full, const std::string& user,
                    bool subItems) {
  try {
    if (!folder) throw TSyncException("Unable to find SFolder");
    t.SFolder_id = folder->ID;
    const bool badge = BadgeFlag(folder);
    const bool analysing = Analysing(folder);
    bool alreadyLocal = false;
    std::unique_ptr<TSyncTask> parent = GetParent(t);
    const std::string unusable = UnusableSiteName(t.name);
    if (!parent) {
      SetDoNotSync(t, setParentNotFound);
    } else if (!unusable.empty()) {
      // Refused once: no disk takes the name, and a retry would hold back
      // every later change of the service.
      LogSiteName(t.id, t.name, unusable + ", left out");
      t.directory = parent->GetPath();
      SetDoNotSync(t, unusable);
    } else {
      t.directory = parent->GetPath();
      if (!newTask) t.Save(SetOf({stpDirectory}));
      std::string checked;
      CheckNameSiteSTask(folder, t, t.name, "", checked);
      if (checked != t.name) {
        t.name = checked;
        if (!newTask) t.Save(SetOf({stpName}));
      }
      const std::string place = TMyProc::SafeToPath(t.directory, t.name);
      if (newTask && t.parentId == SharedWithMeID && ExistsFileDirName(place, false))
        t.name = TMyProc::ExtractFileName(TLocalProc::RenameIfDuplicate(place, t.isFile, false));
      if (!analysing) {
        std::unique_ptr<TSyncTask> stored = SyncOrNull()
                                                ? Sync().List.GetSTask(t.name, t.directory, t.isFile, satBoth)
                                                : nullptr;
        if (stored && stored->id != t.id && !IsSharedForCurrentUser(*stored) && Stopped(*stored)) {
          if (!HoldsOtherServiceFile(*stored, t)) {
            UnifyWithSite(*stored, t);
            return true;
          }
          // Unified, it would take the other computer's file id and leave its
          // own file to nobody. The stopped one stays as it is; t takes a
          // conflicted copy's name, on the service too, and comes down.
          SeparateServiceTwins(folder, t, *stored, TMyProc::SafeToPath(t.directory, t.name), newTask, true);
        }
      }
      t.Status = stsNew;
      t.Action = staDownload;
      if (!newTask) t.Save(SetOf({stpStatus, stpAction, stpSFolderId}));
      if (!Stopped(t)) {
        if (Stopped(*parent)) SetDoNotSync(t, sstParent, false, false);
        else SetUpdated(*parent, true, badge);
      }
    }
    if (Stopped(t)) {
      if (newTask) t.Save(0, true);
      return true;
    }

    const std::string path = TMyProc::SafeToPath(t.directory, t.name);
    if (!analysing) SetDeletedHolderAside(folder, t, path);
    if (t.isFile) {
      if (!analysing && !ExistsFileDirName(path, true)) SeparateTwinsInOtherCase(folder, t, newTask);
      if (!analysing && ExistsFileDirName(TMyProc::SafeToPath(t.directory, t.name), true)) {
        CheckSitePlace(folder, path, false);
        WaitWhileOpenForWriting(path);
        std::string localMd5;
        if (!t.md5.empty()) {
          localMd5 = TLocalProc::GetFileMD5(path, 15);
          if (localMd5.empty()) throw TCalcMd5Exception(path);
        }
        if (t.md5.empty() || SameText(localMd5, t.md5)) {
          alreadyLocal = true;
        } else {
          std::unique_ptr<TMyItem> item;
          std::unique_ptr<TSyncTask> other = ServiceFileHere(t, item);
          if (other && item && !item->GetRemoved() && item->parentId == t.parentId &&
              MendSiteName(item->name) == other->name) {
            SeparateServiceTwins(folder, t, *other, path, newTask);
          } else {
            if (other && item && !item->GetRemoved()) FollowServiceItem(*other, *item, t.name);
            if (ExistsFileDirName(path, true)) SetLocalFileAside(folder, t.directory, t.name, "OnAddSiteSTask");
          }
        }
      }
    } else {
      // An existing folder is taken as it is, a link at its place never.
      CheckSitePlace(folder, path, true);
      if (TLocalProc::MyCreateDir(path, full ? folder : nullptr).empty()) {
        alreadyLocal = true;
        uint8_t index = 0;
        if (TSync* sync = SyncOrNull())
          if (auto active = sync->GetActiveSFolder())
            if (TMyProc::GetAdvancedDir(path, active->PCFolder, index))
              TLocalProc::SetFolderIcon(path, index, index, false, "");
      } else {
        throw TCreateFolderException(t.name);
      }
    }
    if (newTask) t.Save(0, true);
    if (!full) return true;
    t.ResetRetry();
    if (alreadyLocal) {
      if (t.isFile) {
        t.dateLocal = TLocalProc::GetFileDateTime(path);
        t.Save(SetOf({stpDateLocal}));
        SetSynced(t, badge);
      } else {
        t.dateLocal = Now();
        t.Save(SetOf({stpDateLocal}));
        if (subItems) {
          SetAnalyzing(t);
          if (!AnalyzeSubTasks(t, satSite)) throw TSyncException("AddSiteSubItemsOnLocal: " + t.name);
        }
        CheckIfDirSynced(t, badge);
      }
    }
    if (newTask && !analysing) AddAsSHTask(t, shtaAdded, sqsSite, user);
    if (!analysing && t.isFile) Synchronize(t, -1, false);
    return true;
  } catch (const TDBException& e) {
    TLog::AddException("OnAddSiteSTask", &e);
    CheckIfParentSynced(t);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("OnAddSiteSTask", &e);
    if (full && e.what() != SaveListText()) IncRetry(t, e);
    return false;
  }
}

bool OnCopySiteSTask(TSyncTask& source, TSyncTask& t, bool history, const std::string& user) {
  try {
    std::unique_ptr<TSyncTask> parent = GetParent(t);
    if (!parent) {
      SetDoNotSync(t, setParentNotFound);
    } else {
      t.directory = parent->GetPath();
      if (Stopped(*parent)) SetDoNotSync(t, sstParent, false, false);
      else SetUpdated(*parent, true, true);
    }
    std::shared_ptr<TSyncFolder> folder;
    if (!Stopped(t)) {
      folder = SyncOrNull() ? Sync().List.GetSFolder(t.directory) : nullptr;
      if (!folder) throw TSyncException("Unable to find SFolder", t.directory);
      t.SFolder_id = folder->ID;
      t.Status = stsNew;
      t.Action = staDownload;
      std::unique_ptr<TSyncTask> stored = Sync().List.GetSTask(t.name, t.directory, t.isFile, satBoth);
      if (stored && stored->id != t.id && Stopped(*stored)) {
        UnifyWithSite(*stored, t);
        return true;
      }
      if (Stopped(source)) {
        if (!OnAddSiteSTask(folder.get(), t, true, true, "", false)) throw TEmptyException();
        return true;
      }
    }
    t.Save(0, true);
    if (!Stopped(t)) {
      const std::string sourcePath = source.GetPath();
      std::string checked;
      CheckNameSiteSTask(folder.get(), t, "", "", checked);
      if (checked != t.name) {
        t.name = checked;
        t.Save(SetOf({stpName}));
      }
      const std::string newPath = TMyProc::SafeToPath(t.directory, t.name);
      if (t.isFile) {
        if (!ExistsFileDirName(sourcePath, true)) {
          if (!OnAddSiteSTask(folder.get(), t, false, true, "", false)) throw TEmptyException();
          return true;
        }
        if (!ExistsFileDirName(newPath, true)) {
          CheckSitePlace(folder.get(), newPath, true);
          if (!TLocalProc::MyCopyFile(sourcePath, newPath, t.SFolder_id)) throw TCopyFileException(sourcePath);
          t.dateLocal = source.dateLocal;
        } else if (t.md5.empty() || !SameText(TLocalProc::GetFileMD5(newPath, 15), t.md5)) {
          // A file of other content stands there, one the service never got
          // (its own event may never come): it is set aside and kept, and
          // the copy comes down, as for a new file of the service.
          if (!OnAddSiteSTask(folder.get(), t, false, true, "", false)) throw TEmptyException();
          return true;
        }
      } else {
        CheckSitePlace(folder.get(), newPath, true);
        if (!TLocalProc::MyCreateDir(newPath, t.SFolder_id).empty()) throw TCreateFolderException(newPath);
        t.dateLocal = Now();
      }
      SetSynced(t, true);
    }
    if (history) AddAsSHTask(t, shtaCopied, sqsSite, user, source.GetPath());
    return true;
  } catch (const std::exception& e) {
    if (!IsSilent(e)) {
      TLog::AddException("OnCopySiteSTask", &e);
      IncRetry(t, e);
    }
    return false;
  }
}

// A local edit the service never received (or a file made here in the
// place of a service file that never came down) outlives the service's
// file: the file stays and is sent as a new one, under a local id, so that
// the deletion's own records no longer find it. `sentIntoTheBin`: the service
// received the edit only into its recycle bin, with the file. False when
// there is no such edit.
bool KeepLocalEditAsNew(TSyncTask& t, bool sentIntoTheBin = false) {
  if (!t.isFile || t.GetFileShortcut()) return false;
  const std::string path = t.GetPath();
  if (!ExistsFileDirName(path, true)) return false;
  // Synced and marked for upload: a run ended before the edit's mark was
  // all stored (see UpdateLocal); the file holds the figures of the edit.
  bool edited = sentIntoTheBin || ((t.Status == stsUpdated || t.Status == stsSynced) && t.Action == staUpload);
  if (t.GetNewOnSite()) {
    // The service's file never came down: a file at its place is this
    // computer's own, unless it holds the service's content (placed by a
    // download whose end was not recorded).
    WaitWhileOpenForWriting(path);
    edited = sentIntoTheBin || LocalFileChanged(t, path, t.md5, t.size);
  } else if (!edited) {
    WaitWhileOpenForWriting(path);
    // With the service's newer version still to come down, the task holds
    // that version: the disk holds what both sides last held, and only a
    // change from that is the user's.
    const bool awaited = t.Status == stsUpdated && t.Action == staDownload && !t.syncedMd5.empty();
    edited = awaited ? LocalFileChanged(t, path, t.syncedMd5, -1) : LocalFileChanged(t, path, t.md5, t.size);
  }
  if (!edited) return false;
  DeleteDTask(t);
  TDBTransaction tx;
  const int64_t oldId = t.id;
  // A deletion already applied took the task's row: it is written anew.
  const bool rowGone = t.Status == stsDeleted;
  t.id = Sync().List.getNextCurLocalID();
  t.Status = stsNew;
  t.Action = staUpload;
  t.DTask_id = 0;
  t.size = TLocalProc::GetFileSizeByName(path);
  // The kept file's own checksum and time: its next edit may keep both its
  // size and its time in whole seconds, and only the checksum tells it.
  t.md5 = TLocalProc::GetFileMD5(path, 15);
  t.dateLocal = TLocalProc::GetFileDateTime(path);
  t.syncedMd5.clear();
  if (rowGone)
    t.Save(0, true);
  else
    t.Save(SetOf({stpStatus, stpId, stpAction, stpDTaskId, stpSize, stpMD5, stpSyncedMD5, stpDateLocal}), false,
           oldId);
  tx.Commit();
  TLog::AddText("Kept as a new file: " + path, "KeepLocalEditAsNew");
  Synchronize(t, -1, false);
  return true;
}

// A program that wrote the file after the check for local edits wrote into
// what went to the trash, or still writes it there: it is checked again
// where nothing reaches it by its name any more, and an edit comes back
// and is sent as a new file. `checked` is the file's stamp from before that
// check: the same stamp spares reading the file again. False when there is
// no such edit.
static bool KeepEditMadeWhileTrashing(TSyncTask& t, const std::string& path, const std::string& trashed,
                                      const platform::TFileStamp& checked) {
  bool edited = true;
  try {
    WaitWhileOpenForWriting(trashed);
    const platform::TFileStamp now = platform::StampOf(trashed);
    edited = !(checked.Exists && now.Exists && now.Inode == checked.Inode && now.Size == checked.Size &&
               now.MTimeNs == checked.MTimeNs) &&
             LocalFileChanged(t, trashed, t.md5, t.size);
  } catch (const std::exception& e) {
    TLog::AddException("KeepEditMadeWhileTrashing", &e);
  }
  if (!edited) return false;
  std::shared_ptr<TSyncFolder> folder = FolderOf(t);
  TIgnoreEvents* expected = folder ? folder->IgnoreEvents.get() : nullptr;
  if (expected) expected->AddEvent(path, shtaAdded);
  platform::TTrashEntry entry;
  entry.Name = TMyProc::ExtractFileName(trashed);
  entry.FilesPath = trashed;
  if (!platform::RestoreFromTrash(entry, path)) {
    if (expected) expected->DeleteEvent(path, shtaAdded);
    TLog::AddText("An edit made during the deletion stays in the trash: " + trashed, "KeepEditMadeWhileTrashing");
    return false;
  }
  return KeepLocalEditAsNew(t);
}

// What the check for unsent files saw of each file below a folder, by its
// path inside the folder: its stamp, and the content its task holds.
struct TSeenFile {
  platform::TFileStamp stamp;
  std::string md5;
  int64_t size = -1;
};
using TSeenFiles = std::map<std::string, TSeenFile>;

static TSeenFiles SeenFiles(const std::string& root) {
  TSeenFiles seen;
  try {
    for (const TLocalWalkItem& w : TLocalProc::WalkTree(root, false)) {
      if (!w.isFile) continue;
      TSeenFile& f = seen[w.Path().substr(root.size())];
      f.stamp = platform::StampOf(w.Path());
      if (std::unique_ptr<TSyncTask> stored = DB().GetSTaskByName(w.name, w.directory, true, nullptr, satBoth)) {
        f.md5 = stored->md5;
        f.size = stored->size;
      }
    }
  } catch (const std::exception& e) {
    TLog::AddException("SeenFiles", &e);
  }
  return seen;
}

// The folder's files written after the check for unsent files went to the
// trash with it, or are still written there: once nothing writes them, each
// such file (or one made since) comes back beside the folder under its
// conflict name and is sent as a new file, as the unsent ones were.
static void KeepEditsMadeWhileTrashingFolder(const TSyncTask& t, const std::string& trashed, const TSeenFiles& seen) {
  std::vector<TLocalWalkItem> files;
  try {
    for (int64_t waited = 0; platform::IsFileOpenForWritingWithin(trashed); waited += kOpenWaitStepMs) {
      if (waited >= SiteOpenFileWaitMs()) break;  // compared as they stand
      TMyProc::MySleep(kOpenWaitStepMs, 50);
    }
    files = TLocalProc::WalkTree(trashed, false);
  } catch (const std::exception& e) {
    TLog::AddException("KeepEditsMadeWhileTrashingFolder", &e);
  }
  for (const TLocalWalkItem& w : files) {
    if (!w.isFile) continue;
    const std::string at = w.Path();
    auto it = seen.find(at.substr(trashed.size()));
    bool edited = true;
    try {
      if (it != seen.end()) {
        const TSeenFile& was = it->second;
        const platform::TFileStamp now = platform::StampOf(at);
        edited = !(was.stamp.Exists && now.Exists && now.Inode == was.stamp.Inode && now.Size == was.stamp.Size &&
                   now.MTimeNs == was.stamp.MTimeNs) &&
                 (was.md5.empty() || LocalFileChanged(t, at, was.md5, was.size));
      }
    } catch (const std::exception& e) {
      TLog::AddException("KeepEditsMadeWhileTrashingFolder", &e);
    }
    if (!edited) continue;
    const std::string copy = TLocalProc::RenameToConflictedCopy(t.directory, w.name, true);
    TNameReservation held(copy);
    const std::string error = platform::MoveItem(at, copy);
    if (error.empty())
      TLog::AddText("Kept " + copy + ": written while its folder went to the trash", "KeepEditsMadeWhileTrashingFolder");
    else
      TLog::AddText("An edit made during the deletion stays in the trash: " + at + ": " + error,
                    "KeepEditsMadeWhileTrashingFolder");
  }
}

bool OnDeleteSiteSTask(TSyncTask& t, const std::string& user, const std::string& caller,
                       const std::function<std::vector<std::string>()>& alsoKeep) {
  try {
    CheckStopProcess(true, false);
    SetParentUpdated(t, true);
    const bool wasDeleted = t.Status == stsDeleted;
    // Renamed here only in letter case, with no queued event of that rename
    // (it went with a run that ended): the task follows the disk, so that
    // the deletion finds the item, as it does when such a rename reaches the
    // service after the deletion.
    if (!wasDeleted && !Stopped(t) && !t.GetFileShortcut() && !t.GetFolderShortcut() &&
        !TSQLiteDB::InMainTransaction() && !ExistsFileDirName(t.GetPath(), t.isFile))
      if (std::string here = PlaceInOtherCase(t, t.name, t.isFile);
          !here.empty() && !TSyncQueue().PendingLocalEvents().Names(here))
        Rename(t, t.directory, TMyProc::ExtractFileName(here));
    const platform::TFileStamp checked = t.isFile ? platform::StampOf(t.GetPath()) : platform::TFileStamp{};
    if (!Stopped(t) && KeepLocalEditAsNew(t)) return true;
    if (!Stopped(t) && t.isFile && alsoKeep && !alsoKeep().empty() && KeepLocalEditAsNew(t, true)) return true;
    if (Stopped(t)) {
      if (!wasDeleted) {
        SetDeleted(t);
        AddAsSHTask(t, shtaDeleted, sqsSite, user);
      }
    } else {
      TSyncDeleteLocal action;
      if (t.GetNewOnSite()) action = sdlYes;
      else if (GBatchAnswer) action = *GBatchAnswer;
      else if (user.empty() || IsSharedForCurrentUser(t)) action = sdlYes;
      else action = AskOnMainThread(t, false);

      // Unanswered: this deletion waits, counted as a retry, for the next
      // time it is asked; the others go on.
      if (action == sdlLater) throw TSyncException("The deletion waits for an answer", t.name);

      if (action == sdlNo) {
        SetDoNotSync(t, sstManually, false, false);
        return true;
      }
      if (action == sdlRestore) {
        if (!RestoreOnServer(t)) throw TSyncException(Translation()->Errors.restoreItemsOnSite);
        return true;
      }
      const std::string path = t.GetPath();
      std::shared_ptr<TSyncFolder> folder = FolderOf(t);
      const bool ownFolder = !t.isFile && !t.GetFolderShortcut() && !t.IsInSharedWithMeFolder();
      const TSeenFiles seen = ownFolder && ExistsFileDirName(path, false) ? SeenFiles(path) : TSeenFiles();
      // Checked before anything changes: a refused place or a file still
      // being written leaves the task as it is.
      if (!t.GetFolderShortcut() && (ExistsFileDirName(path, t.isFile) || IsLink(path))) {
        CheckSitePlace(folder.get(), path, false);
        if (t.isFile) WaitWhileOpenForWriting(path);
      }
      // What the service never got of the folder's content stays, beside it;
      // beside a shared folder that is gone nothing could be sent, so its
      // content goes to the trash whole.
      if (ownFolder) {
        std::vector<std::string> keep = UnsentLocalFiles(t);
        if (alsoKeep) {
          const std::vector<std::string> also = alsoKeep();
          keep.insert(keep.end(), also.begin(), also.end());
        }
        if (!KeepUnsentFiles(t, keep)) throw TDeleteFolderException(path);
      }
      TSQLiteDB& db = DB();
      std::string trashed;
      db.BeginTransaction(tlConfig);
      try {
        if (!wasDeleted) {
          SetDeleted(t);
          AddAsSHTask(t, shtaDeleted, sqsSite, user);
        }
        if (t.isFile) {
          if (!TLocalProc::MyDeleteFile(path, t.SFolder_id, true, &trashed).empty())
            throw TDeleteFileException(path);
        } else if (t.GetFolderShortcut()) {
          BreakSubSynchronization(t, nullptr, false, true);
        } else if (!TLocalProc::MyDeleteDir(path, t.SFolder_id, true, &trashed).empty()) {
          throw TDeleteFolderException(path);
        }
      } catch (...) {
        // The item stays on the disk: so does its task.
        if (!wasDeleted) {
          t.Status = stsSynced;
          try {
            t.Save(0, true);
          } catch (const std::exception& e) {
            TLog::AddException("OnDeleteSiteSTask", &e);
          }
        }
        db.EndTransaction(tlConfig);
        throw;
      }
      db.EndTransaction(tlConfig);
      if (!trashed.empty() && !t.isFile && ownFolder) KeepEditsMadeWhileTrashingFolder(t, trashed, seen);
      if (!trashed.empty() && t.isFile && !t.GetNewOnSite() && !t.GetFileShortcut() &&
          KeepEditMadeWhileTrashing(t, path, trashed, checked))
        return true;
    }
    if (!Stopped(t)) t.ResetRetry();
    TLog::AddText("id: " + std::to_string(t.id) + "; " + t.directory + "/" + t.name, "OnDeleteSiteSTask > " + caller);
    return true;
  } catch (const std::exception& e) {
    FailCounted(t, e, "OnDeleteSiteSTask");
    return false;
  }
}

// Events of the disk inside a folder the service renamed still name its
// old place: they follow it, or a new file there is never sent.
// The item is already at its new place, so a failure here only is logged.
static void FollowQueuedEvents(const std::string& oldPath, const std::string& newPath, int64_t folderId) {
  if (!DB().UpdateSQTaskDirectory(oldPath, newPath, folderId))
    TLog::AddText("The queued events of " + oldPath + " were not moved along", "FollowQueuedEvents");
}

// The same for a folder taken from its place in another letter case (renamed
// so here, that rename not applied yet): the events stored under the task's
// spelling before that rename are the folder's too.
static void FollowQueuedEvents(const std::string& taskPath, const std::string& from, const std::string& to,
                               int64_t folderId) {
  FollowQueuedEvents(from, to, folderId);
  if (taskPath != from && !TSyncQueue().FollowEarlierSpelling(taskPath, to, folderId))
    TLog::AddText("The queued events of " + taskPath + " were not moved along", "FollowQueuedEvents");
}

bool STaskExists(TSyncTask& t, std::string& name, const std::string& directory) {
  for (int round = 0; round < kMaxServiceRenames; ++round) {
    const bool lookAsFile = t.isFile || t.GetFolderShortcut();
    std::unique_ptr<TSyncTask> other = Sync().List.GetSTask(name, directory, lookAsFile, satBoth);
    if (!other || (other->id == t.id && other->isFile == t.isFile)) return false;
    if (Stopped(*other)) {
      UnifyWithSite(*other, t);
      return true;
    }
    if (directory != t.directory) {
      IMyWeb web = CommonMyWeb();
      bool failed = false;
      std::unique_ptr<TMyItem> item = web ? web->getItemInfo(t.id, t.isFile, failed) : nullptr;
      if (failed || !web) throw TEmptyException();
      if (!item) return true;
      if (item->name != t.name) {
        t.name = item->name;
        name = MendSiteName(item->name);
        continue;
      }
    }
    std::shared_ptr<TSyncFolder> folder = FolderOf(t);
    // Nothing of the item is on the disk yet (its download is to come): a
    // new file here that holds the name is set aside instead, as when a new
    // service file meets it, and the item comes down under its own name.
    // So too when it moves in from another folder: renamed on its way, it
    // would leave its folder as a deletion and arrive as a new file (a move
    // is told by its name).
    const std::string held = TMyProc::SafeToPath(directory, other->name);
    const bool onDisk = ExistsFileDirName(TMyProc::SafeToPath(t.directory, t.name), true);
    if (t.isFile && (onDisk ? directory != t.directory : t.GetNewOnSite()) && other->isFile &&
        other->GetNewOnLocal() && ExistsFileDirName(held, true)) {
      CheckSitePlace(folder.get(), held, false);
      WaitWhileOpenForWriting(held);
      SetLocalFileAside(folder.get(), directory, other->name, "OnMoveSiteSTask");
      return false;
    }
    const std::string copy = TLocalProc::RenameToConflictedCopy(directory, name, t.isFile);
    TNameReservation reserved(copy);
    CheckSitePlace(folder.get(), copy, true);
    // Moving in: the move takes the item and its task to the copy's name
    // together (renamed on its way alone, the item left its task behind and
    // came in as a new one). The service's item takes that name first.
    if (directory != t.directory && !t.GetFileShortcut() && !t.GetFolderShortcut()) {
      const std::string copyName = TMyProc::ExtractFileName(copy);
      std::string answer = copyName;
      if (!Stopped(t) && t.id > 0) {
        IMyWeb web = CommonMyWeb();
        if (!web) throw TEmptyException();
        answer = web->renameEx(t.id, copyName, t.isFile);
        if (answer.empty()) {
          auto tr = Translation();
          throw TSyncException(t.isFile ? tr->Errors.renameFileOnSite : tr->Errors.renameFolderOnSite, t.GetPath());
        }
      }
      name = MendSiteName(answer);
      TLog::AddText("id: " + std::to_string(t.id) + "; moves in as " + name + ": another task holds " + other->name,
                    "OnMoveSiteSTask");
      return false;
    }
    const std::string current = TMyProc::SafeToPath(t.directory, t.name);
    CheckSitePlace(folder.get(), current, false);
    TLog::AddText("Renamed to " + copy, "OnRenameSiteSTask");
    if (t.isFile || t.GetFolderShortcut()) {
      if (!TLocalProc::MyRenameFile(current, copy, nullptr).empty()) throw TRenameFileException(current);
    } else if (!TLocalProc::MyRenameDir(current, copy, nullptr).empty()) {
      throw TRenameFolderException(current);
    }
    return true;
  }
  throw TSyncException("The service keeps renaming the item", name);
}

// A file at the place a file moves to that no task holds (made here, its
// event not read yet): the move would replace it, unsent. It is kept under a
// conflicted copy's name unless it holds what the moving file holds.
static void KeepUnknownFileInTheWay(TSyncFolder* folder, const std::string& from, const std::string& to) {
  if (from == to || !ExistsFileDirName(to, true)) return;
  std::error_code ec;
  if (fs::equivalent(from, to, ec)) return;
  CheckSitePlace(folder, to, false);
  WaitWhileOpenForWriting(to);
  const std::string held = TLocalProc::GetFileMD5(to, 15);
  if (!held.empty() && SameText(held, TLocalProc::GetFileMD5(from, 15))) return;
  SetLocalFileAside(folder, TMyProc::MyExtractFileDir(to), TMyProc::ExtractFileName(to), "OnMoveSiteSTask");
}

// The same for a folder moving onto a folder here that no task holds: the
// move merges the two, a moving file replacing one of its name there.
static void KeepUnknownFilesInTheWay(TSyncFolder* folder, const std::string& from, const std::string& to) {
  if (from == to || !ExistsFileDirName(to, false)) return;
  std::error_code ec;
  if (fs::equivalent(from, to, ec)) return;
  for (const TLocalWalkItem& item : TLocalProc::WalkTree(from, true)) {
    const std::string path = item.Path();
    if (item.isFile && path.compare(0, from.size(), from) == 0)
      KeepUnknownFileInTheWay(folder, path, to + path.substr(from.size()));
  }
}

// The same for a rename here, which never replaces a file: a file in the
// way that holds what the renamed file holds goes to the trash, as a move
// would replace it. A file a task names in that very spelling is left.
static void ClearUnknownFileInTheWay(TSyncFolder* folder, const std::string& from, const std::string& to) {
  const std::string name = TMyProc::ExtractFileName(to);
  if (std::unique_ptr<TSyncTask> holder =
          SyncOrNull() ? Sync().List.GetSTask(name, TMyProc::MyExtractFileDir(to), true, satBoth) : nullptr;
      holder && holder->name == name)
    return;
  KeepUnknownFileInTheWay(folder, from, to);
  std::error_code ec;
  if (from == to || !ExistsFileDirName(to, true) || fs::equivalent(from, to, ec)) return;
  if (!TLocalProc::MyDeleteFile(to, folder, true).empty()) throw TRenameFileException(from);
}

// Where the item stands on the disk when its old name is not there: under
// that name in another letter case (renamed so here, its event not applied
// yet, or while the program was not running). Empty when no single such item
// of its kind is there, or another task holds that name.
static std::string PlaceInOtherCase(const TSyncTask& t, const std::string& name, bool asFile) {
  if (t.GetNewOnSite()) return {};
  const std::vector<std::string> names = TLocalProc::CaseClashes(t.directory, name);
  if (names.size() != 1) return {};
  const std::string path = TMyProc::SafeToPath(t.directory, names.front());
  if (!ExistsFileDirName(path, asFile)) return {};
  std::unique_ptr<TSyncTask> holder =
      SyncOrNull() ? Sync().List.GetSTask(names.front(), t.directory, asFile, satBoth) : nullptr;
  if (holder && !(holder->id == t.id && holder->isFile == t.isFile)) return {};
  return path;
}

// A folder gone here before the service's rename or move of it came (its
// removal's event not read or not handled yet): that event names the old
// place, where no task is left, and the task stood at the new place with no
// folder, failing every later record into it. The removal is applied now, at
// the new place, as the folder's own event would have applied it: what the
// service holds in it that this computer never saw comes back.
static void ApplyRemovalOfGoneFolder(TSyncTask& t) {
  if (t.isFile || t.GetFolderShortcut() || Stopped(t) || t.GetNewOnSite() || t.id <= 0) return;
  if ((t.Status != stsSynced && t.Status != stsUpdated) || TSQLiteDB::InMainTransaction()) return;
  if (ExistsFileDirName(t.GetPath(), false) || !PlaceInOtherCase(t, t.name, false).empty()) return;
  OnDeleteLocalSTask(t, "GoneBeforeTheServiceMovedIt", false);
}

bool OnRenameSiteSTask(TSyncTask& t, const std::string& aNewName, const std::string& aOldName,
                       const std::string& user) {
  try {
    const std::string oldName = aOldName.empty() ? t.name : aOldName;
    const std::string oldPath = TMyProc::SafeToPath(t.directory, oldName);
    std::string newName = aNewName;
    if (t.GetFileShortcut()) {
      if (Utf8LowerCase(TMyProc::ExtractFileExt(t.shortcutTarget)) == Utf8LowerCase(TMyProc::ExtractFileExt(newName)))
        newName = TMyProc::ChangeFileExt(newName, TMyProc::ExtractFileExt(oldName));
      else
        SetShortcutTarget(t, "");
    } else if (t.GetFolderShortcut()) {
      newName += TMyProc::ExtractFileExt(oldName);
    }
    std::shared_ptr<TSyncFolder> folder = FolderOf(t);
    if (const std::string unusable = UnusableSiteName(newName); !unusable.empty()) {
      // The old name stays, on the service too, so that the sides agree.
      IMyWeb web = CommonMyWeb();
      const bool back = web && t.id > 0 && web->renameEx(t.id, oldName, t.isFile) == oldName;
      LogSiteName(t.id, newName, unusable + ", the rename is " + (back ? "undone on the service" : "left out"));
      return true;
    }
    std::string checked;
    CheckNameSiteSTask(folder.get(), t, newName, "", checked);
    newName = checked;
    if (STaskExists(t, newName, t.directory)) return true;
    SetParentUpdated(t, true);
    const bool changed = t.name != newName;
    bool renamedFileHere = false, folderGone = false;
    if (!Stopped(t)) {
      const std::string newPath = TMyProc::SafeToPath(t.directory, newName);
      const bool asFile = t.isFile || t.GetFolderShortcut();
      // Left where it was, the item renamed here in case only would be taken
      // for a new one and the renamed task for one deleted here. When the
      // service changed the case only, the queued event of the rename here
      // still finds the task and sends the name made here.
      auto placeHere = [&] {
        if (!SameText(newName, oldName) && !ExistsFileDirName(oldPath, asFile))
          if (std::string here = PlaceInOtherCase(t, oldName, asFile); !here.empty()) return here;
        return oldPath;
      };
      std::string from = placeHere();
      // A change of letter case is a rename on this disk too. A file that
      // left its name meanwhile (renamed here as the rename came) is looked
      // for once more where it is now; gone, it is left to its event.
      if (asFile && ExistsFileDirName(from, true) && from != newPath) {
        for (int round = 0; !renamedFileHere && ExistsFileDirName(from, true) && from != newPath; ++round) {
          CheckSitePlace(folder.get(), from, false);
          CheckSitePlace(folder.get(), newPath, true);
          WaitWhileOpenForWriting(from);
          ClearUnknownFileInTheWay(folder.get(), from, newPath);
          renamedFileHere = TLocalProc::MyRenameFile(from, newPath, t.SFolder_id).empty();
          if (renamedFileHere) break;
          if (round > 0 || ExistsFileDirName(from, true)) throw TRenameFileException(from);
          from = placeHere();
        }
      } else if (!t.isFile && ExistsFileDirName(from, false)) {
        CheckSitePlace(folder.get(), from, false);
        CheckSitePlace(folder.get(), newPath, true);
        if (!TLocalProc::MyRenameDir(from, newPath, t.SFolder_id).empty()) throw TRenameFolderException(from);
        FollowQueuedEvents(oldPath, from, newPath, t.SFolder_id);
      } else if (!asFile) {
        folderGone = !ExistsFileDirName(newPath, false);
      }
    }
    if (changed) {
      // An item renamed in case only whose own event waits (moved or deleted
      // here): that event finds the task under its new name and tells where
      // the item went, so it is not fetched again at its old place. A file
      // this rename took to its new name is compared all the same: an edit's
      // event of the old spelling no longer finds it.
      const bool asFile = t.isFile || t.GetFolderShortcut();
      const bool eventWaits = SameText(newName, oldName) && !Stopped(t) && !ExistsFileDirName(oldPath, asFile) &&
                              TSyncQueue().PendingLocalEvents().Names(oldPath, asFile);
      Rename(t, t.directory, newName);
      AddAsSHTask(t, shtaRenamedOld, sqsSite, user, oldName);
      if (!t.isFile && t.parentId == 0)
        if (TSync* sync = SyncOrNull()) sync->List.Save(false);
      if (!eventWaits || renamedFileHere) SendLocalEditAfterSiteMove(t);
    }
    if (!Stopped(t)) t.ResetRetry();
    if (auto parent = GetParent(t)) CheckIfDirSynced(*parent, true);
    // A change of letter case only: the removal's event still finds the task.
    if (folderGone && changed && !SameText(newName, oldName)) ApplyRemovalOfGoneFolder(t);
    return true;
  } catch (const std::exception& e) {
    FailCounted(t, e, "OnRenameSiteSTask: ");
    return false;
  }
}

// The queued renames of an item here that changed only its letter case
// (old name to new, one pair of rows each) follow the item into the folder
// the service moved it to: there they still find its task and send the name
// made here.
static void FollowQueuedCaseRenames(const std::string& oldDirectory, const std::string& name,
                                    const std::string& newDirectory) {
  TSyncQueue queue;
  std::string from = name;
  int64_t after = 0;
  while (std::unique_ptr<TSyncQueueTask> old = queue.GetQueueTask(shtaRenamedOld, sqsLocal, after, oldDirectory, from)) {
    std::unique_ptr<TSyncQueueTask> renamed = queue.GetTaskNextOfID(1, old->Id);
    if (!renamed || renamed->Action != shtaRenamedNew || renamed->Source != sqsLocal ||
        renamed->Directory != oldDirectory || !SameText(renamed->Name, from))
      return;
    for (TSyncQueueTask* e : {old.get(), renamed.get()}) {
      e->Directory = newDirectory;
      if (!DB().UpdateItem(*e, e->Id)) {
        TLog::AddText("The queued rename of " + from + " was not moved along", "FollowQueuedCaseRenames");
        return;
      }
    }
    from = renamed->Name;
    after = renamed->Id;
  }
}

bool OnMoveSiteSTask(TSyncTask& t, const std::string& newDirectory, const std::string& aOldDirectory,
                     const std::string& user, int64_t newParentId) {
  try {
    const std::string oldName = t.name;
    const int64_t oldParentId = t.parentId;
    std::shared_ptr<TSyncFolder> folder = FolderOf(t);
    std::string newName;
    CheckNameSiteSTask(folder.get(), t, t.name, newDirectory, newName);
    if (STaskExists(t, newName, newDirectory)) return true;
    SetParentUpdated(t, true);
    const bool moved = t.directory != newDirectory || t.parentId != newParentId;
    const std::string oldDirectory = aOldDirectory.empty() ? t.directory : aOldDirectory;
    const std::string oldPath = TMyProc::SafeToPath(oldDirectory, oldName);
    const std::string newPath = TMyProc::SafeToPath(newDirectory, newName);
    std::unique_ptr<TSyncTask> newParent = GetParent(t, newParentId);
    if (!newParent) {
      SetDoNotSync(t, setParentNotFound);
      return true;
    }
    // The target lies inside the folder here (moved into it here, that move
    // not settled with the service yet): the tasks would make a loop.
    if (!t.isFile) {
      std::unique_ptr<TSyncTask> at = GetParent(t, newParentId);
      for (int depth = 0; at && depth < 256; ++depth, at = GetParent(*at))
        if (at->id == t.id) throw TSyncException(Translation()->Errors.moveFolder, t.GetPath());
    }
    SetUpdated(*newParent, true, true);
    bool mustSync = false;
    if (!Stopped(t) && Stopped(*newParent)) {
      SetDoNotSync(t, sstParent, true, false);
    } else if (t.stopType == sstParent && !Stopped(*newParent)) {
      t.stopType = sstNone;
      t.Save(SetOf({stpStopType}));
      mustSync = true;
    }
    if (t.GetFolderShortcut() && SyncOrNull() && !Sync().List.ValidateDirectory(newDirectory, false)) {
      TSyncTask temp;
      temp.Assign(t);
      if (!BreakSubSynchronization(t, &temp, false, false)) throw TEmptyException();
      mustSync = true;
    }
    // A new web file whose download put it in place already, its task not
    // marked synced yet: left behind, it would stand where no task names it.
    const bool placedAlready = t.isFile && t.GetNewOnSite() && !Stopped(t) && !t.md5.empty() &&
                               TLocalProc::GetFileSizeByName(oldPath) == t.size &&
                               SameText(TLocalProc::GetFileMD5(oldPath, 15), t.md5);
    bool folderGone = false;
    if (!Stopped(t) && (!t.GetNewOnSite() || placedAlready)) {
      std::shared_ptr<TSyncFolder> newFolder = FolderOf(*newParent);
      const bool asFile = t.isFile || t.GetFolderShortcut();
      // Renamed here in letter case only, its event not applied yet: left
      // where it was, the item would be taken for a new one there and the
      // moved task would never find it. It moves under the name it has here,
      // and its queued rename follows it (the queue is not touched inside a
      // transaction of the main database: it then takes the service's name).
      std::string from = oldPath, to = newPath;
      if (oldDirectory == t.directory && !ExistsFileDirName(oldPath, asFile))
        if (std::string here = PlaceInOtherCase(t, oldName, asFile); !here.empty()) {
          from = here;
          if (newName == oldName && !TSQLiteDB::InMainTransaction())
            to = TMyProc::SafeToPath(newDirectory, TMyProc::ExtractFileName(here));
        }
      if (asFile) {
        if (ExistsFileDirName(from, true)) {
          CheckSitePlace(folder.get(), from, false);
          CheckSitePlace(newFolder ? newFolder.get() : folder.get(), to, true);
          WaitWhileOpenForWriting(from);
          KeepUnknownFileInTheWay(newFolder ? newFolder.get() : folder.get(), from, to);
          if (!TLocalProc::MyMoveFile(from, to, folder.get(), newFolder.get()).empty())
            throw TMoveFileException(from);
        }
      } else if (ExistsFileDirName(from, false)) {
        CheckSitePlace(folder.get(), from, false);
        CheckSitePlace(newFolder ? newFolder.get() : folder.get(), to, true);
        KeepUnknownFilesInTheWay(newFolder ? newFolder.get() : folder.get(), from, to);
        if (!TLocalProc::MyMoveDir(from, to, folder.get(), newFolder.get()).empty())
          throw TMoveFolderException(from);
        FollowQueuedEvents(oldPath, from, to, t.SFolder_id);
      } else {
        folderGone = !ExistsFileDirName(to, false);
      }
      if (to != newPath) FollowQueuedCaseRenames(oldDirectory, oldName, newDirectory);
    }
    if (moved) {
      if (newName != t.name) Rename(t, t.directory, newName);
      Move(t, newDirectory, "", newParentId);
      AddAsSHTask(t, shtaMoved, sqsSite, user, TMyProc::ExtractDirName(oldDirectory));
      SendLocalEditAfterSiteMove(t);
    }
    if (!Stopped(t)) {
      t.ResetRetry();
      if (mustSync) Synchronize(t, -1, false);
    }
    CheckIfDirSynced(*newParent, true);
    // The folder it left was marked changed above; the task names its new
    // parent by now.
    if (oldParentId != newParentId)
      if (auto oldParent = GetParent(t, oldParentId)) CheckIfDirSynced(*oldParent, true);
    if (folderGone && moved) ApplyRemovalOfGoneFolder(t);
    return true;
  } catch (const std::exception& e) {
    FailCounted(t, e, "OnMoveSiteSTask");
    return false;
  }
}

bool OnUpdateSiteSTask(TSyncTask& t, const std::string& md5, const std::string& user, int64_t size, TDateTime date) {
  try {
    if (!t.shortcutTarget.empty()) return true;
    const std::string storedMd5 = t.md5;
    const int64_t storedSize = t.size;
    t.date = date;
    t.size = size;
    t.md5 = md5;
    t.percent = 0;
    // The new version is written with what it makes of the task (a download
    // due, a conflict), in one commit: a run ended in between would leave
    // the file synced at a version it never had, and the history's record,
    // applied again, would find it up to date.
    uint32_t version = SetOf({stpMD5, stpSize, stpDate});
    if (Stopped(t)) {
      t.Save(version);
      return true;
    }
    if (TDTaskRef d = GetDTask(t)) {
      if (t.isFile && d->Action == staDownload && d->Status != dtsLoaded && d->Status != dtsDeleted) {
        // The download of the version before, planned or under way, gives
        // way to this version's, planned below: marked failed, it waited for
        // a restart nothing had planned, and one that had put its file in
        // place took that file for the user's edit. Ended under the folder's
        // event lock, it has its file in place before the next one notes
        // the file it finds, or never puts it there. Not inside a
        // transaction: a download holding that lock waits for the database
        // to record its end.
        std::shared_ptr<TSyncFolder> folder =
            d.IsActive() && !TSQLiteDB::InMainTransaction() ? GetSFolder(t) : nullptr;
        std::optional<TSyncQueueThreadLock> placing;
        if (folder) placing.emplace(*folder);
        if (d.IsActive() && d->Status == dtsLoaded) {
          // It recorded its end meanwhile: the task is in step with the
          // version before, and this one comes down as a synced file's.
          if (std::unique_ptr<TSyncTask> now = TSyncList::GetSTask(true, t.id)) {
            t.Status = now->Status;
            t.Action = now->Action;
            t.dateLocal = now->dateLocal;
          }
        } else {
          // One that put its file in place already leaves the service's
          // version there: the next one replaces that file as such. Asked
          // once it is deleted: it places nothing after that (inside a
          // transaction this runs without the folder's event lock).
          DeleteDTask(t);
          if (d.IsActive() && d->Placed)
            if (const TDateTime written = TLocalProc::GetFileDateTime(t.GetPath()); written.Val != 0) {
              t.dateLocal = written;
              version |= SetOf({stpDateLocal});
            }
        }
      } else if (d->Status != dtsError && d->Status != dtsLoaded && d->Status != dtsDeleted) {
        SetDTaskError(*d, ptSync, Translation()->Errors.fileInLoadUpdated);
      }
    }
    if (t.Status != stsNew) StartGetDirectLink(t);
    const std::string when = FormatDateTime(DefaultFormatSettings().ShortDateFormat, date);
    switch (t.Status) {
      case stsNew:
        t.Save(version);
        AddAsSHTask(t, shtaUpdated, sqsSite, user, when);
        break;
      case stsSynced: {
        AddAsSHTask(t, shtaUpdated, sqsSite, user, when);
        // A local edit not yet seen by the queue would be lost under the
        // download: it becomes a conflict, kept as a conflicted copy.
        bool localEdit = false;
        if (t.isFile) {
          const std::string path = t.GetPath();
          if (ExistsFileDirName(path, true)) {
            WaitWhileOpenForWriting(path);
            localEdit = LocalFileChanged(t, path, storedMd5, storedSize);
          }
        }
        if (localEdit) {
          t.Status = stsConflicted;
          t.Action = staNone;
          t.Save(version | SetOf({stpStatus, stpAction}));
          TLog::AddText("Set stsConflicted: " + t.name, "OnUpdateSiteSTask");
          DeleteDTask(t);
          SetParentUpdated(t, true);
        } else {
          t.Action = staDownload;
          TDBTransaction tx;
          t.Save(version | SetOf({stpAction}));
          SetUpdated(t, true, true);
          tx.Commit();
        }
        break;
      }
      case stsUpdated:
        if (t.Action == staUpload) {
          AddAsSHTask(t, shtaUpdated, sqsSite, user, when);
          t.Status = stsConflicted;
          t.Action = staNone;
          t.Save(version | SetOf({stpStatus, stpAction}));
          TLog::AddText("Set stsConflicted: " + t.name, "OnUpdateSiteSTask");
          DeleteDTask(t);
        } else {
          t.Save(version);
        }
        break;
      default:
        t.Save(version);
        break;
    }
    t.ResetRetry();
    if (t.isFile) Synchronize(t, -1, false);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("OnUpdateSiteSTask", &e);
    IncRetry(t, e);
    return false;
  }
}

std::unique_ptr<TMyItem> GetItemInfoFromBase(bool isFile, bool& isError, TMyWeb* web, int64_t id) {
  isError = true;
  std::unique_ptr<TMyItem> item;
  try {
    if (TSQLiteDB* db = DBOrNull()) item = db->GetHIInfo(id, isFile, isError);
  } catch (const std::exception& e) {
    TLog::AddException("GetItemInfoFromBase", &e);
    isError = true;
  }
  if (!isError) return item;
  try {
    bool failed = false, notFound = false;
    if (web) {
      item = web->getItemInfo(id, isFile, failed, notFound);
    } else {
      IMyWeb pooled = CommonMyWeb();
      if (pooled) item = pooled->getItemInfo(id, isFile, failed, notFound);
      else failed = true;
    }
    // An item the service says it no longer has (deleted for good, an
    // upload ended otherwise) is no error: a history record about it would
    // otherwise fail on every pass and hold back every record after it.
    isError = failed || (!item && !notFound);
  } catch (const std::exception& e) {
    TLog::AddException("GetItemInfoFromBase", &e);
    isError = true;
    item.reset();
  }
  return item;
}
