// Local changes reach the service: real file operations in a synchronised
// folder, the real monitor (inotify), event queue, worker, appliers and
// uploads against the loopback stand-in. After each step the service's tree
// equals the local one.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "foundation/uLocalProc.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uDownloadTask.h"
#include "records/uFileID.h"
#include "records/uModelServices.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncFolderHistory.h"
#include "sync/uSyncQueueWorker.h"
#include "tests/support/CallPatches.h"
#include "tests/support/HeldGate.h"
#include "tests/support/HeldSleeper.h"
#include "tests/support/PinnedClock.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/SyncFixture.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace fs = std::filesystem;

namespace {

// Holds the stand-in's answer to the next segment post until released, at
// the latest after a minute or when it goes out of scope.
class THeldPost {
 public:
  explicit THeldPost(fakeservice::TFakeAccount& service) {
    fakeservice::TFakeAccount::TSegmentFault hold;
    hold.Before = [arrived = FArrived, release = FRelease] {
      *arrived = true;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!*release && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    service.SetSegmentFault(1, hold);
  }
  ~THeldPost() { Release(); }
  THeldPost(const THeldPost&) = delete;
  THeldPost& operator=(const THeldPost&) = delete;
  bool Arrived() const { return *FArrived; }
  void Release() { *FRelease = true; }

 private:
  // Shared with the stand-in's thread, which may outlive a failed step.
  std::shared_ptr<std::atomic<bool>> FArrived = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> FRelease = std::make_shared<std::atomic<bool>>(false);
};

class LocalChangesTest : public SyncFixture {
 protected:
  bool InRecycleBin(int64_t id) {
    auto item = Service().Item(id);
    return item && item->Removed;
  }
  // Runs passes of the event queue (an event waits while its file is fresh)
  // until the condition holds; false when it did not within a minute.
  bool HandleQueuedEvents(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() || ThreadCount().SyncQueue > 0 || Folder()->QueueInProcess) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (ThreadCount().SyncQueue == 0) StartQueue(*Folder());
      platform::CheckSynchronize(20);
    }
    return true;
  }
  // Holds the local events back: unread by the monitor, or read and queued
  // with the worker kept waiting.
  ::testing::AssertionResult HoldEvents(bool monitor) {
    if (monitor) return HoldMonitorReading(true) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    Folder()->QueueInProcess = true;
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult ReleaseEvents(bool monitor) {
    if (monitor) return HoldMonitorReading(false) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    if (!WaitForMonitor()) return ::testing::AssertionFailure() << "the monitor did not read the events";
    Folder()->QueueInProcess = false;
    return ::testing::AssertionSuccess();
  }
  // The comparison with the disk that the monitor asks for after a burst of
  // changes in a folder ("" for the synchronised folder), on a thread of its
  // own as the monitor's handler runs it.
  void CompareLocally(const std::string& rel) {
    const fs::path path = rel.empty() ? fs::path(Root()) : fs::path(LocalPath(rel));
    std::atomic<bool> done{false};
    std::thread compare([&] {
      ModelServices().Engine->AnalyzeLocalSubTasks(path.filename().string(), path.parent_path().string());
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done) {
      // A comparison that does not end is stopped as the program's exit would.
      if (std::chrono::steady_clock::now() > deadline) Desktop().stopProcess = true;
      platform::CheckSynchronize(20);
    }
    compare.join();
  }
  // Stores the tasks of a folder `dir` at the root and of its 5-byte file
  // "notes", both still to be sent, as a run that ended first leaves them.
  void StoreUnsentFolderWithFile(const std::string& dir, TSyncTaskStatus folderStatus, TSyncTask& folder,
                                 TSyncTask& file) {
    UnsentTask(folder, dir, Root(), Folder()->ID, false);
    folder.Status = folderStatus;
    ASSERT_TRUE(folder.Save(0, true));
    UnsentTask(file, "notes", LocalPath(dir), folder.id, true);
    file.size = 5;
    ASSERT_TRUE(file.Save(0, true));
  }

  // The file "a.txt" and the folder "box" (holding "in.txt") that the tests
  // of refused moves move into "docs": their ids.
  std::pair<int64_t, int64_t> SeedItemsToMove() {
    const int64_t file = SeedFile("a.txt", "the moved file");
    const int64_t folder = SeedFolder("box");
    SeedFile("box/in.txt", "in the moved folder");
    return {file, folder};
  }
  // Both moved into "docs" and handled until idle, no history pass run:
  // what the web did before stays unread here.
  ::testing::AssertionResult MoveIntoDocsUnread() {
    HistoryPass = [] { return false; };
    Start();
    RenameLocal("a.txt", "docs/a.txt");
    RenameLocal("box", "docs/box");
    const bool idle = RunUntilIdle();
    HistoryPass = {};
    if (!idle) return ::testing::AssertionFailure() << "the moves were not handled";
    return ::testing::AssertionSuccess();
  }
  // The service ids and names of the items in "docs" here other than the
  // two given: the moved items under conflicted copies' names.
  std::map<int64_t, std::string> CopiesInDocs(const std::string& kept1, const std::string& kept2) {
    std::map<int64_t, std::string> copies;
    for (const auto& entry : fs::directory_iterator(LocalPath("docs"))) {
      const std::string name = entry.path().filename().string();
      if (name != kept1 && name != kept2) copies[RemoteId("docs/" + name)] = name;
    }
    return copies;
  }
};

TEST_F(LocalChangesTest, AnAnalysedFolderWithoutChangesStaysAsItIs) {
  SeedFolder("docs");
  SeedFile("docs/a.txt", "alpha");
  SeedFile("b.txt", "beta");
  EXPECT_TRUE(Synced());
  EXPECT_EQ(3u, ServiceTree().size());
}

TEST_F(LocalChangesTest, NewFilesAndFoldersAreCreatedOnTheService) {
  SeedFolder("docs");
  WriteLocal("new.txt", "fresh");
  WriteLocal("empty.txt", "");
  WriteLocal("docs/inner.txt", std::string(70000, 'i'));
  MakeLocalDir("made");
  ASSERT_TRUE(Synced());
  WriteLocal("made/deep.txt", "deep");
  MakeLocalDir("made/sub");
  WriteLocal("made/sub/deeper.txt", "deeper");
  EXPECT_TRUE(Synced());
}

TEST_F(LocalChangesTest, EditsAreUploadedAlsoWhenTheSizeStaysTheSame) {
  const int64_t id = SeedFile("a.txt", "aaaa");
  WriteLocal("a.txt", "bbbb");
  ASSERT_TRUE(Synced());
  WriteLocal("a.txt", "cccc");
  ASSERT_TRUE(Synced());
  WriteLocal("a.txt", "a longer text");
  ASSERT_TRUE(Synced());
  // One file, changed in place: never a second item.
  EXPECT_EQ(id, RemoteId("a.txt"));
}

TEST_F(LocalChangesTest, AnEditorsAtomicSaveIsAnUpdateOfTheSameItem) {
  const int64_t id = SeedFile("notes.md", "first draft");
  AtomicSaveLocal("notes.md", "second draft");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("notes.md"));
  AtomicSaveLocal("notes.md", "third  draft");  // the same size
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("notes.md"));
}

TEST_F(LocalChangesTest, RenamesAndMovesKeepTheServiceItems) {
  SeedFolder("one");
  SeedFolder("two");
  const int64_t file = SeedFile("one/a.txt", "content of a");
  const int64_t folder = SeedFolder("one/inner");
  SeedFile("one/inner/c.txt", "content of c");

  RenameLocal("one/a.txt", "one/b.txt");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(file, RemoteId("one/b.txt"));

  RenameLocal("one/b.txt", "two/b.txt");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(file, RemoteId("two/b.txt"));

  RenameLocal("one/inner", "one/renamed");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(folder, RemoteId("one/renamed"));

  RenameLocal("one/renamed", "two/renamed");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(folder, RemoteId("two/renamed"));
  // The folder's content went along and is still known under its new path.
  WriteLocal("two/renamed/c.txt", "changed c");
  EXPECT_TRUE(Synced());
}

// A file written on and on (a growing log) waits for its quiet moment
// without holding back the changes of other files behind it.
TEST_F(LocalChangesTest, AFileStillBeingWrittenHoldsBackOnlyItsOwnEvents) {
  SeedFolder("docs");
  SeedFile("docs/edited.txt", "first");
  SeedFile("docs/renamed.txt", "renamed");
  SeedFile("docs/deleted.txt", "deleted");
  SetLocalFileQuietPeriod(1000);
  WriteLocal("growing.log", "start\n");
  std::atomic<bool> stop{false};
  std::thread appender([&] {
    for (int i = 0; !stop; ++i) {
      std::ofstream(LocalPath("growing.log"), std::ios::app) << "line " << i << "\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  struct TJoin {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~TJoin() {
      stop = true;
      thread.join();
    }
  } join{stop, appender};
  ASSERT_TRUE(WaitForMonitor());
  WriteLocal("docs/new.txt", "new");
  WriteLocal("docs/edited.txt", "second");
  RenameLocal("docs/renamed.txt", "docs/now.txt");
  RemoveLocal("docs/deleted.txt");
  EXPECT_TRUE(WaitUntil([&] {
    return RemoteId("docs/new.txt") != 0 && RemoteId("docs/now.txt") != 0 && RemoteId("docs/deleted.txt") == 0 &&
           ServiceTree().count("docs/edited.txt") && ServiceTree().at("docs/edited.txt").Size == 6;
  })) << TreesMatch().message();
  stop = true;
  EXPECT_TRUE(Synced());
}

// A file renamed or moved over another synced file takes its place: the
// other's service file gets the content, and the moved file's old place
// leaves the service.
TEST_F(LocalChangesTest, AFileRenamedOrMovedOverAnotherReplacesItAndLeavesItsOldPlace) {
  const struct {
    const char* from;
    const char* over;
  } kCases[] = {{"r.txt", "s.txt"}, {"a.txt", "d/a.txt"}};
  SeedFolder("d");
  std::map<std::string, int64_t> kept;
  for (const auto& c : kCases) {
    SeedFile(c.from, std::string("moved from ") + c.from);
    kept[c.over] = SeedFile(c.over, "replaced");
  }
  // The update comes with the move: the files were written just now.
  SetLocalFileQuietPeriod(0);
  for (const auto& c : kCases) RenameLocal(c.from, c.over);
  EXPECT_TRUE(Synced());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(0, RemoteId(c.from));
    EXPECT_EQ(kept[c.over], RemoteId(c.over));
  }
}

// The monitor's comparison of both folders comes while the move it saw still
// waits in the queue (the worker held, as during a change-history pass): the
// folder missing where it was is not deleted, the one where it now is not
// uploaded as new; the worker then moves the service's items.
TEST_F(LocalChangesTest, AComparisonWhileAMoveIsQueuedLeavesItToTheQueue) {
  SeedFolder("one");
  SeedFolder("two");
  const int64_t folder = SeedFolder("one/inner");
  const int64_t file = SeedFile("one/inner/c.txt", "content of c");
  Start();
  Folder()->QueueInProcess = true;
  RenameLocal("one/inner", "two/inner");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_GT(TSyncQueue().TasksCount(), 0) << "the move waits in the queue";
  CompareLocally("one");
  CompareLocally("two");
  EXPECT_TRUE(TSyncList::GetSTask(false, folder)) << "not deleted";
  EXPECT_TRUE(TSyncList::GetSTask(true, file)) << "not deleted";
  EXPECT_FALSE(Sync().List.GetSTask("inner", LocalPath("two"), false, satBoth)) << "not registered as new";
  Folder()->QueueInProcess = false;
  EXPECT_TRUE(Synced());
  EXPECT_EQ(folder, RemoteId("two/inner"));
  EXPECT_EQ(file, RemoteId("two/inner/c.txt"));
  EXPECT_FALSE(InRecycleBin(folder));
  EXPECT_FALSE(InRecycleBin(file));
}

// A file whose new version waits for its download may be missing for a
// moment (a local edit is set aside under a conflict name first): the
// comparison leaves it to the download instead of deleting it on the service.
TEST_F(LocalChangesTest, AComparisonLeavesAFileWithADownloadDue) {
  SeedFolder("d");
  const int64_t id = SeedFile("d/a.txt", "the old version");
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  task->Status = stsUpdated;
  task->Action = staDownload;
  ASSERT_TRUE(task->Save(SetOf({stpStatus, stpAction})));
  // Nothing watches the folder yet: no event tells of it.
  fs::rename(LocalPath("d/a.txt"), LocalPath("d/a (conflicted copy).txt"));
  CompareLocally("d");
  task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task) << "not deleted";
  EXPECT_EQ(staDownload, task->Action);
}

