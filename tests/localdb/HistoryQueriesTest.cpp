// Change-history records of a poller pass, the sync history, the service's
// item descriptions and the stored upload slots.
#include <gtest/gtest.h>

#include <map>

#include "records/uMyItem.h"
#include "records/uMyObjects.h"
#include "records/uSiteHistoryTask.h"
#include "records/uSyncHistoryTask.h"
#include "records/uSyncTask.h"
#include "tests/localdb/DBSchemaFixture.h"
#include "records/uDownloadTask.h"

namespace {

// Checks the queries over four kinds of stored rows: change-history records from the service, the
// history of finished transfers, item descriptions, and upload slots. Records are added with
// AddRecord and checked either as a set, through RecordIds, or in the order that Walk visits them.
// Several queries share a convention: 0 for an operation set, a bound or an id means no
// restriction. The upload slot tests build on the same fixture and add transfer and sync tasks,
// because whether slots may be cleared depends on how these are linked.
class HistoryQueriesTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
  }

  // A record has its own id and the id of the file it is about, and both matter: some calls below
  // pick rows by file, others by record. The helper returns nothing so that ASSERT_TRUE can be
  // used in it.
  void AddRecord(int64_t id, int64_t fileId, TSiteHistoryTaskOperation op, const std::string& computer = "pc") {
    TSiteHistoryTask t;
    t.ID = id;
    t.fileID = fileId;
    t.Operation = op;
    t.computerName = computer;
    ASSERT_TRUE(DB().AddItem(t));
  }

  static std::vector<int64_t> RecordIds(const TMyList<TSiteHistoryTask>& l) {
    std::vector<int64_t> r;
    for (auto& t : l) r.push_back(t->ID);
    // Sorted so that these checks do not depend on the order of the rows; Walk leaves its ids
    // unsorted because there the order is what is tested.
    std::sort(r.begin(), r.end());
    return r;
  }

  // The record ids that the poller's walk visits.
  std::vector<int64_t> Walk(const std::string& computer, uint32_t exceptOps = 0) {
    std::vector<int64_t> r;
    // Each step asks for the next record after the last id with the same computer and excluded
    // operations, and a null result ends the walk. The filters must be repeated at each step, or
    // the later records would not be filtered.
    for (auto t = DB().GetSHTFirst(computer, exceptOps); t; t = DB().GetSHTNextOfID(t->ID, computer, exceptOps))
      r.push_back(t->ID);
    return r;
  }
};

// ---- Change-history records ----------------------------------------------------

