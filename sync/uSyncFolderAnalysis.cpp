// The analysis of a whole synchronised folder: one pass on a thread of its
// own compares the folder's stored tasks with the service and the disk
// (AnalyzeSubTasks on its root task), then starts what the comparison found.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/uMacOverlayIcon.h"
#include "desktop/uShell.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uWindowMessages.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/Thread.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uEngineStandIns.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncInvites.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace {

std::mutex GAnalysesLock;
std::map<int64_t, std::shared_ptr<TSyncFolderAnalysis>>& Analyses() {
  static std::map<int64_t, std::shared_ptr<TSyncFolderAnalysis>> analyses;  // guarded by GAnalysesLock
  return analyses;
}

TSyncFolderPtr FolderOf(int64_t id) {
  TSync* sync = SyncOrNull();
  return sync ? sync->List.GetSFolder(id) : nullptr;
}

bool ReAnalyze() {
  TAccount* account = AccountOrNull();
  return account && account->reAnalyze.load();
}

// A comparison of both sides of the account's folders asked for (by the
// service, by an upgrade) is done once no other folder still waits for one
// or runs one: from then on what vanished from the service is deleted
// locally again instead of being uploaded anew.
void ReAnalyzeDone(const TSyncFolder& done) {
  TAccount* account = AccountOrNull();
  TSync* sync = SyncOrNull();
  if (!account || !sync || !account->reAnalyze.load()) return;
  // The caller's own thread object is still counted, so 1 means no other pass; 2 means another
  // exists, perhaps not yet started, and the flag stays up.
  if (ThreadCount().AnalyzeSFolder.load() > 1) return;
  for (const TSyncFolderPtr& other : sync->List.Folders()) {
    if (!other || other.get() == &done) continue;
    const TSyncFolderStatus s = other->GetStatus();
    if (s == sfsNew || s == sfsNewReanalize || s == sfsAnalyzing) return;
  }
  account->reAnalyze = false;
}

// The message carries the id as two 32-bit halves: 4294967298 goes out as 1 and 2. The unsigned
// cast keeps the shift from spreading a sign bit.
void PostAnalysisStatus(int64_t folderId) {
  const uint64_t id = static_cast<uint64_t>(folderId);
  PostInterfaceMessage(mtgMainWindow, MSG_UPDATE_ANALYSIS_STATUS, static_cast<int64_t>(id >> 32),
                       static_cast<int64_t>(id & 0xFFFFFFFFu));
}

std::shared_ptr<IOverlayIcon> Badges() {
  TDesktop* d = DesktopOrNull();
  return d && d->ShellIcon ? d->ShellIcon->ShareMem : nullptr;
}

// Adds one to a counter for a scope.
class TCount {
 public:
  explicit TCount(std::atomic<int32_t>& c) : FC(&c) { ++*FC; }
  ~TCount() { Release(); }
  void Release() {
    if (FC) --*FC;
    FC = nullptr;
  }
  TCount(const TCount&) = delete;
  TCount& operator=(const TCount&) = delete;

 private:
  std::atomic<int32_t>* FC;
};

class TAnalyzeSFolderThread : public platform::TThread {
 public:
  TAnalyzeSFolderThread(TSyncFolderPtr folder, intptr_t handle, bool alert)
      : sourceHandle(handle), alertIfNoSync(alert), FFolder(std::move(folder)) {
    ++ThreadCount().AnalyzeSFolder;
  }
  ~TAnalyzeSFolderThread() override {
    // Execute uses this object's members, so an owned thread must have ended before they are
    // destroyed. An object that frees itself is not waited for.
    if (!FreeOnTerminate) WaitFor();
    --ThreadCount().AnalyzeSFolder;
  }

 protected:
  void Execute() override;

 private:
  void Pass(TSyncFolder& f, TSyncFolderAnalysis& analysis, TSyncFolderStatus& oldStatus);