// The events of the program's own download must not hide the user's edit
// that follows it.
TEST_F(LocalChangesTest, AnEditRightAfterADownloadIsUploaded) {
  SeedFile("a.txt", "first");
  ASSERT_TRUE(RemoteUpdate("a.txt", "from the other computer"));  // replaces a.txt
  ASSERT_TRUE(RemoteAddFile("b.txt", "new on the service") != 0);  // lands where nothing was
  ASSERT_TRUE(Synced());
  for (const char* name : {"a.txt", "b.txt"}) {
    SCOPED_TRACE(name);
    WriteLocal(name, std::string("mine, in ") + name);
    EXPECT_TRUE(Synced());
  }
}

// An edit whose new figures were stored while the next step of its handling
// was not (a run ended between the two, or the database refused that step):
// the edit is still sent, not taken for a file in step with the service,
// also when the web deletes the file before the edit is looked at again
// (found by the randomised two-client test, seed 425: the web's deletion
// took the edit as an unchanged file).
TEST_F(LocalChangesTest, AnEditWhoseHandlingStoppedAfterItsFiguresWereStoredIsSent) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFile("a.txt", "first");
  SeedFile("b.txt", "first");
  Start();
  ASSERT_TRUE(Synced());
  // The save after the one that takes the edit's checksum fails, once.
  std::string failing;
  std::atomic<int> stage{0};
  TRowsPatch rows;
  rows.OnWriteSTask = [&](TRowWrite how, const TSyncTask& t, uint32_t columns, int64_t oldId) {
    if (how == rwUpdate && columns != 0 && t.isFile && t.name == failing) {
      if (stage == 0 && (columns & SetOf({stpMD5})) != 0) {
        stage = 1;
      } else if (stage == 1) {
        stage = 2;
        throw TDBException("the run ends here");
      }
    }
    return rows.Prev().WriteSTask(how, t, columns, oldId);
  };
  for (const bool webDeletes : {false, true}) {
    const std::string name = webDeletes ? "b.txt" : "a.txt";
    SCOPED_TRACE(webDeletes ? "the web deletes the file meanwhile" : "the edit alone");
    const std::string edit = "edited here: " + name;
    failing = name;
    stage = 0;
    // The monitor starts no pass of its own: one pass stops the handling,
    // and a second one, before the web's deletion, would send the edit.
    Folder()->QueueInProcess = true;
    WriteLocal(name, edit);
    // Written a while ago: no longer taken for a file still being written.
    fs::last_write_time(LocalPath(name), fs::file_time_type::clock::now() - std::chrono::seconds(10));
    ASSERT_TRUE(WaitForMonitor());
    Folder()->QueueInProcess = false;
    ASSERT_TRUE(RunQueuePass());
    ASSERT_EQ(2, stage.load()) << "the edit's handling was never stopped";
    if (webDeletes) {
      ASSERT_TRUE(RemoteDelete(name));
      ASSERT_TRUE(RunHistoryPass());
    }
    EXPECT_TRUE(Synced());
    EXPECT_EQ(edit, ReadLocal(name));
    EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(edit)]);
  }
}

// A file deleted and, within the seconds that pair a move, a new file of its
// name made in another folder, with a third change between them: the third
// is not taken for the arrival of a move and lost, and the deletion and the
// new file each reach the service (found by the randomised two-client test,
// seed 21).
TEST_F(LocalChangesTest, AChangeBetweenADeletionAndANewFileOfItsNameElsewhereIsSent) {
  SeedFolder("docs");
  SeedFile("a.txt", "first");
  Start();
  Folder()->QueueInProcess = true;
  RemoveLocal("a.txt");
  WriteLocal("Readme", "made between the two");
  WriteLocal("docs/a.txt", "another file of the name");
  ASSERT_TRUE(WaitForMonitor());
  Folder()->QueueInProcess = false;
  EXPECT_TRUE(Synced());
}

// A new file renamed or moved before a pass saw it arrives at its last place
// (found by the randomised two-client test, seeds 4 and 5).
TEST_F(LocalChangesTest, ANewFileRenamedOrMovedAtOnceArrivesAtItsLastPlace) {
  SeedFolder("docs");
  Start();
  const std::pair<const char*, const char*> cases[] = {
      {"Readme", "x y z.md"}, {"docs/b.txt", "docs/c d.txt"}, {"a.txt", "docs/a.txt"}};
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(std::string(from) + " -> " + to);
    WriteLocal(from, std::string(40000, *from));
    RenameLocal(from, to);
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(RunQueuePass());
    EXPECT_TRUE(Synced());
    EXPECT_GT(RemoteId(to), 0);
  }
}

// A file edited again while its upload waits on a post that hangs: the
// edit ends that transfer, and the file is sent again with its new content
// even though the old transfer is still winding down (found by the
// randomised two-client test, seed 22).
TEST_F(LocalChangesTest, AFileEditedWhileItsUploadHangsIsSentAgainWithTheEdit) {
  SeedFile("synced.txt", "as both sides had it");
  Start();
  for (const char* name : {"new.txt", "synced.txt"}) {
    SCOPED_TRACE(name);
    THeldPost post(Service());
    WriteLocal(name, "first words");
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(HandleQueuedEvents([&] { return post.Arrived(); })) << "the upload did not post";
    WriteLocal(name, "second words, longer");
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(HandleQueuedEvents([] { return synctest::QueueEmpty(); }));
    post.Release();
    EXPECT_TRUE(Synced());
  }
}

// A new file renamed while its upload waits on a post that hangs: the
// service's unfinished file took the new name, but the task was stored
// under the upload's id, which named no row, so the file stayed under its
// old name here. Its deletion then found no task, the upload was never
// withdrawn, and a folder made in its place was refused by the service
// until it was excluded (found by the randomised two-client test, seed 42).
TEST_F(LocalChangesTest, ANewFileRenamedWhileItsUploadHangsCanBeReplacedByAFolder) {
  Start();
  THeldPost post(Service());
  WriteLocal("9 data.bin", std::string(100000, 'd'));
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(HandleQueuedEvents([&] { return post.Arrived(); })) << "the upload did not post";
  RenameLocal("9 data.bin", "b.txt");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(HandleQueuedEvents([] { return synctest::QueueEmpty(); }));
  RemoveLocal("b.txt");
  MakeLocalDir("b.txt");
  WriteLocal("b.txt/x y z.md", "inside");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(HandleQueuedEvents([] { return synctest::QueueEmpty(); }));
  post.Release();
  EXPECT_TRUE(Synced());
}

// A file or folder the client has not registered yet (made while the
// program was not running, its start's comparison still to come) and
// renamed arrives under its new name (found by the randomised two-client
// test, seed 2).
TEST_F(LocalChangesTest, AnItemNotYetRegisteredAndRenamedArrivesUnderItsNewName) {
  fs::create_directories(LocalPath("made/inner"));
  std::ofstream(LocalPath("made/inner/c.txt")) << "below";
  std::ofstream(LocalPath("Readme")) << "made while the program was not running";
  Start();
  RenameLocal("Readme", "x y z.md");
  RenameLocal("made", "renamed");
  EXPECT_TRUE(Synced());
  EXPECT_GT(RemoteId("x y z.md"), 0);
  EXPECT_GT(RemoteId("renamed/inner/c.txt"), 0);
}

// A file renamed here after another computer deleted it, before this
// client heard of the deletion: the service refuses the rename, and the
// deletion then takes the file under its new name as it would under the
// old (found by the randomised two-client test, seed 2). The user has
// chosen to delete here what is deleted elsewhere.
TEST_F(LocalChangesTest, ARenameOfAFileDeletedOnTheServiceEndsWithTheDeletion) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFile("a.txt", "deleted elsewhere");
  SeedFile("c.txt", "kept");
  Start();
  ASSERT_TRUE(RemoteDelete("a.txt"));
  RenameLocal("a.txt", "A.txt");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  EXPECT_TRUE(Synced());
  EXPECT_FALSE(fs::exists(LocalPath("A.txt")));
}

// Names changed only in letter case while the program was not running
// reach the service through the comparison at its next start (found by the
// randomised two-client test, seed 2).
TEST_F(LocalChangesTest, CaseOnlyRenamesMadeWhileTheClientWasDownReachTheService) {
  const int64_t docs = SeedFolder("docs");
  const int64_t inner = SeedFile("docs/inner.txt", "inside");
  const int64_t file = SeedFile("data.bin", "some data");
  const int64_t both = SeedFile("docs/Both.txt", "renamed with its folder");
  fs::rename(LocalPath("docs/Both.txt"), LocalPath("docs/both.txt"));
  fs::rename(LocalPath("docs"), LocalPath("Docs"));
  fs::rename(LocalPath("data.bin"), LocalPath("Data.bin"));
  Start();
  ASSERT_TRUE(AnalyseFolder());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(docs, RemoteId("Docs"));
  EXPECT_EQ(inner, RemoteId("Docs/inner.txt"));
  EXPECT_EQ(file, RemoteId("Data.bin"));
  EXPECT_EQ(both, RemoteId("Docs/both.txt"));
}

// The same names renamed on the web before this client started: the
// service's rename meets the item on the disk under its new letter case, not
// under the name its task holds. The item follows the service's rename; left
// where it was, the comparison took it for a new item and the service's
// renamed item for one deleted here (found by the randomised two-client
// test, seed 267).
TEST_F(LocalChangesTest, AServiceRenameOfAnItemRenamedHereInCaseOnlyRenamesIt) {
  const int64_t folder = SeedFolder("\xC3\xA9t\xC3\xA9");
  const int64_t inner = SeedFile("\xC3\xA9t\xC3\xA9/b c.txt", "inside");
  const int64_t file = SeedFile("a.txt", "some data");
  fs::rename(LocalPath("\xC3\xA9t\xC3\xA9"), LocalPath("\xC3\x89t\xC3\xA9"));
  fs::rename(LocalPath("a.txt"), LocalPath("A.txt"));
  ASSERT_TRUE(RemoteRename("\xC3\xA9t\xC3\xA9", "2 zeta"));
  ASSERT_TRUE(RemoteRename("a.txt", "b.txt"));
  Start();
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(AnalyseFolder());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(folder, RemoteId("2 zeta"));
  EXPECT_EQ(inner, RemoteId("2 zeta/b c.txt"));
  EXPECT_EQ(file, RemoteId("b.txt"));
  EXPECT_EQ(3u, ServiceTree().size());
}

// A new local folder whose name another computer has just given a folder of
// its own, before this client heard of it: the two are one folder, with
// the contents of both (found by the randomised two-client test, seed 5).
TEST_F(LocalChangesTest, ANewFolderMeetingOneOfTheSameNameOnTheServiceMergesWithIt) {
  Start();
  const int64_t theirs = RemoteAddFolder("sub dir");
  RemoteAddFolder("sub dir/docs");
  RemoteAddFile("sub dir/docs/x y z.md", "theirs");
  MakeLocalDir("sub dir");
  MakeLocalDir("sub dir/sub dir");
  WriteLocal("sub dir/sub dir/data.bin", "mine");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(theirs, RemoteId("sub dir"));
  EXPECT_EQ(5u, LocalTree().size());
}

// A new folder's sub-folder moved out before the worker got to the folder,
// while the web made a sub-folder of that name in its own folder of the
// name: the merge brings the web's sub-folder down at the place the move
// left, and the move's queued events are about the folder moved out, not
// about that one (it stayed here, unknown, the web's folder went with the
// move: found by the randomised two-client test, seed 750).
TEST_F(LocalChangesTest, AFolderMovedOutOfANewFolderBeforeItsMergeLeavesTheWebsFolderOfItsNameThere) {
  Start();
  RemoteAddFolder("été");
  const int64_t theirs = RemoteAddFolder("été/Über");
  RemoteAddFile("été/Über/b c.txt", "theirs");
  // The monitor starts the worker as it hands on the events: held as
  // behind a history pass, or it may merge the folder before the move (the
  // two are then one folder, moved with a conflicted copy of the file).
  ASSERT_TRUE(WaitUntil([&] { return !Folder()->QueueInProcess; }));
  Folder()->CheckHistoryInProcess = true;
  // The merge's own making of the web's sub-folder is told from the user's
  // by an expected event that lapses after minutes on the wall clock. On
  // simulated time other threads' waits could run those minutes out before
  // the monitor read it, and the folder made here looked like the user's
  // after the move: the wall clock stands still.
  platform::SetClock(std::make_shared<TPinnedClock>(*FClock, ""));
  MakeLocalDir("été");
  MakeLocalDir("été/Über");
  WriteLocal("été/Über/b c.txt", "mine");
  ASSERT_TRUE(WaitForMonitor());
  RenameLocal("été/Über", "Über");
  const bool read = WaitForMonitor();
  Folder()->CheckHistoryInProcess = false;
  ASSERT_TRUE(read);
  EXPECT_TRUE(Synced());
  EXPECT_EQ(theirs, RemoteId("été/Über"));
  const TTree tree = ServiceTree();
  ASSERT_TRUE(tree.count("été/Über/b c.txt") && tree.count("Über/b c.txt"));
  EXPECT_EQ(6, tree.at("été/Über/b c.txt").Size) << "the web's file";
  EXPECT_EQ(4, tree.at("Über/b c.txt").Size) << "this computer's file";
}

