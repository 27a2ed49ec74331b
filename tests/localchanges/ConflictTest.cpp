// One file changed on both sides before either side heard of the other's
// change: neither version replaces the other. The local one is kept as a
// conflicted copy beside the service's, and both sides end equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/uDateTime.h"
#include "foundation/uLocalProc.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "model/uZQueue.h"
#include "model/uUserOptions.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncFolderHistory.h"
#include "sync/uSyncQueueWorker.h"
#include "transfer/uDownloadFileThread.h"
#include "tests/support/HeldGate.h"
#include "tests/support/HeldSleeper.h"
#include "tests/support/SyncFixture.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

// A program's write into a file it holds open, made at a wait of one of the
// client's threads once `due` holds: a write landing while the engine works
// on the file.
struct TPendingWrite {
  std::mutex lock;
  int fd = -1;
  std::thread::id thread;  // the thread that opened it, when the engine did
  bool opened = false;
};

class TWriteAtWait : public platform::ISleeper {
 public:
  TWriteAtWait(platform::ISleeper& inner, std::shared_ptr<TPendingWrite> w, std::string text,
               std::function<bool(const TPendingWrite&)> due)
      : FInner(inner), FWriter(std::move(w)), FText(std::move(text)), FDue(std::move(due)) {}
  void SleepMs(int64_t ms) override {
    {
      std::lock_guard<std::mutex> g(FWriter->lock);
      if (FWriter->fd >= 0 && FDue(*FWriter)) {
        EXPECT_EQ(static_cast<ssize_t>(FText.size()), ::write(FWriter->fd, FText.data(), FText.size()));
        ::close(FWriter->fd);
        FWriter->fd = -1;
      }
    }
    FInner.SleepMs(ms);
  }

 private:
  platform::ISleeper& FInner;
  std::shared_ptr<TPendingWrite> FWriter;
  const std::string FText;
  const std::function<bool(const TPendingWrite&)> FDue;
};

class ConflictTest : public SyncFixture {
 protected:
  // The contents of the local files whose names carry the conflict tag, in
  // the folder rel ("" for the synchronised folder itself).
  std::vector<std::string> ConflictedCopies(const std::string& rel = std::string()) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(rel.empty() ? fs::path(Root()) : fs::path(LocalPath(rel))))
      if (e.is_regular_file() && e.path().filename().string().find(" (conflicted by ") != std::string::npos) {
        std::ifstream in(e.path(), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    return out;
  }
};

// The web's edit lands while the local edit is being sent: the finish would
// have replaced it.
TEST_F(ConflictTest, AWebEditDuringTheUploadOfALocalEditKeepsBothVersions) {
  const int64_t id = SeedFile("doc.txt", "as both sides had it");
  Start();
  std::atomic<bool> edited{false};
  fakeservice::TFakeAccount::TSegmentFault webEdit;
  webEdit.Before = [&] { edited = Service().Update(id, "edited on the web"); };
  Service().SetSegmentFault(1, webEdit);

  WriteLocal("doc.txt", "edited here");
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_TRUE(edited) << "the web's edit did not land during the upload";
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("edited on the web", ReadLocal("doc.txt"));
  EXPECT_EQ(std::vector<std::string>{"edited here"}, ConflictedCopies());
}

// The web's edit lands in the round trip between the upload's last check
// and its finish, which replaces it: the service still holds it among the
// file's versions, and it comes back.
TEST_F(ConflictTest, AWebEditRightBeforeTheUploadsFinishKeepsBothVersions) {
  const int64_t id = SeedFile("doc.txt", "as both sides had it");
  Start();
  std::atomic<bool> edited{false};
  Service().SetBeforeAnswer([&](const std::string& op, const std::string&) {
    if (op == "uploadFinishFile" && !edited.exchange(true)) Service().Update(id, "edited on the web");
  });
  WriteLocal("doc.txt", "edited here");
  ASSERT_TRUE(RunUntilIdle());
  Service().SetBeforeAnswer(nullptr);
  ASSERT_TRUE(edited) << "the upload did not finish";
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("edited on the web", ReadLocal("doc.txt"));
  EXPECT_EQ(std::vector<std::string>{"edited here"}, ConflictedCopies());
}

// The web copies a file into a folder where a file of its name and other
// content stands here, one whose making the monitor never reported: that
// file is kept beside the copy and reaches the service.
TEST_F(ConflictTest, AWebCopyOntoAFileOfOtherContentHereKeepsBoth) {
  SeedFolder("d");
  SeedFile("a.txt", "the web's");
  std::ofstream(LocalPath("d/a.txt"), std::ios::binary) << "made here";
  Start();
  ASSERT_GT(RemoteCopy("a.txt", "d"), 0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("the web's", ReadLocal("d/a.txt"));
  EXPECT_EQ(std::vector<std::string>{"made here"}, ConflictedCopies("d"));
}

// Another computer is sending a new version of the file: the service takes
// no second one until it has ended. The local edit waits, without counting
// a failure, then meets the other version and is kept beside it.
TEST_F(ConflictTest, AnEditWhileAnotherComputerSendsItsVersionWaitsAndKeepsBoth) {
  const int64_t id = SeedFile("doc.txt", "as both sides had it");
  Options().Upload.RetryDelay = 1;
  Start();
  const std::string theirs = "their version";
  const int64_t upload = Service().StartUpdate(id, static_cast<int64_t>(theirs.size()));
  ASSERT_EQ(id, upload);
  WriteLocal("doc.txt", "my version");
  std::string seen;
  auto refused = [&] {
    StartQueue(*Folder());
    std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, id);
    seen = t ? std::to_string(t->Status) + "/" + std::to_string(t->Action) + " " + t->FErrorText : "no task";
    return t && t->FErrorText.find("File is being updated") != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil(refused)) << seen;
  EXPECT_EQ(0, TSyncList::GetSTask(true, id)->retry) << "waiting for another computer is no failure";
  ASSERT_TRUE(Service().SupplyUploadContent(upload, theirs));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(theirs, ReadLocal("doc.txt"));
  EXPECT_EQ(std::vector<std::string>{"my version"}, ConflictedCopies());
}

// The user writes to the file after its download was planned but before the
// download began; the write keeps the modification time synchronisation
// last saw, so only what was planned against tells it from the synced file.
TEST_F(ConflictTest, AWriteBetweenThePlanAndTheStartOfADownloadIsKept) {
  const int64_t id = SeedFile("notes.txt", "as both sides had it");
  const std::string path = LocalPath("notes.txt");
  const fs::file_time_type synced = fs::last_write_time(path);
  const std::string web = "edited on the web";
  ASSERT_TRUE(Service().Update(id, web));
  // The download is planned as the change-history pass plans it, and held
  // before it starts: the scheduler waits while the program is paused.
  Desktop().SetPaused(true);
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  ASSERT_TRUE(OnUpdateSiteSTask(*task, fakeservice::Md5Hex(web), "other-pc", static_cast<int64_t>(web.size()), Now()));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "the user's words";
  }
  fs::last_write_time(path, synced);
  // Nothing watches the folder yet: the download itself must tell.
  Desktop().SetPaused(false);
  ASSERT_TRUE(WaitUntil([&] { return ReadLocal("notes.txt") == web; }));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(std::vector<std::string>{"the user's words"}, ConflictedCopies());
}

// The user writes the file again right after its conflicting version was
// copied aside: the download of the service's version must not replace
// that write.
TEST_F(ConflictTest, AWriteAfterTheConflictedCopyWasTakenIsKept) {
  const int64_t id = SeedFile("notes.txt", "as both sides had it");
  const std::string path = LocalPath("notes.txt");
  const std::string web = "edited on the web";
  ASSERT_TRUE(Service().Update(id, web));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "the user's edit";  // nothing watches it yet
  TEST_SetConflictCopiedHook([&](const std::string& copied) {
    TEST_SetConflictCopiedHook({});
    std::ofstream(copied, std::ios::binary | std::ios::trunc) << "the user's later words";
  });
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  ASSERT_TRUE(OnUpdateSiteSTask(*task, fakeservice::Md5Hex(web), "other-pc", static_cast<int64_t>(web.size()), Now()));
  TEST_SetConflictCopiedHook({});
  Start();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(web, ReadLocal("notes.txt"));
  std::vector<std::string> copies = ConflictedCopies();
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ((std::vector<std::string>{"the user's edit", "the user's later words"}), copies);
}

// The web's version met an edit here and the conflict is recorded, the edit
// not yet copied aside (a run ended right after, or the copy failed), and
// the user writes the file again: the task took that write's checksum and
// size for the web's version's, and the download, checked against them,
// failed each time until the file was excluded (found by the randomised
// two-client test, seed 434).
TEST_F(ConflictTest, AWriteBeforeAConflictsCopyIsTakenStillBringsTheWebsVersionDown) {
  const int64_t id = SeedFile("notes.txt", "as both sides had it");
  const std::string path = LocalPath("notes.txt");
  const std::string web = "edited on the web";
  const std::string later = "the user's later words, longer than the web's";
  ASSERT_TRUE(Service().Update(id, web));
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  task->Status = stsConflicted;
  task->Action = staNone;
  task->md5 = fakeservice::Md5Hex(web);
  task->size = static_cast<int64_t>(web.size());
  ASSERT_TRUE(task->Save(SetOf({stpStatus, stpAction, stpMD5, stpSize})));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << later;  // nothing watches it yet
  const TDateTime written = TLocalProc::GetFileDateTime(path);
  bool handled = false;
  std::thread([&] { handled = OnUpdateLocalSTask(*task, std::string(), written, static_cast<int64_t>(later.size())); })
      .join();
  ASSERT_TRUE(handled);
  Start();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(web, ReadLocal("notes.txt"));
  EXPECT_EQ(std::vector<std::string>{later}, ConflictedCopies());
}

// The web moved the file, and the change history stored the service's
// description of it as it was then. Another computer's new version then met
// the edit's upload before any history pass: the download of that version
// took its size from the stored description, the size of the version before,
// and failed on every try (found by the randomised two-client test, seed 237).
TEST_F(ConflictTest, AnEditMeetingAWebVersionAfterAWebMoveBringsThatVersionDown) {
  const int64_t id = SeedFile("doc.txt", "as both sides had it, before the web moved it");
  SeedFolder("box");
  // One try: a failed download is not hidden by a later one.
  Options().Download.RetriesNumber = 0;
  Start();
  ASSERT_TRUE(RemoteMove("doc.txt", "box"));
  ASSERT_TRUE(RunUntilIdle());
  const std::string web = "their version";
  ASSERT_TRUE(Service().Update(id, web));
  WriteLocal("box/doc.txt", "edited here");
  // No history pass: the upload's own check meets the web's version.
  ASSERT_TRUE(WaitUntil([&] {
    StartQueue(*Folder());
    return ReadLocal("box/doc.txt") == web;
  }, std::chrono::seconds(30)));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(std::vector<std::string>{"edited here"}, ConflictedCopies("box"));
}

// The user edits the file while the download of the web's version is under
// way: the edit is kept as a copy and a new download of the web's version
// takes the old one's id. The old download, still ending, must not take the
// new one's rows with it (found by the randomised two-client test, seed 376).
TEST_F(ConflictTest, AnEditMeetingADownloadUnderWayStillBringsTheWebsVersionDown) {
  const int64_t id = SeedFile("doc.txt", "as both sides had it");
  const std::string web = "edited on the web, a little longer";
  Start();
  THeldGate gate;
  // The download's ask for the file's address waits until the edit has
  // been met here.
  Service().SetAfterAnswer([&](const std::string& op) {
    if (op == "getDirectLink") gate.Hold();
  });
  ASSERT_TRUE(Service().Update(id, web));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(WaitUntil([&] { return gate.Reached(); }));
  WriteLocal("doc.txt", "edited here");
  ASSERT_TRUE(WaitUntil([&] {
    StartQueue(*Folder());
    std::unique_ptr<TDownloadTask> again = TSyncList::GetDTask(true, id);
    return ConflictedCopies().size() == 1 && again && again->Status == dtsReady;
  }));
  gate.Open();
  ASSERT_TRUE(RunUntilIdle());
  Service().SetAfterAnswer({});
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(web, ReadLocal("doc.txt"));
  EXPECT_EQ(std::vector<std::string>{"edited here"}, ConflictedCopies());
}

// A program appends to the file just as the download of the web's version
// exchanges it for the file here. Whichever file its write lands in, the
// one taken out (at its name a moment before, or through a handle opened
// before) or the web's version at the name, no byte is lost: the web's
// version and the append both end on the service.
TEST_F(ConflictTest, AnAppendMeetingTheDownloadPuttingTheWebsVersionInPlaceIsKept) {
  const std::string synced = "as both sides had it", web = "edited on the web", added = ", and appended here";
  const struct {
    const char* name;
    bool handle;     // opened before the exchange, written at the hook's point; else opened by name there
    bool exchanged;  // the hook's point: right before the exchange or right after
    std::string local;
    std::vector<std::string> copies;
  } kCases[] = {
      {"before.txt", false, false, web, {synced + added}},
      {"handle.txt", true, true, web, {synced + added}},
      {"after.txt", false, true, web + added, {}},
  };
  for (const auto& c : kCases) {
    SeedFolder(c.name + std::string(" dir"));
    SeedFile(c.name + std::string(" dir/") + c.name, synced);
  }
  Start();
  struct TUnhook {
    ~TUnhook() { TEST_SetExchangeHook({}); }
  } unhook;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = c.name + std::string(" dir");
    const std::string rel = dir + "/" + c.name;
    std::atomic<bool> written{false};
    int fd = -1;
    TEST_SetExchangeHook([&](const std::string& dest, bool exchanged) {
      if (dest != LocalPath(rel) || written) return;
      if (c.handle && !exchanged) fd = ::open(dest.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (exchanged != c.exchanged) return;
      if (!c.handle) fd = ::open(dest.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      written = fd >= 0 && ::write(fd, added.data(), added.size()) == static_cast<ssize_t>(added.size());
      if (fd >= 0) ::close(fd);
    });
    ASSERT_TRUE(RemoteUpdate(rel, web));
    ASSERT_TRUE(RunHistoryPass());
    const bool idle = RunUntilIdle();
    TEST_SetExchangeHook({});
    ASSERT_TRUE(idle);
    ASSERT_TRUE(written) << "the download never exchanged the file";
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(c.local, ReadLocal(rel));
    EXPECT_EQ(c.copies, ConflictedCopies(dir));
  }
}

}  // namespace

