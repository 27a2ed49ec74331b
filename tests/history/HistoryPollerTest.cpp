// Changes made on the web reach the local folder through the service's
// change history, through the whole client (history pass, appliers,
// transfers, monitor and the stand-in); each ends with both trees equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "desktop/uMacFolderMonitor.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/Murel_SQLite3.h"
#include "localdb/uDB.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uDownloadTask.h"
#include "records/uModelServices.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncFolderHistory.h"
#include "sync/uSyncQueueWorker.h"
#include "tests/support/HeldGate.h"
#include "tests/support/SyncFixture.h"
#include "transfer/uDownloadFileThread.h"
#include "transfer/uFileThread.h"
#include "transfer/uLoadOptMan.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace fs = std::filesystem;

namespace {

class HistoryPollerTest : public SyncFixture {
 public:
  // For the table of web changes.
  using SyncFixture::RemoteAddFile;
  using SyncFixture::RemoteAddFolder;
  using SyncFixture::RemoteCopy;
  using SyncFixture::RemoteDelete;
  using SyncFixture::RemoteMove;
  using SyncFixture::RemoteRename;
  using SyncFixture::RemoteUpdate;
  using SyncFixture::SeedFile;
  using SyncFixture::SeedFolder;

 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    // Deletions on the web are applied without asking.
    Options().Sync.DeleteOnLocal = sdlYes;
  }
  // The service's conflicted copies, by path.
  std::vector<std::string> ServiceConflictedCopies() {
    std::vector<std::string> copies;
    for (const auto& [rel, entry] : ServiceTree())
      if (rel.find("(conflicted by ") != std::string::npos) copies.push_back(rel);
    return copies;
  }
  // Once a web edit of "a.txt" that met the local edit "local words" is
  // settled: the web's version under the name, the local one as the only
  // conflicted copy, on both sides.
  void ExpectTheWebVersionAndTheLocalEditAsACopy() {
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ("web version", ReadLocal("a.txt"));
    EXPECT_TRUE(TreesMatch());
    const std::vector<std::string> copies = ServiceConflictedCopies();
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ("local words", ReadLocal(copies[0]));
  }
  // SOAP requests received so far.
  size_t Requests() { return FSoap.Received().size(); }
  // Waits until the stand-in has served `count` file requests and no
  // download run is left; false when 30 seconds passed first.
  bool DownloadRunsEnded(long count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const auto received = FSoap.Received();
      if (std::count_if(received.begin(), received.end(), [](const auto& r) { return r.Method == "GET"; }) >= count &&
          ThreadCount().DownloadFile == 0)
        return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::CheckSynchronize(20);
    }
  }
};

// The synchronised folder is a folder inside the account, so that items can
// leave it on the service.
class HistoryPollerSubFolderTest : public HistoryPollerTest {
 protected:
  int64_t SyncedServiceFolder() override { return Service().AddFolder(Service().RootId(), "Sync"); }
};


struct TWebChange {
  const char* name;
  std::function<void(HistoryPollerTest&)> seed;
  std::function<void(HistoryPollerTest&)> change;
  std::vector<std::string> present, absent;
};

const TWebChange kWebChanges[] = {
    {"NewFile", [](auto&) {}, [](auto& t) { t.RemoteAddFile("new.txt", "from the web"); }, {"new.txt"}, {}},
    {"NewFolderTree", [](auto&) {},
     [](auto& t) {
       t.RemoteAddFolder("d");
       t.RemoteAddFolder("d/e");
       t.RemoteAddFile("d/e/f.txt", "deep");
     },
     {"d/e/f.txt"}, {}},
    {"NewContentOfAnotherSize", [](auto& t) { t.SeedFile("a.txt", "one"); },
     [](auto& t) { t.RemoteUpdate("a.txt", "one more"); }, {"a.txt"}, {}},
    {"NewContentOfTheSameSize", [](auto& t) { t.SeedFile("a.txt", "one"); },
     [](auto& t) { t.RemoteUpdate("a.txt", "two"); }, {"a.txt"}, {}},
    {"Rename", [](auto& t) { t.SeedFile("a.txt", "one"); }, [](auto& t) { t.RemoteRename("a.txt", "b.txt"); },
     {"b.txt"}, {"a.txt"}},
    {"FolderRename",
     [](auto& t) {
       t.SeedFolder("x");
       t.SeedFile("x/a.txt", "in x");
     },
     [](auto& t) { t.RemoteRename("x", "y"); }, {"y/a.txt"}, {"x"}},
    {"CaseOnlyRename", [](auto& t) { t.SeedFile("a.txt", "one"); }, [](auto& t) { t.RemoteRename("a.txt", "A.txt"); },
     {"A.txt"}, {"a.txt"}},
    {"FolderCaseOnlyRename",
     [](auto& t) {
       t.SeedFolder("x");
       t.SeedFile("x/a.txt", "in x");
     },
     [](auto& t) { t.RemoteRename("x", "X"); }, {"X/a.txt"}, {"x"}},
    {"MoveBetweenFolders",
     [](auto& t) {
       t.SeedFolder("x");
       t.SeedFolder("y");
       t.SeedFile("x/a.txt", "moving");
     },
     [](auto& t) { t.RemoteMove("x/a.txt", "y"); }, {"y/a.txt"}, {"x/a.txt"}},
    {"FileCopy",
     [](auto& t) {
       t.SeedFolder("d");
       t.SeedFile("a.txt", "copied");
     },
     [](auto& t) { t.RemoteCopy("a.txt", "d"); }, {"a.txt", "d/a.txt"}, {}},
    {"FolderCopy",
     [](auto& t) {
       t.SeedFolder("src");
       t.SeedFile("src/f.txt", "f");
       t.SeedFolder("src/sub");
       t.SeedFile("src/sub/g.txt", "g");
       t.SeedFolder("dst");
     },
     [](auto& t) { t.RemoteCopy("src", "dst"); }, {"src/sub/g.txt", "dst/src/f.txt", "dst/src/sub/g.txt"}, {}},
    {"Delete",
     [](auto& t) {
       t.SeedFile("a.txt", "gone");
       t.SeedFolder("x");
       t.SeedFile("x/b.txt", "gone too");
     },
     [](auto& t) {
       t.RemoteDelete("a.txt");
       t.RemoteDelete("x");
     },
     {}, {"a.txt", "x"}},
};

class WebChangeTest : public HistoryPollerTest, public ::testing::WithParamInterface<TWebChange> {};

}  // namespace

TEST_P(WebChangeTest, ReachesTheLocalTree) {
  const TWebChange& c = GetParam();
  c.seed(*this);
  Start();
  c.change(*this);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const std::string& rel : c.present) EXPECT_TRUE(fs::exists(LocalPath(rel))) << rel;
  for (const std::string& rel : c.absent) EXPECT_FALSE(fs::exists(LocalPath(rel))) << rel;
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WebChangeTest, ::testing::ValuesIn(kWebChanges),
                         [](const ::testing::TestParamInfo<TWebChange>& i) { return std::string(i.param.name); });

// Deleted on the web and gone from the disk, then restored from the
// recycle bin: a folder comes back with everything it held (the service
// records the folder's restore only), a file with its content.
TEST_F(HistoryPollerTest, ItemsRestoredFromTheRecycleBinComeBackWhole) {
  const int64_t folder = SeedFolder("x");
  SeedFile("x/b.txt", "in x");
  SeedFolder("x/sub");
  const int64_t deep = SeedFile("x/sub/c.txt", "deeper");
  const int64_t file = SeedFile("a.txt", "a file");
  Start();
  ASSERT_TRUE(Service().Delete(folder));
  ASSERT_TRUE(Service().Delete(file));
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_FALSE(fs::exists(LocalPath("x")));
  ASSERT_FALSE(fs::exists(LocalPath("a.txt")));
  ASSERT_TRUE(Service().Restore(folder));
  ASSERT_TRUE(Service().Restore(file));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("in x", ReadLocal("x/b.txt"));
  EXPECT_EQ("deeper", ReadLocal("x/sub/c.txt"));
  EXPECT_EQ("a file", ReadLocal("a.txt"));
  EXPECT_TRUE(TreesMatch());
  EXPECT_TRUE(TSyncList::GetSTask(true, deep)) << "known under the service's own id";
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

TEST_F(HistoryPollerTest, ContentsFromTheWebAreDownloaded) {
  SeedFile("a.txt", "one");
  Start();
  RemoteUpdate("a.txt", "two");
  RemoteAddFile("n.txt", "new one");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("two", ReadLocal("a.txt"));
  EXPECT_EQ("new one", ReadLocal("n.txt"));
}

// A download whose first try failed (the connection lost) is tried again
// after the web wrote a later version, whose record is not read yet: the
// service sends that version, which its task does not expect. That is no
// failure: tried again until the record comes, the file comes down, new
// or edited (found by the randomised two-client test, seed 70: three tries
// before the record excluded the file).
TEST_F(HistoryPollerTest, ADownloadMeetingALaterVersionWhoseRecordIsNotReadYetWaitsForIt) {
  SeedFile("edited.txt", "one");
  Start();
  const std::string later = "fifth";  // of the first's size: only the checksum tells them apart
  struct TCase {
    const char* name;
    bool isNew;
  };
  for (const TCase& c : {TCase{"new.txt", true}, TCase{"edited.txt", false}}) {
    SCOPED_TRACE(c.name);
    FSoap.SetDownloadFault({fakeservice::TDownloadFault::Close, -1});
    const int64_t id = c.isNew ? RemoteAddFile(c.name, "first") : RemoteId(c.name);
    if (!c.isNew) ASSERT_TRUE(RemoteUpdate(c.name, "first"));
    HistoryPass = [] { return false; };
    ASSERT_TRUE(RunHistoryPass());
    ASSERT_TRUE(WaitUntil([&] {
      std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, id);
      if (!t) return false;
      TDTaskRef d = GetDTask(*t);
      if (!d) return false;
      TLockGuard g(d->cs, ltLockForRead);  // the running task's thread sets its link
      return !d->URL.empty() && d->Status == dtsError;
    })) << "the first try did not fail";
    ASSERT_TRUE(Service().Update(id, later));
    FSoap.SetDownloadFault({});
    // The later version's record waits while the download is tried again
    // (not idle when the download waits for the record).
    (void)RunUntilIdle(std::chrono::seconds(5));
    HistoryPass = nullptr;
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(later, ReadLocal(c.name));
    EXPECT_TRUE(TreesMatch());
  }
}