TEST_F(HistoryQueriesTest, RecordsOfAFileBySetOfOperationsAndExclusiveBounds) {
  AddRecord(5, 1, shtoNew);
  AddRecord(11, 1, shtoRename);
  AddRecord(12, 1, shtoUpdate);
  AddRecord(13, 1, shtoNew);
  AddRecord(20, 2, shtoNew);

  EXPECT_EQ(0, DB().GetSHTById(404).Count());
  EXPECT_EQ((std::vector<int64_t>{5, 11, 12, 13}), RecordIds(DB().GetSHTById(1)));
  // The operations are passed as a set packed into one number. An empty set, 0, means any
  // operation, not none.
  const uint32_t renameOrNew = SetOf({shtoRename, shtoNew});
  struct Case {
    uint32_t ops;
    int64_t from, to;
    std::vector<int64_t> ids;
  };
  // Both bounds are left out of the range. From 11 to 13 gives only 12; from 10 with no upper
  // bound gives 11 and 13, since 12 is an update and not in the set. A set that no record matches
  // gives an empty list.
  const Case cases[] = {
      {renameOrNew, 10, 0, {11, 13}},
      {renameOrNew, 0, 13, {5, 11}},
      {0, 11, 13, {12}},
      {0, -5, -1, {5, 11, 12, 13}},  // bounds of 0 or below leave the side open
      {SetOf({shtoRepeatUpload}), 0, 0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ids, RecordIds(DB().GetSHTById(1, c.ops, c.from, c.to))) << c.ops << " " << c.from << " " << c.to;
}

TEST_F(HistoryQueriesTest, WalkSkipsThisComputerCheckedRecordsAndExcludedOperations) {
  // The records are added out of order on purpose: the walk must go by record id, not by the order
  // of insertion.
  AddRecord(3, 1, shtoNew, "other");
  AddRecord(1, 1, shtoNew, "MAC-1");
  AddRecord(2, 2, shtoDelete, "other");
  AddRecord(4, 3, shtoRename, "");  // made on the web: no computer
  AddRecord(6, 4, shtoUpdate, "Mäc-1");

  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 6}), Walk(""));
  // Changes made by this computer are skipped, and names are compared without regard to case, also
  // beyond ASCII: "MÄC-1" leaves out record 6 from "Mäc-1". An empty computer name filters
  // nothing, and record 4, which has no computer, is visited for any name.
  EXPECT_EQ((std::vector<int64_t>{2, 3, 4, 6}), Walk("mac-1"));
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4}), Walk("MÄC-1"));
  EXPECT_EQ((std::vector<int64_t>{3, 4, 6}), Walk("mac-1", SetOf({shtoDelete})));
  EXPECT_EQ(5, DB().SHTCount(""));
  EXPECT_EQ(4, DB().SHTCount("Mac-1"));

  // The arguments are the file and the record. File 1 with record 3 marks that record; file 2 with
  // 0 marks the file's records whatever their id, here record 2. Of the four visited before, 4 and
  // 6 are left.
  ASSERT_TRUE(DB().SetSHTCheckedById(1, 3));
  ASSERT_TRUE(DB().SetSHTCheckedById(2, 0));
  EXPECT_EQ((std::vector<int64_t>{4, 6}), Walk("mac-1"));
  EXPECT_EQ(4, DB().SHTCount("mac-1"));  // the count ignores the marks
  // Clearing the marks brings records 2 and 3 back into the walk, so marking a record does not
  // lose it.
  ASSERT_TRUE(DB().SetSHTNONCheckedAll());
  EXPECT_EQ((std::vector<int64_t>{2, 3, 4, 6}), Walk("mac-1"));

  EXPECT_EQ(6, DB().GetSHTLast()->ID);
  ASSERT_TRUE(DB().SLDB(tlSiteTask).ExecSQL("DELETE FROM SiteTask"));
  EXPECT_EQ(0, DB().SHTCount("mac-1"));
  EXPECT_FALSE(DB().GetSHTLast());
  EXPECT_FALSE(DB().GetSHTFirst("", 0));
}

TEST_F(HistoryQueriesTest, CountOfAMissingTableIsMinusOne) {
  ASSERT_TRUE(DB().SLDB(tlSiteTask).ExecSQL("DROP TABLE SiteTask"));
  // A count that fails gives -1, so a caller can tell it from the 0 of an empty table.
  EXPECT_EQ(-1, DB().SHTCount(""));
}

TEST_F(HistoryQueriesTest, DeleteRangeOfAFileKeepsCheckedRecordsWhenAsked) {
  for (int64_t id : {1, 2, 3, 4}) AddRecord(id, 7, id == 4 ? shtoDelete : shtoUpdate);
  AddRecord(5, 8, shtoUpdate);
  ASSERT_TRUE(DB().SetSHTCheckedById(7, 2));

  // Records 1 and 3 go. Record 2 stays because it is checked and the last argument protects
  // checked records; record 4 stays because a delete is not in the given set.
  ASSERT_TRUE(DB().DeleteSHTDiapOfID(7, 0, 0, SetOf({shtoUpdate}), true));
  EXPECT_EQ((std::vector<int64_t>{2, 4}), RecordIds(DB().GetSHTById(7)));
  // Now any operation fits and checked records are not spared, so record 2 goes. Record 4 is the
  // upper bound itself and is outside the range. The record of file 8 is untouched by either call.
  ASSERT_TRUE(DB().DeleteSHTDiapOfID(7, 1, 4, 0, false));
  EXPECT_EQ((std::vector<int64_t>{4}), RecordIds(DB().GetSHTById(7)));
  EXPECT_EQ((std::vector<int64_t>{5}), RecordIds(DB().GetSHTById(8)));
}

