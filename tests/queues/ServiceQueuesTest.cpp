// The deletion and move queues against the stand-in account.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/CallPatches.h"
#include "localdb/Murel_SQLite3.h"
#include "localdb/uDB.h"
#include "records/uModelServices.h"
#include "model/uZQueue.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "records/uSyncTask.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/queues/WaitUntil.h"
#include "tests/support/FrameFixture.h"

namespace {

using fakeservice::TCannedReply;

// One received call: its list arguments (arg2 of the deletions, arg4 and
// arg5 of a move) and its plain ones.
struct TCall {
  // Both vectors grow together in Calls, so index n is argn in each. A plain argument has an empty
  // entry in items, and a list argument's entry in text says nothing useful.
  std::vector<std::string> text;
  std::vector<std::vector<int64_t>> items;
};

class ServiceQueuesTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    FAccount = StandInAccount(FSoap, FAccountDir.Str());
    OpenDB();
    InitMyWebPool();
    // No engine here: a refused item is excluded with its own fields.
    FEngine = std::make_unique<TEnginePatch>();
    // Saves the fields it sets, because the move test reads the task back from the database to see
    // that it was excluded.
    FEngine->OnExcludeSTask = [](TSyncTask& t, const std::string& text) {
      t.stopType = sstError;
      t.FErrorType = setOther;
      t.FErrorText = text;
      t.retry = 0;
      return t.Save(SetOf({stpRetry, stpErrorText, stpStopType, stpErrorType}));
    };
  }
  void TearDown() override {
    FEngine.reset();
    ResetModelServices();
    DoneMyWebPool();
    FSoap.Stop();
    CloseDB();
    FrameFixture::TearDown();
  }

  // The account's database, as after a start of the program.
  void OpenDB() {
    // The path is the same at each call within a test, so a second OpenDB after CloseDB finds the
    // rows that were stored before.
    Desktop().Path.myUserDir = FDataDir + "/account";
    std::filesystem::create_directories(Desktop().Path.myUserDir);
    InitGlobalDB(Desktop().Path.myUserDir + "/sync.db");
    DB().CreateDB();
  }
  void CloseDB() {
    FreeGlobalDB();
    DBResetAll();
  }

  // Counts what is in the database, not what a manager holds in memory, so it can be asked after
  // the manager is gone.
  int Rows(TTableList kind) { return DB().GetQItems(kind, true, true).Count(); }

  // Parses the requests received so far, in order of arrival. Attempts that were dropped or
  // answered with a fault are in it too, which is what lets the tests count retries.
  std::vector<TCall> Calls(const std::string& op) {
    std::vector<TCall> calls;
    for (const auto& r : FSoap.Received()) {
      if (r.Operation != op) continue;
      pugi::xml_document doc;
      doc.load_string(r.Body.c_str());
      // The element may carry any namespace prefix. The colon in the comparison makes the match
      // exact: "x:deleteFile" is found for deleteFile, "x:deleteFiles" is not.
      pugi::xml_node call = doc.find_node([&](pugi::xml_node n) {
        std::string name = n.name();
        return name == op || name.ends_with(":" + op);
      });
      TCall c;
      // Arguments are read up to the first missing number. If the call element was not found, its
      // children are null nodes as well, so the call is still counted but has no arguments.
      for (int i = 0;; ++i) {
        pugi::xml_node arg = call.child(("arg" + std::to_string(i)).c_str());
        if (!arg) break;
        c.text.push_back(arg.text().as_string());
        std::vector<int64_t> items;
        for (pugi::xml_node item : arg.children())
          if (item.type() == pugi::node_element) items.push_back(item.text().as_llong());
        c.items.push_back(items);
      }
      calls.push_back(c);
    }
    return calls;
  }
  size_t Requests(const std::string& op) { return Calls(op).size(); }
  // A list argument of a call; empty when the call did not carry it.
  static std::vector<int64_t> Items(const TCall& c, size_t arg) {
    return arg < c.items.size() ? c.items[arg] : std::vector<int64_t>();
  }


  // Also false for an id the account does not know, so a false result alone does not show that the
  // item exists.
  bool Removed(int64_t id) { return FAccount->Item(id) && FAccount->Item(id)->Removed; }
  // Looks only at the single-file operation, whose arg2 is the id; batches and folder deletions
  // are not counted. The size check comes first so that a call without arg2 adds 0 instead of
  // reading past the end.
  size_t DeleteRequestsFor(int64_t id) {
    size_t n = 0;
    for (const auto& c : Calls("deleteFile")) n += c.text.size() > 2 && c.text[2] == std::to_string(id);
    return n;
  }
  // Writes the row without a manager, as if an earlier run had left it; a manager created
  // afterwards has to pick it up. A failing ASSERT here leaves only this helper, and the test goes
  // on with the failure recorded.
  void StoreDeletion(int64_t id, bool isFile) {
    TFileID q;
    q.FileID = id;
    q.IsFile = isFile;
    ASSERT_TRUE(DB().AddItem(tlDeleteQueue, q));
  }

  void AddSTask(int64_t id, bool isFile) {
    TSyncTask t;
    t.id = id;
    t.isFile = isFile;
    t.SFolder_id = 1;
    t.name = "item" + std::to_string(id);
    ASSERT_TRUE(DB().AddItem(t));
  }

  // Members are destroyed in reverse order, so the account goes before the service and the
  // directory it was set up with.
  TTempDir FAccountDir;
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  std::unique_ptr<TEnginePatch> FEngine;
};