// The same, with the folder made while the program was not running: the
// comparison at the next start meets the service's folder inside its
// database transaction, and the two still become one folder with the
// contents of both (found by the randomised two-client test, seed 5).
TEST_F(LocalChangesTest, AFolderMadeWhileTheClientWasDownMergesWithTheServicesFolderOfItsName) {
  const int64_t theirs = RemoteAddFolder("sub dir");
  RemoteAddFolder("sub dir/docs");
  RemoteAddFile("sub dir/docs/x y z.md", "theirs");
  fs::create_directories(LocalPath("sub dir/sub dir"));
  std::ofstream(LocalPath("sub dir/sub dir/data.bin")) << "mine";
  Start();
  ASSERT_TRUE(AnalyseFolder());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(theirs, RemoteId("sub dir"));
  EXPECT_EQ(5u, LocalTree().size());
}

// The same when the folder here has another letter case: this client made
// the service's folder and was stopped before it recorded it, and the folder
// was renamed in case meanwhile. The service holds one folder per name in
// any case, and its history skips this computer's own folder: the two
// become one folder under the name on the disk, nothing left only on the
// service (found by the randomised two-client test, seed 172).
TEST_F(LocalChangesTest, AFolderMadeWhileTheClientWasDownMergesWithTheServicesFolderOfItsNameInAnotherCase) {
  const int64_t own = Service().AddFolder(Folder()->ID, "b c.txt", ThisComputerId());
  Service().AddFile(own, "a.txt", "there", ThisComputerId());
  fs::create_directories(LocalPath("B c.txt"));
  std::ofstream(LocalPath("B c.txt/b c.txt")) << "mine";
  Start();
  ASSERT_TRUE(AnalyseFolder());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(own, RemoteId("B c.txt"));
  EXPECT_EQ(3u, ServiceTree().size());
}

// A folder moved here while the program was down, to where the other
// computer moved it on the service as well: the start's comparison takes it
// for deleted at its old place (the deletion queued) and for a new folder at
// the new one, which meets the service's folder of its name there, the very
// folder whose deletion waits. Merged with it, the folder was taken from the
// service by that deletion right after and stood here only (found by the
// randomised two-client test, seed 581).
TEST_F(LocalChangesTest, AFolderMovedWhileTheClientWasDownToWhereTheWebMovedItStaysOnTheService) {
  SeedFolder("docs");
  SeedFolder("top");
  SeedFile("top/notes.txt", "kept");
  ASSERT_TRUE(RemoteMove("top", "docs"));
  fs::rename(LocalPath("top"), LocalPath("docs/top"));
  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  EXPECT_TRUE(Synced());
  EXPECT_TRUE(fs::is_regular_file(LocalPath("docs/top/notes.txt")));
  EXPECT_GT(RemoteId("docs/top/notes.txt"), 0);
}

// A move and a deletion made here that the last run queued for the service
// and never sent (the program was killed): the next start sends them,
// though nothing is moved or deleted in the new run (found by the
// randomised two-client test, seed 135).
TEST_F(LocalChangesTest, AMoveAndADeletionTheLastRunQueuedAreSentAtTheNextStart) {
  const int64_t two = SeedFolder("two");
  const int64_t moved = SeedFile("a.txt", "moved");
  const int64_t deleted = SeedFile("b.txt", "deleted");
  // What the last run's appliers left: both changes made on the disk and in
  // the tasks, the service's part waiting in its queues.
  fs::rename(LocalPath("a.txt"), LocalPath("two/a.txt"));
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, moved);
  ASSERT_TRUE(task);
  task->parentId = two;
  task->directory = LocalPath("two");
  ASSERT_TRUE(task->Save());
  fs::remove(LocalPath("b.txt"));
  ASSERT_TRUE(Sync().List.DeleteSTaskWithSubs(TSyncList::GetSTask(true, deleted).get()));
  TFileID move;
  move.FileID = moved;
  move.ParentDirID = two;
  ASSERT_TRUE(DB().AddItem(tlMoveQueue, move));
  TFileID deletion;
  deletion.FileID = deleted;
  ASSERT_TRUE(DB().AddItem(tlDeleteQueue, deletion));

  RestartEngine();
  EXPECT_TRUE(Synced());
  EXPECT_EQ(moved, RemoteId("two/a.txt"));
  EXPECT_TRUE(InRecycleBin(deleted));
}

// Files moved here, with an edit, into a folder the web deleted before the
// moves reached the service (into the folder itself, or into one it holds):
// the service refuses a target in its recycle bin, so each file goes back
// where the service holds it, its edit sent; the folder's deletion then
// takes nothing of them (found by the randomised two-client test, seed 32).
TEST_F(LocalChangesTest, FilesMovedIntoAFolderTheWebDeletedGoBackWithTheirEdits) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFolder("docs");
  SeedFolder("docs/inner");
  const std::map<std::string, std::string> moves = {{"a.txt", "docs/a.txt"}, {"b.txt", "docs/inner/b.txt"}};
  std::map<std::string, int64_t> ids;
  for (const auto& [from, to] : moves) ids[from] = SeedFile(from, "before");
  ASSERT_TRUE(RemoteDelete("docs"));
  // The deletion is heard of only once the moves have been refused.
  HistoryPass = [] { return false; };
  for (const auto& [from, to] : moves) {
    WriteLocal(from, "edited " + from);
    RenameLocal(from, to);
  }
  ASSERT_TRUE(RunUntilIdle());
  HistoryPass = {};
  EXPECT_TRUE(Synced());
  EXPECT_FALSE(fs::exists(LocalPath("docs")));
  EXPECT_EQ(2u, ServiceTree().size());
  for (const auto& [from, to] : moves) {
    SCOPED_TRACE(from);
    EXPECT_EQ(ids[from], RemoteId(from));
    std::ifstream in(LocalPath(from), std::ios::binary);
    EXPECT_EQ("edited " + from, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
}

// Removals here at a name, and a folder made there and taken away again
// between them, all still queued, while the web's new folder of that name
// came down into the place: the folder standing there is the web's, and no
// removal of what stood there before takes it (found by the randomised
// two-client test, seeds 132 and 204: the folder went to the recycle bin
// with what the web had put in it).
TEST_F(LocalChangesTest, RemovalsQueuedAroundAFolderGoneAgainLeaveTheWebsFolderComingDownThere) {
  Start();
  const int64_t web = RemoteAddFolder("notes");
  ASSERT_GT(web, 0);
  const int64_t data = RemoteAddFile("notes/data.txt", "the web's data");
  ASSERT_GT(data, 0);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(fs::is_regular_file(LocalPath("notes/data.txt")));
  // Seconds apart: no two of them are one change.
  double ago = 30;
  for (TSyncHistoryTaskAction action : {shtaDeleted, shtaAdded, shtaDeleted}) {
    TSyncQueueTask e = synctest::QueuedEvent(action, Root(), "notes", false);
    e.SFolderID = Folder()->ID;
    e.Time = Now() - ago / 86400.0;
    e.Unknown = action == shtaDeleted;
    ASSERT_TRUE(TSyncQueue().SaveTask(e));
    ago -= 10;
  }
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(Synced());
  EXPECT_FALSE(InRecycleBin(web));
  EXPECT_FALSE(InRecycleBin(data));
  EXPECT_EQ(web, RemoteId("notes"));
  EXPECT_EQ(data, RemoteId("notes/data.txt"));
}

// A file moved here twice before either move reached the service, first
// into a folder the web deleted, then on into a folder the service has:
// the first move's refusal leaves the file where the second one takes it,
// not back where the service held it while that move still waits (found by
// the randomised two-client test, seed 32: the file went back here and the
// second move then took it away on the service only).
TEST_F(LocalChangesTest, AFileMovedOnFromAFolderTheWebDeletedStaysWhereItsLaterMoveTakesIt) {
  Options().Sync.DeleteOnLocal = sdlYes;
  const int64_t docs = SeedFolder("docs");
  const int64_t keep = SeedFolder("keep");
  const int64_t id = SeedFile("a.txt", "moved twice");
  ASSERT_TRUE(RemoteDelete("docs"));
  fs::rename(LocalPath("a.txt"), LocalPath("keep/a.txt"));
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  task->parentId = keep;
  task->directory = LocalPath("keep");
  ASSERT_TRUE(task->Save());
  for (int64_t target : {docs, keep}) {
    TFileID move;
    move.FileID = id;
    move.ParentDirID = target;
    ASSERT_TRUE(DB().AddItem(tlMoveQueue, move));
  }
  HistoryPass = [] { return false; };
  RestartEngine();
  ASSERT_TRUE(RunUntilIdle(std::chrono::seconds(20)));
  HistoryPass = {};
  ASSERT_TRUE(RunUntilIdle(std::chrono::seconds(20)));
  EXPECT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("keep/a.txt"));
  EXPECT_TRUE(fs::is_regular_file(LocalPath("keep/a.txt")));
  EXPECT_FALSE(fs::exists(LocalPath("a.txt")));
}

// A file moved into a folder the web deleted, and a new file made at once
// at its old name, not yet read by the monitor when the refused move puts
// the file back: the new file is kept under a conflicted copy's name and
// sent (found by the randomised two-client test, seed 608: the file going
// back replaced it, and the new file went to the local trash unsent).
TEST_F(LocalChangesTest, AFileGoingBackFromARefusedMoveKeepsANewFileMadeAtItsName) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFolder("docs");
  const int64_t id = SeedFile("a.txt", "before");
  ASSERT_TRUE(RemoteDelete("docs"));
  HistoryPass = [] { return false; };
  Start();
  RenameLocal("a.txt", "docs/a.txt");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(HoldMonitorReading(true));
  WriteLocal("a.txt", "made here");
  ASSERT_TRUE(RunQueuePass());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::exists(LocalPath("docs/a.txt")) && std::chrono::steady_clock::now() < end)
    platform::CheckSynchronize(20);
  ASSERT_FALSE(fs::exists(LocalPath("docs/a.txt"))) << "the refused move did not go back";
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(RunUntilIdle());
  HistoryPass = {};
  EXPECT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("a.txt"));
  const std::map<std::string, int> once = {{fakeservice::Md5Hex("before"), 1},
                                           {fakeservice::Md5Hex("made here"), 1}};
  EXPECT_EQ(once, ServiceFilesByContent());
}

// The same for a folder: putting it back also moves the queued events of
// what it holds, which the queue worker must not keep locked while it waits
// for the move's answer (found by seed 616: the client hung).
TEST_F(LocalChangesTest, AFolderMovedIntoAFolderTheWebDeletedGoesBackWithWhatItHolds) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFolder("docs");
  const int64_t box = SeedFolder("box");
  const int64_t file = SeedFile("box/a.txt", "kept");
  ASSERT_TRUE(RemoteDelete("docs"));
  HistoryPass = [] { return false; };
  RenameLocal("box", "docs/box");
  ASSERT_TRUE(RunUntilIdle(std::chrono::seconds(20)));
  HistoryPass = {};
  EXPECT_TRUE(Synced());
  EXPECT_FALSE(fs::exists(LocalPath("docs")));
  EXPECT_EQ(box, RemoteId("box"));
  EXPECT_EQ(file, RemoteId("box/a.txt"));
}

// A folder moved here into one that the web meanwhile moved into it: the
// service refuses to put a folder into itself, so the folder goes back
// where the service holds it, and the web's move then lands as made there
// (found by the randomised two-client test, seed 849: the tasks made a
// loop and the client hung).
TEST_F(LocalChangesTest, AFolderMovedIntoOneTheWebMovedIntoItGoesBack) {
  const int64_t outer = SeedFolder("a");
  SeedFolder("a/inner");
  const int64_t moved = SeedFolder("b");
  const int64_t file = SeedFile("b/notes.txt", "kept");
  ASSERT_TRUE(RemoteMove("b", "a/inner"));
  HistoryPass = [] { return false; };
  RenameLocal("a", "b/a");
  ASSERT_TRUE(RunUntilIdle(std::chrono::seconds(20)));
  HistoryPass = {};
  EXPECT_TRUE(Synced());
  EXPECT_EQ(outer, RemoteId("a"));
  EXPECT_EQ(moved, RemoteId("a/inner/b"));
  EXPECT_EQ(file, RemoteId("a/inner/b/notes.txt"));
}

