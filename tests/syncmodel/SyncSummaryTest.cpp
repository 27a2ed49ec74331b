// The texts of the notification that sums up the service's changes.
#include <gtest/gtest.h>

#include "sync/uSyncHistory.h"
#include "sync/uSyncSummary.h"
#include "tests/support/RuntimeFixture.h"
#include "texts/uTranslation.h"

namespace {

// Builds a small history from literal entries, runs it through CountSummary and then SummaryText,
// and compares the text and the number of entries left behind. CountSummary fills the counters,
// the total and a first hint, and SummaryText reworks that same hint in place. History and
// counters are made anew for each text, so one case cannot affect the next. The last test works on
// the counters alone.
struct TEntry {
  TSyncHistoryTaskAction action;
  const char* name;
  int64_t id = 0;
  bool isFile = true;
  TSyncQueueSource source = sqsSite;
  double age = 0;  // seconds before now; older than the last summary when above 100
};

class SyncSummaryTest : public RuntimeFixture {
 protected:
  // The text for entries listed oldest first; `left` receives what stays in
  // the history.
  std::string Summary(const std::vector<TEntry>& entries, bool transfersActive = false, size_t* left = nullptr) {
    TSyncHistory history;
    // The clock is read once, so entries and threshold share one origin: an age of 500 finishes
    // 400 seconds before the threshold and an age of 2 finishes 98 seconds after it, however long
    // the loop takes.
    const TDateTime now = Now();
    for (const TEntry& e : entries) {
      auto h = std::make_unique<TSyncHistoryTask>();
      h->Action = e.action;
      h->name = e.name;
      h->id = e.id;
      h->isFile = e.isFile;
      h->Source = e.source;
      h->TimeFinish = now - e.age * OneSecond;
      history.Tasks.Add(std::move(h));
    }
    TSummarySyncHint counters;
    int32_t total = 0;
    std::string hint;
    CountSummary(history, now - 100 * OneSecond, transfersActive, counters, total, hint);
    SummaryText(counters, total, transfersActive, hint);
    // SummaryText never receives the history, so what is missing here was removed by CountSummary.
    if (left) *left = static_cast<size_t>(history.Tasks.Count());
    return hint;
  }
};

TEST_F(SyncSummaryTest, TextsOfOneOrMoreChanges) {
  struct Case {
    const char* what;
    std::vector<TEntry> entries;
    bool transfersActive;
    std::string text;
  } cases[] = {
      {"one downloaded file is named", {{shtaDownloaded, "a.txt", 1}}, false, "'a.txt' downloaded"},
      {"one uploaded file gives nothing", {{shtaUploaded, "a.txt", 1, true, sqsSite}}, false, ""},
      {"one deletion is named", {{shtaDeleted, "b.txt", 2}}, false, "'b.txt' deleted"},
      {"a rename is a change", {{shtaRenamedOld, "c.txt", 3}}, false, "'c.txt' changed"},
      {"a download after its update record (newest first) is an update",
       {{shtaDownloaded, "d.txt", 4, true, sqsSite, 2}, {shtaUpdated, "d.txt", 4, true, sqsSite, 1}},
       false,
       "1 file(s) updated"},
      {"this computer's entries and folders are not counted",
       {{shtaDeleted, "mine", 5, true, sqsLocal}, {shtaDeleted, "dir", 6, false}, {shtaDownloaded, "e.txt", 7}},
       false,
       "'e.txt' downloaded"},
      {"entries before the last summary are not counted",
       {{shtaDeleted, "old", 8, true, sqsSite, 500}, {shtaDeleted, "new", 9}},
       false,
       "'new' deleted"},
      {"counted lines in their order",
       {{shtaDeleted, "x", 10}, {shtaDeleted, "y", 11}, {shtaMoved, "z", 12}, {shtaDownloaded, "w", 13}},
       false,
       "1 file(s) downloaded\n2 file(s) deleted\n1 file(s) changed"},
      {"transfers are left out while they run",
       {{shtaDeleted, "x", 10}, {shtaDownloaded, "w", 13}, {shtaDownloaded, "v", 14}},
       true,
       "1 file(s) deleted"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Summary(c.entries, c.transfersActive)) << c.what;
}

TEST_F(SyncSummaryTest, CountedEntriesArePrunedButRunningTransfersWait) {
  // Starts at a count neither check expects, so a value that was never written cannot pass.
  size_t left = 99;
  Summary({{shtaDeleted, "x", 1}, {shtaDownloaded, "w", 2}, {shtaUploaded, "u", 3}}, true, &left);
  // Of three entries only the deletion was counted and removed; the download and the upload stay
  // for a summary after the transfers end.
  EXPECT_EQ(2u, left);
  Summary({{shtaDeleted, "x", 1}, {shtaDownloaded, "w", 2}}, false, &left);
  // With no transfer running the download is counted too, so both entries go.
  EXPECT_EQ(0u, left);
}

TEST_F(SyncSummaryTest, ClearKeepsTransferCountsWhileTransfersRun) {
  TSummarySyncHint c;
  c.sDeletedFiles = c.sUploadedFiles = c.sDownloadedFiles = c.sRestoredFolders = 3;
  c.Clear(true);
  EXPECT_EQ(0, c.sDeletedFiles);
  EXPECT_EQ(0, c.sRestoredFolders);
  EXPECT_EQ(3, c.sUploadedFiles);
  c.Clear(false);
  // One sum covers both transfer counters, which the call with true had left alone.
  EXPECT_EQ(0, c.sUploadedFiles + c.sDownloadedFiles);
}

}  // namespace