namespace {

// The web deletes the file while the user edits it here; whichever the
// client learns first (the edit's upload refused, the deletion in the
// history, the file gone just before the upload's finish), the edit is kept
// and sent as a new file, and nothing is tried again for ever.
TEST_F(ConflictTest, AnEditOfAFileTheWebDeletedIsKeptAndSentAsANewFile) {
  const char* const kOrders[] = {"the upload first", "the history first", "deleted during the upload"};
  std::map<std::string, int64_t> ids;
  for (const char* order : kOrders) ids[order] = SeedFile(std::string(order) + ".txt", "as both sides had it");
  Start();
  for (const char* order : kOrders) {
    SCOPED_TRACE(order);
    const std::string name = std::string(order) + ".txt";
    const std::string edit = std::string("edited here, ") + order;
    const int64_t id = ids[order];
    if (order == kOrders[0]) {
      ASSERT_TRUE(Service().Delete(id));
      WriteLocal(name, edit);
      ASSERT_TRUE(WaitForMonitor());
      ASSERT_TRUE(RunQueuePass());
    } else if (order == kOrders[1]) {
      // The monitor's report of the edit waits in the queue.
      SetLocalFileQuietPeriod(3600 * 1000);
      WriteLocal(name, edit);
      ASSERT_TRUE(WaitForMonitor());
      ASSERT_TRUE(Service().Delete(id));
      ASSERT_TRUE(RunHistoryPass());
      SetLocalFileQuietPeriod(0);
    } else {
      fakeservice::TFakeAccount::TSegmentFault webDelete;
      webDelete.Before = [&] { Service().Delete(id); };
      Service().SetSegmentFault(1, webDelete);
      WriteLocal(name, edit);
    }
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(edit, ReadLocal(name));
    EXPECT_NE(id, RemoteId(name));
  }
}

}  // namespace

// The file is deleted here while the web stores a new version of it: the
// deletion reaches the queue before the history tells of the new version,
// which must not go to the recycle bin unseen.
TEST_F(ConflictTest, ALocalDeletionMeetingAWebEditBringsTheWebVersionBack) {
  SeedFile("doc.txt", "as both sides had it");
  Start();
  ASSERT_TRUE(Service().Update(RemoteId("doc.txt"), "edited on the web"));
  RemoveLocal("doc.txt");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("edited on the web", ReadLocal("doc.txt"));
}

// A folder deleted here while elsewhere a file in it was edited or added,
// which this computer never saw: the folder comes back with that file, and
// the rest of the deletion goes through. A folder moved out of the
// synchronised folder is one event for all it holds.
TEST_F(ConflictTest, AFolderDeletionMeetingUnseenContentBringsTheFolderBack) {
  for (const char* dir : {"edited", "added", "moved out"}) {
    SeedFolder(dir);
    SeedFolder(std::string(dir) + "/sub");
    SeedFile(std::string(dir) + "/sub/doc.txt", "as both sides had it");
    SeedFile(std::string(dir) + "/seen.txt", "known here");
    SeedFolder(std::string(dir) + "/seen");
  }
  Start();
  ASSERT_TRUE(RemoteUpdate("edited/sub/doc.txt", "edited elsewhere"));
  ASSERT_GT(RemoteAddFile("added/sub/new.txt", "made elsewhere"), 0);
  ASSERT_GT(RemoteAddFile("moved out/sub/new.txt", "made elsewhere"), 0);
  RemoveLocal("edited");
  RemoveLocal("added");
  fs::rename(LocalPath("moved out"), Root() + "/../moved out");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("edited elsewhere", ReadLocal("edited/sub/doc.txt"));
  EXPECT_EQ("made elsewhere", ReadLocal("added/sub/new.txt"));
  EXPECT_EQ("made elsewhere", ReadLocal("moved out/sub/new.txt"));
  for (const char* dir : {"edited", "added", "moved out"})
    for (const char* gone : {"/seen.txt", "/seen"}) EXPECT_EQ(0, RemoteId(dir + std::string(gone))) << dir << gone;
  for (const char* gone : {"added/sub/doc.txt", "moved out/sub/doc.txt"}) EXPECT_EQ(0, RemoteId(gone)) << gone;
}

// An item's deletion, queued here, is sent while a folder's listing on the
// service is under way: the listing still held the item, which then had
// neither a task nor a queued deletion and passed for what this computer
// never saw. A folder deleted with its file came back, empty; a folder
// brought back for the web's file brought the item it held back too, here
// only (seen under load, where a folder deleted with another renamed onto
// its name then kept the name from the renamed one).
TEST_F(ConflictTest, AnItemWhoseDeletionIsSentDuringAFoldersListingIsNotTakenForUnseen) {
  struct TCase {
    const char* name;
    const char* gone;  // deleted here; its deletion is sent during the listing
    bool isFile;
  };
  const TCase cases[] = {{"the folder's check", "a/sub dir/b c.txt", true},
                         {"the folder brought back", "b/seen", false}};
  SeedFolder("a");
  SeedFolder("a/sub dir");
  SeedFile("a/sub dir/b c.txt", "known here");
  SeedFolder("b");
  SeedFolder("b/seen");
  // Clients enough for a deletion to go out while a listing holds one.
  InitMyWebPool(20);
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t gone = RemoteId(c.gone);
    std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(c.isFile);
    ASSERT_TRUE(held);
    std::atomic<bool> armed{true}, sentDuringListing{false};
    // The first listing answered while the item's deletion waits goes out
    // once the deletion has been sent (the deletion's own check lists too).
    Service().SetAfterAnswer([&](const std::string& op) {
      if (op != "getItems" || !DB().CheckQItems(tlDeleteQueue, 0, gone, c.isFile) || !armed.exchange(false)) return;
      held->Release();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (DB().CheckQItems(tlDeleteQueue, 0, gone, c.isFile) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      sentDuringListing = !DB().CheckQItems(tlDeleteQueue, 0, gone, c.isFile);
    });
    if (c.isFile) {
      RemoveLocal("a/sub dir");
    } else {
      // Moved out of the synchronised folder: one event for all it holds.
      ASSERT_GT(RemoteAddFile("b/new.txt", "made elsewhere"), 0);
      fs::rename(LocalPath("b"), Root() + "/../b");
    }
    const bool handled = WaitForMonitor() && RunQueuePass();
    held->Release();
    ASSERT_TRUE(handled);
    ASSERT_TRUE(RunUntilIdle());
    Service().SetAfterAnswer({});
    EXPECT_TRUE(sentDuringListing);
    EXPECT_TRUE(TreesMatch());
    const std::string folder = fs::path(c.gone).parent_path().string();
    EXPECT_EQ(!c.isFile, fs::exists(LocalPath(folder))) << folder;
    EXPECT_FALSE(fs::exists(LocalPath(c.gone)));
    EXPECT_EQ(0, RemoteId(c.gone));
  }
  EXPECT_EQ("made elsewhere", ReadLocal("b/new.txt"));
}

// The same when the folder's parent is renamed here right after the
// deletion, in letter case only or not, before the queue handles either:
// the deletion found its folder's parent gone and was dropped as if the
// parent's deletion would follow, and the web's file, whose download found
// no folder, was never brought down (found by the randomised two-client
// test, seed 712).
TEST_F(ConflictTest, AFolderDeletionMeetingUnseenContentBringsItBackWhenItsParentWasRenamedAfter) {
  const struct {
    const char* from;
    const char* to;
  } cases[] = {{"zeta", "Zeta"}, {"eta", "theta"}};
  for (const auto& c : cases) {
    SeedFolder(c.from);
    SeedFolder(c.from + std::string("/sub dir"));
    SeedFile(c.from + std::string("/sub dir/seen.txt"), "known here");
  }
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string from = c.from, to = c.to;
    ASSERT_GT(RemoteAddFile(from + "/sub dir/new.md", "made elsewhere"), 0);
    RemoveLocal(from + "/sub dir");
    RenameLocal(from, to);
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(RunQueuePass());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ("made elsewhere", ReadLocal(to + "/sub dir/new.md"));
    EXPECT_EQ(0, RemoteId(to + "/sub dir/seen.txt"));
  }
}

// The same when the folder above is renamed here right after, before the
// deletions' events are handled (read one by one, or in one batch): each
// deletion waited for an event of its gone folder, which a rename never
// brings, and nothing came back; the next comparison then took the items for
// deleted with nothing unseen and sent what this computer never had to the
// recycle bin (found by the randomised two-client test, seed 388).
TEST_F(ConflictTest, ItemsDeletedHereRightBeforeTheirFolderIsRenamedComeBackThereWithWhatTheyMissed) {
  for (const std::string dir : {"read", "batch"}) {
    SeedFolder(dir);
    SeedFolder(dir + "/sub");
    SeedFile(dir + "/sub/seen.txt", "known here");
    SeedFile(dir + "/doc.txt", "as both sides had it");
  }
  Start();
  for (const std::string dir : {"read", "batch"}) {
    ASSERT_GT(RemoteAddFile(dir + "/sub/new.txt", "made elsewhere"), 0);
    ASSERT_TRUE(RemoteUpdate(dir + "/doc.txt", "edited elsewhere"));
    if (dir == "batch") ASSERT_TRUE(HoldMonitorReading(true));
    RemoveLocal(dir + "/sub");
    RemoveLocal(dir + "/doc.txt");
    RenameLocal(dir, dir + " renamed");
    if (dir == "batch") ASSERT_TRUE(HoldMonitorReading(false));
  }
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const std::string dir : {"read renamed", "batch renamed"}) {
    EXPECT_EQ("made elsewhere", ReadLocal(dir + "/sub/new.txt")) << dir;
    EXPECT_EQ("edited elsewhere", ReadLocal(dir + "/doc.txt")) << dir;
    EXPECT_EQ(0, RemoteId(dir + "/sub/seen.txt")) << dir;
  }
}

// The same while the client was down, in a folder renamed here meanwhile in
// letter case only: what comes back comes into the folder as the disk spells
// it. Looked for under the old spelling, the folder that was to receive it
// seemed gone too, and the kept items never came (found by the randomised
// two-client test, seed 838: every later web change inside failed).
TEST_F(ConflictTest, ItemsDeletedHereInAFolderRenamedInCaseWhileDownComeBackWithWhatTheyMissed) {
  SeedFolder("docs");
  SeedFolder("docs/sub");
  SeedFile("docs/sub/seen.txt", "known here");
  SeedFile("docs/doc.txt", "as both sides had it");
  SeedFile("docs/gone.txt", "deleted here, unchanged there");
  ASSERT_GT(RemoteAddFile("docs/sub/new.txt", "made elsewhere"), 0);
  ASSERT_TRUE(RemoteUpdate("docs/doc.txt", "edited elsewhere"));
  fs::remove_all(LocalPath("docs/sub"));
  fs::remove(LocalPath("docs/doc.txt"));
  fs::remove(LocalPath("docs/gone.txt"));
  fs::rename(LocalPath("docs"), LocalPath("Docs"));
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("made elsewhere", ReadLocal("Docs/sub/new.txt"));
  EXPECT_EQ("edited elsewhere", ReadLocal("Docs/doc.txt"));
  for (const char* gone : {"Docs/sub/seen.txt", "Docs/gone.txt"}) EXPECT_EQ(0, RemoteId(gone)) << gone;
}

// The history told of a file made elsewhere, and its download has not
// begun, when its folder is deleted here: the folder comes back with it.
TEST_F(ConflictTest, AFolderDeletionMeetingAPlannedDownloadBringsItBack) {
  SeedFolder("dir");
  SeedFile("dir/seen.txt", "known here");
  Start();
  const int64_t id = RemoteAddFile("dir/new.txt", "made elsewhere");
  ASSERT_GT(id, 0);
  // The scheduler, and the event queue, wait while the program is paused.
  Desktop().SetPaused(true);
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(TSyncList::GetSTask(true, id)) << "the history pass planned no download";
  RemoveLocal("dir");
  ASSERT_TRUE(WaitForMonitor());
  Desktop().SetPaused(false);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("made elsewhere", ReadLocal("dir/new.txt"));
  EXPECT_EQ(0, RemoteId("dir/seen.txt"));
}

// The web moves a file into a folder, and the folder is deleted here before
// the move has reached this computer: the file is still at its old place
// here, so the deletion must not take it along; the folder comes back and
// the move lands in it.
TEST_F(ConflictTest, AFolderDeletionDoesNotTakeAFileTheWebMovedIntoIt) {
  SeedFolder("dir");
  SeedFile("dir/seen.txt", "known here");
  SeedFolder("old");
  SeedFile("old/doc.txt", "the user's file");
  Start();
  ASSERT_TRUE(RemoteMove("old/doc.txt", "dir"));
  RemoveLocal("dir");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("the user's file", ReadLocal("dir/doc.txt"));
  EXPECT_EQ(0, RemoteId("dir/seen.txt"));
}

// The web writes a file twice, ending at the content this computer holds,
// and the file is deleted here before the history is read: the deletion
// must not take the web's last write, the same content or not (found by the
// randomised two-client test, seed 149: a file emptied on the web).
TEST_F(ConflictTest, ALocalDeletionMeetingAWebWriteOfTheSameContentBringsItBack) {
  SeedFile("doc.txt", "");
  Start();
  ASSERT_TRUE(RemoteUpdate("doc.txt", "x"));
  ASSERT_TRUE(RemoteUpdate("doc.txt", ""));
  RemoveLocal("doc.txt");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_TRUE(fs::is_regular_file(LocalPath("doc.txt")));
  EXPECT_GT(RemoteId("doc.txt"), 0);
}

