// The transfer task's state machine, its failures and retries, its
// completion and its deletion while its file thread runs.
#include <gtest/gtest.h>

#include <thread>

#include "localdb/uDB.h"
#include "sync/uSync.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/uDownloadTaskOps.h"

namespace {

using Op = std::function<void(TDownloadTask&)>;

struct TStateCase {
  const char* name;
  TDownloadTaskStatus from;
  bool isFile;
  Op op;
  int rowAfter;      // stored status; -1: row gone
  int countDelta;    // change of the active upload count
};

class TransferStateTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    // The scheduler stays out of the table: only the operations act.
    Desktop().exitProgram = true;
  }
};

// Each row: a task in a status, one operation, then its stored status and
// the change of the active totals.
TEST_F(TransferStateTest, StatusTable) {
  const Op start = [](TDownloadTask& t) { StartDTask(t, ptSync); };
  const Op stop = [](TDownloadTask& t) { StopDTask(t, ptSync); };
  const Op fail = [](TDownloadTask& t) { SetDTaskError(t, ptSync, "broken"); };
  const Op load = [](TDownloadTask& t) { SetDTaskLoaded(t, ptSync, 0); };
  const Op del = [](TDownloadTask& t) { DeleteDTask(t, ptSync); };
  const TStateCase cases[] = {
      {"stopped starts", dtsStoped, true, start, dtsReady, +1},
      {"failed starts, counted once", dtsError, true, start, dtsReady, 0},
      {"ready starts again, counted once", dtsReady, true, start, dtsReady, 0},
      {"ready stops", dtsReady, true, stop, dtsStoped, -1},
      {"failed stops", dtsError, true, stop, dtsStoped, -1},
      {"running is asked to stop", dtsLoading, true, stop, dtsStoping, 0},
      {"checking is asked to stop", dtsCheckingMD5, true, stop, dtsStoping, 0},
      {"a loading folder is left alone", dtsLoading, false, stop, dtsLoading, 0},
      {"stopped stays at a stop", dtsStoped, true, stop, dtsStoped, 0},
      {"ready fails", dtsReady, true, fail, dtsError, 0},
      {"failed does not fail twice", dtsError, true, fail, dtsError, 0},
      {"running finishes", dtsLoading, true, load, -1, -1},
      {"ready is deleted", dtsReady, true, del, -1, -1},
      {"stopped is deleted", dtsStoped, true, del, -1, 0},
      {"failed is deleted", dtsError, true, del, -1, -1},
  };
  int64_t id = -10;
  for (const TStateCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = MakeTransfer(--id, staDownload, c.isFile);
    t->Status = c.from;
    ASSERT_TRUE(t->Save(ptSync, {dtpStatus}));
    const int32_t before = Sync().ActiveTasks.DCount;
    c.op(*t);
    EXPECT_EQ(c.rowAfter, RowStatus(t->id, c.isFile));
    EXPECT_EQ(c.countDelta, Sync().ActiveTasks.DCount - before);
  }
  // Loaded and deleted tasks do not come back.
  auto t = MakeTransfer(--id, staUpload);
  SetDTaskLoaded(*t, ptSync, 0);
  StartDTask(*t, ptSync);
  EXPECT_EQ(-1, RowStatus(t->id));
  EXPECT_EQ(dtsLoaded, t->Status);
}

// The service's newer version stops a download whose run is ending: the
// run's end must not mark the task in step at that version, which the file
// it placed is not (a deletion here would then send it to the bin unseen).
TEST_F(TransferStateTest, ADownloadStoppedByANewerVersionAsItEndsLeavesTheTaskDue) {
  auto t = MakeTransfer(-5, staDownload);
  t->Status = dtsLoading;
  ASSERT_TRUE(t->Save(ptSync, {dtpStatus}));
  ASSERT_TRUE(SetDTaskError(*t, ptSync, "a newer version"));
  auto st = TSyncList::GetSTask(true, -5);
  st->md5 = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(st->Save(SetOf({stpMD5})));
  SetDTaskLoaded(*t, ptSync, 0);
  EXPECT_EQ(dtsError, RowStatus(-5));
  st = TSyncList::GetSTask(true, -5);
  EXPECT_EQ(stsNew, st->Status);
  EXPECT_EQ("", st->syncedMd5);
}

