// The local event queue: rows, the walk in queue order, merges and renames.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/uMyProc.h"
#include "localdb/uSyncQueue.h"
#include "records/uSyncQueueTask.h"
#include "tests/localdb/DBSchemaFixture.h"
#include "tests/support/QueuedEvents.h"

namespace {

// Exercises the stored event queue at two levels: first the database calls behind DB(), then
// TSyncQueue, the facade over the same rows. Tests mostly add rows through Queue, which hands back
// the row id, and then look at the result through DB(), the facade or raw SQL on QueueDB().
// Because both levels share one table, a change made through one is visible through the other at
// once. A row whose action is shtaNone counts as handled: it stays in the table, and in the
// counts, until a separate delete call removes it. The base SetUp must run before CreateDB, and
// both before a test queues anything.
class EventQueueTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
  }

  // Queues an event and returns its row id.
  int64_t Queue(const std::string& name, TSyncHistoryTaskAction action, const std::string& dir = "/r/",
                TSyncQueueSource source = sqsLocal, int64_t folder = 1, TDateTime time = TDateTime()) {
    // AddItem leaves the Id of the event it is given alone, so the new row's id has to be read
    // back from the table. The highest SQ_Id is the row just added, as long as nothing else writes
    // to the queue in between.
    TSyncQueueTask e = synctest::QueuedEvent(action, dir, name);
    e.Id = 999;  // ignored: the database gives the row id
    e.Source = source;
    e.SFolderID = folder;
    e.Time = time;
    EXPECT_TRUE(DB().AddItem(e));
    return std::stoll(RawValue(QueueDB(), "SELECT max(SQ_Id) FROM SyncQueue"));
  }

  // Lists the directories in row id order with a space after each, the last one included, so the
  // expected strings end in a space too. One comparison then shows both the rows that were
  // rewritten and those that had to stay.
  std::string Dirs() {
    std::string s;
    for (auto& row : Raw(QueueDB(), "SELECT SQ_Directory FROM SyncQueue ORDER BY SQ_Id")) s += row[0] + " ";
    return s;
  }
};

TEST_F(EventQueueTest, EventRoundTripInWholeSeconds) {
  TSyncQueueTask e;
  e.Id = 55;
  e.Name = "it's";
  e.Directory = "/r/";
  e.isFile = false;
  e.Action = shtaRenamedNew;
  e.FirstAction = shtaAdded;
  // TDateTime counts days, so 0.4 / 86400 is four tenths of a second. The stored time has whole
  // seconds, and the read below must give 03:04:05 without the fraction.
  e.Time = EncodeDateTime(2024, 1, 2, 3, 4, 5) + 0.4 / 86400.0;
  e.NewValue = "nv";
  e.Source = sqsSite;
  e.STask_Id = -3;
  e.isTempFile = true;
  e.Unknown = true;
  e.SFolderID = 7;
  e.isHidden = true;
  ASSERT_TRUE(DB().AddItem(e));
  EXPECT_EQ(55, e.Id);
  // The first row of a fresh queue has id 1, whatever Id the event carried; the 55 set above stays
  // in the object only.
  auto r = DB().GetSQTById(1);
  ASSERT_TRUE(r);
  EXPECT_EQ("it's", r->Name);
  EXPECT_FALSE(r->isFile);
  EXPECT_EQ(shtaRenamedNew, r->Action);
  EXPECT_EQ(shtaAdded, r->FirstAction);
  EXPECT_EQ(TMyProc::DateTimeToUnix(EncodeDateTime(2024, 1, 2, 3, 4, 5)), TMyProc::DateTimeToUnix(r->Time));
  EXPECT_EQ("nv", r->NewValue);
  EXPECT_EQ(sqsSite, r->Source);
  EXPECT_EQ(-3, r->STask_Id);
  EXPECT_TRUE(r->isTempFile && r->Unknown && r->isHidden);
  EXPECT_EQ(7, r->SFolderID);

  e.Time = TDateTime(25569.0);  // 1 January 1970
  // The second argument names the row to rewrite, not e.Id, which is still 55. Day 25569 is the
  // start of Unix time, so the column must hold 0, and that 0 must read back as a real date and
  // not as a missing one.
  ASSERT_TRUE(DB().UpdateItem(e, 1));
  EXPECT_EQ("0", RawValue(QueueDB(), "SELECT SQ_Time FROM SyncQueue"));
  EXPECT_EQ(TDateTime(25569.0), DB().GetSQTById(1)->Time);
  EXPECT_TRUE(DB().UpdateItem(e, 0));  // no such row: nothing changes
}

