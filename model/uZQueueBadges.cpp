// The local queues: badge changes and read-only marks.
#include <filesystem>
#include <mutex>

#include "desktop/uMacOverlayIcon.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "records/uLocalItem.h"
#include "model/uZQueue.h"
#include "service/uDesktop.h"

namespace {

// A badge transaction is committed after the record with an index that is a
// multiple of this (above 0).
constexpr size_t BadgeCommitEvery = 50;

// A missing desktop object counts as stopping too, so a worker leaves its loop instead of going on
// without the application's state.
bool Stopping() {
  TDesktop* d = DesktopOrNull();
  return !d || d->stopProcess.load();
}

// The badge service of the signed-in account, or none.
std::shared_ptr<IOverlayIcon> BadgeService() {
  // Looked up again on each call, because the desktop or its icon integration may not be there.
  // The shared pointer keeps the service alive for as long as the caller uses it.
  TDesktop* d = DesktopOrNull();
  return d && d->ShellIcon ? d->ShellIcon->ShareMem : nullptr;
}

std::mutex& FileHookLock() {
  static std::mutex m;
  return m;
}
// Read and replaced only while FileHookLock is held. Being a local static, it is made on first use
// and starts empty.
std::function<void(const std::string&, bool)>& FileHook() {
  static std::function<void(const std::string&, bool)> hook;
  return hook;
}

// Errors are caught for each record, so one path that fails is logged and the rest of the batch is
// still applied in the same transaction.
void DoSetAction(IOverlayIcon& icons, const TIconActionInfoRec& r) {
  try {
    switch (r.OverlayIcon) {
      case oitLoading:
        // The tables find the synchronised folder of the path themselves.
        icons.GetSUpdate()->Add(r.Path, nullptr, r.AddParent, false, false);
        break;
      case oitError:
        icons.GetSError()->Add(r.Path, r.Comment, false, nullptr);
        break;
      case oitDisabled:
        icons.GetSEnable()->Add(r.Path, r.Comment);
        break;
      // This kind has no table here: setting it writes nothing and takes no other kind off the
      // path. Only the repaint below can follow.
      case oitOk:
        break;
    }
    // This only notes the path; the worker paints the noted paths with UpdateIconsList once the
    // transaction has ended. A table change that raised skips this step.
    if (r.UpdateIcon) icons.AddToIconsList(r.Path);
  } catch (const std::exception& e) {
    TLog::AddException(std::string("DoSetAction: ") + r.Path, &e);
  }
}

// Takes the badge kind off a path; refresh is the busy table's own flag.
void RemoveKind(IOverlayIcon& icons, TOverlayIconType kind, const std::string& path, bool refresh) {
  // Errors are left to the caller, since DoUpdateAction has to know whether the removal worked
  // before it goes on.
  switch (kind) {
    case oitLoading:
      icons.GetSUpdate()->Delete(path, refresh);
      break;
    case oitError:
      icons.GetSError()->Delete(path, nullptr);
      break;
    case oitDisabled:
      icons.GetSEnable()->Delete(path);
      break;
    case oitOk:
      break;
  }
}

void DoRemoveAction(IOverlayIcon& icons, const TIconActionInfoRec& r) {
  try {
    RemoveKind(icons, r.OverlayIcon, r.Path, false);
    if (r.UpdateIcon) icons.AddToIconsList(r.Path);
  } catch (const std::exception& e) {
    TLog::AddException(std::string("DoRemoveAction: ") + r.Path, &e);
  }
}

// Moves the badge: off the old path, then set on the new one (without its
// parent folders).
void DoUpdateAction(IOverlayIcon& icons, const TIconActionInfoRec& r) {
  try {
    RemoveKind(icons, r.OverlayIcon, r.OldPath, true);
  } catch (const std::exception& e) {
    TLog::AddException(std::string("DoUpdateAction: ") + r.Path, &e);
    // The new path gets no badge when the old one could not be cleared, so a failed move does not
    // leave the badge recorded under both paths.
    return;
  }
  // The record is constant, so a copy carries the changed flag. Its Path is already the new one,
  // which is therefore the path that DoSetAction marks and repaints.
  TIconActionInfoRec moved = r;
  moved.AddParent = false;
  DoSetAction(icons, moved);
}

void Apply(IOverlayIcon& icons, const TIconActionInfoRec& r) {
  switch (r.IconAction) {
    case iaSet:
      DoSetAction(icons, r);
      break;
    case iaRemove:
      DoRemoveAction(icons, r);
      break;
    case iaUpdate:
      DoUpdateAction(icons, r);
      break;
  }
}

}  // namespace