// The service stamps each new content two seconds after the last one: every
// such step is more than one whole second, however the dates round.
TEST_F(HistoryPollerTest, NewContentsOfTheSameSizeComeDownOneAfterAnother) {
  SeedFile("a.txt", "one");
  Start();
  for (const std::string content : {"two", "six", "ten", "abc", "xyz"}) {
    RemoteUpdate("a.txt", content);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(content, ReadLocal("a.txt"));
  }
}

TEST_F(HistoryPollerSubFolderTest, AnItemMovedOutOfTheSynchronisedFolderLeavesTheDisk) {
  SeedFolder("x");
  SeedFile("x/a.txt", "leaving");
  SeedFile("b.txt", "leaving too");
  Start();
  ASSERT_TRUE(Service().Move(RemoteId("x"), Service().RootId()));
  ASSERT_TRUE(Service().Move(RemoteId("b.txt"), Service().RootId()));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(fs::exists(LocalPath("x")));
  EXPECT_FALSE(fs::exists(LocalPath("b.txt")));
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

TEST_F(HistoryPollerTest, OwnRecordsAreSkippedButPassed) {
  Start();
  // Made by this computer (as the service records the client's changes):
  // never applied, so never brought down.
  Service().AddFile(Folder()->ID, "own.txt", "mine", ThisComputerId());
  bool progressed = false;
  ASSERT_TRUE(RunHistoryPass(&progressed));
  EXPECT_FALSE(fs::exists(LocalPath("own.txt")));
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

// Folders this computer made on the service in a run that ended before it
// stored their ids: no task knows them, nothing here holds their names.
// They come down with what they hold, this computer's own file in them as
// well as the web's (found by the randomised two-client test, seed 746).
TEST_F(HistoryPollerTest, OwnFoldersNoTaskKnowsComeDownWithWhatTheyHold) {
  Start();
  const int64_t outer = Service().AddFolder(Folder()->ID, "Über", ThisComputerId());
  const int64_t inner = Service().AddFolder(outer, "Über", ThisComputerId());
  Service().AddFile(inner, "mine.txt", "sent by that run", ThisComputerId());
  Service().AddFile(inner, "notes", "from the web");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("sent by that run", ReadLocal("Über/Über/mine.txt"));
  EXPECT_EQ("from the web", ReadLocal("Über/Über/notes"));
  EXPECT_TRUE(TreesMatch());
  EXPECT_TRUE(TSyncList::GetSTask(false, outer));
  EXPECT_TRUE(TSyncList::GetSTask(false, inner));
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

// Such a folder whose name a folder here holds, not on the service yet (its
// creation was refused so far), or in another letter case: the two become
// one, under the name here, with what both hold.
TEST_F(HistoryPollerTest, AnOwnFolderNoTaskKnowsJoinsTheFolderOfItsNameHere) {
  Start();
  for (const std::string here : {"dup", "DUP"}) {
    SCOPED_TRACE(here);
    FSoap.SetFault("createNewFolder", "ConnectException");
    MakeLocalDir(here);
    WriteLocal(here + "/local.txt", "made here");
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(RunQueuePass());
    const int64_t own = Service().AddFolder(Folder()->ID, "dup", ThisComputerId());
    Service().AddFile(own, "web.txt", "from the web");
    ASSERT_TRUE(RunHistoryPass());
    FSoap.ClearReplies();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(own, RemoteId(here));
    EXPECT_EQ("from the web", ReadLocal(here + "/web.txt"));
    EXPECT_EQ(3u, LocalTree().size());
    ASSERT_TRUE(RemoteDelete(here));
    ASSERT_TRUE(RunUntilIdle());
  }
}

// What an upload still running made is its own, a folder too: not taken for
// one that a run ended before it stored.
TEST_F(HistoryPollerTest, ANewItemOfAnUploadStillRunningIsSkipped) {
  Start();
  const int64_t folder = Service().AddFolder(Folder()->ID, "up", ThisComputerId());
  const int64_t file = RemoteAddFile("up.txt", "being uploaded");
  for (const auto& [id, isFile] : {std::pair{file, true}, std::pair{folder, false}}) {
    TDownloadTask upload;
    upload.id = isFile ? -50 : -51;
    upload.isFile = isFile;
    upload.name = isFile ? "up.txt" : "up";
    upload.UploadId = id;
    upload.Status = dtsLoading;
    ASSERT_TRUE(DB().AddItem(upload));
  }
  ASSERT_TRUE(RunHistoryPass());
  EXPECT_FALSE(fs::exists(LocalPath("up.txt")));
  EXPECT_FALSE(TSyncList::GetSTask(true, file));
  EXPECT_FALSE(fs::exists(LocalPath("up")));
  EXPECT_FALSE(TSyncList::GetSTask(false, folder));
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

// The pass's look-up of its records' items fails: what an earlier pass
// stored of the file must not stand for what it is now, or the web's new
// version of the same size passes for the one this computer has (found by
// the randomised two-client test, seed 912).
TEST_F(HistoryPollerTest, AWebVersionOfTheSameSizeComesDownWhenThePassesLookUpFails) {
  SeedFile("a.txt", "as both had it");
  const std::string web = "the web's line";
  ASSERT_EQ(std::string("as both had it").size(), web.size());
  Start();
  // A pass that looks the file up, and stores what it found.
  RemoteRename("a.txt", "b.txt");
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(Service().Update(RemoteId("b.txt"), web));
  FSoap.SetFault("getFiles", "Internal error");
  const bool passed = RunHistoryPass();
  FSoap.ClearReplies();
  ASSERT_TRUE(passed);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(web, ReadLocal("b.txt"));
  EXPECT_TRUE(TreesMatch());
}

TEST_F(HistoryPollerSubFolderTest, AFailureMidPassKeepsTheLastAppliedRecordAndTheNextPassGoesOn) {
  SeedFile("a.txt", "a");
  SeedFile("c.txt", "c");
  const int64_t outside = Service().AddFolder(Service().RootId(), "out");
  Service().AddFile(outside, "f.txt", "f");
  Start();
  RemoteRename("a.txt", "b.txt");
  const int64_t applied = ServiceLastId();
  // A folder moved in from elsewhere in the account brings its content.
  ASSERT_TRUE(Service().Move(outside, Folder()->ID));
  RemoteRename("c.txt", "d.txt");
  // Listing the folder moved in fails: the pass stops there.
  FSoap.SetFault("getItems", "NoSuchDirException");
  ASSERT_FALSE(RunHistoryPass());
  EXPECT_TRUE(fs::exists(LocalPath("b.txt"))) << "the record before the failure is applied";
  EXPECT_TRUE(fs::exists(LocalPath("c.txt"))) << "nothing after it";
  EXPECT_EQ(applied, Folder()->siteSHId);
  {
    auto row = DB().GetItemById<TSyncFolder>(tlSFolder, 0, Folder()->ID, false);
    ASSERT_TRUE(row);
    EXPECT_EQ(applied, row->siteSHId) << "the position is saved with the folder";
  }
  FSoap.ClearReplies();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("f", ReadLocal("out/f.txt"));
  EXPECT_TRUE(fs::exists(LocalPath("d.txt")));
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

// A web folder made in a folder deleted here before the monitor told of it:
// the record fails until the deletion is handled. The pass tries it again
// after a retry delay, not at every tick of the timer (found by the
// randomised two-client test, seed 712: several failed passes a second).
TEST_F(HistoryPollerTest, ARecordWhosePlaceHereIsMissingIsTriedAgainOnlyAfterADelay) {
  SeedFolder("dir");
  SeedFile("dir/seen.txt", "known here");
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  fs::remove_all(LocalPath("dir"));
  ASSERT_GT(RemoteAddFolder("dir/new"), 0);
  ASSERT_GT(RemoteAddFile("dir/new/a.txt", "made elsewhere"), 0);
  const auto historyCalls = [&] {
    size_t n = 0;
    for (const auto& r : FSoap.Received()) n += r.Operation == "getHistoryFromId";
    return n;
  };
  ASSERT_FALSE(RunHistoryPass());
  ASSERT_GT(HistoryPlaceWaitMs(*Folder()), 0);
  const size_t calls = historyCalls();
  ASSERT_FALSE(RunHistoryPass());
  EXPECT_EQ(calls, historyCalls()) << "tried again at once";
  FClock->Advance(HistoryPlaceWaitMs(*Folder()));
  ASSERT_FALSE(RunHistoryPass());
  EXPECT_LT(calls, historyCalls()) << "never tried again";
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("made elsewhere", ReadLocal("dir/new/a.txt"));
  EXPECT_EQ(0, RemoteId("dir/seen.txt"));
}

TEST_F(HistoryPollerTest, NothingNewMakesNoHistoryCall) {
  SeedFile("a.txt", "a");
  Start();
  const size_t before = Requests();
  bool progressed = true;
  ASSERT_TRUE(RunHistoryPass(&progressed));
  EXPECT_FALSE(progressed);
  for (size_t i = before; i < FSoap.Received().size(); ++i) {
    EXPECT_NE("getHistoryFromId", FSoap.Received()[i].Operation);
    EXPECT_NE("getHistory", FSoap.Received()[i].Operation);
  }
}

TEST_F(HistoryPollerTest, ADeletedOrNestedFolderIsNotPolled) {
  Start();
  RemoteAddFile("new.txt", "waits");
  const int64_t position = Folder()->siteSHId;
  bool changed = false;
  // Below another synchronised folder.
  Folder()->ParentID = 99;
  EXPECT_FALSE(CheckFolderHistory(*Folder(), changed));
  Folder()->ParentID = 0;
  // Deleted.
  Folder()->SetStatus(sfsDeleted);
  EXPECT_FALSE(CheckFolderHistory(*Folder(), changed));
  Folder()->SetStatus(sfsAnalyzed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(position, Folder()->siteSHId);
  EXPECT_FALSE(fs::exists(LocalPath("new.txt")));
  for (const auto& r : FSoap.Received()) EXPECT_NE("getHistoryFromId", r.Operation);
}

TEST_F(HistoryPollerTest, ALocalEditMetByAWebEditEndsOnTheServiceAsAConflictedCopy) {
  SeedFile("a.txt", "first version");
  // Edited while nothing watched: the history pass meets an edit the queue
  // never saw.
  std::ofstream(LocalPath("a.txt"), std::ios::binary) << "local words";
  RemoteUpdate("a.txt", "web version");
  ASSERT_TRUE(RunHistoryPass());
  ExpectTheWebVersionAndTheLocalEditAsACopy();
}

TEST_F(HistoryPollerTest, ALocalEditStillQueuedMetByAWebEditKeepsBothVersions) {
  SeedFile("a.txt", "first version");
  std::ofstream(LocalPath("a.txt"), std::ios::binary) << "local words";
  // The monitor's report of the edit waits in the queue.
  ASSERT_TRUE(QueueLocalEvent(shtaUpdated, "a.txt"));
  RemoteUpdate("a.txt", "web version");
  ASSERT_TRUE(RunHistoryPass());
  ExpectTheWebVersionAndTheLocalEditAsACopy();
}

TEST_F(HistoryPollerTest, ALocalEditDuringTheDownloadOfAWebEditKeepsBothVersions) {
  SeedFile("a.txt", "first version");
  Start();
  // The web's version comes down slowly: the edit meets its download.
  FSoap.SetDownloadFault({fakeservice::TDownloadFault::Stall, 1, 3000});
  RemoteUpdate("a.txt", "web version");
  ASSERT_TRUE(RunHistoryPass());
  WriteLocal("a.txt", "local words");
  // The edit is handled while the download waits.
  SetLocalFileQuietPeriod(0);
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ExpectTheWebVersionAndTheLocalEditAsACopy();
}

// Files deleted here while the web renames or moves them: their deletions
// name the old paths, which the web's changes have left, so only the
// history pass can see them gone. They come back at their new places
// rather than the sides staying apart with the client idle.
TEST_F(HistoryPollerTest, FilesDeletedHereWhileTheWebRenamesOrMovesThemComeBackAtTheirNewPlaces) {
  SeedFolder("zeta");
  SeedFile("a.bin", "first");
  SeedFile("b.bin", "other");
  // Gone before the monitor starts: the history pass comes first.
  fs::remove(LocalPath("a.bin"));
  fs::remove(LocalPath("b.bin"));
  Start();
  RemoteRename("a.bin", "5 a.bin");
  RemoteMove("b.bin", "zeta");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("first", ReadLocal("5 a.bin"));
  EXPECT_EQ("other", ReadLocal("zeta/b.bin"));
}

namespace {

// A download that gets no answer in time failed for the network, not for
// the file: however often that happens, the file is not excluded and comes
// down once the service answers again.
TEST_F(HistoryPollerTest, DownloadsThatTimeOutDoNotExcludeTheFile) {
  Start();
  DownloadTimeouts().ReadMs = 300;
  FSoap.SetDownloadFault({fakeservice::TDownloadFault::Stall, 4, 1500});
  ASSERT_GT(RemoteAddFile("a.txt", std::string(4096, 'a')), 0);
  const bool idle = RunUntilIdle();
  DownloadTimeouts() = TDownloadTimeouts{};
  ASSERT_TRUE(idle);
  EXPECT_TRUE(TreesMatch());
}

// A download tried again asks the service for its file; answered with a
// fault other than "not found", it is tried once more: taken for gone, a
// new file never came down and a web edit's download took the file here
// away.
TEST_F(HistoryPollerTest, ADownloadWhoseItemQuestionFaultsIsTriedAgain) {
  SeedFile("kept.txt", "old");
  Start();
  // The first runs time out; the next ask for the file first.
  DownloadTimeouts().ReadMs = 300;
  FSoap.SetDownloadFault({fakeservice::TDownloadFault::Stall, 8, 1500});
  fakeservice::TCannedReply fault = fakeservice::TCannedReply::Faulting("Internal error");
  fault.Times = 2;
  FSoap.SetReply("getItemInfo", fault);
  ASSERT_GT(RemoteAddFile("new.txt", "new"), 0);
  ASSERT_TRUE(RemoteUpdate("kept.txt", "web edit"));
  const bool idle = RunUntilIdle();
  DownloadTimeouts() = TDownloadTimeouts{};
  ASSERT_TRUE(idle);
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("web edit", ReadLocal("kept.txt"));
  EXPECT_EQ("new", ReadLocal("new.txt"));
  EXPECT_EQ(2u, ServiceTree().size()) << "no conflicted copy of kept.txt";
}

}  // namespace

// A web edit that comes while a dropped download of the file still ends
// (its thread not yet gone) and a row of that download was left behind
// (a run's transaction undone, say), named by the file's task or not: the
// new download is planned all the same, and the file comes down once the
// old thread is gone. The row was taken for the ending thread's, the new
// one was refused, and the refusal counted as planned: the file stayed
// behind for good (found by the randomised two-client test, seed 1063).
TEST_F(HistoryPollerTest, AWebEditMeetingALeftRowOfADroppedDownloadStillEndingComesDown) {
  const struct {
    const char* name;
    bool named;
  } kCases[] = {{"a.txt", false}, {"b.txt", true}};
  std::vector<std::shared_ptr<TDownloadTask>> ending;
  for (const auto& c : kCases) {
    const int64_t id = SeedFile(c.name, "first version");
    auto d = std::make_shared<TDownloadTask>();
    d->id = id;
    d->isFile = true;
    d->Action = staDownload;
    d->name = c.name;
    d->directory = Folder()->PCFolder;
    d->parentID = Folder()->ID;
    d->FileSize = 3;
    d->Status = dtsStoped;
    ASSERT_TRUE(DB().AddItem(*d));
    if (c.named) {
      std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
      ASSERT_TRUE(task);
      task->DTask_id = id;
      ASSERT_TRUE(task->Save(SetOf({stpDTaskId})));
    }
    ending.push_back(d);
  }
  Start();
  // Dropped, and still in the running list as an ending thread keeps it.
  for (auto& d : ending) {
    d->Status = dtsDeleted;
    ASSERT_TRUE(Sync().ActiveTasks.AddDTask(shtaDownloaded, d));
  }
  for (const auto& c : kCases) RemoteUpdate(c.name, std::string("web version of ") + c.name);
  const bool passed = RunHistoryPass();
  for (auto& d : ending) Sync().ActiveTasks.DeleteDTaskById(shtaDownloaded, true, d->id, d.get());
  ASSERT_TRUE(passed);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const auto& c : kCases) EXPECT_EQ(std::string("web version of ") + c.name, ReadLocal(c.name)) << c.name;
}

// The service holds a newer version than the task knows (its record not
// applied yet: the history waits, say, for this computer's queued rename of
// the file). The download finds the other size at its end; that is no
// failure of the file, and it comes down once the record is applied. Counted
// as one, the third try excluded the file, and the record found it excluded
// (found by the randomised two-client test, seed 560).
TEST_F(HistoryPollerTest, ADownloadThatFindsANewerVersionThanItsTaskKnowsIsNotCountedAFailure) {
  const int64_t id = SeedFile("a.txt", "first version");
  Start();
  HistoryPass = [] { return false; };
  // The web's second version is applied as its record would be; the third
  // comes before the download.
  const std::string second = "the second version";
  ASSERT_TRUE(RemoteUpdate("a.txt", second));
  Folder()->siteSHId = Service().LastHistoryId(Folder()->ID);
  ASSERT_TRUE(SaveSFolder(*Folder(), false));
  ASSERT_TRUE(RemoteUpdate("a.txt", "the third version, longer"));
  std::thread apply([&] {
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
    if (!task) return;
    TFolderTaskLock lock(*Folder());
    OnUpdateSiteSTask(*task, fakeservice::Md5Hex(second), "", static_cast<int64_t>(second.size()), Now());
  });
  apply.join();
  (void)RunUntilIdle(std::chrono::seconds(5));
  HistoryPass = {};
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  EXPECT_EQ(sstNone, task->stopType) << task->FErrorText;
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("the third version, longer", ReadLocal("a.txt"));
  EXPECT_TRUE(TreesMatch());
}

// A file moved here while a web edit of it comes down: the new version
// lands where the file now is.
TEST_F(HistoryPollerTest, AWebEditComingDownWhileTheFileIsMovedHereLandsAtItsNewPlace) {
  SeedFolder("d");
  SeedFile("a.txt", "first version");
  Start();
  FSoap.SetDownloadFault({fakeservice::TDownloadFault::Stall, 1, 2000});
  RemoteUpdate("a.txt", "the web's version, longer");
  ASSERT_TRUE(RunHistoryPass());
  RenameLocal("a.txt", "d/a.txt");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("the web's version, longer", ReadLocal("d/a.txt"));
  EXPECT_FALSE(fs::exists(LocalPath("a.txt")));
  // The file was moved, not edited: nothing conflicts, neither now nor
  // when the next web edit comes down.
  RemoteUpdate("d/a.txt", "the web's third version");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("the web's third version", ReadLocal("d/a.txt"));
  EXPECT_TRUE(TreesMatch());
  EXPECT_TRUE(ServiceConflictedCopies().empty());
}

// The same while the move waits in the queue until the download has its
// bytes (the worker waits for a history pass): the new version is not put
// back at the old place, where nothing would send it, but lands where the
// file now is.
TEST_F(HistoryPollerTest, AWebEditComingDownWhileTheFileIsMovedHereWaitsForTheQueuedMove) {
  const struct {
    const char* from;
    const char* to;
  } kCases[] = {{"a.txt", "b.txt"}, {"c.txt", "d/c.txt"}};
  SeedFolder("d");
  for (const auto& c : kCases) SeedFile(c.from, "first version");
  Start();
  // The first runs stall and fail: the files are moved meanwhile.
  FSoap.SetDownloadFault({fakeservice::TDownloadFault::Stall, 2, 1000});
  for (const auto& c : kCases) RemoteUpdate(c.from, std::string("the web's version of ") + c.from);
  ASSERT_TRUE(RunHistoryPass());
  Folder()->QueueInProcess = true;
  for (const auto& c : kCases) RenameLocal(c.from, c.to);
  ASSERT_TRUE(WaitForMonitor());
  // Both second runs end while the moves wait.
  ASSERT_TRUE(DownloadRunsEnded(4));
  Folder()->QueueInProcess = false;
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(std::string("the web's version of ") + c.from, ReadLocal(c.to));
    EXPECT_FALSE(fs::exists(LocalPath(c.from)));
  }
}

// A web edit read after the file was renamed here, the rename still in the
// queue: the new version waits for it and comes down under the new name.
TEST_F(HistoryPollerTest, AWebEditOfAFileRenamedHereWhileTheRenameWaitsComesDownUnderTheNewName) {
  SeedFile("a.txt", "first version");
  // Renamed while nothing watched: the monitor's report waits in the queue.
  fs::rename(LocalPath("a.txt"), LocalPath("b.txt"));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, "a.txt"));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, "b.txt"));
  RemoteUpdate("a.txt", "the web's version");
  ASSERT_TRUE(RunHistoryPass());
  // The download's run ends before the queue is looked at.
  ASSERT_TRUE(DownloadRunsEnded(1));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("the web's version", ReadLocal("b.txt"));
  EXPECT_FALSE(fs::exists(LocalPath("a.txt")));
}

