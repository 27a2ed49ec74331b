// Records written to their table rows and read back through the factories.
#include <gtest/gtest.h>

#include "localdb/uDBQuery.h"
#include "records/uLocalItem.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"
#include "records/uSegment.h"
#include "model/uZQueue.h"
#include "records/uSiteHistoryTask.h"
#include "records/uSyncHistoryTask.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "tests/localdb/DBSchemaFixture.h"
#include "records/uDownloadTask.h"

namespace {

// Each test writes records through the database layer, then reads them back through a factory, or
// as raw text where the stored form itself is the point.
class RowMappingTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
  }

  // Gives the fields distinct values, so a swapped or forgotten column shows on reading. The size
  // is above 32 bits and two texts hold a quote. directLink stays unset, which the NULL check of
  // the round trip relies on.
  static void FillSTask(TSyncTask& t) {
    t.id = 12;
    t.SFolder_id = 3;
    t.DTask_id = -7;
    t.dateLocal = EncodeDateTime(2024, 5, 6, 7, 8, 9);
    t.Status = stsConflicted;
    t.Action = staUpload;
    t.doNotSync = true;
    t.retry = 2;
    t.FErrorText = "it's broken";
    t.directory = "/r/a";
    t.isFile = true;
    t.name = "O'Brien.txt";
    t.downloadLink = "dl";
    t.previewLink = "pv";
    t.size = 5000000000LL;
    t.parentId = 44;
    t.date = EncodeDateTime(2023, 1, 2, 3, 4, 5);
    t.md5 = "abc";
    t.shared = true;
    t.stopType = sstPermission;
    t.shortcutTarget = "tgt";
  }
};

TEST_F(RowMappingTest, SyncTaskRoundTripKeepsEveryFieldAndQuotesText) {
  TSyncTask t;
  FillSTask(t);
  ASSERT_TRUE(DB().AddItem(t));
  EXPECT_EQ("0", RawValue(SyncDB(), "SELECT InProccess FROM STask"));
  // True is stored as -1 here, so raw SQL that compares this column with 1 would miss it.
  EXPECT_EQ("-1", RawValue(SyncDB(), "SELECT DoNotSync FROM STask"));
  EXPECT_EQ("integer", RawValue(SyncDB(), "SELECT typeof(ST_Size) FROM STask"));
  // The unset directLink is stored as NULL and not as empty text: no row passes the filter, so
  // RawValue gives its mark for an empty result.
  EXPECT_EQ("<none>", RawValue(SyncDB(), "SELECT 1 FROM STask WHERE ST_DirectLink IS NOT NULL"));

  auto r = DB().GetSTaskByID(12);
  ASSERT_TRUE(r);
  EXPECT_EQ(3, r->SFolder_id);
  EXPECT_EQ(-7, r->DTask_id);
  EXPECT_EQ(t.dateLocal, r->dateLocal);
  EXPECT_EQ(stsConflicted, r->Status);
  EXPECT_EQ(staUpload, r->Action);
  EXPECT_TRUE(r->doNotSync);
  EXPECT_EQ(2, r->retry);
  EXPECT_EQ("it's broken", r->FErrorText);
  EXPECT_EQ("/r/a", r->directory);
  EXPECT_EQ("O'Brien.txt", r->name);
  EXPECT_EQ(5000000000LL, r->size);
  EXPECT_EQ(44, r->parentId);
  EXPECT_EQ(t.date, r->date);
  EXPECT_TRUE(r->shared);
  EXPECT_EQ(sstPermission, r->stopType);
  EXPECT_EQ("tgt", r->shortcutTarget);

  // A changed id moves the row.
  t.id = 20;
  // The second argument is the id the row still has. The record already carries the new id 20, so
  // row 12 could not be found from the record alone.
  ASSERT_TRUE(DB().UpdateItem(t, 12));
  EXPECT_FALSE(DB().GetSTaskByID(12));
  EXPECT_TRUE(DB().GetSTaskByID(20));

  t.directLink = "direct";
  t.name = "other";
  // Only the chosen column is written. The name "other" stays in memory, and the row keeps its old
  // name.
  ASSERT_TRUE(DB().UpdateSTaskEx(t, SetOf({stpDirectLink}), 0));
  EXPECT_EQ("direct", DB().GetSTaskByID(20)->directLink);
  EXPECT_EQ("O'Brien.txt", DB().GetSTaskByID(20)->name);
  // A set that holds nothing but stpIsFile is answered with false.
  EXPECT_FALSE(DB().UpdateSTaskEx(t, SetOf({stpIsFile}), 0));
}

