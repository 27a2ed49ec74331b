#include "desktop/uMacFolderMonitor.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyObjects.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uRunState.h"
#include "foundation/uUserInterface.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "records/uSyncQueueTask.h"

using namespace platform;

namespace {

constexpr int32_t kLostChanges = fefMustScanSubDirs | fefUserDropped | fefKernelDropped;
constexpr int32_t kMetadata = fefItemInodeMetaMod | fefItemXattrMod;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The listed folder with that id that is not marked deleted (the last one
// when several match); none without an engine.
std::shared_ptr<TSyncFolder> FindSFolder(int64_t id) {
  IEngineCalls* engine = ModelServices().Engine;
  if (!engine) return nullptr;
  std::shared_ptr<TSyncFolder> found;
  for (const std::shared_ptr<TSyncFolder>& f : engine->EngineFolders())
    if (f && f->ID == id && !f->IsDeleted()) found = f;
  return found;
}

const char* ActionWord(TSyncHistoryTaskAction a) {
  switch (a) {
    case shtaAdded:
      return "Added";
    case shtaDeleted:
      return "Removed";
    case shtaRenamedOld:
      return "RenameOld";
    case shtaRenamedNew:
      return "RenameNew";
    case shtaUpdated:
      return "Updated";
    default:
      return "";
  }
}

void PauseFolder(TSyncFolder& folder, bool paused) {
  if (IEngineCalls* engine = ModelServices().Engine) engine->PauseSFolder(folder, paused);
}

void StartFolderQueue(TSyncFolder& folder) {
  if (IEngineCalls* engine = ModelServices().Engine) engine->StartSFolderQueue(folder);
}

// On the main thread: the watched root of the folder was deleted or moved.
void HandleRootChanged(TSyncFolder* folder) {
  try {
    if (!CheckObject(folder)) return;  // the folder went meanwhile
    const std::string path = folder->PCFolder;
    if (!IsDirectory(path)) {
      PauseFolder(*folder, true);
      TLog::AddText("Synchronized folder is missing: " + path, "<no>", false);
      const uint64_t id = static_cast<uint64_t>(folder->ID);
      PostInterfaceMessage(mtgMainWindow, MSG_SYNC_FOLDER_MISSING, static_cast<int64_t>(id >> 32),
                           static_cast<int64_t>(id & 0xFFFFFFFFu));
      return;
    }
    // Another folder stands at the path now: watch it anew and analyse it.
    PauseFolder(*folder, true);
    PauseFolder(*folder, false);
  } catch (...) {
    TLog::AddCurrentException("THandleMonitorEventsThread.RootChanged");
  }
}

}  // namespace

// ---- TMonitorEvents

void TMonitorEvents::Signal() {
  std::lock_guard<std::mutex> g(csEventList);
  FSignalled = true;
  FCond.notify_all();
  FPassCond.notify_all();  // a waiter for passes sees a stop
}

void TMonitorEvents::PassEnded() {
  std::lock_guard<std::mutex> g(csEventList);
  PassesEnded.fetch_add(1);
  FPassCond.notify_all();
}

bool TMonitorEvents::WaitForPasses(uint64_t passes, int64_t timeoutMs) {
  std::unique_lock<std::mutex> g(csEventList);
  FPassCond.wait_for(g, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                     [&] { return PassesEnded.load() >= passes || StopHandleEvents.load(); });
  return PassesEnded.load() >= passes;
}

bool TMonitorEvents::WaitFor(int64_t timeoutMs) {
  std::unique_lock<std::mutex> g(csEventList);
  if (timeoutMs < 0)
    FCond.wait(g, [&] { return FSignalled; });
  else
    FCond.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return FSignalled; });
  const bool signalled = FSignalled;
  FSignalled = false;
  return signalled;
}

// ---- THandleMonitorEventsThread

// The handler's transaction on the queue database: begun before a record is
// stored, ended every hundred records, at the end of a pass and on every way
// out (an exception or a stop included).
class THandleMonitorEventsThread::TQueueTransaction {
 public:
  TQueueTransaction() = default;
  ~TQueueTransaction() {
    try {
      End();
    } catch (...) {
      TLog::AddCurrentException("THandleMonitorEventsThread.Execute");
    }
  }
  TQueueTransaction(const TQueueTransaction&) = delete;
  TQueueTransaction& operator=(const TQueueTransaction&) = delete;