TEST_F(TransferStateTest, FailureSetsBothTextsAndDeletionFreesTheSyncTask) {
  auto t = MakeTransfer(-3, staUpload);
  t->Status = dtsReady;
  ASSERT_TRUE(SetDTaskError(*t, ptSync, "it's broken"));
  auto row = DB().GetDTaskById(-3, true);
  ASSERT_TRUE(row);
  EXPECT_EQ("its broken", row->ErrorText);  // quotes never reach the row
  EXPECT_EQ("it's broken", TSyncList::GetSTask(true, -3)->FErrorText);
  // An upload without a session id withdraws its session and takes its id.
  EXPECT_EQ(-3, t->UploadId);

  ASSERT_TRUE(DeleteDTask(*t, ptSync));
  EXPECT_EQ(-1, RowStatus(-3));
  EXPECT_EQ(0, TSyncList::GetSTask(true, -3)->DTask_id);
}

// A sync transfer's failure handled as its file thread handles it: never on
// the main thread, which takes no folder's task lock.
void FailOnFileThread(TDownloadTask& t, const std::exception& e) {
  std::thread([&] { HandleDTaskError(t, ptSync, e, 0, false); }).join();
}

// A failure with each retry count: the sync task counts two failures and is
// excluded at the third; a failed transfer of an item still synchronised is
// restarted after the delay until the direction's RetriesNumber is used up.
TEST_F(TransferStateTest, FailuresAndTheirRetries) {
  struct TCase {
    const char* name;
    int retries;  // the upload option RetriesNumber
    bool network;
    // Per failure: whether a restart is planned and the sync task's state.
    std::vector<bool> planned;
    std::vector<int> syncRetry;
    int excludedAt;  // failure number at which the item is excluded; 0 never
  };
  const TCase cases[] = {
      {"service error", 10, false, {true, true, false}, {1, 2, 2}, 3},
      {"service error, one retry allowed", 1, false, {true, false}, {1, 2}, 0},
      {"network error", 2, true, {true, true, false}, {0, 0, 0}, 0},
  };
  int64_t id = -100;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Options().Upload.RetriesNumber = c.retries;
    auto t = MakeTransfer(--id, staUpload);
    for (size_t i = 0; i < c.planned.size(); ++i) {
      SCOPED_TRACE(i + 1);
      t->Status = dtsLoading;
      ASSERT_TRUE(t->Save(ptSync, {dtpStatus}));
      if (c.network)
        FailOnFileThread(*t, EIdSocketError("reset"));
      else
        FailOnFileThread(*t, TUploadException("refused"));
      EXPECT_EQ(dtsError, RowStatus(t->id));
      EXPECT_EQ(c.planned[i], Sync().Process->IsRetryPlanned(t->id, true));
      auto st = TSyncList::GetSTask(true, t->id);
      EXPECT_EQ(c.syncRetry[i], st->retry);
      EXPECT_EQ(c.excludedAt != 0 && static_cast<int>(i) + 1 >= c.excludedAt, st->stopType != sstNone);
    }
  }
}

// An upload whose file left its name here (renamed or moved, its event
// still to come): the file is never excluded for it. Counted outside an
// analysis, the transfer goes at the third; during the folder's analysis,
// where a failure excludes at once, it counts nothing (seed 842: the file
// renamed as a start's analysis ran stayed off, on this disk only).
TEST_F(TransferStateTest, AnUploadWhoseFileLeftItsNameExcludesNothing) {
  const struct {
    TSyncFolderStatus status;
    std::vector<int> syncRetry;
  } cases[] = {{sfsSynced, {1, 2, 2}}, {sfsAnalyzing, {0, 0, 0}}};
  int64_t id = -200;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    FFolder->SetStatus(c.status);
    auto t = MakeTransfer(--id, staUpload);
    for (size_t i = 0; i < c.syncRetry.size(); ++i) {
      SCOPED_TRACE(i + 1);
      t->Status = dtsLoading;
      ASSERT_TRUE(t->Save(ptSync, {dtpStatus}));
      FailOnFileThread(*t, TFileExistsException(FFolder->PCFolder + "/" + t->name));
      auto st = TSyncList::GetSTask(true, t->id);
      ASSERT_TRUE(st);
      EXPECT_EQ(c.syncRetry[i], st->retry);
      EXPECT_EQ(sstNone, st->stopType);
    }
  }
  FFolder->SetStatus(sfsSynced);
}

}  // namespace