TEST_F(RowMappingTest, StoredErrorTypeReplacesTextOnlyWhenSpecific) {
  TSyncTask t;
  FillSTask(t);
  ASSERT_TRUE(DB().AddItem(t));
  // A specific stored type wins over the text: 3 is read as setLocalFreeSpace, and the text comes
  // back empty although the row still holds it.
  Raw(SyncDB(), "UPDATE STask SET ErrorType = 3");
  auto r = DB().GetSTaskByID(12);
  EXPECT_EQ(setLocalFreeSpace, r->FErrorType);
  EXPECT_EQ("", r->FErrorText);
  // Type 1 is not specific: it is read as setNone, and the stored text is kept.
  Raw(SyncDB(), "UPDATE STask SET ErrorType = 1");
  r = DB().GetSTaskByID(12);
  EXPECT_EQ(setNone, r->FErrorType);
  EXPECT_EQ("it's broken", r->FErrorText);
}

TEST_F(RowMappingTest, BooleansAndDatesReadAsStored) {
  TSyncTask t;
  FillSTask(t);
  // A zero date is stored as empty text and read back as a zero date, not as an error.
  t.date = TDateTime();
  ASSERT_TRUE(DB().AddItem(t));
  EXPECT_EQ("", RawValue(SyncDB(), "SELECT Date FROM STask"));
  EXPECT_EQ(TDateTime(), DB().GetSTaskByID(12)->date);
  // Any of the two stored forms of true must be read, and NULL counts as false. The values go into
  // the SQL unquoted, so "NULL" becomes a real NULL and the others numbers.
  for (auto [stored, expected] : {std::pair{"1", true}, {"-1", true}, {"0", false}, {"NULL", false}}) {
    Raw(SyncDB(), std::string("UPDATE STask SET shared = ") + stored);
    EXPECT_EQ(expected, DB().GetSTaskByID(12)->shared) << stored;
  }
}

TEST_F(RowMappingTest, TransferTaskRoundTripAndFullUpdate) {
  TDownloadTask t;
  t.id = -7;
  t.name = "a'b";
  t.isFile = true;
  t.URL = "u";
  t.FileSize = 100;
  t.LoadSize = 50;
  t.directory = "/d";
  t.Status = dtsLoading;
  t.subLevel = 2;
  t.Elapsed = 999;
  t.TempFile = "tmp";
  t.Action = staDownload;
  t.parentID = 5;
  t.fileDataCenter = 9;
  t.uploadUrl = "up";
  t.updateFileId = 77;
  t.updateFileName = "uf";
  t.ErrorText = "e";
  t.Modified = true;
  t.md5 = "m";
  // Too large for 32 bits, so a narrowed column read would change it. The lookup by upload id
  // further down needs the full value as well.
  t.UploadId = 1234567890123LL;
  t.UrlType = utDownloadHelper;
  t.fromTolvane = true;
  t.User = "me";
  ASSERT_TRUE(DB().AddItem(t));
  auto r = DB().GetDTaskById(-7, true);
  ASSERT_TRUE(r);
  EXPECT_EQ("a'b", r->name);
  EXPECT_EQ("u", r->URL);
  EXPECT_EQ(100, r->FileSize);
  EXPECT_EQ(50, r->LoadSize);
  EXPECT_EQ("/d", r->directory);
  EXPECT_EQ(dtsLoading, r->Status);
  EXPECT_EQ(2, r->subLevel);
  EXPECT_EQ(999, r->Elapsed);
  EXPECT_EQ("tmp", r->TempFile);
  EXPECT_EQ(staDownload, r->Action);
  EXPECT_EQ(5, r->parentID);
  EXPECT_EQ(9, r->fileDataCenter);
  EXPECT_EQ("up", r->uploadUrl);
  EXPECT_EQ(77, r->updateFileId);
  EXPECT_EQ("uf", r->updateFileName);
  EXPECT_EQ("e", r->ErrorText);
  EXPECT_TRUE(r->Modified);
  EXPECT_EQ("m", r->md5);
  EXPECT_EQ(1234567890123LL, r->UploadId);
  EXPECT_EQ(utDownloadHelper, r->UrlType);
  EXPECT_TRUE(r->fromTolvane);
  EXPECT_EQ("me", r->User);
  // The kind is part of the key: the row was stored as a file, so the same id asked for as a
  // folder finds nothing.
  EXPECT_FALSE(DB().GetDTaskById(-7, false));
  EXPECT_EQ(-7, DB().GetDTaskByUploadId(1234567890123LL)->id);

  t.id = 500;
  // As with sync tasks, the old id finds the row and the record supplies the new one. Afterwards
  // -7 is gone and 500 is there.
  ASSERT_TRUE(DB().UpdateItem(t, -7));
  EXPECT_FALSE(DB().GetDTaskById(-7, true));
  EXPECT_TRUE(DB().GetDTaskById(500, true));
}