// On an empty queue the single-row lookup gives null, while the list lookups give an empty list
// and the count gives 0, not an error value.
TEST_F(EventQueueTest, EmptyQueue) {
  EXPECT_FALSE(DB().GetSQTFirst());
  EXPECT_EQ(0, DB().SQTCount());
  EXPECT_EQ(0, DB().GetSQTNextOfID2(0, 5).Count());
  EXPECT_EQ(0, DB().GetSQTNear(0, shtaAdded, Now(), sqsLocal, "a").Count());
}

TEST_F(EventQueueTest, WalkInQueueOrder) {
  int64_t a = Queue("a", shtaNone);
  int64_t b = Queue("b", shtaAdded);
  int64_t c = Queue("c", shtaDeleted);
  EXPECT_EQ(3, DB().SQTCount());
  // Row a is already handled, so the search for the first event to work on passes over it and
  // gives b.
  EXPECT_EQ(b, DB().GetSQTFirst()->Id);
  // The second argument is a distance in rows from the given id. With a, b, c in that order, a
  // with 2 gives c, a with 0 gives a itself, and c with -2 gives a. Handled rows count as steps
  // here, unlike in GetSQTFirst, and a step past either end gives null.
  EXPECT_EQ(b, DB().GetSQTNextOfID(a, 1)->Id);
  EXPECT_EQ(c, DB().GetSQTNextOfID(a, 2)->Id);
  EXPECT_FALSE(DB().GetSQTNextOfID(a, 3));
  EXPECT_EQ(a, DB().GetSQTNextOfID(a, 0)->Id);
  EXPECT_EQ(b, DB().GetSQTNextOfID(c, -1)->Id);
  EXPECT_EQ(a, DB().GetSQTNextOfID(c, -2)->Id);
  EXPECT_FALSE(DB().GetSQTNextOfID(a, -1));
  // The list form starts after the given row and stops at the end of the queue: asked for five
  // rows after a, it gives b and c.
  EXPECT_EQ(2, DB().GetSQTNextOfID2(a, 5).Count());

  // With the remaining rows marked as handled there is no first event any more, yet walking by
  // distance still reaches b. Only DeleteSQTNone takes the rows out, and then the count falls from
  // 3 to 0.
  ASSERT_TRUE(DB().SetSQTActionById(b, shtaNone, shtaAdded));
  ASSERT_TRUE(DB().SetSQTActionById(c, shtaNone, shtaDeleted));
  EXPECT_FALSE(DB().GetSQTFirst());
  EXPECT_EQ(b, DB().GetSQTNextOfID(a, 1)->Id);
  ASSERT_TRUE(DB().DeleteSQTNone());
  EXPECT_EQ(0, DB().SQTCount());
}