// Items moved right after a start, before the monitor has read their
// events (here it reads nothing of its own until the comparison ended): a
// file into folders made while the program was down, and a folder renamed
// with what it holds. The start's comparison, not finding them in its
// listing, leaves them to their events instead of deleting them on the
// service and uploading them anew (found by the randomised two-client test,
// seeds 429 and 166).
TEST_F(LocalChangesTest, ItemsMovedBeforeTheirEventsCameThroughKeepTheirIds) {
  const int64_t file = SeedFile("notes", "the notes");
  SeedFolder("docs");
  const int64_t folder = SeedFolder("docs/zeta");
  const int64_t inner = SeedFile("docs/zeta/readme", "read me");
  RestartEngine();
  fs::create_directories(LocalPath("new/inner"));
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  RenameLocal("notes", "new/inner/notes");
  RenameLocal("docs/zeta", "docs/sub dir");
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(HoldMonitorReading(false));
  EXPECT_TRUE(Synced());
  EXPECT_EQ(file, RemoteId("new/inner/notes"));
  EXPECT_EQ(folder, RemoteId("docs/sub dir"));
  EXPECT_EQ(inner, RemoteId("docs/sub dir/readme"));
  for (int64_t id : {file, folder, inner}) EXPECT_FALSE(InRecycleBin(id)) << id;
}

// A folder made while the program was down (or left unsent by the last run)
// and deleted right after the start: a pass of the event worker that began
// before the start's comparison handles the deletion between the
// comparison's listing and its compare, when no task holds the folder any
// more. The comparison must not make the folder on the service from its
// listing (found by the randomised two-client test, seed 640: a folder
// stood on the service that the disk no longer held).
class DeletedAtStartTest : public LocalChangesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeletedAtStartTest, AFolderDeletedWhileTheStartsComparisonListedTheDiskIsNotMadeOnTheService) {
  SeedFile("keep", "kept");
  fs::create_directories(LocalPath("Readme"));
  if (GetParam()) {  // the last run stored a task it never sent
    TSyncTask t;
    t.id = -5;
    t.parentId = Service().RootId();
    t.SFolder_id = Folder()->ID;
    t.name = "Readme";
    t.isFile = false;
    t.directory = Root();
    t.Status = stsNew;
    t.Action = staUpload;
    t.dateLocal = Now();
    ASSERT_TRUE(t.Save(0, true));
  }
  RestartEngine();
  Start();
  auto& listing = TEST_EngineStandIns().AfterLocalItemsListed;
  bool deleted = false;
  listing = [&](TSyncTask&, bool) {
    if (!std::exchange(deleted, true)) {
      // The worker's pass, begun before the folder read as being
      // analysed, handles the deletion now.
      RemoveLocal("Readme");
      EXPECT_TRUE(WaitForMonitor());
      Folder()->SetStatus(sfsAnalyzed);
      EXPECT_TRUE(RunQueuePass());
      Folder()->SetStatus(sfsAnalyzing);
    }
  };
  const ::testing::AssertionResult started = AnalyseFolder();
  listing = nullptr;
  ASSERT_TRUE(started);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(Synced());
  EXPECT_EQ(0, RemoteId("Readme"));
}

INSTANTIATE_TEST_SUITE_P(Start, DeletedAtStartTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithAnUnsentTask" : "WithoutATask");
                         });

// A folder made while the program was down: the start's comparison makes
// it on the service, then waits, for a file inside still being written or
// for the service to make a folder inside. The folder's service id is
// stored before (a run killed there lost it, and the service kept a folder
// this computer no longer knew; found by the randomised two-client test,
// seed 746: that folder and a web file inside it never came down), and the
// wait for the file keeps nobody from the database.
class StartWaitTest : public LocalChangesTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The service id of the task of the folder `name` in Root() as the
  // database file holds it now, read beside the engine: what a run killed
  // now would keep.
  int64_t StoredFolderId(const std::string& name) {
    sqlite3* db = nullptr;
    int64_t id = 0;
    if (sqlite3_open_v2((Desktop().Path.myUserDir + "/sync.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      const std::string sql = std::string("SELECT ") + TSTaskTable::Id + ", " + TSTaskTable::Name + ", " +
                              TSTaskTable::Directory + " FROM " + TableName(tlSTask) + " WHERE " +
                              TSTaskTable::IsFile + " = 0";
      sqlite3_stmt* stmt = nullptr;
      const auto text = [&](int column) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column))); };
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW)
          if (text(1) == name && text(2) == Root()) id = sqlite3_column_int64(stmt, 0);
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return id;
  }
};

TEST_P(StartWaitTest, TheStartsComparisonStoresAFolderItMadeBeforeItWaits) {
  const bool forAFile = GetParam();
  SeedFile("keep", "kept");
  fs::create_directories(LocalPath("Über/Über"));
  std::ofstream(LocalPath("Über/Readme")) << "still coming";
  // Other threads' waits move the simulated clock on by any amount while
  // the comparison gets there: the comparison reads a clock that stands at
  // the file's writing until it waits, so the file is as fresh as written.
  auto pinned = std::make_shared<TPinnedClock>(*FClock, "TAnalyzeSFolder");
  if (forAFile) {
    fs::last_write_time(LocalPath("Über/Readme"), std::chrono::file_clock::from_sys(pinned->At()));
    platform::SetClock(pinned);
  }
  RestartEngine();
  Start();
  // Held in its first wait once the folder stands on the service, or in
  // the answer that made the folder inside.
  auto sleeper = std::make_shared<THeldSleeper>(*FClock, "TAnalyzeSFolder", [this] { return RemoteId("Über") != 0; });
  THeldGate answer;
  if (forAFile) {
    platform::SetSleeper(sleeper);
  } else {
    Service().SetAfterAnswer([&](const std::string& op) {
      if (op == "createNewFolder" && RemoteId("Über/Über") != 0) answer.Hold();
    });
  }
  std::future<::testing::AssertionResult> analysis = std::async(std::launch::async, [&] { return AnalyseFolder(); });
  const bool held = forAFile ? sleeper->WaitHeld() : answer.WaitReached();
  const int64_t kept = StoredFolderId("Über");
  std::future<std::unique_ptr<TSyncTask>> read;
  if (forAFile) read = std::async(std::launch::async, [&] { return Sync().List.GetSTask("Über", Root(), false, satBoth); });
  const bool readInTime = !forAFile || read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  pinned->Release();
  sleeper->Release();
  answer.Open();
  const ::testing::AssertionResult analysed = analysis.get();
  Service().SetAfterAnswer({});
  ASSERT_TRUE(held);
  ASSERT_TRUE(analysed);
  EXPECT_EQ(RemoteId("Über"), kept);
  EXPECT_TRUE(readInTime) << "the comparison holds the database while it waits";
  EXPECT_TRUE(Synced());
  EXPECT_GT(RemoteId("Über/Readme"), 0);
}

INSTANTIATE_TEST_SUITE_P(Start, StartWaitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ForAFileStillWritten" : "ForTheServiceToMakeAFolder");
                         });

// A folder moved into one made a moment before, while the monitor had not
// read the making yet and so watched nothing there: the kernel tells only
// the move out. The folder keeps its id and what it holds theirs, and
// nothing stays at the old place (found by the randomised two-client test,
// seed 640: a folder moved into a folder that had just replaced a file).
TEST_F(LocalChangesTest, AFolderMovedIntoAFolderNotWatchedYetKeepsItsIds) {
  SeedFolder("docs");
  const int64_t inner = SeedFolder("docs/inner");
  const int64_t file = SeedFile("docs/inner/a.txt", "the a");
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  MakeLocalDir("new");
  WriteLocal("new/b.txt", "made with it");
  RenameLocal("docs/inner", "new/inner");
  ASSERT_TRUE(HoldMonitorReading(false));
  EXPECT_TRUE(Synced());
  EXPECT_EQ(inner, RemoteId("new/inner"));
  EXPECT_EQ(file, RemoteId("new/inner/a.txt"));
  EXPECT_FALSE(InRecycleBin(inner));
}

// A folder moved into one renamed a moment before, while the monitor had
// not read the move yet: the rename's handling looks at what the renamed
// folder holds and finds the moved folder there with no task and no event.
// The folder keeps its id and what it holds theirs, and nothing stays at the
// old place (found by the randomised two-client test, seed 617: the service
// held the moved folder twice).
TEST_F(LocalChangesTest, AFolderMovedIntoOneJustRenamedKeepsItsIds) {
  SeedFolder("Über");
  SeedFolder("Über/zeta");
  const int64_t moved = SeedFolder("19 zeta");
  SeedFolder("19 zeta/Über");
  const int64_t file = SeedFile("19 zeta/Über/x y z.md", "x y z");
  Start();
  Folder()->SetStatus(sfsAnalyzing);  // no worker pass before the move
  RenameLocal("Über/zeta", "Über/14 docs");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(HoldMonitorReading(true));
  RenameLocal("19 zeta", "Über/14 docs/19 zeta");
  Folder()->SetStatus(sfsAnalyzed);
  EXPECT_TRUE(RunQueuePass());
  ASSERT_TRUE(HoldMonitorReading(false));
  EXPECT_TRUE(Synced());
  EXPECT_EQ(moved, RemoteId("Über/14 docs/19 zeta"));
  EXPECT_EQ(file, RemoteId("Über/14 docs/19 zeta/Über/x y z.md"));
  EXPECT_EQ(0, RemoteId("19 zeta"));
}

// A folder made and moved at once, before the monitor had read its making:
// the monitor could not watch it at its first place and then watched it
// nowhere, so what was made in it afterwards never came (found by the
// randomised two-client test, seed 503).
TEST_F(LocalChangesTest, AFolderMadeAndMovedBeforeTheMonitorReadItsMakingIsWatchedAtItsNewPlace) {
  SeedFolder("docs");
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  MakeLocalDir("new");
  WriteLocal("new/x y z.md", "made in it");
  RenameLocal("new", "docs/new");
  ASSERT_TRUE(HoldMonitorReading(false));
  EXPECT_TRUE(Synced());
  WriteLocal("docs/new/later.md", "made after");
  EXPECT_TRUE(Synced());
}

// An item renamed or moved away and a new one made at once at its old place,
// all before the event worker runs: the removal and the making at one place
// are no save by re-creation. The service's item follows the move with what
// it holds, and the new item is made beside it.
TEST_F(LocalChangesTest, AnItemMovedAwayWithANewOneMadeAtOnceInItsPlaceKeepsItsIds) {
  struct TCase {
    std::string from, to;
    bool isFile;
    bool holdMonitor;  // else the worker waits
    int64_t id = 0, inner = 0;
  } cases[] = {{"docs1", "renamed1", false, false}, {"docs2", "other/docs2", false, false},
               {"docs3", "renamed3", false, true},  {"docs4", "other/docs4", false, true},
               {"e.txt", "other/e.txt", true, false}};
  SeedFolder("other");
  for (TCase& c : cases) {
    if (c.isFile) {
      c.id = SeedFile(c.from, "the moved file");
      continue;
    }
    c.id = SeedFolder(c.from);
    c.inner = SeedFile(c.from + "/a.txt", "the a");
    SeedFolder(c.from + "/inner");
  }
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to + (c.holdMonitor ? ", monitor held" : ", worker held"));
    ASSERT_TRUE(HoldEvents(c.holdMonitor));
    RenameLocal(c.from, c.to);
    const std::string made = c.isFile ? c.from : c.from + "/new.txt";
    if (!c.isFile) MakeLocalDir(c.from);
    WriteLocal(made, "made in its place");
    ASSERT_TRUE(ReleaseEvents(c.holdMonitor));
    EXPECT_TRUE(Synced());
    EXPECT_EQ(c.id, RemoteId(c.to));
    if (!c.isFile) {
      EXPECT_EQ(c.inner, RemoteId(c.to + "/a.txt"));
    }
    EXPECT_NE(0, RemoteId(made));
    EXPECT_NE(c.id, RemoteId(c.from));
  }
}