TEST_F(ServiceQueuesTest, DeletionsThatGotNoAnswerAreSentAfterARestart) {
  const int64_t root = FAccount->RootId();
  const int64_t file = FAccount->AddFile(root, "a.txt", "abc");
  const int64_t dir = FAccount->AddFolder(root, "d");
  TCannedReply drop;
  drop.Kind = TCannedReply::Drop;
  FSoap.SetReply("deleteFile", drop);
  FSoap.SetReply("deleteFolder", drop);
  {
    TDeleteQueueMan queue;
    EXPECT_TRUE(queue.DeleteFile(file, true));
    EXPECT_TRUE(queue.DeleteFile(dir, false));
    // The call reports success for the negative id but stores nothing, which is why two rows are
    // expected below and not three.
    EXPECT_TRUE(queue.DeleteFile(-4, true)) << "a local item is not queued";
    // Every attempt of the frame went unanswered.
    ASSERT_TRUE(WaitUntil([&] { return Requests("deleteFile") >= 5 && Requests("deleteFolder") >= 5; }));
  }
  EXPECT_EQ(2, Rows(tlDeleteQueue)) << "an unanswered deletion stays stored";
  EXPECT_FALSE(Removed(file));

  // The program ends and starts again, the connection is back.
  CloseDB();
  FSoap.ClearReplies();
  OpenDB();
  {
    // Nothing is queued on this manager: what it sends can only come from the table.
    TDeleteQueueMan queue;
    ASSERT_TRUE(WaitUntil([&] { return Rows(tlDeleteQueue) == 0; }));
  }
  EXPECT_TRUE(Removed(file));
  EXPECT_TRUE(Removed(dir));
  // There is one file and one folder, so each kind has a single entry and uses its single-item
  // operation.
  EXPECT_EQ(0u, Requests("deleteFiles")) << "a single deletion never goes as a batch";
  EXPECT_EQ(0u, Requests("deleteFolders"));
}

TEST_F(ServiceQueuesTest, StoredDeletionsGoInBatchesOfFiftyAndAFailedBatchGoesOneByOne) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 120; ++i) ids.push_back(FAccount->AddFile(FAccount->RootId(), "f" + std::to_string(i), "x"));
  // An id the service does not know makes the second batch fail part-way.
  ids[60] = 999999;
  // The rows are all stored before the manager exists, so it finds the 120 together and the
  // batches come out as 50, 50 and 20.
  for (int64_t id : ids) {
    TFileID q;
    q.FileID = id;
    ASSERT_TRUE(DB().AddItem(tlDeleteQueue, q));
  }
  {
    TDeleteQueueMan queue;
    ASSERT_TRUE(WaitUntil([&] { return Rows(tlDeleteQueue) == 0; }));
  }
  const auto batches = Calls("deleteFiles");
  ASSERT_EQ(3u, batches.size());
  EXPECT_EQ(std::vector<int64_t>(ids.begin(), ids.begin() + 50), Items(batches[0], 2));
  EXPECT_EQ(std::vector<int64_t>(ids.begin() + 50, ids.begin() + 100), Items(batches[1], 2));
  EXPECT_EQ(std::vector<int64_t>(ids.begin() + 100, ids.end()), Items(batches[2], 2));
  std::vector<int64_t> singles;
  for (const auto& c : Calls("deleteFile")) singles.push_back(std::stoll(c.text[2]));
  // Only the failed batch is repeated, in its order and with the unknown id among the singles.
  // That id's row must go too, or the wait above would never see an empty table.
  EXPECT_EQ(std::vector<int64_t>(ids.begin() + 50, ids.begin() + 100), singles);
  for (int64_t id : ids)
    if (id != 999999) {
      EXPECT_TRUE(Removed(id)) << id;
    }
}