TEST_F(EventQueueTest, MergeLookupsAndRewrites) {
  const TDateTime t0 = EncodeDateTime(2024, 1, 1, 12, 0, 0);
  const double sec = 1.0 / 86400.0;
  int64_t first = Queue("f", shtaAdded, "/r/", sqsLocal, 1, t0);
  // Four seconds after the first event is still near; the next row, at five seconds, is not. The
  // row from the site has the right name and time but another source, so the local lookups must
  // pass over it.
  int64_t u1 = Queue("f", shtaUpdated, "/r/", sqsLocal, 1, t0 + 4 * sec);
  Queue("f", shtaUpdated, "/other/", sqsLocal, 1, t0 + 5 * sec);
  int64_t site = Queue("f", shtaUpdated, "/r/", sqsSite, 1, t0);

  auto near = DB().GetSQTNear(first, shtaUpdated, t0, sqsLocal, "f");
  ASSERT_EQ(1, near.Count());
  EXPECT_EQ(u1, near[0]->Id);
  // An empty name matches any name in the directory, while a name that is given has to match: "g"
  // finds nothing.
  EXPECT_EQ(u1, DB().GetSQTask(first, shtaUpdated, sqsLocal, "/r/", "")->Id);
  EXPECT_FALSE(DB().GetSQTask(first, shtaUpdated, sqsLocal, "/r/", "g"));

  // The result is the number of rows changed. Only u1 is a local update of this item in "/r/", so
  // the first call gives 1; the second gives 0 because u1 is no longer an update. FirstAction
  // keeps what the event was at first.
  EXPECT_EQ(1, DB().SetSQTUpdatedToNone(first, sqsLocal, "f", "/r/"));
  EXPECT_EQ(0, DB().SetSQTUpdatedToNone(first, sqsLocal, "f", "/r/"));
  EXPECT_EQ(shtaUpdated, DB().GetSQTById(site)->Action);
  EXPECT_EQ(shtaUpdated, DB().GetSQTById(u1)->FirstAction);

  // The search looks strictly before the given id: from u1 it finds the first row, but from the
  // first row it does not find the row itself.
  EXPECT_EQ(first, DB().GetSQTPrevAdd(u1, "f", "/r/")->Id);
  EXPECT_FALSE(DB().GetSQTPrevAdd(first, "f", "/r/"));
  ASSERT_TRUE(DB().SetSQTActionFileById(first, shtaDeleted, false, shtaDeleted));
  EXPECT_FALSE(DB().GetSQTById(first)->isFile);
  // Nothing is found until SQ_Unknown is set by raw SQL. The flag is written as -1, which must
  // read as true.
  EXPECT_FALSE(DB().GetSQTPrevUnknown(u1, "f", "/r/"));
  Raw(QueueDB(), "UPDATE SyncQueue SET SQ_Unknown = -1 WHERE SQ_Id = " + std::to_string(first));
  EXPECT_EQ(first, DB().GetSQTPrevUnknown(u1, "f", "/r/")->Id);
  ASSERT_TRUE(DB().SetSQTActionNewValueById(u1, shtaRenamedOld, "it's new", shtaRenamedOld));
  EXPECT_EQ("it's new", DB().GetSQTById(u1)->NewValue);
  ASSERT_TRUE(DB().DeleteSQTByID(u1));
  EXPECT_FALSE(DB().GetSQTById(u1));
}

