// The engine's folder list: saved and loaded again, the local ids after a
// start, the folder found for a path, the overlap checks, a missing folder
// paused rather than broken, and a new folder embedded in the desktop.
#include <gtest/gtest.h>

#include <fstream>

#include "model/uAccount.h"
#include "records/uSyncFolder.h"
#include "desktop/uMacOverlayIcon.h"
#include "desktop/uMacRegistry.h"
#include "foundation/uExceptions.h"
#include "platform/IniFile.h"
#include "platform/MainThread.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

// A fresh engine reading the database again, as at the next start.
TSync& Restart() {
  // Replaces the running engine. The new one has not read the folder list yet, so the caller runs
  // List.Load(), and a reference to the former engine's list must not be used afterwards.
  Runtime().Sync.Set(std::make_unique<TSync>());
  return Sync();
}

// Only counts the calls, so a test can tell from the numbers whether a folder was paused and
// resumed.
class TRecordingMonitor : public IFolderMonitor {
 public:
  void Start() override { ++Started; }
  void Stop() override { ++Stopped; }
  int Started = 0, Stopped = 0;
};

}  // namespace

TEST_F(SyncModelTest, FolderListIsSavedAndLoadedAgain) {
  auto main = MakeFolder(1, "Main", sfsAnalyzed);
  MakeFolder(2, "Sub", sfsNewReanalize, 1);
  main->siteSHId = 4711;
  main->HistoryUpdateHash = "h1";
  ASSERT_TRUE(Sync().List.Save(false));
  // A folder row without a root task gets one and is analysed afresh.
  TSyncFolder bare;
  // Written straight to the database, past the list and without a task, so that loading finds a
  // folder row with no root.
  bare.ID = 3;
  bare.Name = "Bare";
  bare.PCFolder = FHome.Str() + "/Bare";
  bare.SetStatus(sfsSynced);
  ASSERT_TRUE(SaveSFolder(bare, true));
  // Loading notes on the account that a new analysis is needed, so an account must exist before
  // the restart.
  Runtime().Account.Set(std::make_unique<TAccount>());

  TSync& sync = Restart();
  ASSERT_TRUE(sync.List.Load());
  const TSyncFolders folders = sync.List.Folders();
  ASSERT_EQ(3u, folders.size());
  EXPECT_EQ(1, folders[0]->ID) << "row order";
  EXPECT_EQ(4711, folders[0]->siteSHId);
  EXPECT_EQ("h1", folders[0]->HistoryUpdateHash);
  EXPECT_EQ(sfsAnalyzed, folders[0]->GetStatus());
  EXPECT_EQ(1, folders[1]->ParentID);
  // The status saved with folder 2 asked for another analysis. Loading turns it into new and sets
  // reAnalyze on the account, while folder 1 keeps its analysed status.
  EXPECT_EQ(sfsNew, folders[1]->GetStatus()) << "a folder to analyse again starts as new";
  EXPECT_TRUE(Account().reAnalyze);
  Runtime().Account.Set(nullptr);
  EXPECT_EQ(sfsNew, folders[2]->GetStatus());
  auto root = folders[2]->GetRoot();
  ASSERT_TRUE(root);
  EXPECT_EQ("Bare", root->name);
  // The root's name and directory are made from the folder's path: Bare inside the home directory.
  EXPECT_EQ(FHome.Str(), root->directory);
  EXPECT_EQ(folders[0], sync.GetActiveSFolder()) << "the first folder is the active one";
}

TEST_F(SyncModelTest, LocalIdsContinueBelowTheLowestStoredId) {
  TSyncList& list = Sync().List;
  // The first local id is -3, and each call goes one lower.
  EXPECT_EQ(-3, list.getNextCurLocalID());
  EXPECT_EQ(-4, list.getNextCurLocalID());
  EXPECT_EQ(-5, list.getNextCurLocalID());

  auto folder = MakeFolder(7, "Main", sfsAnalyzed);
  ASSERT_TRUE(Restart().List.Load());
  // The ids -3 to -5 handed out above were never stored, so after a restart the count begins at -3
  // again.
  EXPECT_EQ(-3, Sync().List.getNextCurLocalID()) << "only positive ids stored";

  MakeTask(*folder, -10, "new.txt");
  ASSERT_TRUE(Restart().List.Load());
  // The lowest stored id is now -10, so the next one is -11. Starting at -3 again would in time
  // hand out -10 a second time.
  EXPECT_EQ(-11, Sync().List.getNextCurLocalID());
  EXPECT_EQ(-12, Sync().List.getNextCurLocalID());
}

