/*
 * Checks how TLocalProc lists, walks, empties and restores folders, using real trees built below
 * FRoot. The listing tests compare names, levels and order, and one diverts the store's writes
 * through a patch to see the rows in sequence. Other tests pin down when a folder counts as empty,
 * which service folders are removed, and where a download folder ends up when its path cannot be
 * made. The trash tests use either a plain folder passed as the trash or the platform's own. SetUp
 * clears XDG_DATA_HOME and builds FRoot after the base runtime has started.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/CallPatches.h"
#include "foundation/uLocalProc.h"
#include "foundation/uMyObjects.h"
#include "foundation/uObjects.h"
#include "records/uLocalItem.h"
#include "records/uModelServices.h"
#include "model/uUserOptions.h"
#include "platform/Trash.h"
#include "tests/support/FakeAppPlatform.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

class LocalListingsTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // An inherited value would decide where the platform trash lives, and the restore test expects
    // that trash to be empty at its end.
    unsetenv("XDG_DATA_HOME");
    FRoot = FHome.Str() + "/S";
    fs::create_directories(FRoot);
  }
  void TearDown() override {
    ResetModelServices();
    RuntimeFixture::TearDown();
  }
  std::string Make(const std::string& rel, const std::string& content = "x") {
    fs::path p = fs::path(FRoot) / rel;
    // Parents are made first because an ofstream does not create folders and would fail without a
    // message here.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
    return p.string();
  }
  std::string Dir(const std::string& rel) {
    fs::create_directories(fs::path(FRoot) / rel);
    return FRoot + "/" + rel;
  }
  // "name@level" of each item, in list order.
  static std::vector<std::string> Names(std::unique_ptr<TMyList<TLocalItem>> list) {
    std::vector<std::string> out;
    // The marker keeps a null result apart from an empty list, which returns an empty vector. The
    // list is taken by value, so it is destroyed when this function returns.
    if (!list) return {"<none>"};
    for (int i = 0; i < list->Count(); ++i) {
      const TLocalItem* item = list->GetItems(i);
      out.push_back(item->name + "@" + std::to_string(item->subLevel));
    }
    return out;
  }
  // The names of a folder's files in directory order.
  static std::vector<std::string> DirOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = readdir(d))
      if (e->d_type == DT_REG) names.push_back(e->d_name);
    closedir(d);
    return names;
  }
  std::string FRoot;
};

TEST_F(LocalListingsTest, FolderComesBeforeItsContentsAndFilesInReverseDirectoryOrder) {
  Make("a.txt");
  Make("b.txt");
  Make("s/c.txt", "abc");
  // Directory order depends on the file system, so the expected sequence is built from what the
  // disk reports instead of from fixed names.
  auto order = DirOrder(FRoot);
  ASSERT_EQ(order.size(), 2u);
  // With a start level of 5, the folder s stays at 5 and its file goes to 6. The two root files
  // follow at level 5, last directory entry first.
  std::vector<std::string> expected{"s@5", "c.txt@6", order[1] + "@5", order[0] + "@5"};

  auto list = TLocalProc::GetAllFiles(FRoot, false, false, 5, "*.xml", false);  // the mask has no effect
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Count(), 4);
  // The pointer belongs to the list, so these checks must come before the list is moved into Names
  // below.
  const TLocalItem* c = list->GetItems(1);
  EXPECT_EQ(c->directory, FRoot + "/s");
  EXPECT_TRUE(c->isFile);
  EXPECT_EQ(c->size, 3);
  EXPECT_GT(c->date, TDateTime(40000));
  EXPECT_FALSE(list->GetItems(0)->isFile);
  EXPECT_EQ(list->GetItems(0)->directory, FRoot);
  EXPECT_EQ(Names(std::move(list)), expected);

  // With the last argument true, s itself is still listed but c.txt inside it is not.
  EXPECT_EQ(Names(TLocalProc::GetAllFiles(FRoot, false, false, 0, "", true)),
            (std::vector<std::string>{"s@0", order[1] + "@0", order[0] + "@0"}));
}

TEST_F(LocalListingsTest, TemporaryHiddenAndIconFilesFollowTheirRules) {
  // The name ends in a real carriage return, so it differs from a plain "Icon".
  Make("Icon\r");
  Make(".DS_Store");
  Make(".git/config");
  auto without = Names(TLocalProc::GetAllFiles(FRoot, false, false, 0, "", false));
  EXPECT_TRUE(without.empty());
  // With temporary files: .DS_Store appears; the icon file and .git never.
  EXPECT_EQ(Names(TLocalProc::GetAllFiles(FRoot, true, false, 0, "", false)),
            (std::vector<std::string>{".DS_Store@0"}));
}

TEST_F(LocalListingsTest, MissingFolderIsAnEmptyListAndSaveToDBStoresEveryItemInOrder) {
  auto missing = TLocalProc::GetAllFiles(FRoot + "/none", false, false, 0, "", false);
  // A missing folder gives a list without items, not null; null is what a failed store returns at
  // the end of this test.
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Count(), 0);

  Make("s/c.txt");
  Make("a.txt");
  std::vector<std::string> rows;
  TRowsPatch patch;
  patch.OnWriteLocalItem = [&rows](TRowWrite, const TLocalItem& i) {
    // The last path component is enough to tell the rows apart: for a directory ending in "/S" and
    // the item s the row reads "S/s".
    rows.push_back(i.directory.substr(i.directory.rfind('/') + 1) + "/" + i.name);
    return true;
  };
  auto stored = TLocalProc::GetAllFiles(FRoot, false, true, 0, "", false);
  ASSERT_TRUE(stored);
  // Items handed to the store are not kept in the returned list as well.
  EXPECT_EQ(stored->Count(), 0);
  // The row for s comes before the row for its content, so a parent is stored ahead of its
  // children.
  EXPECT_EQ(rows, (std::vector<std::string>{"S/s", "s/c.txt", "S/a.txt"}));

  // A store that fails ends the listing with no result.
  patch.OnWriteLocalItem = [](TRowWrite, const TLocalItem&) { return false; };
  EXPECT_EQ(TLocalProc::GetAllFiles(FRoot, false, true, 0, "", false), nullptr);
}

TEST_F(LocalListingsTest, SubDirsDirectOrAllLeaveOutHiddenOnesUnlessAsked) {
  Dir("a/b");
  Dir(".hidden/inner");
  std::vector<std::string> direct, all, withHidden;
  TLocalProc::GetSubDirs(FRoot, &direct, false, false);
  TLocalProc::GetSubDirs(FRoot, &all, false, true);
  TLocalProc::GetSubDirs(FRoot, &withHidden, true, true);
  TLocalProc::GetSubDirs(FRoot, nullptr, false, false);  // nothing happens
  EXPECT_EQ(direct, (std::vector<std::string>{FRoot + "/a"}));
  EXPECT_EQ(all, (std::vector<std::string>{FRoot + "/a", FRoot + "/a/b"}));
  // The four are a, a/b, .hidden and .hidden/inner: a hidden folder is both listed and entered
  // once hidden ones are asked for.
  EXPECT_EQ(withHidden.size(), 4u);
}

TEST_F(LocalListingsTest, IsDirEmptyCountsEveryEntry) {
  // The last flag before the expected result decides whether nested empty folders count as
  // content. Files count in either case, at any depth tried here and whether hidden or not.
  struct Case {
    const char* what;
    std::vector<std::string> files, dirs;
    bool allowEmptySubDirs, expected;
  } cases[] = {
      {"only README is not empty", {"README"}, {}, true, false},
      {"only a hidden file is not empty", {".hidden"}, {}, true, false},
      {"empty sub-folders allowed: empty", {}, {"x", "y/z"}, true, true},
      {"empty sub-folders not allowed: not empty", {}, {"x"}, false, false},
      {"a file deep inside is not empty", {"x/y/f"}, {}, true, false},
      {"nothing at all is empty", {}, {}, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new folder per case keeps one case's entries from deciding the next.
    const std::string folder = Dir("case" + std::to_string(n++));
    for (const auto& f : c.files) {
      fs::create_directories(fs::path(folder + "/" + f).parent_path());
      std::ofstream(folder + "/" + f) << "x";
    }
    for (const auto& d : c.dirs) fs::create_directories(folder + "/" + d);
    EXPECT_EQ(TLocalProc::IsDirEmpty(folder, c.allowEmptySubDirs), c.expected) << c.what;
  }
  EXPECT_TRUE(TLocalProc::IsDirEmpty(FRoot + "/missing", false));
}

TEST_F(LocalListingsTest, UnreadableFolderIsNotEmpty) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const std::string folder = Dir("locked");
  // The file is really there but cannot be seen once the permissions are gone. Answering "empty"
  // could lead a caller to delete content, so a failed read must give false.
  std::ofstream(folder + "/f") << "x";
  fs::permissions(folder, fs::perms::none);
  EXPECT_FALSE(TLocalProc::IsDirEmpty(folder, true));
  // The owner's rights come back so that the fixture's folder can be removed afterwards.
  fs::permissions(folder, fs::perms::owner_all);
}

TEST_F(LocalListingsTest, ServiceFoldersAreRemovedWhereTheDottedWalkReachesThem) {
  Make(".qvz/part");
  // "docs.old" has a dot in its name, so the walk enters it and finds the service folder one level
  // down.
  Make("docs.old/.qvz/part");
  Make("Photos/.qvz/part");  // "Photos" holds no ".", so it is not searched
  Make(".QVZ/.qvz/part");    // another case: searched, not deleted
  Make("keep.txt");
  TLocalProc::RemoveTempCacheDirs(FRoot);
  EXPECT_FALSE(fs::exists(FRoot + "/.qvz"));
  EXPECT_FALSE(fs::exists(FRoot + "/docs.old/.qvz"));
  EXPECT_TRUE(fs::exists(FRoot + "/docs.old"));
  EXPECT_TRUE(fs::exists(FRoot + "/Photos/.qvz/part"));
  // The two spellings must be separate folders, so this needs a file system that tells upper from
  // lower case.
  EXPECT_TRUE(fs::exists(FRoot + "/.QVZ"));
  EXPECT_FALSE(fs::exists(FRoot + "/.QVZ/.qvz"));
  EXPECT_TRUE(fs::exists(FRoot + "/keep.txt"));
  TLocalProc::RemoveTempCacheDirs("");  // logged, nothing else
}

TEST_F(LocalListingsTest, UncreatableDownloadFolderFallsBackToTheDefaultBesideTheApplication) {
  TScopedAppPlatform app;
  // The executable itself is not created; its path just supplies the folder that "Files" is joined
  // to.
  app->Exe = FHome.Str() + "/app/Brelvo";
  fs::create_directories(FHome.Path() / "app");
  Runtime().Options.Set(std::make_unique<TUserOptions>());
  Options().Download.DefaultDirectory = "Files";
  // A regular file cannot have children, so the folder below it cannot be created, whoever runs
  // the test.
  const std::string blocker = Make("file.txt");

  std::string dir = blocker + "/sub";
  // The argument is both input and output: success is returned, but dir now holds the fall-back
  // path. A caller must go on with the changed value.
  EXPECT_TRUE(TLocalProc::CreateDestinationDir(dir));
  EXPECT_EQ(dir, FHome.Str() + "/app/Files");
  EXPECT_TRUE(fs::is_directory(dir));

  std::string ok = FRoot + "/new/deep";
  EXPECT_TRUE(TLocalProc::CreateDestinationDir(ok));
  EXPECT_EQ(ok, FRoot + "/new/deep");
  Runtime().Options.Set(nullptr);
}

TEST_F(LocalListingsTest, TrashSearchNeedsExactlyOneCandidateWithTheName) {
  const std::string trash = Dir("trash");
  auto put = [&](const std::string& name) { std::ofstream(trash + "/" + name) << "x"; };
  put("a.txt");
  // The path /x/a.txt need not exist, as the search goes by its last component.
  EXPECT_EQ(TLocalProc::FindFSObjInOSRecycleBin("/x/a.txt", false, trash), trash + "/a.txt");
  put("a.txt 2");
  // The second name counts as another candidate. With two, the search gives up and returns an
  // empty path instead of picking one.
  EXPECT_EQ(TLocalProc::FindFSObjInOSRecycleBin("/x/a.txt", false, trash), "");
  put("README");
  EXPECT_FALSE(TLocalProc::IsFSObjInOSRecycleBin("/x/README", false, trash));
  fs::create_directories(trash + "/folder");
  // The trailing slash must be dropped before the name is taken, or the name would be empty.
  EXPECT_EQ(TLocalProc::FindFSObjInOSRecycleBin("/x/folder/", true, trash), trash + "/folder");
}

TEST_F(LocalListingsTest, RestoreFromTheTrashPutsTheItemBackOnlyWhereItsFolderExists) {
  const std::string file = Make("docs/report.txt", "content");
  ASSERT_TRUE(platform::MoveToTrash(file));
  ASSERT_FALSE(fs::exists(file));
  EXPECT_TRUE(TLocalProc::RestoreFSObjFromRecycleBin(file, false));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(platform::ListTrash().empty());

  const std::string folder = Dir("gone/inner");
  Make("gone/inner/f.txt");
  ASSERT_TRUE(platform::MoveToTrash(folder));
  // Removing the parent after the trashing leaves no place to return to. The restore refuses
  // rather than rebuilding the path, and the item is not lost.
  fs::remove_all(FRoot + "/gone");
  EXPECT_FALSE(TLocalProc::RestoreFSObjFromRecycleBin(folder, true));
  EXPECT_EQ(platform::ListTrash().size(), 1u);  // still in the trash
}

}  // namespace