// A folder deleted here held nothing unseen when its deletion was handled;
// another computer changes its content on the service while the deletion
// waits in the queue (behind the worker's wait for more). That content must
// not go to the recycle bin with the folder: the folder comes back with it,
// and what this computer deleted stays deleted (found by the randomised
// two-client test, seeds 129 and 189).
TEST_F(ConflictTest, AQueuedFolderDeletionDoesNotTakeWhatTheFolderGotAfterItsCheck) {
  struct TCase {
    const char* name;
    std::function<bool()> change;  // another computer's, after the check
    const char* kept;              // the file that comes back with the folder
    const char* content;
    const char* gone;  // a file this computer deleted with the folder
  };
  const TCase cases[] = {
      {"moved in", [&] { return RemoteMove("old/doc.txt", "one"); }, "one/doc.txt", "the user's file",
       "one/seen.txt"},
      {"written there", [&] { return RemoteAddFile("two/sub/new.txt", "made elsewhere") > 0; }, "two/sub/new.txt",
       "made elsewhere", "two/seen.txt"},
      {"edited there", [&] { return RemoteUpdate("three/edited.txt", "edited elsewhere"); }, "three/edited.txt",
       "edited elsewhere", "three/seen.txt"},
  };
  SeedFolder("old");
  SeedFile("old/doc.txt", "the user's file");
  for (const char* dir : {"one", "two", "three"}) {
    SeedFolder(dir);
    SeedFile(dir + std::string("/seen.txt"), "known here");
  }
  SeedFolder("two/sub");
  SeedFile("three/edited.txt", "as both sides had it");
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = fs::path(c.kept).begin()->string();
    const int64_t folderId = RemoteId(dir);
    std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(false);
    ASSERT_TRUE(held);
    // Moved out of the synchronised folder: its files go with the folder's
    // deletion, none is deleted on its own.
    fs::rename(LocalPath(dir), Root() + "/../" + dir);
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(RunQueuePass());
    const bool changed = c.change();
    held->Release();
    ASSERT_TRUE(changed);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(folderId, RemoteId(dir));
    EXPECT_EQ(c.content, ReadLocal(c.kept));
    EXPECT_EQ(0, RemoteId(c.gone));
  }
}

// The same when the service could not list the folder at its check: what
// this computer held of it stands for the listing. Without a check, the
// queued deletion was sent as it stood and took what the web made and
// wrote in the folder meanwhile (found by the randomised two-client test,
// seed 838: a start's comparison while every call failed).
TEST_F(ConflictTest, AQueuedFolderDeletionWhoseCheckGotNoListingKeepsWhatTheFolderGotSince) {
  SeedFolder("dir");
  SeedFile("dir/seen.txt", "known here");
  SeedFile("dir/edited.txt", "as both sides had it");
  SeedFolder("dir/sub");
  Start();
  const int64_t folderId = RemoteId("dir");
  std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(false);
  ASSERT_TRUE(held);
  FSoap.SetReply("getItems", fakeservice::TCannedReply::Faulting("Internal error"));
  fs::rename(LocalPath("dir"), Root() + "/../dir");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  FSoap.ClearReplies();
  ASSERT_GT(RemoteAddFile("dir/sub/new.txt", "made elsewhere"), 0);
  ASSERT_TRUE(RemoteUpdate("dir/edited.txt", "edited elsewhere"));
  held->Release();
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(folderId, RemoteId("dir"));
  EXPECT_EQ("made elsewhere", ReadLocal("dir/sub/new.txt"));
  EXPECT_EQ("edited elsewhere", ReadLocal("dir/edited.txt"));
  EXPECT_EQ(0, RemoteId("dir/seen.txt"));
}

// An item deleted here changes on the web while its deletion waits; the
// deletion queue finds it changed and keeps it, and meanwhile the user makes
// a folder of its name here, whose making meets the service's item. That
// making found the queued deletion without its check (the queue had let go
// of the check, not yet of the row) and sent it: what the web had put there
// went to the recycle bin (found by the randomised two-client test, seed
// 219: a folder and a file the web added to it).
TEST_F(ConflictTest, ANewFolderMeetingAQueuedDeletionBeingKeptDoesNotSendIt) {
  struct TCase {
    const char* name;
    const char* item;  // deleted here, changed on the web
    bool isFile;
    const char* web;  // what the web wrote
    std::function<bool()> change;
  };
  const TCase cases[] = {
      {"a folder the web added to", "dir", false, "added on the web",
       [&] { return RemoteAddFile("dir/new.txt", "added on the web") > 0; }},
      {"a file the web edited", "doc.txt", true, "edited on the web",
       [&] { return RemoteUpdate("doc.txt", "edited on the web"); }},
  };
  SeedFolder("dir");
  SeedFile("dir/seen.txt", "known here");
  SeedFile("doc.txt", "as both sides had it");
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = RemoteId(c.item);
    std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(c.isFile);
    ASSERT_TRUE(held);
    RemoveLocal(c.item);
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(RunQueuePass());
    ASSERT_TRUE(c.change());
    // The hook goes with the gate, also when a step fails.
    THeldGate keeping([] { TEST_SetKeptDeletionHook({}); });
    TEST_SetKeptDeletionHook([&](int64_t kept, bool isFile) {
      if (kept == id && isFile == c.isFile) keeping.Hold(std::chrono::seconds(60));
    });
    held->Release();
    ASSERT_TRUE(keeping.WaitReached(std::chrono::seconds(30)));
    MakeLocalDir(c.item);
    WriteLocal(c.item + std::string("/mine.txt"), "the user's");
    const bool made = WaitForMonitor() && RunQueuePass();
    keeping.Open();
    ASSERT_TRUE(made);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(c.web)]);
    EXPECT_EQ("the user's", ReadLocal(c.item + std::string("/mine.txt")));
  }
  EXPECT_EQ("added on the web", ReadLocal("dir/new.txt"));
  EXPECT_EQ(0, RemoteId("dir/seen.txt"));
}

// Folders made here and deleted again, the deletion still queued, their own
// records of the making not applied yet: the history pass, which brings down
// this computer's folders that no task knows, leaves these gone.
TEST_F(ConflictTest, AFolderMadeAndDeletedHereIsNotBroughtBackWhileItsDeletionWaits) {
  Start();
  MakeLocalDir("gone");
  MakeLocalDir("gone/sub");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_GT(RemoteId("gone/sub"), 0);
  std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(false);
  ASSERT_TRUE(held);
  RemoveLocal("gone");
  const bool queued = WaitForMonitor() && RunQueuePass();
  const bool passed = RunHistoryPass();
  const bool back = fs::exists(LocalPath("gone"));
  held->Release();
  ASSERT_TRUE(queued);
  ASSERT_TRUE(passed);
  EXPECT_FALSE(back);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(0, RemoteId("gone"));
}

// A file deleted here was the service's version when its deletion was
// handled; the web edits or moves it while the deletion waits in the queue.
// The deletion must not send the web's version to the recycle bin: the file
// comes down again where the service has it, also when the web wrote the
// content this computer deleted (found by the randomised two-client test,
// seed 80: moved and overwritten on the web; seed 149).
TEST_F(ConflictTest, AQueuedFileDeletionDoesNotTakeWhatTheWebChangedAfterItsCheck) {
  struct TCase {
    const char* name;
    const char* file;
    std::function<bool()> change;  // on the web, after the check
    const char* kept;
    const char* content;
  };
  const TCase cases[] = {
      {"edited", "edited.txt", [&] { return RemoteUpdate("edited.txt", "edited on the web"); }, "edited.txt",
       "edited on the web"},
      {"moved", "moved.txt", [&] { return RemoteMove("moved.txt", "dir"); }, "dir/moved.txt", "as both had it"},
      {"moved and overwritten", "both.txt",
       [&] { return RemoteMove("both.txt", "dir") && RemoteUpdate("dir/both.txt", "overwritten on the web"); },
       "dir/both.txt", "overwritten on the web"},
      {"written again as it was", "again.txt",
       [&] { return RemoteUpdate("again.txt", "x") && RemoteUpdate("again.txt", "as both had it"); }, "again.txt",
       "as both had it"},
  };
  SeedFolder("dir");
  for (const TCase& c : cases) SeedFile(c.file, "as both had it");
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t fileId = RemoteId(c.file);
    std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(true);
    ASSERT_TRUE(held);
    fs::remove(LocalPath(c.file));
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(RunQueuePass());
    const bool changed = c.change();
    held->Release();
    ASSERT_TRUE(changed);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(fileId, RemoteId(c.kept));
    EXPECT_EQ(c.content, ReadLocal(c.kept));
  }
}

// The web writes the file again while its queued deletion, which found the
// web's first write, is being kept: after the check read the service's file,
// before the task is made again for the download. The history applies that
// second write while no task knows the file. The task made then must hold
// the version the service has: made from the check's read, its download met
// another version and waited for good for a record already applied (found by
// the randomised two-client test, seed 729).
TEST_F(ConflictTest, AWebWriteWhileAQueuedFileDeletionIsKeptComesDown) {
  const int64_t id = SeedFile("data.bin", "as both had it");
  const std::string last = "written on the web again, while the deletion was kept";
  Start();
  std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(true);
  ASSERT_TRUE(held);
  RemoveLocal("data.bin");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RemoteUpdate("data.bin", "written on the web"));
  // The hook goes with the gate, also when a step fails.
  THeldGate keeping([] { TEST_SetKeptDeletionHook({}); });
  TEST_SetKeptDeletionHook([&](int64_t kept, bool isFile) {
    if (kept == id && isFile) keeping.Hold(std::chrono::seconds(60));
  });
  held->Release();
  ASSERT_TRUE(keeping.WaitReached(std::chrono::seconds(30)));
  const bool written = RemoteUpdate("data.bin", last);
  const bool passed = RunHistoryPass();
  keeping.Open();
  ASSERT_TRUE(written);
  ASSERT_TRUE(passed);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(last, ReadLocal("data.bin"));
  EXPECT_EQ(id, RemoteId("data.bin"));
}

// The same for a file the web added to a folder deleted here, whose record
// found no folder here: the folder comes back with the file, and the web
// writes the file again between the folder's listing and the file's task
// being made. The history's pass then either applies that write before the
// folder is brought back (the listing shows it) or waits for its end (the
// record finds the file's task).
TEST_F(ConflictTest, AWebWriteWhileAQueuedFolderDeletionIsKeptComesDown) {
  SeedFolder("dir");
  SeedFile("dir/seen.txt", "known here");
  const std::string last = "written on the web again, while its folder came back";
  Start();
  const int64_t folderId = RemoteId("dir");
  std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(false);
  ASSERT_TRUE(held);
  RemoveLocal("dir");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  const int64_t fileId = RemoteAddFile("dir/new.txt", "added on the web");
  ASSERT_GT(fileId, 0);
  ASSERT_TRUE(RunHistoryPass());
  // The folder's listing as it comes back (its task made again) is
  // answered, then the web writes and the worker is held.
  THeldGate listed([&] { Service().SetAfterAnswer({}); });
  std::atomic<bool> armed{true}, written{false};
  Service().SetAfterAnswer([&](const std::string& op) {
    if (op != "getItems" || !TSyncList::GetSTask(false, folderId) || !armed.exchange(false)) return;
    written = Service().Update(fileId, last);
    listed.Hold(std::chrono::seconds(60));
  });
  held->Release();
  ASSERT_TRUE(listed.WaitReached(std::chrono::seconds(30)));
  // A pass of the history on a thread of its own, as the history's thread
  // runs it: it ends, or it waits for the folder's task lock.
  std::atomic<bool> done{false};
  bool changed = false, passed = false;
  std::thread pass([&] {
    passed = CheckFolderHistory(*Folder(), changed);
    done = true;
  });
  const bool settled = WaitUntil([&] { return done || Folder()->csSTasks.TEST_Blocked() > 0; });
  listed.Open();
  const bool ended = WaitUntil([&] { return done.load(); });
  pass.join();
  ASSERT_TRUE(written);
  ASSERT_TRUE(settled);
  ASSERT_TRUE(ended && passed);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(last, ReadLocal("dir/new.txt"));
  EXPECT_EQ(0, RemoteId("dir/seen.txt"));
}

// Another computer stores a new version of a file deleted here after the
// deletion queue's check read the service's file and its history, just
// before the deletion goes out: the deletion takes that version, which this
// computer never had, to the recycle bin. It comes back, and down here
// (found by the randomised two-client test, seed 1319). Deleted there too
// before this computer's deletion came, the file stays in the bin: that
// deletion saw the version.
class SentFileDeletionTest : public ConflictTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SentFileDeletionTest, AVersionWrittenElsewhereBetweenItsCheckAndItsSendingComesBack) {
  const bool deletedThereToo = GetParam();
  const int64_t id = SeedFile("data.bin", "as both had it");
  const std::string other = "written on another computer right after the check";
  Start();
  std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(true);
  ASSERT_TRUE(held);
  RemoveLocal("data.bin");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  // The changes land right before the deletion reaches the service, after
  // whatever the check read.
  std::atomic<bool> written{false}, stored{false};
  const std::string asked = ">" + std::to_string(id) + "<";
  Service().SetBeforeAnswer([&](const std::string& op, const std::string& body) {
    if (op != "deleteFile" || body.find(asked) == std::string::npos || written.exchange(true)) return;
    stored = Service().Update(id, other, "pc-c||1") && (!deletedThereToo || Service().Delete(id, "pc-c||1"));
  });
  held->Release();
  const bool sent = WaitUntil([&] { return !DB().CheckQItems(tlDeleteQueue, 0, id, true); });
  Service().SetBeforeAnswer({});
  ASSERT_TRUE(sent);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(deletedThereToo ? "" : other, ReadLocal("data.bin"));
  EXPECT_EQ(deletedThereToo ? 0 : id, RemoteId("data.bin"));
}