TEST_F(SyncModelTest, PathsFindTheirFolderAndOverlapsAreRefused) {
  auto main = MakeFolder(1, "Sync", sfsAnalyzed);
  auto nested = MakeFolder(2, "Sync/Sub", sfsAnalyzed, 1);
  TSyncList& list = Sync().List;
  // A folder of 0 means that none is found. The deepest folder holding the path wins, and names
  // must match whole: Sync2 is not inside Sync, and Sync/Subway belongs to folder 1 and not to
  // Sub. Case makes no difference.
  struct {
    std::string path;
    int64_t folder;
  } cases[] = {
      {FHome.Str() + "/Sync/f.txt", 1},      {FHome.Str() + "/SYNC/f.txt", 1},
      {FHome.Str() + "/Sync2/f.txt", 0},     {FHome.Str() + "/Sync/Sub/f.txt", 2},
      {FHome.Str() + "/Sync", 1},            {FHome.Str() + "/Sync/Subway/x", 1},
  };
  for (const auto& c : cases) {
    auto f = list.GetSFolder(c.path);
    EXPECT_EQ(c.folder, f ? f->ID : 0) << c.path;
  }
  EXPECT_EQ(2, list.GetSFolder(int64_t{2})->ID);
  // The folder is found in spite of the other case and the trailing slash.
  EXPECT_EQ(1, list.FindDir(FHome.Str() + "/sync/"));

  EXPECT_FALSE(list.ValidateDirectory(FHome.Str() + "/Sync/inner", true));
  EXPECT_TRUE(list.ValidateDirectory(FHome.Str() + "/Syncframe", true));
  EXPECT_TRUE(list.ValidateDirectory(FHome.Str() + "/Sync/inner", false)) << "only sub-folders without All";
  // Folder 2 has a parent, so it is a sub-folder and still blocks the paths inside it when All is
  // false.
  EXPECT_FALSE(list.ValidateDirectory(FHome.Str() + "/Sync/Sub/x", false));

  struct {
    const char* path;
    const char* reason;  // empty: accepted
  } overlaps[] = {
      {"/Sync", "it is already"}, {"/Sync/Sub/deeper", ""}, {"", "subfolder"}, {"/Syn", ""},
  };
  for (const auto& o : overlaps) {
    TSyncFolder candidate;
    candidate.ID = 99;
    candidate.Name = "X";
    candidate.PCFolder = FHome.Str() + o.path;
    if (*o.reason == '\0') {
      EXPECT_NO_THROW(CheckIfAlreadySync(candidate)) << o.path;
    } else {
      try {
        CheckIfAlreadySync(candidate);
        // Reached only when no exception came. Any exception of another type leaves this block and
        // fails the test as well.
        ADD_FAILURE() << "accepted " << o.path;
      } catch (const TSyncException& e) {
        EXPECT_NE(std::string(e.what()).find(o.reason), std::string::npos) << e.what();
      }
    }
  }
}

// An unmounted volume or a removed disk: the folder is paused and reported;
// its rows, its status and its place in the list stay for its return.
TEST_F(SyncModelTest, MissingTopLevelFolderIsPausedAndReportedNeverEmptied) {
  TScopedUserInterface ui;
  auto monitor = std::make_shared<TRecordingMonitor>();
  // The factory returns the same monitor on every call, so its counters run on through the pause
  // and the resume.
  ModelServices().CreateFolderMonitor = [&](TSyncFolder&) { return monitor; };
  auto folder = MakeFolder(1, "Volume", sfsAnalyzed);
  MakeTask(*folder, 10, "a.txt");
  StartMonitor(*folder);
  ASSERT_EQ(1, monitor->Started);
  ASSERT_TRUE(CheckExist(*folder));

  // Renaming takes the folder away from its path with its content intact, and the rename further
  // down brings it back.
  fs::rename(folder->PCFolder, FHome.Str() + "/unmounted");
  EXPECT_FALSE(CheckExist(*folder));
  EXPECT_TRUE(folder->GetPaused());
  EXPECT_EQ(1, monitor->Stopped);
  EXPECT_EQ(sfsAnalyzed, folder->GetStatus());
  EXPECT_EQ(folder, Sync().List.GetSFolder(int64_t{1}));
  EXPECT_TRUE(TSyncList::GetSTask(true, 10)) << "the tasks stay";
  EXPECT_TRUE(TSyncList::GetSTask(false, 1)) << "and the root task";
  EXPECT_TRUE(DB().GetSFolderById(1)) << "and the folder row";
  auto root = folder->GetRoot();
  // The result is null and not an empty list, which would look as if the user had deleted every
  // file.
  EXPECT_FALSE(GetLocalItems(*root, true)) << "a missing folder does not list as empty";
  // The message arrives through the main thread's queue, so the queue has to be run here, for five
  // seconds at most, before the posted messages are searched.
  platform::ProcessMainQueueUntil([&] { return !ui->Posted().empty(); }, 5000);
  bool reported = false;
  for (const auto& p : ui->Posted())
    if (p.Msg == MSG_SYNC_FOLDER_MISSING && p.Hi == 0 && p.Lo == 1) reported = true;
  EXPECT_TRUE(reported);

  // Back again: the folder resumes where it was.
  fs::rename(FHome.Str() + "/unmounted", folder->PCFolder);
  EXPECT_TRUE(CheckExist(*folder));
  Resume(*folder);
  EXPECT_FALSE(folder->GetPaused());
  // One start from StartMonitor and one from Resume.
  EXPECT_EQ(2, monitor->Started);
}