TEST_F(RowMappingTest, FolderLocalItemSegmentAndChangeRecordRoundTrips) {
  TSyncFolder f;
  f.ID = 5;
  f.Name = "Docs";
  f.PCFolder = "/home/u/Docs";
  f.AccountFolder = "/Docs";
  f.SetStatus(sfsAnalyzed);
  f.siteSHId = 99;
  f.ParentID = 1;
  f.HistoryUpdateHash = "h";
  ASSERT_TRUE(DB().AddItem(f));
  f.Name = "Docs2";
  // No old id is passed here, so the folder is found by its own ID. The fields other than Name
  // must come through the update as they were.
  ASSERT_TRUE(DB().UpdateItem(f));
  auto rf = DB().GetSFolderById(5);
  ASSERT_TRUE(rf);
  EXPECT_EQ("Docs2", rf->Name);
  EXPECT_EQ("/home/u/Docs", rf->PCFolder);
  EXPECT_EQ("/Docs", rf->AccountFolder);
  EXPECT_EQ(sfsAnalyzed, rf->GetStatus());
  EXPECT_EQ(99, rf->siteSHId);
  EXPECT_EQ(1, rf->ParentID);
  EXPECT_EQ("h", rf->HistoryUpdateHash);

  // Local items: the row id is SQLite's; the model reaches it through its services.
  TLocalItem li;
  // Not stored: the check of LI_Id below expects 1, the first row id that SQLite hands out.
  li.id = 777;
  li.name = "n";
  li.directory = "/x";
  li.size = 3;
  li.date = EncodeDateTime(2020, 2, 2);
  li.md5 = "q";
  ASSERT_TRUE(ModelServices().Rows->WriteLocalItem(rwAdd, li));
  EXPECT_EQ("1", RawValue(SyncDB(), "SELECT LI_Id FROM LocalItem"));
  {
    // ReadList runs the query and turns each row into a record with the factory it is given, so
    // this checks the factory's column mapping too.
    auto items = dbq::ReadList<TLocalItem>(DB(), tlLocalItem, "SELECT * FROM LocalItem", {},
                                           TSQLiteDB::CreateLocalItem, "test");
    ASSERT_EQ(1, items.Count());
    EXPECT_EQ("n", items[0]->name);
    EXPECT_EQ(li.date, items[0]->date);
  }

  TSegment s;
  s.DTask_Id = 9;
  s.Start = 0;
  s.Finish = 99;
  s._FileName = "f";
  // The same range goes in twice, once through the model's services and once through DB().
  // Together with the range from 100 to 199 that makes three rows.
  ASSERT_TRUE(ModelServices().Rows->AddSegmentOk(s));
  ASSERT_TRUE(DB().AddItem(s));
  s.Start = 100;
  s.Finish = 199;
  ASSERT_TRUE(DB().AddItem(s));
  // Asked for by task, the repeated range 0 to 99 comes back once, and the list is in order of
  // Start.
  auto segs = DB().GetSegmentsOk(9);
  ASSERT_EQ(2, segs.Count());
  EXPECT_EQ(0, segs[0]->Start);
  EXPECT_EQ(99, segs[0]->Finish);
  EXPECT_EQ(100, segs[1]->Start);
  EXPECT_EQ(9, segs[1]->DTask_Id);
  // Task id 0 gives every stored row, the repeated one included.
  EXPECT_EQ(3, DB().GetSegmentsOk(0).Count());

  TSiteHistoryTask h;
  h.Date = EncodeDateTime(2021, 3, 4);
  h.fileID = 1;
  h.IsFile = true;
  h.ID = 2;
  h.Operation = shtoRepeatUpload;
  h.parentDirId = 3;
  h.sourceDirId = 4;
  h.sourceFileId = 5;
  h.computerName = "pc";
  ASSERT_TRUE(DB().AddItem(h));
  auto hs = dbq::ReadList<TSiteHistoryTask>(DB(), tlSiteTask, "SELECT * FROM SiteTask", {},
                                            TSQLiteDB::CreateSiteHistoryTask, "test");
  ASSERT_EQ(1, hs.Count());
  EXPECT_EQ(h.Date, hs[0]->Date);
  EXPECT_EQ(shtoRepeatUpload, hs[0]->Operation);
  EXPECT_EQ(5, hs[0]->sourceFileId);
  EXPECT_EQ("pc", hs[0]->computerName);

  TSyncHistoryTask sh;
  sh.id = -4;
  sh.name = "n'";
  sh.url = "u";
  sh.Action = shtaDownloaded;
  sh.size = 10;
  sh.Elapsed = 7;
  sh.computerName = "pc";
  ASSERT_TRUE(DB().AddItem(sh));
  // Read as raw text, which shows the stored forms: -1 for a file, 4 for shtaDownloaded, and an
  // empty finish time when none was set. The url lands in HT_DownloadLink, while HT_DirectLink
  // stays empty.
  auto rows = Raw(SyncDB(), "SELECT ST_id, HT_Name, HT_IsFile, HT_DownloadLink, HT_DirectLink, HT_Action, "
                            "HT_Size, HT_Elapsed, TimeFinish, ComputerName FROM SHistoryTask");
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"-4", "n'", "-1", "u", "", "4", "10", "7", "", "pc"}), rows[0]);
}