  const intptr_t sourceHandle;
  const bool alertIfNoSync;
  // Held for the whole pass, so the folder lives while it runs.
  TSyncFolderPtr FFolder;
};

}  // namespace


namespace {

// Gives up by throwing: Execute then sets the folder's status back from oldStatus. A
// TEmptyException ends the pass without a log entry.
void TAnalyzeSFolderThread::Pass(TSyncFolder& f, TSyncFolderAnalysis& analysis, TSyncFolderStatus& oldStatus) {
  TSync& sync = Sync();
  CheckStopProcess();
  if (TDesktop* d = DesktopOrNull()) d->WaitIfPaused();
  WaitIfCheckHistory(f);
  // A nested folder waits for its parent's comparison to end. The parent in turn waits for the
  // nested passes it starts, so it must have left sfsAnalyzing by then, or both would wait
  // forever.
  TSyncFolderPtr parent = GetParent(f);
  if (parent)
    while (parent->GetStatus() == sfsAnalyzing) TMyProc::MySleep(500, 50, false);

  // At most AnalyzeJobsCount passes compare at once.
  std::atomic<int32_t>& busy = sync.Analyze.busyJobs;
  std::unique_ptr<TCount> job;
  {
    // The lock is held through the wait, so testing for a free slot and taking it are one step.
    // With two jobs allowed and both running, one waiter polls here and the others queue at the
    // lock; a finishing pass counts down without it.
    TLockGuard g(sync.Analyze.cs, ltLockForWrite);
    TUserOptions* options = OptionsOrNull();
    const int32_t jobs = options && options->Sync.AnalyzeJobsCount > 0 ? options->Sync.AnalyzeJobsCount : 1;
    while (busy.load() >= jobs) TMyProc::MySleep(500, 50, false);
    job = std::make_unique<TCount>(busy);
  }
  std::unique_ptr<TCount> sub;
  if (parent) sub = std::make_unique<TCount>(parent->SubAnalysis);

  // Read only after the waits above, during which the status may have changed, and before
  // sfsAnalyzing is set, which would overwrite it.
  oldStatus = f.GetStatus();
  f.SetStatus(sfsAnalyzing);
  if (!CheckExist(f)) throw TEmptyException();
  // One copy for the whole pass: a later Start on this folder can store another type in the shared
  // analysis object.
  const TSyncAnalysisType type = analysis.AnalysisType.load();
  // Local events go first: the service side waits for them.
  if (type == satSite && DB().SQTCount() > 0) throw TEmptyException();
  if (f.IsTopLevel() && (type == satSite || type == satBoth)) {
    IMyWeb web = CommonMyWeb();
    // Taken before the comparison, so what changes on the service while it runs lies after the
    // stored position. Without a web object the value is -1 as well, and the pass is given up.
    const int64_t position = web ? web->getHistoryLastId(f.ID) : -1;
    if (position == -1) throw TEmptyException();
    f.siteSHId = position;
  }
  CheckStopProcess();
  if (std::unique_ptr<TSyncTask> root = f.GetRoot()) {
    TUnlockedComparison unlocked;
    if (!AnalyzeSubTasks(*root, type)) throw TEmptyException();
  }
  if (f.IsTopLevel() && type != satLocal) CheckSharedWithMeFolder();
  // Both counts are dropped before the nested folders are analysed. With one job allowed, a nested
  // pass would otherwise wait for the slot that this thread holds while waiting for it.
  sub.reset();
  job.reset();

  CheckSTasksAnalyzing(f);
  if (f.GetStatus() != sfsDeleted) f.SetStatus(sfsAnalyzed);
  f.DeleteOnLocal = sdlAsk;
  SaveSFolder(f, false);

  for (const TSyncFolderPtr& nested : GetSubSFolders(f)) {
    if (nested->IsDeleted()) continue;
    std::string error;
    FolderAnalysis(*nested)->Start(sourceHandle, false, true, error);
  }
  // Comes after the nested folders: while the flag is up their Start chooses satBoth, and one
  // still waiting or set back to new keeps the flag up.
  if (type == satBoth && f.IsTopLevel()) ReAnalyzeDone(f);
  CheckStopProcess();
  TUserOptions* options = OptionsOrNull();
  const bool automatic = options && options->Sync.AutomaticSync;
  if (automatic) StartDTasks(f, false);
  if (std::unique_ptr<TSyncTask> root = f.GetRoot()) {
    CheckIfDirSynced(*root, true);
    CheckStopProcess();
    const TSyncFolderStatus s = f.GetStatus();
    if (automatic && s != sfsAnalyzing && s != sfsDeleted && s != sfsMoving && !f.startSyncActive &&
        (root->Status == stsNew || root->Status == stsUpdated || root->Status == stsConflicted))
      StartSync(*root, true);
  }
  StartQueue(f);
  CheckStopProcess();
  if (f.IsTopLevel()) {
    if (std::shared_ptr<IOverlayIcon> badges = Badges(); badges && badges->GetUpdateAll()) {
      badges->SetUpdateAll(false);
      badges->UpdateShellItemsInOpenFolder(f.PCFolder);
    }
  }
}

void TAnalyzeSFolderThread::Execute() {
  NameThreadForDebugging("TAnalyzeSFolderThread");
  TSyncFolder& f = *FFolder;
  // The shared pointer keeps the analysis object alive through the pass even when
  // ClearFolderAnalyses empties the map.
  std::shared_ptr<TSyncFolderAnalysis> analysis = FolderAnalysis(f);
  TAnalysisRun run(*analysis);
  TSyncFolderStatus oldStatus = f.GetStatus();
  try {
    try {
      Pass(f, *analysis, oldStatus);
    } catch (...) {
      // Set back: never left as analysed with a comparison that did not end.
      // An old status of sfsAnalyzing is that of a pass that never finished.
      if (!f.IsDeleted()) {
        // A folder analysed before goes to sfsError. One that never completed returns to a new
        // status, which makes the next Start compare both sides again.
        TSyncFolderStatus back = sfsError;
        if (oldStatus == sfsNew || oldStatus == sfsNewReanalize || oldStatus == sfsAnalyzing)
          back = ReAnalyze() ? sfsNewReanalize : sfsNew;
        f.SetStatus(back);
        SaveSFolder(f, false);
      }
      analysis->SetStatus(afsNone);
      throw;
    }
  } catch (const TEmptyException&) {
  } catch (const std::exception& e) {
    TLog::AddException("TAnalyzeSFolderThread.Execute", &e);
  }
}

}  // namespace

