#include "sync/uSyncTimerPass.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "foundation/uObjects.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncFolderOps.h"

namespace {

std::mutex GPassesLock;
TSyncTimerPasses GPasses;  // guarded by GPassesLock

TSyncTimerPasses Passes() {
  std::lock_guard<std::mutex> g(GPassesLock);
  TSyncTimerPasses p = GPasses;
  if (!p.StartAnalysis) p.StartAnalysis = [](TSyncFolder& f, intptr_t h) { StartFolderAnalysis(f, h); };
  if (!p.StartQueue) p.StartQueue = [](TSyncFolder& f) { StartQueue(f); };
  if (!p.CheckSiteHistory)
    p.CheckSiteHistory = [](intptr_t h, std::function<void(platform::TThread*)> done) {
      Sync().List.CheckSiteHistory(h, std::move(done));
    };
  if (!p.RestartErrors) p.RestartErrors = [] { Sync().ActiveTasks.RestartErrors(); };
  return p;
}

// Whole minutes from `from` to `to`.
int64_t MinutesBetween(TDateTime from, TDateTime to) {
  const int64_t ms = std::llround(std::fabs(to - from) * 86400000.0);
  return ms / 60000;
}

}  // namespace

void SetSyncTimerPasses(TSyncTimerPasses passes) {
  std::lock_guard<std::mutex> g(GPassesLock);
  GPasses = std::move(passes);
}

void TSync::CheckSiteHistoryTick(intptr_t handle, std::function<void()> onFinished) {
  const TSyncTimerPasses passes = Passes();

  // Folder analyses and event queues. Only one analysis runs at a time.
  bool analysisStarted = ThreadCount().AnalyzeSFolder.load() > 0;
  {
    TLockGuard g(List.WalkLock(), ltLockForRead);
    // Each folder is held while its pass starts.
    for (const TSyncFolderPtr& folder : List.Folders()) {
      if (!folder || folder->GetPaused()) continue;
      switch (folder->GetStatus()) {
        case sfsNew:
        case sfsError:
        case sfsNewReanalize:
          if (!analysisStarted) {
            analysisStarted = true;
            passes.StartAnalysis(*folder, handle);
          }
          break;
        case sfsAnalyzed:
          if (folder->IsTopLevel()) passes.StartQueue(*folder);
          break;
        default:
          break;
      }
    }
  }

  // The change-history pass: a new one only once the last one has ended.
  if (!HistoryPassRunning.exchange(true)) {
    try {
      passes.CheckSiteHistory(handle, [this, onFinished](platform::TThread*) {
        HistoryPassRunning = false;
        if (onFinished) onFinished();
      });
    } catch (...) {
      HistoryPassRunning = false;
      throw;
    }
  }

  // Failed tasks, every 20 minutes, and never two restarts at once.
  if (MinutesBetween(ActiveTasks.lastRestart.load(), Now()) >= kRestartErrorsMinutes &&
      ThreadCount().RestartErrors.load() == 0)
    passes.RestartErrors();
}
