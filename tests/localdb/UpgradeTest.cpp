// Upgrades of databases made by older releases.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/uExceptions.h"
#include "foundation/uMyProc.h"
#include "localdb/uDBUpdater.h"
#include "tests/localdb/DBSchemaFixture.h"
#include "tests/localdb/SchemaGolden.h"

using namespace schema_golden;

namespace {

// Lays out databases as earlier releases had them, runs the upgrade and compares columns, indexes,
// rows and stored versions with the golden schema. Two values in Config steer the work: "version"
// for the legacy steps, which come first, and "db_version" for the numbered steps of DBUpdater().
// Some tests start from MakeRelease10 or MakeRelease12; others create a current database and set a
// version back, or drop tables or columns, to choose which steps run. The two kinds of step differ
// on failure: legacy changes to the sync file are undone together, while completed updater steps
// stay.
TProgramVersion V(int major, int minor, int build = 0) { return TProgramVersion{major, minor, build}; }

// The kind is part of the key, so a file and a folder may share one id. The leading comma lets the
// clause follow a column list.
const std::string STaskKey = ", PRIMARY KEY(ST_id, ST_isFile)";
const std::string DTaskKey = ", PRIMARY KEY(DT_id)";

}  // namespace

// There is no SetUp here that makes tables, so a test using the database first calls
// MakeRelease10, MakeRelease12 or CreateDB.
class UpgradeTest : public DBSchemaFixture {
 protected:
  // "sync.db" and "sync_queue.db" as release 1.0 left them, with a few rows.
  void MakeRelease10() {
    // The names in braces are columns the old table did not have yet, and the upgrade has to add
    // them. The rows hang together: sync task 5 belongs to folder 1 and points to transfer 7,
    // which also owns the segment. ST_isFile holds -1 for a file and 0 for a folder.
    Raw(SyncDB(),
        OldTable("SFolder", {"SF_UpdateHash"}) + OldTable("STask", {"ErrorType", "ST_SyncedMD5"}, STaskKey) +
            OldTable("DTask",
                     {"DT_Modified", "DT_md5", "DT_UploadId", "DT_ListPos", "DT_URLType", "DT_FromTolvane", "DT_User",
                      "DT_LocalSize", "DT_LocalTime"},
                     DTaskKey) +
            OldTable("SegmentOk", {"SFileName"}) + OldTable("SHistoryTask") + OldTable("Config") +
            OldTable("LocalItem") + OldTable("SiteTask") + OldTable("HistoryItem") + OldTable("FileUploadInfo") +
            OldTable("FolderPermission", {"FP_Password"}) +
            "CREATE UNIQUE INDEX name_directory_isfile_index_LocalItem ON LocalItem(LI_Name,LI_Directory,LI_IsFile);"
            "CREATE UNIQUE INDEX name_directory_isfile_index_STask ON STask(ST_Name,ST_Directory,ST_isFile);"
            "CREATE UNIQUE INDEX fileid_isfile_op_id_index_SiteTask ON "
            "SiteTask(SiteTask_FileId,SiteTask_IsFile,SiteTask_Operation,SiteTask_ID);"
            "CREATE UNIQUE INDEX id_isfile_index_HistoryItem ON HistoryItem(HI_ID,HI_IsFile);"
            "INSERT INTO Config VALUES ('version', '1.0');"
            "INSERT INTO SFolder (SF_id, SF_Name, PCFolder) VALUES (1, 'Docs', '/home/u/Docs');"
            "INSERT INTO STask (ST_id, SF_id, DT_id, ST_isFile, ST_Name, ST_Directory) VALUES (5, 1, 7, -1, 'a.txt', '/');"
            "INSERT INTO DTask (DT_id, DT_Name) VALUES (7, 'a.txt');"
            "INSERT INTO SegmentOk (DT_id, SStart, SFinish) VALUES (7, 0, 99);"
            "INSERT INTO FolderPermission (FP_FolderID) VALUES (1);");
    // The event queue is a separate database file, so a rollback in the sync file does not reach
    // it.
    Raw(QueueDB(), OldTable("SyncQueue", {"SQ_isHidden", "SQ_FirstAction"}) +
                       "INSERT INTO SyncQueue (SQ_Name) VALUES ('new.txt');");
  }