// An item deleted here and another renamed onto its name at once, both
// before the worker handles the deletion: the deletion's event does not
// tell the kind of what went, and the item found at the place, the renamed
// one, was taken for the deleted one still there. The deletion was dropped,
// the rename met the name held and was dropped too: the service kept both
// under their old names (found by the randomised two-client test, seed 388).
TEST_F(LocalChangesTest, AnItemDeletedWithAnotherRenamedOntoItsNameAtOnceLeavesTheRenamedOneThere) {
  struct TCase {
    std::string gone, renamed;
    bool isFile;
    bool holdMonitor;  // else the worker waits
    int64_t goneId = 0, renamedId = 0;
  } cases[] = {{"docs1", "zeta1", false, false},
               {"docs2", "zeta2", false, true},
               {"a1.txt", "b1.txt", true, false},
               {"a2.txt", "b2.txt", true, true}};
  for (TCase& c : cases) {
    if (c.isFile) {
      c.goneId = SeedFile(c.gone, "the deleted file");
      c.renamedId = SeedFile(c.renamed, "the renamed file");
      continue;
    }
    c.goneId = SeedFolder(c.gone);
    SeedFolder(c.gone + "/sub dir");
    SeedFile(c.gone + "/sub dir/b c.txt", "inside");
    c.renamedId = SeedFolder(c.renamed);
    SeedFile(c.renamed + "/x y z.md", "in the renamed folder");
  }
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.gone + (c.holdMonitor ? ", monitor held" : ", worker held"));
    ASSERT_TRUE(HoldEvents(c.holdMonitor));
    RemoveLocal(c.gone);
    RenameLocal(c.renamed, c.gone);
    ASSERT_TRUE(ReleaseEvents(c.holdMonitor));
    EXPECT_TRUE(Synced());
    EXPECT_EQ(c.renamedId, RemoteId(c.gone));
    EXPECT_EQ(0, RemoteId(c.renamed));
    EXPECT_TRUE(InRecycleBin(c.goneId));
  }
}

// The same when the deletion's queue has not sent the deletion yet as the
// rename reaches the service: the service refused the name still held, and
// the renamed item took a conflicted copy's name (seen under load).
TEST_F(LocalChangesTest, ARenameOntoTheNameOfAnItemWhoseDeletionWaitsInItsQueueTakesTheName) {
  struct TCase {
    std::string gone, renamed;
    bool isFile;
    int64_t goneId = 0, renamedId = 0;
  } cases[] = {{"docs", "zeta", false}, {"a.txt", "b.txt", true}};
  for (TCase& c : cases) {
    c.goneId = c.isFile ? SeedFile(c.gone, "the deleted file") : SeedFolder(c.gone);
    c.renamedId = c.isFile ? SeedFile(c.renamed, "the renamed file") : SeedFolder(c.renamed);
  }
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.gone);
    std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(c.isFile);
    ASSERT_TRUE(held);
    // The deletion goes out once the rename has been answered.
    Service().SetAfterAnswer([&](const std::string& op) {
      if (op == "renameFileEx" || op == "renameFolderEx") held->Release();
    });
    ASSERT_TRUE(HoldEvents(false));
    RemoveLocal(c.gone);
    RenameLocal(c.renamed, c.gone);
    ASSERT_TRUE(ReleaseEvents(false));
    // The pass is started here: while the deletion waits, the engine is
    // not idle, and the idle run starts no pass.
    const bool passed = RunQueuePass();
    const ::testing::AssertionResult synced = Synced();
    Service().SetAfterAnswer({});
    held->Release();
    EXPECT_TRUE(passed);
    EXPECT_TRUE(synced);
    EXPECT_EQ(c.renamedId, RemoteId(c.gone));
    EXPECT_EQ(0, RemoteId(c.renamed));
    EXPECT_TRUE(InRecycleBin(c.goneId));
  }
}

// The same for a move into another folder: the service refused the move
// onto the name still held, and the moved item was excluded ("Unable to
// move"; found by the randomised two-client test, seed 1239, once the
// stand-in refused such moves as the service does).
TEST_F(LocalChangesTest, AMoveOntoTheNameOfAnItemWhoseDeletionWaitsInItsQueueTakesTheName) {
  struct TCase {
    std::string gone, moved;
    bool isFile;
    int64_t goneId = 0, movedId = 0;
  } cases[] = {{"docs/box", "box", false}, {"docs/a.txt", "a.txt", true}};
  SeedFolder("docs");
  for (TCase& c : cases) {
    c.goneId = c.isFile ? SeedFile(c.gone, "the deleted file") : SeedFolder(c.gone);
    c.movedId = c.isFile ? SeedFile(c.moved, "the moved file") : SeedFolder(c.moved);
  }
  SeedFile("box/in.txt", "in the moved folder");
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.gone);
    std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(c.isFile);
    ASSERT_TRUE(held);
    // The deletion goes out once the move has been answered.
    Service().SetAfterAnswer([&](const std::string& op) {
      if (op == "pasteFilesDirs") held->Release();
    });
    // Handled apart: together, the two events read as a replacement of the
    // deleted item's content.
    RemoveLocal(c.gone);
    const bool queued = HandleQueuedEvents([&] { return DB().CheckQItems(tlDeleteQueue, 0, c.goneId, c.isFile); });
    RenameLocal(c.moved, c.gone);
    const bool passed = WaitForMonitor() && RunQueuePass();
    const ::testing::AssertionResult synced = Synced();
    Service().SetAfterAnswer({});
    held->Release();
    EXPECT_TRUE(queued);
    EXPECT_TRUE(passed);
    EXPECT_TRUE(synced);
    EXPECT_EQ(c.movedId, RemoteId(c.gone));
    EXPECT_EQ(0, RemoteId(c.moved));
    EXPECT_TRUE(InRecycleBin(c.goneId));
  }
  EXPECT_EQ("in the moved folder", ReadLocal("docs/box/in.txt"));
}

// A file and a folder moved here into a folder where the web made items of
// their names meanwhile (its records not applied yet): the service refuses
// both moves, sent together. Each moved item takes a conflicted copy's name,
// here and on the service, and goes in under it; the web's items come down
// under their own names.
TEST_F(LocalChangesTest, AMoveOntoANameTheWebTookMeanwhileGoesInUnderAConflictedCopysName) {
  SeedFolder("docs");
  const auto [file, folder] = SeedItemsToMove();
  const int64_t webFile = RemoteAddFile("docs/a.txt", "the web's file");
  const int64_t webFolder = RemoteAddFolder("docs/box");
  ASSERT_GT(webFile, 0);
  ASSERT_GT(webFolder, 0);
  ASSERT_TRUE(MoveIntoDocsUnread());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(webFile, RemoteId("docs/a.txt"));
  EXPECT_EQ("the web's file", ReadLocal("docs/a.txt"));
  EXPECT_EQ(webFolder, RemoteId("docs/box"));
  // The moved items under names of their own beside them, with their ids.
  std::map<int64_t, std::string> copies = CopiesInDocs("a.txt", "box");
  ASSERT_EQ(2u, copies.size());
  EXPECT_EQ("the moved file", ReadLocal("docs/" + copies[file]));
  EXPECT_EQ("in the moved folder", ReadLocal("docs/" + copies[folder] + "/in.txt"));
  EXPECT_EQ(0, RemoteId("a.txt"));
  EXPECT_EQ(0, RemoteId("box"));
}

// The same where the moved items' old place on the service holds their
// copies' names in another letter case (seed 278): renamed there, the
// copies were refused and the items excluded, kept here alone. They take
// the next copies' names.
TEST_F(LocalChangesTest, AMoveGoingInUnderACopysNameTakenAtItsOldPlaceTakesTheNextCopysName) {
  SeedFolder("docs");
  const auto [file, folder] = SeedItemsToMove();
  ASSERT_GT(RemoteAddFile("docs/a.txt", "the web's file"), 0);
  ASSERT_GT(RemoteAddFolder("docs/box"), 0);
  // Today's copies' names, upper-cased, beside the items at the root.
  for (const auto& [name, isFile] : {std::pair<std::string, bool>{"a.txt", true}, {"box", false}}) {
    const std::string copy = TMyProc::ExtractFileName(TLocalProc::RenameToConflictedCopy(LocalPath("docs"), name, isFile));
    TLocalProc::ReleaseName(TMyProc::ToPath(LocalPath("docs"), copy));
    std::string upper = copy;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_GT(isFile ? RemoteAddFile(upper, "the web's copy") : RemoteAddFolder(upper), 0) << upper;
  }
  ASSERT_TRUE(MoveIntoDocsUnread());
  EXPECT_TRUE(Synced());
  std::map<int64_t, std::string> copies = CopiesInDocs("a.txt", "box");
  ASSERT_EQ(2u, copies.size());
  EXPECT_EQ("the moved file", ReadLocal("docs/" + copies[file]));
  EXPECT_EQ("in the moved folder", ReadLocal("docs/" + copies[folder] + "/in.txt"));
  EXPECT_EQ(0, RemoteId("a.txt"));
  EXPECT_EQ(0, RemoteId("box"));
}

// The same where the web renamed the moved items meanwhile (another
// computer's rename) onto names the target holds: the move carries the
// service's name, so that name is refused and its holder is the one to
// step aside from; looked up under the name here, none was found and the
// items were excluded (seed 767). Each goes in under a copy of the
// service's name.
TEST_F(LocalChangesTest, AMoveOfAnItemTheWebRenamedOntoANameTheTargetHoldsGoesInUnderThatNamesCopy) {
  SeedFolder("docs");
  const int64_t heldFile = SeedFile("docs/b c.txt", "held in docs");
  const int64_t heldFolder = SeedFolder("docs/zeta");
  const auto [file, folder] = SeedItemsToMove();
  ASSERT_TRUE(RemoteRename("a.txt", "b c.txt"));
  ASSERT_TRUE(RemoteRename("box", "zeta"));
  ASSERT_TRUE(MoveIntoDocsUnread());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(heldFile, RemoteId("docs/b c.txt"));
  EXPECT_EQ("held in docs", ReadLocal("docs/b c.txt"));
  EXPECT_EQ(heldFolder, RemoteId("docs/zeta"));
  std::map<int64_t, std::string> copies = CopiesInDocs("b c.txt", "zeta");
  ASSERT_EQ(2u, copies.size());
  // Named after the service's names, which the other computer chose.
  EXPECT_EQ(0u, copies[file].rfind("b c", 0)) << copies[file];
  EXPECT_EQ(0u, copies[folder].rfind("zeta", 0)) << copies[folder];
  EXPECT_EQ("the moved file", ReadLocal("docs/" + copies[file]));
  EXPECT_EQ("in the moved folder", ReadLocal("docs/" + copies[folder] + "/in.txt"));
  for (const char* gone : {"a.txt", "box", "b c.txt", "zeta"}) EXPECT_EQ(0, RemoteId(gone)) << gone;
}

// The same where the web also deleted the moved items (another computer's
// move of them, sent as a deletion and new items; seed 581): the refusal
// excluded each, left here alone under a conflicted copy's name. Now they
// step aside for the web's items and their deletion's record takes them.
TEST_F(LocalChangesTest, AMoveRefusedForAnItemTheWebDeletedMeanwhileFollowsThatDeletion) {
  SeedFolder("docs");
  SeedItemsToMove();
  const int64_t webFile = RemoteAddFile("docs/a.txt", "the moved file");
  const int64_t webFolder = RemoteAddFolder("docs/box");
  ASSERT_GT(webFile, 0);
  ASSERT_GT(webFolder, 0);
  ASSERT_GT(RemoteAddFile("docs/box/in.txt", "in the moved folder"), 0);
  ASSERT_TRUE(RemoteDelete("a.txt"));
  ASSERT_TRUE(RemoteDelete("box"));
  Options().Sync.DeleteOnLocal = sdlYes;
  ASSERT_TRUE(MoveIntoDocsUnread());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(webFile, RemoteId("docs/a.txt"));
  EXPECT_EQ(webFolder, RemoteId("docs/box"));
  EXPECT_EQ("the moved file", ReadLocal("docs/a.txt"));
  EXPECT_EQ("in the moved folder", ReadLocal("docs/box/in.txt"));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(LocalPath("docs"))) names.insert(entry.path().filename().string());
  EXPECT_EQ((std::set<std::string>{"a.txt", "box"}), names);
}