// A web rename of a folder renamed here, read while that rename waits in the
// queue: the record waits for it, and the name given here last stays. Applied
// first, it took the task to the web's name where nothing stood, the rename
// here then found no task and sent the folder as a new one: the service's
// folder, under the web's name, never came here again (seed 717).
TEST_F(HistoryPollerTest, AWebRenameOfAFolderRenamedHereWhileTheRenameWaitsLeavesItOneFolder) {
  const int64_t id = SeedFolder("47 notes");
  SeedFile("47 notes/data.bin", "kept");
  // Renamed while nothing watched: the monitor's report waits in the queue.
  fs::rename(LocalPath("47 notes"), LocalPath("31 Uber"));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, "47 notes", false));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, "31 Uber", false));
  ASSERT_TRUE(RemoteRename("47 notes", "zeta"));
  RunHistoryPass();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(id, RemoteId("31 Uber"));
  EXPECT_EQ("kept", ReadLocal("31 Uber/data.bin"));
}

// A web edit read right after the file was renamed here, before the
// monitor handed the rename over: the new version comes down under the new
// name. Put under the old name, it stood beside the renamed file, and when
// the names differed only in letter case, the download's expected event
// swallowed the rename's report: the renamed file was never sent.
TEST_F(HistoryPollerTest, AWebEditOfAFileRenamedHereBeforeTheMonitorToldOfItComesDownUnderTheNewName) {
  const struct {
    const char* from;
    const char* to;
  } kCases[] = {{"notes", "Notes"}, {"a.txt", "b.txt"}};
  std::map<std::string, int64_t> ids;
  for (const auto& c : kCases) ids[c.from] = SeedFile(c.from, std::string("first version of ") + c.from);
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  for (const auto& c : kCases) {
    fs::rename(LocalPath(c.from), LocalPath(c.to));
    RemoteUpdate(c.from, std::string("the web's version of ") + c.from);
  }
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(DownloadRunsEnded(std::size(kCases)));
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(std::string("the web's version of ") + c.from, ReadLocal(c.to));
    EXPECT_FALSE(fs::exists(LocalPath(c.from)));
    EXPECT_EQ(ids[c.from], RemoteId(c.to));
  }
}