TEST_F(EventQueueTest, ExchangeSwapsContentsKeepingIds) {
  int64_t a = Queue("a", shtaAdded, "/r/", sqsLocal);
  int64_t b = Queue("b", shtaDeleted, "/s/", sqsSite);
  // The exchange is given copies read from the table, each with its real row id. Name, action,
  // source and directory change places, while a and b go on naming the same rows.
  auto ea = DB().GetSQTById(a), eb = DB().GetSQTById(b);
  ASSERT_TRUE(DB().ExchangeTasksSQTasks(*ea, *eb));
  EXPECT_EQ("b", DB().GetSQTById(a)->Name);
  EXPECT_EQ(shtaDeleted, DB().GetSQTById(a)->Action);
  EXPECT_EQ(sqsSite, DB().GetSQTById(a)->Source);
  EXPECT_EQ("/r/", DB().GetSQTById(b)->Directory);

  // The second half fails: neither row changes.
  Raw(QueueDB(), "CREATE TRIGGER no_b BEFORE UPDATE ON SyncQueue WHEN OLD.SQ_Id = " + std::to_string(a) +
                     " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Both rows are read again because the first exchange changed them: row a now holds "b" and row
  // b holds "a". After the refused exchange they must still hold exactly that, so a half-done swap
  // shows up in one of the two names.
  ea = DB().GetSQTById(a);
  eb = DB().GetSQTById(b);
  EXPECT_FALSE(DB().ExchangeTasksSQTasks(*ea, *eb));
  EXPECT_EQ("b", DB().GetSQTById(a)->Name);
  EXPECT_EQ("a", DB().GetSQTById(b)->Name);
}

TEST_F(EventQueueTest, RenamesFollowTheFolderOnly) {
  // These rows get ids 1 to 8. They differ from the renamed folder in one way each: a final slash,
  // letter case, a longer name that begins alike, another sync folder, or characters that SQL LIKE
  // takes as wildcards.
  Queue("x", shtaAdded, "/r/a");
  Queue("x", shtaAdded, "/r/a/");
  Queue("x", shtaAdded, "/R/A/sub/");
  Queue("x", shtaAdded, "/r/ab/");
  Queue("x", shtaAdded, "/r/a/", sqsLocal, 5);
  Queue("y", shtaAdded, "/r/%_/");
  Queue("y", shtaAdded, "/r/xy/");
  Queue("y", shtaAdded, "/r/%_x/");

  // A folder id of 0 means every sync folder, so row 5, which belongs to folder 5, moves as well.
  // The form with a final slash and the form without both count as the folder itself, and each row
  // keeps its own form.
  ASSERT_TRUE(DB().UpdateSQTaskDirectory("/r/a", "/r/b", 0));
  // "/R/A" is another folder on this file system.
  EXPECT_EQ("/r/b /r/b/ /R/A/sub/ /r/ab/ /r/b/ /r/%_/ /r/xy/ /r/%_x/ ", Dirs());
  // With folder id 5 only row 5 moves; rows 1 and 2 have the same path but belong to folder 1.
  ASSERT_TRUE(DB().UpdateSQTaskDirectory("/r/b", "/r/c", 5));
  EXPECT_EQ("/r/b /r/b/ /R/A/sub/ /r/ab/ /r/c/ /r/%_/ /r/xy/ /r/%_x/ ", Dirs());
  // Percent and underscore must be taken literally. Used as a LIKE pattern, "/r/%_/" would match
  // "/r/xy/" too, and that row has to stay.
  ASSERT_TRUE(DB().UpdateSQTaskDirectory("/r/%_", "/r/p", 0));
  EXPECT_EQ("/r/b /r/b/ /R/A/sub/ /r/ab/ /r/c/ /r/p/ /r/xy/ /r/%_x/ ", Dirs());
  // Only the rows before the bound.
  ASSERT_TRUE(DB().UpdateSQTaskDirectory("/r/b", "/r/d", 0, 2));
  EXPECT_EQ("/r/d /r/b/ /R/A/sub/ /r/ab/ /r/c/ /r/p/ /r/xy/ /r/%_x/ ", Dirs());

  // Row 2 now agrees with the event passed below in action, directory and name. Row 3 is also
  // called "x" but lies in another directory, so it keeps its name. The apostrophe in the new name
  // must get through the statement unharmed.
  ASSERT_TRUE(DB().SetSQTActionById(2, shtaNone, shtaAdded));
  ASSERT_TRUE(DB().UpdateSQTaskName(synctest::QueuedEvent(shtaNone, "/r/b/", "x"), "it's"));
  EXPECT_EQ("it's", DB().GetSQTById(2)->Name);
  EXPECT_EQ("x", DB().GetSQTById(3)->Name);
}

TEST_F(EventQueueTest, AnOpenTransactionAndAnotherThreadsReadsNeverWaitForEachOther) {
  // One thread writes in transactions of several statements (as the folder
  // monitor does) while another reads: a transaction holding the connection
  // without the query lock would wait for the reader, and the reader for it.
  std::mutex m;
  std::condition_variable cv;
  int finished = 0;
  auto done = [&] {
    // The counter is shared by both threads and the waiting test, so it changes only under the
    // mutex; otherwise the wait could miss the second finish.
    std::lock_guard<std::mutex> g(m);
    ++finished;
    cv.notify_all();
  };
  std::thread writer([&] {
    const TSyncQueueTask e = synctest::QueuedEvent(shtaAdded, "", "w");
    // One hundred transactions of five rows each give the 500 rows counted at the end. Several
    // statements in one transaction leave room for the reader to come in between them.
    for (int t = 0; t < 100; ++t) {
      DB().BeginTransaction(tlSyncQueue);
      for (int i = 0; i < 5; ++i) DB().AddItem(e);
      DB().EndTransaction(tlSyncQueue);
    }
    done();
  });
  std::thread reader([&] {
    for (int i = 0; i < 500; ++i) DB().GetSQTFirst();
    done();
  });
  std::unique_lock<std::mutex> g(m);
  // The condition is checked before waiting and after each wake-up, so threads that finish early
  // are not missed. The result is false only if both have not finished within 60 seconds, which
  // turns a deadlock into a failed check instead of a test run that hangs.
  const bool ended = cv.wait_for(g, std::chrono::seconds(60), [&] { return finished == 2; });
  g.unlock();
  EXPECT_TRUE(ended) << "the writer and the reader wait for each other";
  if (!ended) {
    writer.detach();
    reader.detach();
    return;
  }
  writer.join();
  reader.join();
  EXPECT_EQ(500, DB().SQTCount());
}

// ---- the facade the worker walks with

TEST_F(EventQueueTest, TheFacadeWalksInQueueOrderAndCountsHandledRowsUntilTheyAreDeleted) {
  TSyncQueue q;
  const int64_t a = Queue("a", shtaNone);
  const int64_t b = Queue("b", shtaNone);
  EXPECT_FALSE(q.GetTaskFirst());
  EXPECT_EQ(2, q.TasksCount());
  const int64_t c = Queue("c", shtaAdded);
  const int64_t d = Queue("d", shtaDeleted);
  EXPECT_EQ(c, q.GetTaskFirst()->Id);

  // The facade takes the distance first and the row id second, the reverse of the DB() call. Both
  // are integers, so swapped arguments would compile and quietly ask for another row.
  EXPECT_EQ(a, q.GetTaskNextOfID(0, a)->Id);  // a handled row all the same
  EXPECT_EQ(c, q.GetTaskNextOfID(2, a)->Id);
  EXPECT_EQ(a, q.GetTaskNextOfID(-2, c)->Id);
  EXPECT_FALSE(q.GetTaskNextOfID(4, a));
  // This form replaces the event held by the caller. One step after b it holds c and returns true;
  // one step after d there is no row, so it returns false and leaves the pointer empty rather than
  // holding the old event.
  std::unique_ptr<TSyncQueueTask> held = q.GetTaskNextOfID(0, b);
  EXPECT_TRUE(q.GetTaskNextOfID(held, 1, b));
  EXPECT_EQ(c, held->Id);
  EXPECT_FALSE(q.GetTaskNextOfID(held, 1, d));
  EXPECT_FALSE(held);
  // The first argument is an upper limit: two rows after a are b and c, although d follows. After
  // the last row the list is empty.
  auto next = q.GetTasksNextOfID(2, a);
  ASSERT_EQ(2u, next.size());
  EXPECT_EQ(b, next[0]->Id);
  EXPECT_EQ(c, next[1]->Id);
  EXPECT_TRUE(q.GetTasksNextOfID(5, d).empty());

  ASSERT_TRUE(q.DeleteActionNone());
  EXPECT_EQ(2, q.TasksCount());
}

TEST_F(EventQueueTest, TheFacadeFindsTheEventsOfAnItemExactly) {
  TSyncQueue q;
  const TDateTime t0 = EncodeDateTime(2024, 5, 6, 7, 8, 9);
  const int64_t first = Queue("f", shtaAdded, "/r", sqsLocal, 1, t0);
  // Nearness depends on action, source, time and name, not on place: this row lies in another
  // directory and another sync folder than the first and is still found.
  const int64_t near = Queue("f", shtaDeleted, "/s", sqsLocal, 2, t0 + 4.0 / 86400);
  Queue("f", shtaDeleted, "/s", sqsLocal, 2, t0 + 5.0 / 86400);  // too late
  Queue("F", shtaDeleted, "/r", sqsLocal, 1, t0);                 // another file here
  const int64_t upd = Queue("f", shtaUpdated, "/r");
  Queue("g", shtaUpdated, "/r");

  auto found = q.GetTaskNear(shtaDeleted, sqsLocal, t0, first, "f");
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(near, found[0]->Id);
  // With an empty name both upd and the "g" row fit, and the earlier one is returned. The
  // directory is compared with its letter case, so "/R" finds nothing.
  EXPECT_EQ(upd, q.GetQueueTask(shtaUpdated, sqsLocal, first, "/r", "")->Id);
  EXPECT_EQ(upd, q.GetQueueTask(shtaUpdated, sqsLocal, first, "/r", "f")->Id);
  EXPECT_FALSE(q.GetQueueTask(shtaUpdated, sqsLocal, first, "/R", "f"));

  // The facade gives a yes or no where the DB() call gives a count: true when a row was changed,
  // false when no update was left to change.
  EXPECT_TRUE(q.SetTaskUpdatedToNone(sqsLocal, "f", first, "/r"));
  EXPECT_EQ(shtaNone, DB().GetSQTById(upd)->Action);
  EXPECT_FALSE(q.SetTaskUpdatedToNone(sqsLocal, "f", first, "/r"));

  // The first action decides "added before"; Unknown marks removals.
  auto e = DB().GetSQTById(first);
  // The last argument says whether FirstAction is rewritten too. With false the row becomes an
  // update that still began as shtaAdded, so GetTaskPrevAdd finds it; with true, as in
  // SetActionFile below, both actions become shtaDeleted.
  ASSERT_TRUE(q.SetAction(*e, shtaUpdated, false));
  EXPECT_EQ(first, q.GetTaskPrevAdd("f", "/r", upd)->Id);
  EXPECT_FALSE(q.GetTaskPrevAdd("F", "/r", upd));
  ASSERT_TRUE(q.SetActionFile(*e, shtaDeleted, false, true));
  auto back = DB().GetSQTById(first);
  EXPECT_EQ(shtaDeleted, back->Action);
  EXPECT_EQ(shtaDeleted, back->FirstAction);
  EXPECT_FALSE(back->isFile);
}

TEST_F(EventQueueTest, ASavedEventKeepsIdZeroAndSiteEventsAreRefused) {
  TSyncQueue q;
  TSyncQueueTask e = synctest::QueuedEvent(shtaAdded, "/r", "n");
  EXPECT_TRUE(q.SaveTask(e));
  // Saving does not write the new row id into the event, so a caller that needs it must read the
  // row back from the queue.
  EXPECT_EQ(0, e.Id);
  EXPECT_GT(q.GetTaskFirst()->Id, 0);
  e.Source = sqsSite;
  // The facade refuses an event whose source is the site, and the count of 1 shows that nothing
  // was stored. DB().AddItem has no such limit.
  EXPECT_FALSE(q.SaveTask(e));
  EXPECT_EQ(1, q.TasksCount());
}

TEST_F(EventQueueTest, RenamingAFolderEventMovesTheEventsInsideItAndNoOthers) {
  TSyncQueue q;
  const int64_t folder = Queue("A", shtaAdded, "/r");
  Queue("A", shtaUpdated, "/r");
  Queue("x", shtaAdded, "/r/A");
  Queue("y", shtaAdded, "/r/A/sub");
  Queue("z", shtaAdded, "/r/AB");  // a sibling whose name begins alike
  Queue("w", shtaAdded, "/r/a");   // another folder on this file system
  auto e = DB().GetSQTById(folder);
  // Only the object in memory is marked as a folder; the row is not saved before the call.
  e->isFile = false;
  // The rename does two things: rows for the item "A" in "/r" get the new name and keep their
  // directory, and rows at or below "/r/A" get the new path. The second row, a later event of the
  // same item, must be renamed too.
  ASSERT_TRUE(q.Rename(*e, "B"));
  EXPECT_EQ("B", e->Name);
  EXPECT_EQ("/r /r /r/B /r/B/sub /r/AB /r/a ", Dirs());
  EXPECT_EQ("B", DB().GetSQTNextOfID(folder, 1)->Name);
}

// What the local comparison leaves to the worker: an item of a kind is
// concerned by events of its kind at its place and by events of folders
// above it; a file's events tell nothing of a folder that took its place.
TEST_F(EventQueueTest, WaitingEventsConcernTheItemsOfTheirKind) {
  TSyncQueue q;
  // The lambda returns nothing because ASSERT_TRUE can leave only a function with no result.
  auto queue = [&](const std::string& name, bool isFile, bool unknown) {
    TSyncQueueTask e = synctest::QueuedEvent(shtaAdded, "/r", name, isFile);
    e.Unknown = unknown;
    ASSERT_TRUE(q.SaveTask(e));
  };
  queue("file", true, false);
  queue("dir", false, false);
  queue("gone", true, true);  // removed: its kind is unknown
  const TPendingLocalEvents pending = q.PendingLocalEvents();
  const struct {
    const char* path;
    bool isFile;
    bool concerned;
  } kCases[] = {
      {"/r/file", true, true},       {"/r/file", false, false},  {"/r/file/x", true, false},
      {"/r/dir", false, true},       {"/r/dir", true, false},    {"/r/dir/sub/x", true, true},
      {"/r/gone", true, true},       {"/r/gone", false, true},   {"/r/gone/x", false, true},
      {"/r/other", true, false},
  };
  // Each path is asked twice. With a kind, an event of a file says nothing about "/r/file/x",
  // since a file has nothing inside it; without a kind that same path is concerned. In the second
  // check only "/r/other", which no event touches, may come out false.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.concerned, pending.Concern(c.path, c.isFile)) << c.path << (c.isFile ? " (file)" : " (folder)");
    // Any kind, as a download asks.
    EXPECT_EQ(std::string(c.path).rfind("/r/other", 0) != 0, pending.Concern(c.path)) << c.path;
  }
}