// ---- Manager and worker bases -------------------------------------------------------------

TCommonOperationQueueMan::~TCommonOperationQueueMan() { FreeThreadProc(OperationQueueThread); }

// Takes ownership of the entry in every case: when there is no worker, the entry is destroyed on
// return. True means queued, not yet carried out.
bool TCommonOperationQueueMan::AddToQueue(TCommonOperationQueueThread* AWorker, bool AResume,
                                          std::unique_ptr<TQueueActionInfo> AEntry) {
  if (!AWorker || !AEntry) return false;
  {
    TLockGuard lock(CS, ltLockForWrite);
    AWorker->List.Add(std::move(AEntry));
  }
  // The wake-up comes after the entry is listed, otherwise the worker could find nothing and sleep
  // again. It is also outside CS, which the worker needs at once in TakeAll.
  if (AResume) AWorker->Resume();
  return true;
}

TCommonOperationQueueThread::TCommonOperationQueueThread(TCommonOperationQueueMan* AParent) : FParent(AParent) {
  // No entry may be dropped as a repeat: setting, removing and setting the same badge again are
  // three steps that must all be applied in order.
  List.SetDuplicates(dupAccept);
}

TCommonOperationQueueThread::~TCommonOperationQueueThread() { StopQueueThread(*this); }

bool TCommonOperationQueueThread::WaitForNew(int ACount, int ATimeoutMs) {
  // The count is read without CS and can be out of date at once. It only steers the waiting;
  // TakeAll settles which entries a pass really gets.
  return zqueue::WaitForNew(*this, [this] { return List.Count(); }, ACount, ATimeoutMs);
}

bool TCommonOperationQueueThread::WaitForMore() {
  return zqueue::WaitForMore(*this, [this] { return List.Count(); });
}

std::vector<std::unique_ptr<TQueueActionInfo>> TCommonOperationQueueThread::TakeAll() {
  std::vector<std::unique_ptr<TQueueActionInfo>> taken;
  // Both locks are held until the list is empty. Moving the entries out leaves null pointers in
  // the list, and no producer may see or append to it before Clear has removed them. The work
  // itself happens later, without the locks.
  TLockGuard lock(FParent->CS, ltLockForWrite);
  List.Lock();
  for (auto& e : List) taken.push_back(std::move(e));
  List.Clear();
  List.UnLock();
  return taken;
}

// ---- Badge queue -------------------------------------------------------------------------------

TIconQueueMan::TIconQueueMan() {
  // A worker that cannot be made does not stop the program: the pointer stays null, and each later
  // AddToQueue returns false without queueing.
  try {
    OperationQueueThread = std::make_unique<TIconQueueThread>(this);
  } catch (const std::exception& e) {
    TLog::AddException("IconQueueThread.Create", &e);
  }
}

bool TIconQueueMan::AddToQueue(TCommonOperationQueueThread* AWorker, bool AResume, TIconAction AAction,
                               TOverlayIconType AOverlayIcon, TSyncFolder* ASFolder, const std::string& AOldPath,
                               bool AUpdateIcon, const std::string& APath, bool AAddParent,
                               const std::string& AComment) {
  auto info = std::make_unique<TIconActionInfo>();
  TIconActionInfoRec& r = info->IconActionInfoRec;
  r.IconAction = AAction;
  r.OverlayIcon = AOverlayIcon;
  r.OldPath = AOldPath;
  r.UpdateIcon = AUpdateIcon;
  r.Path = APath;
  r.SFolder = ASFolder;
  r.AddParent = AAddParent;
  r.Comment = AComment;
  // The base method is named in full because this overload hides it.
  return TCommonOperationQueueMan::AddToQueue(AWorker, AResume, std::move(info));
}

void TIconQueueMan::SetIcon(TOverlayIconType AOverlayIcon, TSyncFolder* ASFolder, bool AAddParent,
                            bool AUpdateIcon, const std::string& APath, const std::string& AComment) {
  // The result is ignored: without a worker the badge change is dropped silently, and callers are
  // not told.
  AddToQueue(OperationQueueThread.get(), true, iaSet, AOverlayIcon, ASFolder, "", AUpdateIcon, APath, AAddParent,
             AComment);
}

