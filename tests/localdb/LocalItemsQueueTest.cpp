// Local-item lookups and the reads and deletes of the operation queues.
#include <gtest/gtest.h>

#include <numeric>

#include "records/uLocalItem.h"
#include "model/uZQueue.h"
#include "tests/localdb/DBSchemaFixture.h"

namespace {

class LocalItemsQueueTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
  }

  // The path is stored in two parts, name and directory, and lookups have to give both.
  void AddLocal(const std::string& name, const std::string& dir, bool isFile) {
    TLocalItem i;
    i.name = name;
    i.directory = dir;
    i.isFile = isFile;
    ASSERT_TRUE(DB().AddItem(i));
  }

  // ParentDirID stays 0 unless a test sets it, and Queue() leaves a 0 out of its text.
  void AddQ(TTableList kind, int64_t id, bool isFile, int64_t parent = 0) {
    TFileID q;
    q.FileID = id;
    q.IsFile = isFile;
    q.ParentDirID = parent;
    ASSERT_TRUE(DB().AddItem(kind, q));
  }

  // "id:f" / "id:d" (and "@parent" when set) in stored order.
  std::string Queue(TTableList kind) {
    std::string s;
    // The second true makes the read ignore the kind, so files and folders both appear. File 5
    // with parent 7 gives "5:f@7".
    for (const auto& q : DB().GetQItems(kind, true, true)) {
      if (!s.empty()) s += " ";
      s += std::to_string(q->FileID) + (q->IsFile ? ":f" : ":d");
      if (q->ParentDirID) s += "@" + std::to_string(q->ParentDirID);
    }
    return s;
  }
};