// A file moved here into a folder and deleted there, while the web wrote a
// version this computer never had: that version is to come down at the
// moved place, the move still queued. The service then refused the move,
// the name in the target taken: by a web file of that name, or (seed 568)
// by the folder that replaced the file here, once another computer renamed
// the file set aside for that folder in letter case. Nothing of the file is
// here to move: it was excluded, the web's version on the service alone.
TEST_F(LocalChangesTest, AMoveRefusedForAFileWhoseVersionIsStillToComeDownLeavesItAtTheServicesPlace) {
  struct TCase {
    std::string name;
    bool folderReplaces;  // else the web makes a file of its name in docs
  } cases[] = {{"b.txt", false}, {"c.txt", true}};
  SeedFolder("docs");
  std::map<std::string, int64_t> ids;
  for (const TCase& c : cases) ids[c.name] = SeedFile(c.name, "known here: " + c.name);
  HistoryPass = [] { return false; };
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = ids[c.name];
    const std::string web = "the web's version of " + c.name;
    ASSERT_TRUE(RemoteUpdate(c.name, web));
    if (!c.folderReplaces) {
      ASSERT_GT(RemoteAddFile("docs/" + c.name, "the web's other file"), 0);
    }
    // Another computer renames the file in letter case once it is set aside
    // for the folder: the name it takes is the folder's in the target.
    std::string upper = c.name;
    upper[0] = static_cast<char>(std::toupper(upper[0]));
    std::atomic<bool> renamed{false};
    if (c.folderReplaces)
      Service().SetAfterAnswer([&](const std::string& op) {
        if (op == "renameFileEx" && !renamed.exchange(true)) Service().Rename(id, upper);
      });
    ASSERT_TRUE(HoldEvents(false));
    RenameLocal(c.name, "docs/" + c.name);
    RemoveLocal("docs/" + c.name);
    if (c.folderReplaces) {
      MakeLocalDir("docs/" + c.name);
      WriteLocal("docs/" + c.name + "/in.txt", "in the folder");
    }
    ASSERT_TRUE(ReleaseEvents(false));
    const bool idle = RunUntilIdle();
    Service().SetAfterAnswer({});
    EXPECT_TRUE(idle);
    EXPECT_EQ(c.folderReplaces, renamed.load());
    std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, id);
    ASSERT_TRUE(t);
    EXPECT_EQ(sstNone, t->stopType) << t->FErrorText;
  }
  HistoryPass = {};
  EXPECT_TRUE(Synced());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string web = "the web's version of " + c.name;
    EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(web)]);
    if (c.folderReplaces) {
      EXPECT_EQ("in the folder", ReadLocal("docs/" + c.name + "/in.txt"));
    } else {
      EXPECT_EQ("the web's other file", ReadLocal("docs/" + c.name));
    }
  }
}

// The same when this computer's run ended after it moved the item here,
// before the move went out: the next start sends it while the history pass
// runs, and the pass meets the web's new item, whose record comes before the
// deletion's, at the place the moved item holds. Taken as already here, the
// new item shared the local item with the deleted one's task, and the
// deletion then took it away (or, of another content, the deleted one's
// task stayed at the name and the deletion took the new item's download).
struct TDeletedHolderCase {
  const char* what;
  bool folder;
  const char* ours;
  const char* theirs;
  // Written here after the move, before the run ended: kept, and sent.
  const char* edit = nullptr;
};

void PrintTo(const TDeletedHolderCase& c, std::ostream* os) { *os << c.what; }

class DeletedHolderTest : public LocalChangesTest, public ::testing::WithParamInterface<TDeletedHolderCase> {};

TEST_P(DeletedHolderTest, ANewWebItemAtThePlaceOfAMovedItemTheWebDeletedComesDownThere) {
  const TDeletedHolderCase& c = GetParam();
  Options().Sync.DeleteOnLocal = sdlYes;
  const std::string item = c.folder ? "box" : "a.txt";
  const std::string file = c.folder ? "box/in.txt" : "a.txt";
  const int64_t docs = SeedFolder("docs");
  const int64_t moved = c.folder ? SeedFolder(item) : SeedFile(item, c.ours);
  if (c.folder) SeedFile(file, c.ours);
  const int64_t web = c.folder ? RemoteAddFolder("docs/" + item) : RemoteAddFile("docs/" + item, c.theirs);
  ASSERT_GT(web, 0);
  if (c.folder) ASSERT_GT(RemoteAddFile("docs/" + file, c.theirs), 0);
  ASSERT_TRUE(RemoteDelete(item));
  // What the run left: the item and its task moved, the move stored.
  fs::rename(LocalPath(item), LocalPath("docs/" + item));
  if (c.edit) std::ofstream(LocalPath("docs/" + file), std::ios::binary | std::ios::trunc) << c.edit;
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(!c.folder, moved);
  ASSERT_TRUE(task);
  ASSERT_TRUE(Move(*task, LocalPath("docs"), std::string(), docs));
  TFileID row;
  row.FileID = moved;
  row.IsFile = !c.folder;
  row.ParentDirID = docs;
  ASSERT_TRUE(DB().AddItem(tlMoveQueue, row));
  {
    THeldGate refused;
    Service().SetAfterAnswer([&](const std::string& op) {
      if (op == "pasteFilesDirs") refused.Hold();
    });
    RestartEngine();
    Start();
    ASSERT_TRUE(refused.WaitReached());
    RunHistoryPass();
    refused.Open();
    ASSERT_TRUE(RunUntilIdle());
    Service().SetAfterAnswer({});
  }
  EXPECT_TRUE(Synced());
  EXPECT_EQ(web, RemoteId("docs/" + item));
  EXPECT_EQ(c.theirs, ReadLocal("docs/" + file));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(LocalPath("docs"))) {
    const std::string name = entry.path().filename().string();
    if (name != item) EXPECT_EQ(c.edit ? c.edit : "", ReadLocal("docs/" + name)) << name;
    names.insert(name);
  }
  EXPECT_EQ(c.edit ? 2u : 1u, names.size());
  EXPECT_TRUE(names.count(item));
  // The web deleted the moved item: only an edit made here outlives it.
  std::map<std::string, int> files = {{fakeservice::Md5Hex(c.theirs), 1}};
  if (c.edit) files[fakeservice::Md5Hex(c.edit)] = 1;
  EXPECT_EQ(files, ServiceFilesByContent());
}

INSTANTIATE_TEST_SUITE_P(Item, DeletedHolderTest,
                         ::testing::Values(TDeletedHolderCase{"FileOfTheSameContent", false, "the moved file",
                                                              "the moved file"},
                                           TDeletedHolderCase{"FileOfAnotherContent", false, "the moved file",
                                                              "the web's file"},
                                           TDeletedHolderCase{"FileEditedHere", false, "the moved file",
                                                              "the web's file", "edited here"},
                                           TDeletedHolderCase{"Folder", true, "in the moved folder",
                                                              "in the moved folder"}),
                         [](const ::testing::TestParamInfo<TDeletedHolderCase>& info) {
                           return std::string(info.param.what);
                         });

// The same where the deleted folder holds a file the web put there that
// this computer never saw: the folder comes back for it, and its place here
// is the renamed folder's. Brought back there, the two became one here
// while the service kept both.
TEST_F(LocalChangesTest, AFolderKeptForUnseenContentWhoseNameAnotherTookAtOnceComesBackBesideIt) {
  SeedFolder("docs");
  SeedFile("docs/a.txt", "known here");
  const int64_t renamed = SeedFolder("zeta");
  SeedFile("zeta/x y z.md", "in the renamed folder");
  Start();
  Folder()->QueueInProcess = true;
  const int64_t unseen = RemoteAddFile("docs/b c.txt", "the web's file");
  RemoveLocal("docs");
  RenameLocal("zeta", "docs");
  ASSERT_TRUE(WaitForMonitor());
  Folder()->QueueInProcess = false;
  ASSERT_TRUE(RunQueuePass());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(renamed, RemoteId("docs"));
  EXPECT_EQ(0, RemoteId("zeta"));
  // Each file once: the web's where the folder came back, the other in the
  // renamed folder.
  const std::map<std::string, int> once = {{fakeservice::Md5Hex("the web's file"), 1},
                                           {fakeservice::Md5Hex("in the renamed folder"), 1}};
  EXPECT_EQ(once, ServiceFilesByContent());
  EXPECT_FALSE(InRecycleBin(unseen));
}

// New items made here in a folder held by one the web deleted, before the
// deletion is heard of: the service refuses them there (the folder is in
// its recycle bin with the deleted one), and the deletion then keeps the
// new files beside the deleted folder, sent (found by the randomised
// two-client test, seed 405).
TEST_F(LocalChangesTest, NewFilesMadeInAFolderTheWebDeletedAreKeptBesideIt) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFolder("docs");
  SeedFolder("docs/inner");
  ASSERT_TRUE(RemoteDelete("docs"));
  HistoryPass = [] { return false; };
  const std::map<std::string, std::string> made = {{"docs/inner/a.txt", "new a"},
                                                   {"docs/inner/new/b.txt", "new b"}};
  MakeLocalDir("docs/inner/new");
  for (const auto& [rel, content] : made) WriteLocal(rel, content);
  ASSERT_TRUE(RunUntilIdle());
  HistoryPass = {};
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_FALSE(fs::exists(LocalPath("docs")));
  std::set<std::string> sent;
  for (const auto& [path, entry] : ServiceTree())
    if (entry.IsFile) sent.insert(entry.Md5);
  for (const auto& [rel, content] : made) EXPECT_TRUE(sent.count(fakeservice::Md5Hex(content))) << rel;
}

// A run that ended after it recorded an edit's content and its pending
// upload, but before it marked the file changed: the next start sends it.
TEST_F(LocalChangesTest, AnEditTheLastRunRecordedButNeverMarkedChangedIsSentAtTheNextStart) {
  const int64_t id = SeedFile("a.txt", "before");
  std::ofstream(LocalPath("a.txt"), std::ios::binary | std::ios::trunc) << "the edit";
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  task->md5 = TLocalProc::GetFileMD5(LocalPath("a.txt"), 15);
  task->size = 8;
  task->dateLocal = TLocalProc::GetFileDateTime(LocalPath("a.txt"));
  task->Action = staUpload;
  ASSERT_TRUE(task->Save(SetOf({stpMD5, stpSize, stpDateLocal, stpAction})));

  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  EXPECT_TRUE(Synced());
}

// The upload of an edit has a local id of its own, below every task's: the
// last run left such an upload unfinished, and the next start counted its
// new local ids from the lowest task's, so a new file's upload took the
// leftover's id and was refused ("UNIQUE constraint failed", found by the
// randomised two-client test, seed 80).
TEST_F(LocalChangesTest, UploadsAfterARestartTakeNoLocalIdAnUnfinishedUploadHolds) {
  const int64_t id = SeedFile("a.txt", "before");
  std::ofstream(LocalPath("a.txt"), std::ios::binary | std::ios::trunc) << "the edit";
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  task->md5 = TLocalProc::GetFileMD5(LocalPath("a.txt"), 15);
  task->size = 8;
  task->dateLocal = TLocalProc::GetFileDateTime(LocalPath("a.txt"));
  task->Status = stsUpdated;
  task->Action = staUpload;
  ASSERT_TRUE(task->Save(SetOf({stpMD5, stpSize, stpDateLocal, stpStatus, stpAction})));
  // Upload rows as killed runs left them, one the edit's, under the ids the
  // next start gives out first.
  for (int64_t left = -3; left >= -6; --left) {
    TDownloadTask upload;
    upload.id = left;
    upload.isFile = true;
    upload.name = "a.txt";
    upload.directory = Root();
    upload.parentID = Service().RootId();
    upload.Action = staUpload;
    upload.Status = dtsStoped;
    upload.FileSize = 8;
    upload.updateFileId = id;
    ASSERT_TRUE(DB().AddItem(upload));
  }
  task->DTask_id = -3;
  ASSERT_TRUE(task->Save(SetOf({stpDTaskId})));

  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  WriteLocal("b.txt", "new here");
  WriteLocal("c.txt", "new here too");
  EXPECT_TRUE(Synced());
  EXPECT_GT(RemoteId("b.txt"), 0);
  EXPECT_GT(RemoteId("c.txt"), 0);
}

