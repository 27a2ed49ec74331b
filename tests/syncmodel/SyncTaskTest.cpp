// Sync tasks stored and read: every status and action through a row, the
// columns a save names, the rules of id 0 and of deleted tasks, the root
// task's copy in its folder, and the retry counter with its exclusion.
#include <gtest/gtest.h>

#include "foundation/uExceptions.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "sync/uSyncTaskOps.h"

namespace {

int Rows() { return static_cast<int>(DB().GetItems<TSyncTask>(tlSTask, 0).Count()); }

}  // namespace

TEST_F(SyncModelTest, EveryStatusAndActionSurvivesItsRow) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  int64_t id = 100;
  for (TSyncTaskStatus status : {stsNew, stsSynced, stsUpdated, stsConflicted, stsError, stsAnalyzing}) {
    for (TSyncTaskAction action : {staNone, staUpload, staDownload}) {
      SCOPED_TRACE("status " + std::to_string(status) + " action " + std::to_string(action));
      TSyncTask t;
      t.id = ++id;
      t.SFolder_id = folder->ID;
      t.parentId = folder->ID;
      t.DTask_id = -id;
      t.name = "f" + std::to_string(id) + ".txt";
      t.directory = folder->PCFolder;
      t.Status = status;
      t.Action = action;
      t.retry = 2;
      t.FErrorText = "(2):disk full";
      t.stopType = status == stsError ? sstError : sstNone;
      ASSERT_TRUE(t.Save(0, true));
      std::unique_ptr<TSyncTask> r = TSyncList::GetSTask(true, id);
      ASSERT_TRUE(r);
      EXPECT_EQ(status, r->Status);
      EXPECT_EQ(action, r->Action);
      EXPECT_EQ(-id, r->DTask_id);
      EXPECT_EQ(folder->ID, r->SFolder_id);
      EXPECT_EQ(folder->ID, r->parentId);
      EXPECT_EQ(2, r->retry);
      EXPECT_EQ("(2):disk full", r->FErrorText);
      EXPECT_EQ(t.stopType, r->stopType);
      EXPECT_EQ(folder->PCFolder + "/" + t.name, r->GetPath());
    }
  }
}

TEST_F(SyncModelTest, SaveWritesOnlyTheNamedColumnsAndNeverAnIdOfZero) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  auto t = MakeTask(*folder, 10, "a.txt");
  t->name = "renamed.txt";
  t->md5 = "abc";
  ASSERT_TRUE(t->Save(SetOf({stpMD5})));
  auto r = TSyncList::GetSTask(true, 10);
  ASSERT_TRUE(r);
  EXPECT_EQ("abc", r->md5);
  EXPECT_EQ("a.txt", r->name) << "an unnamed column keeps its stored value";
  ASSERT_TRUE(t->Save());
  EXPECT_EQ("renamed.txt", TSyncList::GetSTask(true, 10)->name) << "an empty set writes the whole row";

  // A changed id moves the row found by the key id.
  t->id = 11;
  ASSERT_TRUE(t->Save(SetOf({stpId}), false, 10));
  EXPECT_FALSE(TSyncList::GetSTask(true, 10));
  EXPECT_TRUE(TSyncList::GetSTask(true, 11));

  const int before = Rows();
  TSyncTask unsaved;
  unsaved.name = "no-id.txt";
  EXPECT_TRUE(unsaved.Save(0, true)) << "id 0 reports success";
  EXPECT_EQ(before, Rows()) << "and writes nothing";

  t->Status = stsDeleted;
  EXPECT_TRUE(t->Save(SetOf({stpName})));
  EXPECT_EQ(before - 1, Rows()) << "a deleted task's save deletes its row, whatever columns it names";
}

// A name from the service never makes a path outside the task's folder.
TEST_F(SyncModelTest, HostileNamesHaveNoLocalPath) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  std::filesystem::create_directory_symlink(FHome.Str(), folder->PCFolder + "/up");
  for (const char* name : {"../escape.txt", "a/../../b", "..", "up"}) {
    TSyncTask t;
    t.id = 5;
    t.SFolder_id = folder->ID;
    t.name = name;
    t.isFile = std::string(name) != "up";
    t.directory = folder->PCFolder;
    EXPECT_THROW(t.GetPath(), TLocalException) << name;
    EXPECT_FALSE(t.GetExistsLocal()) << name;
  }
}

TEST_F(SyncModelTest, SavingTheRootTaskRefreshesTheFoldersCopy) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  auto root = folder->GetRoot();
  ASSERT_TRUE(root);
  EXPECT_EQ("Main", root->name);
  root->name = "Main2";
  ASSERT_TRUE(root->Save(SetOf({stpName})));
  EXPECT_EQ("Main2", folder->GetRoot()->name);
}

TEST_F(SyncModelTest, TheThirdFailureExcludesAndAnalysisExcludesAtOnce) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  auto t = MakeTask(*folder, 10, "a.txt");
  const TMyException failure("Connection reset");
  IncRetry(*t, failure);
  EXPECT_EQ(1, t->retry);
  EXPECT_EQ("(1):Connection reset", TSyncList::GetSTask(true, 10)->FErrorText);
  IncRetry(*t, failure);
  auto stored = TSyncList::GetSTask(true, 10);
  EXPECT_EQ(2, stored->retry);
  EXPECT_EQ("(2):Connection reset", stored->FErrorText);
  EXPECT_EQ(sstNone, stored->stopType) << "two failures leave the task included";
  IncRetry(*t, failure);
  stored = TSyncList::GetSTask(true, 10);
  EXPECT_EQ(sstError, stored->stopType) << "the third one excludes it";
  EXPECT_EQ("Connection reset", stored->FErrorText);

  // While its folder is analysed, the first failure excludes a task.
  folder->SetStatus(sfsAnalyzing);
  auto u = MakeTask(*folder, 11, "b.txt");
  IncRetry(*u, failure);
  EXPECT_EQ(sstError, TSyncList::GetSTask(true, 11)->stopType);

  // A success clears the count.
  folder->SetStatus(sfsAnalyzed);
  auto w = MakeTask(*folder, 12, "c.txt");
  IncRetry(*w, failure);
  w->ResetRetry();
  stored = TSyncList::GetSTask(true, 12);
  EXPECT_EQ(0, stored->retry);
  EXPECT_EQ("", stored->FErrorText);
}

// The task's operations whose engine part is not built report it and
// answer their failure value; nothing is changed behind the caller's back.
TEST_F(SyncModelTest, OperationsNotBuiltAnswerFailure) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  auto t = MakeTask(*folder, 10, "a.txt");
  EXPECT_FALSE(Unsubscribe(*t));
  EXPECT_EQ("a.txt", TSyncList::GetSTask(true, 10)->name);
}
