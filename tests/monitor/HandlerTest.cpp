// The monitor's event handler: batches handed over as the stream would,
// stored as queued local events.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "foundation/uLog.h"
#include "platform/Clock.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedUserInterface.h"
#include "sync/uSyncFolderOps.h"

namespace {

using namespace ev;
using platform::TFSEvent;

// Numbers the records from 1 by position, overwriting the id given. Rows that need a cookie
// therefore write 0 in the id's place just to reach the fourth field. The numbering starts again
// with every batch.
std::vector<TFSEvent> Batch(std::initializer_list<TFSEvent> events) {
  std::vector<TFSEvent> b(events);
  uint64_t id = 1;
  for (TFSEvent& e : b) e.Id = id++;
  return b;
}

TEST_F(MonitorTest, EachChangeBecomesItsQueuedEvents) {
  struct RCase {
    const char* Sentence;
    std::vector<TFSEvent> Events;
    std::vector<std::string> Rows;
  };
  // Records that share a cookie, 5 here, form one rename or move and leave two rows. Rows must
  // match in number and order, so an extra event fails as surely as a missing one.
  const RCase cases[] = {
      {"three new files are three additions",
       Batch({{"/r/a", Created | Modified | File}, {"/r/b", Created | Modified | File}, {"/r/c", Created | Modified | File}}),
       {"Added /r/a file", "Added /r/b file", "Added /r/c file"}},
      {"a removal is queued as unknown", Batch({{"/r/d", Removed | Dir}}), {"Removed /r/d dir unknown"}},
      {"a rename inside a folder keeps both names",
       Batch({{"/r/a", Renamed | File, 0, 5}, {"/r/b", Renamed | File, 0, 5}}),
       {"RenameOld /r/a file", "RenameNew /r/b file"}},
      {"a move between folders is a removal, then an addition in the new folder",
       Batch({{"/r/a", Renamed | File, 0, 5}, {"/r/s/a", Renamed | File, 0, 5}}),
       {"Removed /r/a file unknown", "Added /r/s/a file"}},
      {"an update of a file written and chmod-ed is kept", Batch({{"/r/a", Modified | Meta | File}}),
       {"Updated /r/a file"}},
      {"metadata and temporary files leave nothing",
       Batch({{"/r/a", Meta | File}, {"/r/.x.swp", Created | Modified | File}, {"/r/l", Created}}), {}},
  };
  // The path is made up. The records are handed in directly, so nothing has to exist on the disk
  // under it.
  Folder->PCFolder = "/r";
  MakeMonitor();
  for (const RCase& c : cases) {
    // One monitor and one queue serve all cases; without clearing, the rows of earlier cases would
    // be counted in later ones.
    DB().ClearTable(tlSyncQueue, 0);
    Deliver(c.Events);
    EXPECT_EQ(c.Rows, Rows()) << c.Sentence;
  }
}

// Looks at the stored row itself rather than its text form. The path is split at the last slash,
// so "/r/sub/a.txt" gives the name "a.txt" and the directory "/r/sub" without a closing slash.
TEST_F(MonitorTest, StoredFieldsOfAnEvent) {
  Folder->PCFolder = "/r";
  MakeMonitor();
  Deliver(Batch({{"/r/sub/a.txt", Created | Modified | File}}));
  auto t = DB().GetSQTFirst();
  ASSERT_TRUE(t);
  EXPECT_EQ("a.txt", t->Name);
  EXPECT_EQ("/r/sub", t->Directory);
  EXPECT_TRUE(t->isFile);
  EXPECT_EQ(shtaAdded, t->Action);
  // A freshly queued event has the same first and current action.
  EXPECT_EQ(shtaAdded, t->FirstAction);
  EXPECT_EQ(sqsLocal, t->Source);
  EXPECT_EQ(7, t->SFolderID);
  EXPECT_FALSE(t->isTempFile || t->isHidden || t->Unknown);
  EXPECT_EQ(1, RootUpdates) << "the root task is marked updated once per pass";
}

TEST_F(MonitorTest, OwnChangesAreDroppedAndConsumedOnce) {
  Folder->PCFolder = "/r";
  // A reference to the folder's own list, so the expectations added here are the ones the handler
  // consumes, and what is left can be counted at the end.
  TIgnoreEvents& own = *Folder->IgnoreEvents;
  own.AddEvent("/r/a.txt", shtaDeleted);    // the program deleted it
  own.AddEvent("/r/B.txt", shtaDeleted);    // another file: this disk tells the spellings apart
  own.AddEvent("/r/x", shtaAdded);          // only an addition is expected here
  own.AddEvent("/r/old", shtaRenamedOld);   // the program renamed old -> new
  own.AddEvent("/r/new", shtaRenamedNew);
  own.AddEvent("/r/m", shtaDeleted);        // the program moved m into s
  own.AddEvent("/r/s/m", shtaAdded);
  MakeMonitor();
  // Five of the seven expectations are used up: the first removal of a.txt, both names of the
  // rename, and both halves of the move, which match as a deletion and an addition. The removal of
  // /r/x finds only an expected addition, the second removal of a.txt finds its entry gone, and
  // b.txt does not match B.txt.
  Deliver(Batch({{"/r/a.txt", Removed | File},
                 {"/r/x", Removed | File},
                 {"/r/old", Renamed | File, 0, 3},
                 {"/r/new", Renamed | File, 0, 3},
                 {"/r/m", Renamed | File, 0, 4},
                 {"/r/s/m", Renamed | File, 0, 4},
                 {"/r/a.txt", Removed | File},
                 {"/r/b.txt", Removed | File}}));
  EXPECT_EQ((std::vector<std::string>{"Removed /r/x file unknown", "Removed /r/a.txt file unknown",
                                      "Removed /r/b.txt file unknown"}),
            Rows())
      << "each expected event is consumed by one change; the second removal is the user's, and so is the "
         "removal of a name the program expected in another letter case";
  EXPECT_EQ(2, own.Count()) << "the addition expected for /r/x and the deletion of /r/B.txt are still waiting";
}

// The two names lie in one folder, so this would normally be stored as a rename. The expected
// deletion takes away the old name, and the new name left over is queued as a plain addition,
// since there is no old name to rename from.
TEST_F(MonitorTest, HalfAnOwnRenameLeavesTheOtherHalf) {
  Folder->PCFolder = "/r";
  Folder->IgnoreEvents->AddEvent("/r/a", shtaDeleted);
  MakeMonitor();
  Deliver(Batch({{"/r/a", Renamed | File, 0, 3}, {"/r/b", Renamed | File, 0, 3}}));
  EXPECT_EQ((std::vector<std::string>{"Added /r/b file"}), Rows());
}

// The program moves a file (the service's move) that the user has just
// edited: the edit, told ahead of the move under the old place, follows the
// file, whether the move's halves come in one batch or in two. Left there, it
// found no task. A user's own edit of another file stays where it was.
TEST_F(MonitorTest, AnEditToldAheadOfTheProgramsMoveOfTheFileFollowsIt) {
  Folder->PCFolder = "/r";
  MakeMonitor();
  // Both deliveries must end in the same rows. The expectations are added anew in each round
  // because the round before has consumed them.
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "halves apart" : "halves together");
    DB().ClearTable(tlSyncQueue, 0);
    Folder->IgnoreEvents->AddEvent("/r/a", shtaDeleted);
    Folder->IgnoreEvents->AddEvent("/r/s/a", shtaAdded);
    const TFSEvent edit{"/r/a", Modified | File}, other{"/r/b", Modified | File};
    // When the halves come apart they are reported as a removal and a creation rather than as
    // renames; what ties them together across the batches is the shared cookie 9.
    if (apart) {
      Deliver(Batch({edit, other, {"/r/a", Removed | File, 0, 9}}));
      Deliver(Batch({{"/r/s/a", Created | Modified | File, 0, 9}}));
    } else {
      Deliver(Batch({edit, other, {"/r/a", Renamed | File, 0, 9}, {"/r/s/a", Renamed | File, 0, 9}}));
    }
    // The edit is listed under the new place but still ahead of the edit of /r/b, as it was
    // delivered first. The move itself leaves no row.
    EXPECT_EQ((std::vector<std::string>{"Updated /r/s/a file", "Updated /r/b file"}), Rows());
    EXPECT_EQ(0, Folder->IgnoreEvents->Count());
  }
}

