// Task operations on the database and the disk: moving and renaming carry the
// children along, deleting a folder task deletes its subtree, splitting makes
// two rows, a taken local name is resolved, and a reverted rename puts the
// local item back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/uExceptions.h"
#include "sync/uSync.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, because an ofstream opens no file in a folder that does not
// exist. An existing file is overwritten.
void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// Counts the task rows in the database. Tests compare counts from before and after an operation,
// so the starting number does not matter.
int Rows() { return static_cast<int>(DB().GetItems<TSyncTask>(tlSTask, 0).Count()); }

class TaskOperationsTest : public SyncModelTest {
 protected:
  // dir (10) / sub (11) / a.txt (12), below folder 1.
  void MakeTree() {
    FFolder = MakeFolder(1, "Main", sfsAnalyzed);
    auto dir = MakeTask(*FFolder, 10, "dir", false);
    auto sub = MakeTask(*FFolder, 11, "sub", false, 10);
    // The directory is the path of the folder that holds the item, without the item's own name, so
    // it has to match the parent id by hand: sub lies in dir, a.txt in dir/sub.
    sub->directory = FFolder->PCFolder + "/dir";
    ASSERT_TRUE(sub->Save());
    auto a = MakeTask(*FFolder, 12, "a.txt", true, 11);
    a->directory = FFolder->PCFolder + "/dir/sub";
    ASSERT_TRUE(a->Save());
  }
  std::shared_ptr<TSyncFolder> FFolder;
};

}  // namespace

TEST_F(TaskOperationsTest, MovingAndRenamingAFolderCarryEveryDescendant) {
  MakeTree();
  auto dir = TSyncList::GetSTask(false, 10);
  auto other = MakeTask(*FFolder, 20, "other", false);
  // Takes the new containing directory, the new name and the new parent id, so task 10 ends at
  // other/moved below task 20.
  ASSERT_TRUE(Move(*dir, FFolder->PCFolder + "/other", "moved", 20));
  // Read again by id, so the checks see what the list gives now and not the object handed to Move.
  auto d = TSyncList::GetSTask(false, 10);
  EXPECT_EQ(20, d->parentId);
  EXPECT_EQ("moved", d->name);
  EXPECT_EQ(FFolder->PCFolder + "/other/moved", TSyncList::GetSTask(false, 11)->directory);
  EXPECT_EQ(FFolder->PCFolder + "/other/moved/sub", TSyncList::GetSTask(true, 12)->directory);
  EXPECT_EQ(11, TSyncList::GetSTask(true, 12)->parentId) << "only the moved task changes its parent";

  // The directory passed is the root again, so the descendants lose /other as well as the old
  // name.
  ASSERT_TRUE(Rename(*d, FFolder->PCFolder, "renamed"));
  EXPECT_EQ(FFolder->PCFolder + "/renamed/sub", TSyncList::GetSTask(true, 12)->directory);
  EXPECT_EQ("renamed", TSyncList::GetSTask(false, 10)->name);
}

TEST_F(TaskOperationsTest, DeletingAFolderTaskDeletesEveryDescendantRow) {
  MakeTree();
  MakeTask(*FFolder, 30, "stays.txt");
  const int before = Rows();
  SetDeleted(*TSyncList::GetSTask(false, 10));
  // The three rows are 10, 11 and 12. Task 30 lies beside the folder and must survive.
  EXPECT_EQ(before - 3, Rows());
  EXPECT_TRUE(TSyncList::GetSTask(true, 30));
}

TEST_F(TaskOperationsTest, SplittingGivesALocalAndAServiceRow) {
  FFolder = MakeFolder(1, "Main", sfsAnalyzed);
  WriteFile(FFolder->PCFolder + "/a.txt", "local");
  auto t = MakeTask(*FFolder, 10, "a.txt");
  // Splits in place: the stored row 10 becomes the service's half, while t itself turns into the
  // local half under a new negative id.
  ASSERT_TRUE(SeparateSite(*t));
  auto site = TSyncList::GetSTask(true, 10);
  ASSERT_TRUE(site);
  EXPECT_TRUE(site->GetNewOnSite());
  EXPECT_LT(t->id, 0);
  auto local = TSyncList::GetSTask(true, t->id);
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->GetNewOnLocal());

  auto u = MakeTask(*FFolder, 20, "b.txt");
  WriteFile(FFolder->PCFolder + "/b.txt", "local");
  bool itself = false;
  // Unlike SeparateSite, the local half comes back as a new object and id 20 stays with the
  // service's half. The file has to be on the disk by now, as the last case shows.
  std::unique_ptr<TSyncTask> copy = SeparateLocalEx(*u, "", itself);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(itself);
  EXPECT_LT(copy->id, 0);
  EXPECT_TRUE(TSyncList::GetSTask(true, copy->id)->GetNewOnLocal());
  EXPECT_TRUE(TSyncList::GetSTask(true, 20)->GetNewOnSite()) << "the service's version comes down again";

  auto missing = MakeTask(*FFolder, 30, "gone.txt");
  // No gone.txt was written, so there is nothing to split off: the result is null and itself turns
  // from false to true.
  copy = SeparateLocalEx(*missing, "", itself);
  EXPECT_FALSE(copy);
  EXPECT_TRUE(itself) << "without a local item the answer is the task itself";
}

TEST_F(TaskOperationsTest, ALocalNameTakenByAnotherTaskIsGivenItsConflictName) {
  FFolder = MakeFolder(1, "Main", sfsAnalyzed);
  MakeTask(*FFolder, 10, "a.txt");
  WriteFile(FFolder->PCFolder + "/a.txt", "mine");
  TSyncTask newcomer;
  // This task is never saved. It claims the name and directory that task 10 already holds, under
  // an id of its own.
  newcomer.id = -5;
  newcomer.SFolder_id = FFolder->ID;
  newcomer.parentId = FFolder->ID;
  newcomer.directory = FFolder->PCFolder;
  newcomer.name = "a.txt";
  std::string name;
  // The name is an in-out argument: it comes back with the conflict name, and the file on the disk
  // has been renamed to match.
  EXPECT_TRUE(CheckIfExistsOnServer(newcomer, name, "", false, shtaAdded));
  EXPECT_NE("a.txt", name);
  EXPECT_NE(std::string::npos, name.find(" (conflicted by "));
  EXPECT_TRUE(fs::exists(FFolder->PCFolder + "/" + name));
  EXPECT_FALSE(fs::exists(FFolder->PCFolder + "/a.txt"));

  std::string free = "b.txt";
  EXPECT_TRUE(CheckIfExistsOnServer(newcomer, free, "", false, shtaAdded));
  EXPECT_EQ("b.txt", free) << "a free name stays";
}

TEST_F(TaskOperationsTest, ARevertedRenamePutsTheLocalItemBackUnderItsName) {
  FFolder = MakeFolder(1, "Main", sfsAnalyzed);
  WriteFile(FFolder->PCFolder + "/renamed.txt", "content");
  auto t = MakeTask(*FFolder, 10, "a.txt");
  // The row still says a.txt while the disk says renamed.txt, so the disk is made to follow the
  // row, and the task ends as synced.
  CancelRename(*t, "renamed.txt", FFolder.get());
  EXPECT_TRUE(fs::exists(FFolder->PCFolder + "/a.txt"));
  EXPECT_FALSE(fs::exists(FFolder->PCFolder + "/renamed.txt"));
  EXPECT_EQ(stsSynced, TSyncList::GetSTask(true, 10)->Status);
}