void TIconQueueMan::RemoveIcon(TOverlayIconType AOverlayIcon, bool AUpdateIcon, const std::string& APath) {
  AddToQueue(OperationQueueThread.get(), true, iaRemove, AOverlayIcon, nullptr, "", AUpdateIcon, APath, true, "");
}

void TIconQueueMan::UpdateIcon(TOverlayIconType AOverlayIcon, const std::string& AOldPath,
                               const std::string& ANewPath) {
  // The old path comes before the new one here, and a repaint is always asked for.
  AddToQueue(OperationQueueThread.get(), true, iaUpdate, AOverlayIcon, nullptr, AOldPath, true, ANewPath, true, "");
}

// The thread has to be stopped here, while the derived object still exists, because Execute runs
// on it. The base destructor would be too late. FreeThreadProc and the base call StopQueueThread
// as well, so that function must bear repeated calls.
TIconQueueThread::~TIconQueueThread() { StopQueueThread(*this); }

// Each pass takes the whole list, applies it in transactions, repaints, and then waits for more or
// sleeps. The inner handler ends only the pass that failed; the outer one ends the worker.
void TIconQueueThread::Execute() {
  NameThreadForDebugging("IconQueue");
  try {
    while (!Terminated()) {
      try {
        if (Stopping()) break;
        std::vector<std::unique_ptr<TQueueActionInfo>> records = TakeAll();
        // Without a badge service there is nothing to paint: the records go.
        std::shared_ptr<IOverlayIcon> icons = BadgeService();
        if (icons && !records.empty()) {
          TDBOverIcon* db = icons->GetDB();
          db->BeginTransaction();
          try {
            for (size_t i = 0; i < records.size(); ++i) {
              // Leaving early still reaches EndTransaction below, so the records applied so far
              // are written. The remaining ones are lost, as this queue lives in memory only.
              if (Stopping()) break;
              Apply(*icons, static_cast<TIconActionInfo&>(*records[i]).IconActionInfoRec);
              // Index 0 is passed over, so the first transaction takes 51 records and the later
              // ones 50. With 120 records the commits follow indexes 50 and 100, and the last 19
              // are committed after the loop.
              if (i > 0 && i % BadgeCommitEvery == 0) {
                db->EndTransaction();
                icons->UpdateIconsList();
                db->BeginTransaction();
              }
            }
          } catch (...) {
            // The next pass begins a transaction on the same database, so this one has to be
            // closed before the error moves on to the handler of the pass.
            db->EndTransaction();
            throw;
          }
          db->EndTransaction();
        }
        if (Terminated() || Stopping()) break;
        if (icons) icons->UpdateIconsList();
        // True starts the next pass at once with the entries that gathered. False means nothing is
        // pending, and the worker sleeps until AddToQueue resumes it.
        if (!WaitForMore() && !Terminated()) SuspendSelf();
      } catch (const std::exception& e) {
        TLog::AddException("TIconQueueThread.Execute(1)", &e);
      }
    }
    // A worker can be ended while the program runs on. The paths noted in its last pass are then
    // still painted here, since the loop may have ended before its own repaint.
    if (!Stopping()) {
      try {
        if (auto icons = BadgeService()) icons->UpdateIconsList();
      } catch (const std::exception& e) {
        TLog::AddException("TIconQueueThread.Execute(2)", &e);
      }
    }
  } catch (const std::exception& e) {
    TLog::AddException("TIconQueueThread.Execute", &e);
  }
}

// ---- Attribute queue ------------------------------------------------------------------------------

TAttribQueueMan::TAttribQueueMan() {
  try {
    OperationQueueThread = std::make_unique<TAttribQueueThread>(this);
  } catch (const std::exception& e) {
    TLog::AddException("IconQueueThread.Create", &e);
  }
}

bool TAttribQueueMan::AddToQueue(TCommonOperationQueueThread* AWorker, bool AResume, const std::string& APath,
                                 bool AReadOnly) {
  auto info = std::make_unique<TAttribActionInfo>();
  info->AttribActionInfoRec.Path = APath;
  info->AttribActionInfoRec.ReadOnly = AReadOnly;
  return TCommonOperationQueueMan::AddToQueue(AWorker, AResume, std::move(info));
}

