// The notification that sums up the changes from the service after a pass
// of the change-history poller or at the end of the transfers: the name of
// the one file that changed, or counted lines ("3 file(s) and 1 folder(s)
// deleted").
//
// TShowSyncSummaryThread is owned by the engine (TSync::ShowSummary makes it
// on first use, the engine stops it); requests within 15 s of the previous
// summary are gathered into the next one. It walks the engine's history
// entries of this run (TSyncHistory::Tasks) finished since the previous
// summary and prunes what it has counted.
//
// Threading: ShowSummary and Stop only signal and may be called from any
// thread; the counting runs on the summary thread under the history list's
// lock. The counting steps are plain functions so they can be tested alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "foundation/uDateTime.h"
#include "platform/Thread.h"

class TSyncHistory;

class TSummarySyncHint {
 public:
  TSummarySyncHint() { FUpdatedFileList.reserve(256); }
  // Zeroes the counters; the uploads and downloads only while no transfer
  // runs, so a long transfer run adds up until it ends. The update records
  // seen are kept.
  void Clear(bool transfersActive);

  std::unordered_set<int64_t> FUpdatedFileList;  // files seen with an update record
  int32_t sNewFiles = 0, sNewFolders = 0, sDeletedFiles = 0, sDeletedFolders = 0, sRenamedFiles = 0,
          sRenamedFolders = 0, sMovedFiles = 0, sMovedFolders = 0, sChangedFiles = 0, sChangedFolders = 0,
          sUpdatedFiles = 0, sUploadedFiles = 0, sDownloadedFiles = 0, sCopiedFiles = 0, sCopiedFolders = 0,
          sRestoredFiles = 0, sRestoredFolders = 0;
};

// Counts the history entries finished after `since` (newest first): `total`
// is the number counted and `hint` the text of the first one counted. Then
// removes the counted entries from the history, keeping uploads and
// downloads while transfers still run.
void CountSummary(TSyncHistory& history, TDateTime since, bool transfersActive, TSummarySyncHint& counters,
                  int32_t& total, std::string& hint);
// The counted lines, when more than one entry was counted; else `hint`
// stays as it is.
void SummaryText(const TSummarySyncHint& counters, int32_t total, bool transfersActive, std::string& hint);

class TShowSyncSummaryThread : public platform::TThread {
 public:
  TShowSyncSummaryThread();
  ~TShowSyncSummaryThread() override;

  void ShowSummary();
  void Stop();

 protected:
  void Execute() override;

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FStartEvent = false;  // guarded by FLock
  TDateTime FPrevSummaryTime;
  std::chrono::steady_clock::time_point FPrevSummarySteady = std::chrono::steady_clock::now();
  TSummarySyncHint FSummSHint;
};
