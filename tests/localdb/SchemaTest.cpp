// The database object, its table kinds and the schema of both files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>

#include "foundation/uExceptions.h"
#include "foundation/uMyProc.h"
#include "localdb/uDBUpdater.h"
#include "tests/localdb/DBSchemaFixture.h"
#include "tests/localdb/SchemaGolden.h"

using namespace schema_golden;

namespace {

// Makes texts with different line breaks and indentation comparable: a run of white space becomes
// one blank, and blanks at both ends go. " a \n  b " becomes "a b". Blanks are not removed
// altogether, so "KEY( DT_id)" and "KEY(DT_id)" still differ.
std::string Collapse(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The cast is needed because isspace is undefined for negative values, which bytes above 127
    // have where char is signed.
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The parts between the outer parentheses of a CREATE TABLE text, split at
// the commas outside inner parentheses, blanks collapsed.
std::vector<std::string> TableParts(const std::string& sql) {
  // The text must contain the outer pair of parentheses. Taking the first opening and the last
  // closing one keeps inner pairs, as in SMALLINT(255), inside the range.
  std::vector<std::string> parts;
  size_t open = sql.find('(');
  size_t close = sql.rfind(')');
  // Depth 0 means directly inside the outer pair, because the scan starts after it. "a
  // SMALLINT(1), PRIMARY KEY(x , y)" gives two parts: the second comma is met at depth 1. Quotes
  // get no special treatment; the quoted default among the expected columns holds neither a comma
  // nor a parenthesis.
  int depth = 0;
  std::string cur;
  for (size_t i = open + 1; i < close; ++i) {
    char c = sql[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(Collapse(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // No comma follows the last part, so it is added after the loop.
  parts.push_back(Collapse(cur));
  return parts;
}

}  // namespace

class SchemaTest : public DBSchemaFixture {};

TEST_F(SchemaTest, TableKindsMapToTheirTableAndFile) {
  // Indexed by the numeric value of TTableList, so the order has to follow the enum, and a new
  // kind needs its name here before TableKindCount grows. DownloadFinishedQueue and DeletionCheck
  // exist as tables but have no entry in this list.
  const char* names[] = {"",         "Config",         "SFolder",          "STask",       "DTask",
                         "SegmentOk", "SHistoryTask",  "LocalItem",        "SyncQueue",   "SiteTask",
                         "HistoryItem", "FileUploadInfo", "FolderPermission", "DeleteQueue", "MoveQueue",
                         "CancelQueue", "Files",       "Favourites",       "Recycled",    "Searched",
                         "GetDirItems"};
  for (int k = 0; k < TableKindCount; ++k) {
    const auto kind = static_cast<TTableList>(k);
    SCOPED_TRACE(k);
    EXPECT_STREQ(names[k], TableName(kind));
    EXPECT_STREQ(kind == tlSyncQueue ? "sync_queue.db" : "sync.db", TableFileName(kind));
    TSQLTable* table = DB().GetTable(kind);
    if (kind == tlUnknown) {
      EXPECT_EQ(nullptr, table);
      continue;
    }
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(kind, table->TableType());
    EXPECT_EQ(names[k], table->GetTableName());
  }
  EXPECT_EQ(QueueDB(), DB().SLDB(tlSyncQueue).FileName());
  // The unknown kind has no table object, yet it still leads to the main file instead of failing.
  EXPECT_EQ(SyncDB(), DB().SLDB(tlUnknown).FileName());
  EXPECT_EQ(SyncDB(), DB().SLDB(tlGetDirItems).FileName());
  // The queue and item-cache bases name columns but are no table of their own.
  EXPECT_EQ("Q_FileID,Q_IsFile,Q_ParentDirID", DB().FDeleteQueueTable->GetTableFields());
  EXPECT_EQ(tlUnknown, TQueueTable(&DB()).TableType());
  EXPECT_EQ(tlUnknown, TMyItemsTable(&DB()).TableType());
}

TEST_F(SchemaTest, GlobalAccessorRaisesWithoutObjectAndKeepsTheFirst) {
  TSQLiteDB* first = &DB();
  // A second initialisation is ignored while an object exists; the file name given here is not
  // taken over.
  InitGlobalDB(FUserDir + "/other.db");
  EXPECT_EQ(first, &DB());
  FreeGlobalDB();
  try {
    // After FreeGlobalDB the accessor raises; it does not create a new object on demand.
    DB();
    FAIL() << "no exception";
  } catch (const TDBException& e) {
    EXPECT_EQ("_GlobalDB = Nil", e.Message());
  }
  // Destroying an object that is not the global one leaves the global one.
  InitGlobalDB(SyncDB());
  { TSQLiteDB other(SyncDB()); }
  EXPECT_NE(nullptr, DBOrNull());
}

TEST_F(SchemaTest, CreateDBMakesEveryTableColumnAndIndexOfBothFiles) {
  DB().CreateDB();
  EXPECT_TRUE(std::filesystem::exists(SyncDB()));
  EXPECT_TRUE(std::filesystem::exists(QueueDB()));
  EXPECT_TRUE(DB().CheckAllTables());

  auto tables = TablesOf(SyncDB());
  auto queueTables = TablesOf(QueueDB());
  EXPECT_EQ(1u, queueTables.size());
  tables.insert(queueTables.begin(), queueTables.end());
  // Equal sizes together with the lookup of every expected name below also rule out an extra
  // table.
  EXPECT_EQ(GSchema.size(), tables.size());
  for (const auto& [name, columns] : GSchema) {
    SCOPED_TRACE(name);
    ASSERT_EQ(1u, tables.count(name));
    std::vector<std::string> parts = TableParts(tables[name]);
    std::vector<std::string> expected = columns;
    // Key clauses follow the columns in the statement, so they are appended in that order. The
    // comparison is exact apart from collapsed blanks, down to the blank in "PRIMARY KEY( DT_id)".
    if (GKeys.count(name)) expected.insert(expected.end(), GKeys.at(name).begin(), GKeys.at(name).end());
    EXPECT_EQ(expected, parts);
  }
  EXPECT_EQ(GSyncIndexes, IndexesOf(SyncDB()));
  EXPECT_EQ(GQueueIndexes, IndexesOf(QueueDB()));

  EXPECT_EQ("6.0", RawValue(SyncDB(), "SELECT Value FROM Config WHERE Key='db_version'"));
  EXPECT_EQ("<none>", RawValue(SyncDB(), "SELECT Value FROM Config WHERE Key='version'"));
  // WAL mode is recorded in the database file, so another connection would see it here; the file
  // has to stay with a rollback journal.
  EXPECT_EQ("delete", RawValue(SyncDB(), "PRAGMA journal_mode"));
}

TEST_F(SchemaTest, CreateDBOnAFullDatabaseKeepsRowsButEmptiesUploadInformation) {
  DB().CreateDB();
  Raw(SyncDB(), "INSERT INTO STask (ST_id, ST_isFile, ST_Name) VALUES (5, -1, 'a.txt');"
                "INSERT INTO FileUploadInfo (FUI_DTaskID) VALUES (9);");
  // A second run over existing files must neither recreate the tables nor add a second db_version
  // row. FileUploadInfo is the exception whose rows are dropped.
  DB().CreateDB();
  EXPECT_EQ(1, RawCount(SyncDB(), "SELECT COUNT(*) FROM STask"));
  EXPECT_EQ(0, RawCount(SyncDB(), "SELECT COUNT(*) FROM FileUploadInfo"));
  EXPECT_EQ(1, RawCount(SyncDB(), "SELECT COUNT(*) FROM Config WHERE Key='db_version'"));
  EXPECT_TRUE(DB().CheckAllTables());
}

TEST_F(SchemaTest, KeysAndCollationsHoldInTheMadeTables) {
  DB().CreateDB();
  TMurelSqlBase& db = DB().SLDB(tlSTask);
  EXPECT_TRUE(db.ExecSQL("INSERT INTO STask (ST_id, ST_isFile, ST_Name, ST_Directory) VALUES (1, -1, 'Ab', 'D')"));
  // A file and a folder may share an id; two files may not.
  EXPECT_TRUE(db.ExecSQL("INSERT INTO STask (ST_id, ST_isFile) VALUES (1, 0)"));
  // True is stored as -1, so this repeats the key (1, -1), while the folder above has (1, 0). The
  // constraint failure arrives as an exception, not as a false result.
  EXPECT_THROW(db.ExecSQL("INSERT INTO STask (ST_id, ST_isFile) VALUES (1, -1)"), TDBException);
  // The row id key of HistoryItem and the unique ID of an item cache.
  EXPECT_TRUE(db.ExecSQL("INSERT INTO HistoryItem (HI_ID, HI_IsFile) VALUES (3, -1)"));
  // Here the id alone is the key, so a folder may not reuse a file's id, unlike in STask.
  EXPECT_THROW(db.ExecSQL("INSERT INTO HistoryItem (HI_ID, HI_IsFile) VALUES (3, 0)"), TDBException);
  EXPECT_TRUE(db.ExecSQL("INSERT INTO Files (ID, IsFile) VALUES (3, -1)"));
  EXPECT_THROW(db.ExecSQL("INSERT INTO Files (ID, IsFile) VALUES (3, 0)"), TDBException);
  // Names compare without regard to case.
  EXPECT_EQ(1, db.ExecInt("SELECT COUNT(*) FROM STask WHERE ST_Name = 'aB' AND ST_Directory = 'd'"));
  TMurelSqlBase& queue = DB().SLDB(tlSyncQueue);
  // NULL in an INTEGER PRIMARY KEY column makes SQLite assign the next row id, so the two rows get
  // 1 and 2 and the lookup below expects 2.
  EXPECT_TRUE(queue.ExecSQL("INSERT INTO SyncQueue (SQ_Id, SQ_Name) VALUES (NULL, 'X')"));
  EXPECT_TRUE(queue.ExecSQL("INSERT INTO SyncQueue (SQ_Id, SQ_Name) VALUES (NULL, 'y')"));
  EXPECT_EQ(2, queue.ExecInt("SELECT SQ_Id FROM SyncQueue WHERE SQ_Name = 'Y'"));
}

TEST_F(SchemaTest, TableCheckFailsOnADamagedSchema) {
  struct Case {
    const char* what;
    std::string file;
    const char* damage;
    // The one kind whose check has to fail; the loop below expects every other kind to pass.
    // SQLite refuses to drop an indexed column, which is why the SQ_FirstAction case drops its
    // index first.
    TTableList failing;
  } cases[] = {
      {"STask made before ErrorType", SyncDB(), "ALTER TABLE STask DROP COLUMN ErrorType", tlSTask},
      {"a missing item cache", SyncDB(), "DROP TABLE Searched", tlSearched},
      {"a renamed transfer column", SyncDB(), "ALTER TABLE DTask RENAME COLUMN DT_User TO DT_Usr", tlDTask},
      {"an event queue without SQ_FirstAction", QueueDB(), 
       "DROP INDEX SyncQueue_SQ_FirstAction; ALTER TABLE SyncQueue DROP COLUMN SQ_FirstAction",
       tlSyncQueue},
      {"no configuration key", SyncDB(), "DELETE FROM Config", tlConfig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closes the open databases before their files are deleted, so that each case starts from
    // newly made files and earlier damage cannot carry over.
    DBResetAll();
    std::filesystem::remove(SyncDB());
    std::filesystem::remove(QueueDB());
    DB().CreateDB();
    ASSERT_TRUE(DB().CheckAllTables());
    Raw(c.file, c.damage);
    EXPECT_FALSE(DB().CheckAllTables());
    for (int k = tlConfig; k <= tlGetDirItems; ++k) {
      const auto kind = static_cast<TTableList>(k);
      EXPECT_EQ(kind != c.failing, DB().CheckTable(kind)) << TableName(kind);
      EXPECT_EQ(kind != c.failing, DB().CheckTables({kind})) << TableName(kind);
    }
  }
  // An empty list has nothing that could fail, so it passes, whereas the unknown kind fails.
  EXPECT_TRUE(DB().CheckTables({}));
  EXPECT_FALSE(DB().CheckTable(tlUnknown));
}

TEST_F(SchemaTest, ConfigurationKeysReadAsVersions) {
  DB().CreateDB();
  // A missing key is no error: it reads as the clean version, the same answer that the unreadable
  // text "1.x" gets further down.
  EXPECT_TRUE(TMyProc::IsVersionClean(DB().GetConfigValue("version")));
  EXPECT_TRUE(DB().SetConfigValue("version", "2.4"));
  TProgramVersion v = DB().GetConfigValue("version");
  EXPECT_EQ(2, v.MajorVer);
  EXPECT_EQ(4, v.MinorVer);
  EXPECT_EQ(0, v.Build);
  EXPECT_TRUE(DB().SetConfigValue("version", "3.1"));
  EXPECT_EQ(1, RawCount(SyncDB(), "SELECT COUNT(*) FROM Config WHERE Key='version'"));
  EXPECT_EQ(3, DB().GetConfigValue("version").MajorVer);
  EXPECT_TRUE(DB().SetConfigValue("junk", "1.x"));
  EXPECT_TRUE(TMyProc::IsVersionClean(DB().GetConfigValue("junk")));

  // Quotes and pattern characters are values, not SQL.
  EXPECT_TRUE(DB().SetConfigValue("it's", "o'clock'); DROP TABLE STask; --"));
  EXPECT_EQ("o'clock'); DROP TABLE STask; --", RawValue(SyncDB(), "SELECT Value FROM Config WHERE Key='it''s'"));
  // Were the key matched as a pattern, "%" would also hit the version row and overwrite 3.1 with
  // 9.9.
  EXPECT_TRUE(DB().SetConfigValue("%", "9.9"));
  EXPECT_EQ("3.1", RawValue(SyncDB(), "SELECT Value FROM Config WHERE Key='version'"));
  EXPECT_TRUE(DB().CheckTable(tlSTask));
}

TEST_F(SchemaTest, AddFieldAddsAColumnOnce) {
  DB().CreateDB();
  Raw(SyncDB(), "ALTER TABLE STask DROP COLUMN ErrorType");
  ASSERT_FALSE(DB().HasField(tlSTask, "ErrorType"));
  EXPECT_TRUE(DB().AddField(tlSTask, "ErrorType", "SMALLINT(255)", "0"));
  EXPECT_TRUE(DB().HasField(tlSTask, "errortype"));
  // Again: the column is there, nothing runs and the addition counts as done.
  EXPECT_TRUE(DB().AddField(tlSTask, "ErrorType", "SMALLINT(255)", "0"));
  // 25 is the number of STask columns in the expected schema. The column added back now stands
  // last instead of in its old place, and the table check that follows accepts that.
  EXPECT_EQ(25, RawCount(SyncDB(), "SELECT COUNT(*) FROM pragma_table_info('STask')"));
  EXPECT_TRUE(DB().CheckAllTables());
  // A table that does not exist takes no column.
  Raw(SyncDB(), "DROP TABLE Recycled");
  EXPECT_FALSE(DB().AddField(tlRecycled, "Extra", "TEXT", ""));
}

TEST_F(SchemaTest, ClearTableDeletesWhatItsKindNames) {
  DB().CreateDB();
  Raw(SyncDB(),
      "INSERT INTO SFolder (SF_id) VALUES (1);"
      "INSERT INTO STask (ST_id, SF_id, DT_id, ST_isFile) VALUES (10, 1, 100, -1), (11, 2, 101, -1),"
      " (12, 1, 0, 0), (13, 1, 0, -1);"
      "INSERT INTO DTask (DT_id) VALUES (100), (101), (0), (102);"
      "INSERT INTO SegmentOk (DT_id) VALUES (100), (102);"
      "INSERT INTO FolderPermission (FP_FolderID) VALUES (12), (13);"
      "INSERT INTO LocalItem (LI_Name) VALUES ('a');");
  Raw(QueueDB(), "INSERT INTO SyncQueue (SQ_Id) VALUES (41), (42), (43);");

  // For the event queue the second argument is the id of the row to delete, and -1 empties the
  // table. For the other kinds below it does not pick a row: folder 1 survives a call with 1.
  EXPECT_TRUE(DB().ClearTable(tlSyncQueue, 42));
  EXPECT_EQ("41,43", RawValue(QueueDB(), "SELECT group_concat(SQ_Id) FROM SyncQueue"));
  EXPECT_TRUE(DB().ClearTable(tlSyncQueue, -1));
  EXPECT_EQ(0, RawCount(QueueDB(), "SELECT COUNT(*) FROM SyncQueue"));

  EXPECT_TRUE(DB().ClearTable(tlSFolder, 1));
  EXPECT_EQ(1, RawCount(SyncDB(), "SELECT COUNT(*) FROM SFolder"));
  // The task of folder 2 goes; so do the transfer tasks it alone referred
  // to (a sync task with DT_id 0 protects nothing), then their segments.
  EXPECT_TRUE(DB().ClearTable(tlSTask, 0));
  EXPECT_EQ("10,12,13", RawValue(SyncDB(), "SELECT group_concat(ST_id) FROM (SELECT ST_id FROM STask ORDER BY 1)"));
  EXPECT_TRUE(DB().ClearTable(tlDTask, 0));
  EXPECT_EQ("100", RawValue(SyncDB(), "SELECT group_concat(DT_id) FROM DTask"));
  EXPECT_TRUE(DB().ClearTable(tlSegmentOk, 0));
  EXPECT_EQ("100", RawValue(SyncDB(), "SELECT group_concat(DT_id) FROM SegmentOk"));
  // Permissions stay only for folders known as folder tasks.
  EXPECT_TRUE(DB().ClearTable(tlFolderPermission, 0));
  // Items 12 and 13 are both in STask, but 13 is a file, so its permission row is removed.
  EXPECT_EQ("12", RawValue(SyncDB(), "SELECT group_concat(FP_FolderID) FROM FolderPermission"));
  EXPECT_TRUE(DB().ClearTable(tlLocalItem, 0));
  EXPECT_EQ(0, RawCount(SyncDB(), "SELECT COUNT(*) FROM LocalItem"));
}

TEST_F(SchemaTest, CheckQItemsCountsMatchingQueueRows) {
  DB().CreateDB();
  Raw(SyncDB(), "INSERT INTO DeleteQueue VALUES (5, -1, 7), (5, 0, 7), (6, -1, 8);");
  EXPECT_TRUE(DB().CheckQItems(tlDeleteQueue, 0, 0, false));
  // The arguments are the parent folder, the item id and whether it is a file; this matches the
  // row (5, -1, 7). A zero parent or id does not restrict the search, so parent 8 with id 0 finds
  // item 6, while parent 8 with id 5 finds nothing.
  EXPECT_TRUE(DB().CheckQItems(tlDeleteQueue, 7, 5, true));
  EXPECT_FALSE(DB().CheckQItems(tlDeleteQueue, 8, 5, true));
  EXPECT_TRUE(DB().CheckQItems(tlDeleteQueue, 8, 0, true));
  EXPECT_FALSE(DB().CheckQItems(tlMoveQueue, 0, 0, false));
}

TEST_F(SchemaTest, ErrorCallbackIsNotCalledBackByItsOwnTableCheck) {
  DB().CreateDB();
  Raw(SyncDB(), "DROP TABLE SiteTask");
  std::atomic<int> calls{0};
  // Starts as true, so that false afterwards proves the callback ran its own check and that the
  // check failed.
  bool checked = true;
  DB().SetDBErrorHandler([&](int, const std::string&, const std::string&) {
    ++calls;
    checked = DB().CheckAllTables();  // fails on the same damage
  });
  EXPECT_FALSE(DB().CheckTable(tlSiteTask));
  // The check inside the callback meets the same missing table. If that error were reported as
  // well, the callback would call itself again and the count would pass 1.
  EXPECT_EQ(1, calls.load());
  EXPECT_FALSE(checked);
  // A later error is reported again.
  EXPECT_FALSE(DB().CheckTable(tlSiteTask));
  EXPECT_EQ(2, calls.load());
  // Cleared: no further reports.
  DB().SetDBErrorHandler(nullptr);
  EXPECT_FALSE(DB().CheckTable(tlSiteTask));
  EXPECT_EQ(2, calls.load());
}

TEST_F(SchemaTest, OnlyAConfirmedCorruptionCountsAsCorruption) {
  DB().CreateDB();
  // One transaction around the 200 inserts saves a commit for each row. The long names add up to
  // about 40000 bytes, so the table spreads over many pages at SQLite's usual page size of 4096.
  DB().BeginTransaction(tlSTask);
  for (int k = 0; k < 200; ++k)
    DB().SLDB(tlSTask).ExecSQL("INSERT INTO STask (ST_id, ST_isFile, ST_Name) VALUES (" + std::to_string(k) +
                               ", -1, '" + std::string(200, 'x') + "')");
  DB().EndTransaction(tlSTask);
  // A healthy database: neither a busy, a locked nor a corruption code
  // (without confirmation) counts.
  for (int code : {5, 6, 1, 11, 26}) EXPECT_FALSE(DB().IsConfirmedCorruption(code)) << code;

  // Damage the pages of STask: the integrity check confirms.
  const int root = RawCount(SyncDB(), "SELECT rootpage FROM sqlite_master WHERE name='STask'");
  const int pageSize = RawCount(SyncDB(), "PRAGMA page_size");
  // The file is closed before it is overwritten, so that the damage is read from disk afterwards
  // and not hidden by pages held in memory.
  DBResetAll();
  {
    // Opening for both input and output keeps the existing content; output alone would truncate
    // the file.
    std::fstream f(SyncDB(), std::ios::in | std::ios::out | std::ios::binary);
    // SQLite counts pages from 1, so page n starts at (n - 1) * pageSize. The fill byte 0x5a is
    // not a valid type for a b-tree page, so the page cannot pass as part of the table.
    f.seekp(static_cast<std::streamoff>(root - 1) * pageSize);
    std::string junk(static_cast<size_t>(pageSize), '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // A busy code does not count even on a damaged file: both the code and the integrity check have
  // to point to corruption.
  EXPECT_FALSE(DB().IsConfirmedCorruption(5));
  EXPECT_TRUE(DB().IsConfirmedCorruption(11));

  // What the application state's callback does: the code SQLite reported,
  // confirmed on the reporting file.
  std::vector<std::pair<int, bool>> reports;
  DB().SetDBErrorHandler([&](int code, const std::string&, const std::string&) {
    reports.emplace_back(code, DB().IsConfirmedCorruption(code));
  });
  // ST_Size has no index, so counting it has to read the table itself. COUNT(*) could be answered
  // from one of the indexes, whose pages are undamaged.
  EXPECT_THROW(DB().SLDB(tlSTask).ExecInt("SELECT COUNT(ST_Size) FROM STask"), TDBException);
  ASSERT_EQ(1u, reports.size());
  // The low byte is the primary result code; an extended code such as 267 also reduces to 11 this
  // way.
  EXPECT_EQ(11, reports[0].first & 0xFF);
  EXPECT_TRUE(reports[0].second);
  // The callback holds a reference to the local reports, so it is removed before that vector goes
  // out of scope.
  DB().SetDBErrorHandler(nullptr);
}
