// Reads, deletes and counts of rows chosen by table kind, and the start check.
#include <gtest/gtest.h>

#include <numeric>

#include "records/uLocalItem.h"
#include "records/uMyItem.h"
#include "records/uSegment.h"
#include "model/uZQueue.h"
#include "records/uSiteHistoryTask.h"
#include "records/uSyncFolder.h"
#include "records/uSyncHistoryTask.h"
#include "records/uSyncTask.h"
#include "tests/localdb/DBSchemaFixture.h"
#include "records/uDownloadTask.h"

namespace {

class ItemsByKindTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
  }

  // A sync task of `folder`; with a transfer task of the same id unless
  // noTransfer.
  void AddTask(int64_t id, int64_t folder, bool isFile = true, TSyncTaskStatus status = stsSynced,
               bool noTransfer = false) {
    TSyncTask s;
    s.id = id;
    s.SFolder_id = folder;
    s.isFile = isFile;
    s.Status = status;
    if (!noTransfer) {
      // This id is the only link from a sync task to its transfer task. The transfer row itself
      // names no folder, so reads by folder depend on it.
      s.DTask_id = id;
      TDownloadTask d;
      d.id = id;
      d.isFile = isFile;
      ASSERT_TRUE(DB().AddItem(d));
    }
    ASSERT_TRUE(DB().AddItem(s));
  }

  // A history row is given the id of its task and no folder. Which folder it belongs to can be
  // found only through the sync task of that id.
  void AddHistory(int64_t taskId) {
    TSyncHistoryTask h;
    h.id = taskId;
    h.name = "n" + std::to_string(taskId);
    ASSERT_TRUE(DB().AddItem(h));
  }

  // The table name and the condition are pasted into the SQL as they are. An empty condition
  // leaves out WHERE and counts the whole table.
  int Count(const char* table, const std::string& where = "") {
    return RawCount(SyncDB(), std::string("SELECT COUNT(*) FROM ") + table + (where.empty() ? "" : " WHERE " + where));
  }

  template <class T>
  static std::vector<int64_t> Ids(const TMyList<T>& l) {
    std::vector<int64_t> r;
    for (auto& t : l) r.push_back(t->id);
    // Sorted, so these tests say nothing about the order in which GetItems returns rows.
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST_F(ItemsByKindTest, GetItemsReadsTheRowsOfEachKindAndNothingForOthers) {
  TSyncFolder f1, f2;
  f1.ID = 1;
  f2.ID = 2;
  f2.SetStatus(sfsDeleted);  // deleted folders are listed too
  ASSERT_TRUE(DB().AddItem(f1));
  ASSERT_TRUE(DB().AddItem(f2));
  // Folder 1 gets tasks 1, 10 and 11, the last one deleted; folder 2 gets 20 and 21. Only 21 lacks
  // a transfer task.
  AddTask(1, 1, false);
  AddTask(10, 1);
  AddTask(11, 1, true, stsDeleted);
  AddTask(20, 2);
  AddTask(21, 2, true, stsSynced, /*noTransfer=*/true);
  TDownloadTask orphan;  // no sync task points to it
  orphan.id = 99;
  ASSERT_TRUE(DB().AddItem(orphan));

  EXPECT_EQ(2, DB().GetItems<TSyncFolder>(tlSFolder, 0).Count());
  EXPECT_EQ((std::vector<int64_t>{1, 10, 11, 20, 21}), Ids(DB().GetItems<TSyncTask>(tlSTask, 0)));
  // Id 0 reads the tasks of every folder, another id those of that folder. The deleted task 11 is
  // listed like the others.
  EXPECT_EQ((std::vector<int64_t>{1, 10, 11}), Ids(DB().GetItems<TSyncTask>(tlSTask, 1)));
  // Transfer tasks are reached through the sync tasks: 99 is missing because no sync task points
  // to it, and 21 because it has no transfer row.
  EXPECT_EQ((std::vector<int64_t>{1, 10, 11, 20}), Ids(DB().GetItems<TDownloadTask>(tlDTask, 0)));
  EXPECT_EQ((std::vector<int64_t>{20}), Ids(DB().GetItems<TDownloadTask>(tlDTask, 2)));

  TSegment seg;
  seg.DTask_Id = 10;
  seg.Start = 0;
  seg.Finish = 99;
  ASSERT_TRUE(DB().AddItem(seg));
  // For segments the second argument is the id of the owning transfer task and not of a folder.
  EXPECT_EQ(1, DB().GetItems<TSegment>(tlSegmentOk, 10).Count());
  EXPECT_EQ(0, DB().GetItems<TSegment>(tlSegmentOk, 11).Count());

  TLocalItem li;
  li.name = "a";
  ASSERT_TRUE(DB().AddItem(li));
  EXPECT_EQ(1, DB().GetItems<TLocalItem>(tlLocalItem, 0).Count());

  AddHistory(10);
  EXPECT_EQ(1, DB().GetItems<TSyncHistoryTask>(tlSHistory, 0).Count());

  // A kind that is not the objects' kind, or has no reader, gives nothing.
  EXPECT_EQ(0, DB().GetItems<TSyncTask>(tlConfig, 0).Count());
  // The table holds four transfer tasks reachable by folder 0, but the object type asked for is
  // another one. The mismatch gives an empty list instead of wrongly filled objects.
  EXPECT_EQ(0, DB().GetItems<TSyncTask>(tlDTask, 0).Count());
  EXPECT_EQ(0, DB().GetItems<TLocalItem>(tlFiles, 0).Count());
}

TEST_F(ItemsByKindTest, GetItemByIdChoosesTheReaderOfTheKind) {
  TSyncFolder f;
  f.ID = 1;
  ASSERT_TRUE(DB().AddItem(f));
  // Creates a sync task and a transfer task, both with id 10, so the kind argument decides which
  // of the two is read.
  AddTask(10, 1);

  EXPECT_TRUE(DB().GetItemById<TSyncFolder>(tlSFolder, 0, 1, false));
  EXPECT_TRUE(DB().GetItemById<TSyncTask>(tlSTask, 1, 10, true));
  // The arguments are kind, folder, id and isFile. Task 10 lies in folder 1, so asking in folder 2
  // finds nothing although the id exists.
  EXPECT_FALSE(DB().GetItemById<TSyncTask>(tlSTask, 2, 10, true));
  EXPECT_FALSE(DB().GetItemById<TSyncTask>(tlSTask, 0, 10, false));
  // The folder does not matter for a transfer task.
  for (int64_t folder : {0, 1, 77}) EXPECT_TRUE(DB().GetItemById<TDownloadTask>(tlDTask, folder, 10, true));
  EXPECT_FALSE(DB().GetItemById<TDownloadTask>(tlDTask, 0, 10, false));
  EXPECT_FALSE(DB().GetItemById<TSyncTask>(tlLocalItem, 0, 10, true));
}

TEST_F(ItemsByKindTest, DeleteItemByIdRemovesOnlyTheNamedRow) {
  struct Case {
    const char* what;
    TTableList kind;
    int64_t id;
    bool isFile;
    int64_t folder;
    const char* table;
    int left;
  };
  // The cases share one set of rows and run in order, so `left` includes what earlier cases
  // removed. STask starts with 10, 11 and 20: the third case takes 10, the fourth takes 20, and 11
  // remains. Moving a case changes the counts of those after it.
  const Case cases[] = {
      {"a sync task in another folder stays", tlSTask, 10, true, 2, "STask", 3},
      {"a sync task of the other kind stays", tlSTask, 10, false, 0, "STask", 3},
      {"folder 0 finds the sync task in any folder", tlSTask, 10, true, 0, "STask", 2},
      {"a sync task in its own folder goes", tlSTask, 20, true, 1, "STask", 1},
      {"a transfer task goes by id and kind", tlDTask, 10, true, 0, "DTask", 2},
      {"segments carry no id of their own", tlSegmentOk, 11, true, 0, "SegmentOk", 1},
      {"the sync history has no id of its own", tlSHistory, 11, true, 0, "SHistoryTask", 1},
      {"the delete queue is not handled here", tlDeleteQueue, 5, true, 0, "DeleteQueue", 1},
      {"a history item of the other kind stays", tlHistoryItem, 7, false, 0, "HistoryItem", 1},
      {"a history item goes by id and kind", tlHistoryItem, 7, true, 0, "HistoryItem", 0},
      {"a change record goes whatever its kind", tlSiteTask, 8, true, 0, "SiteTask", 0},
      {"a cancel entry goes by file id", tlCancelQueue, 9, true, 0, "CancelQueue", 0},
  };
  AddTask(10, 1);
  AddTask(11, 1);
  AddTask(20, 1);
  TSegment seg;
  // The segment and the history row both belong to task 11, the id their cases pass. That they
  // survive shows that this method does not take an owner's id for a row's id.
  seg.DTask_Id = 11;
  ASSERT_TRUE(DB().AddItem(seg));
  AddHistory(11);
  TFileID q;
  q.FileID = 5;
  q.IsFile = true;
  ASSERT_TRUE(DB().AddItem(tlDeleteQueue, q));
  TMyItem hi;
  hi.id = 7;
  hi.isFile = true;
  ASSERT_TRUE(DB().AddItem(tlHistoryItem, hi));
  TSiteHistoryTask sht;
  sht.fileID = 8;
  // Stored as a folder's record while its case asks for a file, which is how the case shows that
  // the kind is ignored for this table.
  sht.IsFile = false;
  ASSERT_TRUE(DB().AddItem(sht));
  ASSERT_TRUE(DB().SLDB(tlCancelQueue).ExecSQL("INSERT INTO CancelQueue VALUES (9, 'x')"));

  for (const Case& c : cases) {
    // The call's outcome is judged by the rows left in the table, also for kinds it does not
    // handle, where nothing may change.
    DB().DeleteItemById(c.kind, c.id, c.isFile, c.folder);
    EXPECT_EQ(c.left, Count(c.table)) << c.what;
  }
}

TEST_F(ItemsByKindTest, DeleteItemsByIdsTakesOneKindOfTheListedIds) {
  for (int64_t id : {1, 2, 3}) AddTask(id, 1);
  AddTask(4, 1, false);
  const std::vector<int64_t> none;
  // An empty id list must delete nothing; the count of four below covers this call and the one
  // with the wrong kind.
  DB().DeleteItemsByIds(tlSTask, none, true);
  // 1 and 3 are files and go. 4 is a folder, so a call for files spares it, and 404 is not stored
  // and does no harm.
  const std::vector<int64_t> some = {1, 3, 4, 404};
  DB().DeleteItemsByIds(tlSFolder, some, true);
  EXPECT_EQ(4, Count("STask"));

  DB().DeleteItemsByIds(tlSTask, some, true);
  EXPECT_EQ((std::vector<int64_t>{2, 4}), Ids(DB().GetItems<TSyncTask>(tlSTask, 0)));

  // More ids than one statement takes: every one goes.
  std::vector<int64_t> many(1200);
  // The ids run from 1000 to 2199, so the 3000 added later is certain not to be stored.
  std::iota(many.begin(), many.end(), 1000);
  // One transaction around the 1200 inserts spares a commit, with its disk write, for each row.
  DB().BeginTransaction(tlSiteTask);
  for (int64_t id : many) {
    TSiteHistoryTask r;
    r.fileID = id;
    r.IsFile = true;
    ASSERT_TRUE(DB().AddItem(r));
  }
  DB().EndTransaction(tlSiteTask);
  many.push_back(3000);  // not stored
  DB().DeleteItemsByIds(tlSiteTask, many, true);
  EXPECT_EQ(0, Count("SiteTask"));
}

TEST_F(ItemsByKindTest, DeleteItemsRemovesTheRowsOfOneFolderOrTheWholeKind) {
  // Folder 1 with its root task 1; folder 2.
  AddTask(1, 1, false);
  AddTask(10, 1);
  AddTask(20, 2);
  for (int64_t id : {1, 10, 20}) AddHistory(id);

  // History rows carry no folder, so the rows of folder 1 are found through its sync tasks 1 and
  // 10. History and transfer rows must therefore be deleted by folder before the sync tasks are.
  EXPECT_TRUE(DB().DeleteItems(tlSHistory, 1, false));
  EXPECT_EQ(1, Count("SHistoryTask"));
  EXPECT_TRUE(DB().DeleteItems(tlDTask, 1, false));
  EXPECT_EQ(1, Count("DTask"));
  EXPECT_EQ(1, Count("DTask", "DT_id = 20"));

  // The last argument decides about the folder's root task: false removes task 10 and keeps task
  // 1, true takes the root as well.
  EXPECT_TRUE(DB().DeleteItems(tlSTask, 1, false));
  EXPECT_EQ((std::vector<int64_t>{1, 20}), Ids(DB().GetItems<TSyncTask>(tlSTask, 0)));
  EXPECT_TRUE(DB().DeleteItems(tlSTask, 1, true));
  EXPECT_EQ((std::vector<int64_t>{20}), Ids(DB().GetItems<TSyncTask>(tlSTask, 0)));

  TSegment seg;
  for (int64_t owner : {20, 21}) {
    seg.DTask_Id = owner;
    ASSERT_TRUE(DB().AddItem(seg));
  }
  // Here the id names the owning transfer task, so the segment of 21 stays. No task 21 exists, and
  // segments don't need one to be stored or kept.
  EXPECT_TRUE(DB().DeleteItems(tlSegmentOk, 20, false));
  EXPECT_EQ(1, Count("SegmentOk"));

  // An id means nothing to a kind without folder rows: the table stays.
  TLocalItem li;
  ASSERT_TRUE(DB().AddItem(li));
  // A non-zero id is refused and does not fall back to emptying the table; only id 0 clears the
  // whole kind.
  EXPECT_FALSE(DB().DeleteItems(tlLocalItem, 1, false));
  EXPECT_FALSE(DB().DeleteItems(tlUnknown, 0, false));
  EXPECT_EQ(1, Count("LocalItem"));
  EXPECT_TRUE(DB().DeleteItems(tlLocalItem, 0, false));
  EXPECT_EQ(0, Count("LocalItem"));

  // The one history row left belongs to task 20. Id 0 removes it without going through a folder.
  EXPECT_TRUE(DB().DeleteItems(tlSHistory, 0, false));
  EXPECT_EQ(0, Count("SHistoryTask"));
}

TEST_F(ItemsByKindTest, GetItemsCountCountsWhatDeleteItemsWouldDelete) {
  AddTask(1, 1, false);
  AddTask(10, 1);
  AddTask(20, 2);
  AddHistory(10);
  TSegment seg;
  seg.DTask_Id = 10;
  ASSERT_TRUE(DB().AddItem(seg));
  TLocalItem li;
  ASSERT_TRUE(DB().AddItem(li));

  struct Case {
    TTableList kind;
    int64_t id;
    int count;
  };
  // Folder 1 has two transfer tasks, 1 and 10, and id 0 counts all three. Its history count is 1,
  // because only task 10 was given a history row. For segments the id is again the owning transfer
  // task.
  const Case cases[] = {
      {tlSTask, 2, 3},       // the folder id is not used: all sync tasks
      {tlDTask, 1, 2},       {tlDTask, 0, 3},      {tlSegmentOk, 10, 1}, {tlSegmentOk, 20, 0},
      {tlSHistory, 1, 1},    {tlSHistory, 2, 0},   {tlLocalItem, 0, 1},
      {tlLocalItem, 5, 0},   // no folder rows: 0 without a statement
      {tlSyncQueue, 0, 0},   // the queue file
  };
  for (const Case& c : cases) EXPECT_EQ(c.count, DB().GetItemsCount(c.kind, c.id)) << c.kind << " " << c.id;
}

TEST_F(ItemsByKindTest, StartCheckNeedsTheConfigurationAndUsesRollbackJournals) {
  EXPECT_TRUE(DB().InitDB());
  // ttDelete is SQLite's rollback journal that is deleted after each transaction. It is checked
  // through two kinds, the configuration and the sync queue.
  EXPECT_EQ(ttDelete, DB().SLDB(tlConfig).JournalModeType());
  EXPECT_EQ(ttDelete, DB().SLDB(tlSyncQueue).JournalModeType());
  // SQLite packs its version as major * 1000000 + minor * 1000 + patch, so 3.40.1 reads 3040001
  // and the bound means any version 3.
  EXPECT_GE(DB().GetSQLiteVersion(), 3000000);

  // A table without rows must fail the check just as a missing one does. This step comes first
  // because it needs the table that the next one drops.
  ASSERT_TRUE(DB().SLDB(tlConfig).ExecSQL("DELETE FROM Config"));
  EXPECT_FALSE(DB().InitDB());
  ASSERT_TRUE(DB().SLDB(tlConfig).ExecSQL("DROP TABLE Config"));
  EXPECT_FALSE(DB().InitDB());
}

}  // namespace