  bool Open() const { return FOpen; }
  void Begin() {
    DB().BeginTransaction(tlSyncQueue);
    FOpen = true;
  }
  void End() {
    if (!FOpen) return;
    FOpen = false;
    if (TSQLiteDB* db = DBOrNull())
      db->EndTransaction(tlSyncQueue);
    else
    {  // what the begin took
      TMyCriticalSection& query = DBQueryLock(tlSyncQueue);
      query.Leave(ltLockForWrite);
      LockRankLeave(DBLockRank(tlSyncQueue), &query);
    }
  }

 private:
  bool FOpen = false;
};

THandleMonitorEventsThread::THandleMonitorEventsThread(TSyncFolder* SFolder,
                                                       std::shared_ptr<TSyncFolder> ParentSFolder,
                                                       std::shared_ptr<TMonitorEvents> events)
    : _SFolder(SFolder), _ParentSFolder(std::move(ParentSFolder)), FEvents(std::move(events)) {
  ThreadCount().HandleMonitorEvents.fetch_add(1);
  Start();
}

THandleMonitorEventsThread::~THandleMonitorEventsThread() {
  FEvents->StopHandleEvents = true;
  FEvents->Signal();
  if (Started() && !Finished()) WaitFor();
  ThreadCount().HandleMonitorEvents.fetch_sub(1);
}

std::string THandleMonitorEventsThread::EventFlagsToStr(int32_t flags) {
  static const char* const kWords[] = {
      "ScanSubDirs ",    "User_Dropped ",       "Kernel_Dropped ",       "Ids_Wrapped ",
      "History_Done ",   "Root_Changed ",       "Mount ",                "Unmount ",
      "Item_Created ",   "Item_Removed ",       "Item_Inode_MetaMod ",   "Item_Renamed ",
      "Item_Modified ",  "Item_Finder_Info_Mod ", "Item_Change_Owner ", "Item_Xattr_MOd ",
      "Item_Is_File ",   "Item_Is_Dir ",        "Item_Is_Sym_Link"};
  std::string s;
  for (unsigned bit = 0; bit < sizeof kWords / sizeof kWords[0]; ++bit)
    if (static_cast<uint32_t>(flags) & (1u << bit)) s += kWords[bit];
  return s;
}

RMonitorClassification THandleMonitorEventsThread::ClassifyEvent(const RFSEvent& e, const RFSEvent* next) {
  RMonitorClassification r;
  const int32_t F = e.eventFlags;
  // Notices about the whole tree come without a kind; they are acted on.
  if (F & fefRootChanged) {
    r.RootChanged = true;
    return r;
  }
  if (F & kLostChanges) {
    r.MustScan = true;
    return r;
  }
  const bool file = F & fefItemIsFile;
  const int32_t kind = file ? fefItemIsFile : fefItemIsDir;
  r.Dropped = !(F & (fefItemIsFile | fefItemIsDir))              // symbolic links, mount notices
              || (!e.eventPath.empty() && e.eventPath.back() == '\r')  // the custom-icon file
              || ((F & kMetadata) && (F & ~(kMetadata | kind)) == 0);  // metadata alone
  if (r.Dropped) return r;
  const std::string name = TMyProc::ExtractFileName(e.eventPath);
  const std::string folder = TMyProc::MyExtractFileDir(e.eventPath);
  if (TMyProc::CheckIfTempFile(name, folder)) {
    r.Dropped = true;
    return r;
  }

  const bool created = F & fefItemCreated, modified = F & fefItemModified;
  const bool removed = F & fefItemRemoved, renamed = F & fefItemRenamed;
  if ((created && modified) || (created && !file) ||
      (file && created && (F & (fefItemChangeOwner | fefItemXattrMod)) && !removed && !renamed && !modified))
    r.Actions |= ActionBit(shtaAdded);
  if (removed) r.Actions |= ActionBit(shtaDeleted);
  if (renamed) {
    r.FirstOfPair = next && e.eventCookie != 0 && next->eventCookie == e.eventCookie &&
                    (next->eventFlags & fefItemRenamed);
    if (r.FirstOfPair) {
      r.PairAcrossFolders = TMyProc::MyExtractFileDir(next->eventPath) != folder;
      r.Actions |= r.PairAcrossFolders ? ActionBit(shtaAdded) | ActionBit(shtaDeleted)
                                       : ActionBit(shtaRenamedOld) | ActionBit(shtaRenamedNew);
    } else {
      r.Actions |= ActionBit(shtaRenamedNew);
    }
  }
  if (modified && !created) r.Actions |= ActionBit(shtaUpdated);
  if (r.Actions == 0 && name == "Icon") r.Dropped = true;
  return r;
}