TEST_F(RowMappingTest, AccountItemsInCachesHistoryAndSearch) {
  TMyItem item;
  item.id = 8;
  item.isFile = true;
  item.name = "a'b";
  item.size = 12;
  item.date = EncodeDateTime(2022, 2, 3, 4, 5, 6);
  item.Highlighted = true;
  item.SetRemoved(true);
  ASSERT_TRUE(DB().AddItem(tlFiles, item));
  ASSERT_TRUE(DB().AddItem(tlHistoryItem, item));
  // A table kind that this overload does not handle gives false, not an exception. Search results
  // have an overload of their own, used further down.
  EXPECT_FALSE(DB().AddItem(tlSearched, item));
  EXPECT_FALSE(DB().AddItem(tlConfig, item));

  auto read = [&](const std::string& table, bool search) {
    // The kind passed is tlFiles for every table; only the SQL text picks the table. The search
    // flag decides which class the factory makes.
    auto l = dbq::ReadList<TMyItem>(DB(), tlFiles, "SELECT * FROM " + table, {},
                                    [search](TMurelSqlTable& r) { return TSQLiteDB::CreateMyItem(r, search); }, "test");
    EXPECT_EQ(1, l.Count());
    // Delete(0) takes the row out of the list and hands it to the caller, because the list ends
    // with this lambda. An empty table gives null.
    return l.Count() == 0 ? nullptr : l.Delete(0);
  };
  auto f = read("Files", false);
  EXPECT_EQ("a'b", f->name);
  EXPECT_EQ(item.date, f->date);
  EXPECT_TRUE(f->GetRemoved());
  EXPECT_TRUE(f->Highlighted);
  auto h = read("HistoryItem", false);
  EXPECT_EQ(12, h->size);
  // Highlighted was set on the item that went in, but the history table does not bring it back,
  // unlike Files.
  EXPECT_FALSE(h->Highlighted);

  item.NeedUpdate = true;
  item.name = "renamed";
  // For history items the update writes NeedUpdate but not the name, so "a'b" stays. The same item
  // sent to Files below does rename its row.
  ASSERT_TRUE(DB().UpdateItem(tlHistoryItem, item));
  h = read("HistoryItem", false);
  EXPECT_TRUE(h->NeedUpdate);
  EXPECT_EQ("a'b", h->name);
  ASSERT_TRUE(DB().UpdateItem(tlFiles, item));
  EXPECT_EQ("renamed", read("Files", false)->name);
  EXPECT_FALSE(DB().UpdateItem(tlSearched, item));

  TSearchResultItem hit;
  hit.id = 9;
  hit.description = "d";
  // A text in search results, where the base item has a number, so the check needs the derived
  // type.
  hit.size = "1 KB";
  hit.Page = 3;
  hit.ProfileURL = "p";
  EXPECT_FALSE(DB().AddItem(tlFiles, hit));
  ASSERT_TRUE(DB().AddItem(tlSearched, hit));
  auto s = read("Searched", true);
  // read() returns a pointer to the base class. The cast succeeds only if the factory made a
  // search result, as the flag asks.
  auto* sr = dynamic_cast<TSearchResultItem*>(s.get());
  ASSERT_TRUE(sr);
  EXPECT_EQ("d", sr->description);
  EXPECT_EQ("1 KB", sr->size);
  EXPECT_EQ("p", sr->ProfileURL);
  // Page was 3 in the item that went in: it is not kept in the table, so it reads as 0.
  EXPECT_EQ(0, sr->Page);

  TFileUploadInfoEx slot;
  slot.UploadParam.DirId = 4;
  slot.fileId = 5;
  slot.uploadUrl = "https://up";
  slot.DTaskId = -3;
  ASSERT_TRUE(DB().AddItem(slot));
  auto slots = dbq::ReadList<TFileUploadInfo>(DB(), tlFileUploadInfo, "SELECT * FROM FileUploadInfo", {},
                                              TSQLiteDB::CreateFileUploadInfo, "test");
  ASSERT_EQ(1, slots.Count());
  EXPECT_EQ(5, slots[0]->fileId);
  EXPECT_EQ("https://up", slots[0]->uploadUrl);
  EXPECT_EQ(-3, slots[0]->DTaskId);
  // Checked with raw SQL because the record read back is a TFileUploadInfo, while the directory
  // was set in UploadParam of the Ex type.
  EXPECT_EQ("4", RawValue(SyncDB(), "SELECT FUI_ParentID FROM FileUploadInfo"));
}

