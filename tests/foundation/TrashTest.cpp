/*
 * Moves files and folders to the trash of a throw-away home folder, lists them, restores them and
 * deletes for good. Make creates the items. MoveToTrash files them under a name that is free in
 * the trash, ListTrash gives the entries with their original paths, and RestoreFromTrash takes
 * such an entry back to a path. The failure cases check above all that the user's file is still
 * there afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/uLocalProc.h"
#include "platform/Trash.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

class TrashTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // With this set, the trash would lie elsewhere than in .local/share under the test's home
    // folder.
    unsetenv("XDG_DATA_HOME");
  }
  // Creates missing parent folders and overwrites a file that is already there, which the restore
  // test uses to occupy the old place.
  std::string Make(const std::string& rel, const std::string& content = "x") {
    fs::path p = FHome.Path() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
    return p.string();
  }
};

}  // namespace

TEST_F(TrashTest, TrashedFileIsFoundByItsOriginalPathAndRestored) {
  // The blank and the percent sign are there to test escaping: the recorded path has to come back
  // exactly as it was.
  const std::string path = Make("Sync/a b%.txt", "hello");
  std::string name;
  ASSERT_TRUE(platform::MoveToTrash(path, &name));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(platform::TrashDir(), FHome.Str() + "/.local/share/Trash");

  auto entries = platform::ListTrash();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "a b%.txt");
  EXPECT_EQ(entries[0].OriginalPath, path);
  // 19 characters is the length of a date and time written as YYYY-MM-DDThh:mm:ss.
  EXPECT_EQ(entries[0].DeletionDate.size(), 19u);
  EXPECT_TRUE(fs::exists(entries[0].FilesPath));

  ASSERT_TRUE(platform::RestoreFromTrash(entries[0], path));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(platform::ListTrash().empty());
}

TEST_F(TrashTest, SecondItemOfTheSameNameGetsItsOwnNameAndFolderGoesWhole) {
  std::string first, second, folder;
  ASSERT_TRUE(platform::MoveToTrash(Make("x/a.txt"), &first));
  ASSERT_TRUE(platform::MoveToTrash(Make("y/a.txt"), &second));
  EXPECT_EQ(first, "a.txt");
  // The number goes after the whole name, extension included, unlike the "a (2).txt" form used in
  // synchronised folders.
  EXPECT_EQ(second, "a.txt.2");
  Make("d/inner/f.txt");
  ASSERT_TRUE(platform::MoveToTrash((FHome.Path() / "d").string(), &folder));
  EXPECT_TRUE(fs::exists(platform::TrashDir() + "/files/d/inner/f.txt"));
  // Two files and one folder: the folder is a single entry, and the file inside it is not listed.
  EXPECT_EQ(platform::ListTrash().size(), 3u);
}

TEST_F(TrashTest, RestoreNeverReplacesAndNeedsTheFolder) {
  const std::string path = Make("s/a.txt", "old");
  ASSERT_TRUE(platform::MoveToTrash(path));
  auto e = platform::ListTrash().at(0);
  Make("s/a.txt", "new");
  EXPECT_FALSE(platform::RestoreFromTrash(e, path));
  // The target's parent folder does not exist, and the restore does not create it.
  EXPECT_FALSE(platform::RestoreFromTrash(e, FHome.Str() + "/gone/a.txt"));
  EXPECT_EQ(platform::ListTrash().size(), 1u);  // still in the trash
}

TEST_F(TrashTest, MissingItemIsNotTrashedAndDeleteForGoodDoesNotFollowLinks) {
  std::string error;
  EXPECT_FALSE(platform::MoveToTrash(FHome.Str() + "/none", nullptr, &error));
  // 2 is ENOENT, the system's number for a missing file; the message carries it in brackets.
  EXPECT_NE(error.find("[2]"), std::string::npos);

  const std::string outside = Make("outside/keep.txt");
  fs::create_directories(FHome.Path() / "tree");
  fs::create_directory_symlink(FHome.Path() / "outside", FHome.Path() / "tree" / "link");
  // False asks for deletion instead of the trash. Only the link inside the tree may go; the folder
  // it points to has to keep its file.
  EXPECT_TRUE(platform::DeleteToRecycleBin((FHome.Path() / "tree").string(), false));
  EXPECT_FALSE(fs::exists(FHome.Path() / "tree"));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(TrashTest, ATrashThatFailsLeavesTheFileAndSaysSo) {
  // The trash cannot be made: its place is taken by a file.
  Make(".local/share/Trash", "not a folder");
  const std::string path = Make("docs/report.txt", "keep me");
  // True asks for the trash, which fails here. The call has to report that and must not fall back
  // to deleting.
  EXPECT_FALSE(platform::DeleteToRecycleBin(path, true));
  ASSERT_TRUE(fs::exists(path)) << "never deleted for good instead";
  // This function reports by text: a non-empty result is the error message.
  const std::string error = TLocalProc::MyDeleteFile(path, nullptr, true);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::exists(path));
}