bool THandleMonitorEventsThread::Stopping() const { return FEvents->StopHandleEvents.load() || Terminated(); }

void THandleMonitorEventsThread::Execute() {
  NameThreadForDebugging("THandleMonitorEventsThread");
  while (!Terminated()) {
    try {
      const bool signalled = FEvents->WaitFor(NextWakeMs());
      if (Stopping() || !_SFolder) break;
      // A time-out counts only once a path is due by the clock: the wait runs
      // in real time, which simulated time does not follow.
      if (!signalled && NextWakeMs() > 0) continue;
      HandlePass();
    } catch (...) {
      try {
        throw;
      } catch (const std::exception& e) {
        if (*e.what()) TLog::AddException("THandleMonitorEventsThread.Execute", &e);
      } catch (...) {
      }
      if (Stopping() || !_SFolder || !RunStateOrNull()) break;
    }
  }
}

int64_t THandleMonitorEventsThread::NextWakeMs() const {
  int64_t due = -1;
  auto earliest = [&](int64_t t) { due = due < 0 ? t : std::min(due, t); };
  for (const auto& [path, t] : _pathandtime) earliest(t + DuePathDelayMs);
  if (FMustScan) earliest(FMustScanSinceMs + DuePathDelayMs);
  if (due < 0) return -1;
  return std::max<int64_t>(0, due - Clock().SteadyMs());
}

void THandleMonitorEventsThread::HandlePass() {
  FEvents->PassesBegun.fetch_add(1);
  struct TPassEnd {
    TMonitorEvents& Events;
    ~TPassEnd() { Events.PassEnded(); }
  } passEnd{*FEvents};
  TQueueTransaction tx;
  int c = 0;  // records handled in this pass
  for (;;) {
    if (Stopping()) return;
    int stored = 0;
    if (!HandleRecord(tx, stored)) break;
    if (stored < 0) {  // an unexpected event ends the transaction early
      c = 0;
      continue;
    }
    if (stored == 0) continue;
    ++c;
    if (c % 100 == 0) {
      tx.End();
      if (c == 100) StartFolderQueue(*Target());
    }
  }
  tx.End();
  EndOfPass();
}