TEST_F(RowMappingTest, ItemCacheUpdateWritesEveryColumnOfItsListAndNoOther) {
  // Every field of the item differs between the two versions, so a column
  // that the update forgets (or writes by mistake) keeps the wrong version.
  auto fill = [](TMyItem& i, int64_t id, bool second) {
    i.id = id;
    // The same in both versions, as is the id for before and after, so the update finds the row it
    // has to change.
    i.isFile = true;
    i.name = second ? "new name" : "old name";
    i.downloadLink = second ? "dl-new" : "dl-old";
    i.directLink = second ? "direct-new" : "direct-old";
    i.previewLink = second ? "pv-new" : "pv-old";
    i.size = second ? 5000000000LL : 12;
    i.parentId = second ? 44 : 3;
    i.date = second ? EncodeDateTime(2024, 5, 6, 7, 8, 9) : EncodeDateTime(2021, 1, 2, 3, 4, 5);
    i.shared = second;
    i.md5 = second ? "md5-new" : "md5-old";
    i.downloadCount = second ? 70 : 1;
    i.SetRemoved(second);
    i.NeedUpdate = second;
    i.Highlighted = second;
  };
  const struct {
    const char* column;
    bool written;  // by the update; the others keep what was stored
  } columns[] = {
      {"Name", true},      {"DownloadLink", true},  {"DirectLink", false}, {"PreviewLink", false},
      {"Size", true},      {"ParentID", true},      {"Date", true},        {"Shared", true},
      {"MD5", true},       {"DownloadCount", true}, {"Removed", true},     {"NeedUpdate", false},
      {"Highlighted", false},
  };
  // One list of expected columns holds for all four caches, so a column added to the update for
  // one of them must be added for the others and to the list above.
  for (TTableList kind : {tlFiles, tlFavourites, tlRecycled, tlGetDirItems}) {
    SCOPED_TRACE(TableName(kind));
    // Rows 2 and 3 hold the two versions as an insert stores them.
    TMyItem before, after, asAfter, asBefore;
    fill(before, 8, false);
    fill(after, 8, true);
    fill(asAfter, 2, true);
    fill(asBefore, 3, false);
    ASSERT_TRUE(DB().AddItem(kind, before));
    ASSERT_TRUE(DB().AddItem(kind, asAfter));
    ASSERT_TRUE(DB().AddItem(kind, asBefore));
    ASSERT_TRUE(DB().UpdateItem(kind, after));
    // The file differs by table kind, so the raw read must ask for the file name as well as the
    // table name.
    const std::string file = FUserDir + "/" + TableFileName(kind);
    for (const auto& c : columns) {
      auto stored = [&](int64_t id) {
        return RawValue(file, std::string("SELECT ") + c.column + " FROM " + TableName(kind) +
                                  " WHERE ID = " + std::to_string(id));
      };
      const std::string oldValue = stored(3), newValue = stored(2);
      // Without this guard, two equal versions would let the next check pass whether or not the
      // column was written.
      ASSERT_NE(oldValue, newValue) << c.column << ": the two versions must differ";
      // For Name, row 8 must equal row 2, "new name". For DirectLink it must equal row 3,
      // "direct-old", although the item passed to the update held "direct-new".
      EXPECT_EQ(stored(8), c.written ? newValue : oldValue) << c.column;
    }
  }
}

