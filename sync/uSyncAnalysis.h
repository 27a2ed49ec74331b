// The analyses of the engine: a whole synchronised folder compared with its
// service folder (TSyncFolderAnalysis, one pass per TAnalyzeSFolderThread),
// and one task re-examined against the service on a task analysis thread
// (StartAnalyze).
//
// Each folder has one analysis object, made on first use and kept while the
// engine runs; it carries the step and the progress the interface shows.
// At most the sync option AnalyzeJobsCount folder passes compare at once,
// and at most 30 task analysis threads run at once.
//
// A folder is marked analysed only when a pass finished its comparison: a
// pass stopped part-way (program exit, a failure) sets the folder back, and a
// folder whose stored status says a pass was running when the program ended
// is compared with both sides again.
//
// Threading: the analysis object's step and progress are atomics, written by
// the thread that runs the step and read by the main window after its
// message; Start and StartAnalyze may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/uMyObjects.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "sync/uSyncCompare.h"

// The step a folder's analysis is in, shown in the interface.

class TSyncFolderAnalysis {
 public:
  explicit TSyncFolderAnalysis(int64_t folderId) : FolderID(folderId) {}
  TSyncFolderAnalysis(const TSyncFolderAnalysis&) = delete;
  TSyncFolderAnalysis& operator=(const TSyncFolderAnalysis&) = delete;

  std::atomic<int32_t> FDone{0};  // percent of the current step
  std::atomic<TAnalyzeFolderStatus> FStatus{afsNone};
  std::atomic<TSyncAnalysisType> AnalysisType{satBoth};
  // The window the current pass reports its progress to (0: none).
  std::atomic<intptr_t> ReceiverHandle{0};
  const int64_t FolderID;  // the synchronised folder it belongs to

  // A changed step resets the progress; both post MSG_UPDATE_ANALYSIS_STATUS.
  void SetStatus(TAnalyzeFolderStatus value);
  void SetDone(int32_t value);
  // Decides what the pass compares and starts it; with `wait` returns when
  // it ended. False (the message in errorText) when none was started.
  bool Start(intptr_t handle, bool alertIfNoSync, bool wait, std::string& errorText);
  // Whether a pass or a task analysis of the folder runs now.
  bool Running() const { return FRunning.load() > 0; }

 private:
  friend class TAnalysisRun;
  std::atomic<int32_t> FRunning{0};
};

// Counts an analysis of the folder (a pass or a task analysis) while it runs.
class TAnalysisRun {
 public:
  explicit TAnalysisRun(TSyncFolderAnalysis& a) : FA(a) { ++FA.FRunning; }
  ~TAnalysisRun() { --FA.FRunning; }
  // True when no other analysis of the folder runs.
  bool Last() const { return FA.FRunning.load() == 1; }
  TAnalysisRun(const TAnalysisRun&) = delete;
  TAnalysisRun& operator=(const TAnalysisRun&) = delete;

 private:
  TSyncFolderAnalysis& FA;
};

// Set by an analysis thread around the comparison it starts holding no lock:
// once that comparison has listed the disk, the folder's monitor handles
// every change made until then before the listing is compared, so that an
// item moved or renamed meanwhile is left to its events instead of being
// taken for deleted. The comparisons it starts in turn hold the folder's
// locks, which the monitor's handler may need, and do not wait.
class TUnlockedComparison {
 public:
  TUnlockedComparison();
  ~TUnlockedComparison();
  TUnlockedComparison(const TUnlockedComparison&) = delete;
  TUnlockedComparison& operator=(const TUnlockedComparison&) = delete;
};

// The analysis object of the folder (made on first use).
std::shared_ptr<TSyncFolderAnalysis> FolderAnalysis(const TSyncFolder& folder);
// Forgets every analysis object (a new engine starts afresh).
void ClearFolderAnalyses();

// Brings the folders shared with the user down: accepts waiting invitations
// and adds accepted shared folders below the "Shared With Me" folder, walking
// the service's list from its last record. Raises what fails.
void CheckSharedWithMeFolder();

// Re-examines the task against the service on a task analysis thread, after
// waiting while 30 of them run. Logs its failures.
void StartAnalyze(const TSyncTask& task);

// ---- For tests: the listing and comparison steps of AnalyzeSubTasks. Each
// defaults to the engine's own routine; a test may replace one and must call
// ResetAnalysisSteps afterwards.
struct TAnalysisSteps {
  // The service tree below the folder task as new tasks; errorCode >= 0 on
  // failure (1: the service folder is missing).
  std::function<std::unique_ptr<TMyList<TSyncTask>>(TSyncTask& folderTask, int32_t& errorCode, intptr_t handle)>
      ListSite;
  // The stored subtree against the service listing, which it consumes.
  std::function<void(TSyncTask& folderTask, TMyList<TSyncTask>& site)> CompareSite;
  // The stored subtree against the local-item table (the default opens its
  // own database transaction).
  std::function<void(TSyncTask& folderTask)> CompareLocal;
};
TAnalysisSteps& AnalysisSteps();
void ResetAnalysisSteps();