TEST_F(HistoryQueriesTest, RewritesChangeEveryRowOfTheRecordAndTheTask) {
  AddRecord(9, 1, shtoMoveIn);
  AddRecord(9, 2, shtoMoveIn);  // one record id, two files
  AddRecord(10, 1, shtoMoveIn);

  // A null record is refused with false.
  EXPECT_FALSE(DB().SetSHTNewOperation(nullptr, shtoNew));
  auto t = DB().GetSHTLast();
  ASSERT_TRUE(t);
  // The object was read from record 10 and is pointed at record 9 by hand. The rewrites below go
  // by this id alone: they change the rows of both files that share it, though the object belongs
  // to file 1, and leave record 10 as it was.
  t->ID = 9;
  ASSERT_TRUE(DB().SetSHTNewOperation(t.get(), shtoNew));
  ASSERT_TRUE(DB().SetSHTNewParentDirID(t.get(), 77));
  ASSERT_TRUE(DB().SetSHTNewSourceDirID(t.get(), -78));
  // The rewrites also update the object passed in, so the caller need not read it again.
  EXPECT_EQ(shtoNew, t->Operation);
  EXPECT_EQ(77, t->parentDirId);
  EXPECT_EQ(-78, t->sourceDirId);
  for (int64_t file : {1, 2}) {
    auto rows = DB().GetSHTById(file, SetOf({shtoNew}), 0, 0);
    ASSERT_EQ(1, rows.Count()) << file;
    EXPECT_EQ(77, rows[0]->parentDirId);
    EXPECT_EQ(-78, rows[0]->sourceDirId);
  }
  EXPECT_EQ(1, DB().GetSHTById(1, SetOf({shtoMoveIn}), 0, 0).Count());
}

// ---- Sync history and history items ---------------------------------------------

TEST_F(HistoryQueriesTest, SyncHistoryPagesInTheChosenOrderAndReadsEveryField) {
  for (int i = 1; i <= 5; ++i) {
    TSyncHistoryTask h;
    h.id = i;
    h.name = "f" + std::to_string(i);
    // Each entry finishes one day after the one before, so sorting by TimeFinish downwards gives
    // f5 first.
    h.TimeFinish = EncodeDateTime(2024, 1, i, 0, 0, 0);
    h.Action = shtaUploaded;
    // The size is above what 32 bits can hold, so a narrower column read or write would show up
    // below.
    h.size = 5000000000LL + i;
    h.Elapsed = -i;
    h.directory = "/d";
    h.url = "u";
    h.optionalStr = "o";
    h.computerName = "pc";
    ASSERT_TRUE(DB().AddItem(h));
  }
  auto names = [](const TMyList<TSyncHistoryTask>& l) {
    std::string s;
    for (auto& h : l) s += h->name + " ";
    return s;
  };
  // The first two arguments are the start and the end of the page, not a start and a length: 2 and
  // 4 skip f5 and f4 and give f3 and f2. Equal numbers, such as 3 and 3, switch paging off and
  // give all rows.
  EXPECT_EQ("f5 f4 ", names(DB().GetSHistory(0, 2, 0, "TimeFinish", true)));
  EXPECT_EQ("f3 f2 ", names(DB().GetSHistory(2, 4, 0, "TimeFinish", true)));
  EXPECT_EQ("f1 f2 f3 f4 f5 ", names(DB().GetSHistory(3, 3, 0, "rowid", false)));
  EXPECT_EQ("f5 f4 f3 f2 f1 ", names(DB().GetItems<TSyncHistoryTask>(tlSHistory, 0)));
  // An id other than 0 picks that one entry, and the order column is then not looked at: a name
  // that the table does not have does no harm.
  EXPECT_EQ("f4 ", names(DB().GetSHistory(0, 1, 4, "ignored", true)));
  // The order column goes into the statement: only the table's own names.
  EXPECT_EQ(0, DB().GetSHistory(0, 5, 0, "TimeFinish; DROP TABLE STask", true).Count());
  EXPECT_EQ(0, DB().GetSHistory(0, 5, 0, "(SELECT 1)", true).Count());
  // Names taken from GetSHistoryColumn are accepted as an order. For a text that is not accepted
  // the result is an empty list, not an unsorted one.
  EXPECT_EQ(2, DB().GetSHistory(0, 2, 0, DB().GetSHistoryColumn()->Size, false).Count());

  auto h = DB().GetSHistory(0, 0, 2, "rowid", true);
  ASSERT_EQ(1, h.Count());
  EXPECT_EQ(shtaUploaded, h[0]->Action);
  EXPECT_EQ(5000000002LL, h[0]->size);
  EXPECT_EQ(-2, h[0]->Elapsed);
  EXPECT_EQ(EncodeDateTime(2024, 1, 2, 0, 0, 0).Val, h[0]->TimeFinish.Val);
  EXPECT_EQ("/d", h[0]->directory);
  EXPECT_EQ("u", h[0]->url);
  EXPECT_EQ("o", h[0]->optionalStr);
  EXPECT_EQ("pc", h[0]->computerName);

  // An id of 0 deletes all rows of the table.
  ASSERT_TRUE(DB().DeleteItems(tlSHistory, 0, false));
  EXPECT_EQ(0, DB().GetSHistory(0, 50, 0, "TimeFinish", true).Count());
}

