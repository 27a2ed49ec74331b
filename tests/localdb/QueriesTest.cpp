// Selections, counts and bulk changes of sync tasks and transfer tasks.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "localdb/uDBQuery.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "tests/localdb/DBSchemaFixture.h"
#include "records/uDownloadTask.h"

namespace {

// Fixture whose tests fill the tables through DB() and compare what the query and update methods
// return with the ids that went in. Where the stored row itself matters, the check uses raw SQL on
// SyncDB() instead of the records.
class QueriesTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
  }

  // A transfer task and, unless orphan, a sync task of folder `folder` that
  // points to it.
  void AddTask(int64_t id, TSyncTaskAction action, TDownloadTaskStatus status, bool orphan = false,
               int64_t folder = 1, int64_t size = 10) {
    TDownloadTask d;
    d.id = id;
    d.Action = action;
    d.Status = status;
    d.FileSize = size;
    // An ASSERT in a helper leaves only the helper, so after a failure here the calling test runs
    // on with the row missing.
    ASSERT_TRUE(DB().AddItem(d));
    if (orphan) return;
    TSyncTask s;
    s.id = id;
    s.DTask_id = id;
    s.SFolder_id = folder;
    ASSERT_TRUE(DB().AddItem(s));
  }

  // Keeps the order of the list, so comparisons of transfer tasks check the order of the result as
  // well as its members.
  static std::vector<int64_t> Ids(const TMyList<TDownloadTask>& l) {
    std::vector<int64_t> r;
    for (auto& t : l) r.push_back(t->id);
    return r;
  }
  // Sorts the ids, so comparisons of sync tasks say nothing about result order. Repeated ids stay,
  // since a file and a folder may share one.
  static std::vector<int64_t> Ids(const TMyList<TSyncTask>& l) {
    std::vector<int64_t> r;
    for (auto& t : l) r.push_back(t->id);
    std::sort(r.begin(), r.end());
    return r;
  }
  // Reads the stored status without the record factories. The row must exist: for an empty result
  // RawValue gives a text that is no number, on which std::stoi throws.
  int Status(int64_t id) { return std::stoi(RawValue(SyncDB(), "SELECT DT_Status FROM DTask WHERE DT_id = " + std::to_string(id))); }
};

TEST_F(QueriesTest, NextReadyTransferTaskFollowsDirectionAndStorageOrder) {
  AddTask(-5, staUpload, dtsReady);
  AddTask(30, staDownload, dtsReady);
  AddTask(-3, staUpload, dtsReady);   // the oldest upload: the highest id
  AddTask(20, staDownload, dtsReady);
  AddTask(-9, staUpload, dtsLoading);
  AddTask(-2, staUpload, dtsReady, /*orphan=*/true);

  const TDTSSet ready = SetOf({dtsReady});
  // Of the ready tasks that have a sync task, -5 was added first. Folder 0 stands for any folder,
  // and 1 is the row limit.
  EXPECT_EQ(std::vector<int64_t>{-5},
            Ids(DB().GetDTasksEx(0, SetOf({dtpStatus}), 0, ready, true, staNone, 1, false)));
  // Uploads go from the highest id down. Orphan -2 would come before -3, but without a sync task
  // it is not selected.
  EXPECT_EQ(std::vector<int64_t>{-3},
            Ids(DB().GetDTasksEx(0, SetOf({dtpStatus, dtpAction}), 0, ready, true, staUpload, 1, false)));
  EXPECT_EQ(std::vector<int64_t>{30},
            Ids(DB().GetDTasksEx(0, SetOf({dtpStatus, dtpAction}), 0, ready, true, staDownload, 1, false)));
  // No limit; an upload order even without the action selector.
  EXPECT_EQ((std::vector<int64_t>{30, 20, -3, -5}),
            Ids(DB().GetDTasksEx(0, SetOf({dtpStatus}), 0, ready, true, staUpload, 0, false)));
  // The sync tasks all lie in folder 1, so folder 2 gives nothing. Only 0 is a wildcard: -1
  // matches nothing even with no selector set.
  EXPECT_EQ(0, DB().GetDTasksEx(2, SetOf({dtpStatus}), 0, ready, true, staNone, 0, false).Count());
  EXPECT_EQ(0, DB().GetDTasksEx(-1, 0, 0, 0, true, staNone, 0, false).Count());

  // Counting needs no sync task.
  int64_t sum = -1;
  // Four uploads are ready or loading: -5, -3, -9 and the orphan -2. At 10 each the sum is 40.
  EXPECT_EQ(4, DB().GetDTasksCountEx(sum, SetOf({dtpStatus, dtpAction}), SetOf({dtsReady, dtsLoading}), true,
                                     staUpload));
  EXPECT_EQ(40, sum);
  EXPECT_EQ(0, DB().GetDTasksCountEx(sum, SetOf({dtpStatus}), SetOf({dtsChanging}), true, staNone));
  // With no match the sum is set to 0, not left at the 40 of the call before.
  EXPECT_EQ(0, sum);
}