TEST_F(RowMappingTest, OperationQueueEntriesRoundTripInTheirTwoTables) {
  TFileID del;
  del.FileID = 41;
  del.IsFile = false;
  TFileID move;
  move.FileID = 42;
  move.ParentDirID = 7;
  ASSERT_TRUE(DB().AddItem(tlDeleteQueue, del));
  ASSERT_TRUE(DB().AddItem(tlMoveQueue, move));
  EXPECT_FALSE(DB().AddItem(tlSTask, move));  // not a queue table
  auto dels = dbq::ReadList<TFileID>(DB(), tlDeleteQueue, "SELECT * FROM DeleteQueue", {},
                                     TSQLiteDB::CreateQueueItem, "test");
  auto moves = dbq::ReadList<TFileID>(DB(), tlMoveQueue, "SELECT * FROM MoveQueue", {},
                                      TSQLiteDB::CreateQueueItem, "test");
  ASSERT_EQ(1, dels.Count());
  ASSERT_EQ(1, moves.Count());
  EXPECT_EQ(41, dels[0]->FileID);
  EXPECT_FALSE(dels[0]->IsFile);
  // The delete entry never set a parent, and the move entry never set IsFile, so these two checks
  // also fix the defaults: parent 0 and file.
  EXPECT_EQ(0, dels[0]->ParentDirID);
  EXPECT_EQ(42, moves[0]->FileID);
  EXPECT_TRUE(moves[0]->IsFile);
  EXPECT_EQ(7, moves[0]->ParentDirID);
}

TEST_F(RowMappingTest, ConstraintViolationIsRaisedToTheCaller) {
  TSyncTask t;
  FillSTask(t);
  ASSERT_TRUE(DB().AddItem(t));
  // The second insert breaks a constraint of the table. That leaves AddItem as an exception,
  // whereas a table kind it does not take only gives false.
  EXPECT_THROW(DB().AddItem(t), TDBException);
}

}  // namespace