// ---- TSyncFolderAnalysis

void TSyncFolderAnalysis::SetStatus(TAnalyzeFolderStatus value) {
  try {
    if (FStatus.exchange(value) == value) return;
    FDone = 0;
    CheckStopProcess();
    PostAnalysisStatus(FolderID);
  } catch (const TEmptyException&) {
  } catch (const std::exception& e) {
    TLog::AddException("TSyncFolderAnalysis.SetStatus", &e);
  }
}

void TSyncFolderAnalysis::SetDone(int32_t value) {
  try {
    // The exchange returns the former value: going from 40 to 41 posts a message, a second 41 does
    // not.
    if (FDone.exchange(value) == value) return;
    CheckStopProcess();
    PostAnalysisStatus(FolderID);
  } catch (const TEmptyException&) {
  } catch (const std::exception& e) {
    TLog::AddException("TSyncFolderAnalysis.SetDone", &e);
  }
}

// True means that a pass was started, or with wait set has ended, not that it succeeded: Execute
// keeps its exceptions to itself. A deleted folder gives false and leaves errorText unchanged.
bool TSyncFolderAnalysis::Start(intptr_t handle, bool alertIfNoSync, bool wait, std::string& errorText) {
  try {
    CheckStopProcess();
    TSyncFolderPtr folder = FolderOf(FolderID);
    if (!folder) throw TSyncException("The synchronized folder is gone");
    const TSyncFolderStatus status = folder->GetStatus();
    if (status == sfsDeleted) return false;
    TSyncAnalysisType type = satLocal;
    // sfsAnalyzing with no pass running: the last run ended during a pass,
    // so the service side may not be complete.
    if (status == sfsNew || status == sfsNewReanalize || (status == sfsAnalyzing && !Running()) || ReAnalyze())
      type = satBoth;
    AnalysisType = type;
    ReceiverHandle = handle;
    auto* thread = new TAnalyzeSFolderThread(folder, handle, alertIfNoSync);
    TSync* sync = SyncOrNull();
    // The handler is set before the thread starts, and asks for the TSync again, which may be gone
    // by the time the thread ends.
    if (folder->IsTopLevel() && sync && sync->OnCheckSiteHistoryFinished)
      thread->OnTerminate = [](platform::TThread*) {
        if (TSync* sync = SyncOrNull(); sync && sync->OnCheckSiteHistoryFinished) sync->OnCheckSiteHistoryFinished();
      };
    if (!wait) {
      // Once started, the thread object may already have freed itself, so it is not touched again.
      thread->FreeOnTerminate = true;
      thread->Start();
      return true;
    }
    // Owned here, so its count is lowered before Start returns; ReAnalyzeDone in a parent's pass
    // relies on that.
    std::unique_ptr<TAnalyzeSFolderThread> owned(thread);
    owned->Start();
    owned->WaitFor();
    return true;
  } catch (const std::exception& e) {
    // An exception without text is not logged; errorText is then empty and only the result tells
    // of the failure.
    if (*e.what() != '\0') TLog::AddException("TSyncFolderAnalysis.Start", &e);
    errorText = e.what();
    return false;
  }
}