bool THandleMonitorEventsThread::HandleRecord(TQueueTransaction& tx, int& stored) {
  try {
    {
      std::lock_guard<std::mutex> g(FEvents->csEventList);
      if (FEvents->EventList.empty()) return false;
    }
    // The transaction first: a thread that holds it never waits for a
    // csQueue that another handler holds while it waits for the transaction.
    if (!tx.Open()) tx.Begin();
    TSyncFolder* target = Target();
    TLockGuard queueLock(target->csQueue, ltLockForWrite);
    RFSEvent cur;
    std::optional<RFSEvent> next;
    {
      std::lock_guard<std::mutex> g(FEvents->csEventList);
      if (FEvents->EventList.empty()) return false;
      cur = std::move(FEvents->EventList.front());
      FEvents->EventList.pop_front();
      if (!FEvents->EventList.empty()) next = FEvents->EventList.front();
    }
    if (cur.eventId == 0 || cur.eventFlags == 0) {  // the end of a batch
      _pathandtime[cur.eventPath] = Clock().SteadyMs();
      return true;
    }
    TLog::AddDbgText(cur.eventPath + " " + EventFlagsToStr(cur.eventFlags), "THandleMonitorEventsThread.Execute");
    if (Stopping()) return true;

    const RMonitorClassification k = ClassifyEvent(cur, next ? &*next : nullptr);
    if (k.MustScan) {
      TLog::AddText("Rescan needed: " + cur.eventPath + ": " + EventFlagsToStr(cur.eventFlags), "<no>", false);
      if (!FMustScan) FMustScanSinceMs = Clock().SteadyMs();
      FMustScan = true;
      return true;
    }
    if (k.RootChanged) {
      ReportRootChanged();
      return true;
    }
    const bool isFile = cur.eventFlags & fefItemIsFile;
    if (k.Dropped || TMyProc::IsFileHidden(cur.eventPath, isFile)) return true;
    if (k.Actions == 0) {
      LogUnexpected(cur);
      tx.End();
      stored = -1;
      return true;
    }
    RFSEvent partner;
    if (k.FirstOfPair) {
      std::lock_guard<std::mutex> g(FEvents->csEventList);
      if (!FEvents->EventList.empty() && FEvents->EventList.front().eventCookie == cur.eventCookie) {
        partner = std::move(FEvents->EventList.front());
        FEvents->EventList.pop_front();
      }
    }
    if (Stopping()) return true;

    bool rootUpdated = false;
    // One time for every record of this event: the queue pairs the halves
    // of a move by how close their times are.
    const TDateTime at = Now();
    if (k.FirstOfPair) {
      const bool partnerIsFile = partner.eventFlags & fefItemIsFile;
      // Each half against its own path: the program registers a rename as
      // old and new name, a move as deleted and added.
      const bool oldOwn = Expected(cur.eventPath, {shtaRenamedOld, shtaDeleted});
      const bool newOwn = Expected(partner.eventPath, {shtaRenamedNew, shtaAdded});
      if (oldOwn && newOwn) {
        // The program's own rename or move (a change from the service):
        // what was made in a folder right before, told by the stream ahead
        // of the rename and stored under the old place, follows it, as the
        // events already queued did when it was renamed; left there, it
        // found nothing and was dropped. So does an edit of a file.
        if (!isFile && !DB().UpdateSQTaskDirectory(cur.eventPath, partner.eventPath, _SFolder->ID))
          TLog::AddText("The events of " + cur.eventPath + " were not moved along", "THandleMonitorEventsThread");
        if (isFile && partnerIsFile) FollowOwnFileMove(cur.eventPath, partner.eventPath);
        // Renamed here in letter case right before (that rename stored, not
        // applied yet): what was stored under its earlier spelling is this
        // folder's too. Left, it named a place that is gone and was dropped.
        if (!isFile) {
          TSyncQueue queue;
          if (const std::string earlier = queue.EarlierSpelling(cur.eventPath); !earlier.empty())
            if (!queue.FollowEarlierSpelling(earlier, partner.eventPath, _SFolder->ID))
              TLog::AddText("The events of " + earlier + " were not moved along", "THandleMonitorEventsThread");
        }
        return true;
      }
      if (oldOwn) {
        Store(shtaAdded, partner.eventPath, partnerIsFile, at);
      } else if (newOwn) {
        Store(shtaDeleted, cur.eventPath, isFile, at);
      } else if (k.PairAcrossFolders) {
        Store(shtaDeleted, cur.eventPath, isFile, at);
        Store(shtaAdded, partner.eventPath, partnerIsFile, at);
      } else {
        Store(shtaRenamedOld, cur.eventPath, isFile, at);
        Store(shtaRenamedNew, partner.eventPath, partnerIsFile, at);
      }
      rootUpdated = true;
    } else {
      for (TSyncHistoryTaskAction a : {shtaAdded, shtaDeleted, shtaUpdated, shtaRenamedOld, shtaRenamedNew}) {
        if (!(k.Actions & ActionBit(a))) continue;
        // A half of a move read without the other (in another batch) is
        // told as a making or a removal: the program's own rename is met
        // by it too. Left unmet, that announcement swallowed the user's
        // next rename onto or from the name.
        const bool lone = cur.eventCookie != 0;
        const bool own = lone && a == shtaAdded     ? Expected(cur.eventPath, {a, shtaRenamedNew})
                         : lone && a == shtaDeleted ? Expected(cur.eventPath, {a, shtaRenamedOld})
                                                    : Expected(cur.eventPath, {a});
        if (own) {
          if (isFile) OwnLoneHalf(cur, a);
          return true;
        }
      }
      for (TSyncHistoryTaskAction a : {shtaAdded, shtaDeleted, shtaRenamedOld, shtaRenamedNew, shtaUpdated}) {
        if (!(k.Actions & ActionBit(a))) continue;
        Store(a, cur.eventPath, isFile, at);
        if (a == shtaUpdated)
          rootUpdated = isFile;
        else if (a != shtaRenamedNew)
          rootUpdated = true;
      }
    }
    if (rootUpdated) FRootUpdated = true;
    stored = 1;
    return true;
  } catch (...) {
    TLog::AddCurrentException("THandleMonitorEventsThread.Execute(second)");
    return true;
  }
}

bool THandleMonitorEventsThread::Expected(const std::string& path,
                                          std::initializer_list<TSyncHistoryTaskAction> actions) {
  TIgnoreEvents* expected = _SFolder->IgnoreEvents.get();
  if (!expected || expected->Count() == 0) return false;
  // This disk tells names apart by letter case: an entry of another
  // spelling is another item's (in a rename in case only, the other half's),
  // and taking the user's change for it lost that change.
  for (TSyncHistoryTaskAction a : actions)
    if (expected->DeleteEvent(path, a, true)) return true;
  return false;
}