INSTANTIATE_TEST_SUITE_P(WrittenThereOrDeletedThereToo, SentFileDeletionTest, ::testing::Bool());

// The same for a folder: another computer puts a file in it after the
// deletion queue's check listed it, just before the deletion goes out. The
// deletion takes that file to the recycle bin with the folder: the folder
// comes back with it, and what this computer deleted stays deleted (found by
// the randomised two-client test, seed 92: a file the web moved in).
TEST_F(ConflictTest, WhatAFolderGotBetweenItsCheckAndItsDeletionComesBackWithIt) {
  struct TCase {
    const char* dir;
    const char* kept;  // the file that comes back with the folder
    const char* content;
  };
  const TCase cases[] = {{"made", "made/new.txt", "made elsewhere"},
                         {"edited", "edited/seen.txt", "edited elsewhere"},
                         {"moved", "moved/doc.txt", "the web's file"}};
  SeedFolder("web");
  const int64_t docId = SeedFile("web/doc.txt", "the web's file");
  for (const TCase& c : cases) {
    SeedFolder(c.dir);
    SeedFile(c.dir + std::string("/seen.txt"), "known here");
  }
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.dir);
    const int64_t folderId = RemoteId(c.dir);
    const int64_t seenId = RemoteId(c.dir + std::string("/seen.txt"));
    std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(false);
    ASSERT_TRUE(held);
    // Moved out of the synchronised folder: its file goes with the folder's
    // deletion, not on its own.
    fs::rename(LocalPath(c.dir), Root() + "/../" + c.dir);
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(RunQueuePass());
    std::atomic<bool> changed{false}, done{false};
    const std::string asked = ">" + std::to_string(folderId) + "<";
    Service().SetBeforeAnswer([&](const std::string& op, const std::string& body) {
      if (op != "deleteFolder" || body.find(asked) == std::string::npos || changed.exchange(true)) return;
      const std::string dir = c.dir;
      if (dir == "moved") done = Service().Move(docId, folderId);
      else if (dir == "made") done = Service().AddFile(folderId, "new.txt", c.content) > 0;
      else done = Service().Update(seenId, c.content);
    });
    held->Release();
    const bool sent = WaitUntil([&] { return !DB().CheckQItems(tlDeleteQueue, 0, folderId, false); });
    Service().SetBeforeAnswer({});
    ASSERT_TRUE(sent);
    ASSERT_TRUE(done);
    ASSERT_TRUE(RunHistoryPass());
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(folderId, RemoteId(c.dir));
    EXPECT_EQ(c.content, ReadLocal(c.kept));
    if (std::string(c.dir) != "edited") EXPECT_EQ(0, RemoteId(c.dir + std::string("/seen.txt")));
  }
}

// The same gap when the deletion goes out from the start's comparison: the
// folder, moved here while the program was down to where the web moved it
// as well, meets its own queued deletion, which is sent before the folder is
// made anew. What the web put in it just before that call comes back, and
// the folder stays one with the service's.
TEST_F(ConflictTest, WhatAFolderGotRightBeforeItsQueuedDeletionWentAtTheStartComesBack) {
  SeedFolder("docs");
  const int64_t folderId = SeedFolder("top");
  SeedFile("top/notes.txt", "kept");
  ASSERT_TRUE(RemoteMove("top", "docs"));
  fs::rename(LocalPath("top"), LocalPath("docs/top"));
  RestartEngine();
  Start();
  // Only the comparison sends the folder's deletion.
  std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(false);
  ASSERT_TRUE(held);
  std::atomic<bool> changed{false}, done{false};
  const std::string asked = ">" + std::to_string(folderId) + "<";
  Service().SetBeforeAnswer([&](const std::string& op, const std::string& body) {
    if (op != "deleteFolder" || body.find(asked) == std::string::npos || changed.exchange(true)) return;
    done = Service().AddFile(folderId, "new.txt", "made elsewhere") > 0;
  });
  std::string error;
  const bool analysed = FolderAnalysis(*Folder())->Start(0, false, true, error);
  Service().SetBeforeAnswer({});
  held->Release();
  ASSERT_TRUE(analysed) << error;
  ASSERT_TRUE(changed);
  ASSERT_TRUE(done);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("made elsewhere", ReadLocal("docs/top/new.txt"));
  EXPECT_EQ("kept", ReadLocal("docs/top/notes.txt"));
  EXPECT_EQ(folderId, RemoteId("docs/top"));
}

// A file deleted here waits in the deletion queue when the web stores a new
// version of it; then its folder is deleted here too. The folder's deletion
// must not take that version to the recycle bin, whichever of the two goes
// out first: the folder's check counts the file as this computer deleted it,
// not as the service held it at the folder's check (found by the randomised
// two-client test, seed 1002: another computer's edit landed between the
// two checks).
TEST_F(ConflictTest, AFolderDeletedRightAfterAFileInItKeepsTheVersionTheWebWroteBetween) {
  struct TCase {
    const char* dir;
    bool fileFirst;  // the file's deletion goes out before the folder's
  };
  const TCase cases[] = {{"folder first", false}, {"file first", true}};
  for (const TCase& c : cases) {
    SeedFolder(c.dir);
    SeedFile(c.dir + std::string("/edited.txt"), "as both had it");
    SeedFile(c.dir + std::string("/seen.txt"), "known here");
  }
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string dir = c.dir, edited = dir + "/edited.txt";
    const int64_t folderId = RemoteId(dir), fileId = RemoteId(edited);
    std::shared_ptr<THeldSleeper> files = HoldDeletionWorker(true);
    ASSERT_TRUE(files);
    RemoveLocal(edited);
    const bool fileQueued = WaitForMonitor() && RunQueuePass();
    const bool written = RemoteUpdate(edited, "edited elsewhere");
    std::shared_ptr<THeldSleeper> folders = c.fileFirst ? HoldDeletionWorker(false) : nullptr;
    RemoveLocal(dir);
    const bool folderQueued = WaitForMonitor() && RunQueuePass();
    // The first one is settled before the other is let go.
    auto settled = [](int64_t id, bool isFile) {
      return WaitUntil([&] { return !DB().CheckQItems(tlDeleteQueue, 0, id, isFile); });
    };
    bool first = true;
    if (c.fileFirst) {
      files->Release();
      first = settled(fileId, true);
      if (folders) folders->Release();
    } else {
      first = settled(folderId, false);
      files->Release();
    }
    ASSERT_TRUE(fileQueued);
    ASSERT_TRUE(written);
    ASSERT_TRUE(c.fileFirst ? folders != nullptr : true);
    ASSERT_TRUE(folderQueued);
    ASSERT_TRUE(first);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(fileId, RemoteId(edited));
    EXPECT_EQ("edited elsewhere", ReadLocal(edited));
    EXPECT_EQ(0, RemoteId(dir + "/seen.txt"));
  }
}

// A file with an edit not sent yet is deleted here, or replaced by a folder,
// while the web stores a new version of it; the history tells of that
// version before the deletion is handled (the file is in conflict, its copy
// cannot be made) or not. The deletion must not send the web's version to
// the recycle bin: it comes down in the file's place, or beside the folder
// under a conflicted copy's name (found by the randomised two-client test,
// seed 80).
TEST_F(ConflictTest, AFileDeletedWithAnUnsentEditKeepsTheWebsNewVersion) {
  struct TCase {
    const char* name;
    bool heard;   // the history tells of the web's version first
    bool folder;  // a folder takes the name
  };
  const TCase cases[] = {{"unheard", false, false},
                         {"in conflict", true, false},
                         {"replaced unheard", false, true},
                         {"replaced in conflict", true, true}};
  auto file = [](const TCase& c) { return std::string(c.name) + ".txt"; };
  for (const TCase& c : cases) SeedFile(file(c), "as both had it");
  Start();
  // The service answers as while another computer sends a version: the
  // edits wait unsent, counting no failure.
  FSoap.SetFault("uploadStartFileUpdate", "File is being updated");
  for (const TCase& c : cases) WriteLocal(file(c), "edited here");
  ASSERT_TRUE(WaitForMonitor());
  auto unsent = [&] {
    if (!RunQueuePass()) return false;
    for (const TCase& c : cases) {
      std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, RemoteId(file(c)));
      if (!t || t->Action != staUpload) return false;
    }
    return true;
  };
  ASSERT_TRUE(WaitUntil(unsent)) << "the edits were not taken for uploads";
  // The event queue waits while the program is paused.
  Desktop().SetPaused(true);
  for (const TCase& c : cases) {
    RemoveLocal(file(c));
    if (c.folder) MakeLocalDir(file(c));
  }
  ASSERT_TRUE(WaitForMonitor());
  const std::string web = "edited on the web";
  for (const TCase& c : cases) {
    ASSERT_TRUE(RemoteUpdate(file(c), web));
    if (!c.heard) continue;
    // Applied as the change-history pass applies it (which waits for the
    // event queue).
    std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, RemoteId(file(c)));
    ASSERT_TRUE(t);
    ASSERT_TRUE(OnUpdateSiteSTask(*t, fakeservice::Md5Hex(web), "other-pc", static_cast<int64_t>(web.size()), Now()));
    ASSERT_EQ(stsConflicted, TSyncList::GetSTask(true, t->id)->Status) << c.name;
  }
  FSoap.ClearReplies();
  Desktop().SetPaused(false);
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> kept;
    for (const auto& [rel, entry] : LocalTree())
      if (entry.IsFile && rel.rfind(c.name, 0) == 0) kept.push_back(ReadLocal(rel));
    EXPECT_EQ(std::vector<std::string>{web}, kept);
    EXPECT_EQ(c.folder, fs::is_directory(LocalPath(file(c))));
  }
}

// A file with an edit not sent yet is deleted here; the web moves it into a
// folder and writes a new version before the deletion is handled. The
// deletion's event names the old place, where no task is left, and the
// file is in conflict with nothing here to keep as a copy: the web's version
// must still come down (found by the randomised two-client test, seed 80).
TEST_F(ConflictTest, AFileDeletedHereThatTheWebMovedAndWroteComesDownAtItsNewPlace) {
  SeedFolder("dir");
  SeedFile("doc.txt", "as both had it");
  Start();
  FSoap.SetFault("uploadStartFileUpdate", "File is being updated");
  WriteLocal("doc.txt", "edited here");
  ASSERT_TRUE(WaitForMonitor());
  const int64_t id = RemoteId("doc.txt");
  auto unsent = [&] {
    std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, id);
    return RunQueuePass() && t && t->Action == staUpload;
  };
  ASSERT_TRUE(WaitUntil(unsent)) << "the edit was not taken for an upload";
  Desktop().SetPaused(true);
  RemoveLocal("doc.txt");
  ASSERT_TRUE(WaitForMonitor());
  const std::string web = "written on the web";
  ASSERT_TRUE(RemoteMove("doc.txt", "dir"));
  ASSERT_TRUE(RemoteUpdate("dir/doc.txt", web));
  // Applied as the change-history pass applies them (which waits for the
  // event queue), and as it ends: the folder's failed transfers start again
  // (the web's version fails a download the move queued).
  std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(t);
  ASSERT_TRUE(OnMoveSiteSTask(*t, LocalPath("dir"), Root(), "other-pc", RemoteId("dir")));
  t = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(OnUpdateSiteSTask(*t, fakeservice::Md5Hex(web), "other-pc", static_cast<int64_t>(web.size()), Now()));
  StartDTasks(*Folder(), false);
  FSoap.ClearReplies();
  Desktop().SetPaused(false);
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(web, ReadLocal("dir/doc.txt"));
  EXPECT_FALSE(fs::exists(LocalPath("doc.txt")));
}

// The web's move of a file into a folder where another task still holds its
// name here (the service's record that freed the name not applied yet): the
// file moves in under a conflicted copy's name, and its task goes with it,
// the service's file taking that name too. Renamed on its way alone, the
// file left its task at the old place and was sent as a new file, and a
// later version came down to the old place again (found by the randomised
// two-client test, seed 1239).
TEST_F(ConflictTest, AFileTheWebMovesOntoANameAnotherTaskHoldsHereTakesItsTaskAlong) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFolder("docs");
  SeedFile("docs/a.txt", "held here");
  const int64_t moved = SeedFile("a.txt", "the moved file");
  ASSERT_TRUE(RemoteDelete("docs/a.txt"));
  ASSERT_TRUE(RemoteMove("a.txt", "docs"));
  HistoryPass = [] { return false; };
  Start();
  std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, moved);
  ASSERT_TRUE(t);
  ASSERT_TRUE(OnMoveSiteSTask(*t, LocalPath("docs"), Root(), "other-pc", RemoteId("docs")));
  t = TSyncList::GetSTask(true, moved);
  ASSERT_TRUE(t);
  EXPECT_EQ(LocalPath("docs"), t->directory);
  EXPECT_NE("a.txt", t->name);
  EXPECT_EQ("the moved file", ReadLocal("docs/" + t->name));
  EXPECT_EQ(moved, RemoteId("docs/" + t->name));
  HistoryPass = {};
  EXPECT_TRUE(Synced());
  EXPECT_FALSE(fs::exists(LocalPath("docs/a.txt")));
  EXPECT_FALSE(fs::exists(LocalPath("a.txt")));
  EXPECT_EQ("the moved file", ReadLocal("docs/" + t->name));
  EXPECT_EQ(moved, RemoteId("docs/" + t->name));
  const std::map<std::string, int> once = {{fakeservice::Md5Hex("the moved file"), 1}};
  EXPECT_EQ(once, ServiceFilesByContent());
}

