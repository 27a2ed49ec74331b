// Two local names in one folder that differ only in case: both stay on disk
// as they are; the synchronised one is listed, the other becomes a task
// error that names the clash.
#include <gtest/gtest.h>

#include <fstream>

#include "records/uLocalItem.h"
#include "sync/uSyncEngine.h"
#include "tests/syncmodel/SyncModelFixture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> ListedPaths() {
  std::vector<std::string> paths;
  for (const auto& item : DB().GetLocalItems()) paths.push_back(item->directory + "/" + item->name);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> ErrorTexts() {
  std::vector<std::string> texts;
  TMyRefList<TSTaskError>& errors = Sync().ActiveTasks.Error;
  for (int i = 0; i < errors.Count(); ++i) texts.push_back(errors.GetItems(i)->text);
  return texts;
}

}  // namespace

TEST_F(SyncModelTest, NamesDifferingOnlyInCaseStayOnDiskAndTheOtherIsATaskError) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  const std::string dir = folder->PCFolder;
  // "Report.txt" is the synchronised one: a task of exactly that name.
  MakeTask(*folder, 10, "Report.txt");
  Write(dir + "/Report.txt", "mine");
  Write(dir + "/report.txt", "other");
  // No task for either folder: the first in byte order stays.
  Write(dir + "/Docs/x.txt", "x");
  Write(dir + "/docs/y.txt", "y");
  Write(dir + "/plain.txt", "p");

  auto root = folder->GetRoot();
  ASSERT_TRUE(root->GetLocalItems(true));

  EXPECT_EQ((std::vector<std::string>{dir + "/Docs", dir + "/Docs/x.txt", dir + "/Report.txt", dir + "/plain.txt"}),
            ListedPaths());
  EXPECT_EQ("mine", ReadAll(dir + "/Report.txt"));
  EXPECT_EQ("other", ReadAll(dir + "/report.txt"));
  EXPECT_EQ("y", ReadAll(dir + "/docs/y.txt"));
  EXPECT_EQ((std::vector<std::string>{CaseClashText("docs", "Docs"), CaseClashText("report.txt", "Report.txt")}),
            [] {
              auto t = ErrorTexts();
              std::sort(t.begin(), t.end());
              return t;
            }());

  // A second listing reports nothing new.
  ASSERT_TRUE(root->GetLocalItems(true));
  EXPECT_EQ(2u, ErrorTexts().size());

  // The appliers' test for one new name.
  EXPECT_TRUE(CaseClashWithSynced(dir, "report.txt", true));
  EXPECT_FALSE(CaseClashWithSynced(dir, "Report.txt", true));
  EXPECT_FALSE(CaseClashWithSynced(dir, "plain.txt", true));
}