void THandleMonitorEventsThread::FollowOwnFileMove(const std::string& oldPath, const std::string& newPath) {
  // An edit of the file told ahead of the move names the old place, which
  // the task has left by now: left there, it found no task, and the task
  // stayed in step with what the file held before.
  TSyncQueue queue;
  const std::string oldDir = TMyProc::MyExtractFileDir(oldPath), oldName = TMyProc::ExtractFileName(oldPath);
  int64_t after = 0;
  while (std::unique_ptr<TSyncQueueTask> e = queue.GetQueueTask(shtaUpdated, sqsLocal, after, oldDir, oldName)) {
    after = e->Id;
    if (!e->isFile || e->SFolderID != _SFolder->ID) continue;
    e->Directory = TMyProc::MyExtractFileDir(newPath);
    e->Name = TMyProc::ExtractFileName(newPath);
    if (!DB().UpdateItem(*e, e->Id)) {
      TLog::AddText("The edits of " + oldPath + " were not moved along", "THandleMonitorEventsThread");
      return;
    }
  }
}

void THandleMonitorEventsThread::OwnLoneHalf(const RFSEvent& e, TSyncHistoryTaskAction action) {
  if (e.eventCookie == 0) return;
  if (action == shtaDeleted) {
    FOwnMovedFrom = e;
  } else if (action == shtaAdded && FOwnMovedFrom.eventCookie == e.eventCookie) {
    FollowOwnFileMove(FOwnMovedFrom.eventPath, e.eventPath);
    FOwnMovedFrom = RFSEvent{};
  }
}

void THandleMonitorEventsThread::Store(TSyncHistoryTaskAction action, const std::string& path, bool isFile,
                                       TDateTime at) {
  TSyncQueueTask t;
  t.Source = sqsLocal;
  t.Name = TMyProc::ExtractFileName(path);
  t.Directory = TMyProc::MyExtractFileDir(path);
  t.isFile = isFile;
  t.Time = at;
  t.isTempFile = false;
  t.isHidden = false;
  t.Action = action;
  t.FirstAction = action;
  t.Unknown = action == shtaDeleted;
  t.SFolderID = _SFolder->ID;
  TLog::AddDbgText(t.Name + ": " + ActionWord(action) + "; Temp = 0; Hidden = 0", "<no>");
  TSyncQueue().SaveTask(t);
}

void THandleMonitorEventsThread::LogUnexpected(const RFSEvent& e) {
  TLog::AddText("Unexpected Event: " + e.eventPath + ": " + EventFlagsToStr(e.eventFlags), "<no>", false);
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> g(FEvents->csEventList);
    int i = 0;
    for (const RFSEvent& r : FEvents->EventList) {
      if (r.eventId == 0) break;
      lines.push_back("x + " + std::to_string(++i) + "; " + std::to_string(r.eventId) + ": " + r.eventPath + ": " +
                      EventFlagsToStr(r.eventFlags));
    }
  }
  for (const std::string& l : lines) TLog::AddText(l, "<no>", false);
}

void THandleMonitorEventsThread::ReportRootChanged() {
  if (FRootChangedReported) return;
  FRootChangedReported = true;
  TLog::AddText("Root_Changed: " + _SFolder->PCFolder, "<no>", false);
  TSyncFolder* folder = _SFolder;
  platform::Queue([folder] { HandleRootChanged(folder); });
}

void THandleMonitorEventsThread::EndOfPass() {
  // Every folder whose burst ended long enough ago, not one per pass.
  const int64_t now = Clock().SteadyMs();
  for (auto it = _pathandtime.begin(); it != _pathandtime.end();) {
    if (now - it->second < DuePathDelayMs) {
      ++it;
      continue;
    }
    bool taken = false;
    try {
      if (IEngineCalls* engine = ModelServices().Engine)
        taken = engine->AnalyzeLocalSubTasks(TMyProc::ExtractFileName(it->first),
                                             TMyProc::MyExtractFileDir(it->first));
    } catch (...) {
      TLog::AddCurrentException("THandleMonitorEventsThread.Execute");
      taken = true;
    }
    if (taken) {
      it = _pathandtime.erase(it);
    } else {
      it->second = now;  // no engine yet: asked again later
      ++it;
    }
  }
  if (FRootUpdated) {
    FRootUpdated = false;
    if (IEngineCalls* engine = ModelServices().Engine) engine->SetSFolderRootUpdated(*_SFolder);
  }
  StartFolderQueue(*Target());
  if (FMustScan) {
    IEngineCalls* engine = ModelServices().Engine;
    if (engine && engine->StartSFolderAnalysis(*_SFolder))
      FMustScan = false;
    else
      FMustScanSinceMs = now;  // no engine yet: asked again later
  }
}