TEST_F(MonitorTest, HundredsOfChangesCommitEveryHundredAndLeaveNoTransactionOpen) {
  Folder->PCFolder = "/r";
  MakeMonitor();
  std::vector<TFSEvent> batch;
  for (int i = 0; i < 250; ++i)
    batch.push_back({"/r/f" + std::to_string(i), Created | Modified | File, static_cast<uint64_t>(i + 1)});
  // Delivered without the fixture's Deliver, so the test has to wait for the handler. The second
  // start comes at the end of the batch, which is why all 250 rows can be counted right after it.
  Monitor->TEST_Deliver(batch);
  ASSERT_TRUE(WaitUntil([&] { return QueueStarts >= 2; })) << "the worker is woken at the 100th and at the end";
  EXPECT_EQ(250, DB().SQTCount());
  // The wait above accepts two or more; this check is exact, so the 200th change must not have
  // started the queue again.
  EXPECT_EQ(2, QueueStarts);

  // Another thread can write at once: no transaction of the handler is left open.
  std::atomic<bool> written{false};
  std::thread writer([&] {
    DB().AddItem(synctest::QueuedEvent(shtaAdded, "", "w"));
    written = true;
  });
  // A limited wait instead of a join: if a transaction were still open and blocked the writer, the
  // test would fail rather than hang.
  const bool done = WaitUntil([&] { return written.load(); }, 10000);
  // Must not be an ASSERT, which would leave the function with the thread still joinable, and its
  // destructor would then end the whole program.
  EXPECT_TRUE(done);
  if (done)
    writer.join();
  else
    writer.detach();
}