// A web rename of a file read after its folder was moved or renamed here,
// before that change reached the queue: the file is renamed where the
// folder went. Fetched again instead, it came down beside the file of the
// old name, which then stayed beside it (seed 556: names that differ in
// letter case only, one of them never sent).
TEST_F(HistoryPollerTest, AWebRenameOfAFileWhoseFolderWasMovedHereRenamesItWhereTheFolderWent) {
  const struct {
    const char* folder;
    const char* folderNow;
    const char* newName;
  } kCases[] = {{"one/in", "in", "Notes.txt"}, {"two/in", "two/out", "renamed.txt"}};
  std::map<std::string, int64_t> ids;
  for (const auto& c : kCases) {
    const std::string top = fs::path(c.folder).parent_path().string();
    SeedFolder(top);
    SeedFolder(c.folder);
    ids[c.folder] = SeedFile(std::string(c.folder) + "/notes.txt", std::string("the notes of ") + c.folder);
  }
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  for (const auto& c : kCases) {
    fs::rename(LocalPath(c.folder), LocalPath(c.folderNow));
    ASSERT_TRUE(RemoteRename(std::string(c.folder) + "/notes.txt", c.newName));
  }
  // The pass meets the records while the folders' changes are still on
  // their way; it may leave its records for a later pass.
  RunHistoryPass();
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    const std::string now = std::string(c.folderNow) + "/" + c.newName;
    EXPECT_EQ(std::string("the notes of ") + c.folder, ReadLocal(now));
    EXPECT_FALSE(fs::exists(LocalPath(std::string(c.folderNow) + "/notes.txt")));
    EXPECT_EQ(ids[c.folder], RemoteId(now));
  }
}

// A record that brings an item in (a move in, here) read after the item
// went to the recycle bin brings nothing down: the item's deletion came
// first and a folder took its name, and making room for a file the service
// no longer has failed on every pass, so no later record was ever applied.
TEST_F(HistoryPollerTest, AFileMovedInAfterItsDeletionStaysAway) {
  SeedFolder("docs");
  const int64_t id = SeedFile("a.txt", "first");
  Start();
  ASSERT_TRUE(RemoteMove("a.txt", "docs"));
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(RemoteDelete("docs/a.txt"));
  ASSERT_GT(RemoteAddFolder("docs/a.txt"), 0);
  // The move of the file sent after its deletion, as another computer's
  // queues may send them.
  ASSERT_GT(Service().AddHistoryRecord(4, id), 0);
  ASSERT_GT(RemoteAddFile("docs/a.txt/later.txt", "after the move"), 0);
  ASSERT_TRUE(RunUntilIdle(std::chrono::seconds(20)));
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("after the move", ReadLocal("docs/a.txt/later.txt"));
}

// The web makes an item in a folder and then deletes the folder, while an
// item of the other kind holds the name here, not yet told of by the
// monitor. The service still tells of the made item as not removed, but
// refuses to rename it out of the way, as it lies in the recycle bin: the
// pass stopped at that record on every try, and the folder's deletion was
// never applied (seed 1672).
TEST_F(HistoryPollerTest, AnItemMadeInAFolderTheWebDeletesLaterInThePassIsPassedOver) {
  const struct {
    const char* dir;
    bool webFolder;  // the web makes a folder where a file is here
  } kCases[] = {{"folder", true}, {"file", false}};
  for (const auto& c : kCases) SeedFolder(c.dir);
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  for (const auto& c : kCases) {
    const std::string item = std::string(c.dir) + "/N";
    if (c.webFolder) {
      WriteLocal(item, "written here");
      ASSERT_GT(RemoteAddFolder(item), 0);
    } else {
      MakeLocalDir(item);
      ASSERT_GT(RemoteAddFile(item, "written on the web"), 0);
    }
    ASSERT_TRUE(RemoteDelete(c.dir));
  }
  const bool passed = RunHistoryPass();
  ASSERT_TRUE(HoldMonitorReading(false));
  EXPECT_TRUE(passed);
  ASSERT_TRUE(RunUntilIdle(std::chrono::seconds(30)));
  EXPECT_TRUE(TreesMatch());
}

// A folder made here merges with the web's folder of its name and brings
// down the file in it by a listing, before the history tells of that file.
// The web then deletes the file: its making and its deletion come in one
// pass, and the deletion still reaches the file here.
TEST_F(HistoryPollerTest, AFileMadeAndDeletedOnTheWebWhileAListingBroughtItHereGoes) {
  HistoryPass = [] { return false; };
  ASSERT_GT(RemoteAddFolder("docs"), 0);
  ASSERT_GT(RemoteAddFile("docs/notes", "from the web"), 0);
  MakeLocalDir("docs");
  ASSERT_TRUE(RunUntilIdle());
  // With no history pass, the download of what the merge listed may start
  // a moment after the client first looks idle.
  ASSERT_TRUE(WaitUntil([&] { return ReadLocal("docs/notes") == "from the web"; }, std::chrono::seconds(30)));
  ASSERT_TRUE(RemoteDelete("docs/notes"));
  HistoryPass = nullptr;
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_FALSE(fs::exists(LocalPath("docs/notes")));
}

// Another computer's move of a folder, read after this computer moved the
// folder elsewhere itself (its own record passed over): the service keeps
// the later place, so the older record takes nothing back (found by the
// randomised two-client test, seed 202).
TEST_F(HistoryPollerTest, AnOlderMoveOfAFolderThisComputerMovedSinceLeavesItWhereItIs) {
  SeedFolder("one");
  SeedFolder("two");
  const int64_t id = SeedFolder("one/f");
  SeedFile("one/f/a.txt", "inside");
  Start();
  ASSERT_TRUE(RemoteMove("one/f", "two"));
  RenameLocal("one/f", "f");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(id, RemoteId("f"));
  EXPECT_EQ("inside", ReadLocal("f/a.txt"));
}