// ---- TMacFolderMonitor

std::atomic<int64_t> TMacFolderMonitor::Latency{1000};

TMacFolderMonitor::TMacFolderMonitor(TSyncFolder* SFolder) {
  ThreadCount().FolderMonitor.fetch_add(1);
  try {
    if (!SFolder) throw TMyException("SFolder is nil");
    _SFolder = SFolder;
    _path = SFolder->PCFolder;
    std::shared_ptr<TSyncFolder> parent = SFolder->ParentID != 0 ? FindSFolder(SFolder->ParentID) : nullptr;
    FEvents->StopHandleEvents = false;
    eventThread = std::make_unique<THandleMonitorEventsThread>(SFolder, parent, FEvents);
  } catch (...) {
    TLog::AddCurrentException("TMacFolderMonitor.Create");
  }
}

TMacFolderMonitor::~TMacFolderMonitor() {
  try {
    Stop();
    _stream.reset();
  } catch (...) {
    TLog::AddCurrentException("TMacFolderMonitor.Destroy");
  }
  ThreadCount().FolderMonitor.fetch_sub(1);
}

void TMacFolderMonitor::Start() {
  try {
    if (!_SFolder || _stream) return;
    std::shared_ptr<TMonitorEvents> events = FEvents;
    _stream = std::make_unique<TFSEventStream>(
        _path, [events](const std::vector<TFSEvent>& batch) { CallBack(*events, batch); }, Latency.load());
    const bool started = _stream->Start();
    if (started)
      TLog::AddText("Watching the folder " + _path, "<no>", false);
    else
      TLog::AddText("Unable to watch the folder " + _path + ": " + _stream->LastError(), "<no>", false);
  } catch (...) {
    TLog::AddCurrentException("TMacFolderMonitor.Start");
  }
}

void TMacFolderMonitor::Stop() {
  std::unique_ptr<THandleMonitorEventsThread> thread;
  {
    std::lock_guard<std::mutex> g(FThreadLock);
    thread = std::move(eventThread);
  }
  if (!thread) return;
  FEvents->StopHandleEvents = true;
  FEvents->Signal();
  if (!thread->Finished()) thread->WaitFor();
}

bool TMacFolderMonitor::CatchUp(int64_t timeoutMs) {
  try {
    const auto start = std::chrono::steady_clock::now();
    {
      std::lock_guard<std::mutex> g(FThreadLock);
      if (!eventThread) return false;
    }
    if (!_stream || !_stream->Flush(timeoutMs)) return false;
    // The flushed records are listed now: a pass begun after this reading
    // takes them, and the signal makes sure one begins.
    const uint64_t begun = FEvents->PassesBegun.load();
    FEvents->Signal();
    const int64_t spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return FEvents->WaitForPasses(begun + 1, timeoutMs - spent);
  } catch (...) {
    TLog::AddCurrentException("TMacFolderMonitor.CatchUp");
    return false;
  }
}

bool TMacFolderMonitor::Unhandled(const std::string& path, bool isFile, int64_t timeoutMs) {
  try {
    if (!_stream || !_stream->Flush(timeoutMs)) return false;
    const int32_t kind = isFile ? fefItemIsFile : fefItemIsDir;
    std::lock_guard<std::mutex> g(FEvents->csEventList);
    for (const RFSEvent& e : FEvents->EventList)
      if (e.eventId != 0 && (e.eventFlags & kind) && e.eventPath == path) return true;
    return false;
  } catch (...) {
    TLog::AddCurrentException("TMacFolderMonitor.Unhandled");
    return false;
  }
}

void TMacFolderMonitor::CallBack(TMonitorEvents& events, const std::vector<TFSEvent>& batch) {
  if (batch.empty()) return;
  {
    std::lock_guard<std::mutex> g(events.csEventList);
    for (const TFSEvent& e : batch)
      events.EventList.push_back(RFSEvent{e.Path, static_cast<int32_t>(e.Flags), e.Id, e.Cookie});
    const TFSEvent& last = batch.back();
    events.EventList.push_back(RFSEvent{last.Path, static_cast<int32_t>(last.Flags), 0, 0});
  }
  events.Signal();
}
