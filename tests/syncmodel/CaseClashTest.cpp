// Two local names in one folder that differ only in case: the synchronised
// one stays as it is; the other takes a conflicted copy's name on the disk
// (the service holds one item per name) and is listed under it, with what
// it holds.
#include <gtest/gtest.h>

#include <fstream>

#include "records/uLocalItem.h"
#include "sync/uSyncEngine.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "sync/uSyncTaskOps.h"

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

TEST_F(SyncModelTest, OfNamesDifferingOnlyInCaseTheOtherIsListedAsAConflictedCopy) {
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
  ASSERT_TRUE(GetLocalItems(*root, true));

  // The conflicted copies' names, as the disk has them now.
  std::string copyOfReport, copyOfDocs;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("report (conflicted by ", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt")
      copyOfReport = e.path().string();
    if (name.rfind("docs (conflicted by ", 0) == 0) copyOfDocs = e.path().string();
  }
  ASSERT_FALSE(copyOfReport.empty());
  ASSERT_FALSE(copyOfDocs.empty());
  std::vector<std::string> expected = {dir + "/Docs", dir + "/Docs/x.txt", dir + "/Report.txt", dir + "/plain.txt",
                                       copyOfReport, copyOfDocs, copyOfDocs + "/y.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, ListedPaths());
  EXPECT_EQ("mine", ReadAll(dir + "/Report.txt"));
  EXPECT_EQ("other", ReadAll(copyOfReport));
  EXPECT_EQ("y", ReadAll(copyOfDocs + "/y.txt"));
  EXPECT_FALSE(fs::exists(dir + "/report.txt"));
  EXPECT_FALSE(fs::exists(dir + "/docs"));
  EXPECT_TRUE(ErrorTexts().empty());

  // A second listing finds no clash left.
  ASSERT_TRUE(GetLocalItems(*root, true));
  EXPECT_EQ(expected, ListedPaths());

  // The appliers' test for one new name.
  EXPECT_TRUE(CaseClashWithSynced(dir, "report.txt", true));
  EXPECT_FALSE(CaseClashWithSynced(dir, "Report.txt", true));
  EXPECT_FALSE(CaseClashWithSynced(dir, "plain.txt", true));
}