// One object per folder id, created at the first request, so Start and the running pass share the
// type, step and progress.
std::shared_ptr<TSyncFolderAnalysis> FolderAnalysis(const TSyncFolder& folder) {
  std::lock_guard<std::mutex> g(GAnalysesLock);
  std::shared_ptr<TSyncFolderAnalysis>& a = Analyses()[folder.ID];
  if (!a) a = std::make_shared<TSyncFolderAnalysis>(folder.ID);
  return a;
}

void ClearFolderAnalyses() {
  std::lock_guard<std::mutex> g(GAnalysesLock);
  Analyses().clear();
}

void CheckSharedWithMeFolder() {
  try {
    CheckStopProcess();
    IMyWeb web = CommonMyWeb();
    if (!web) return;
    std::unique_ptr<std::vector<RSharedInvite>> invites = web->getSharedDirsByInvitedEmail();
    if (!invites) return;
    std::unique_ptr<TSyncTask> sharedWithMe;
    // Remembers the lookup even when it found nothing, so it is made at most once, and not at all
    // when every invite is waiting.
    bool looked = false;
    for (auto it = invites->rbegin(); it != invites->rend(); ++it) {
      if (it->Status == seisWaiting) {
        AcceptInvite(*it);
        continue;
      }
      if (!looked) {
        looked = true;
        if (TSync* sync = SyncOrNull()) sharedWithMe = sync->List.GetSharedWithMeSTask();
      }
      if (sharedWithMe && it->Status == seisAccepted) AddSiteSharedWithMeFolderOnLocal(it->EntityID);
    }
  } catch (const std::exception& e) {
    // Passed on to the caller, so a failure here ends the pass before the folder is marked
    // analysed.
    if (*e.what() != '\0') TLog::AddException("TAnalyzeSFolderThread.CheckSharedWithMeFolder", &e);
    throw;
  }
}

void StartFolderAnalysis(TSyncFolder& folder, intptr_t handle) {
  if (auto& standIn = TEST_EngineStandIns().StartFolderAnalysis) return standIn(folder);
  std::string error;
  FolderAnalysis(folder)->Start(handle, false, false, error);
}
