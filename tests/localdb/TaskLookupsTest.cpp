// Transfer tasks found by name, address, id and parent; bulk work by action.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/localdb/DBSchemaFixture.h"
#include "records/uDownloadTask.h"
#include "records/uModelServices.h"
#include "records/uSyncTask.h"

namespace {

// Stores transfer tasks through the database object and checks what the lookups and the bulk calls
// return, on hits, misses and an empty table. A test lists its rows as TTaskRow values, whose
// defaults describe a downloaded file, and the fixture's Add turns them into TDownloadTask objects
// once SetUp has made the tables. The tests then query with variations in spelling, kind, action
// or parent and compare ids. The closing test leaves that path: it writes sync tasks through
// ModelServices() and reads the outcome from the log.
struct TTaskRow {
  int64_t id;
  TSyncTaskAction action = staDownload;
  bool isFile = true;
  const char* dir = "/Users/a/";
  const char* name = "file.txt";
  const char* url = "";
  int64_t parent = 0;
};

class TaskLookupsTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
  }
  // ASSERT_TRUE leaves only this helper, so a failed insert marks the test as failed but the
  // caller's remaining lines still run.
  void Add(const TTaskRow& s) {
    TDownloadTask t;
    t.id = s.id;
    t.Action = s.action;
    t.isFile = s.isFile;
    t.directory = s.dir;
    t.name = s.name;
    t.URL = s.url;
    t.parentID = s.parent;
    ASSERT_TRUE(DB().AddItem(t));
  }
};

TEST_F(TaskLookupsTest, LowestIdPerAction) {
  // The answer for no rows, -1, is also an id a task may hold, as AllTasksOfAnAction shows. The
  // rows below therefore use other ids.
  EXPECT_EQ(-1, DB().GetTaskLowestID(staNone)) << "an empty table";
  Add({.id = -7, .action = staUpload});
  Add({.id = -9, .action = staDownload});
  Add({.id = -3, .action = staUpload});
  // staNone stands for no filter on the action: the minimum of -7, -9 and -3 is -9. With staUpload
  // only -7 and -3 compete, giving -7.
  EXPECT_EQ(-9, DB().GetTaskLowestID(staNone));
  EXPECT_EQ(-7, DB().GetTaskLowestID(staUpload));
  EXPECT_EQ(-9, DB().GetTaskLowestID(staDownload));
}