TEST_F(MonitorTest, EveryBurstEndIsAnalysedThirtyFiveSecondsLater) {
  // Time moves only through Advance, so the delay can be checked to the millisecond without
  // waiting.
  platform::TScopedFakeClock clock;
  Folder->PCFolder = "/r";
  MakeMonitor();
  Deliver(Batch({{"/r/d1", Modified | Dir}}));
  Deliver(Batch({{"/r/d2/x", Modified | File}, {"/r/d2", Modified | Dir}}));
  // One millisecond short of the 35000 after which a recorded folder is due, so this pass must
  // analyse nothing.
  clock->Advance(34999);
  Pass();
  EXPECT_TRUE(AnalysedPaths().empty());

  clock->Advance(1);
  Pass();
  auto analysed = AnalysedPaths();
  // Sorted because the test does not fix the order in which bursts that fall due together are
  // analysed.
  std::sort(analysed.begin(), analysed.end());
  EXPECT_EQ((std::vector<std::string>{"/r/d1", "/r/d2"}), analysed) << "every due burst in one pass";

  EngineReady = false;  // without an engine the path stays recorded
  Deliver(Batch({{"/r/d3", Modified | Dir}}));
  clock->Advance(35000);
  Pass();
  // Still the two earlier paths: /r/d3 was due, but without an engine the pass could not analyse
  // it. It must come up later without being reported again.
  EXPECT_EQ(2u, AnalysedPaths().size());
  EngineReady = true;
  clock->Advance(35000);
  Pass();
  ASSERT_EQ(3u, AnalysedPaths().size());
  EXPECT_EQ("/r/d3", AnalysedPaths()[2]);
}