// A run ended before it sent a new folder and the new file in it. The next
// start took up the file's upload while its folder had no service id yet;
// made right after, the folder's id never reached the planned upload, which
// was refused for want of a folder and left the file only here. Also when
// the service holds the folder already (its id never recorded here).
// With the folder's own event left in the queue, the start leaves the folder
// to that event: the start's upload was refused and the folder, holding
// nothing pending, was taken for synced; and a folder marked changed by what
// it holds (no longer marked new) was taken by the event for one the service
// has. Either way it was never made (found by the randomised two-client
// test, seed 409). The files were written just now and count as still being
// written throughout: no event of theirs comes to wait for, so the folder's
// listing must not leave them for later.
TEST_F(LocalChangesTest, ANewFileInANewFolderBothUnsentAtTheEndOfARunIsSentAtTheStart) {
  SetLocalFileQuietPeriod(3600 * 1000);
  const struct {
    const char* dir;
    bool onService;
    TSyncTaskStatus status;
    bool eventLeft;
  } kCases[] = {
      {"made here", false, stsNew, false},          {"made there", true, stsUpdated, false},
      {"here with event", false, stsNew, true},     {"here changed with event", false, stsUpdated, true},
      {"there with event", true, stsNew, true},     {"there changed with event", true, stsUpdated, true},
  };
  for (const auto& c : kCases) {
    const std::string dir = c.dir;
    fs::create_directories(LocalPath(dir));
    std::ofstream(LocalPath(dir + "/notes")) << "notes";
    if (c.onService) {
      ASSERT_GT(RemoteAddFolder(dir), 0);
    }
    TSyncTask folder, file;
    ASSERT_NO_FATAL_FAILURE(StoreUnsentFolderWithFile(dir, c.status, folder, file));
    if (c.eventLeft) {
      ASSERT_TRUE(QueueLocalEvent(shtaAdded, dir, false));
    }
  }
  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  EXPECT_TRUE(Synced());
  for (const auto& c : kCases) EXPECT_GT(RemoteId(c.dir + std::string("/notes")), 0) << c.dir;
}

// A new file's upload planned while its new folder is not made on the
// service yet (a start takes them up in any order, and a folder's rename
// catches up with what it holds), and the folder's making fails for a time:
// the upload found no folder on the service and was excluded for good. The
// folder was made once the service answered again, and the file stayed
// only here (found by the randomised two-client test, seed 1224).
TEST_F(LocalChangesTest, ANewFileWaitsForItsNewFolderWhoseMakingFailsForATime) {
  Start();
  MakeLocalDir("docs");
  WriteLocal("docs/notes", "notes");
  TSyncTask folder, file;
  ASSERT_NO_FATAL_FAILURE(StoreUnsentFolderWithFile("docs", stsNew, folder, file));
  FSoap.SetReply("createNewFolder", fakeservice::TCannedReply::Faulting("Internal error"));
  ASSERT_TRUE(QueueLocalEvent(shtaAdded, "docs", false));
  const bool folderFailed = RunQueuePass() && RemoteId("docs") == 0;
  StartSync(file, false);
  // The upload has been tried, and its failure handled.
  const bool tried = WaitUntil([&] {
    std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, file.id);
    return t && (!t->FErrorText.empty() || t->stopType != sstNone) && ThreadCount().UploadFile == 0;
  });
  FSoap.ClearReplies();
  ASSERT_TRUE(folderFailed);
  ASSERT_TRUE(tried);
  EXPECT_TRUE(Synced());
  EXPECT_GT(RemoteId("docs/notes"), 0);
}

// The same new file's first upload replaced by its next one (planned by the
// file's event) while the first's failure, its folder not made yet, was on
// its way: that failure excluded the task for good, and the next upload,
// which went through, marked it synced yet left it excluded, so a later
// edit of the file was never sent.
TEST_F(LocalChangesTest, AReplacedUploadsFailureLeavesTheFileToTheUploadThatReplacedIt) {
  // Made while the program was down, a while ago: no event of theirs is
  // queued but ours, and the file is not one still being written.
  fs::create_directories(LocalPath("docs"));
  std::ofstream(LocalPath("docs/notes")) << "notes";
  fs::last_write_time(LocalPath("docs/notes"), fs::file_time_type::clock::now() - std::chrono::minutes(1));
  Start();
  TSyncTask folder, file;
  ASSERT_NO_FATAL_FAILURE(StoreUnsentFolderWithFile("docs", stsNew, folder, file));
  FSoap.SetReply("createNewFolder", fakeservice::TCannedReply::Faulting("Internal error"));
  ASSERT_TRUE(QueueLocalEvent(shtaAdded, "docs", false));
  ASSERT_TRUE(RunQueuePass());
  ASSERT_EQ(0, RemoteId("docs"));
  // The first upload is held with its failure, the next one before its end.
  std::atomic<int64_t> first{0};
  std::atomic<bool> nextHeld{false};
  THeldGate failed([] { TEST_EngineStandIns().BeforeSyncFailureHandled = nullptr; });
  THeldGate next([] { TEST_EngineStandIns().BeforeDTaskLoaded = nullptr; });
  TEST_EngineStandIns().BeforeSyncFailureHandled = [&](TDownloadTask& t) {
    int64_t none = 0;
    if (t.isFile && first.compare_exchange_strong(none, t.id)) failed.Hold();
  };
  TEST_EngineStandIns().BeforeDTaskLoaded = [&](TDownloadTask& t, TProcessType) {
    if (t.isFile && t.id != first && !nextHeld.exchange(true)) next.Hold();
  };
  StartSync(file, false);
  ASSERT_TRUE(failed.WaitReached(std::chrono::seconds(30))) << "the first upload did not fail";
  // The folder is made now, and the file's event plans its next upload.
  FSoap.ClearReplies();
  ASSERT_TRUE(QueueLocalEvent(shtaAdded, "docs", false));
  ASSERT_TRUE(QueueLocalEvent(shtaAdded, "docs/notes"));
  ASSERT_TRUE(RunQueuePass());
  std::unique_ptr<TSyncTask> now = DB().GetSTaskByName("notes", LocalPath("docs"), true, Folder().get(), satBoth);
  ASSERT_TRUE(now && now->DTask_id != 0 && now->DTask_id != first) << "the event planned no other upload";
  // The first one's failure is handled before the next one ends.
  failed.Open();
  const bool handled = WaitUntil([&] { return ThreadCount().UploadFile <= (next.Reached() ? 1 : 0); });
  next.Open();
  ASSERT_TRUE(handled);
  EXPECT_TRUE(Synced());
  std::unique_ptr<TSyncTask> after = TSyncList::GetSTask(true, RemoteId("docs/notes"));
  ASSERT_TRUE(after);
  EXPECT_EQ(sstNone, after->stopType);
  // Still synchronised: an edit goes up (the trees compare contents).
  WriteLocal("docs/notes", "notes, edited");
  EXPECT_TRUE(Synced());
}

// A new folder deleted here while the transfer scheduler was making it on
// the service: after the scheduler had read its making as ready, or while
// the service made it. The deletion found no making under way and ended the
// stored one only, and the folder was made all the same; no task took it,
// so it stayed on the service and came back as the web's.
TEST_F(LocalChangesTest, ANewFolderDeletedHereWhileTheSchedulerMakesItIsNotLeftOnTheService) {
  enum class THeldAt { Start, ServiceAnswer };
  const std::map<THeldAt, std::string> kDirs = {{THeldAt::Start, "docs"}, {THeldAt::ServiceAnswer, "maps"}};
  // Made while the program was down: no event of theirs is queued.
  for (const auto& [at, dir] : kDirs) {
    fs::create_directories(LocalPath(dir));
    std::ofstream(LocalPath(dir + "/notes")) << "notes";
  }
  Start();
  for (const auto& [at, dir] : kDirs) {
    SCOPED_TRACE(at == THeldAt::Start ? "held as the making starts" : "held as the service answers");
    auto& makeDir = TEST_EngineStandIns().BeforeDTaskDirMade;
    THeldGate gate([&] {
      Service().SetAfterAnswer({});
      makeDir = nullptr;
    });
    if (at == THeldAt::Start)
      makeDir = [&](TDownloadTask& t, TProcessType) {
        if (!t.isFile && t.name == dir) gate.Hold();
      };
    else
      Service().SetAfterAnswer([&](const std::string& op) {
        if (op == "createNewFolder") gate.Hold();
      });
    TSyncTask folder, file;
    ASSERT_NO_FATAL_FAILURE(StoreUnsentFolderWithFile(dir, stsNew, folder, file));
    // Made by its own transfer, as a start takes it up.
    StartSync(folder, true);
    ASSERT_TRUE(gate.WaitReached(std::chrono::seconds(30))) << "the folder's making did not start";
    RemoveLocal(dir);
    const bool handled = WaitForMonitor() && RunQueuePass() && !TSyncList::GetSTask(false, folder.id);
    gate.Open();
    ASSERT_TRUE(handled) << "the deletion was not handled";
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(0, RemoteId(dir));
    EXPECT_FALSE(fs::exists(LocalPath(dir)));
  }
  EXPECT_TRUE(Synced());
}

// The engine freed (the program's end) while a task's analysis still waits
// for the service: it is freed only once the analysis has ended, which
// otherwise went on into the queue managers as they were freed.
TEST_F(LocalChangesTest, TheEngineIsFreedOnlyOnceATaskAnalysisStillRunningHasEnded) {
  const int64_t id = SeedFile("a.txt", "content");
  THeldGate gate([&] { Service().SetAfterAnswer({}); });
  Service().SetAfterAnswer([&](const std::string& op) {
    if (op == "getItemInfo") gate.Hold();
  });
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  StartAnalyze(*task);
  ASSERT_TRUE(gate.WaitReached(std::chrono::seconds(30))) << "the analysis did not ask the service";
  if (TDesktop* d = DesktopOrNull()) d->stopProcess = true;
  std::atomic<bool> freed{false};
  std::thread engineEnd([&] {
    FreeGlobalSync();
    freed = true;
  });
  const bool freedWhileHeld = WaitUntil([&] { return freed.load(); }, std::chrono::seconds(2));
  gate.Open();
  const bool freedAfter = WaitUntil([&] { return freed.load(); }, std::chrono::seconds(30));
  engineEnd.join();
  EXPECT_FALSE(freedWhileHeld);
  EXPECT_TRUE(freedAfter);
  EXPECT_EQ(0, ThreadCount().AnalyzeSTask.load());
}

// A folder made here meets the service's folder of its name, which the web
// moved there from where this computer still holds it (the move's record
// not applied yet): that folder's id is another task's. Taking it failed in
// the database while the task went on under it in memory, so the folder
// was never made and what it held was excluded (found by the randomised
// two-client test, seed 1173).
TEST_F(LocalChangesTest, ANewFolderMeetingTheServicesFolderOfItsNameHeldByAnotherTaskIsSent) {
  SeedFolder("old");
  SeedFolder("old/zeta");
  SeedFile("old/zeta/theirs.txt", "theirs");
  Start();
  const int64_t moved = RemoteId("old/zeta");
  ASSERT_TRUE(Service().Move(moved, Service().RootId()));
  MakeLocalDir("zeta");
  WriteLocal("zeta/mine.txt", "mine");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  EXPECT_TRUE(Synced());
  const std::map<std::string, int> held = ServiceFilesByContent();
  EXPECT_EQ(1u, held.count(fakeservice::Md5Hex("mine")));
  EXPECT_EQ(1u, held.count(fakeservice::Md5Hex("theirs")));
}

// A folder made here whose making on the service failed (every call
// answered with an error), renamed here before it was tried again, in
// letter case only or not: the rename took up its add event and the
// catching up with what it held marked it changed; the file's upload then
// found no folder on the service and was excluded, and the folder, holding
// nothing pending, was taken for synced. It was never made (found by the
// randomised two-client test, seed 1224).
TEST_F(LocalChangesTest, ANewFolderWhoseMakingFailedIsMadeAfterARename) {
  const struct {
    const char* from;
    const char* to;
  } kCases[] = {{"sub dir", "Sub dir"}, {"docs", "papers"}};
  Start();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.to);
    const std::string from = c.from, to = c.to;
    FSoap.SetReply("createNewFolder", fakeservice::TCannedReply::Faulting("Internal error"));
    MakeLocalDir(from);
    MakeLocalDir(from + "/inner");
    WriteLocal(from + "/inner/a.txt", "inside");
    const bool tried = WaitForMonitor() && RunQueuePass();
    RenameLocal(from, to);
    const bool renamed = WaitForMonitor() && RunQueuePass();
    FSoap.ClearReplies();
    ASSERT_TRUE(tried);
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(Synced());
    EXPECT_GT(RemoteId(to + "/inner/a.txt"), 0);
  }
}

TEST_F(LocalChangesTest, DeletionsGoToTheServicesRecycleBin) {
  SeedFolder("old");
  const int64_t inner = SeedFile("old/x.txt", "x");
  const int64_t folder = RemoteId("old");
  const int64_t file = SeedFile("gone.txt", "g");
  RemoveLocal("gone.txt");
  ASSERT_TRUE(Synced());
  EXPECT_TRUE(InRecycleBin(file));
  RemoveLocal("old");
  ASSERT_TRUE(Synced());
  EXPECT_TRUE(InRecycleBin(folder));
  EXPECT_TRUE(Service().Item(inner).has_value()) << "deleted for good";
}