// Files deleted here whose deletions still wait in the queue (behind a file
// still being written) when the web renames or moves them: the web's
// change takes each task from the old place, where the deletion then finds
// nothing. As for any file the web moved after its deletion here, the
// service's version comes down at the new place. A file with an edit still
// to be sent was left waiting for its upload, which found no file, and the
// sides stayed apart with the client idle (seed 677).
TEST_F(ConflictTest, AFileDeletedHereWhileTheWebRenamesOrMovesItComesBackAtItsNewPlace) {
  struct TCase {
    const char* name;
    const char* now;   // where the web's change takes it
    bool unsentEdit;   // an edit here waits to be sent
    bool webEdit;      // the web writes it after its change
  };
  const TCase cases[] = {{"moved.txt", "dir/moved.txt", false, false},
                         {"edited.txt", "dir/edited.txt", true, false},
                         {"renamed.txt", "renamed on the web.txt", true, false},
                         {"both.txt", "dir/both.txt", true, true}};
  SeedFolder("dir");
  std::map<std::string, int64_t> ids;
  for (const TCase& c : cases) ids[c.name] = SeedFile(c.name, "as both had it");
  Start();
  FSoap.SetFault("uploadStartFileUpdate", "File is being updated");
  for (const TCase& c : cases)
    if (c.unsentEdit) WriteLocal(c.name, "edited here");
  ASSERT_TRUE(WaitForMonitor());
  auto unsent = [&] {
    if (!RunQueuePass()) return false;
    for (const TCase& c : cases) {
      std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, ids[c.name]);
      if (!t || (c.unsentEdit && t->Action != staUpload)) return false;
    }
    return true;
  };
  ASSERT_TRUE(WaitUntil(unsent)) << "the edits were not taken for uploads";
  // The queue's next passes stop at the new file.
  StopQueuePassesAt(LocalPath("being written.txt"));
  WriteLocal("being written.txt", "new");
  for (const TCase& c : cases) RemoveLocal(c.name);
  ASSERT_TRUE(WaitForMonitor());
  for (const TCase& c : cases) {
    const std::string folder = fs::path(c.now).parent_path().string();
    if (folder.empty())
      ASSERT_TRUE(RemoteRename(c.name, c.now));
    else
      ASSERT_TRUE(RemoteMove(c.name, folder));
    if (c.webEdit) ASSERT_TRUE(RemoteUpdate(c.now, "written on the web"));
  }
  FSoap.ClearReplies();
  ASSERT_TRUE(RunHistoryPass());
  StopQueuePassesAt("");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("new", ReadLocal("being written.txt"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fs::exists(LocalPath(c.name)));
    EXPECT_EQ(c.webEdit ? "written on the web" : "as both had it", ReadLocal(c.now));
    EXPECT_EQ(ids[c.name], RemoteId(c.now));
  }
}

// An item deleted here whose deletion waits in its queue when the web's
// move of it comes: the history brings nothing down at the new place, and
// the deletion's check settles it. Brought down, a folder stayed here alone
// once its deletion reached the service (seed 703: a folder moved elsewhere
// and deleted here at once).
TEST_F(ConflictTest, AnItemDeletedHereWhileTheWebMovesItEndsAsItsDeletionsCheckSays) {
  struct TCase {
    const char* name;
    bool isFile;
  };
  // A folder's deletion goes on; a file the web moved after its deletion
  // here comes down again, by the deletion's own check.
  const TCase cases[] = {{"Über", false}, {"a.txt", true}};
  SeedFolder("sub dir");
  SeedFolder("sub dir/Über");
  SeedFile("sub dir/Über/b c.txt", "in the folder");
  SeedFile("sub dir/a.txt", "a file");
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = std::string("sub dir/") + c.name;
    std::shared_ptr<THeldSleeper> held = HoldDeletionWorker(c.isFile);
    ASSERT_TRUE(held);
    RemoveLocal(from);
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(RunQueuePass());
    const bool moved = RemoteMove(from, "");
    const bool applied = RunHistoryPass();
    held->Release();
    ASSERT_TRUE(moved);
    ASSERT_TRUE(applied);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(c.isFile, fs::exists(LocalPath(c.name)));
    EXPECT_EQ(c.isFile, RemoteId(c.name) != 0);
  }
}

// Files moved into a folder and then replaced by folders, in one pass: the
// moves wait in their queue until the pass ends while the deletions are
// checked at once. The check must not read the service's old place as the
// web's move and bring the file back there.
TEST_F(ConflictTest, AFileMovedHereAndThenDeletedIsNotBroughtBackAtItsOldPlace) {
  const char* names[] = {"Ärger.txt", "b.txt", "c.txt"};
  SeedFolder("docs");
  for (const char* n : names) SeedFile(n, "as both had it");
  Start();
  for (const char* n : names) RenameLocal(n, std::string("docs/") + n);
  for (const char* n : names) {
    RemoveLocal(std::string("docs/") + n);
    MakeLocalDir(std::string("docs/") + n);
  }
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const char* n : names) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(fs::exists(LocalPath(n)));
    EXPECT_TRUE(fs::is_directory(LocalPath(std::string("docs/") + n)));
  }
}

// The web deletes the file while it is edited here: the history's deletion
// meets an edit the service never got (of the same size, in the second of
// the last sync), which stays and goes up again.
TEST_F(ConflictTest, AWebDeletionMeetingALocalEditKeepsTheEdit) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFile("doc.txt", "as both sides had it");
  const fs::file_time_type seeded = fs::last_write_time(LocalPath("doc.txt"));
  // Edited while nothing watched: the history pass meets an edit the queue
  // never saw.
  std::ofstream(LocalPath("doc.txt"), std::ios::binary) << "edited on this side!";
  ASSERT_TRUE(RemoteDelete("doc.txt"));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("edited on this side!", ReadLocal("doc.txt"));
  // The kept file's next edit keeps its size and, within the second, its
  // time (file times are whole seconds): only its content tells it.
  std::ofstream(LocalPath("doc.txt"), std::ios::binary | std::ios::trunc) << "edited here, again!!";
  fs::last_write_time(LocalPath("doc.txt"), seeded);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
}

// A program writes the file while the web's deletion is applied: it opens
// the file just as the deletion's check for local edits reads it, so the
// check finds nothing new, and writes once the deletion waits for it. The
// edit stays and goes up again.
TEST_F(ConflictTest, AWebDeletionMeetingAnEditMadeWhileItRunsKeepsTheEdit) {
  Options().Sync.DeleteOnLocal = sdlYes;
  const std::string before = "as both sides had it", added = ", and written on while the web deleted it";
  SeedFile("doc.txt", before);
  // The writer's descriptor: opened by the check's read, written and
  // closed at the first wait of that thread. Both hooks are set before the
  // client's threads run.
  auto writer = std::make_shared<TPendingWrite>();
  const std::string path = LocalPath("doc.txt");
  TLocalProc::TEST_SetAccessCheck([writer, path](const std::string& p) {
    std::lock_guard<std::mutex> g(writer->lock);
    if (p == path && !writer->opened) {
      writer->opened = true;
      writer->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      writer->thread = std::this_thread::get_id();
    }
    return true;
  });
  platform::SetSleeper(std::make_shared<TWriteAtWait>(
      *FClock, writer, added, [](const TPendingWrite& w) { return w.thread == std::this_thread::get_id(); }));
  Start();
  // The monitor's report of the file's return is held back: the kept edit
  // must not need it to have a task.
  ASSERT_TRUE(HoldMonitorReading(true));
  ASSERT_TRUE(RemoteDelete("doc.txt"));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(Sync().List.GetSTask("doc.txt", Root(), true, satBoth)) << "the kept edit lost its task";
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(RunUntilIdle());
  TLocalProc::TEST_SetAccessCheck(nullptr);
  {
    std::lock_guard<std::mutex> g(writer->lock);
    ASSERT_TRUE(writer->opened);
    ASSERT_EQ(-1, writer->fd) << "the deletion never waited for the writer";
  }
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(before + added, ReadLocal("doc.txt"));
}

// The web writes a new version of the file and deletes it before that
// version came down here. The download finds the file gone while the
// history applies the deletion (a pass holds the folder's task lock): the
// file here is what both sides last held and goes, unless the user wrote it
// since, and then the edit is sent once, as one new file.
TEST_F(ConflictTest, AWebDeletionOfAFileWhoseNewVersionIsStillOnItsWayKeepsOnlyAnEditMadeHere) {
  Options().Sync.DeleteOnLocal = sdlYes;
  struct TCase {
    const char* name;
    const char* edit;  // empty: not written here
  };
  const TCase kCases[] = {{"unedited.txt", ""}, {"edited.txt", "the user's words"}};
  const std::string web = "edited on the web";
  std::map<std::string, int64_t> ids;
  for (const TCase& c : kCases) ids[c.name] = SeedFile(c.name, "as both sides had it");
  // The downloads are planned as the history plans them and held before
  // they start: the scheduler waits while the program is paused.
  Desktop().SetPaused(true);
  for (const TCase& c : kCases) {
    const int64_t id = ids[c.name];
    ASSERT_TRUE(Service().Update(id, web));
    std::unique_ptr<TSyncTask> planned = TSyncList::GetSTask(true, id);
    ASSERT_TRUE(planned);
    ASSERT_TRUE(
        OnUpdateSiteSTask(*planned, fakeservice::Md5Hex(web), "other-pc", static_cast<int64_t>(web.size()), Now()));
    // Written while nothing watches: no event tells of it.
    if (*c.edit) std::ofstream(LocalPath(c.name), std::ios::binary | std::ios::trunc) << c.edit;
    ASSERT_TRUE(Service().Delete(id));
  }
  // The history pass, on a thread of its own as in the program (the main
  // thread never takes a folder's task lock), while this one serves the
  // main thread's queue.
  std::atomic<bool> locked{false}, done{false};
  std::thread pass([&] {
    TFolderTaskLock lock(*Folder());
    std::map<std::string, std::unique_ptr<TSyncTask>> read;
    for (const TCase& c : kCases) read[c.name] = TSyncList::GetSTask(true, ids[c.name]);
    locked = true;
    // Each download's failure is handled, or waits for the pass.
    for (const TCase& c : kCases) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (TSyncList::GetSTask(true, ids[c.name]) && Folder()->csSTasks.TEST_Blocked() == 0) {
        if (std::chrono::steady_clock::now() > end) {
          ADD_FAILURE() << c.name << ": its download's failure was never handled";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    for (const TCase& c : kCases) {
      if (read[c.name]) OnDeleteSiteSTask(*read[c.name], "other-pc", "CheckSiteHistory");
      else ADD_FAILURE() << c.name << ": no task";
    }
    done = true;
  });
  const bool passed = WaitUntil([&] { return locked.load(); }) &&
                      (Desktop().SetPaused(false), WaitUntil([&] { return done.load(); }, std::chrono::seconds(150)));
  pass.join();
  ASSERT_TRUE(passed);
  ASSERT_TRUE(RunUntilIdle());
  // No upload stays that no task names (as a second keeping leaves one,
  // whose session then holds the name on the service): uploads carry the
  // local ids handed out so far.
  for (int64_t id = Sync().List.getNextCurLocalID() + 1; id < 0; ++id) EXPECT_FALSE(DB().GetDTaskById(id, true)) << id;
  EXPECT_TRUE(TreesMatch());
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!*c.edit) {
      EXPECT_FALSE(fs::exists(LocalPath(c.name)));
      EXPECT_EQ(0, RemoteId(c.name));
      continue;
    }
    EXPECT_EQ(c.edit, ReadLocal(c.name));
    int copies = 0;
    for (const auto& item : Service().Children(Service().RootId()))
      if (!item.Removed && item.Name == c.name) {
        ++copies;
        EXPECT_FALSE(item.Incomplete);
      }
    EXPECT_EQ(1, copies);
  }
}

// The web deletes a folder that holds a file made here which the service
// never got (written while the program was not running): that file stays,
// beside the folder under its conflict name, and goes up; the rest of the
// folder goes.
TEST_F(ConflictTest, AWebDeletionOfAFolderKeepsTheFilesItNeverGot) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFolder("dir");
  SeedFile("dir/seen.txt", "known here");
  // Written while nothing watched: no task knows it.
  std::ofstream(LocalPath("dir/new.txt"), std::ios::binary) << "made here";
  ASSERT_TRUE(RemoteDelete("dir"));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_FALSE(fs::exists(LocalPath("dir")));
  EXPECT_EQ(std::vector<std::string>{"made here"}, ConflictedCopies());
}