TEST_F(SyncModelTest, EmbedLinksANewFolderWithTheDesktop) {
  TScopedUserInterface ui;
  // The scripted interface gets a registry kept in the test's data directory, where Embed writes
  // the folder's path and the test reads it back.
  ui->Registry = CreateRegistryInstance(FDataDir);
  Desktop().ShellIcon = std::make_unique<TShellIcon>();
  auto badges = std::make_shared<TNoOverlayIcon>();
  // The test keeps its own pointer to the badges, so it can read the flags that Embed sets on
  // them.
  Desktop().ShellIcon->ShareMem = badges;
  auto folder = MakeFolder(42, "Main", sfsNew);
  // The user excluded "My Music" by hand: it is not made again.
  auto music = MakeTask(*folder, 50, "my music", false);
  music->stopType = sstManually;
  ASSERT_TRUE(music->Save(SetOf({stpStopType})));

  ASSERT_TRUE(Embed(*folder, true, false));

  EXPECT_EQ(folder->PCFolder, ui->Registry->GetSyncFolderPath(42));
  EXPECT_TRUE(badges->GetActive());
  EXPECT_TRUE(badges->GetUpdateAll());
  EXPECT_EQ(42, Sync().currentDirID.load());
  EXPECT_TRUE(Desktop().linked());
  for (const char* made : {"My Video", "My Photo", "My Books", "My Documents"})
    EXPECT_TRUE(fs::is_directory(folder->PCFolder + "/" + made)) << made;
  for (const char* notMade : {"My Music", "My Media", "My Screenshots"})
    EXPECT_FALSE(fs::exists(folder->PCFolder + "/" + notMade)) << notMade;

  const std::string shortcut = folder->PCFolder + "/100GB Storage.url";
  ASSERT_TRUE(fs::exists(shortcut)) << "an account that is not premium gets the shortcut";
  auto ini = platform::TIniFile::Load(shortcut);
  EXPECT_EQ("https://www.brelvo.com", ini.ReadString("DEFAULT", "BASEURL", ""));
  EXPECT_EQ("19,2", ini.ReadString("{000214A0-0000-0000-C000-000000000046}", "Prop3", ""));
  EXPECT_NE(std::string::npos, ini.ReadString("InternetShortcut", "URL", "").find("/payment.jsp"));
  EXPECT_EQ("0", ini.ReadString("InternetShortcut", "HotKey", ""));
  EXPECT_FALSE(ini.Get("InternetShortcut", "IconFile")) << "no icon file beside the program";

  // Undoes the registration: the path written by Embed under id 42 reads as empty again.
  ASSERT_TRUE(UnEmbed(*folder));
  EXPECT_EQ("", ui->Registry->GetSyncFolderPath(42));
}

TEST_F(SyncModelTest, SharedWithMeNeedsAnActiveFolderAndCreateSFolderLeavesNothingOnFailure) {
  // No folder was made, so there is no active one to hold the shared items. The lookup by the
  // special id must return nothing as well, not fail.
  EXPECT_FALSE(Sync().List.GetSharedWithMeSTask());
  EXPECT_FALSE(TSyncList::GetSTask(false, SharedWithMeID));

  bool created = false;
  EXPECT_ANY_THROW(Sync().List.CreateSFolder("New", FHome.Str() + "/New", 0, 0, 0, created, 0))
      << "no service to create the folder on";
  // The failure must leave nothing half made: no entry in the list, no row in the database and no
  // directory on the disk.
  EXPECT_EQ(0, Sync().List.Count());
  EXPECT_EQ(0, DB().GetSFolders().Count());
  EXPECT_FALSE(fs::exists(FHome.Str() + "/New"));
}

TEST_F(SyncModelTest, BreakingAFolderRemovesItsRowsButNotItsHolders) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  MakeTask(*folder, 10, "a.txt");
  OnWorker([&] { BreakSynchronization(*folder, true); });
  EXPECT_EQ(0, Sync().List.Count());
  // The local pointer keeps the object alive after the list has let go of it. Its deleted status
  // is how a holder can tell that the folder is gone.
  EXPECT_EQ(sfsDeleted, folder->GetStatus()) << "the holder's object is still there";
  EXPECT_FALSE(TSyncList::GetSTask(true, 10));
  EXPECT_FALSE(DB().GetSFolderById(1));
  // Breaking the synchronisation removes the records of the folder and its tasks, not the user's
  // directory.
  EXPECT_TRUE(fs::is_directory(folder->PCFolder)) << "the local folder itself stays";
}