TEST_F(EventQueueTest, ClearingAFolderDeletesOnlyItsEvents) {
  TSyncQueue q;
  Queue("a", shtaAdded, "/r", sqsLocal, 1);
  Queue("b", shtaAdded, "/r", sqsLocal, 2);
  Queue("c", shtaAdded, "/r", sqsLocal, 1);
  // A folder id clears that folder's rows alone, so "b" of folder 2 is left; the later call with 0
  // clears the whole queue.
  ASSERT_TRUE(q.ClearTasks(1));
  EXPECT_EQ(1, q.TasksCount());
  EXPECT_EQ("b", q.GetTaskFirst()->Name);
  ASSERT_TRUE(q.ClearTasks(0));
  EXPECT_EQ(0, q.TasksCount());
}

TEST_F(EventQueueTest, ExchangedEventsSwapTheirContentsAndKeepTheirIds) {
  TSyncQueue q;
  const int64_t a = Queue("a", shtaAdded, "/r", sqsLocal, 1);
  const int64_t b = Queue("a", shtaDeleted, "/s", sqsLocal, 2);
  // Both events carry the same name, so the swap has to be seen in the action and the directory.
  ASSERT_TRUE(q.ExchangeTasks(*DB().GetSQTById(a), *DB().GetSQTById(b)));
  EXPECT_EQ(shtaDeleted, DB().GetSQTById(a)->Action);
  EXPECT_EQ("/s", DB().GetSQTById(a)->Directory);
  EXPECT_EQ(shtaAdded, DB().GetSQTById(b)->Action);
}

}  // namespace