// A program holds a file of the folder open while the web's deletion of the
// folder is applied, and writes it once the folder is in the trash: the
// check for unsent files found nothing new, and the edit went to the trash
// with the folder. It comes back beside the folder under its conflict name
// and goes up; the rest of the folder goes.
TEST_F(ConflictTest, AWebFolderDeletionMeetingAnEditMadeWhileItRunsKeepsTheEdit) {
  Options().Sync.DeleteOnLocal = sdlYes;
  const std::string before = "as both sides had it", added = ", and written on while the web deleted its folder";
  SeedFolder("dir");
  SeedFile("dir/doc.txt", before);
  SeedFile("dir/seen.txt", "known here");
  // The writer's descriptor, written and closed at the first wait of any
  // thread once the folder has left its place.
  auto writer = std::make_shared<TPendingWrite>();
  writer->fd = ::open(LocalPath("dir/doc.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer->fd, 0);
  platform::SetSleeper(std::make_shared<TWriteAtWait>(*FClock, writer, added,
                                                      [folder = LocalPath("dir")](const TPendingWrite&) {
                                                        std::error_code ec;
                                                        return !fs::exists(folder, ec);
                                                      }));
  Start();
  ASSERT_TRUE(RemoteDelete("dir"));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(RunUntilIdle());
  {
    std::lock_guard<std::mutex> g(writer->lock);
    if (writer->fd >= 0) ::close(writer->fd);
    ASSERT_EQ(-1, writer->fd) << "nothing waited once the folder was gone";
  }
  EXPECT_TRUE(TreesMatch());
  EXPECT_FALSE(fs::exists(LocalPath("dir")));
  EXPECT_EQ(std::vector<std::string>{before + added}, ConflictedCopies());
}

// The web deletes the folder while an edit of a file in it is being sent:
// the service took the new version into its recycle bin with the folder.
// The edit is kept and sent again as a new file.
TEST_F(ConflictTest, AnEditSentWhileTheWebDeletesItsFolderIsKept) {
  Options().Sync.DeleteOnLocal = sdlYes;
  const int64_t dir = SeedFolder("dir");
  SeedFile("dir/doc.txt", "as both sides had it");
  Start();
  fakeservice::TFakeAccount::TSegmentFault webDelete;
  webDelete.Before = [&] { Service().Delete(dir); };
  Service().SetSegmentFault(1, webDelete);
  WriteLocal("dir/doc.txt", "edited here while the web deleted the folder");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_FALSE(fs::exists(LocalPath("dir")));
  EXPECT_EQ(std::vector<std::string>{"edited here while the web deleted the folder"}, ConflictedCopies());
}

// The web deletes a file while its new version is being sent from here,
// after the upload's last look at the file: the service took the version
// into its recycle bin with the file, and the deletion's record came before
// the upload's own. The edit is kept and sent as a new file (found by the
// randomised two-client test, seed 742).
TEST_F(ConflictTest, AnEditSentWhileTheWebDeletesTheFileIsKept) {
  Options().Sync.DeleteOnLocal = sdlYes;
  const int64_t file = SeedFile("doc.txt", "as both sides had it");
  const std::string edit = "edited here while the web deleted the file";
  Start();
  std::atomic<bool> sent{false}, deleted{false};
  fakeservice::TFakeAccount::TSegmentFault posted;
  posted.Before = [&] { sent = true; };
  Service().SetSegmentFault(1, posted);
  // Once the bytes are there, the file goes just after the upload looked at it.
  Service().SetAfterAnswer([&](const std::string& op) {
    if (op == "getItemInfo" && sent && !deleted.exchange(true)) Service().Delete(file);
  });
  WriteLocal("doc.txt", edit);
  ASSERT_TRUE(RunUntilIdle());
  Service().SetAfterAnswer({});
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(edit, ReadLocal("doc.txt"));
}

// The web deleted the folder before this computer sent its changes to a
// file in it: the service refuses a new version or a rename of what lies in
// its recycle bin. The edit is kept beside the folder and sent as a new file.
TEST_F(ConflictTest, AnEditTheServiceRefusesInADeletedFolderIsKept) {
  struct TCase {
    const char* name;
    bool rename;
  };
  const std::vector<TCase> cases = {{"an edit", false}, {"a rename, then an edit", true}};
  Options().Sync.DeleteOnLocal = sdlYes;
  for (const TCase& c : cases) {
    SeedFolder(c.name);
    SeedFile(std::string(c.name) + "/doc.txt", "as both sides had it");
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string edit = std::string("written here after the web deleted the folder: ") + c.name;
    ASSERT_TRUE(RemoteDelete(c.name));
    HistoryPass = [] { return false; };
    std::string file = std::string(c.name) + "/doc.txt";
    if (c.rename) {
      RenameLocal(file, std::string(c.name) + "/renamed.txt");
      file = std::string(c.name) + "/renamed.txt";
      ASSERT_TRUE(RunUntilIdle());
    }
    WriteLocal(file, edit);
    ASSERT_TRUE(RunUntilIdle());
    HistoryPass = nullptr;
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_FALSE(fs::exists(LocalPath(c.name)));
    const std::vector<std::string> kept = ConflictedCopies();
    EXPECT_EQ(1, std::count(kept.begin(), kept.end(), edit));
  }
}

// As above, but the change-history pass read the folder's deletion before
// the upload ended: the upload's own record came after that read, so the
// pass could not tell the new version went into the recycle bin, and the
// edit went to the trash with the folder (found by the randomised
// two-client test, seeds 571 and 790).
TEST_F(ConflictTest, AnEditSentIntoTheBinAfterTheHistoryReadTheDeletionIsKept) {
  Options().Sync.DeleteOnLocal = sdlYes;
  const int64_t dir = SeedFolder("dir");
  SeedFile("dir/doc.txt", "as both sides had it");
  const std::string edit = "edited here while the web deleted the folder";
  Start();
  // Reached once the web deleted the folder; opened once the history that
  // holds the deletion was read.
  THeldGate read([&] { Service().SetAfterAnswer({}); });
  // The first segment waits until the pass has read the history that holds
  // the deletion; the pass goes on once the upload has ended here.
  fakeservice::TFakeAccount::TSegmentFault webDelete;
  webDelete.Before = [&] {
    Service().Delete(dir);
    read.Hold();
  };
  Service().SetSegmentFault(1, webDelete);
  Service().SetAfterAnswer([&](const std::string& op) {
    if (op != "getHistoryFromId" || !read.Reached() || !read.Open()) return;
    const std::string want = TLocalProc::GetStringMD5(edit);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      std::unique_ptr<TSyncTask> t = DB().GetSTaskByName("doc.txt", LocalPath("dir"), true, nullptr, satBoth);
      if ((t && t->Status == stsSynced && SameText(t->md5, want)) || std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  HistoryPass = [] { return false; };
  WriteLocal("dir/doc.txt", edit);
  ASSERT_TRUE(WaitUntil([&] {
    // The queue passes that the idle run would start, until the upload is held.
    if (synctest::EngineQuiet() && !synctest::QueueEmpty()) StartQueue(*Folder());
    return read.Reached();
  }));
  ASSERT_TRUE(RunHistoryPass());
  Service().SetAfterAnswer({});
  read.Open();
  HistoryPass = nullptr;
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_FALSE(fs::exists(LocalPath("dir")));
  EXPECT_EQ(std::vector<std::string>{edit}, ConflictedCopies());
}

// The same refusal after the web renamed the folder and the file in letter
// case before it deleted the folder; the edit made while the client ran or
// while it was down. The refusals excluded the file, which split its task in
// two: the service's file, under the web's spelling, waiting for its download,
// and the edit here. The folder's deletion took the first for the task of the
// edit, found nothing unsent and trashed the edit (found by the randomised
// two-client test, seed 622).
TEST_F(ConflictTest, AnEditTheServiceRefusesInAFolderTheWebRenamedInCaseAndDeletedIsKept) {
  struct TCase {
    const char* name;
    const char* renamed;
    bool down;
  };
  // The one made while the client was down first: the client restarts before it starts.
  const std::vector<TCase> cases = {{"docs", "Docs", true}, {"22 x y z.md", "22 X y z.md", false}};
  Options().Sync.DeleteOnLocal = sdlYes;
  for (const TCase& c : cases) {
    SeedFolder(c.name);
    SeedFile(std::string(c.name) + "/\xC3\x84rger.txt", "as both sides had it");
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string edit = std::string("written here after the web deleted the folder: ") + c.name;
    const std::string file = std::string(c.name) + "/\xC3\x84rger.txt";
    ASSERT_TRUE(RemoteRename(c.name, c.renamed));
    ASSERT_TRUE(RemoteRename(std::string(c.renamed) + "/\xC3\x84rger.txt", "\xC3\x84Rger.txt"));
    ASSERT_TRUE(RemoteDelete(c.renamed));
    if (c.down) {
      std::ofstream(LocalPath(file), std::ios::binary | std::ios::trunc) << edit;
      RestartEngine();
      Start();
      ASSERT_TRUE(AnalyseFolder());
    } else {
      HistoryPass = [] { return false; };
      WriteLocal(file, edit);
      ASSERT_TRUE(RunUntilIdle());
      HistoryPass = nullptr;
    }
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_FALSE(fs::exists(LocalPath(c.name)));
    const std::vector<std::string> kept = ConflictedCopies();
    EXPECT_EQ(1, std::count(kept.begin(), kept.end(), edit));
  }
}

// The web deletes a folder while files in it are edited here, their events
// still waiting in the queue: the edits stay beside the folder under their
// conflict names and go up, whether the size tells of the edit or only the
// content does; an untouched file goes with the folder.
TEST_F(ConflictTest, AWebDeletionOfAFolderKeepsTheEditsStillQueuedHere) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFolder("dir");
  SeedFile("dir/untouched.txt", "known here");
  SeedFile("dir/longer.txt", "first");
  SeedFile("dir/same size.txt", "first");
  Start();
  SetLocalFileQuietPeriod(3600 * 1000);
  WriteLocal("dir/longer.txt", "edited here");
  WriteLocal("dir/same size.txt", "again");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RemoteDelete("dir"));
  ASSERT_TRUE(RunHistoryPass());
  SetLocalFileQuietPeriod(0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_FALSE(fs::exists(LocalPath("dir")));
  std::vector<std::string> copies = ConflictedCopies();
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ((std::vector<std::string>{"again", "edited here"}), copies);
}

// Two computers send a new file of one name at the same time: the service
// refuses a name only to a finished file, so both uploads make one. The
// later file (the higher id) yields its name to a conflicted copy's, on the
// service and here, whichever of the two this computer sent; neither is set
// aside here as an unsent file. So too when the two names differ in letter
// case only, which this disk would hold side by side.
TEST_F(ConflictTest, TwoNewFilesOfOneNameFromTwoComputersEndAsTheFileAndAConflictedCopy) {
  const std::string mine = "written here", theirs = "written on the other computer";
  struct TCase {
    const char* name;
    const char* theirName;
    bool theirsBegunFirst;  // their file has the lower id and keeps the name
  };
  const auto folded = [](std::string n) {
    for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return n;
  };
  for (const TCase& c : {TCase{"a.txt", "a.txt", true}, TCase{"b.txt", "b.txt", false},
                         TCase{"c.txt", "C.txt", true}, TCase{"D.txt", "d.txt", false}}) {
    SCOPED_TRACE(c.theirName);
    std::atomic<int64_t> upload{0};  // set on the stand-in's thread when begun second
    if (c.theirsBegunFirst) {
      upload = Service().StartNewFile(Service().RootId(), c.theirName, static_cast<int64_t>(theirs.size()));
    } else {
      fakeservice::TFakeAccount::TSegmentFault begin;
      begin.Before = [&] {
        upload = Service().StartNewFile(Service().RootId(), c.theirName, static_cast<int64_t>(theirs.size()));
      };
      Service().SetSegmentFault(1, begin);
    }
    WriteLocal(c.name, mine);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_GT(upload, 0) << "the other computer's upload did not begin";
    ASSERT_TRUE(Service().SupplyUploadContent(upload, theirs));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    int named = 0;
    for (const auto& item : Service().Children(Service().RootId()))
      if (!item.Removed && folded(item.Name) == folded(c.name)) ++named;
    EXPECT_EQ(1, named) << "files of that name on the service";
    std::map<std::string, std::string> here;  // the name in any case, and its copies
    for (const auto& e : fs::directory_iterator(Root())) {
      const std::string n = e.path().filename().string();
      if (folded(n) == folded(c.name) || folded(n).rfind(folded(std::string(c.name, 1)) + " (conflicted by ", 0) == 0)
        here[n.size() == std::string(c.name).size() ? n : "copy"] = ReadLocal(n);
    }
    const std::map<std::string, std::string> expected = {
        {c.theirsBegunFirst ? c.theirName : c.name, c.theirsBegunFirst ? theirs : mine},
        {"copy", c.theirsBegunFirst ? mine : theirs}};
    EXPECT_EQ(expected, here);
  }
}

// Of two files of one name sent at once, the other computer met the pair
// first and renamed this computer's, the later one, to a conflicted copy's
// name, or its user moved that file on. Here the file follows with its
// content and the other's comes down to the name, whether the change's
// record comes in the same history pass or in a later one, after that
// download (found by the randomised two-client test, seeds 357 and 389).
TEST_F(ConflictTest, ATwinFileTheOtherComputerRenamedOrMovedFirstFollowsHere) {
  const int64_t sub = RemoteAddFolder("sub");
  ASSERT_TRUE(RunUntilIdle());
  const struct {
    const char* name;
    bool laterPass, rename, move;
  } kCases[] = {{"a.txt", false, true, false},
                {"b.txt", true, true, false},
                {"c.txt", true, false, true},
                {"d.txt", false, true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name, mine = "written here as " + name, theirs = "written on the other computer";
    const std::string copy = name.substr(0, 1) + " (conflicted by other-pc).txt";
    const std::string ends = (c.move ? "sub/" : "") + (c.rename ? copy : name);
    const int64_t upload = Service().StartNewFile(Service().RootId(), name, static_cast<int64_t>(theirs.size()));
    HistoryPass = [] { return false; };
    WriteLocal(name, mine);
    ASSERT_TRUE(RunUntilIdle());
    int64_t own = 0;
    for (const auto& item : Service().Children(Service().RootId()))
      if (!item.Removed && item.Name == name && item.Id != upload) own = item.Id;
    ASSERT_GT(own, upload) << "this computer's file, the later one";
    ASSERT_TRUE(Service().SupplyUploadContent(upload, theirs));
    const auto change = [&] {
      if (c.rename) Service().Rename(own, copy);
      if (c.move) Service().Move(own, sub);
    };
    if (!c.laterPass) {
      change();
    } else {
      std::atomic<bool> changed{false};
      Service().SetAfterAnswer([&](const std::string& op) {
        if (op == "getHistoryFromId" && !changed.exchange(true)) change();
      });
      ASSERT_TRUE(RunHistoryPass());
      Service().SetAfterAnswer({});
      ASSERT_TRUE(changed);
      ASSERT_TRUE(RunUntilIdle());
    }
    HistoryPass = nullptr;
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ(theirs, ReadLocal(name));
    std::vector<std::string> holding;  // every file here with this computer's content
    for (const auto& e : fs::recursive_directory_iterator(Root()))
      if (e.is_regular_file() && ReadLocal(fs::relative(e.path(), Root()).string()) == mine)
        holding.push_back(fs::relative(e.path(), Root()).string());
    EXPECT_EQ(std::vector<std::string>{ends}, holding);
  }
}

// Two computers sent a new file of one name at once, and this computer's
// was excluded before the other's record came (here for an error). That
// record does not make the excluded task the other's file: the task keeps
// its own file's id, and the other's file, whichever of the two was begun
// first, comes down under a conflicted copy's name, taken on the service
// too (found by the randomised two-client test, seed 1032: the excluded task
// took the other's id, and its own file and later edits were never sent).
TEST_F(ConflictTest, AnExcludedTwinFileKeepsItsOwnIdWhenTheOtherComputersFileComesDown) {
  const std::string mine = "written here", theirs = "written on the other computer";
  for (const bool theirsBegunFirst : {true, false}) {
    const std::string name = theirsBegunFirst ? "a.txt" : "b.txt";
    SCOPED_TRACE(name);
    std::atomic<int64_t> upload{0};  // set on the stand-in's thread when begun second
    if (theirsBegunFirst) {
      upload = Service().StartNewFile(Service().RootId(), name, static_cast<int64_t>(theirs.size()));
    } else {
      fakeservice::TFakeAccount::TSegmentFault begin;
      begin.Before = [&] {
        upload = Service().StartNewFile(Service().RootId(), name, static_cast<int64_t>(theirs.size()));
      };
      Service().SetSegmentFault(1, begin);
    }
    HistoryPass = [] { return false; };
    WriteLocal(name, mine);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_GT(upload, 0) << "the other computer's upload did not begin";
    ASSERT_TRUE(Service().SupplyUploadContent(upload, theirs));
    int64_t own = 0;
    for (const auto& item : Service().Children(Service().RootId()))
      if (!item.Removed && item.Name == name && item.Id != upload) own = item.Id;
    ASSERT_GT(own, 0);
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, own);
    ASSERT_TRUE(task) << "the upload's end gave the task its file's id";
    ASSERT_TRUE(SetDoNotSync(*task, sstError, setOther, "refused", false, false, false));
    HistoryPass = nullptr;
    ASSERT_TRUE(RunUntilIdle());
    std::unique_ptr<TSyncTask> kept = TSyncList::GetSTask(true, own);
    ASSERT_TRUE(kept) << "the excluded task left its own file";
    EXPECT_EQ(name, kept->name);
    std::unique_ptr<TSyncTask> other = TSyncList::GetSTask(true, upload);
    ASSERT_TRUE(other) << "the other computer's file has no task";
    EXPECT_NE(name, other->name);
    EXPECT_EQ(theirs, ReadLocal(other->name));
    EXPECT_EQ(mine, ReadLocal(name));
    std::map<std::string, std::string> service;
    for (const auto& item : Service().Children(Service().RootId()))
      if (!item.Removed && (item.Id == own || item.Id == upload)) service[item.Name] = item.Id == own ? mine : theirs;
    EXPECT_EQ((std::map<std::string, std::string>{{name, mine}, {other->name, theirs}}), service);
  }
}

// This computer's file, and the other computer's twin of its name, which
// still holds the name on the service. The file was edited and renamed in
// letter case as the run ended (the edit's event stored, the rename's
// lost); at the start the comparison sends the rename, which the service
// refuses, and by then the user has renamed the file back. Nothing is left
// to rename: the refusal does not exclude the file, and its edit goes up
// (found by the randomised two-client test, seed 1032: excluded at once,
// the file's edits were never sent).
TEST_F(ConflictTest, ACaseRenameRefusedAfterTheUserRenamedTheFileBackLeavesTheFileSynchronised) {
  const std::string theirs = "written on the other computer", edit = "edited here as the run ended";
  // Each computer's upload ended; this computer's first.
  const int64_t own = SeedFile("a.txt", "written here");
  ASSERT_TRUE(Service().Rename(own, "b.txt"));
  const int64_t upload = Service().StartNewFile(Service().RootId(), "a.txt", static_cast<int64_t>(theirs.size()));
  ASSERT_TRUE(Service().Rename(own, "a.txt"));
  ASSERT_TRUE(Service().SupplyUploadContent(upload, theirs));
  ASSERT_TRUE(QueueLocalEvent(shtaUpdated, "a.txt"));
  std::ofstream(LocalPath("a.txt"), std::ios::binary | std::ios::trunc) << edit;
  fs::rename(LocalPath("a.txt"), LocalPath("A.txt"));
  std::atomic<bool> back{false};
  Service().SetAfterAnswer([&](const std::string& op) {
    if (op == "renameFileEx" && !back.exchange(true)) fs::rename(LocalPath("A.txt"), LocalPath("a.txt"));
  });
  HistoryPass = [] { return false; };
  Start();
  ASSERT_TRUE(AnalyseFolder());
  Service().SetAfterAnswer({});
  ASSERT_TRUE(back) << "the comparison sent no rename";
  HistoryPass = nullptr;
  ASSERT_TRUE(RunUntilIdle());
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, own);
  ASSERT_TRUE(task);
  EXPECT_EQ(static_cast<int>(sstNone), static_cast<int>(task->stopType)) << task->FErrorText;
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(edit, ReadLocal("a.txt"));
  const std::map<std::string, int> expected = {{fakeservice::Md5Hex(edit), 1}, {fakeservice::Md5Hex(theirs), 1}};
  EXPECT_EQ(expected, ServiceFilesByContent());
}

// This disk tells apart names that differ only in letter case; the service
// holds one item per name without regard to case. An item here meeting
// another item of its name in another case (a new file or folder, the
// target of a rename or a move, of either kind) keeps its content under a
// conflicted copy's name, on both sides, and the other item keeps its name
// (found by the randomised two-client test, seeds 151, 169 and 814).
TEST_F(ConflictTest, AnItemMeetingAnotherOfItsNameInAnotherCaseIsKeptAsAConflictedCopy) {
  SeedFile("readme", "the first readme");
  SeedFolder("Ärger.txt");
  SeedFolder("Docs");
  SeedFile("Notes.md", "the first notes");
  SeedFile("x.md", "renamed onto notes");
  SeedFolder("sub");
  SeedFile("sub/ReadMe", "moved onto readme");
  SeedFile("Todo.txt", "the first todo");
  SeedFile("sub/todo.txt", "moved under its own name");
  SeedFile("data.bin", "the first data");
  Start();
  // Renamed before its event is handled: the rename is the new file's,
  // not that of the file of its name in another case.
  WriteLocal("Data.bin", "renamed at once");
  RenameLocal("Data.bin", "renamed.bin");
  WriteLocal("Readme", "a new readme");
  WriteLocal("ärger.txt", "a new file beside a folder");
  MakeLocalDir("docs");
  WriteLocal("docs/inner.txt", "in a new folder");
  RenameLocal("x.md", "NOTES.md");
  RenameLocal("sub/ReadMe", "README");
  RenameLocal("sub/todo.txt", "todo.txt");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("the first readme", ReadLocal("readme"));
  EXPECT_EQ("the first notes", ReadLocal("Notes.md"));
  EXPECT_EQ("the first data", ReadLocal("data.bin"));
  EXPECT_EQ("the first todo", ReadLocal("Todo.txt"));
  EXPECT_EQ("renamed at once", ReadLocal("renamed.bin"));
  EXPECT_TRUE(fs::is_directory(LocalPath("Ärger.txt")));
  EXPECT_TRUE(fs::is_directory(LocalPath("Docs")));
  std::vector<std::string> copies = ConflictedCopies();
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ((std::vector<std::string>{"a new file beside a folder", "a new readme", "moved onto readme",
                                      "moved under its own name", "renamed onto notes"}),
            copies);
  bool folderKept = false;
  for (const auto& e : fs::directory_iterator(Root()))
    if (e.path().filename().string().rfind("docs (conflicted by ", 0) == 0)
      folderKept = ReadLocal(e.path().filename().string() + "/inner.txt") == "in a new folder";
  EXPECT_TRUE(folderKept) << "the new folder and what it holds under a conflicted copy's name";
}

// The same when the service's item is one this computer has not heard of
// yet: the service refuses the new file's upload, and the file is sent
// under a conflicted copy's name without counting a failure.
TEST_F(ConflictTest, ANewFileTheServiceRefusesForAnItemOfItsNameInAnotherCaseIsSentAsAConflictedCopy) {
  HistoryPass = [] { return false; };
  ASSERT_GT(RemoteAddFile("readme", "made on the web"), 0);
  ASSERT_GT(RemoteAddFolder("DOCS.txt"), 0);
  WriteLocal("Readme", "made here");
  WriteLocal("docs.txt", "made here too");
  ASSERT_TRUE(RunUntilIdle());
  HistoryPass = nullptr;
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("made on the web", ReadLocal("readme"));
  EXPECT_TRUE(fs::is_directory(LocalPath("DOCS.txt")));
  std::vector<std::string> copies = ConflictedCopies();
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ((std::vector<std::string>{"made here", "made here too"}), copies);
}

// A new folder meets a service file of its name, in that letter case or
// another, that this computer still holds under its old name (the web
// renamed it, the record not read here yet): the service refused the folder
// three times and it was excluded. It is sent under a conflicted copy's
// name; the file keeps its new name (found by the randomised two-client
// test, seed 1052).
TEST_F(ConflictTest, ANewFolderTheServiceRefusesForAFileRenamedThereSinceIsSentAsAConflictedCopy) {
  SeedFile("a.txt", "renamed on the web");
  SeedFile("b c.txt", "renamed on the web in another case");
  HistoryPass = [] { return false; };
  ASSERT_TRUE(RemoteRename("a.txt", "Notes"));
  ASSERT_TRUE(RemoteRename("b c.txt", "docs"));
  MakeLocalDir("Notes");
  WriteLocal("Notes/inner.txt", "in Notes");
  MakeLocalDir("Docs");
  WriteLocal("Docs/inner.txt", "in Docs");
  ASSERT_TRUE(RunUntilIdle());
  HistoryPass = nullptr;
  ASSERT_TRUE(Synced());
  EXPECT_EQ("renamed on the web", ReadLocal("Notes"));
  EXPECT_EQ("renamed on the web in another case", ReadLocal("docs"));
  const std::map<std::string, int> held = ServiceFilesByContent();
  EXPECT_EQ(1u, held.count(fakeservice::Md5Hex("in Notes")));
  EXPECT_EQ(1u, held.count(fakeservice::Md5Hex("in Docs")));
}

// Another computer's unfinished upload holds a new folder's name on the
// service, never listed and perhaps never ended (that computer stopped
// before it stored the upload's id). The folder, alone or replacing a synced
// file whose deletion goes first, is sent under a conflicted copy's name
// with what it holds, not excluded (found by the randomised two-client
// test, seed 667).
TEST_F(ConflictTest, ANewFolderWhoseNameAnUnlistedUploadHoldsIsSentAsAConflictedCopy) {
  const int64_t replaced = SeedFile("b.txt", "replaced by a folder");
  ASSERT_TRUE(Service().Rename(replaced, "aside"));
  ASSERT_GT(Service().StartNewFile(Service().RootId(), "b.txt", 40), 0);
  ASSERT_TRUE(Service().Rename(replaced, "b.txt"));
  ASSERT_GT(Service().StartNewFile(Service().RootId(), "a.txt", 40), 0);
  Folder()->siteSHId = Service().LastHistoryId(Folder()->ID);
  ASSERT_TRUE(SaveSFolder(*Folder(), false));
  for (const std::string name : {"a.txt", "b.txt"}) {
    SCOPED_TRACE(name);
    if (name == "b.txt") RemoveLocal(name);
    MakeLocalDir(name);
    WriteLocal(name + "/inner.txt", "in " + name);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_FALSE(fs::exists(LocalPath(name)));
    int copies = 0;
    for (const auto& e : fs::directory_iterator(Root())) {
      const std::string n = e.path().filename().string();
      if (n.rfind(name + " (conflicted by ", 0) == 0 && e.is_directory() && ReadLocal(n + "/inner.txt") == "in " + name)
        ++copies;
    }
    EXPECT_EQ(1, copies) << "the folder under a conflicted copy's name, with what it holds";
  }
  const std::map<std::string, int> held = ServiceFilesByContent();
  EXPECT_EQ(1u, held.count(fakeservice::Md5Hex("in a.txt")));
  EXPECT_EQ(1u, held.count(fakeservice::Md5Hex("in b.txt")));
  EXPECT_EQ(0u, held.count(fakeservice::Md5Hex("replaced by a folder")));
}

// The service refuses a new file's upload for a finished file of the very
// same name that this computer has not heard of yet. Of the same content,
// the task joins that file; of other content, the file here is sent under a
// conflicted copy's name and the service's comes down under the name.
// Either way nothing is excluded, and a later edit here is sent.
TEST_F(ConflictTest, ANewFileTheServiceRefusesForAFileOfItsNameJoinsItOrIsSentAsAConflictedCopy) {
  HistoryPass = [] { return false; };
  const int64_t same = RemoteAddFile("same.txt", "one content");
  ASSERT_GT(RemoteAddFile("notes.txt", "made on the web"), 0);
  WriteLocal("same.txt", "one content");
  WriteLocal("notes.txt", "made here");
  ASSERT_TRUE(RunUntilIdle());
  HistoryPass = nullptr;
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("made on the web", ReadLocal("notes.txt"));
  EXPECT_EQ(std::vector<std::string>{"made here"}, ConflictedCopies());
  std::unique_ptr<TSyncTask> joined = TSyncList::GetSTask(true, same);
  ASSERT_TRUE(joined) << "the task of same.txt holds the service's file";
  EXPECT_EQ(stsSynced, joined->Status);
  EXPECT_EQ(sstNone, joined->stopType);
  WriteLocal("same.txt", "edited here");
  WriteLocal("notes.txt", "edited here too");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(same, RemoteId("same.txt"));
}

// The same when the service's file is this computer's own upload, whose end
// a run that was ended never recorded (the change history passes over this
// computer's own records): found by the next start's upload of the file. The
// file unchanged since joins it; one edited since is kept as a conflicted
// copy and the uploaded version comes down under the name.
TEST_F(ConflictTest, ANewFileWhoseUploadEndedUnrecordedJoinsItOrKeepsTheLaterEditAsAConflictedCopy) {
  const int64_t same = Service().AddFile(Folder()->ID, "same.md", "as sent", ThisComputerId());
  ASSERT_GT(Service().AddFile(Folder()->ID, "edited.md", "as sent", ThisComputerId()), 0);
  Folder()->siteSHId = Service().LastHistoryId(Folder()->ID);
  ASSERT_TRUE(SaveSFolder(*Folder(), false));
  std::ofstream(LocalPath("same.md"), std::ios::binary) << "as sent";
  std::ofstream(LocalPath("edited.md"), std::ios::binary) << "as sent, then edited";
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("as sent", ReadLocal("edited.md"));
  EXPECT_EQ(std::vector<std::string>{"as sent, then edited"}, ConflictedCopies());
  std::unique_ptr<TSyncTask> joined = TSyncList::GetSTask(true, same);
  ASSERT_TRUE(joined) << "the task of same.md holds the service's file";
  EXPECT_EQ(stsSynced, joined->Status);
  EXPECT_EQ(sstNone, joined->stopType);
}

// The same when the file here was renamed in letter case while the program
// was down: the service refuses the new file for its own upload's name in
// the other case. The file here is sent under a conflicted copy's name and
// the uploaded version comes down under its name: no record brings it, as
// the change history passes over this computer's own.
TEST_F(ConflictTest, ANewFileRenamedInLetterCaseAfterItsUploadEndedUnrecordedKeepsBothVersions) {
  struct TCase {
    const char* sent;
    const char* here;
    const char* content;
  };
  const TCase cases[] = {{"same.md", "Same.md", "as sent"}, {"edited.md", "EDITED.md", "as sent, then edited"}};
  for (const TCase& c : cases) ASSERT_GT(Service().AddFile(Folder()->ID, c.sent, "as sent", ThisComputerId()), 0);
  Folder()->siteSHId = Service().LastHistoryId(Folder()->ID);
  ASSERT_TRUE(SaveSFolder(*Folder(), false));
  for (const TCase& c : cases) std::ofstream(LocalPath(c.here), std::ios::binary) << c.content;
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const TCase& c : cases) EXPECT_EQ("as sent", ReadLocal(c.sent)) << c.sent;
  std::vector<std::string> copies = ConflictedCopies();
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ((std::vector<std::string>{"as sent", "as sent, then edited"}), copies);
}

// The same for items made while the program was not running: the
// comparison at the next start lists both names.
TEST_F(ConflictTest, ItemsMadeWhileTheClientWasDownBesideAnotherOfTheirNameInAnotherCaseAreKeptAsConflictedCopies) {
  SeedFile("readme", "the first readme");
  SeedFolder("Docs");
  SeedFile("Docs/inner.txt", "in the first folder");
  std::ofstream(LocalPath("Readme"), std::ios::binary) << "a new readme";
  fs::create_directories(LocalPath("docs"));
  std::ofstream(LocalPath("docs/inner.txt"), std::ios::binary) << "in a new folder";
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ("the first readme", ReadLocal("readme"));
  EXPECT_EQ("in the first folder", ReadLocal("Docs/inner.txt"));
  EXPECT_EQ(std::vector<std::string>{"a new readme"}, ConflictedCopies());
}

// A folder removed here, the removal not read yet, when the web moves or
// renames it: the history finds no folder to take along, and the removal's
// event names the old place, where no task is left. The removal is applied
// at the new place: the service's folder goes, unless it holds what this
// computer never saw, which comes back there. Left with its task and no
// folder, it failed every later record into it (seed 721).
TEST_F(ConflictTest, AFolderRemovedHereWhileTheWebMovesOrRenamesItIsRemovedAtItsNewPlace) {
  struct TCase {
    const char* from;
    const char* now;
    bool unseen;  // the web puts a file in it after its change
  };
  const TCase cases[] = {{"sub dir/Über", "Über", false},
                         {"sub dir/zeta", "sub dir/Zeta 2", false},
                         {"sub dir/docs", "docs", true}};
  SeedFolder("sub dir");
  for (const TCase& c : cases) {
    SeedFolder(c.from);
    SeedFile(std::string(c.from) + "/notes", "in the folder");
  }
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  for (const TCase& c : cases) RemoveLocal(c.from);
  for (const TCase& c : cases) {
    const std::string to = c.now, parent = fs::path(to).parent_path().string();
    if (parent == fs::path(c.from).parent_path().string())
      ASSERT_TRUE(RemoteRename(c.from, fs::path(to).filename().string()));
    else
      ASSERT_TRUE(RemoteMove(c.from, parent));
    if (c.unseen) ASSERT_GT(RemoteAddFile(to + "/later.txt", "later"), 0);
  }
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_FALSE(fs::exists(LocalPath(c.from)));
    EXPECT_EQ(c.unseen, RemoteId(c.now) != 0);
    if (c.unseen) EXPECT_EQ("later", ReadLocal(std::string(c.now) + "/later.txt"));
  }
}

// The same when the web renames or moves a folder the removed item sits in:
// the history takes that folder along on the disk, and the removal's event,
// read afterwards, names the item's old place. The removal is applied at the
// item's new place, with the usual check for what this computer never saw,
// also when the folder was renamed here in letter case meanwhile. Left, the
// task stood in step there with nothing on the disk (seed 1053).
TEST_F(ConflictTest, AnItemRemovedHereWhileTheWebRenamesOrMovesItsFolderIsRemovedAtItsNewPlace) {
  struct TCase {
    const char* removed;
    const char* folder;  // the folder the web renames or moves
    const char* now;     // where that folder goes
    bool isFile;
    bool unseen;           // the web changes the item after the folder's change
    const char* caseHere;  // the folder's new letter case here, after the removal
  };
  const TCase cases[] = {{"docs/Über", "docs", "été", false, false, "Docs"},
                         {"sub dir/zeta/notes", "sub dir/zeta", "zeta", false, true, nullptr},
                         {"top/mid/deep", "top", "Top 2", false, false, nullptr},
                         {"Ärger/data.bin", "Ärger", "sub dir/Ärger", true, false, nullptr},
                         {"a b/c.txt", "a b", "b c", true, true, "A B"}};
  for (const char* dir : {"sub dir", "docs", "sub dir/zeta", "top", "top/mid", "Ärger", "a b"}) SeedFolder(dir);
  std::vector<int64_t> folderIds;
  for (const TCase& c : cases) {
    folderIds.push_back(RemoteId(c.folder));
    if (c.isFile) {
      SeedFile(c.removed, "as both had it");
    } else {
      SeedFolder(c.removed);
      SeedFile(std::string(c.removed) + "/notes.txt", "in the folder");
    }
  }
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  for (const TCase& c : cases) {
    RemoveLocal(c.removed);
    if (c.caseHere) RenameLocal(c.folder, c.caseHere);
  }
  for (const TCase& c : cases) {
    const fs::path to = c.now;
    if (to.parent_path() == fs::path(c.folder).parent_path())
      ASSERT_TRUE(RemoteRename(c.folder, to.filename().string()));
    else
      ASSERT_TRUE(RemoteMove(c.folder, to.parent_path().string()));
    if (c.unseen) {
      const std::string item = (to / fs::path(c.removed).lexically_relative(c.folder)).generic_string();
      if (c.isFile)
        ASSERT_TRUE(RemoteUpdate(item, "later"));
      else
        ASSERT_GT(RemoteAddFile(item + "/later.txt", "later"), 0);
    }
  }
  // A pass may wait for a rename here in letter case, which it reads.
  RunHistoryPass();
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.removed);
    // The folder's name here or the web's, whichever the service took last.
    const auto folder = Service().Item(folderIds[i]);
    ASSERT_TRUE(folder && !folder->Removed);
    const fs::path now = fs::path(c.now).parent_path() / folder->Name;
    const std::string item = (now / fs::path(c.removed).lexically_relative(c.folder)).generic_string();
    EXPECT_TRUE(fs::is_directory(LocalPath(now.generic_string())));
    EXPECT_EQ(c.unseen, RemoteId(item) != 0);
    if (c.unseen) EXPECT_EQ("later", ReadLocal(c.isFile ? item : item + "/later.txt"));
  }
}