// A folder the web made and then moved on, read after this computer made a
// folder of its own under the name the web's folder had first: the older
// record's place is this computer's folder by then, which stays where it
// is with what it holds, beside the web's folder at its new place (found by
// the randomised two-client test, seeds 309 and 330). The web's folder goes
// into a folder known here, or one its own later record brings.
TEST_F(HistoryPollerTest, AWebFolderMovedOnSinceLeavesThisComputersFolderOfItsFirstName) {
  for (const bool knownTarget : {true, false}) {
    SCOPED_TRACE(knownTarget ? "into a folder known here" : "into a folder made after it");
    const std::string target = knownTarget ? "zeta" : "later";
    const std::string name = knownTarget ? "x" : "y";
    if (knownTarget) {
      SeedFolder(target);
      Start();
    }
    ASSERT_GT(RemoteAddFolder(name), 0);
    ASSERT_GT(RemoteAddFile(name + "/web.txt", "the web's"), 0);
    if (!knownTarget) {
      ASSERT_GT(RemoteAddFolder(target), 0);
    }
    ASSERT_TRUE(RemoteMove(name, target));
    MakeLocalDir(name);
    WriteLocal(name + "/mine.txt", "made here");
    ASSERT_TRUE(WaitForMonitor());
    // The folder reaches the service before the history is read.
    ASSERT_TRUE(RunQueuePass());
    ASSERT_GT(RemoteId(name), 0);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ("made here", ReadLocal(name + "/mine.txt"));
    EXPECT_EQ("the web's", ReadLocal(target + "/" + name + "/web.txt"));
    EXPECT_FALSE(fs::exists(LocalPath(target + "/" + name + "/mine.txt")));
  }
}

// New files made here in folders the web renames or moves before the files
// were sent: their queued events follow the folders, and the files reach
// the service at the folders' new places.
TEST_F(HistoryPollerTest, NewFilesInFoldersTheWebRenamesOrMovesAreSent) {
  for (const char* dir : {"x", "p", "m", "d"}) SeedFolder(dir);
  Start();
  for (const char* dir : {"x", "p", "m"}) WriteLocal(std::string(dir) + "/new.txt", std::string("made in ") + dir);
  ASSERT_TRUE(WaitForMonitor());
  RemoteRename("x", "X");
  RemoteRename("p", "q");
  RemoteMove("m", "d");
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("made in x", ReadLocal("X/new.txt"));
  EXPECT_EQ("made in p", ReadLocal("q/new.txt"));
  EXPECT_EQ("made in m", ReadLocal("d/m/new.txt"));
}

// A client killed between writing a download's row and linking its sync
// task to it leaves a row the task does not name. The file's next download
// takes that row's place instead of being refused for ever (the file never
// came down).
TEST_F(HistoryPollerTest, ADownloadRowTheSyncTaskLostDoesNotBlockTheNextDownload) {
  const int64_t id = SeedFile("notes", "first version");
  TDownloadTask left;
  left.id = id;
  left.isFile = true;
  left.name = "notes";
  left.directory = Root();
  left.parentID = Service().RootId();
  left.Action = staDownload;
  left.Status = dtsStoped;
  ASSERT_TRUE(DB().AddItem(left));
  Start();
  ASSERT_TRUE(RemoteUpdate("notes", "the web's version, longer"));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("the web's version, longer", ReadLocal("notes"));
}

// A download run ended by a kill leaves its part file, with no range
// recorded, under the name the file's place gave it when the run began. The
// web renames the file while that run stalled (the next start knows the new
// name: seed 681), or the next start reads the rename from the history
// after it began (seed 476): no later run looks under the former name, and
// the part file stayed for good (both found by the randomised two-client
// test).
class KilledDownloadPartTest : public HistoryPollerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledDownloadPartTest, APartFileLeftUnderTheFilesFormerNameGoes) {
  const bool renameKnownAtStart = GetParam();
  const std::string before = "O\xCC\x88l.txt", after = "o\xCC\x88l.txt", content(30000, 'w');
  const int64_t id = RemoteAddFile(before, content);
  if (renameKnownAtStart) ASSERT_TRUE(RemoteRename(before, after));
  const std::string name = renameKnownAtStart ? after : before;
  TSyncTask task;
  task.id = id;
  task.parentId = Folder()->ID;
  task.SFolder_id = Folder()->ID;
  task.name = name;
  task.directory = Root();
  task.isFile = true;
  task.size = static_cast<int64_t>(content.size());
  task.md5 = fakeservice::Md5Hex(content);
  task.Status = stsNew;
  task.Action = staDownload;
  task.DTask_id = id;
  ASSERT_TRUE(task.Save(0, true));
  TDownloadTask left;
  left.id = id;
  left.isFile = true;
  left.name = name;
  left.directory = Root();
  left.parentID = Service().RootId();
  left.FileSize = task.size;
  left.Action = staDownload;
  left.Status = dtsLoading;
  ASSERT_TRUE(DB().AddItem(left));
  fs::create_directories(Root() + "/.qvz");
  std::ofstream(Root() + "/.qvz/" + PartFileName(LocalPath(before))) << std::string(content.size(), '\0');
  Folder()->siteSHId = ServiceLastId();
  ASSERT_TRUE(SaveSFolder(*Folder(), false));
  if (!renameKnownAtStart) ASSERT_TRUE(RemoteRename(before, after));

  RestartEngine();
  Start();
  // The history first: the rename reaches the stopped download before the
  // folder's start takes it up.
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(content, ReadLocal(after));
  std::vector<std::string> parts;
  for (const auto& e : fs::directory_iterator(Root() + "/.qvz")) parts.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{}, parts);
}

INSTANTIATE_TEST_SUITE_P(RenameSeen, KilledDownloadPartTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "BeforeTheKill" : "AfterTheStart");
                         });

// A run killed while it applied a web edit, after it recorded the new
// version and before it marked the download due, left the file synced at a
// version it never had; the next run applied the history's record again and
// found the file up to date: it never came down, and its deletion here took
// the web's version, unseen, to the recycle bin (found by the randomised
// two-client test, seed 321). Here the history entry's write fails once
// for each file, and the records are not marked applied, as in a killed run.
TEST_F(HistoryPollerTest, AWebEditThatARunEndedWhileApplyingItIsAppliedAgainAtTheNextStart) {
  SeedFile("kept.txt", "first version");
  SeedFile("deleted.txt", "first version");
  Start();
  TMurelSqlBase& db = DB().SLDB(tlSTask);
  ASSERT_TRUE(db.ExecSQL("CREATE TABLE FailOnce (Name TEXT)"));
  ASSERT_TRUE(db.ExecSQL("INSERT INTO FailOnce VALUES ('kept.txt'), ('deleted.txt')"));
  ASSERT_TRUE(db.ExecSQL("CREATE TRIGGER Refused BEFORE INSERT ON SHistoryTask WHEN NEW.HT_Name IN "
                         "(SELECT Name FROM FailOnce) BEGIN DELETE FROM FailOnce WHERE Name = NEW.HT_Name; "
                         "SELECT RAISE(FAIL, 'no'); END"));
  const int64_t applied = Folder()->siteSHId;
  for (const char* name : {"kept.txt", "deleted.txt"}) ASSERT_TRUE(RemoteUpdate(name, "the web's version"));
  (void)RunHistoryPass();
  ASSERT_EQ(0, db.ExecInt("SELECT COUNT(*) FROM FailOnce"));
  Folder()->siteSHId = applied;
  ASSERT_TRUE(SaveSFolder(*Folder(), false));
  RemoveLocal("deleted.txt");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const char* name : {"kept.txt", "deleted.txt"}) EXPECT_EQ("the web's version", ReadLocal(name)) << name;
  EXPECT_TRUE(ServiceConflictedCopies().empty());
}

// A file moved or renamed here onto the name of a file just made on the web:
// the history pass finds it there while its move still waits in the queue,
// and sets it aside under a conflicted-copy name. The web's file comes down,
// the file from here reaches the service under the copy's name, and its old
// place does not stay behind on the service.
TEST_F(HistoryPollerTest, AFileMovedHereOntoTheNameOfANewWebFileLeavesNothingBehind) {
  const struct {
    const char* from;
    const char* to;
    TSyncHistoryTaskAction left, arrived;
  } kCases[] = {{"a.txt", "d/a.txt", shtaDeleted, shtaAdded}, {"renamed.txt", "b.txt", shtaRenamedOld, shtaRenamedNew}};
  SeedFolder("d");
  for (const auto& c : kCases) SeedFile(c.from, std::string("the file once at ") + c.from);
  // The monitor's reports of the changes wait in the queue.
  for (const auto& c : kCases) {
    fs::rename(LocalPath(c.from), LocalPath(c.to));
    ASSERT_TRUE(QueueLocalEvent(c.left, c.from));
    ASSERT_TRUE(QueueLocalEvent(c.arrived, c.to));
  }
  for (const auto& c : kCases) ASSERT_GT(RemoteAddFile(c.to, std::string("made on the web at ") + c.to), 0);
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  const std::vector<std::string> copies = ServiceConflictedCopies();
  ASSERT_EQ(2u, copies.size());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(std::string("made on the web at ") + c.to, ReadLocal(c.to));
    EXPECT_EQ(0, RemoteId(c.from));
    EXPECT_EQ(1, std::count_if(copies.begin(), copies.end(), [&](const std::string& copy) {
                return ReadLocal(copy) == std::string("the file once at ") + c.from;
              }));
  }
}

// A file renamed here onto the name of a file just made on the web, and
// renamed on from it before the first rename was sent: the service holds
// one item per name and refuses the first rename, and the second, from the
// web file's name, was then taken for the web file's own rename. The file
// goes to its last name at once; the web's file keeps its name.
TEST_F(HistoryPollerTest, AFileRenamedOntoANewWebFilesNameAndOnAgainGoesToItsLastName) {
  const int64_t mine = SeedFile("a.txt", "mine");
  fs::rename(LocalPath("a.txt"), LocalPath("c.txt"));
  for (const auto& [from, to] : {std::pair{"a.txt", "b.txt"}, std::pair{"b.txt", "c.txt"}}) {
    ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, from));
    ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, to));
  }
  const int64_t theirs = RemoteAddFile("b.txt", "theirs");
  ASSERT_GT(theirs, 0);
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(theirs, RemoteId("b.txt"));
  EXPECT_EQ(mine, RemoteId("c.txt"));
  EXPECT_EQ("theirs", ReadLocal("b.txt"));
  EXPECT_EQ("mine", ReadLocal("c.txt"));
}

