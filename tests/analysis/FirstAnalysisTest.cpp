// The first analysis of a synchronised folder through the whole client
// (listings, comparison, appliers, transfers, monitor and the stand-in):
// items on one side only are brought over, equal items on both sides move no
// byte, differing ones keep the local version as a conflicted copy, and an
// excluded sub-folder stays out. Each ends with both trees equal.
//
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/uObjects.h"
#include "sync/uSync.h"
#include "tests/support/SyncFixture.h"
#include "sync/uSyncFolderOps.h"

namespace fs = std::filesystem;

namespace {

class FirstAnalysisTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    // A folder linked now: nothing compared yet.
    Folder()->SetStatus(sfsNew);
    ASSERT_TRUE(SaveSFolder(*Folder(), false));
  }
  // Written straight to the disk, with no task: found by the analysis.
  void LocalOnly(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(LocalPath(rel)).parent_path());
    std::ofstream(LocalPath(rel), std::ios::binary) << content;
  }
  // The first pass, then the client until idle.
  ::testing::AssertionResult Analyse() {
    Start();
    if (const ::testing::AssertionResult started = AnalyseFolder(); !started) return started;
    if (Folder()->GetStatus() != sfsAnalyzed)
      return ::testing::AssertionFailure() << "the folder is not analysed: " << Folder()->GetStatus();
    return Synced();
  }
  // File contents moved since `from`: downloads and uploads.
  int Transfers(size_t from = 0) {
    int n = 0;
    auto all = FSoap.Received();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].Method == "GET" || all[i].Operation == "uploadStartFile" ||
          all[i].Operation == "simpleUploadStart" || all[i].Operation == "uploadStartFileUpdate")
        ++n;
    return n;
  }
};

}  // namespace

TEST_F(FirstAnalysisTest, ItemsOnOneSideOnlyAreBroughtToTheOther) {
  LocalOnly("local.txt", "from the disk");
  LocalOnly("ldir/inner.txt", "below a local folder");
  RemoteAddFile("remote.txt", "from the service");
  RemoteAddFolder("rdir");
  RemoteAddFile("rdir/inner.txt", "below a service folder");
  EXPECT_TRUE(Analyse());
  EXPECT_EQ(6u, ServiceTree().size());
}

// The fault: a folder with the same content on both sides was transferred
// again in full at its first analysis.
TEST_F(FirstAnalysisTest, EqualContentOnBothSidesMovesNoByte) {
  for (int i = 0; i < 20; ++i) {
    const std::string rel = "dir" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt";
    const std::string content = "content " + std::to_string(i);
    LocalOnly(rel, content);
    if (i < 4) RemoteAddFolder("dir" + std::to_string(i));
    RemoteAddFile(rel, content);
  }
  const size_t before = FSoap.Received().size();
  EXPECT_TRUE(Analyse());
  EXPECT_EQ(0, Transfers(before));
  EXPECT_EQ(24u, ServiceTree().size());
}

TEST_F(FirstAnalysisTest, DifferentContentKeepsTheLocalVersionAsAConflictedCopy) {
  LocalOnly("a.txt", "mine");
  RemoteAddFile("a.txt", "theirs");
  EXPECT_TRUE(Analyse());
  EXPECT_EQ("theirs", ReadLocal("a.txt"));
  int copies = 0;
  for (const auto& [rel, entry] : LocalTree())
    if (rel.find(" (conflicted by ") != std::string::npos) {
      ++copies;
      EXPECT_EQ("mine", ReadLocal(rel));
    }
  EXPECT_EQ(1, copies);
}

TEST_F(FirstAnalysisTest, AnExcludedSubFolderStaysOut) {
  const int64_t exId = RemoteAddFolder("ex");
  RemoteAddFile("ex/big.bin", std::string(5000, 'x'));
  RemoteAddFile("kept.txt", "comes down");
  TSyncTask ex;
  ex.id = exId;
  ex.isFile = false;
  ex.SFolder_id = Folder()->ID;
  ex.parentId = Folder()->ID;
  ex.directory = Root();
  ex.name = "ex";
  ex.Status = stsNew;
  ex.Action = staDownload;
  ex.stopType = sstManually;
  ASSERT_TRUE(ex.Save(0, true));
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(fs::exists(LocalPath("ex")));
  EXPECT_EQ("comes down", ReadLocal("kept.txt"));
  EXPECT_NE(0, RemoteId("ex/big.bin")) << "the service keeps it";
}
