/*
 * Turns finished entries of the sync history into one balloon notification. A background thread
 * sleeps until it is signalled, spaces its summaries out, then has the history counted into a set
 * of counters and the result worded. Counting comes first because it supplies both the total and
 * the text for a single entry, which the wording step keeps or replaces. The counters and the time
 * of the previous summary carry over from pass to pass and are touched by the summary thread alone
 * once it runs; only the request flag is shared, under a mutex.
 */
#include "sync/uSyncSummary.h"

#include "foundation/uHintManager.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

namespace {

// Also false while there is no engine or it has no Process yet.
bool TransfersActive() {
  TSync* sync = SyncOrNull();
  return sync && sync->Process && sync->Process->GetActive();
}

std::string Quoted(const std::string& name, const std::string& word) { return "'" + name + "' " + word; }

// "N file(s) and M folder(s) <word>", or nothing for two zeros.
std::string ItemsLine(int32_t files, int32_t folders, const std::string& word) {
  // With 0 files and 2 folders the joining word is left out and the line starts at "2".
  if (files <= 0 && folders <= 0) return {};
  const auto& t = Translation()->TaskHint;
  std::string line;
  if (files > 0) line = std::to_string(files) + " " + t.Files;
  if (folders > 0) {
    if (!line.empty()) line += " " + t.andMy + " ";
    line += std::to_string(folders) + " " + t.Folders;
  }
  return line + " " + word;
}

void AddLine(std::string& text, const std::string& line) {
  if (line.empty()) return;
  if (!text.empty()) text += "\n";
  text += line;
}

}  // namespace

void TSummarySyncHint::Clear(bool transfersActive) {
  sNewFiles = sNewFolders = sDeletedFiles = sDeletedFolders = sRenamedFiles = sRenamedFolders = sMovedFiles =
      sMovedFolders = sChangedFiles = sChangedFolders = sUpdatedFiles = 0;
  sCopiedFiles = sCopiedFolders = sRestoredFiles = sRestoredFolders = 0;
  if (!transfersActive) sUploadedFiles = sDownloadedFiles = 0;
}

void CountSummary(TSyncHistory& history, TDateTime since, bool transfersActive, TSummarySyncHint& c, int32_t& total,
                  std::string& hint) {
  total = 0;
  hint.clear();
  auto& list = history.Tasks;
  if (list.Count() == 0) return;
  const auto& t = Translation()->TaskHint;
  // One hold for the walk and the pruning, so no entry added meanwhile is
  // pruned unseen.
  list.Lock();
  // Releases the list on each way out, including an exception thrown while counting.
  struct TUnlock {
    TMyList<TSyncHistoryTask>& l;
    ~TUnlock() { l.UnLock(); }
  } unlock{list};
  auto& items = list.List();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const TSyncHistoryTask& e = **it;
    // The early stop relies on entries being appended in order of finish time. An entry finished
    // exactly at `since` is not counted.
    if (!(e.TimeFinish.Val > since.Val)) break;
    // Local changes and folders don't add to the total, yet the pruning below removes them too.
    if (e.Source == sqsLocal || !e.isFile) continue;
    std::string text;
    switch (e.Action) {
      case shtaDeleted:
        ++c.sDeletedFiles;
        text = Quoted(e.name, t.Deleted);
        break;
      case shtaRenamedOld:
        ++c.sRenamedFiles;
        ++c.sChangedFiles;
        text = Quoted(e.name, t.changed);
        break;
      case shtaMoved:
        ++c.sMovedFiles;
        ++c.sChangedFiles;
        text = Quoted(e.name, t.changed);
        break;
      case shtaUpdated:
        // The id waits here, across passes if need be, for a download entry of the same file. With
        // id 7 stored, the next download of 7 erases it and counts as updated; a further one
        // counts as downloaded.
        c.FUpdatedFileList.insert(e.id);
        break;
      case shtaDownloaded:
        if (c.FUpdatedFileList.erase(e.id) > 0) {
          ++c.sUpdatedFiles;
          text = Quoted(e.name, t.updated);
        } else {
          ++c.sDownloadedFiles;
          text = Quoted(e.name, t.downloaded);
        }
        break;
      case shtaUploaded:
        ++c.sUploadedFiles;
        break;
      default:
        break;
    }
    // Uploads and update records have no text, so the hint stays empty when the newest counted
    // entry is one of these.
    if (total == 0) hint = text;
    ++total;
  }
  // Counted entries go; transfers still running keep theirs for later.
  std::vector<std::unique_ptr<TSyncHistoryTask>> kept;
  for (auto& e : items) {
    const bool transfer = e->Action == shtaUploaded || e->Action == shtaDownloaded;
    // Moving leaves a null pointer in the list, so the Clear below cannot free an entry that is
    // kept.
    if (transfersActive && transfer) kept.push_back(std::move(e));
  }
  list.Clear();  // frees what was not kept
  for (auto& e : kept) list.Add(std::move(e));
}