// The web moves a file that has not come down yet onto the name of a new
// file here, whose upload the service then refuses: the file to come was to
// be set aside under a conflicted copy's name by renaming it on the disk,
// where it was not; the move failed until both were excluded (found by the
// randomised two-client test, seed 304).
TEST_F(HistoryPollerTest, AWebFileMovedOntoTheNameOfANewFileHereBeforeEitherWasSentKeepsBoth) {
  SeedFolder("sub dir");
  Start();
  FSoap.SetDownloadFault({fakeservice::TDownloadFault::Close, -1});
  ASSERT_GT(RemoteAddFile("sub dir/x y z.md", "the web's file"), 0);
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RemoteMove("sub dir/x y z.md", ""));
  // Nor is the new file sent before the move is read here.
  FSoap.SetFault("uploadStartFile", "500 Internal Server Error");
  WriteLocal("x y z.md", "made here");
  ASSERT_TRUE(WaitForMonitor());
  // The event waits while the file is fresh: passes until it is handled.
  std::unique_ptr<TSyncTask> mine;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!mine && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(RunQueuePass());
    mine = DB().GetSTaskByName("x y z.md", Root(), true, nullptr, satLocal);
  }
  ASSERT_TRUE(mine && mine->GetNewOnLocal());
  ASSERT_TRUE(RunHistoryPass());
  FSoap.SetDownloadFault({});
  FSoap.ClearReplies();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("the web's file", ReadLocal("x y z.md"));
  const std::vector<std::string> copies = ServiceConflictedCopies();
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ("made here", ReadLocal(copies[0]));
}

// A new web file whose download failed with no restart left (here none is
// allowed; else after the retry delays) waits for the next history pass,
// which starts failed transfers again: the client is not idle before the
// file is here.
TEST_F(HistoryPollerTest, ADownloadFailedWithNoRetryLeftComesDownAfterTheNextPass) {
  Options().Download.RetriesNumber = 0;
  Start();
  FSoap.SetDownloadFault({fakeservice::TDownloadFault::Close, -1});
  const int64_t id = RemoteAddFile("cut off.txt", "the web's file");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(RunHistoryPass());
  const auto failed = [&] {
    std::unique_ptr<TDownloadTask> d = TSyncList::GetDTask(true, id);
    return ThreadCount().DownloadFile == 0 && d && d->Status == dtsError;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!failed()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the download never failed";
    platform::CheckSynchronize(20);
  }
  ASSERT_FALSE(Sync().Process->IsRetryPlanned(id, true));
  FSoap.SetDownloadFault({});
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("the web's file", ReadLocal("cut off.txt"));
}

// Another computer deletes a file the web has just written to, finds that
// version unseen and restores the file under a conflicted copy's name: the
// records (new version, deletion, restore, rename) come here in one pass
// or with the new version's download not done yet. The file ends here
// under its last name with the web's version.
TEST_F(HistoryPollerTest, AFileDeletedRestoredAndRenamedElsewhereAfterAWebEditComesDownUnderItsLastName) {
  SeedFile("a.txt", "first");
  SeedFile("b.txt", "first");
  ASSERT_TRUE(RunUntilIdle());
  for (const bool downloadPending : {false, true}) {
    SCOPED_TRACE(downloadPending ? "the new version's download not done" : "one pass");
    const std::string name = downloadPending ? "b.txt" : "a.txt";
    const std::string renamed = downloadPending ? "b (conflicted).txt" : "a (conflicted).txt";
    const int64_t id = RemoteId(name);
    ASSERT_TRUE(RemoteUpdate(name, "the web's version"));
    if (downloadPending) {
      FSoap.SetDownloadFault({fakeservice::TDownloadFault::Close, -1});
      ASSERT_TRUE(RunHistoryPass());
    }
    ASSERT_TRUE(Service().Delete(id, "pc-a"));
    ASSERT_TRUE(Service().Restore(id, "pc-a"));
    ASSERT_TRUE(Service().Rename(id, renamed, "pc-a"));
    ASSERT_TRUE(RunHistoryPass());
    FSoap.SetDownloadFault({});
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ("the web's version", ReadLocal(renamed));
    EXPECT_FALSE(fs::exists(LocalPath(name)));
  }
}

// Moving the file here announces only the events a move causes: one that
// never came would swallow the user's next edit of the file (here a
// truncation, a single event).
TEST_F(HistoryPollerTest, AnEditOfAFileTheWebMovedIsSent) {
  SeedFolder("d");
  SeedFolder("d/e");
  SeedFile("d/e/a.txt", "first version");
  Start();
  ASSERT_TRUE(Service().Move(RemoteId("d/e/a.txt"), RemoteId("d")));
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(fs::exists(LocalPath("d/a.txt")));
  fs::resize_file(LocalPath("d/a.txt"), 5);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("first", ReadLocal("d/a.txt"));
}

// The web renames or moves a new file while its download puts the file in
// place: the file lands where its task is now, not at the name the download
// began with, where nothing would send or find it.
TEST_F(HistoryPollerTest, AWebRenameOrMoveMeetingTheDownloadPuttingTheFileInPlaceLandsAtTheNewPlace) {
  const struct {
    const char* name;
    std::function<void(HistoryPollerTest&)> change;
    const char* now;
  } kCases[] = {
      {"a.txt", [](HistoryPollerTest& t) { t.RemoteRename("a.txt", "A.txt"); }, "A.txt"},
      {"b.txt", [](HistoryPollerTest& t) { t.RemoteMove("b.txt", "d"); }, "d/b.txt"},
  };
  SeedFolder("d");
  Start();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    THeldGate gate;
    TEST_SetPlacingHook([&](const std::string& dest) {
      if (fs::path(dest).filename() == c.name) gate.Hold(std::chrono::seconds(20));
    });
    const int64_t id = RemoteAddFile(c.name, "from the web");
    ASSERT_TRUE(RunHistoryPass());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gate.Reached()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the download never came to put its file in place";
      platform::CheckSynchronize(20);
    }
    c.change(*this);
    // Let the file go once the web's change was applied to the task, or
    // once the history pass waits for the download.
    std::thread releaser([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < until) {
        std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, id);
        if ((t && t->GetPath() != LocalPath(c.name)) || Folder()->csSyncQueueThread.TEST_Blocked() > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      gate.Open();
    });
    const bool passed = RunHistoryPass();
    releaser.join();
    TEST_SetPlacingHook({});
    ASSERT_TRUE(passed);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ("from the web", ReadLocal(c.now));
    EXPECT_FALSE(fs::exists(LocalPath(c.name)));
  }
}

// A download whose file left its place here waits for the monitor holding
// the folder's queue: the monitor's pass, at its end, compares a folder and
// waits for the task lock, held by a queue pass that waits for the queue.
// Only the catch-up's bound ended that wait, with nothing caught up.
TEST_F(HistoryPollerTest, ADownloadWaitingForTheMonitorDoesNotHoldUpTheQueueItWaitsFor) {
  SeedFolder("d");
  SeedFolder("e");
  SeedFile("a.txt", "first");
  Start();
  // The hook goes with the gate, also when a step fails.
  THeldGate placing([] { TEST_SetPlacingHook({}); });
  TEST_SetPlacingHook([&](const std::string& dest) {
    if (fs::path(dest).filename() == "a.txt") placing.Hold(std::chrono::seconds(30));
  });
  // The rename is read once the file has come down.
  ASSERT_TRUE(HoldMonitorReading(true));
  RenameLocal("a.txt", "b.txt");
  ASSERT_TRUE(RemoteUpdate("a.txt", "from the web"));
  ASSERT_TRUE(RunHistoryPass());
  const bool reached = placing.WaitReached(std::chrono::seconds(30));
  // The queue pass of the rename takes the task lock and waits for the
  // queue, which the download holds.
  ASSERT_TRUE(HoldMonitorReading(false));
  const bool queueWaits =
      reached && WaitUntil([&] { return Folder()->csSyncQueueThread.TEST_Blocked() > 0; }, std::chrono::seconds(30));
  // The monitor then compares a folder whose burst ended long enough ago:
  // the bursts of two folders take turns, each pass ending one, while time
  // passes between them.
  int turn = 0;
  const bool monitorWaits =
      queueWaits && WaitUntil(
                        [&] {
                          FClock->Advance(THandleMonitorEventsThread::DuePathDelayMs + 1000);
                          fs::last_write_time(LocalPath(++turn % 2 ? "d" : "e"), fs::file_time_type::clock::now());
                          return Folder()->csSTasks.TEST_Blocked() > 0;
                        },
                        std::chrono::seconds(30));
  placing.Open();
  ASSERT_TRUE(reached) << "the download never came to put its file in place";
  ASSERT_TRUE(queueWaits) << "no queue pass waited for the download";
  ASSERT_TRUE(monitorWaits) << "the monitor never compared the folder";
  ASSERT_TRUE(RunUntilIdle());
  Log().TEST_WaitIdle();
  for (const std::string& line : Log().GetLog())
    EXPECT_EQ(std::string::npos, line.find("did not catch up")) << line;
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("from the web", ReadLocal("b.txt"));
  EXPECT_FALSE(fs::exists(LocalPath("a.txt")));
}

