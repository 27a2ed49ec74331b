// The background part of the file pop-up menu: what the menu worker
// collects for a command, and the copy into the synchronised folder.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "service/uZInetCheck.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "transfer/uMenuThreads.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a copy that never happened shows up as
// a mismatch with the expected text and not as an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class MenuWorkersTest : public SyncModelTest {
 protected:
  void SetUp() override {
    SyncModelTest::SetUp();
    Runtime().Account.Set(std::make_unique<TAccount>());
    // Messages are recorded as window handle and message id in place of being posted. The lambda
    // holds this, so TearDown has to reset the services before the fixture goes away.
    AccountServices().PostMessage = [this](intptr_t h, uint32_t msg, intptr_t, intptr_t) {
      FPosted.push_back({h, msg});
      return true;
    };
    FFolder = MakeFolder(100, "Brelvo", sfsSynced);
    Sync().SetActiveSFolder(FFolder);
  }
  void TearDown() override {
    ResetAccountServices();
    Runtime().Account.Set(nullptr);
    SyncModelTest::TearDown();
  }
  // Calls Work() directly on the calling thread, so resultText, PathList and STasks can be read as
  // soon as it returns.
  std::unique_ptr<TMenuThread> Run(char key, const std::string& longPath) {
    auto t = std::make_unique<TMenuThread>();
    t->Key = key;
    t->LongPath = longPath;
    t->MainHandle = 9;
    t->VerifiedNoted = true;
    t->Work();
    return t;
  }
  std::string In(const std::string& name) const { return FFolder->PCFolder + "/" + name; }

  std::shared_ptr<TSyncFolder> FFolder;
  std::vector<std::pair<intptr_t, uint32_t>> FPosted;
};

TEST_F(MenuWorkersTest, PathCommandsCollectThePathsBeforeTheLastBar) {
  // Only a piece that ends in a bar counts: "/c/z" has none after it and is left out, while
  // "/b/y/" is kept and loses its trailing slash.
  auto t = Run('0', "/a/x|/b/y/|/c/z");
  ASSERT_TRUE(t->PathList);
  EXPECT_EQ((std::vector<std::string>{"/a/x", "/b/y"}), *t->PathList);
  EXPECT_FALSE(t->STasks);
  EXPECT_TRUE(t->resultText.empty());
}

TEST_F(MenuWorkersTest, ItemCommandsCollectTasksButNotFilesWaitingForUpload) {
  MakeTask(*FFolder, 201, "a.txt");
  auto fresh = MakeTask(*FFolder, -5, "new.txt");
  fresh->Status = stsNew;
  fresh->Action = staUpload;
  ASSERT_TRUE(fresh->Save(SetOf({stpStatus, stpAction})));
  MakeTask(*FFolder, 202, "sub", false);

  // Three paths give one task: new.txt is still a new upload, and missing.txt has no task at all.
  auto files = Run('1', In("a.txt") + "|" + In("new.txt") + "|" + In("missing.txt") + "|");
  ASSERT_TRUE(files->STasks);
  ASSERT_EQ(1u, files->STasks->size());
  EXPECT_EQ(201, files->STasks->front()->id);

  // The synchronised folder itself stands as its root task.
  auto folders = Run('.', In("sub") + "|" + FFolder->PCFolder + "/|");
  ASSERT_TRUE(folders->STasks);
  ASSERT_EQ(2u, folders->STasks->size());
  EXPECT_EQ(202, (*folders->STasks)[0]->id);
  // The result keeps the order of the paths. The second path is the folder with a trailing slash,
  // and it comes back as the root task, whose id is the folder's own id, 100.
  EXPECT_EQ(100, (*folders->STasks)[1]->id);
}

TEST_F(MenuWorkersTest, AnUnverifiedAccountGetsOnlyTheCommandsThatNeedNoVerification) {
  Account().Verified = false;
  // The command stops at the verification message and builds no task list. The keys in the loop
  // below post no message; of those, 'b' still leaves STasks null, while 'f' and 'i' get a list
  // although a.txt has no task here.
  auto c = Run('c', In("a.txt") + "|");
  EXPECT_FALSE(c->STasks);
  ASSERT_EQ(1u, FPosted.size());
  EXPECT_EQ(MSG_NEED_VERIFICATION, FPosted[0].second);
  FPosted.clear();
  for (char key : {'b', 'f', 'i'}) {
    auto t = Run(key, In("a.txt") + "|");
    EXPECT_TRUE(FPosted.empty()) << key;
    EXPECT_EQ(key != 'b', t->STasks != nullptr) << key;
  }
}

TEST_F(MenuWorkersTest, WithoutASynchronisedFolderTheCommandFailsWithItsText) {
  // Both steps are needed to leave no folder to work on: the active folder is cleared and the list
  // is emptied too.
  Sync().SetActiveSFolder(nullptr);
  Sync().List.Clear();
  auto t = Run('1', "/x|");
  EXPECT_FALSE(t->resultText.empty());
  EXPECT_FALSE(t->STasks);
}

TEST_F(MenuWorkersTest, CopyAsksBeforeReplacingAndSkipsTheFolderItself) {
  TScopedUserInterface ui;
  const std::string outside = FHome.Str() + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/new.txt") << "new";
  std::ofstream(outside + "/same.txt") << "mine";
  std::ofstream(In("same.txt")) << "theirs";
  // One answer is scripted because one question is expected: new.txt has no counterpart in the
  // folder, same.txt does, and the folder given as its own source is passed over without a dialog.
  ui->Script(mrNo);
  TCopyThread copy({outside + "/new.txt", outside + "/same.txt", FFolder->PCFolder});
  copy.Work();
  ASSERT_EQ(1u, ui->Dialogs().size()) << "only the replacement is asked";
  EXPECT_EQ("new", ReadFile(In("new.txt")));
  EXPECT_EQ("theirs", ReadFile(In("same.txt"))) << "No leaves it";

  // The same source is copied again with Yes, which shows that the earlier No was what kept the
  // old content.
  ui->Script(mrYes);
  TCopyThread again({outside + "/same.txt"});
  again.Work();
  EXPECT_EQ("mine", ReadFile(In("same.txt")));
}

}  // namespace