void SummaryText(const TSummarySyncHint& c, int32_t total, bool transfersActive, std::string& hint) {
  // A single entry keeps the name text from CountSummary.
  if (total <= 1) return;
  const auto& t = Translation()->TaskHint;
  hint.clear();
  if (c.sNewFiles > 0 || c.sNewFolders > 0) {
    std::string line;
    if (c.sNewFiles > 0) line = std::to_string(c.sNewFiles) + " " + t.newFiles;
    if (c.sNewFolders > 0) {
      if (!line.empty()) line += " " + t.andMy + " ";
      line += std::to_string(c.sNewFolders) + " " + t.newFolders;
    }
    AddLine(hint, line + " " + t.added);
  }
  if (c.sUpdatedFiles > 0) AddLine(hint, std::to_string(c.sUpdatedFiles) + " " + t.Files + " " + t.updated);
  if (c.sUploadedFiles > 0 && !transfersActive)
    AddLine(hint, std::to_string(c.sUploadedFiles) + " " + t.Files + " " + t.uploaded);
  if (c.sDownloadedFiles > 0 && !transfersActive)
    AddLine(hint, std::to_string(c.sDownloadedFiles) + " " + t.Files + " " + t.downloaded);
  AddLine(hint, ItemsLine(c.sDeletedFiles, c.sDeletedFolders, t.Deleted));
  // Renames and moves appear only here: 2 renamed and 1 moved files give a count of 3.
  AddLine(hint, ItemsLine(c.sChangedFiles, c.sChangedFolders, t.changed));
  AddLine(hint, ItemsLine(c.sCopiedFiles, c.sCopiedFolders, t.copied));
  AddLine(hint, ItemsLine(c.sRestoredFiles, c.sRestoredFolders, t.restored));
}

// Starting from the present time leaves entries finished before the thread was made out of the
// first summary.
TShowSyncSummaryThread::TShowSyncSummaryThread() : FPrevSummaryTime(Now()) { ++ThreadCount().ShowSyncSummary; }
TShowSyncSummaryThread::~TShowSyncSummaryThread() { --ThreadCount().ShowSyncSummary; }

void TShowSyncSummaryThread::ShowSummary() {
  {
    std::lock_guard<std::mutex> g(FLock);
    // Set under the lock so the waiting thread can't miss it between its check and its sleep.
    // Several requests before it wakes make one pass.
    FStartEvent = true;
  }
  FChanged.notify_all();
}

void TShowSyncSummaryThread::Stop() {
  {
    std::lock_guard<std::mutex> g(FLock);
    // Terminating under the lock lets both waits in Execute see it; the call doesn't wait for the
    // thread to end.
    Terminate();
    FStartEvent = true;
  }
  FChanged.notify_all();
}

void TShowSyncSummaryThread::Execute() {
  NameThreadForDebugging("TShowSyncSummaryThread");
  try {
    FSummSHint.Clear(false);
    while (!Terminated()) {
      try {
        {
          std::unique_lock<std::mutex> g(FLock);
          FChanged.wait(g, [this] { return FStartEvent || Terminated(); });
          // Reset before the pause, so a request arriving during the pause starts another round
          // afterwards.
          FStartEvent = false;
          // Requests within 15 s of the last summary join the next one. The
          // pause is the user's real time, not simulated time: a notification
          // is paced for a reader, and history entries stay in the run's list
          // until then. Stop ends it at once.
          FChanged.wait_until(g, FPrevSummarySteady + std::chrono::seconds(15), [this] { return Terminated(); });
        }
        if (Terminated()) return;
        TSync* sync = SyncOrNull();
        if (!sync) continue;
        // One reading serves both counting and wording, so the two agree on whether transfers run.
        const bool active = TransfersActive();
        int32_t total = 0;
        std::string hint;
        CountSummary(sync->History, FPrevSummaryTime, active, FSummSHint, total, hint);
        if (Terminated()) return;
        SummaryText(FSummSHint, total, active, hint);
        FPrevSummaryTime = Now();
        FPrevSummarySteady = std::chrono::steady_clock::now();
        FSummSHint.Clear(TransfersActive());
        if (!hint.empty()) TMyProc::ShowBalloonHint(hint, htSummaryInfo, false);
      } catch (const TEmptyException&) {
        // Passed to the outer handler, which ends the thread without logging; other exceptions are
        // logged and the loop goes on.
        throw;
      } catch (...) {
        TLog::AddCurrentException("TShowSyncSummaryThread.Execute(1)");
      }
    }
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TShowSyncSummaryThread.Execute");
  }
}