TEST_F(HistoryQueriesTest, SyncHistoryIsFileAcceptsOnlyBooleanTexts) {
  // The rows are written with raw SQL to get values that AddItem would not store. -1 and 'True'
  // count as a file; 0 and a text that is no boolean count as not a file.
  ASSERT_TRUE(DB().SLDB(tlSHistory).ExecSQL(
      "INSERT INTO SHistoryTask (ST_id, HT_IsFile) VALUES (1, -1), (2, 'yes?'), (3, 0), (4, 'True')"));
  std::map<int64_t, bool> isFile;
  for (auto& h : DB().GetSHistory(0, 0, 0, "rowid", false)) isFile[h->id] = h->isFile;
  EXPECT_EQ((std::map<int64_t, bool>{{1, true}, {2, false}, {3, false}, {4, true}}), isFile);
}

TEST_F(HistoryQueriesTest, HistoryItemsByIdAndKindAndTheNextNeedingAnUpdate) {
  TMyItem folder;
  folder.id = 5;
  folder.isFile = false;
  folder.name = "Docs";
  ASSERT_TRUE(DB().AddItem(tlHistoryItem, folder));
  TMyItem file;
  file.id = 6;
  file.isFile = true;
  file.NeedUpdate = true;
  ASSERT_TRUE(DB().AddItem(tlHistoryItem, file));

  bool isError = false;
  // The id exists but belongs to a folder, so asking for a file gives null and sets isError. The
  // next call succeeds and must set isError back to false, since the same variable is passed
  // again.
  EXPECT_FALSE(DB().GetHIInfo(5, true, isError));
  EXPECT_TRUE(isError);
  auto found = DB().GetHIInfo(5, false, isError);
  ASSERT_TRUE(found);
  EXPECT_FALSE(isError);
  EXPECT_EQ("Docs", found->name);

  // The argument is the kind. The only folder is not marked as needing an update, so nothing is
  // found for folders, while the marked file is. Once its mark is cleared and saved, the file is
  // not offered again, which lets a loop over this call come to an end.
  EXPECT_FALSE(DB().GetHistoryItem(false));
  auto next = DB().GetHistoryItem(true);
  ASSERT_TRUE(next);
  EXPECT_EQ(6, next->id);
  next->NeedUpdate = false;
  ASSERT_TRUE(DB().UpdateItem(tlHistoryItem, *next));
  EXPECT_FALSE(DB().GetHistoryItem(true));
}

// ---- Upload slots ------------------------------------------------------------------

class UploadInfoTest : public HistoryQueriesTest {
 protected:
  // A slot can be found in two ways: by its task, or by the upload it is for, which means
  // directory, file name and full size together. The default directory 3 is the one the lookups
  // below use.
  void AddSlot(int64_t task, const std::string& name, int64_t size, const std::string& url, int64_t dir = 3) {
    TFileUploadInfoEx s;
    s.UploadParam.DirId = dir;
    s.UploadParam.FileName = name;
    s.UploadParam.FullSize = size;
    s.DTaskId = task;
    s.uploadUrl = url;
    ASSERT_TRUE(DB().AddItem(s));
  }
  // A transfer task with a sync task pointing to it.
  void AddTransfer(int64_t id, TSyncTaskAction action, TDownloadTaskStatus status, bool isFile = true) {
    TDownloadTask d;
    d.id = id;
    d.Action = action;
    d.Status = status;
    d.isFile = isFile;
    ASSERT_TRUE(DB().AddItem(d));
    // The two tasks have the same id here, but the link is DTask_id, which ties the sync task to
    // the transfer.
    TSyncTask s;
    s.id = id;
    s.DTask_id = id;
    ASSERT_TRUE(DB().AddItem(s));
  }
  int Slots() { return RawCount(SyncDB(), "SELECT COUNT(*) FROM FileUploadInfo"); }
};