void TAttribQueueMan::SetReadOnly(const std::string& APath, bool AReadOnly) {
  AddToQueue(OperationQueueThread.get(), true, APath, AReadOnly);
}

TAttribQueueThread::~TAttribQueueThread() { StopQueueThread(*this); }

void TAttribQueueThread::SetFileReadOnly(const std::string& AFileName, bool AReadOnly) {
  std::function<void(const std::string&, bool)> hook;
  {
    // The hook is copied under the lock and called after it is released, so a hook may take its
    // time or even replace itself without blocking on this lock.
    std::lock_guard<std::mutex> g(FileHookLock());
    hook = FileHook();
  }
  if (hook) hook(AFileName, AReadOnly);
  // Read-only is the file's write permission; a link is never followed.
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link is not a regular file here. Folders and
  // missing paths also return at this point, without a log entry.
  if (!fs::is_regular_file(fs::symlink_status(AFileName, ec))) return;
  // Marking removes all three write bits, but clearing gives back only the owner's. A file with
  // mode 0664 becomes 0444 and then 0644; the read and execute bits stay as they were.
  if (AReadOnly)
    fs::permissions(AFileName, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
  else
    fs::permissions(AFileName, fs::perms::owner_write, fs::perm_options::add, ec);
  if (ec) TLog::AddText(ec.message() + ": " + AFileName, "TAttribQueueThread.SetFileReadOnly");
}

void TAttribQueueThread::TEST_SetFileHook(std::function<void(const std::string&, bool)> hook) {
  std::lock_guard<std::mutex> g(FileHookLock());
  FileHook() = std::move(hook);
}

void TAttribQueueThread::Execute() {
  NameThreadForDebugging("AttribQueue");
  while (!Terminated()) {
    try {
      if (CheckStopProcess(false)) break;
      std::vector<std::unique_ptr<TQueueActionInfo>> entries = TakeAll();
      // For each path only the last request counts.
      std::vector<TAttribActionInfoRec> records;
      // An entry is kept only if no later one has the same path, and the rest keep their order.
      // From A read-only, B read-only, A writable remain B read-only, A writable. A folder and a
      // file inside it are different paths, so both are applied and the later request wins for
      // that file.
      for (size_t i = 0; i < entries.size(); ++i) {
        const auto& r = static_cast<TAttribActionInfo&>(*entries[i]).AttribActionInfoRec;
        bool later = false;
        for (size_t j = i + 1; j < entries.size() && !later; ++j)
          later = static_cast<TAttribActionInfo&>(*entries[j]).AttribActionInfoRec.Path == r.Path;
        if (!later) records.push_back(r);
      }
      for (const TAttribActionInfoRec& r : records) {
        if (CheckStopProcess(false)) break;
        std::error_code ec;
        // This test follows links while SetFileReadOnly does not: a link to a file enters here and
        // is then left alone, instead of being listed as a folder.
        if (std::filesystem::is_regular_file(r.Path, ec)) {
          SetFileReadOnly(r.Path, r.ReadOnly);
          continue;
        }
        // Whatever is not a regular file is handled as a folder, including a path that has
        // vanished. The handler is inside the loop, so one folder that cannot be listed does not
        // hold up the other records.
        try {
          std::unique_ptr<TMyList<TLocalItem>> files = TLocalProc::GetAllFiles(r.Path, true, false, 0, "*.*", false);
          if (!files) throw TLocalException("Unable to list " + r.Path);
          std::vector<std::string> paths;
          for (const auto& item : *files)
            if (item->isFile) paths.push_back(TMyProc::ToPath(item->directory, item->name));
          // The paths have been copied, so the listing can be freed before the possibly long run
          // over the files.
          files.reset();
          for (const std::string& path : paths) SetFileReadOnly(path, r.ReadOnly);
        } catch (const std::exception& e) {
          TLog::AddException("TAttribQueueThread.Execute->SetFilesAttrib", &e);
        }
      }
      if (Stopping() || Terminated()) break;
      if (!WaitForMore() && !Terminated()) SuspendSelf();
    } catch (const std::exception& e) {
      TLog::AddException("TAttribQueueThread.Execute", &e);
    }
  }
}