  // As release 1.2 left them: every legacy step up to 1.2.0 applied, no
  // schema updater yet.
  void MakeRelease12() {
    // Compared with 1.0, the three queue tables and FP_Password are present, and DT_Modified and
    // DT_md5 are in DTask. DT_UploadId and ErrorType are still absent, which leaves work for the
    // remaining legacy steps.
    Raw(SyncDB(),
        OldTable("SFolder", {"SF_UpdateHash"}) + OldTable("STask", {"ErrorType", "ST_SyncedMD5"}, STaskKey) +
            OldTable("DTask", {"DT_UploadId", "DT_ListPos", "DT_URLType", "DT_FromTolvane", "DT_User", "DT_LocalSize", "DT_LocalTime"},
                     DTaskKey) +
            OldTable("SegmentOk") + OldTable("SHistoryTask") + OldTable("Config") + OldTable("LocalItem") +
            OldTable("SiteTask") + OldTable("HistoryItem") + OldTable("FileUploadInfo") +
            OldTable("FolderPermission") + OldTable("DeleteQueue") + OldTable("MoveQueue") +
            OldTable("CancelQueue") +
            "CREATE INDEX STask_ST_Name_ST_Directory ON STask (ST_Name, ST_Directory);"
            "INSERT INTO Config VALUES ('version', '1.2');"
            "INSERT INTO SFolder (SF_id) VALUES (1);"
            "INSERT INTO STask (ST_id, SF_id, DT_id, ST_isFile) VALUES (5, 1, 7, -1);"
            "INSERT INTO DTask (DT_id, DT_Name) VALUES (7, 'a.txt');"
            "INSERT INTO FolderPermission (FP_FolderID, FP_Password) VALUES (1, 'pw');");
    Raw(QueueDB(), OldTable("SyncQueue"));
  }

  void ExpectCurrentColumns() {
    // Walks the enum by number, so a table placed between these two ends is covered without a
    // change here, while one placed outside them would be missed. Only tlSyncQueue is read from
    // the queue file.
    for (int k = tlConfig; k <= tlGetDirItems; ++k) {
      const std::string table = TableName(static_cast<TTableList>(k));
      EXPECT_EQ(GoldenColumns(table), ColumnsOf(k == tlSyncQueue ? QueueDB() : SyncDB(), table)) << table;
    }
  }

  std::string Config(const std::string& key) {
    return RawValue(SyncDB(), "SELECT Value FROM Config WHERE Key='" + key + "'");
  }

  // Log lines that hold `text`, in order.
  std::vector<std::string> LinesWith(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : LogLines())
      if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
  }
};

TEST_F(UpgradeTest, Release10DatabaseReachesTheCurrentSchemaWithItsRows) {
  MakeRelease10();
  ASSERT_TRUE(DB().TEST_UpdateDB(V(1, 0), V(2, 4, 7)));

  EXPECT_TRUE(DB().CheckAllTables());
  ExpectCurrentColumns();
  // Only major and minor are stored: the target 2.4.7 is kept as "2.4".
  EXPECT_EQ("2.4", Config("version"));
  EXPECT_EQ("6.0", Config("db_version"));
  // The old unique indexes are gone; the queue indexes of 1.1 were dropped by
  // the index change of 1.2 and are not made again.
  std::set<std::string> expected = GSyncIndexes;
  expected.erase("fileid_isfile_DeleteQueue DeleteQueue(Q_FileID,Q_IsFile)");
  expected.erase("fileid_isfile_MoveQueue MoveQueue(Q_FileID,Q_IsFile)");
  EXPECT_EQ(expected, IndexesOf(SyncDB()));
  EXPECT_EQ(GQueueIndexes, IndexesOf(QueueDB()));

  EXPECT_EQ("1|Docs", RawValue(SyncDB(), "SELECT SF_id || '|' || SF_Name FROM SFolder"));
  EXPECT_EQ("5|0", RawValue(SyncDB(), "SELECT ST_id || '|' || ErrorType FROM STask"));
  // DT_UploadId is filled from the row's own DT_id, hence 7 twice. In SQLite a NULL operand makes
  // the whole || result NULL, so the empty last part also shows that DT_User became an empty
  // string.
  EXPECT_EQ("7|7|0|", RawValue(SyncDB(), "SELECT DT_id || '|' || DT_UploadId || '|' || DT_ListPos || '|' || DT_User "
                                         "FROM DTask"));
  EXPECT_EQ(1, RawCount(SyncDB(), "SELECT COUNT(*) FROM SegmentOk"));
  EXPECT_EQ(0, RawCount(SyncDB(), "SELECT COUNT(*) FROM FolderPermission"));  // remade at 1.2.0
  EXPECT_EQ("new.txt", RawValue(QueueDB(), "SELECT SQ_Name FROM SyncQueue"));
}