TEST_F(UploadInfoTest, NewestSlotOfAnUploadOrTaskIsFoundAndDeleted) {
  // Two slots for the same task and the same upload: either lookup must give the one added last.
  AddSlot(-1, "O'Neil.txt", 100, "first");
  AddSlot(-1, "O'Neil.txt", 100, "second");
  AddSlot(-2, "b.txt", 7, "other");

  EXPECT_EQ("second", DB().GetFileUploadInfo(-1)->uploadUrl);
  EXPECT_EQ("second", DB().GetFileUploadInfo(3, "O'Neil.txt", 100)->uploadUrl);
  // Directory, name and size must all agree. A file with the same name but one byte more is
  // another upload and must not continue in this slot.
  EXPECT_FALSE(DB().GetFileUploadInfo(3, "O'Neil.txt", 101));
  EXPECT_FALSE(DB().GetFileUploadInfo(4, "O'Neil.txt", 100));
  EXPECT_FALSE(DB().GetFileUploadInfo(-3));

  // The delete removes both slots of this upload, not just the newest; otherwise the older one
  // would come up next. Only the slot of task -2 is left.
  ASSERT_TRUE(DB().DeleteFileUploadInfo(3, "O'Neil.txt", 100));
  EXPECT_FALSE(DB().GetFileUploadInfo(-1));
  EXPECT_EQ(1, Slots());
  ASSERT_TRUE(DB().DeleteFileUploadInfo(-2));
  EXPECT_EQ(0, Slots());

  // The item model deletes a task's slot through the installed call.
  AddSlot(-5, "c", 1, "x");
  TFileUploadInfo info;
  // The task id is the only field filled in, so it is enough to find the slot to delete.
  info.DTaskId = -5;
  EXPECT_TRUE(info.Delete());
  EXPECT_EQ(0, Slots());
}

TEST_F(UploadInfoTest, ClearingWaitsForUnfinishedUploadsOfSyncTasks) {
  struct Case {
    const char* what;
    TSyncTaskAction action;
    TDownloadTaskStatus status;
    bool cleared;
  };
  const Case cases[] = {
      {"a finished upload", staUpload, dtsLoaded, true},
      {"a deleted upload", staUpload, dtsDeleted, true},
      {"a waiting download", staDownload, dtsReady, true},
      {"a waiting upload", staUpload, dtsReady, false},
      {"a stopped upload", staUpload, dtsStoped, false},
  };
  for (const Case& c : cases) {
    // The task tables are emptied first, so that an unfinished upload from an earlier case cannot
    // hold back the slots of this one.
    ASSERT_TRUE(DB().DeleteItems(tlDTask, 0, false));
    ASSERT_TRUE(DB().DeleteItems(tlSTask, 0, false));
    AddSlot(-1, "a", 1, "u");
    AddTransfer(-1, c.action, c.status);
    // One unfinished upload is enough to refuse the clearing: the call gives false and the slot
    // stays. Waiting and stopped uploads both count as unfinished; downloads do not matter.
    EXPECT_EQ(c.cleared, DB().ClearFileInfos()) << c.what;
    EXPECT_EQ(c.cleared ? 0 : 1, Slots()) << c.what;
    // Removes the slot that a refused case leaves behind, so the next case again starts with none.
    // The call succeeds as well when the slot is already gone.
    ASSERT_TRUE(DB().DeleteFileUploadInfo(-1));
  }
  // An upload task that no sync task points to does not hold the slots.
  TDownloadTask loose;
  loose.id = -9;
  loose.Action = staUpload;
  ASSERT_TRUE(DB().AddItem(loose));
  // This also unlinks the stopped upload left by the last case, so two upload tasks remain and
  // neither has a sync task. The slots may then be cleared.
  ASSERT_TRUE(DB().DeleteItems(tlSTask, 0, false));
  AddSlot(-9, "z", 1, "u");
  EXPECT_TRUE(DB().ClearFileInfos());
  EXPECT_EQ(0, Slots());
}

}  // namespace