TEST_F(QueriesTest, NewUploadBatchHoldsTheWantedTaskOrIsEmpty) {
  for (int64_t id : {-1, -2, -3}) AddTask(id, staUpload, dtsReady, true);
  // An empty file is no candidate, so -4 stays out of the batches below even when it is asked for.
  AddTask(-4, staUpload, dtsReady, true, 1, /*size=*/0);
  EXPECT_EQ((std::vector<int64_t>{-1, -2}), Ids(DB().GetNewUploadTasks(2, 0)));
  EXPECT_EQ((std::vector<int64_t>{-1, -2}), Ids(DB().GetNewUploadTasks(2, -2)));
  // -2 was already among the first two, but -3 lies past the limit and is appended, so a batch can
  // hold one task more than the limit.
  EXPECT_EQ((std::vector<int64_t>{-1, -2, -3}), Ids(DB().GetNewUploadTasks(2, -3)));
  // The wanted task cannot be in the batch, so the whole result is empty rather than -1 and -2
  // without it.
  EXPECT_EQ(0, DB().GetNewUploadTasks(2, -4).Count());
}

// Only new files' uploads take a slot: one asked for any other transfer
// opens a session under its name on the service that nothing takes.
TEST_F(QueriesTest, NewUploadBatchHoldsNoOtherKindOfTransfer) {
  AddTask(-1, staUpload, dtsReady, true);
  AddTask(7, staDownload, dtsReady, true);
  // A new version of a service file, and a new folder.
  TDownloadTask update, folder;
  update.id = 8;
  update.updateFileId = 8;
  folder.id = -2;
  folder.isFile = false;
  for (TDownloadTask* t : {&update, &folder}) {
    t->Action = staUpload;
    t->FileSize = 10;
    ASSERT_TRUE(DB().AddItem(*t));
  }
  // The limit is above the number of rows, so the other tasks are left out for their kind and not
  // for lack of room.
  EXPECT_EQ(std::vector<int64_t>{-1}, Ids(DB().GetNewUploadTasks(10, 0)));
  for (int64_t other : {7, 8, -2}) EXPECT_EQ(0, DB().GetNewUploadTasks(10, other).Count()) << other;
}

TEST_F(QueriesTest, PartialTransferUpdateWritesOnlyChosenColumnsAndRepointsSyncTasks) {
  AddTask(-7, staUpload, dtsReady);
  AddTask(-8, staUpload, dtsReady);
  TSyncTask loose;  // a sync task without a transfer task
  loose.id = 50;
  ASSERT_TRUE(DB().AddItem(loose));

  auto t = DB().GetDTaskById(-7, true);
  t->Status = dtsLoading;
  // Changed in memory only: no selector for the name is passed below, so the stored name must stay
  // empty.
  t->name = "not written";
  t->ErrorText = "it's";
  // Old id 0 means that the row is found by the record's own id, here -7.
  ASSERT_TRUE(DB().UpdateDTaskEx(t.get(), SetOf({dtpStatus, dtpErrorText, dtpListPos}), 0));
  auto r = DB().GetDTaskById(-7, true);
  EXPECT_EQ(dtsLoading, r->Status);
  EXPECT_EQ("it's", r->ErrorText);
  EXPECT_EQ("", r->name);

  // Old id 0 with the id selector: the sync tasks without a transfer task
  // stay where they are.
  ASSERT_TRUE(DB().UpdateDTaskEx(t.get(), SetOf({dtpId}), 0));
  // Taking 0 as a real old id would have matched task 50, whose DT_id is 0, and pointed it at -7.
  EXPECT_EQ("0", RawValue(SyncDB(), "SELECT DT_id FROM STask WHERE ST_id = 50"));

  t->id = 900;
  // The row is found by its old id -7 and becomes 900. Sync task -7 follows in the same call,
  // while -8 keeps its own transfer.
  ASSERT_TRUE(DB().UpdateDTaskEx(t.get(), SetOf({dtpId}), -7));
  EXPECT_TRUE(DB().GetDTaskById(900, true));
  EXPECT_EQ("900", RawValue(SyncDB(), "SELECT DT_id FROM STask WHERE ST_id = -7"));
  EXPECT_EQ("-8", RawValue(SyncDB(), "SELECT DT_id FROM STask WHERE ST_id = -8"));

  // A folder task does not match the file row: nothing changes, still true.
  t->isFile = false;
  t->Status = dtsError;
  EXPECT_TRUE(DB().UpdateDTaskEx(t.get(), SetOf({dtpStatus}), 0));
  EXPECT_EQ(dtsLoading, Status(900));
  EXPECT_TRUE(DB().UpdateDTaskEx(nullptr, SetOf({dtpStatus}), 0));
}