TEST_F(UpgradeTest, Release12DatabaseRunsTheLastLegacyStepsAndEveryUpdaterStep) {
  MakeRelease12();
  OpenLog();
  Desktop().Version = V(2, 4, 3);  // the steps are keyed against the running application
  ASSERT_TRUE(DB().UpdateDB(V(1, 2)));

  EXPECT_TRUE(DB().CheckAllTables());
  ExpectCurrentColumns();
  EXPECT_EQ("2.4", Config("version"));
  EXPECT_EQ("6.0", Config("db_version"));
  EXPECT_EQ("7", RawValue(SyncDB(), "SELECT DT_UploadId FROM DTask"));
  // The password survives because this table is already in its 1.2 form; coming from 1.0, the same
  // table is remade and loses its rows.
  EXPECT_EQ("pw", RawValue(SyncDB(), "SELECT FP_Password FROM FolderPermission"));
  EXPECT_EQ(1, IndexesOf(SyncDB()).count("STask_ST_ParentId STask(ST_ParentId)"));

  std::vector<std::string> expected;
  // With no db_version stored, the updater begins at its first step. Seven steps, each logging a
  // start and an ok, give 14 lines in this order.
  for (const char* step : {"Update_0_1", "Update_1", "Update_2", "Update_3", "Update_4", "Update_5", "Update_6"}) {
    expected.push_back(std::string("Execute update: ") + step + " ...");
    expected.push_back(std::string("Execute update: ") + step + " - ok");
  }
  std::vector<std::string> lines = LinesWith("Execute update: ");
  // Has to stop the test on a mismatch, since the loop below indexes expected by the position in
  // lines.
  ASSERT_EQ(expected.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(std::string::npos, lines[i].find(expected[i])) << lines[i];
}

TEST_F(UpgradeTest, UpgradesThatUsedToFailAtEveryStartPassTwiceInARow) {
  // A 1.2 build 14 keeps storing "1.2", so the 1.2.12 and 1.2.14 steps meet
  // their columns again at every start.
  DB().CreateDB();
  ASSERT_TRUE(DB().SetConfigValue("version", "1.2"));
  // The upload id 555 differs from the task id 7 on purpose: a step that filled DT_UploadId from
  // DT_id again would turn it into 7.
  Raw(SyncDB(), "INSERT INTO DTask (DT_id, DT_UploadId) VALUES (7, 555);");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(DB().TEST_UpdateDB(DB().GetConfigValue("version"), V(1, 2, 14)));
    EXPECT_EQ("1.2", Config("version"));
    EXPECT_EQ("555", RawValue(SyncDB(), "SELECT DT_UploadId FROM DTask"));  // a running upload keeps its id
  }

  // The updater's column step on a database that has the column already.
  ASSERT_TRUE(DB().SetConfigValue("db_version", "3.0"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_TRUE(DB().TEST_UpdateDB(V(2, 4), V(2, 4)));
    EXPECT_EQ("6.0", Config("db_version"));
  }
  EXPECT_TRUE(DB().CheckAllTables());
}

// The step of 5.0: a synced file's MD5 is the one both sides hold; a
// transfer planned before records no local state (its check falls back).
TEST_F(UpgradeTest, SyncedFilesTakeTheirMD5AsTheSyncedOneAndOlderTransfersRecordNoLocalState) {
  DB().CreateDB();
  // Takes away the columns that the 5.0 step adds, so that with db_version at 4.0 it has real
  // work. The three rows separate its conditions: 5 is a file with status 1, 6 a file with status
  // 2, 7 a folder with status 1.
  Raw(SyncDB(),
      "ALTER TABLE STask DROP COLUMN ST_SyncedMD5; ALTER TABLE DTask DROP COLUMN DT_LocalSize;"
      "ALTER TABLE DTask DROP COLUMN DT_LocalTime;"
      "INSERT INTO STask (ST_id, ST_isFile, ST_Name, ST_Status, md5) VALUES"
      " (5, -1, 'synced.txt', 1, 'a5'), (6, -1, 'edited.txt', 2, 'b6'), (7, 0, 'folder', 1, 'c7');"
      "INSERT INTO DTask (DT_id, DT_Name) VALUES (6, 'edited.txt');");
  ASSERT_TRUE(DB().SetConfigValue("db_version", "4.0"));
  EXPECT_TRUE(DBUpdater().CheckDBUpdate());
  EXPECT_EQ("6.0", Config("db_version"));
  ExpectCurrentColumns();
  // Only row 5 takes its md5. The others must hold an empty string and not NULL, because
  // group_concat leaves NULL values out and "6=" and "7=" would vanish.
  EXPECT_EQ("5=a5;6=;7=", RawValue(SyncDB(), "SELECT group_concat(ST_id || '=' || ST_SyncedMD5, ';') FROM "
                                             "(SELECT * FROM STask ORDER BY ST_id)"));
  // A size of -2 cannot belong to a real file, so a transfer without recorded state stays distinct
  // from one of an empty file.
  EXPECT_EQ("-2|0", RawValue(SyncDB(), "SELECT DT_LocalSize || '|' || DT_LocalTime FROM DTask"));
}

TEST_F(UpgradeTest, FailedLegacyStepUndoesTheLegacyStepsAndARetryPasses) {
  MakeRelease10();
  Raw(SyncDB(), "DROP TABLE DTask");  // the 1.2.0 column step fails on it
  EXPECT_FALSE(DB().TEST_UpdateDB(V(1, 0), V(2, 4)));
  EXPECT_EQ("1.0", Config("version"));
  // The updater steps come after the legacy ones, so a legacy failure means that none of them has
  // stored a version.
  EXPECT_EQ("<none>", Config("db_version"));
  // Steps before the failing one had created these tables. Their absence shows that schema changes
  // are rolled back along with the version.
  EXPECT_EQ(0, RawCount(SyncDB(), "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('CancelQueue', 'DeleteQueue')"));
  EXPECT_EQ(0, RawCount(SyncDB(), "SELECT COUNT(*) FROM pragma_table_info('FolderPermission') "
                                  "WHERE name='FP_Password'"));
  // The event queue lives in the other file: its new columns stay.
  EXPECT_EQ(1, RawCount(QueueDB(), "SELECT COUNT(*) FROM pragma_table_info('SyncQueue') WHERE name='SQ_isHidden'"));

  // The next start meets those columns again and gets through.
  Raw(SyncDB(), OldTable("DTask",
                         {"DT_Modified", "DT_md5", "DT_UploadId", "DT_ListPos", "DT_URLType", "DT_FromTolvane",
                          "DT_User", "DT_LocalSize", "DT_LocalTime"},
                         DTaskKey));
  EXPECT_TRUE(DB().TEST_UpdateDB(V(1, 0), V(2, 4)));
  EXPECT_TRUE(DB().CheckAllTables());
  ExpectCurrentColumns();
}

TEST_F(UpgradeTest, FailedUpdaterStepKeepsTheStepsBeforeIt) {
  DB().CreateDB();
  OpenLog();
  // Without db_version the updater starts from the beginning, and the missing STask first matters
  // to Update_3.
  Raw(SyncDB(), "DELETE FROM Config WHERE Key='db_version'; DROP TABLE STask;");
  EXPECT_FALSE(DBUpdater().CheckDBUpdate());
  // Update_0_1, Update_1 and Update_2 succeeded and each keeps its result, so a later start can
  // resume after 2.0.
  EXPECT_EQ("2.0", Config("db_version"));
  std::vector<std::string> fail = LinesWith("Execute update: Update_3 - fail. Error: \"\"");
  ASSERT_EQ(2u, fail.size());  // once where it failed, once by the caller
  EXPECT_NE(std::string::npos, fail[0].find("TDBUpdater.DoCheckUpdate"));
  EXPECT_NE(std::string::npos, fail[1].find("TDBUpdater.CheckDBUpdate"));
  // The run ends at the first failure; later steps may build on the one that failed.
  EXPECT_TRUE(LinesWith("Execute update: Update_4").empty());
}

TEST_F(UpgradeTest, StoredSchemaVersionDecidesWhetherStepsAndTheCheckRun) {
  DB().CreateDB();
  // The missing table works as a probe: CheckDBUpdate returns false if the table check runs and
  // true if it is skipped.
  Raw(SyncDB(), "DROP TABLE SiteTask");
  // Up to date: nothing runs, not even the table check.
  EXPECT_TRUE(DBUpdater().CheckDBUpdate());
  // Newer than every step: no step, but the check.
  ASSERT_TRUE(DB().SetConfigValue("db_version", "7.0"));
  EXPECT_FALSE(DBUpdater().CheckDBUpdate());
  // A version above the last known step is left as it is, not lowered to 6.0.
  EXPECT_EQ("7.0", Config("db_version"));
}

// A plain TEST without the fixture, as only step names are examined and no database is opened.
TEST(DBUpdaterSteps, VersionsComeFromTheNames) {
  const auto& steps = DBUpdater().Steps();
  std::vector<std::string> names;
  for (const auto& s : steps) names.push_back(s.first);
  EXPECT_EQ((std::vector<std::string>{"Update_0_1", "Update_1", "Update_2", "Update_3", "Update_4", "Update_5", "Update_6"}), names);
  TProgramVersion last = DBUpdater().GetLastDBVer();
  // The last version is that of the highest step: Update_6 has no minor part, which counts as 0,
  // giving 6.0.
  EXPECT_EQ(6, last.MajorVer);
  EXPECT_EQ(0, last.MinorVer);

  // The null procedures are harmless because collecting reads names and runs nothing. "Other"
  // lacks the prefix and is dropped silently, leaving three entries ordered by version: 0.1, 1.5,
  // 2.0.
  const TDBUpdater::TStepEntry unsorted[] = {
      {"Update_2", nullptr}, {"Update_0_1", nullptr}, {"Update_1_5", nullptr}, {"Other", nullptr}};
  auto sorted = TDBUpdater::CollectSteps(unsorted);
  ASSERT_EQ(3u, sorted.size());
  EXPECT_EQ("Update_0_1", sorted[0].first);
  EXPECT_EQ("Update_1_5", sorted[1].first);
  EXPECT_EQ(5, sorted[1].second.Version.MinorVer);
  EXPECT_EQ("Update_2", sorted[2].first);

  // A name with the prefix but a malformed version raises an error instead of being skipped: too
  // many parts, a part that is no number, or an empty minor after a trailing underscore.
  struct Bad {
    const char* name;
    const char* message;
  } bad[] = {{"Update_1_2_3", "Bad proc name: Update_1_2_3"},
             {"Update_x", "'x' is not a valid integer value"},
             {"Update_1_", "'' is not a valid integer value"}};
  for (const Bad& b : bad) {
    const TDBUpdater::TStepEntry table[] = {{b.name, nullptr}};
    try {
      TDBUpdater::CollectSteps(table);
      // Reached only when no exception came; without it, a bad name that was accepted would pass
      // unnoticed.
      ADD_FAILURE() << b.name;
    } catch (const Exception& e) {
      EXPECT_EQ(b.message, e.Message());
    }
  }
}
