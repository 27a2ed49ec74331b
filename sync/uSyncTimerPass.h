// The work of one tick of the synchronisation timer, over the engine: the
// analysis of a folder that is new, in error or marked for re-analysis, the
// event queues of analysed top-level folders, a pass of the change-history
// poll and, every 20 minutes, the restart of failed tasks
// (TSync::CheckSiteHistoryTick).
//
// A tick never starts a pass while the previous one of the same kind runs:
// at most one folder analysis runs at a time, a folder's queue worker is
// started only when it does not run, a history pass only once the previous
// one has ended, and a restart only when no restart runs.
//
// The passes themselves are the engine's; a test replaces them with
// SetSyncTimerPasses.
//
// Threading: main thread (the timer's tick).
#pragma once

#include <cstdint>
#include <functional>

class TSyncFolder;
namespace platform {
class TThread;
}

struct TSyncTimerPasses {
  // Starts the folder's analysis (its thread counts in AnalyzeSFolder).
  std::function<void(TSyncFolder&, intptr_t handle)> StartAnalysis;
  // Starts the event-queue worker of a top-level folder unless it runs.
  std::function<void(TSyncFolder&)> StartQueue;
  // Starts or resumes the change-history pass; onFinished runs on the main
  // thread when the pass ends.
  std::function<void(intptr_t handle, std::function<void(platform::TThread*)> onFinished)> CheckSiteHistory;
  // Restarts the failed tasks on a thread (counted in RestartErrors).
  std::function<void()> RestartErrors;
};

// Installs the passes; an empty member stands for the engine's own.
void SetSyncTimerPasses(TSyncTimerPasses passes);

// Minutes between two restarts of the failed tasks.
inline constexpr int kRestartErrorsMinutes = 20;