TEST_F(LocalChangesTest, AFileMadeAndRemovedBeforeAPassCostsNoServiceCall) {
  Start();
  WriteLocal("brief.txt", "here and gone");
  RemoveLocal("brief.txt");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  EXPECT_TRUE(Synced());
  EXPECT_EQ(0, TSyncQueue().TasksCount());
  for (const auto& item : Service().Children(Service().RootId())) EXPECT_NE("brief.txt", item.Name);
}

// A file removed, written again and removed once more, all handled in one
// pass of the queue: the first removal, handled (the rewrite taken for a
// save of the file), was taken for the second one's pair and both were
// dropped, so the file the user removed stayed on the service.
TEST_F(LocalChangesTest, AFileRemovedAgainAfterItWasWrittenAnewIsDeletedOnTheService) {
  const int64_t id = SeedFile("a.txt", "synced");
  SetLocalFileQuietPeriod(0);
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  RemoveLocal("a.txt");
  WriteLocal("a.txt", "written anew");
  WriteLocal("b c.txt", "another file");
  RemoveLocal("a.txt");
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(Synced());
  EXPECT_EQ(0, RemoteId("a.txt"));
  EXPECT_TRUE(InRecycleBin(id));
}

TEST_F(LocalChangesTest, TemporaryFilesOfOtherProgramsAreNotUploaded) {
  WriteLocal("~$report.docx", "lock");
  WriteLocal(".hidden", "dot");
  WriteLocal("download.part", "partial");
  WriteLocal("kept.txt", "kept");
  ASSERT_TRUE(Synced());
  const auto service = ServiceTree();
  EXPECT_EQ(1u, service.size());
  EXPECT_TRUE(service.count("kept.txt"));
}

TEST_F(LocalChangesTest, AFileStillBeingWrittenWaitsUntilItHasRested) {
  SetLocalFileQuietPeriod(3600 * 1000);
  WriteLocal("growing.bin", "still coming");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  EXPECT_EQ(0, RemoteId("growing.bin"));
  EXPECT_TRUE(TSyncQueue().GetTaskFirst()) << "the event must wait for a later pass";
  // Written an hour ago: it has rested.
  fs::last_write_time(LocalPath("growing.bin"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(Synced());
  EXPECT_GT(RemoteId("growing.bin"), 0);
}

TEST_F(LocalChangesTest, ATreeOfAThousandFilesCopiedInAtOnceArrivesWhole) {
  const fs::path staging = FHome.Path() / "staging";
  for (int d = 0; d < 10; ++d) {
    fs::create_directories(staging / ("d" + std::to_string(d)));
    for (int f = 0; f < 100; ++f)
      std::ofstream(staging / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt"))
          << "file " << d << "/" << f;
  }
  Start();
  fs::copy(staging, LocalPath("bulk"), fs::copy_options::recursive);
  ASSERT_TRUE(RunUntilIdle(std::chrono::minutes(10)));
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(1011u, ServiceTree().size());
}

// An edit handled after the file was renamed or moved found nothing at the
// old name; the rename or move then looks for it at the new place. File
// times are whole seconds: an edit that keeps the size within the second of
// the last sync is told by the content only.
TEST_F(LocalChangesTest, AnEditOfTheSameSizeRightBeforeARenameOrMoveIsSent) {
  const struct {
    const char* from;
    const char* to;
  } kCases[] = {{"a.txt", "d/a.txt"}, {"b.txt", "c.txt"}};
  SeedFolder("d");
  for (const auto& c : kCases) SeedFile(c.from, "first version");
  Start();
  for (const auto& c : kCases) {
    const auto synced = fs::last_write_time(LocalPath(c.from));
    WriteLocal(c.from, "other version");
    fs::last_write_time(LocalPath(c.from), synced);
    RenameLocal(c.from, c.to);
  }
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const auto& c : kCases) {
    std::ifstream there(LocalPath(c.to));
    EXPECT_EQ("other version", std::string(std::istreambuf_iterator<char>(there), {})) << c.to;
  }
}

// A new folder whose name a file another computer just made holds on the
// service (its record not read here yet): the service refused the folder
// again and again until it was excluded, before the history's pass gave the
// file another name (found by the randomised two-client test, seed 46). The
// service holds one item per name without regard to letter case: a file
// whose name differs only in case holds it too.
TEST_F(LocalChangesTest, ANewFolderMeetingAServiceFileNotHeardOfYetIsMadeBesideIt) {
  struct TCase {
    const char* file;   // the web's file
    const char* folder;  // the folder made here
    const char* moved;  // the web's file's next free name
  };
  const TCase kCases[] = {{"notes", "notes", "notes (2)"}, {"Docs", "docs", "Docs (2)"}};
  Start();
  for (const TCase& c : kCases) {
    ASSERT_TRUE(RemoteAddFile(c.file, std::string("the web's ") + c.file));
    MakeLocalDir(c.folder);
    WriteLocal(std::string(c.folder) + "/inner.txt", "mine");
  }
  ASSERT_TRUE(WaitForMonitor());
  // Every event handled (and retried) before any pass of the history.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(Synced());
  const TTree service = ServiceTree();
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.folder);
    ASSERT_TRUE(service.count(c.folder));
    EXPECT_FALSE(service.at(c.folder).IsFile);
    EXPECT_TRUE(service.count(std::string(c.folder) + "/inner.txt"));
    ASSERT_TRUE(service.count(c.moved));
    EXPECT_EQ(fakeservice::Md5Hex(std::string("the web's ") + c.file), service.at(c.moved).Md5);
  }
}

}  // namespace

// A folder is renamed here while a web file inside it waits to come down,
// and the download runs before the rename is handled: it finds no folder.
// That is no failure of the file's (counted, it was excluded before long and
// stayed on the service only); the file comes down at the folder's new place.
TEST_F(LocalChangesTest, AWebFileComingDownIntoAFolderRenamedHereMeanwhileArrivesAtItsNewPlace) {
  SeedFolder("F");
  SeedFolder("F/sub dir");
  Start();
  const int64_t id = RemoteAddFile("F/sub dir/b c.txt", "from the web");
  // The download is planned by the history and held: the scheduler waits
  // while the program is paused.
  Desktop().SetPaused(true);
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(TSyncList::GetSTask(true, id));
  RenameLocal("F", "zeta");
  ASSERT_TRUE(WaitForMonitor());
  {
    // The event-queue worker is held: the rename waits in the queue.
    Folder()->LockSyncQueueThread();
    struct TUnlock {
      TSyncFolder& f;
      ~TUnlock() { f.UnLockSyncQueueThread(); }
    } unlock{*Folder()};
    Desktop().SetPaused(false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_ptr<TSyncTask> t;
    // Failed, and its file thread (which handles the failure) has ended.
    while ((t = TSyncList::GetSTask(true, id)) && (t->FErrorText.empty() || ThreadCount().DownloadFile > 0) &&
           std::chrono::steady_clock::now() < end)
      platform::CheckSynchronize(20);
    ASSERT_TRUE(t);
    ASSERT_FALSE(t->FErrorText.empty()) << "the download did not run";
    EXPECT_EQ(0, t->retry) << t->FErrorText;
    EXPECT_EQ(sstNone, t->stopType) << t->FErrorText;
  }
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("zeta/sub dir/b c.txt"));
}

// A folder renamed or moved onto the name of an empty synchronised folder
// replaces it on this disk: the two are one folder now, which holds what
// the renamed one held and keeps what the service put in the other one
// meanwhile (found by the randomised two-client test, seed 1045).
TEST_F(LocalChangesTest, AFolderRenamedOrMovedOverAnEmptyFolderBringsItsContentAlong) {
  SeedFolder("docs");
  SeedFolder("sub");
  SeedFolder("sub/kept");
  Start();
  MakeLocalDir("new");
  MakeLocalDir("new/inner");
  WriteLocal("new/inner/f.txt", "content");
  MakeLocalDir("kept");
  WriteLocal("kept/g.txt", "moved along");
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_GT(RemoteAddFile("docs/web.txt", "from the web, not down here yet"), 0);
  RenameLocal("new", "docs");
  RenameLocal("kept", "sub/kept");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_TRUE(fs::exists(LocalPath("docs/inner/f.txt")));
  EXPECT_TRUE(fs::exists(LocalPath("docs/web.txt")));
  EXPECT_TRUE(fs::exists(LocalPath("sub/kept/g.txt")));
  EXPECT_EQ(0, RemoteId("new"));
  EXPECT_EQ(0, RemoteId("kept"));
}

// The same for a folder made here whose events the worker has not handled
// yet when it is renamed over the empty folder: the events of what it holds
// find nothing at the old place, and the rename, with no task for the old
// name, met the other folder's task and was passed over as an update of it.
// What it held never reached the service (seed 1045).
TEST_F(LocalChangesTest, ANewFolderRenamedOverAnEmptyFolderBeforeItsEventsAreHandledBringsItsContentAlong) {
  SeedFolder("docs");
  Start();
  ASSERT_TRUE(HoldEvents(false));
  MakeLocalDir("new");
  MakeLocalDir("new/inner");
  WriteLocal("new/inner/f.txt", "content");
  WriteLocal("new/g.txt", "beside it");
  ASSERT_GT(RemoteAddFile("docs/web.txt", "from the web, not down here yet"), 0);
  RenameLocal("new", "docs");
  ASSERT_TRUE(ReleaseEvents(false));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_NE(0, RemoteId("docs/inner/f.txt"));
  EXPECT_NE(0, RemoteId("docs/g.txt"));
  EXPECT_TRUE(fs::exists(LocalPath("docs/web.txt")));
  EXPECT_EQ(0, RemoteId("new"));
}

// The monitor's later comparison of the parent of a folder moved here runs
// while the event-queue worker sends the move: its listing was taken after
// the move, or before it. Either way it meets the folder's tasks as the
// worker leaves them: nothing of the folder is deleted on the service or sent
// a second time, and its items keep their ids.
TEST_F(LocalChangesTest, AParentComparedWhileTheQueueSendsAFoldersMoveKeepsItsContent) {
  struct TCase {
    const char* name;
    bool listedBefore;  // the comparison listed the disk before the move
  };
  const TCase cases[] = {{"listed after", false}, {"listed before", true}};
  std::map<std::string, int64_t> ids;
  for (const TCase& c : cases) {
    const std::string from = std::string("p ") + c.name, to = std::string("q ") + c.name;
    SeedFolder(from);
    SeedFolder(to);
    SeedFolder(from + "/docs");
    SeedFolder(from + "/docs/sub");
    for (const char* rel : {"/docs/a.txt", "/docs/sub/b.txt"}) ids[c.name + std::string(rel)] = SeedFile(from + rel, rel);
  }
  Start();
  static thread_local bool tComparing = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = std::string("p ") + c.name, to = std::string("q ") + c.name;
    THeldGate moving([&] { Service().SetBeforeAnswer({}); });
    std::atomic<bool> moveHeld{false};
    Service().SetBeforeAnswer([&](const std::string& op, const std::string&) {
      if (op == "pasteFilesDirs" && !moveHeld.exchange(true)) moving.Hold();
    });
    THeldGate listed([&] { TEST_EngineStandIns().AfterLocalItemsListed = nullptr; });
    TEST_EngineStandIns().AfterLocalItemsListed = [&](TSyncTask&, bool) {
      if (!tComparing) return;
      if (c.listedBefore) listed.Hold();
      else listed.Open();
    };
    // As the monitor asks for it once the changes in the folder have rested.
    std::future<bool> compared;
    const auto compare = [&] {
      compared = std::async(std::launch::async, [&] {
        tComparing = true;
        return ModelServices().Engine->AnalyzeLocalSubTasks(from, Root());
      });
    };
    if (c.listedBefore) {
      compare();
      ASSERT_TRUE(listed.WaitReached());
    }
    RenameLocal(from + "/docs", to + "/docs");
    ASSERT_TRUE(moving.WaitReached()) << "the move was not sent";
    if (c.listedBefore) {
      listed.Open();
    } else {
      compare();
      ASSERT_TRUE(listed.WaitOpen());
    }
    moving.Open();
    ASSERT_EQ(std::future_status::ready, compared.wait_for(std::chrono::seconds(60)));
    EXPECT_TRUE(compared.get());
  }
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(Synced());
  for (const TCase& c : cases) {
    const std::string from = std::string("p ") + c.name, to = std::string("q ") + c.name;
    EXPECT_EQ(0, RemoteId(from + "/docs")) << c.name;
    for (const char* rel : {"/docs/a.txt", "/docs/sub/b.txt"})
      EXPECT_EQ(ids[c.name + std::string(rel)], RemoteId(to + rel)) << c.name << rel;
  }
}