TEST_F(TaskLookupsTest, ByName) {
  Add({.id = 1, .action = staDownload, .dir = "/Users/a/", .name = "File.TXT"});
  Add({.id = 2, .action = staUpload, .isFile = false, .dir = "/Users/a/", .name = "docs"});
  struct Case {
    const char* what;
    TSyncTaskAction action;
    const char* dir;
    const char* name;
    bool isFile;
    int64_t found;  // 0: none
  };
  // A match needs the action (unless staNone), the kind, the folder and the name together. Letter
  // case and a missing final slash don't matter, but the folder has to be the task's own:
  // "/Users/" does not find a file stored in "/Users/a/".
  const Case cases[] = {
      {"as stored", staDownload, "/Users/a/", "File.TXT", true, 1},
      {"a folder written without its trailing slash", staDownload, "/Users/a", "File.TXT", true, 1},
      {"letters of another case", staNone, "/USERS/A/", "file.txt", true, 1},
      {"another action", staUpload, "/Users/a/", "File.TXT", true, 0},
      {"the other kind", staDownload, "/Users/a/", "File.TXT", false, 0},
      {"a folder task", staUpload, "/Users/a", "DOCS", false, 2},
      {"a parent folder only", staNone, "/Users/", "File.TXT", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto held = std::make_unique<TDownloadTask>();
    // No stored row has the id -100, so finding it after the call proves that the miss left the
    // object untouched.
    held->id = -100;
    EXPECT_EQ(c.found != 0, DB().GetTaskByName(c.action, c.dir, c.name, c.isFile, held));
    EXPECT_EQ(c.found ? c.found : -100, held->id) << "a miss keeps what the caller held";
    EXPECT_EQ(c.found != 0, DB().TaskExistsByName(c.action, c.dir, c.name, c.isFile));
  }

  // Starts out null, unlike the object in the loop, so a hit has to supply the task itself.
  std::unique_ptr<TDownloadTask> t;
  ASSERT_TRUE(DB().GetTaskByName(staNone, "/Users/a/file.txt", true, t));
  EXPECT_EQ(1, t->id);
  EXPECT_TRUE(DB().TaskExistsByFullName(staDownload, "/users/a/FILE.txt", true));
  EXPECT_FALSE(DB().TaskExistsByFullName(staDownload, "/Users/file.txt", true));
}

TEST_F(TaskLookupsTest, ByAddress) {
  Add({.id = 1, .url = "http://h/dl/a_b.zip?key=1"});
  Add({.id = 2, .url = "http://h/dl/axb.zip"});
  Add({.id = 3, .isFile = false, .url = "http://h/folder/100%25"});
  struct Case {
    const char* what;
    bool clear;  // prefix lookup
    const char* url;
    bool isFile;
    int64_t found;
  };
  const Case cases[] = {
      {"an address without its query part", true, "http://h/dl/a_b.zip", true, 1},
      {"a prefix in other letters", true, "HTTP://H/DL/A_B", true, 1},
      {"_ is no wildcard", true, "http://h/dl/_xb", true, 0},
      {"so it does not reach another name", true, "http://h/dl/ax", true, 2},
      {"% is no wildcard either", true, "http://h/%", true, 0},
      {"a folder address with %", true, "http://h/folder/100%", false, 3},
      {"the whole address", false, "HTTP://h/dl/axb.zip", true, 2},
      {"a prefix is not the whole address", false, "http://h/dl/a_b.zip", true, 0},
      {"the other kind", false, "http://h/dl/axb.zip", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TDownloadTask> t;
    const bool ok = c.clear ? DB().GetTaskByClearURL(staNone, c.url, c.isFile, t)
                            : DB().GetTaskByURL(staNone, c.url, c.isFile, t);
    EXPECT_EQ(c.found != 0, ok);
    if (c.found) {
      EXPECT_EQ(c.found, t->id);
    }
    // The rows were added as downloads, yet asking with staUpload must give the same answer: these
    // two existence checks do not narrow by action, unlike TaskExistsByName.
    EXPECT_EQ(c.found != 0, c.clear ? DB().TaskExistsByClearURL(staUpload, c.url, c.isFile)
                                    : DB().TaskExistsByURL(staUpload, c.url, c.isFile));
  }
}

TEST_F(TaskLookupsTest, ByIdAndParent) {
  Add({.id = 10, .isFile = false});
  Add({.id = 11, .parent = 10});
  std::unique_ptr<TDownloadTask> t;
  // Task 10 is a folder, so asking for a file misses until the last argument switches the kind
  // check off.
  EXPECT_FALSE(DB().GetTaskByID(10, true, t, false));
  EXPECT_EQ(nullptr, t);
  ASSERT_TRUE(DB().GetTaskByID(10, true, t, true)) << "the kind ignored";
  EXPECT_FALSE(t->isFile);
  EXPECT_TRUE(DB().TaskExistsByID(staUpload, 11, true));
  EXPECT_FALSE(DB().TaskExistsByID(staUpload, 11, false));

  // The kind asked for is the child's, not the parent's: folder 10 has the file 11 under it, so
  // true finds it and false does not, unless the last argument drops the check.
  EXPECT_TRUE(DB().TasksByParentIDExist(10, true, false));
  EXPECT_FALSE(DB().TasksByParentIDExist(10, false, false));
  EXPECT_TRUE(DB().TasksByParentIDExist(10, false, true));
  EXPECT_FALSE(DB().TasksByParentIDExist(11, true, true));
}

TEST_F(TaskLookupsTest, ReparentingMovesEveryChild) {
  Add({.id = 1, .parent = -5});
  Add({.id = 2, .parent = -5});
  Add({.id = 3, .parent = 7});
  ASSERT_TRUE(DB().UpdateChildTasksParentID(-5, 500));
  EXPECT_EQ(2, RawCount(SyncDB(), "SELECT count(*) FROM DTask WHERE DT_ParentId = 500"));
  EXPECT_EQ(1, RawCount(SyncDB(), "SELECT count(*) FROM DTask WHERE DT_ParentId = 7"));
  EXPECT_TRUE(DB().UpdateChildTasksParentID(-5, 600)) << "no child left is no failure";
}

TEST_F(TaskLookupsTest, AllTasksOfAnAction) {
  EXPECT_FALSE(DB().GetAllTasks(staUpload, nullptr));
  TMyList<TDownloadTask> list;
  // This placeholder shows that GetAllTasks appends to the list: the count stays 1 when no rows
  // match, and the loop below starts at index 1 to skip it.
  list.Add(std::make_unique<TDownloadTask>());
  EXPECT_TRUE(DB().GetAllTasks(staUpload, &list)) << "an empty table";
  EXPECT_EQ(1, list.Count());

  Add({.id = -1, .action = staUpload});
  Add({.id = -2, .action = staUpload});
  Add({.id = 3, .action = staDownload});
  ASSERT_TRUE(DB().GetAllTasks(staUpload, &list));
  std::vector<int64_t> ids;
  for (int i = 1; i < list.Count(); ++i) ids.push_back(list[i]->id);
  // Sorted first because the test does not depend on the order in which the tasks are returned.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<int64_t>{-2, -1}), ids);

  ASSERT_TRUE(DB().DeleteAllTasks(staUpload));
  // Only the download with id 3 is left, so the uploads went and the other action was spared.
  EXPECT_EQ(3, DB().GetTaskLowestID(staNone));
  EXPECT_EQ(0, DB().GetTaskLastListPos());
}

}  // namespace

namespace {

// A service item already held by a task under one path is not stored again
// for another: the log says which, and no insert fails.
TEST_F(TaskLookupsTest, AServiceItemHeldForAnotherPathIsToldNotInserted) {
  OpenLog();
  auto task = [](const char* dir, bool isFile) {
    auto t = std::make_unique<TSyncTask>();
    t->id = 42;
    t->isFile = isFile;
    t->SFolder_id = 7;
    t->directory = dir;
    t->name = "x.txt";
    return t;
  };
  ASSERT_TRUE(ModelServices().Rows->WriteSTask(rwAdd, *task("/home/ann/Brelvo/a", true), 0, 0));
  // Id and kind equal those of the stored row and only the folder differs, which is enough for the
  // write to be refused.
  EXPECT_FALSE(ModelServices().Rows->WriteSTask(rwAdd, *task("/home/ann/Brelvo/b", true), 0, 0));
  // The same id as a folder is another item.
  EXPECT_TRUE(ModelServices().Rows->WriteSTask(rwAdd, *task("/home/ann/Brelvo/a", false), 0, 0));
  const auto lines = LogLines();
  EXPECT_EQ(1u, CountLinesWith(lines, "The service item 42 is held for \"/home/ann/Brelvo/a/x.txt\"; not added again "
                                      "for \"/home/ann/Brelvo/b/x.txt\""));
  EXPECT_EQ(0u, CountLinesWith(lines, "UNIQUE constraint failed"));
}

}  // namespace