TEST_F(QueriesTest, BulkStopsSpareFinishedAndChosenTasks) {
  const std::pair<int64_t, TDownloadTaskStatus> tasks[] = {
      {1, dtsReady}, {2, dtsError}, {3, dtsLoaded}, {4, dtsLoading}, {5, dtsStoped}, {6, dtsDeleted}, {7, dtsGettingData}};
  for (auto [id, st] : tasks) AddTask(id, staDownload, st, true);

  // Ready and failed tasks are stopped; the running task 4 is left alone.
  DB().SetStoppedForAllDTask();
  EXPECT_EQ(dtsStoped, Status(1));
  EXPECT_EQ(dtsStoped, Status(2));
  EXPECT_EQ(dtsLoading, Status(4));

  // This call also stops tasks at work, here 4 and 7, while loaded 3 and deleted 6 keep their
  // status.
  ASSERT_TRUE(DB().StopDTasks());
  EXPECT_EQ(dtsLoaded, Status(3));
  EXPECT_EQ(dtsStoped, Status(4));
  EXPECT_EQ(dtsDeleted, Status(6));
  EXPECT_EQ(dtsStoped, Status(7));

  // The status in memory decides which listed tasks are spared.
  TDownloadTask a, b;
  a.id = 3;
  a.Status = dtsLoading;
  b.id = 6;
  b.Status = dtsReady;
  // Row 3 is stored as loaded, but a says loading and is spared. Row 6 is stored as deleted, but b
  // says ready and is changed. The null entry is skipped.
  ASSERT_TRUE(DB().UpdateDTasksStatuses({&a, nullptr, &b}, dtsChanging, SetOf({dtsLoading})));
  EXPECT_EQ(dtsLoaded, Status(3));
  EXPECT_EQ(dtsChanging, Status(6));
  // Every listed task is spared, so no row needs writing, and the call still succeeds.
  EXPECT_TRUE(DB().UpdateDTasksStatuses({&a}, dtsChanging, SetOf({dtsLoading})));
}