// An edit's upload is on its way when the file is replaced here by a folder
// (the removal not read yet) and the web renames or moves the file: the
// history finds no file to take along, the removal's event names the old
// place and finds no task, and the upload ends after all that. The service's
// version (the one sent) comes down at the new place; the upload's end had
// marked the task in step with no file on the disk (seed 811).
TEST_F(ConflictTest, AFileReplacedHereWhileItsUploadEndsAndTheWebMovesItComesBackAtItsNewPlace) {
  struct TCase {
    const char* name;
    const char* now;  // where the web's change takes it
  };
  const TCase cases[] = {{"b c.txt", "58 a.txt"}, {"a.txt", "docs/a.txt"}};
  SeedFolder("docs");
  for (const TCase& c : cases) SeedFile(c.name, "as both had it");
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer to the upload's end is held once the service has made the file.
    THeldGate finish([&] { Service().SetAfterAnswer({}); });
    Service().SetAfterAnswer([&](const std::string& op) {
      if (op == "uploadFinishFile") finish.Hold();
    });
    WriteLocal(c.name, "sent");
    ASSERT_TRUE(WaitForMonitor());
    // The edit's event waits until the file has been quiet for a moment.
    ASSERT_TRUE(WaitUntil([&] {
      if (finish.Reached()) return true;
      RunQueuePass();
      return false;
    })) << "the upload did not come to its end";
    ASSERT_TRUE(HoldMonitorReading(true));
    RemoveLocal(c.name);
    MakeLocalDir(c.name);
    const std::string folder = fs::path(c.now).parent_path().string();
    ASSERT_TRUE(folder.empty() ? RemoteRename(c.name, c.now) : RemoteMove(c.name, folder));
    ASSERT_TRUE(RunHistoryPass());
    finish.Open();
    ASSERT_TRUE(HoldMonitorReading(false));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
    EXPECT_EQ("sent", ReadLocal(c.now));
    EXPECT_TRUE(fs::is_directory(LocalPath(c.name)));
  }
}