TEST_F(ServiceQueuesTest, DeletionsThatGotNoAnswerAreSentAgainInTheSameRun) {
  const int64_t root = FAccount->RootId();
  std::vector<int64_t> files;
  for (int i = 0; i < 3; ++i) files.push_back(FAccount->AddFile(root, "f" + std::to_string(i), "x"));
  const int64_t dir = FAccount->AddFolder(root, "d");
  for (int64_t id : files) StoreDeletion(id, true);
  StoreDeletion(dir, false);
  // Every attempt of one round goes unanswered, then the connection is back.
  TCannedReply drop;
  drop.Kind = TCannedReply::Drop;
  // Five drops use up one round of attempts, so the sixth request is the first to reach the
  // account. That gives the 6 expected for the batch and for the folder.
  drop.Times = 5;
  FSoap.SetReply("deleteFiles", drop);
  FSoap.SetReply("deleteFolder", drop);
  {
    TDeleteQueueMan queue;
    ASSERT_TRUE(WaitUntil([&] { return Rows(tlDeleteQueue) == 0; })) << "sent again without a restart";
  }
  for (int64_t id : files) EXPECT_TRUE(Removed(id)) << id;
  EXPECT_TRUE(Removed(dir));
  EXPECT_EQ(6u, Requests("deleteFiles")) << "the batch goes again whole";
  EXPECT_EQ(0u, Requests("deleteFile")) << "an unanswered batch is not tried one by one";
  EXPECT_EQ(6u, Requests("deleteFolder"));
}

