/*
 * Checks what unlinking an account removes from this computer and what it must leave alone. The
 * fixture points the account's folder into the data folder, the tests plant files, registry
 * sections and sync folders, and Unlink() runs the worker to its end. A finished job sets
 * activeRootName to the default root name and a refused one leaves it as it was, which is how the
 * tests tell them apart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/uMacRegistry.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "records/uMyItem.h"
#include "model/uThreads.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "tests/acthreads/ActThreadsFixture.h"
#include "tests/support/ScriptedUserInterface.h"

namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty text, so a check that something is absent proves little without
// one that something else is present.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream is destroyed at the end of the statement, so the text is on disk when the
  // function returns.
  std::ofstream(p, std::ios::binary) << text;
}

std::shared_ptr<TSyncFolder> AddSyncFolder(int64_t id, TSyncFolderStatus status) {
  auto folder = std::make_shared<TSyncFolder>();
  folder->ID = id;
  folder->SetStatus(status);
  // The list and the caller share the folder, so a test can still compare the pointer after the
  // list has changed.
  Sync().List.Add(folder);
  return folder;
}

}  // namespace

class UnlinkTest : public ActThreadsFixture {
 protected:
  void SetUp() override {
    // Has to run first, since it prepares the data folder that the path below is built from. The
    // path is set here, but the folder itself is left for the tests to make.
    ActThreadsFixture::SetUp();
    FUserDir = fs::path(FDataDir) / Login;
    Desktop().Path.myUserDir = FUserDir.string();
  }
  // True means that the thread ran to its end, not that anything was removed: a refused unlink
  // returns true as well.
  bool Unlink() {
    auto* thread = new TUnlinkAccountThread();
    thread->sourceHandle = Window;
    return RunToEnd(thread);
  }
  fs::path FUserDir;
};

TEST_F(UnlinkTest, TakesEveryLocalTraceOfTheAccountAway) {
  TScopedUserInterface ui;
  ui->Registry = CreateRegistryInstance(FDataDir, [] { return std::string(Login); });
  const std::string mine = TRegistry::UserSectionName(Login);
  const std::string other = TRegistry::UserSectionName("bob@example.org");
  WriteAll(fs::path(FDataDir) / "registry.ini", "[" + other + "]\nExitDlg=1\n\n[" + mine + "]\nExitDlg=1\n");
  WriteAll(FUserDir / "sync.db", "rows");
  WriteAll(FUserDir / "sub" / "a.txt", "a");

  TAccount& account = Account();
  for (const char* name : {"Docs", "Photos"}) {
    TMyItem folder;
    folder.isFile = false;
    folder.name = name;
    ASSERT_TRUE(account.List->AddDir(folder, true));
  }
  account.Space = 1000;
  account.FreeSpace = 400;
  account.MaxFileSize = 50;
  std::shared_ptr<TSyncFolder> deleted = AddSyncFolder(11, sfsDeleted);
  AddSyncFolder(12, sfsSynced);
  // An analysis that never ends is waited for a bounded time only.
  AddSyncFolder(13, sfsAnalyzing);

  ASSERT_TRUE(Unlink());

  EXPECT_EQ(account.List->Dirs.Count(), 0);
  EXPECT_EQ(account.Space.load(), 0);
  EXPECT_EQ(account.FreeSpace.load(), 0);
  EXPECT_EQ(account.MaxFileSize.load(), 0);
  // Of the three folders added, 12 and 13 are taken out and 11 stays; the next line confirms that
  // it is the very same object.
  ASSERT_EQ(Sync().List.Count(), 1) << "a folder already marked deleted is neither broken nor freed";
  EXPECT_EQ(Sync().List.Folders().front(), deleted);
  // Folder 13 stays in analysis, so the whole waiting limit has to pass before the job goes on.
  EXPECT_GE(FClock->TotalSleptMs(), TUnlinkAccountThread::AnalysisWaitMs);
  EXPECT_FALSE(fs::exists(FUserDir));
  EXPECT_TRUE(fs::exists(FDataDir)) << "only the account's sub-folder goes";
  EXPECT_EQ(ReadAll(fs::path(FDataDir) / "registry.ini").find(mine), std::string::npos);
  // The other account's section must survive; this also proves that the file was not simply
  // emptied or deleted.
  EXPECT_NE(ReadAll(fs::path(FDataDir) / "registry.ini").find(other), std::string::npos);
  EXPECT_EQ(Sync().activeRootName, "Brelvo");
  EXPECT_EQ(CountPosted(Window, MSG_SET_PROCESSING_STATUS, psUnlinkAccount, 1), 1u);
  EXPECT_EQ(CountPosted(Window, MSG_FILL_SPACE_BAR, 0, 0), 1u);
}

// With no account folders and no sync folders the lists are empty, and the job must still reach
// the removal of files.
TEST_F(UnlinkTest, WithoutFoldersStillRemovesTheDataFolder) {
  WriteAll(FUserDir / "sync.db", "rows");
  ASSERT_TRUE(Unlink());
  EXPECT_FALSE(fs::exists(FUserDir));
  EXPECT_EQ(Sync().activeRootName, "Brelvo");
}

// Whatever sits at the account's folder, nothing outside a real sub-folder
// of the data folder is ever deleted.
TEST_F(UnlinkTest, NeverDeletesThroughALinkOrOutsideTheDataFolder) {
  struct TCase {
    const char* what;
    bool link;             // a symbolic link planted at the account's folder
    const char* target;    // relative to the home folder
    bool accountDirIsTarget;  // the account's folder points at target itself
  };
  const TCase cases[] = {
      {"a link to a folder outside the data folder", true, "outside", false},
      {"a link to another folder inside the data folder", true, ".Brelvo/other", false},
      {"an account folder set outside the data folder", false, "elsewhere", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = FHome.Path() / c.target;
    WriteAll(target / "keep.txt", "keep");
    // remove_all deletes a symbolic link itself and does not follow it, so the link of the
    // previous row goes while its target stays, and the path is free for the next link.
    fs::remove_all(FUserDir);
    if (c.link) fs::create_directory_symlink(target, FUserDir);
    Desktop().Path.myUserDir = c.accountDirIsTarget ? target.string() : FUserDir.string();
    // A successful unlink would overwrite this marker, so finding it unchanged shows that the job
    // stopped at the refusal.
    Sync().activeRootName = "before";

    ASSERT_TRUE(Unlink());

    EXPECT_EQ(ReadAll(target / "keep.txt"), "keep");
    if (c.link) {
      // The planted link has to remain too: the refusal comes before anything at that path is
      // touched.
      EXPECT_TRUE(fs::is_symlink(FUserDir));
    }
    EXPECT_EQ(Sync().activeRootName, "before") << "the refusal ends the job";
  }
  // Three rows, each refused and logged once.
  EXPECT_EQ(CountLinesWith(LogLines(), "TUnlinkAccountThread.Execute"), 3u);
}