// The web moves a file into a folder this computer never saw and then
// deletes that folder, all before the next pass: the folder's own records
// bring nothing down, and the file's move into it ends the file here as a
// move out of the synchronised folder would. Restored, the folder comes
// back with the file in it (found by the randomised two-client test, seed
// 537: the file stayed at its old place, and the folder brought back later
// could not take it).
TEST_F(HistoryPollerTest, AFileMovedIntoAWebFolderThenDeletedLeavesTheDiskAndComesBackWithTheFolder) {
  const int64_t file = SeedFile("notes", "kept on the web");
  Start();
  const int64_t box = Service().AddFolder(Service().RootId(), "box");
  ASSERT_GT(box, 0);
  ASSERT_TRUE(Service().Move(file, box));
  ASSERT_TRUE(Service().Delete(box));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_FALSE(fs::exists(LocalPath("notes")));
  ASSERT_TRUE(Service().Restore(box));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("kept on the web", ReadLocal("box/notes"));
}


// A file made here and renamed onto the name of a new web file whose
// download failed: the file is this computer's own, not a version of the
// web's file. Once the download succeeds, both are kept, the web's file
// under the name and the one made here as a conflicted copy (found by the
// randomised two-client test, seed 476: the file made here was taken for a
// version of the web's file, never sent, and the web's next version came
// down over it).
TEST_F(HistoryPollerTest, AFileMadeHereWhereANewWebFileFailedToComeDownIsKept) {
  Start();
  FSoap.SetDownloadFault({fakeservice::TDownloadFault::Close, -1, 0});
  ASSERT_GT(RemoteAddFile("notes", "from the web"), 0);
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(DownloadRunsEnded(1));
  ASSERT_FALSE(fs::exists(LocalPath("notes")));
  // Made under another name and renamed onto the web file's: the monitor
  // tells of both changes at once.
  ASSERT_TRUE(HoldMonitorReading(true));
  WriteLocal("Notes", "made here");
  // Written a while ago: no longer taken for a file still being written.
  fs::last_write_time(LocalPath("Notes"), fs::file_time_type::clock::now() - std::chrono::seconds(10));
  RenameLocal("Notes", "notes");
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  FSoap.SetDownloadFault({});
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("from the web", ReadLocal("notes"));
  const std::vector<std::string> copies = ServiceConflictedCopies();
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ("made here", ReadLocal(copies[0]));
}

// A file made here where a new web file had not come down yet, and the web
// then deletes its file before the file made here was handled: the file is
// this computer's own, no version of the web's, and stays (sent as a new
// file), whether the change history or the download finding the web's file
// gone brings the deletion (found by the randomised two-client test, seed
// 369: the deletion took the file made here with it).
TEST_F(HistoryPollerTest, AFileMadeHereWhereANewWebFileWasDeletedBeforeItCameDownIsKept) {
  Options().Download.RetryDelay = 1;
  Start();
  long gets = 0;
  for (const bool byHistory : {true, false}) {
    const std::string name = byHistory ? "a.txt" : "b.txt";
    SCOPED_TRACE(byHistory ? "the history brings the deletion" : "the download finds the web's file gone");
    FSoap.SetDownloadFault({fakeservice::TDownloadFault::Close, -1, 0});
    ASSERT_GT(RemoteAddFile(name, "from the web"), 0);
    ASSERT_TRUE(RunHistoryPass());
    ASSERT_TRUE(DownloadRunsEnded(++gets));
    ASSERT_FALSE(fs::exists(LocalPath(name)));
    // The file made here is not handled before the deletion is.
    ASSERT_TRUE(HoldMonitorReading(true));
    WriteLocal(name, "made here");
    ASSERT_TRUE(RemoteDelete(name));
    if (byHistory) {
      ASSERT_TRUE(RunHistoryPass());
    } else {
      FSoap.SetDownloadFault({});
      ASSERT_TRUE(WaitUntil([&] {
        std::unique_ptr<TSyncTask> t = DB().GetSTaskByName(name, Root(), true, nullptr, satBoth);
        return !t || !t->GetNewOnSite();
      }));
    }
    ASSERT_TRUE(HoldMonitorReading(false));
    FSoap.SetDownloadFault({});
    ASSERT_TRUE(RunUntilIdle());
    const auto received = FSoap.Received();
    gets = static_cast<long>(
        std::count_if(received.begin(), received.end(), [](const auto& r) { return r.Method == "GET"; }));
    EXPECT_EQ("made here", ReadLocal(name));
    EXPECT_TRUE(TreesMatch());
  }
}

// What the web moves out of a folder leaves that folder in step: marked
// changed for the move, it was checked again under its new parent only,
// and the folder it left, and each above it, showed as still changing for
// good (found by the randomised two-client test, seed 514).
TEST_F(HistoryPollerTest, AFolderThatTheWebMovedAnItemOutOfIsInStepAfterwards) {
  const int64_t zeta = SeedFolder("zeta");
  const int64_t docs = SeedFolder("zeta/docs");
  SeedFile("zeta/docs/a.txt", "inside");
  const int64_t left = SeedFolder("left");
  SeedFile("left/b.txt", "moved file");
  SeedFolder("to");
  Start();
  ASSERT_TRUE(RemoteMove("zeta/docs", ""));
  ASSERT_TRUE(RemoteMove("left/b.txt", "to"));
  ASSERT_TRUE(Synced());
  for (const int64_t id : {zeta, docs, left, Folder()->ID}) {
    std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(false, id);
    ASSERT_TRUE(t) << id;
    EXPECT_EQ(static_cast<int>(stsSynced), static_cast<int>(t->Status)) << t->name;
  }
}

// Another computer moved its new file while the upload was unfinished, then
// ended that upload and sent the file anew at the new place. The move's
// item lookup answers "File not found": the record is passed over, and the
// records after it still come (found by the randomised two-client test,
// seed 181: the lookup failed on every pass and blocked the history).
TEST_F(HistoryPollerTest, AMoveOfAnUploadEndedUnfinishedSinceDoesNotHoldBackLaterRecords) {
  Start();
  const int64_t docs = RemoteAddFolder("docs");
  const int64_t first = Service().StartNewFile(Folder()->ID, "up.txt", 5);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Service().Move(first, docs));
  ASSERT_TRUE(Service().CancelNewUpload(first));
  ASSERT_TRUE(Service().SupplyUploadContent(Service().StartNewFile(docs, "up.txt", 5), "sent!"));
  ASSERT_GT(RemoteAddFile("later.txt", "after it"), 0);
  ASSERT_TRUE(RunHistoryPass()) << "the pass failed on the move";
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("after it", ReadLocal("later.txt"));
  EXPECT_EQ("sent!", ReadLocal("docs/up.txt"));
  EXPECT_TRUE(TreesMatch());
}

// Another computer's move of its new file, read while that file's upload is
// still unfinished: nothing comes down until the upload ends, and then the
// file comes down once, where it went.
TEST_F(HistoryPollerTest, AMoveOfAnotherComputersUnfinishedUploadBringsTheFileOnceItEnds) {
  Start();
  const int64_t docs = RemoteAddFolder("docs");
  const int64_t up = Service().StartNewFile(Folder()->ID, "up.txt", 5);
  ASSERT_GT(up, 0);
  ASSERT_TRUE(Service().Move(up, docs));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(fs::exists(LocalPath("docs/up.txt")));
  ASSERT_TRUE(Service().SupplyUploadContent(up, "sent!"));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("sent!", ReadLocal("docs/up.txt"));
  EXPECT_FALSE(fs::exists(LocalPath("up.txt")));
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

// A download waiting for a free job is no new file here: the batch that asks
// the service for new files' upload slots leaves it out. Asked for, its slot
// held the file's old name on the service as an unfinished upload once the
// web had renamed the file, and a folder made here under that name was
// refused for good (found by the randomised two-client test, seed 75).
TEST_F(HistoryPollerTest, ADownloadWaitingWhileANewFileIsSentHoldsNoNameOnTheService) {
  // One download at a time.
  const bool autoParams = DownloadOptMan().Enabled;
  DownloadOptMan().Enabled = false;
  Options().Download.JobsCount = 1;
  Start();
  // The first download's ask for its file's address holds the only job.
  THeldGate gate([&] {
    Service().SetAfterAnswer({});
    DownloadOptMan().Enabled = autoParams;
  });
  Service().SetAfterAnswer([&](const std::string& op) {
    if (op == "getDirectLink" && !gate.Reached()) gate.Hold(std::chrono::seconds(30));
  });
  ASSERT_GT(RemoteAddFile("first.bin", "first"), 0);
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(gate.WaitReached(std::chrono::seconds(30)));
  // The next download waits for the job; the web renames its file before
  // that is read here.
  ASSERT_GT(RemoteAddFile("a.txt", "from the web"), 0);
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RemoteRename("a.txt", "Readme"));
  SetLocalFileQuietPeriod(0);
  WriteLocal("new.txt", "made here");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  const bool sent = WaitUntil([&] { return RemoteId("new.txt") > 0; }, std::chrono::seconds(30));
  gate.Open();
  ASSERT_TRUE(sent) << "the new file was not sent";
  ASSERT_TRUE(RunUntilIdle());
  MakeLocalDir("a.txt");
  WriteLocal("a.txt/x y z.md", "in the folder");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("from the web", ReadLocal("Readme"));
}