TEST_F(MonitorTest, LostChangesHaveTheFolderAnalysedAgain) {
  Folder->PCFolder = "/r";
  MakeMonitor();
  // With no engine at hand the request for a scan cannot be met at once, so it has to be
  // remembered.
  EngineReady = false;
  Deliver(Batch({{"/r", platform::fefMustScanSubDirs | platform::fefKernelDropped}}));
  EXPECT_EQ(0, FolderAnalyses);
  EXPECT_EQ(0, DB().SQTCount());

  EngineReady = true;  // asked again at the next pass
  // An ordinary change serves only to bring about another pass, which then takes up the remembered
  // request.
  Deliver(Batch({{"/r/a", Modified | File}}));
  EXPECT_EQ(1, FolderAnalyses);
  // The analysis is asked for in both passes, but the loss is logged once.
  EXPECT_EQ(1u, CountLinesWith(LogLines(), "Rescan needed: /r: ScanSubDirs Kernel_Dropped"));
}

TEST_F(MonitorTest, AMissingRootPausesTheFolderAndTellsTheMainWindow) {
  TScopedUserInterface ui;
  ModelServices().CreateFolderMonitor = [](TSyncFolder& f) -> std::shared_ptr<IFolderMonitor> {
    return std::make_shared<TMacFolderMonitor>(&f);
  };
  // The halves of the 64-bit ID differ, so the posted message shows whether both arrive and in the
  // right places: 3 in the high part, 5 in the low.
  Folder->ID = (int64_t{3} << 32) | 5;
  StartMonitor(*Folder);
  auto* monitor = static_cast<TMacFolderMonitor*>(Folder->MonitorThread.get());
  ASSERT_TRUE(monitor);
  // The folder has to be gone before the record is delivered. The same record with the folder
  // still present leads to a restart instead, as the next test shows.
  std::filesystem::remove_all(Root);
  monitor->TEST_Deliver(Batch({{Root, platform::fefRootChanged}}));
  ASSERT_TRUE(WaitUntil([&] { return Folder->GetPaused(); }));
  EXPECT_FALSE(Folder->MonitorThread);
  // The pause and the message are waited for separately, since the message may arrive after the
  // folder is already paused.
  ASSERT_TRUE(WaitUntil([&] { return !ui->Posted().empty(); }));
  auto posted = ui->Posted();
  EXPECT_EQ(MSG_SYNC_FOLDER_MISSING, posted[0].Msg);
  EXPECT_EQ(3, posted[0].Hi);
  EXPECT_EQ(5, posted[0].Lo);
  EXPECT_EQ(1u, CountLinesWith(LogLines(), "Synchronized folder is missing: " + Root));
}

TEST_F(MonitorTest, AReplacedRootIsWatchedAnewAndAnalysed) {
  ModelServices().CreateFolderMonitor = [](TSyncFolder& f) -> std::shared_ptr<IFolderMonitor> {
    return std::make_shared<TMacFolderMonitor>(&f);
  };
  StartMonitor(*Folder);
  // A weak pointer, so that the test does not itself keep the old monitor alive and its release
  // can be checked below.
  std::weak_ptr<IFolderMonitor> first = Folder->MonitorThread;
  ASSERT_FALSE(first.expired());
  // The temporary from lock() holds the monitor until the delivery call has returned.
  static_cast<TMacFolderMonitor*>(first.lock().get())->TEST_Deliver(Batch({{Root, platform::fefRootChanged}}));
  // The root still exists, so the folder is analysed instead of paused. The checks below rely on
  // the monitor having been replaced by the time the analysis is counted.
  ASSERT_TRUE(WaitUntil([&] { return FolderAnalyses == 1; }));
  EXPECT_FALSE(Folder->GetPaused());
  EXPECT_TRUE(first.expired()) << "the old monitor is gone";
  EXPECT_TRUE(Folder->MonitorThread) << "a new one watches the folder";
}

}  // namespace