// A file deleted here while the web wrote a new version of it, and another
// file renamed onto its name before the deletion was read, the rename read
// in a later pass: the web's version comes down, as for any deletion that
// meets one, and the renamed file, which that download never had, is kept
// beside it. Taken for the deleted file, it was replaced (found by the
// randomised two-client test, seed 851).
TEST_F(ConflictTest, AWebVersionComingDownForAFileDeletedHereKeepsTheFileRenamedOntoItsName) {
  struct TCase {
    const char* name;
    bool unsentEdit;  // deleted with an edit whose upload the service refused so far
    bool known;       // the renamed file was registered here first, its upload refused so far
  };
  const TCase cases[] = {{"data.bin", false, false}, {"notes", true, false}, {"Readme", true, true}};
  std::map<std::string, int64_t> ids;
  for (const TCase& c : cases) ids[c.name] = SeedFile(c.name, "as both sides had it");
  Start();
  // The web's versions reach this computer through the deletions' checks.
  HistoryPass = [] { return false; };
  FSoap.SetFault("uploadStartFileUpdate", "File is being updated");
  FSoap.SetFault("uploadStartFile", "500 Internal Server Error");
  auto mine = [](const TCase& c) { return std::string("mine, now ") + c.name; };
  for (const TCase& c : cases) {
    if (c.unsentEdit) WriteLocal(c.name, "edited here");
    if (c.known) WriteLocal(std::string("70 ") + c.name, mine(c));
  }
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(WaitUntil([&] {
    if (!RunQueuePass()) return false;
    for (const TCase& c : cases) {
      std::unique_ptr<TSyncTask> t = TSyncList::GetSTask(true, ids[c.name]);
      if (!t || (c.unsentEdit && t->Action != staUpload)) return false;
      if (c.known && !DB().GetSTaskByName(std::string("70 ") + c.name, Root(), true, nullptr, satBoth)) return false;
    }
    return true;
  })) << "the edits were not taken for uploads";
  for (const TCase& c : cases) ASSERT_TRUE(RemoteUpdate(c.name, std::string("the web's ") + c.name));
  ASSERT_TRUE(HoldMonitorReading(true));
  for (const TCase& c : cases) RemoveLocal(c.name);
  // The pass that takes the deletions stops at the new file.
  StopQueuePassesAt(LocalPath("being written.txt"));
  WriteLocal("being written.txt", "new");
  for (const TCase& c : cases) {
    if (!c.known) WriteLocal(std::string("70 ") + c.name, mine(c));
    RenameLocal(std::string("70 ") + c.name, c.name);
  }
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  // The downloads the checks planned reach the renamed files before the
  // renames are read.
  ASSERT_TRUE(WaitUntil([&] {
    for (const TCase& c : cases)
      if (ReadLocal(c.name) == mine(c)) return false;
    return true;
  })) << "the web's versions did not come down";
  StopQueuePassesAt("");
  FSoap.ClearReplies();
  HistoryPass = nullptr;
  EXPECT_TRUE(Synced());
  const std::map<std::string, int> held = ServiceFilesByContent();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string("the web's ") + c.name, ReadLocal(c.name));
    EXPECT_EQ(1u, held.count(fakeservice::Md5Hex(mine(c))));
  }
}