// A file written here right after its download put it in place, before the
// download's end was recorded: the write is the user's and is sent, both for
// a new web file and for the web's new version of a file here (found by the
// randomised two-client test, seed 425: the write was taken for part of the
// download, never sent, and the web's later deletion took it).
TEST_F(HistoryPollerTest, AWriteRightAfterADownloadPutTheFileInPlaceIsSent) {
  SeedFile("b.txt", "first");
  Start();
  // The download's end waits while the test writes the file.
  THeldGate* held = nullptr;
  std::string heldName;
  std::mutex heldLock;
  auto& loaded = TEST_EngineStandIns().BeforeDTaskLoaded;
  THeldGate restore([&] { TEST_EngineStandIns().BeforeDTaskLoaded = nullptr; });
  loaded = [&](TDownloadTask& t, TProcessType) {
    THeldGate* gate = nullptr;
    {
      std::lock_guard<std::mutex> g(heldLock);
      if (t.Action == staDownload && t.name == heldName) gate = held;
    }
    if (gate) gate->Hold(std::chrono::seconds(30));
  };
  const struct {
    const char* name;
    std::function<void(HistoryPollerTest&)> change;
  } kCases[] = {
      {"a.txt", [](HistoryPollerTest& t) { t.RemoteAddFile("a.txt", "from the web"); }},
      {"b.txt", [](HistoryPollerTest& t) { t.RemoteUpdate("b.txt", "from the web"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    THeldGate gate;
    {
      std::lock_guard<std::mutex> g(heldLock);
      held = &gate;
      heldName = c.name;
    }
    c.change(*this);
    ASSERT_TRUE(RunHistoryPass());
    const bool reached = gate.WaitReached(std::chrono::seconds(30));
    const std::string written = std::string("from the web, and written here to ") + c.name;
    if (reached) {
      EXPECT_EQ("from the web", ReadLocal(c.name));
      WriteLocal(c.name, written);
      // Written a while ago: no longer taken for a file still being written.
      fs::last_write_time(LocalPath(c.name), fs::file_time_type::clock::now() - std::chrono::seconds(10));
      EXPECT_TRUE(WaitForMonitor());
      EXPECT_TRUE(RunQueuePass());
    }
    gate.Open();
    {
      std::lock_guard<std::mutex> g(heldLock);
      held = nullptr;
    }
    ASSERT_TRUE(reached) << "the download never came to its end";
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(written, ReadLocal(c.name));
    EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(written)]);
  }
}

// The web stores another version of a file while the download of the one
// before is planned, under way, or has put its file in place without its
// end recorded yet: that download gives way and the last version comes
// down, for a new web file as for a web edit (found with the deletion
// queue's keeping of a folder: the download was marked failed and nothing
// tried it again, so the file stayed on the service alone).
TEST_F(HistoryPollerTest, AWebVersionThatComesWhileTheDownloadOfTheOneBeforeWaitsOrRunsComesDown) {
  enum TStage { kPlanned, kUnderWay, kPlaced };
  const struct {
    const char* name;
    bool isNew;
    TStage stage;
  } kCases[] = {
      {"new planned.txt", true, kPlanned},   {"new under way.txt", true, kUnderWay},
      {"new placed.txt", true, kPlaced},     {"edit planned.txt", false, kPlanned},
      {"edit under way.txt", false, kUnderWay}, {"edit placed.txt", false, kPlaced},
  };
  for (const auto& c : kCases)
    if (!c.isNew) SeedFile(c.name, "as both had it");
  Start();
  // The download of the named file is held at the stage asked for.
  std::mutex heldLock;
  THeldGate* held = nullptr;
  std::string heldName;
  TStage heldStage = kPlanned;
  auto gateFor = [&](const TDownloadTask& t, TStage stage) -> THeldGate* {
    std::lock_guard<std::mutex> g(heldLock);
    return t.Action == staDownload && t.name == heldName && heldStage == stage ? std::exchange(held, nullptr)
                                                                              : nullptr;
  };
  struct THeldRun : IFileTransfer {
    THeldGate* gate;
    std::unique_ptr<IFileTransfer> inner;
    void Run(TFileThread& thread) override {
      gate->Hold(std::chrono::seconds(30));
      inner->Run(thread);
    }
  };
  TFileTransferMaker made;
  THeldGate unmake([&] { SetFileTransferMaker(made); });
  made = SetFileTransferMaker([&](const TDownloadTask& t, TProcessType p) -> std::unique_ptr<IFileTransfer> {
    if (THeldGate* gate = gateFor(t, kPlanned)) gate->Hold(std::chrono::seconds(30));
    if (THeldGate* gate = gateFor(t, kUnderWay)) {
      auto run = std::make_unique<THeldRun>();
      run->gate = gate;
      run->inner = made(t, p);
      return run;
    }
    return made(t, p);
  });
  auto& loaded = TEST_EngineStandIns().BeforeDTaskLoaded;
  THeldGate restore([&] { TEST_EngineStandIns().BeforeDTaskLoaded = nullptr; });
  loaded = [&](TDownloadTask& t, TProcessType) {
    if (THeldGate* gate = gateFor(t, kPlaced)) gate->Hold(std::chrono::seconds(30));
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    THeldGate gate;
    {
      std::lock_guard<std::mutex> g(heldLock);
      held = &gate;
      heldName = c.name;
      heldStage = c.stage;
    }
    const std::string last = std::string("the web's last version of ") + c.name + ", a little longer";
    const bool first = c.isNew ? RemoteAddFile(c.name, "the web's first version") > 0
                               : RemoteUpdate(c.name, "the web's first version");
    ASSERT_TRUE(first);
    ASSERT_TRUE(RunHistoryPass());
    const bool reached = gate.WaitReached(std::chrono::seconds(30));
    const bool written = reached && RemoteUpdate(c.name, last);
    const bool passed = reached && RunHistoryPass();
    gate.Open();
    ASSERT_TRUE(reached) << "the download was never held";
    ASSERT_TRUE(written);
    ASSERT_TRUE(passed);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(last, ReadLocal(c.name));
  }
  // No version came back as a conflicted copy.
  EXPECT_EQ(std::size(kCases), LocalTree().size());
}

// The same where the web's later version reaches the task through a
// comparison (of the whole folder, or of the one task) while the download
// of the version before puts its file in place. The comparison runs inside
// a database transaction and ended the download without waiting for it: the
// download then placed the older version, unrecorded, and the later one's
// download kept that file as the user's, a conflicted copy.
TEST_F(HistoryPollerTest, AWebVersionAComparisonMeetsWhileTheDownloadBeforePlacesItsFileComesDownAlone) {
  const struct {
    const char* name;
    bool isNew;
    bool wholeFolder;  // else the task's own analysis
  } kCases[] = {
      {"new, folder.txt", true, true},
      {"edit, folder.txt", false, true},
      {"new, task.txt", true, false},
  };
  for (const auto& c : kCases) {
    if (c.isNew) continue;
    // In step since an hour ago: a file placed now is not the one the task saw.
    const int64_t id = SeedFile(c.name, "as both had it");
    fs::last_write_time(LocalPath(c.name), fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
    ASSERT_TRUE(task);
    task->dateLocal = TLocalProc::GetFileDateTime(LocalPath(c.name));
    ASSERT_TRUE(task->Save(SetOf({stpDateLocal})));
  }
  Start();
  // The running download of each name, as its run began.
  std::mutex runsLock;
  std::map<std::string, const TDownloadTask*> runs;
  TFileTransferMaker made;
  THeldGate unmake([&] {
    SetFileTransferMaker(made);
    TEST_SetPlacingHook({});
    TEST_SetExchangeHook({});
  });
  made = SetFileTransferMaker([&](const TDownloadTask& t, TProcessType p) {
    if (t.Action == staDownload) {
      std::lock_guard<std::mutex> g(runsLock);
      runs[t.name] = &t;
    }
    return made(t, p);
  });
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    THeldGate gate;
    std::atomic<const TDownloadTask*> held{nullptr};
    // Held right before the rename that puts the file in place.
    const auto hold = [&](const std::string& dest) {
      if (fs::path(dest).filename() != c.name || gate.Reached()) return;
      {
        std::lock_guard<std::mutex> g(runsLock);
        held = runs[c.name];
      }
      gate.Hold(std::chrono::seconds(30));
    };
    TEST_SetPlacingHook(hold);
    TEST_SetExchangeHook([&](const std::string& dest, bool exchanged) {
      if (!exchanged) hold(dest);
    });
    const std::string last = std::string("the web's last version of ") + c.name + ", a little longer";
    const int64_t id = c.isNew ? RemoteAddFile(c.name, "the web's first version")
                               : (RemoteUpdate(c.name, "the web's first version") ? RemoteId(c.name) : 0);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(RunHistoryPass());
    const bool reached = gate.WaitReached(std::chrono::seconds(30));
    const bool written = reached && RemoteUpdate(c.name, last);
    // The download goes on once the comparison has ended it, while the
    // comparison's transaction is still open.
    std::thread releaser([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (written && std::chrono::steady_clock::now() < until) {
        const TDownloadTask* t = held.load();
        if (!t || t->Status == dtsDeleted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      gate.Open();
    });
    bool compared = false;
    if (written && c.wholeFolder) {
      // As a start after a run ended during a comparison: both sides.
      Folder()->SetStatus(sfsAnalyzing);
      compared = AnalyseFolder();
    } else if (written) {
      std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
      if (task) {
        StartAnalyze(*task);
        compared = WaitUntil([] { return ThreadCount().AnalyzeSTask.load() == 0; }, std::chrono::seconds(30));
      }
    }
    releaser.join();
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
    const bool taken = task && task->md5 == fakeservice::Md5Hex(last);
    ASSERT_TRUE(reached) << "the download never came to put its file in place";
    ASSERT_TRUE(written);
    ASSERT_TRUE(compared);
    ASSERT_TRUE(taken) << "the comparison did not take the later version";
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(last, ReadLocal(c.name));
  }
  // No version came back as a conflicted copy.
  EXPECT_EQ(std::size(kCases), LocalTree().size());
}

namespace {

// Files from the service take the modes the user's umask gives, as folders do.
TEST_F(HistoryPollerTest, FilesFromTheServiceFollowTheUmaskAsFoldersDo) {
  Start();
  struct TRestore {
    mode_t old;
    ~TRestore() { ::umask(old); }
  } restore{::umask(022)};
  ASSERT_GT(RemoteAddFolder("dir"), 0);
  ASSERT_GT(RemoteAddFile("dir/open.txt", "for everyone to read"), 0);
  ASSERT_TRUE(RunUntilIdle());
  auto mode = [&](const std::string& rel) { return fs::status(LocalPath(rel)).permissions(); };
  using P = fs::perms;
  EXPECT_EQ(P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec, mode("dir"));
  EXPECT_EQ(P::owner_read | P::owner_write | P::group_read | P::others_read, mode("dir/open.txt"));
  ::umask(077);
  ASSERT_GT(RemoteAddFile("dir/private.txt", "for the owner"), 0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(P::owner_read | P::owner_write, mode("dir/private.txt"));
}

}  // namespace