TEST_F(LocalItemsQueueTest, LocalItemLookupByModeFindsTheItemOrItsShortcut) {
  AddLocal("report.txt", "/r/a", true);
  // Recorded beside report.txt in the same directory, so that the modes give different answers for
  // one name: modes 0 and 1 return the file, mode 2 the shortcut.
  AddLocal("report.lnk", "/r/a", true);
  AddLocal("movie.lnk", "/r/a", true);
  AddLocal("Photos.lnk", "/r/a", true);
  AddLocal("Photos", "/r/a", false);
  AddLocal("noext.lnk", "/r/a", true);
  AddLocal("100%_done.txt", "/r/a", true);

  struct Case {
    const char* why;
    const char* name;
    const char* dir;
    bool isFile;
    uint8_t mode;
    const char* found;  // the name of the row found, "" for none
  };
  // The shortcut's name is the item's name with its extension replaced by .lnk: movie.avi gives
  // movie.lnk, and noext, having none, gives noext.lnk. As a LIKE pattern, "100__done.txt" would
  // match "100%_done.txt", because each underscore stands for one character; the empty result
  // rules that out.
  const Case cases[] = {
      {"mode 0 finds the exact item first", "report.txt", "/r/a", true, 0, "report.txt"},
      {"mode 1 finds the exact item", "report.txt", "/r/a", true, 1, "report.txt"},
      {"mode 2 looks only for the shortcut, even when the item is recorded", "report.txt", "/r/a", true, 2,
       "report.lnk"},
      {"mode 0 falls back to the shortcut of an unrecorded file", "movie.avi", "/r/a", true, 0, "movie.lnk"},
      {"mode 1 never looks for the shortcut", "movie.avi", "/r/a", true, 1, ""},
      {"the shortcut of a folder is a file", "Photos", "/r/a", false, 2, "Photos.lnk"},
      {"mode 1 finds the folder itself", "Photos", "/r/a", false, 1, "Photos"},
      {"a name without extension gets .lnk appended", "noext", "/r/a", true, 0, "noext.lnk"},
      {"names and directories compare without regard to case", "REPORT.TXT", "/R/A", true, 1, "report.txt"},
      {"the kind must match", "report.txt", "/r/a", false, 1, ""},
      {"another directory holds nothing", "report.txt", "/r/b", true, 0, ""},
      {"wildcards of LIKE are plain characters", "100__done.txt", "/r/a", true, 1, ""},
      {"a name with % and _ is found as it is", "100%_done.txt", "/r/a", true, 1, "100%_done.txt"},
      {"an unknown mode finds nothing", "report.txt", "/r/a", true, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto item = DB().GetLocalItem(c.name, c.dir, c.isFile, c.mode);
    // A null item becomes an empty string, which lets the cases for "nothing found" use the same
    // comparison as the others.
    EXPECT_EQ(item ? item->name : std::string(), c.found);
  }
}

TEST_F(LocalItemsQueueTest, LocalItemLookupSurvivesAClosedConnection) {
  AddLocal("a.txt", "/r", true);
  // This lookup has to run before the reset, so that there is a prepared statement to be lost with
  // the connection.
  ASSERT_TRUE(DB().GetLocalItem("a.txt", "/r", true, 1));
  // A reset of the files closes the connection and the prepared lookup on it.
  DBResetAll();
  // The files are opened again on demand by this call; the test does no set-up of its own after
  // the reset.
  AddLocal("b.txt", "/r", true);
  auto b = DB().GetLocalItem("b.txt", "/r", true, 1);
  ASSERT_TRUE(b);
  EXPECT_EQ("/r", b->directory);
}

TEST_F(LocalItemsQueueTest, AllLocalItemsAreRead) {
  EXPECT_EQ(0, DB().GetLocalItems().Count());
  AddLocal("a", "/r", false);
  AddLocal("b.txt", "/r/a", true);
  auto all = DB().GetLocalItems();
  ASSERT_EQ(2, all.Count());
  EXPECT_EQ("a", all[0]->name);
  EXPECT_FALSE(all[0]->isFile);
  EXPECT_EQ("/r/a", all[1]->directory);
}

TEST_F(LocalItemsQueueTest, QueueReadsSelectByKindAndKeepTheQueueOrder) {
  // The ids go in as 30, 10, 20, neither rising nor falling, so a read sorted by id could not pass
  // for the order of the queue.
  AddQ(tlDeleteQueue, 30, true);
  AddQ(tlDeleteQueue, 10, false);
  AddQ(tlDeleteQueue, 20, true);
  AddQ(tlMoveQueue, 5, true, 7);

  auto ids = [](const TMyList<TFileID>& l) {
    std::vector<int64_t> r;
    for (auto& q : l) r.push_back(q->FileID);
    return r;
  };
  EXPECT_EQ((std::vector<int64_t>{30, 20}), ids(DB().GetQItems(tlDeleteQueue, true, false)));
  EXPECT_EQ((std::vector<int64_t>{10}), ids(DB().GetQItems(tlDeleteQueue, false, false)));
  // With the last argument true the kind is ignored: false is passed for isFile, yet the files 30
  // and 20 are returned too.
  EXPECT_EQ((std::vector<int64_t>{30, 10, 20}), ids(DB().GetQItems(tlDeleteQueue, false, true)));
  EXPECT_EQ("5:f@7", Queue(tlMoveQueue));
  EXPECT_EQ(0, DB().GetQItems(tlSTask, true, true).Count()) << "only the two queues are read";
}

TEST_F(LocalItemsQueueTest, QueueDeletesSelectByKindAndParent) {
  struct Case {
    const char* why;
    bool isFile;
    bool ignoreIsFiles;
    std::vector<int64_t> ids;
    int64_t parent;
    bool result;
    const char* left;
  };
  // Id 1 is queued twice, as a file with parent 7 and as a folder with parent 8, so an id alone
  // does not name one entry. With ids {1, 3}, parent 8 and the kind ignored, 3:f@8 and 1:d@8 go,
  // while 1:f@7 stays because of its parent.
  const Case cases[] = {
      {"no ids: true, nothing deleted", true, false, {}, 0, true, "1:f@7 2:d@7 3:f@8 1:d@8"},
      {"one kind only", true, false, {1, 2, 3}, 0, true, "2:d@7 1:d@8"},
      {"both kinds when the kind is ignored", true, true, {1, 2}, 0, true, "3:f@8"},
      {"parent 0 does not restrict", false, false, {1, 2}, 0, true, "1:f@7 3:f@8"},
      {"a parent above 0 restricts", true, true, {1, 3}, 8, true, "1:f@7 2:d@7"},
      {"unknown ids delete nothing", true, true, {99}, 0, true, "1:f@7 2:d@7 3:f@8 1:d@8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The queue is refilled for each case, so unlike a running count the expected text does not
    // depend on the cases before.
    Raw(SyncDB(), "DELETE FROM MoveQueue");
    AddQ(tlMoveQueue, 1, true, 7);
    AddQ(tlMoveQueue, 2, false, 7);
    AddQ(tlMoveQueue, 3, true, 8);
    AddQ(tlMoveQueue, 1, false, 8);
    EXPECT_EQ(c.result, DB().DeleteQItems(tlMoveQueue, c.isFile, c.ignoreIsFiles, c.ids, c.parent));
    EXPECT_EQ(c.left, Queue(tlMoveQueue));
  }
  const std::vector<int64_t> one = {1};
  EXPECT_FALSE(DB().DeleteQItems(tlSTask, true, true, one, 0)) << "a kind that is not a queue";
}

TEST_F(LocalItemsQueueTest, LongIdListsRunAsSeveralStatementsAndAFailedOneMakesTheResultFalse) {
  std::vector<int64_t> ids(5000);
  // Thirteen-digit ids make the list long as text: 5000 of them with commas come to about 70,000
  // characters, more than the method puts into one statement.
  std::iota(ids.begin(), ids.end(), 1000000000000LL);
  DB().BeginTransaction(tlDeleteQueue);
  for (int64_t id : ids) AddQ(tlDeleteQueue, id, true);
  // This entry is not in the list and must survive, which shows that the split statements delete
  // by id and don't simply empty the queue.
  AddQ(tlDeleteQueue, 7, true);
  DB().EndTransaction(tlDeleteQueue);

  EXPECT_TRUE(DB().DeleteQItems(tlDeleteQueue, true, false, ids, 0));
  EXPECT_EQ("7:f", Queue(tlDeleteQueue)) << "every listed id is gone, the other entry stays";

  // A statement that fails while it runs: deleting the first id of the list
  // raises an arithmetic error.
  DB().BeginTransaction(tlDeleteQueue);
  for (int64_t id : ids) AddQ(tlDeleteQueue, id, true);
  DB().EndTransaction(tlDeleteQueue);
  // The inner value is the smallest 64-bit integer, which has no positive counterpart, so SQLite's
  // abs() raises an overflow error and aborts the delete. The WHEN clause limits this to the first
  // id, so only the statement that contains it fails.
  Raw(SyncDB(), "CREATE TRIGGER FailFirst BEFORE DELETE ON DeleteQueue WHEN old.Q_FileID = " +
                    std::to_string(ids.front()) + " BEGIN SELECT abs(-9223372036854775807 - 1); END;");
  EXPECT_FALSE(DB().DeleteQItems(tlDeleteQueue, true, false, ids, 0));
  // The last id belongs to a later statement than the first. Its absence shows that the method
  // goes on after a failure and only remembers it for the result, so false does not mean that
  // nothing was deleted.
  EXPECT_EQ(0, RawCount(SyncDB(), "SELECT COUNT(*) FROM DeleteQueue WHERE Q_FileID = " + std::to_string(ids.back())))
      << "the last statement still ran";
  // SQLite undoes the work of a statement that fails, so ids sharing it with the first one stay
  // queued too and can be passed again.
  EXPECT_EQ(1, RawCount(SyncDB(), "SELECT COUNT(*) FROM DeleteQueue WHERE Q_FileID = " + std::to_string(ids.front())))
      << "the failed statement's rows stay";
}

}  // namespace