TEST_F(QueriesTest, SyncTaskSelections) {
  auto add = [](int64_t id, bool isFile, TSyncTaskStatus st, TSyncTaskAction act, int64_t folder,
                const std::string& name, int64_t dtask = 0) {
    TSyncTask t;
    t.id = id;
    t.isFile = isFile;
    t.Status = st;
    t.Action = act;
    t.SFolder_id = folder;
    t.name = name;
    t.directory = "/r";
    t.DTask_id = dtask;
    t.parentId = 8;
    ASSERT_TRUE(DB().AddItem(t));
  };
  add(1, true, stsSynced, staNone, 1, "O'Neil");
  add(1, false, stsSynced, staNone, 2, "dir");
  add(2, true, stsDeleted, staNone, 1, "gone");
  add(3, true, stsNew, staDownload, 1, "down");
  add(-4, true, stsNew, staUpload, 1, "up", 77);
  TDownloadTask d;
  d.id = 77;
  ASSERT_TRUE(DB().AddItem(d));

  // Without a status selector the deleted task 2 is left out. Id 1 appears twice, once for the
  // file and once for the folder.
  EXPECT_EQ((std::vector<int64_t>{-4, 1, 1, 3}), Ids(DB().GetSTasksEx(0, 0, 0, 0, 0, true, sstNone, 0)));
  EXPECT_EQ(std::vector<int64_t>{2},
            Ids(DB().GetSTasksEx(0, 0, SetOf({stpStatus}), 0, SetOf({stsDeleted}), true, sstNone, 0)));
  // The value 0 with this selector means no transfer task, so -4, which points to 77, drops out.
  EXPECT_EQ((std::vector<int64_t>{1, 1, 3}),
            Ids(DB().GetSTasksEx(0, 0, SetOf({stpDTaskId}), 0, 0, true, sstNone, 0)));
  EXPECT_EQ(std::vector<int64_t>{1},
            Ids(DB().GetSTasksEx(2, 0, SetOf({stpParentId, stpIsFile}), 8, 0, false, sstNone, 0)));
  EXPECT_EQ(2, DB().GetSTasksEx(0, 2, 0, 0, 0, true, sstNone, 0).Count());

  // Folder 0 searches all folders, while folder 1 has no directory with id 1. A deleted task is
  // not found this way, but GetSTaskByID, whose name differs only in case, does return it.
  EXPECT_TRUE(DB().GetSTaskById(0, 1, false));
  EXPECT_FALSE(DB().GetSTaskById(1, 1, false));
  EXPECT_FALSE(DB().GetSTaskById(0, 2, true));
  EXPECT_TRUE(DB().GetSTaskByID(2));

  TSyncFolder f;
  f.ID = 1;
  EXPECT_TRUE(DB().GetSTaskByName("o'neil", "/R", true, &f, satNone));
  // satLocal takes the upload and refuses the download; satSite does the reverse.
  EXPECT_FALSE(DB().GetSTaskByName("down", "/r", true, nullptr, satLocal));
  EXPECT_TRUE(DB().GetSTaskByName("down", "/r", true, nullptr, satSite));
  EXPECT_TRUE(DB().GetSTaskByName("up", "/r", true, nullptr, satLocal));
  EXPECT_FALSE(DB().GetSTaskByName("up", "/r", true, nullptr, satSite));

  EXPECT_EQ(1, DB().GetSTaskNextID(-4)->id);
  EXPECT_EQ(-4, DB().GetLowestSTaskID());
  EXPECT_TRUE(DB().SetSTSFolderId(2, 3));
  EXPECT_EQ(std::vector<int64_t>{1}, Ids(DB().GetSTasksEx(3, 0, 0, 0, 0, true, sstNone, 0)));

  Raw(SyncDB(), "DELETE FROM STask");
  EXPECT_EQ(-1, DB().GetLowestSTaskID());
  TSyncTask big;
  // Above the 32-bit range, so an id cut to int on the way would show. A positive lowest id is
  // returned as it is.
  big.id = 3000000000LL;
  ASSERT_TRUE(DB().AddItem(big));
  EXPECT_EQ(3000000000LL, DB().GetLowestSTaskID());
}

TEST_F(QueriesTest, SyncFoldersListAndDeletedFolderIsNotFound) {
  EXPECT_EQ(0, DB().GetSFolders().Count());
  TSyncFolder f;
  f.ID = 4;
  f.SetStatus(sfsDeleted);
  ASSERT_TRUE(DB().AddItem(f));
  EXPECT_EQ(1, DB().GetSFolders().Count());
  EXPECT_FALSE(DB().GetSFolderById(4));
}

// What waits for the end of a transaction of "sync.db" runs once, after the
// outermost one has committed and let go of the file (another thread reads
// what it wrote meanwhile); a cancelled one drops it.
TEST_F(QueriesTest, WhatWaitsForATransactionRunsOnceTheOutermostHasCommitted) {
  TSyncTask s;
  s.id = 7;
  s.SFolder_id = 1;
  int ran = 0;
  bool seenElsewhere = false;
  auto action = [&] {
    ++ran;
    EXPECT_FALSE(TSQLiteDB::InMainTransaction());
    // The read needs a thread of its own: the thread that wrote the row could see it before the
    // commit too, which would prove nothing.
    auto read = std::async(std::launch::async, [] { return DB().GetSTaskById(1, 7, true) != nullptr; });
    ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(10))) << "the file is still held";
    seenElsewhere = read.get();
  };

  DB().BeginTransaction(tlSTask);
  ASSERT_TRUE(DB().AddItem(s));
  DB().BeginTransaction(tlConfig);
  EXPECT_TRUE(TSQLiteDB::InMainTransaction());
  // Queued at the second level, so the end of tlConfig must not run it; ran stays 0 until tlSTask
  // ends.
  TSQLiteDB::AfterMainTransaction(action);
  DB().EndTransaction(tlConfig);
  EXPECT_EQ(0, ran);
  DB().EndTransaction(tlSTask);
  EXPECT_EQ(1, ran);
  EXPECT_TRUE(seenElsewhere);

  DB().BeginTransaction(tlSTask);
  TSQLiteDB::AfterMainTransaction(action);
  DB().CancelTransaction(tlSTask);
  // An empty transaction that commits: had the cancelled action only been put off, it would run
  // now and make ran 2.
  DB().BeginTransaction(tlSTask);
  DB().EndTransaction(tlSTask);
  EXPECT_EQ(1, ran);
  EXPECT_FALSE(TSQLiteDB::InMainTransaction());
}

}  // namespace