TEST_F(ServiceQueuesTest, TheAnswerToASingleDeletionDecidesItsEntry) {
  struct Case {
    const char* why;
    const char* fault;  // the answer to deleteFile; empty: the service's own
    int times;          // requests that get the fault (0: all)
    bool goneBefore;    // deleted on the service before the queue sends it
    size_t requests;    // deleteFile requests until the entry is done
    bool removed;
    bool broughtBack;
  };
  // The last case expects one request per allowed try, so it follows the constant if that changes.
  const size_t tries = TDeleteQueueThread::FaultTries;
  const Case cases[] = {
      {"a refusal brings the item back", "Permission denied", 0, false, 1, false, true},
      {"an item already gone is done", "", 0, true, 1, true, false},
      {"a fault while the service keeps the item is asked again", "Internal error", 1, false, 2, true, false},
      {"an item kept through every fault comes back", "Folder is locked", 0, false, tries, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int64_t id = FAccount->AddFile(FAccount->RootId(), std::string(c.why) + ".txt", "x");
    if (c.goneBefore) {
      ASSERT_TRUE(FAccount->Delete(id));
    }
    std::vector<int64_t> back;
    std::mutex lock;
    // The hook may run on another thread than the test, hence the lock around the list.
    FEngine->OnAddSite = [&](TSyncFolder*, TSyncTask& t) {
      std::lock_guard<std::mutex> g(lock);
      back.push_back(t.id);
      return true;
    };
    // With an empty fault no reply is set and the account answers by itself.
    if (*c.fault) {
      TCannedReply fault = TCannedReply::Faulting(c.fault);
      fault.Times = c.times;
      FSoap.SetReply("deleteFile", fault);
    }
    {
      TDeleteQueueMan queue;
      queue.DeleteFile(id, true);
      // An empty table alone would not prove that the deletion was sent, so a request for this id
      // is required too.
      ASSERT_TRUE(WaitUntil([&] { return DeleteRequestsFor(id) > 0 && Rows(tlDeleteQueue) == 0; }));
    }
    FSoap.ClearReplies();
    // Each case has a new id, so requests of earlier cases do not count. With one fault (times 1)
    // the second request reaches the account, giving 2.
    EXPECT_EQ(c.requests, DeleteRequestsFor(id));
    EXPECT_EQ(c.removed, Removed(id));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(c.broughtBack ? std::vector<int64_t>{id} : std::vector<int64_t>{}, back);
    // The hook refers to locals of this pass of the loop and must not outlive them.
    FEngine->OnAddSite = nullptr;
  }
}

// A comparison queues deletions inside its transaction of the database. The
// worker, storing the answer to one of them, waits for that transaction; it
// held the queue's lock meanwhile, so the comparison's next deletion waited
// for the worker and neither went on (found by the randomised two-client
// test, seed 120).
TEST_F(ServiceQueuesTest, DeletionsQueuedInsideATransactionWhileTheWorkerStoresAnAnswerGoThrough) {
  const int64_t first = FAccount->AddFile(FAccount->RootId(), "a.txt", "a");
  const int64_t second = FAccount->AddFile(FAccount->RootId(), "b.txt", "b");
  TDeleteQueueMan queue;
  std::atomic<bool> workerWaits{false}, queued{false};
  // Holds the transaction open across both deletions: the first gives the worker an answer to
  // store, the second is queued only once the worker is blocked on it.
  std::thread comparison([&] {
    TDBTransaction tx;
    queue.DeleteFile(first, true);
    while (!workerWaits) std::this_thread::yield();
    queue.DeleteFile(second, true);
    tx.Commit();
    queued = true;
  });
  // The worker has its answer and waits for the transaction.
  const bool waits = WaitUntil([&] { return Removed(first) && DBQueryLock(tlDeleteQueue).TEST_Blocked() > 0; });
  // Set even if the wait failed, since the other thread spins on it and could not be joined
  // otherwise.
  workerWaits = true;
  if (!WaitUntil([&] { return queued.load(); })) {
    ADD_FAILURE() << "the queueing and the worker wait for each other";
    // A normal return would destroy a thread that is still joinable, which terminates the program,
    // so the process ends here without running destructors.
    std::_Exit(1);  // the two threads never end
  }
  comparison.join();
  // Checked only after the join, so that no early exit can leave the thread running.
  EXPECT_TRUE(waits);
  ASSERT_TRUE(WaitUntil([&] { return Removed(second) && Rows(tlDeleteQueue) == 0; }));
}

TEST_F(ServiceQueuesTest, MovesToOneTargetGoInCallsOfFiftyFilesAndFiftyFolders) {
  const int64_t target = FAccount->AddFolder(FAccount->RootId(), "target");
  std::vector<int64_t> files, dirs;
  for (int i = 0; i < 70; ++i) files.push_back(FAccount->AddFile(FAccount->RootId(), "f" + std::to_string(i), "x"));
  for (int i = 0; i < 10; ++i) dirs.push_back(FAccount->AddFolder(FAccount->RootId(), "d" + std::to_string(i)));
  std::vector<int64_t> withLocal = files;
  withLocal.push_back(-7);

  TMoveQueueMan queue;
  EXPECT_EQ("", queue.MoveFiles(withLocal, dirs, target)) << "a local item is skipped without an error";
  EXPECT_EQ(80, Rows(tlMoveQueue));
  // Returns when the moves are done, so the calls and rows are checked without waiting.
  queue.StartMoving();

  const auto calls = Calls("pasteFilesDirs");
  // Files and folders are cut separately: 70 files and 10 folders give one call with 50 and 10,
  // then one with the other 20 files and no folders.
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(std::to_string(target), calls[0].text[2]);
  EXPECT_EQ(std::vector<int64_t>(files.begin(), files.begin() + 50), Items(calls[0], 4));
  EXPECT_EQ(dirs, Items(calls[0], 5));
  EXPECT_EQ(std::vector<int64_t>(files.begin() + 50, files.end()), Items(calls[1], 4));
  EXPECT_TRUE(Items(calls[1], 5).empty());
  EXPECT_EQ(0, Rows(tlMoveQueue));
  for (int64_t id : files) EXPECT_EQ(target, FAccount->Item(id)->ParentId);
  for (int64_t id : dirs) EXPECT_EQ(target, FAccount->Item(id)->ParentId);
}

TEST_F(ServiceQueuesTest, MovesToChangingTargetsFormOneRunPerTarget) {
  const int64_t a = FAccount->AddFolder(FAccount->RootId(), "A");
  const int64_t b = FAccount->AddFolder(FAccount->RootId(), "B");
  const int64_t f1 = FAccount->AddFile(FAccount->RootId(), "1", "x");
  const int64_t f2 = FAccount->AddFile(FAccount->RootId(), "2", "x");
  const int64_t f3 = FAccount->AddFile(FAccount->RootId(), "3", "x");
  TMoveQueueMan queue;
  EXPECT_EQ("", queue.MoveFile(f1, true, a));
  EXPECT_EQ("", queue.MoveFile(f2, true, b));
  EXPECT_EQ("", queue.MoveFile(f3, true, a));
  queue.StartMoving();
  std::vector<std::string> runs;
  // Each call is written as "target:first file", so the comparison covers both the grouping and
  // the order.
  for (const auto& c : Calls("pasteFilesDirs")) runs.push_back(c.text[2] + ":" + std::to_string(Items(c, 4).at(0)));
  // Only neighbouring entries share a call. The third move has the first one's target but is not
  // joined to it, as that would carry it past the move to B.
  EXPECT_EQ((std::vector<std::string>{std::to_string(a) + ":" + std::to_string(f1),
                                      std::to_string(b) + ":" + std::to_string(f2),
                                      std::to_string(a) + ":" + std::to_string(f3)}),
            runs);
}

TEST_F(ServiceQueuesTest, AFailedMoveExcludesTheItemsAndKeepsOnlyUnansweredEntries) {
  struct Case {
    const char* why;
    bool refused;  // the service answered with an error text, else no answer at all
    int rowsLeft;
  };
  const Case cases[] = {{"refused by the service: done with", true, 0},
                        {"no answer: sent again after the next start", false, 2}};
  int64_t next = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int64_t file = ++next, dir = ++next;
    AddSTask(file, true);
    AddSTask(dir, false);
    if (c.refused) {
      FSoap.SetReturn("pasteFilesDirs", "Target is locked");
    } else {
      TCannedReply drop;
      drop.Kind = TCannedReply::Drop;
      FSoap.SetReply("pasteFilesDirs", drop);
    }
    {
      TMoveQueueMan queue;
      const std::vector<int64_t> files = {file}, dirs = {dir};
      // Queueing succeeds in both cases; the failure only comes when StartMoving sends the call.
      EXPECT_EQ("", queue.MoveFiles(files, dirs, 77));
      queue.StartMoving();
    }
    EXPECT_EQ(c.rowsLeft, Rows(tlMoveQueue));
    auto f = DB().GetSTaskById(0, file, true);
    auto d = DB().GetSTaskById(0, dir, false);
    ASSERT_TRUE(f && d);
    EXPECT_EQ(sstError, f->stopType);
    EXPECT_EQ("Unable to move file", f->FErrorText);
    EXPECT_EQ(sstError, d->stopType);
    EXPECT_EQ("Unable to move folder", d->FErrorText);
    // Clears the rows an unanswered move leaves behind, so a case added later starts from an empty
    // queue.
    ASSERT_TRUE(DB().SLDB(tlMoveQueue).ExecSQL("DELETE FROM MoveQueue"));
  }
}

TEST_F(ServiceQueuesTest, StartMovingWithAnEmptyQueueReturnsAfterOneQuietWindow) {
  TMoveQueueMan queue;
  const int64_t before = FClock->TotalSleptMs();
  queue.StartMoving();
  // The clock's count of slept time is compared, as a difference, because sleeps before this point
  // are already in the total.
  EXPECT_GE(FClock->TotalSleptMs() - before, 2000);
  EXPECT_FALSE(queue.MoveQueueThread->InProgress());
  EXPECT_EQ(0u, Requests("pasteFilesDirs"));
}

}  // namespace
