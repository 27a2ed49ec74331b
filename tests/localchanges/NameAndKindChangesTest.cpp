// Renames right after a file was made, changes of a name's letter case and
// an item replaced by one of the other kind under the same name reach the
// service as the user made them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/uMacFolderMonitor.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uUserOptions.h"
#include "model/uZQueue.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncFolderHistory.h"
#include "sync/uSyncQueueWorker.h"
#include "tests/fakeservice/FakeUsers.h"
#include "transfer/uDownloadTaskOps.h"
#include "transfer/uFileThread.h"
#include "transfer/uLoadOptMan.h"
#include "tests/support/HeldGate.h"
#include "tests/support/HeldSleeper.h"
#include "tests/support/PinnedClock.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/SyncFixture.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

class NameAndKindChangesTest : public SyncFixture {
 protected:
  std::string ServiceContent(int64_t id) {
    std::ifstream in(Service().DataDir() + "/files/" + std::to_string(id), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The monitor's reading ends a batch between the two halves of each
  // rename, as a read that falls between them does.
  void SplitMonitorRenames(bool split) {
    Start();
    auto* monitor = dynamic_cast<TMacFolderMonitor*>(Folder()->MonitorThread.get());
    ASSERT_TRUE(monitor && monitor->TEST_Stream());
    monitor->TEST_Stream()->TEST_SplitRenames(split);
  }
  // The first segment's post finds the upload of `name` in `dir` ended on
  // the service with `content` and is held at `gate` there: the transfer
  // has its slot and no answer. `upload` gets the service file's id before
  // the gate is reached.
  void EndUploadUnanswered(int64_t dir, const std::string& name, const std::string& content, THeldGate& gate,
                           int64_t& upload, bool endAfterGate = false) {
    fakeservice::TFakeAccount::TSegmentFault held;
    held.Before = [this, dir, name, content, &gate, &upload, endAfterGate] {
      if (endAfterGate) gate.Hold();
      for (const auto& item : Service().Children(dir))
        if (item.Name == name && Service().SupplyUploadContent(item.Id, content)) upload = item.Id;
      if (!endAfterGate) gate.Hold();
    };
    Service().SetSegmentFault(1, held);
  }
  // The same, but the upload ends only once the gate is opened, after its
  // cancellation, which finds nothing to end, was sent.
  void EndUploadAfterItsCancellation(int64_t dir, const std::string& name, const std::string& content,
                                     THeldGate& gate, int64_t& upload) {
    EndUploadUnanswered(dir, name, content, gate, upload, true);
    FSoap.SetFault("uploadCancelFile", "uploadCancelFile no file");
  }
  // The same, started: a new file written at `rel` (in `dir`) is sent until
  // the service has made it, its end's answer held at `gate`.
  ::testing::AssertionResult WriteWithUploadEndUnanswered(int64_t dir, const std::string& rel,
                                                          const std::string& content, THeldGate& gate,
                                                          int64_t& upload) {
    EndUploadUnanswered(dir, fs::path(rel).filename().string(), content, gate, upload);
    Start();
    WriteLocal(rel, content);
    // Not idle: the transfer waits for its answer.
    (void)RunUntilIdle(std::chrono::seconds(3));
    if (!gate.WaitReached(std::chrono::seconds(30)) || upload <= 0)
      return ::testing::AssertionFailure() << "the upload of " << rel << " did not reach the service";
    return ::testing::AssertionSuccess();
  }
  // The task of the file sent holds the service file's id, at `rel`.
  void ExpectSentFileAt(int64_t upload, const std::string& rel) {
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, upload);
    ASSERT_TRUE(task) << "the task of the file sent holds its id";
    EXPECT_EQ(LocalPath(rel), task->GetPath());
  }
  // The web moves or renames the file at `rel` to `now`.
  bool RemotePlace(const std::string& rel, const std::string& now) {
    const fs::path to(now);
    if (to.parent_path() != fs::path(rel).parent_path()) return RemoteMove(rel, to.parent_path().string());
    return now == rel || RemoteRename(rel, to.filename().string());
  }
  // A new file written here, sent until the service has made it: the answer
  // to its upload's end is held at `gate` until the test opens it.
  ::testing::AssertionResult WriteWithUploadEndHeld(const std::string& rel, const std::string& content,
                                                    THeldGate& gate) {
    Service().SetAfterAnswer([&gate](const std::string& op) {
      if (op == "uploadFinishFile") gate.Hold();
    });
    Start();
    WriteLocal(rel, content);
    (void)RunUntilIdle(std::chrono::seconds(3));
    if (!gate.WaitReached(std::chrono::seconds(30)))
      return ::testing::AssertionFailure() << "the upload of " << rel << " did not end on the service";
    return ::testing::AssertionSuccess();
  }
  // The web wrote a new version that a run ended before bringing down: the
  // task holds it with its download due, the history read past it.
  ::testing::AssertionResult WebVersionDue(int64_t id, const std::string& name, const std::string& web) {
    if (!RemoteUpdate(name, web)) return ::testing::AssertionFailure() << "the web's update of " << name;
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
    if (!task) return ::testing::AssertionFailure() << "no task " << id;
    task->md5 = fakeservice::Md5Hex(web);
    task->size = static_cast<int64_t>(web.size());
    task->Status = stsUpdated;
    task->Action = staDownload;
    if (!task->Save(SetOf({stpMD5, stpSize, stpStatus, stpAction}))) return ::testing::AssertionFailure() << "saved";
    Folder()->siteSHId = Service().LastHistoryId(Folder()->ID);
    if (!SaveSFolder(*Folder(), false)) return ::testing::AssertionFailure() << "the folder's history position";
    return ::testing::AssertionSuccess();
  }
  // The transfer scheduler held in its waits until LetTransfersRetry: a
  // failed transfer waits for its retry as within a real retry delay. On
  // simulated time the retries come due at once: the third failure of an
  // upload excludes the file, and a download stops being retried after the
  // last of its retries.
  void HoldTransferRetries() {
    FTransferRetries = std::make_shared<THeldSleeper>(*FClock, "TSyncProcessThr");
    platform::SetSleeper(FTransferRetries);
  }
  void LetTransfersRetry() {
    if (FTransferRetries) FTransferRetries->Release();
  }
  // A new file at the root whose upload cannot start (every upload start
  // fails until LetUploadsStart): its task waits, new here, its retries
  // held.
  ::testing::AssertionResult WriteWhileUploadsFail(const std::string& name, const std::string& content) {
    SetLocalFileQuietPeriod(0);
    HoldTransferRetries();
    FSoap.SetReply("simpleUploadStarts", fakeservice::TCannedReply::Faulting("Internal error"));
    WriteLocal(name, content);
    if (!WaitForMonitor() || !RunQueuePass()) return ::testing::AssertionFailure() << "the client did not catch up";
    std::unique_ptr<TSyncTask> waiting = Sync().List.GetSTask(name, Root(), true, satBoth);
    if (!waiting || !waiting->GetNewOnLocal()) return ::testing::AssertionFailure() << name << " has no new task";
    return ::testing::AssertionSuccess();
  }
  void LetUploadsStart() {
    FSoap.ClearReplies();
    LetTransfersRetry();
  }
  // A new file is written and, once its upload is held at `gate`, deleted;
  // then a folder is made in its place: the upload must leave no unfinished
  // file holding the name on the service, or the folder is refused.
  void DeleteNewFileWhileItsUploadIsHeldThenMakeAFolderThere(int64_t dir, THeldGate& gate) {
    Start();
    WriteLocal("sub dir/14 x y z.md", std::string(5000, 'n'));
    // Not idle: the transfer waits.
    (void)RunUntilIdle(std::chrono::seconds(3));
    ASSERT_TRUE(gate.WaitReached(std::chrono::seconds(30))) << "the upload was not started";
    RemoveLocal("sub dir/14 x y z.md");
    const bool handled = WaitForMonitor() && RunQueuePass();
    const bool ended = !DB().GetSTaskByName("14 x y z.md", Root() + "/sub dir", true, nullptr, satBoth);
    gate.Open();
    ASSERT_TRUE(handled);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(RunUntilIdle());
    for (const auto& item : Service().Children(dir)) EXPECT_FALSE(item.Incomplete) << item.Name;
    MakeLocalDir("sub dir/14 x y z.md");
    WriteLocal("sub dir/14 x y z.md/b c.txt", "inside");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(TreesMatch());
  }
  void TearDown() override {
    LetTransfersRetry();
    SyncFixture::TearDown();
  }

 private:
  std::shared_ptr<THeldSleeper> FTransferRetries;
};

// The file is gone from its first name when its event is handled, so its
// upload can only start under the name it ends with.
TEST_F(NameAndKindChangesTest, AFileRenamedOrMovedBeforeItsUploadIsUploadedWhereItEnded) {
  SeedFolder("d");
  const char* const kCases[][2] = {{"a.txt", "b.txt"}, {"c.txt", "C.txt"}, {"e.txt", "d/e.txt"}};
  Start();
  for (const auto& c : kCases) {
    WriteLocal(c[0], std::string("new as ") + c[0]);
    RenameLocal(c[0], c[1]);
  }
  ASSERT_TRUE(Synced());
  for (const auto& c : kCases) EXPECT_GT(RemoteId(c[1]), 0) << c[1];
}

// The same, new files and an edit, when the folder holding the file is
// renamed or moved before the file's event is handled: only the folder's
// event tells where it went (found by the randomised two-client test,
// seed 96).
TEST_F(NameAndKindChangesTest, AFileWhoseFolderIsRenamedOrMovedBeforeItsEventIsHandledIsUploadedWhereItEnded) {
  // {the new file, the folder renamed or moved, its new place}
  const char* const kCases[][3] = {{"f/sub/a.txt", "f", "g"}, {"m/b.txt", "m", "g/m"}};
  for (const auto& c : kCases) SeedFolder(c[1]);
  SeedFolder("f/sub");
  // A file renamed in the moved folder is the same service item still.
  SeedFolder("k");
  const int64_t renamed = SeedFile("k/c.txt", "old content");
  // So is an edited file there.
  SeedFolder("e");
  const int64_t edited = SeedFile("e/x.txt", "old");
  Start();
  for (const auto& c : kCases) {
    WriteLocal(c[0], std::string("new as ") + c[0]);
    RenameLocal(c[1], c[2]);
  }
  RenameLocal("k", "g/k");
  RenameLocal("g/k/c.txt", "g/k/d.txt");
  WriteLocal("e/x.txt", "edited in e");
  RenameLocal("e", "g/e");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(edited, RemoteId("g/e/x.txt"));
  EXPECT_GT(RemoteId("g/sub/a.txt"), 0);
  EXPECT_GT(RemoteId("g/m/b.txt"), 0);
  EXPECT_EQ(renamed, RemoteId("g/k/d.txt"));
}

// The same for an edit: its event finds no file at the old name.
TEST_F(NameAndKindChangesTest, AnEditRenamedOrMovedAwayBeforeItsEventWasHandledIsUploaded) {
  SeedFolder("d");
  const char* const kCases[][2] = {{"a.txt", "b.txt"}, {"\xC3\x84rger.txt", "\xC3\x84Rger.txt"}, {"e.txt", "d/e.txt"}};
  std::vector<int64_t> ids;
  for (const auto& c : kCases) ids.push_back(SeedFile(c[0], std::string("old content of ") + c[0]));
  Start();
  for (const auto& c : kCases) {
    WriteLocal(c[0], "edited");
    RenameLocal(c[0], c[1]);
  }
  ASSERT_TRUE(Synced());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], RemoteId(kCases[i][1])) << kCases[i][1];
}

// A new folder renamed at once, with a file made in it before the rename
// and one after: the first one's event named the old place, and the second
// one's event must not make the folder's add wait for events of all it holds
// (found by the randomised two-client test, seed 199).
TEST_F(NameAndKindChangesTest, ANewFolderRenamedAtOnceArrivesWithAllItHolds) {
  Start();
  // The event queue waits while the program is paused: every event is
  // queued before the first is handled.
  Desktop().SetPaused(true);
  MakeLocalDir("n");
  ASSERT_TRUE(WaitForMonitor());
  WriteLocal("n/a.txt", "made before the rename");
  RenameLocal("n", "p");
  ASSERT_TRUE(WaitForMonitor());
  WriteLocal("p/b.txt", "made after the rename");
  ASSERT_TRUE(WaitForMonitor());
  Desktop().SetPaused(false);
  ASSERT_TRUE(Synced());
  EXPECT_GT(RemoteId("p/a.txt"), 0);
  EXPECT_GT(RemoteId("p/b.txt"), 0);
}

// A new file renamed while its upload runs: the upload, begun again for the
// change, failed at the old name before the rename was handled. It is sent
// under the new name, also when it changes once more while it is sent (a
// new start of the upload), and the task keeps that name for the edits after
// it (found by the randomised two-client test, seeds 50 and 56: the file
// never reached the service, came there under its old name, or its later
// edits did not).
TEST_F(NameAndKindChangesTest, ANewFileRenamedWhileItsUploadRunsIsSentUnderItsNewName) {
  const char* const kCases[][2] = {{"\xC3\x96l.txt", "\xC3\xB6l.txt"}, {"a.txt", "b.txt"}};
  // Runs the client until the condition holds; the queue's events wait
  // while the file they name counts as still being written.
  auto runUntil = [this](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (ThreadCount().SyncQueue == 0) StartQueue(*Folder());
      platform::CheckSynchronize(20);
    }
    return true;
  };
  SetLocalFileQuietPeriod(0);
  Start();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c[1]);
    const std::string from = c[0], to = c[1], held = std::string("held before ") + c[1];
    // The rename comes while the file is sent; its events wait behind a
    // queue pass stopped at an earlier file (empty: sent without segments)
    // until the upload has failed. The edit comes while it is sent again; its
    // event waits, the file still being written, until that upload has ended.
    fakeservice::TFakeAccount::TSegmentFault rename, edit;
    rename.Before = [&] {
      StopQueuePassesAt(LocalPath(held));
      WriteLocal(held, "");
      RenameLocal(from, to);
    };
    edit.Before = [&] {
      SetLocalFileQuietPeriod(3600 * 1000);
      WriteLocal(to, std::string(70000, 'y'));
    };
    Service().SetSegmentFault(1, rename);
    Service().SetSegmentFault(2, edit);
    WriteLocal(from, std::string(60000, 'x'));
    ASSERT_TRUE(runUntil([&] {
      std::unique_ptr<TSyncTask> task = Sync().List.GetSTask(from, Root(), true, satBoth);
      TDTaskRef upload = task ? GetDTask(*task) : TDTaskRef();
      return upload && upload->Status == dtsError;
    })) << "the upload did not fail";
    StopQueuePassesAt("");
    ASSERT_TRUE(runUntil([&] {
      std::unique_ptr<TSyncTask> task = Sync().List.GetSTask(to, Root(), true, satBoth);
      return task && task->Status == stsSynced;
    })) << "the file was not sent";
    SetLocalFileQuietPeriod(0);
    ASSERT_TRUE(Synced());
    std::unique_ptr<TSyncTask> task = Sync().List.GetSTask(to, Root(), true, satBoth);
    ASSERT_TRUE(task);
    EXPECT_EQ(to, task->name);
    WriteLocal(to, "edited");
    ASSERT_TRUE(Synced());
  }
}

// The same while the upload still waits for its slot: its transfer goes
// with the rename (the service has no file to rename yet), and a new one
// starts under the new name although the old one's thread is still ending.
TEST_F(NameAndKindChangesTest, ANewFileRenamedWhileItsUploadWaitsForItsSlotIsSentUnderItsNewName) {
  SetLocalFileQuietPeriod(0);
  Start();
  fakeservice::TCannedReply slow = fakeservice::TCannedReply::Faulting("Internal error");
  slow.DelayMs = 3000;
  slow.Times = 1;
  FSoap.SetReply("simpleUploadStarts", slow);
  WriteLocal("c.txt", "new here");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ThreadCount().UploadFile == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the upload did not start";
    platform::CheckSynchronize(20);
  }
  RenameLocal("c.txt", "d.txt");
  ASSERT_TRUE(Synced());
  EXPECT_GT(RemoteId("d.txt"), 0);
}

TEST_F(NameAndKindChangesTest, ACaseOnlyRenameOfASyncedFileRenamesTheServiceItem) {
  const int64_t id = SeedFile("a.txt", "old");
  RenameLocal("a.txt", "A.txt");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("A.txt"));
}

// The same while the program still expects an event of its own under one of
// the two spellings, one whose report never came (a download's rename read
// in two halves leaves one): taken for it, one half of the rename was
// dropped, and the service deleted the file, or got a second one (found by
// the randomised two-client test, seed 225).
TEST_F(NameAndKindChangesTest, ACaseOnlyRenameIsNotTakenForAnExpectedEventOfTheOtherSpelling) {
  struct TCase {
    std::string from, to, expected;
    TSyncHistoryTaskAction action;
    int64_t id = 0;
  } cases[] = {{"notes1", "Notes1", "notes1", shtaRenamedNew},
               {"notes2", "Notes2", "notes2", shtaAdded},
               {"notes3", "Notes3", "Notes3", shtaDeleted},
               {"notes4", "Notes4", "Notes4", shtaRenamedOld}};
  for (TCase& c : cases) c.id = SeedFile(c.from, "the file " + c.from);
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    Folder()->IgnoreEvents->AddEvent(LocalPath(c.expected), c.action);
    RenameLocal(c.from, c.to);
    ASSERT_TRUE(Synced());
    EXPECT_EQ(c.id, RemoteId(c.to));
    EXPECT_EQ("the file " + c.from, ReadLocal(c.to));
  }
  EXPECT_EQ(static_cast<int>(std::size(cases)), static_cast<int>(ServiceTree().size()));
}

// A rename here to a name the web has just given an item of its own (in
// any letter case, of either kind), whose record has not come yet: the
// service holds one item per name and refuses the rename, so the item here
// takes a conflicted copy's name, on both sides, and the web's item comes
// down beside it under its own name (found by the randomised two-client
// test, seed 128).
TEST_F(NameAndKindChangesTest, ARenameToANameTheWebHasJustTakenTakesAConflictedCopysName) {
  struct TCase {
    const char* from;
    bool folder;
    const char* to;
    const char* theirs;  // the web's item
    bool theirsFolder;
    const char* copyPrefix;
    int64_t mine = 0, webs = 0;
  } cases[] = {{"Docs", true, "été", "été", true, "été (conflicted by "},
               {"a.txt", false, "b.txt", "B.txt", false, "b (conflicted by "},
               {"notes", false, "Shared", "shared", true, "Shared (conflicted by "}};
  for (TCase& c : cases) c.mine = c.folder ? SeedFolder(c.from) : SeedFile(c.from, "mine");
  SeedFile("Docs/in.txt", "inside");
  HistoryPass = [] { return false; };
  for (TCase& c : cases) {
    c.webs = c.theirsFolder ? RemoteAddFolder(c.theirs) : RemoteAddFile(c.theirs, "theirs");
    ASSERT_GT(c.webs, 0) << c.theirs;
    RenameLocal(c.from, c.to);
  }
  ASSERT_TRUE(RunUntilIdle());
  HistoryPass = {};
  ASSERT_TRUE(Synced());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_EQ(c.webs, RemoteId(c.theirs));
    auto item = Service().Item(c.mine);
    ASSERT_TRUE(item);
    EXPECT_EQ(0u, item->Name.rfind(c.copyPrefix, 0)) << item->Name;
  }
  EXPECT_TRUE(ServiceTree().count(Service().Item(cases[0].mine)->Name + "/in.txt"));
}

// A rename here refused because the web renamed and moved the item since,
// into a folder where the new name is taken: the item takes the service's
// name and place here. Counted as a failure each time the queue came back
// to it, the rename excluded the item before the history told where it
// went (found by the randomised two-client test, seed 568).
TEST_F(NameAndKindChangesTest, ARenameRefusedAfterTheWebRenamedAndMovedTheItemTakesTheServicesNameAndPlace) {
  const int64_t id = SeedFile("b.txt", "content");
  SeedFolder("sub");
  SeedFolder("sub/B.txt");
  Start();
  ASSERT_TRUE(RemoteRename("b.txt", "c.txt"));
  ASSERT_TRUE(RemoteMove("c.txt", "sub"));
  RenameLocal("b.txt", "B.txt");
  ASSERT_TRUE(WaitForMonitor());
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(Synced());
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  EXPECT_EQ(sstNone, task->stopType) << GetErrorText(*task);
  EXPECT_EQ(Root() + "/sub", task->directory);
}

// A file renamed onto a name the web has just taken and then replaced there
// by a folder: the file is gone, and the rename's way out (the file set
// aside under a conflicted copy's name) found a folder in its place and
// failed for ever, the service keeping the file under its first name. Gone,
// it is deleted, unless the web wrote a version this computer never had.
TEST_F(NameAndKindChangesTest, AFileRenamedOntoANameTheWebTookAndThenReplacedByAFolderIsDeleted) {
  struct TCase {
    const char* from;
    const char* to;
    bool webEdit;
    int64_t mine = 0, webs = 0;
  } cases[] = {{"a.txt", "b.txt", false}, {"c.txt", "d.txt", true}};
  for (TCase& c : cases) c.mine = SeedFile(c.from, "mine");
  HistoryPass = [] { return false; };
  for (TCase& c : cases) {
    c.webs = RemoteAddFile(c.to, "theirs");
    ASSERT_GT(c.webs, 0) << c.to;
    if (c.webEdit) ASSERT_TRUE(RemoteUpdate(c.from, "web edit"));
    RenameLocal(c.from, c.to);
    RemoveLocal(c.to);
    MakeLocalDir(c.to);
    WriteLocal(std::string(c.to) + "/inner.txt", "inside");
  }
  ASSERT_TRUE(RunUntilIdle());
  HistoryPass = {};
  ASSERT_TRUE(Synced());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.from);
    auto first = Service().Item(c.mine);
    if (c.webEdit) {
      ASSERT_TRUE(first && !first->Removed);
      EXPECT_EQ("web edit", ServiceContent(c.mine));
    } else {
      EXPECT_TRUE(!first || first->Removed);
    }
    auto theirs = Service().Item(c.webs);
    ASSERT_TRUE(theirs && !theirs->Removed);
    EXPECT_EQ("theirs", ServiceContent(c.webs));
    EXPECT_GT(RemoteId(std::string(c.to) + "/inner.txt"), 0);
  }
}

// The service renames an item in letter case while its move here waits to
// be handled: the history finds nothing at the old place to rename, and the
// move then took the item along under its old name, which stood here beside
// the service's name and was never sent.
TEST_F(NameAndKindChangesTest, AnItemRenamedInCaseOnTheServiceWhileItsMoveHereWaitsKeepsTheServicesName) {
  // {the item, its name on the service}
  const char* const kCases[][2] = {{"a.txt", "A.txt"}, {"docs", "Docs"}};
  SeedFolder("sub");
  const int64_t file = SeedFile(kCases[0][0], "content");
  const int64_t folder = SeedFolder(kCases[1][0]);
  SeedFile(std::string(kCases[1][0]) + "/inner.txt", "inside");
  // The events of the moves wait in the queue behind a new file while the
  // history is applied.
  StopQueuePassesAt(LocalPath("busy.txt"));
  Start();
  WriteLocal("busy.txt", "being written");
  for (const auto& c : kCases) RenameLocal(c[0], std::string("sub/") + c[0]);
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  for (const auto& c : kCases) ASSERT_TRUE(RemoteRename(c[0], c[1]));
  ASSERT_TRUE(RunHistoryPass());
  StopQueuePassesAt("");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(file, RemoteId(std::string("sub/") + kCases[0][1]));
  EXPECT_EQ(folder, RemoteId(std::string("sub/") + kCases[1][1]));
  for (const auto& c : kCases) {
    EXPECT_TRUE(fs::exists(LocalPath(std::string("sub/") + c[1]))) << c[1];
    // Not fetched again where it was.
    EXPECT_FALSE(fs::exists(LocalPath(c[1]))) << c[1];
  }
}

// A file made in a folder right before the service's rename or move of that
// folder is applied here: the folder monitor told of the file after the
// program had renamed the folder, under the folder's old place, where the
// file was not any more; its event was dropped and the file never sent.
TEST_F(NameAndKindChangesTest, AFileMadeInAFolderRightBeforeTheServiceRenamesOrMovesItIsSent) {
  // {the folder, the service's change: a new name, or "/" and the folder it moves into}
  const char* const kCases[][2] = {{"docs", "Docs"}, {"notes", "papers"}, {"zeta", "/sub"}};
  SeedFolder("sub");
  for (const auto& c : kCases) SeedFolder(c[0]);
  // The monitor tells of the new files only after the history's pass.
  TMacFolderMonitor::Latency = 3000;
  Start();
  for (const auto& c : kCases) {
    if (c[1][0] == '/')
      ASSERT_TRUE(RemoteMove(c[0], c[1] + 1));
    else
      ASSERT_TRUE(RemoteRename(c[0], c[1]));
    WriteLocal(std::string(c[0]) + "/new.txt", std::string("new in ") + c[0]);
  }
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(Synced());
  for (const auto& c : kCases) {
    const std::string place = c[1][0] == '/' ? std::string(c[1] + 1) + "/" + c[0] : std::string(c[1]);
    EXPECT_GT(RemoteId(place + "/new.txt"), 0) << place;
  }
}

// A file edited here right before the service changes the letter case of its
// name: the edit's event waits in the queue under the old spelling, which the
// program's own rename has left. The edit is sent all the same.
TEST_F(NameAndKindChangesTest, AnEditQueuedWhenTheServiceRenamesTheFileInCaseIsSent) {
  const int64_t id = SeedFile("a.txt", "as both sides had it");
  SetLocalFileQuietPeriod(3600 * 1000);
  Start();
  WriteLocal("a.txt", "edited here, the event queued");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RemoteRename("a.txt", "A.txt"));
  ASSERT_TRUE(RunHistoryPass());
  SetLocalFileQuietPeriod(0);
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("A.txt"));
  EXPECT_EQ("edited here, the event queued", ServiceContent(id));
}

// The web keeps one item per name in a folder, without regard to letter
// case: a rename onto a name another item holds is refused, a case-only
// rename of the item itself is not.
TEST_F(NameAndKindChangesTest, TheWebRefusesToRenameAnItemOntoANameAnotherHoldsInAnyCase) {
  const int64_t a = SeedFile("a.txt", "a");
  SeedFile("b.txt", "b");
  SeedFolder("docs");
  for (const char* name : {"a.txt", "A.txt", "DOCS"}) EXPECT_FALSE(RemoteRename("b.txt", name)) << name;
  EXPECT_TRUE(RemoteRename("a.txt", "A.txt"));
  Start();
  ASSERT_TRUE(Synced());
  EXPECT_EQ(a, RemoteId("A.txt"));
}

TEST_F(NameAndKindChangesTest, AnItemReplacedByOneOfTheOtherKindIsReplacedOnTheService) {
  SeedFile("data.bin", "file content");
  SeedFolder("docs");
  SeedFile("docs/x.txt", "x");
  RemoveLocal("data.bin");
  MakeLocalDir("data.bin");
  WriteLocal("data.bin/inner.txt", "inside");
  RemoveLocal("docs");
  WriteLocal("docs", "a file now");
  ASSERT_TRUE(Synced());
}

TEST_F(NameAndKindChangesTest, AFileReplacedByAFolderOnTheServiceIsReplacedLocally) {
  // The web's deletions are taken without a question: no one answers here.
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFile("data.bin", "file content");
  Start();
  ASSERT_TRUE(RemoteDelete("data.bin"));
  ASSERT_GT(RemoteAddFolder("data.bin"), 0);
  ASSERT_GT(RemoteAddFile("data.bin/inner.txt", "inside"), 0);
  ASSERT_TRUE(Synced());
}

// The local file that a new service file of the same name finds in its
// place, its event still queued, is kept as a conflicted copy: a new local
// file to upload, never a rename of the service's file.
TEST_F(NameAndKindChangesTest, ALocalFileInTheWayOfANewServiceFileIsKeptAsANewCopy) {
  // The queued event of the local file waits while the change-history pass
  // runs.
  SetLocalFileQuietPeriod(3600 * 1000);
  Start();
  WriteLocal("Readme", "made here");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_EQ(0, RemoteId("Readme"));
  const int64_t id = RemoteAddFile("Readme", "made on the web");
  ASSERT_TRUE(RunHistoryPass());
  SetLocalFileQuietPeriod(0);
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("Readme"));
  // Each content once: neither is lost, and the moved file is not sent again.
  const std::map<std::string, int> once = {{fakeservice::Md5Hex("made here"), 1},
                                           {fakeservice::Md5Hex("made on the web"), 1}};
  EXPECT_EQ(once, ServiceFilesByContent());
}

// The same while the local file's upload cannot start, and while the
// service file's download cannot finish: the copy is sent as a new file and
// nothing stays behind to send under the service file's name, where it would
// be refused ("Such file already exists") until it was excluded and a later
// service file of that name was never brought down (found by the randomised
// two-client test, seed 19).
TEST_F(NameAndKindChangesTest, ALocalFileInTheWayOfANewServiceFileLeavesNoUploadUnderItsName) {
  for (const bool uploadWaits : {true, false}) {
    SCOPED_TRACE(uploadWaits ? "the upload waits" : "the download waits");
    const std::string name = uploadWaits ? "Readme" : "notes";
    if (uploadWaits) {
      ASSERT_TRUE(WriteWhileUploadsFail(name, "made here"));
    } else {
      SetLocalFileQuietPeriod(3600 * 1000);
      FSoap.SetDownloadFault({fakeservice::TDownloadFault::Close, -1, 0});
      WriteLocal(name, "made here");
      ASSERT_TRUE(WaitForMonitor());
    }
    const int64_t id = RemoteAddFile(name, "made on the web");
    ASSERT_TRUE(RunHistoryPass());
    SetLocalFileQuietPeriod(0);
    if (!uploadWaits) {
      ASSERT_TRUE(RunQueuePass());
    }
    LetUploadsStart();
    FSoap.SetDownloadFault({});
    ASSERT_TRUE(Synced());
    EXPECT_EQ(id, RemoteId(name));
    std::vector<int64_t> tasks;
    const TMyList<TSyncTask> all = DB().GetSTasksEx(0, 0, 0, 0, 0, true, sstNone, 0);
    for (const TSyncTask* t : all.Snapshot())
      if (t->name == name && t->Status != stsDeleted) tasks.push_back(t->id);
    EXPECT_EQ(std::vector<int64_t>{id}, tasks);
  }
}

// A web move of a file from another folder onto the name of a new file here
// whose upload has not reached the service: the new file is set aside, and
// the service's file arrives under its name with its id. Moved here under a
// conflicted copy's name instead, it left its folder as a deletion and came
// as a new file, and the new file's content ended bound to the service's
// file (found by the randomised two-client test, seed 769).
TEST_F(NameAndKindChangesTest, AWebMoveOntoTheNameOfAFileNotSentYetKeepsBoth) {
  SeedFolder("docs");
  const int64_t id = SeedFile("docs/Readme", "made on the web");
  ASSERT_TRUE(WriteWhileUploadsFail("Readme", "made here"));
  ASSERT_TRUE(RemoteMove("docs/Readme", ""));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  LetUploadsStart();
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("Readme"));
  // Each content once: neither is lost, and the moved file is not sent again.
  const std::map<std::string, int> once = {{fakeservice::Md5Hex("made here"), 1},
                                           {fakeservice::Md5Hex("made on the web"), 1}};
  EXPECT_EQ(once, ServiceFilesByContent());
}

// The same when the new file's making is not read yet, so no task holds its
// name: the moved file took the place and the new file went to the local
// trash, unsent.
TEST_F(NameAndKindChangesTest, AWebMoveOntoTheNameOfAFileNotReadYetKeepsBoth) {
  SeedFolder("docs");
  const int64_t id = SeedFile("docs/Readme", "made on the web");
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  WriteLocal("Readme", "made here");
  ASSERT_TRUE(RemoteMove("docs/Readme", ""));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("Readme"));
  const std::map<std::string, int> once = {{fakeservice::Md5Hex("made here"), 1},
                                           {fakeservice::Md5Hex("made on the web"), 1}};
  EXPECT_EQ(once, ServiceFilesByContent());
}

// The same for a web rename onto the name of a file made here and not read
// yet: the rename here was refused, the name being taken, until the file
// was excluded, and the new file was never sent (found by the randomised
// two-client test, seed 302). A new file that holds what the renamed file
// holds loses nothing when the rename takes its place.
class WebRenameOntoNewFileTest : public NameAndKindChangesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WebRenameOntoNewFileTest, AWebRenameOntoTheNameOfAFileNotReadYetKeepsBoth) {
  const std::string here = GetParam() ? "made on the web" : "made here";
  const int64_t id = SeedFile("notes", "made on the web");
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  WriteLocal("Readme", here);
  ASSERT_TRUE(RemoteRename("notes", "Readme"));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("Readme"));
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(task);
  EXPECT_EQ("Readme", task->name);
  EXPECT_EQ(sstNone, task->stopType);
  std::map<std::string, int> once = {{fakeservice::Md5Hex("made on the web"), 1}};
  once[fakeservice::Md5Hex(here)] = 1;
  EXPECT_EQ(once, ServiceFilesByContent());
}

INSTANTIATE_TEST_SUITE_P(Content, WebRenameOntoNewFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "TheSameAsTheRenamedFiles" : "Another");
                         });

// The same for a web folder move onto a new folder here: the two merge, and
// a file of the moved folder replaced the new file of its name there.
TEST_F(NameAndKindChangesTest, AWebFolderMoveOntoANewFolderNotReadYetKeepsItsFiles) {
  SeedFolder("docs");
  const int64_t box = SeedFolder("docs/box");
  SeedFile("docs/box/Readme", "made on the web");
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  MakeLocalDir("box");
  WriteLocal("box/Readme", "made here");
  ASSERT_TRUE(RemoteMove("docs/box", ""));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(Synced());
  EXPECT_EQ(box, RemoteId("box"));
  const std::map<std::string, int> once = {{fakeservice::Md5Hex("made here"), 1},
                                           {fakeservice::Md5Hex("made on the web"), 1}};
  EXPECT_EQ(once, ServiceFilesByContent());
}

// A file renamed here while the web deleted it and moved another file to
// its name, the rename read only after the history brought that file there:
// the rename is no rename of the file now at the old name. The renamed file
// is sent as a new one and the service's file keeps its name (found by the
// randomised two-client test, seed 769: the service's file took the new
// name and the renamed file's content).
TEST_F(NameAndKindChangesTest, ARenameReadAfterTheWebMovedAnotherFileToTheOldNameLeavesThatFile) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFile("Readme", "the old readme");
  SeedFolder("docs");
  const int64_t moved = SeedFile("docs/Readme", "the web's");
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  RenameLocal("Readme", "92 notes");
  ASSERT_TRUE(RemoteDelete("Readme"));
  ASSERT_TRUE(RemoteMove("docs/Readme", ""));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_EQ(fakeservice::Md5Hex("the web's"), LocalTree()["Readme"].Md5);
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(Synced());
  EXPECT_EQ(moved, RemoteId("Readme"));
  EXPECT_EQ(fakeservice::Md5Hex("the web's"), ServiceTree()["Readme"].Md5);
  EXPECT_EQ(fakeservice::Md5Hex("the old readme"), ServiceTree()["92 notes"].Md5);
}

// The file's deletion still waits in the queue when the folder that took its
// place is made: the service refused the folder (a file holds the name) three
// times at once and the folder was excluded (found by the randomised
// two-client test, seed 16).
TEST_F(NameAndKindChangesTest, AFolderInThePlaceOfAFileWhoseDeletionWaitsInTheQueueIsMade) {
  SeedFile("notes", "file content");
  SetLocalFileQuietPeriod(0);
  Start();
  auto held = HoldDeletionWorker(true);
  ASSERT_TRUE(held);
  RemoveLocal("notes");
  MakeLocalDir("notes");
  WriteLocal("notes/inner.txt", "inside");
  ASSERT_TRUE(WaitForMonitor());
  const bool passed = RunQueuePass();
  const TTree service = ServiceTree();
  held->Release();
  ASSERT_TRUE(passed);
  ASSERT_TRUE(service.count("notes"));
  EXPECT_FALSE(service.at("notes").IsFile);
  ASSERT_TRUE(Synced());
}

// The same when another computer wrote a new version of the file after its
// deletion was queued here: the folder still gets the name, and that
// version, which this computer never had, is not deleted to make room but
// comes down beside the folder (found by the randomised two-client test,
// seed 1000: the other computer's edit went to the recycle bin).
TEST_F(NameAndKindChangesTest, AFolderInThePlaceOfAFileKeepsAVersionWrittenElsewhereSinceItsDeletionWasQueued) {
  SeedFile("notes", "file content");
  SetLocalFileQuietPeriod(0);
  Start();
  auto held = HoldDeletionWorker(true);
  ASSERT_TRUE(held);
  RemoveLocal("notes");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  ASSERT_TRUE(RemoteUpdate("notes", "written elsewhere"));
  MakeLocalDir("notes");
  WriteLocal("notes/inner.txt", "inside");
  ASSERT_TRUE(WaitForMonitor());
  const bool passed = RunQueuePass();
  const TTree service = ServiceTree();
  held->Release();
  ASSERT_TRUE(passed);
  ASSERT_TRUE(service.count("notes"));
  EXPECT_FALSE(service.at("notes").IsFile);
  ASSERT_TRUE(Synced());
  EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex("written elsewhere")]);
}

// A synced file replaced by a folder, that folder by a file and the file
// by a folder again, all before the events are handled: the first removal
// is taken for a save of the file made again, so the folder comes first
// while the file's task still holds the name. The service's file is the
// version this computer had and deleted: it goes to the recycle bin, not
// under a conflicted copy's name that nothing brings down (found by the
// randomised two-client test, seed 1113).
TEST_F(NameAndKindChangesTest, AFileReplacedByAFolderTwiceBeforeItsEventsAreHandledIsDeletedOnTheService) {
  const std::string kept(40000, 'a');
  SeedFile("\xC3\x84rger.txt", kept);
  SetLocalFileQuietPeriod(0);
  Start();
  ASSERT_TRUE(HoldMonitorReading(true));
  RemoveLocal("\xC3\x84rger.txt");
  MakeLocalDir("\xC3\x84rger.txt");
  WriteLocal("\xC3\x84rger.txt/Readme", "first");
  RemoveLocal("\xC3\x84rger.txt");
  WriteLocal("\xC3\x84rger.txt", "");
  RemoveLocal("\xC3\x84rger.txt");
  MakeLocalDir("\xC3\x84rger.txt");
  WriteLocal("\xC3\x84rger.txt/O\xCC\x88l.txt", "inside");
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(Synced());
  const TTree service = ServiceTree();
  ASSERT_TRUE(service.count("\xC3\x84rger.txt/O\xCC\x88l.txt"));
  EXPECT_EQ(0, ServiceFilesByContent()[fakeservice::Md5Hex(kept)]);
}

// The same when the file was replaced while the client was down: the
// comparison at the start queues the file's deletion and then makes the
// folder, which the service refused while the file held the name; the folder
// was excluded at once (found by the randomised two-client test, seed 101).
TEST_F(NameAndKindChangesTest, AFolderPutInThePlaceOfAFileWhileTheClientWasDownIsMadeByTheComparison) {
  SeedFolder("sub dir");
  SeedFile("sub dir/95 a.txt", "file content");
  auto held = HoldDeletionWorker(true);
  ASSERT_TRUE(held);
  fs::remove(LocalPath("sub dir/95 a.txt"));
  fs::create_directories(LocalPath("sub dir/95 a.txt"));
  std::ofstream(LocalPath("sub dir/95 a.txt/\xC3\x84rger.txt")) << "inside";
  Start();
  const ::testing::AssertionResult analysed = AnalyseFolder();
  const TTree service = ServiceTree();
  held->Release();
  ASSERT_TRUE(analysed);
  ASSERT_TRUE(service.count("sub dir/95 a.txt"));
  EXPECT_FALSE(service.at("sub dir/95 a.txt").IsFile);
  ASSERT_TRUE(Synced());
}

// The same when the file's deletion went out from the queue between the
// service's refusal of the folder and the listing that looks for the file:
// nothing held the name any more and the folder was excluded at once (found
// by the randomised two-client test, seed 213). The refusal is the service's
// first answer; the deletion has reached it before the comparison.
TEST_F(NameAndKindChangesTest, AFolderRefusedWhileTheFileItReplacedWasBeingDeletedIsMadeByTheComparison) {
  SeedFile("notes", "file content");
  ASSERT_TRUE(RemoteDelete("notes"));
  fs::remove(LocalPath("notes"));
  fs::create_directories(LocalPath("notes"));
  std::ofstream(LocalPath("notes/inner.txt")) << "inside";
  fakeservice::TCannedReply refused = fakeservice::TCannedReply::Faulting("NoSuchDirException");
  refused.Times = 1;
  FSoap.SetReply("createNewFolder", refused);
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  const TTree service = ServiceTree();
  ASSERT_TRUE(service.count("notes/inner.txt"));
  EXPECT_FALSE(service.at("notes").IsFile);
}

// A folder made here in the place of a file whose deletion was not handled
// yet, refused once by the service, while another computer has renamed and
// moved that file: the file no longer holds the name, so it is not renamed
// to a conflicted copy (which undid the other computer's rename) and the
// folder is made (found by the randomised two-client test, seed 640).
TEST_F(NameAndKindChangesTest, AFolderRefusedInThePlaceOfAFileTheWebRenamedLeavesThatFilesName) {
  SeedFolder("docs");
  const int64_t file = SeedFile("Readme", "file content");
  fs::remove(LocalPath("Readme"));
  fs::create_directories(LocalPath("Readme"));
  ASSERT_TRUE(RemoteRename("Readme", "data.bin"));
  ASSERT_TRUE(RemoteMove("data.bin", "docs"));
  fakeservice::TCannedReply refused = fakeservice::TCannedReply::Faulting("Internal error");
  refused.Times = 1;
  FSoap.SetReply("createNewFolder", refused);
  TSyncTask folder;
  folder.name = "Readme";
  folder.directory = Root();
  folder.isFile = false;
  folder.dateLocal = Now();
  EXPECT_TRUE(OnAddLocalSTask(Folder().get(), folder, true, false));
  EXPECT_EQ(file, RemoteId("docs/data.bin"));
  const TTree service = ServiceTree();
  ASSERT_TRUE(service.count("Readme"));
  EXPECT_FALSE(service.at("Readme").IsFile);
}

// The new folder holds a file of the removed file's name: the removal and
// that file were taken for a move of the file into the folder, the move
// found no such folder task and the removal was dropped, so the service kept
// the file and refused the folder (found by the randomised two-client test,
// seed 39).
TEST_F(NameAndKindChangesTest, AFileReplacedByAFolderHoldingAFileOfItsNameIsReplacedOnTheService) {
  SeedFolder("docs");
  SeedFile("docs/data.bin", "file content");
  Start();
  RemoveLocal("docs/data.bin");
  MakeLocalDir("docs/data.bin");
  WriteLocal("docs/data.bin/data.bin", "inside");
  ASSERT_TRUE(Synced());
}

// A file replaced here by a folder of its name while the service holds a
// newer version this client has not brought down yet: the folder takes the
// name on both sides and that version is kept beside it as a conflicted
// copy, whether the file's deletion is handled once the folder is there or
// before (its download then held off by cut connections, its retries held
// as within a real retry delay) (found by the randomised two-client test,
// seed 7).
TEST_F(NameAndKindChangesTest, AFileReplacedByAFolderWhileTheServiceHasANewVersionKeepsBoth) {
  const std::string kNames[] = {"zeta/O\xCC\x88l.txt", "zeta/b.txt"};
  SeedFolder("zeta");
  for (const auto& name : kNames) SeedFile(name, std::string(40000, 'a'));
  Start();
  for (const auto& name : kNames) {
    const bool deletionFirst = &name != &kNames[0];
    const std::string web(40000, deletionFirst ? 'c' : 'b');
    ASSERT_TRUE(RemoteUpdate(name, web));
    RemoveLocal(name);
    if (deletionFirst) {
      HoldTransferRetries();
      FSoap.SetDownloadFault({fakeservice::TDownloadFault::Close, -1});
      ASSERT_TRUE(WaitForMonitor());
      ASSERT_TRUE(RunQueuePass());
    }
    MakeLocalDir(name);
    WriteLocal(name + "/data.bin", "inside");
    FSoap.SetDownloadFault({});
    LetTransfersRetry();
    ASSERT_TRUE(Synced()) << name;
    int copies = 0;
    for (const auto& [path, entry] : ServiceTree()) copies += entry.IsFile && entry.Md5 == fakeservice::Md5Hex(web);
    EXPECT_EQ(1, copies) << name;
  }
}

// The same where the file had just been moved, its move still queued when
// its deletion is handled, the folder named as the file or in another
// letter case: the service holds one item per name without regard to case,
// so its file must leave the name before the folder and the queued move get
// there (found by the randomised two-client test, seed 568).
TEST_F(NameAndKindChangesTest, AFileMovedAndReplacedByAFolderOfItsNameInAnyCaseWhileTheServiceHasANewVersionKeepsBoth) {
  // {the file, the folder that takes its place in "sub"}
  const char* const kCases[][2] = {{"c.txt", "c.txt"}, {"d.txt", "D.txt"}};
  SeedFolder("sub");
  for (const auto& c : kCases) SeedFile(c[0], std::string(40000, 'a'));
  Start();
  for (const auto& c : kCases) {
    const std::string web(40000, c[0][0]), place = std::string("sub/") + c[0], folder = std::string("sub/") + c[1];
    ASSERT_TRUE(RemoteUpdate(c[0], web));
    ASSERT_TRUE(HoldMonitorReading(true));
    RenameLocal(c[0], place);
    RemoveLocal(place);
    MakeLocalDir(folder);
    WriteLocal(folder + "/data.bin", "inside");
    ASSERT_TRUE(HoldMonitorReading(false));
    ASSERT_TRUE(Synced()) << folder;
    const TTree service = ServiceTree();
    EXPECT_TRUE(service.count(folder + "/data.bin")) << folder;
    int copies = 0;
    std::map<std::string, std::string> folded;
    for (const auto& [path, entry] : service) {
      copies += entry.IsFile && entry.Md5 == fakeservice::Md5Hex(web);
      auto [at, added] = folded.emplace(Utf8CaseFold(path), path);
      EXPECT_TRUE(added) << path << " beside " << at->second;
    }
    EXPECT_EQ(1, copies) << folder;
  }
}

// The same when the file was replaced while the client was down, its last
// run having recorded the service's new version and the download it needs
// but not made it: the comparison at the start left the file to that
// download, which finds a folder in its place, and the folder was refused
// while the file held the name (found by the randomised two-client test,
// seed 321).
TEST_F(NameAndKindChangesTest, AFileReplacedByAFolderWhileTheClientWasDownWithANewVersionDueKeepsBoth) {
  const std::string name = "\xC3\x84rger.txt";
  const int64_t id = SeedFile(name, std::string(40000, 'a'));
  const std::string web(30000, 'b');
  ASSERT_TRUE(WebVersionDue(id, name, web));
  fs::remove(LocalPath(name));
  fs::create_directories(LocalPath(name));
  std::ofstream(LocalPath(name + "/\xC3\x96l.txt")) << "inside";

  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  const TTree service = ServiceTree();
  ASSERT_TRUE(service.count(name + "/\xC3\x96l.txt"));
  int copies = 0;
  for (const auto& [path, entry] : service) copies += entry.IsFile && entry.Md5 == fakeservice::Md5Hex(web);
  EXPECT_EQ(1, copies);
}

// The same when the last run's start had set the service's file aside under
// a conflicted copy's name (and made the folder there, or not) and was
// killed before its comparison stored it: the task still names the file as
// it was, and the history passes over this computer's own rename. The
// service's file was downloaded under the old name, met the folder and was
// excluded (found by the randomised two-client test, seed 1011).
TEST_F(NameAndKindChangesTest, AFileReplacedByAFolderWhoseServiceFileALastRunSetAsideComesDownUnderItsNewName) {
  const struct {
    const char* name;
    bool folderMade;
  } kCases[] = {{"notes", true}, {"Readme", false}};
  const std::string web(30000, 'b');
  std::map<std::string, int64_t> ids;
  for (const auto& c : kCases) ids[c.name] = SeedFile(c.name, std::string(40000, 'a'));
  for (const auto& c : kCases) {
    const std::string aside = std::string(c.name) + " (conflicted by pc-a)";
    ASSERT_TRUE(RemoteUpdate(c.name, web)) << c.name;
    ASSERT_TRUE(Service().Rename(ids[c.name], aside, ThisComputerId())) << c.name;
    if (c.folderMade) {
      ASSERT_GT(Service().AddFolder(Folder()->ID, c.name, ThisComputerId()), 0) << c.name;
    }
    fs::remove(LocalPath(c.name));
    fs::create_directories(LocalPath(c.name));
    std::ofstream(LocalPath(std::string(c.name) + "/inside.txt")) << "inside " << c.name;
  }

  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string aside = std::string(c.name) + " (conflicted by pc-a)";
    EXPECT_TRUE(fs::is_directory(LocalPath(c.name)));
    std::ifstream in(LocalPath(aside), std::ios::binary);
    EXPECT_EQ(web, std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(ids[c.name], RemoteId(aside));
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, ids[c.name]);
    ASSERT_TRUE(task);
    EXPECT_EQ(sstNone, task->stopType);
  }
}


// The same while the web moved that file into another folder: setting it
// aside found it gone from the name, and its download, meeting the folder
// while the start's analysis ran, excluded the file at once. The history's
// move then left the excluded task at the folder's place, and the file never
// came down where it went (found by the randomised two-client test, seed
// 551). The analysis is held in its wait for a file still written until the
// download's failure is handled; the history's pass comes before the retry,
// which the test makes due.
TEST_F(NameAndKindChangesTest, AFileReplacedByAFolderWhileDownThatTheWebMovedAwayComesDownWhereItWent) {
  SeedFolder("docs");
  const int64_t id = SeedFile("notes", std::string(40000, 'a'));
  const std::string web(30000, 'b');
  ASSERT_TRUE(WebVersionDue(id, "notes", web));
  ASSERT_TRUE(RemoteMove("notes", "docs"));
  fs::remove(LocalPath("notes"));
  fs::create_directories(LocalPath("notes"));
  std::ofstream(LocalPath("notes/inside.txt")) << "inside";
  // Other threads' waits move the simulated clock on by any amount while
  // the analysis gets there: it reads a clock that stands still until it
  // waits, so the file stays as fresh as written.
  auto pinned = std::make_shared<TPinnedClock>(*FClock, "TAnalyzeSFolder");
  fs::last_write_time(LocalPath("notes/inside.txt"),
                      std::chrono::file_clock::from_sys(pinned->At() + std::chrono::minutes(10)));
  platform::SetClock(pinned);

  RestartEngine();
  Options().Download.RetryDelay = 3600;
  Start();
  auto sleeper = std::make_shared<THeldSleeper>(*FClock, "TAnalyzeSFolder", [this] { return RemoteId("notes") != 0; });
  platform::SetSleeper(sleeper);
  std::future<::testing::AssertionResult> analysis = std::async(std::launch::async, [&] { return AnalyseFolder(); });
  const bool held = sleeper->WaitHeld();
  const auto handled = [&] {
    std::unique_ptr<TSyncTask> now = TSyncList::GetSTask(true, id);
    return !now || now->stopType != sstNone ||
           (now->DTask_id != 0 && Sync().Process->IsRetryPlanned(now->DTask_id, true));
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (held && !handled() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pinned->Release();
  sleeper->Release();
  ASSERT_TRUE(analysis.get());
  ASSERT_TRUE(held);
  ASSERT_TRUE(RunHistoryPass());
  std::unique_ptr<TSyncTask> moved = TSyncList::GetSTask(true, id);
  ASSERT_TRUE(moved);
  ASSERT_EQ(static_cast<int>(sstNone), static_cast<int>(moved->stopType)) << GetErrorText(*moved);
  EXPECT_EQ(LocalPath("docs"), moved->directory);
  // The download's retry, due now, puts the file where it went.
  FClock->Advance(3600 * 1000);
  const auto placed = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(LocalPath("docs/notes")) && std::chrono::steady_clock::now() < placed)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Synced());
  const TTree local = LocalTree();
  ASSERT_TRUE(local.count("docs/notes"));
  EXPECT_EQ(fakeservice::Md5Hex(web), local.at("docs/notes").Md5);
  EXPECT_TRUE(local.count("notes/inside.txt"));
}

// A web file this client had heard of but not brought down yet (its download
// failed) while a folder of its name was put here with the client down: the
// start's comparison met the folder, the service refused it for the file's
// name and the folder was excluded, and so was the file's download, which
// found the folder in its place (found by the randomised two-client test,
// seed 503). The folder takes the name and the web's file comes down beside
// it.
TEST_F(NameAndKindChangesTest, AFolderPutWhileDownInThePlaceOfAWebFileNotBroughtDownYetKeepsBoth) {
  const int64_t dir = SeedFolder("docs");
  const std::string web = "the web's file";
  TSyncTask due;
  due.id = RemoteAddFile("docs/a.txt", web);
  due.parentId = dir;
  due.SFolder_id = Folder()->ID;
  due.name = "a.txt";
  due.directory = LocalPath("docs");
  due.isFile = true;
  due.size = static_cast<int64_t>(web.size());
  due.md5 = fakeservice::Md5Hex(web);
  due.Status = stsNew;
  due.Action = staDownload;
  ASSERT_TRUE(due.Save(0, true));
  Folder()->siteSHId = Service().LastHistoryId(Folder()->ID);
  ASSERT_TRUE(SaveSFolder(*Folder(), false));
  fs::create_directories(LocalPath("docs/a.txt"));
  std::ofstream(LocalPath("docs/a.txt/x y z.md")) << "inside";
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  const TTree service = ServiceTree();
  ASSERT_TRUE(service.count("docs/a.txt/x y z.md"));
  EXPECT_EQ((std::map<std::string, int>{{fakeservice::Md5Hex(web), 1}, {fakeservice::Md5Hex("inside"), 1}}),
            ServiceFilesByContent());
}

// A folder taken away here while a new file in it was being sent: the file the
// upload makes on the service is this computer's, deleted with the folder,
// whether it was made there before the folder's removal was handled or only
// after its deletion was queued (its cancellation reached the service after
// the last bytes). It kept the folder as content got since, and the folder
// came back; with another folder made at its name meanwhile, the two parted
// and one stayed on the service alone.
TEST_F(NameAndKindChangesTest, AFileSentIntoAFolderDeletedHereGoesWithTheFolder) {
  const std::string content = "sent while its folder went";
  struct TCase {
    const char* folder;
    bool endedFirst;
    bool fileFirst;  // the file's own removal comes first, as a removal of the whole tree gives it
  };
  const TCase cases[] = {{"ended first", true, false}, {"ended after", false, false}, {"file first", false, true}};
  std::map<std::string, int64_t> dirs;
  for (const TCase& c : cases) dirs[c.folder] = SeedFolder(c.folder);
  for (const TCase& c : cases) {
    const std::string folder = c.folder;
    const bool endedFirst = c.endedFirst;
    SCOPED_TRACE(folder);
    const int64_t dir = dirs.at(folder);
    THeldGate gate;
    int64_t upload = 0;  // set once the service made the file
    if (endedFirst) {
      EndUploadUnanswered(dir, "a.txt", content, gate, upload);
    } else {
      fakeservice::TFakeAccount::TSegmentFault late;
      late.Before = [this, dir, content, &gate, &upload] {
        gate.Hold();
        for (const auto& item : Service().Children(dir))
          if (item.Name == "a.txt" && Service().SupplyUploadContent(item.Id, content)) upload = item.Id;
      };
      Service().SetSegmentFault(1, late);
      FSoap.SetFault("uploadCancelFile", "uploadCancelFile no file");
    }
    Start();
    WriteLocal(folder + "/a.txt", content);
    (void)RunUntilIdle(std::chrono::seconds(3));
    ASSERT_TRUE(gate.WaitReached(std::chrono::seconds(30))) << "the upload did not reach the service";
    auto held = HoldDeletionWorker(false);
    ASSERT_TRUE(held);
    // Out of the synchronised folder: one removal, of the folder, whose
    // deletion takes the file's task with it.
    if (c.fileFirst)
      RemoveLocal(folder);
    else
      RenameLocal(folder, "../" + folder);
    const bool handled = WaitForMonitor() && RunQueuePass();
    gate.Open();
    const bool made = WaitUntil([&] { return upload > 0; }, std::chrono::seconds(30));
    held->Release();
    ASSERT_TRUE(handled);
    ASSERT_TRUE(made) << "the service did not make the file";
    ASSERT_TRUE(Synced());
    FSoap.ClearReplies();
    EXPECT_FALSE(ServiceTree().count(folder));
    EXPECT_FALSE(LocalTree().count(folder));
  }
  EXPECT_EQ(0, ServiceFilesByContent()[fakeservice::Md5Hex(content)]);
}

// The same for a new file deleted from a folder that stays: its upload's
// last part reaches the service after the cancellation was sent, which then
// finds nothing to end. The file is this computer's, deleted here, and is
// deleted there too; a version the web wrote since is not, and comes down.
TEST_F(NameAndKindChangesTest, ANewFileDeletedHereWhoseUploadEndsAfterItsCancellationIsDeletedOnTheService) {
  const int64_t sub = SeedFolder("sub dir");
  const struct {
    const char* rel;
    bool webWrites;
  } kCases[] = {{"sub dir/a.txt", false}, {"b.txt", false}, {"sub dir/c.txt", true}};
  for (const auto& c : kCases) {
    const std::string rel = c.rel, name = fs::path(rel).filename().string();
    const bool webWrites = c.webWrites;
    SCOPED_TRACE(rel + (webWrites ? ", written on the web since" : ""));
    const int64_t dir = name == rel ? Service().RootId() : sub;
    const std::string content = "sent while deleted: " + name, web = "the web's version of " + name;
    THeldGate gate;
    int64_t upload = 0;  // set once the service made the file
    EndUploadAfterItsCancellation(dir, name, content, gate, upload);
    Start();
    WriteLocal(rel, content);
    (void)RunUntilIdle(std::chrono::seconds(3));
    ASSERT_TRUE(gate.WaitReached(std::chrono::seconds(30))) << "the upload did not reach the service";
    RemoveLocal(rel);
    const bool handled = WaitForMonitor() && RunQueuePass();
    gate.Open();
    const bool made = WaitUntil([&] { return upload > 0; }, std::chrono::seconds(30));
    ASSERT_TRUE(handled);
    ASSERT_TRUE(made) << "the service did not make the file";
    if (webWrites) {
      ASSERT_TRUE(RemoteUpdate(rel, web));
    }
    ASSERT_TRUE(Synced());
    FSoap.ClearReplies();
    EXPECT_EQ(0, ServiceFilesByContent()[fakeservice::Md5Hex(content)]);
    EXPECT_EQ(webWrites, LocalTree().count(rel) == 1);
    if (webWrites) {
      EXPECT_EQ(web, ReadLocal(rel));
    }
  }
}

// A new file here whose upload is on its way when a file of its name that
// the web finished first comes down: the file here is kept under a
// conflicted copy's name and sent as a new file. Its first upload, which
// ends on the service after its cancellation was sent, is this computer's
// withdrawn one and goes (found by the randomised two-client test, seed 113:
// the content stood there twice).
TEST_F(NameAndKindChangesTest, ANewFileSetAsideForAWebFileOfItsNameLeavesNoUploadBehind) {
  const int64_t dir = SeedFolder("sub dir");
  const std::string name = "b.txt", rel = "sub dir/" + name;
  const std::string mine = "written here", web = "the web's version";
  THeldGate gate;
  int64_t upload = 0;  // set once the service made the file
  EndUploadAfterItsCancellation(dir, name, mine, gate, upload);
  Start();
  WriteLocal(rel, mine);
  (void)RunUntilIdle(std::chrono::seconds(3));
  ASSERT_TRUE(gate.WaitReached(std::chrono::seconds(30))) << "the upload did not reach the service";
  // The other computer's upload of the name, begun later, ends first.
  const int64_t other = Service().StartNewFile(dir, name, static_cast<int64_t>(web.size()));
  ASSERT_GT(other, 0);
  ASSERT_TRUE(Service().SupplyUploadContent(other, web));
  const bool passed = RunHistoryPass();
  const bool setAside = WaitUntil([&] { return LocalTree().size() > 2; }, std::chrono::seconds(10));
  gate.Open();
  const bool made = WaitUntil([&] { return upload > 0; }, std::chrono::seconds(30));
  ASSERT_TRUE(passed);
  ASSERT_TRUE(setAside) << "the file here was not set aside";
  ASSERT_TRUE(made) << "the service did not make the file";
  ASSERT_TRUE(Synced());
  FSoap.ClearReplies();
  EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(mine)]);
  EXPECT_EQ(web, ReadLocal(rel));
}

// A new file's upload ended on the service, but its end was not recorded
// here (in the randomised test the run was ended first); the file is then
// replaced by a folder. The upload's cancellation found nothing to end, the
// finished file kept the name, and the folder was refused and excluded
// (found by the randomised two-client test, seed 213).
TEST_F(NameAndKindChangesTest, AFolderInThePlaceOfANewFileWhoseUploadEndedUnrecordedIsMade) {
  const int64_t dir = SeedFolder("sub dir");
  const std::string content = "sent in full";
  THeldGate gate;
  int64_t upload = 0;  // set before the gate is reached
  ASSERT_TRUE(WriteWithUploadEndUnanswered(dir, "sub dir/14 x y z.md", content, gate, upload));
  RemoveLocal("sub dir/14 x y z.md");
  MakeLocalDir("sub dir/14 x y z.md");
  const bool handled = WaitForMonitor() && RunQueuePass();
  gate.Open();
  ASSERT_TRUE(handled);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  const TTree service = ServiceTree();
  ASSERT_TRUE(service.count("sub dir/14 x y z.md"));
  EXPECT_FALSE(service.at("sub dir/14 x y z.md").IsFile);
}

// The same where the web then wrote a new version of the file that ended
// there, and the file here is deleted or replaced by a folder: the web's
// version is not this computer's to delete. It was deleted with the upload
// (found by the randomised two-client test, seed 870).
TEST_F(NameAndKindChangesTest, ANewFileWhoseUploadEndedUnrecordedKeepsTheWebsVersionWhenDeletedHere) {
  const int64_t dir = SeedFolder("sub dir");
  const std::string content = "sent in full";
  for (const bool folderInItsPlace : {true, false}) {
    SCOPED_TRACE(folderInItsPlace ? "replaced by a folder" : "deleted");
    const std::string name = folderInItsPlace ? "Notes" : "b.txt", rel = "sub dir/" + name;
    const std::string web = "the web's version of " + name;
    THeldGate gate;
    int64_t upload = 0;  // set before the gate is reached
    ASSERT_TRUE(WriteWithUploadEndUnanswered(dir, rel, content, gate, upload));
    ASSERT_TRUE(RemoteUpdate(rel, web));
    RemoveLocal(rel);
    if (folderInItsPlace) MakeLocalDir(rel);
    const bool handled = WaitForMonitor() && RunQueuePass();
    gate.Open();
    ASSERT_TRUE(handled);
    ASSERT_TRUE(Synced());
    EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(web)]);
    const TTree service = ServiceTree();
    ASSERT_TRUE(service.count(rel));
    EXPECT_EQ(!folderInItsPlace, service.at(rel).IsFile);
  }
}

// The same where the web writes a new version of the file (and moves or
// renames it), and the history applies that before the upload's answer
// comes. The file is the one this computer sent: its task takes it and
// follows the web. The history passed over the new version for want of a
// task and made a second task of the moved file; the upload's end could not
// take the file's id then, and the file here stayed at its old place, never
// sent (found by the randomised two-client test, seed 457).
TEST_F(NameAndKindChangesTest, ANewFileWhoseUploadEndedUnrecordedTakesTheWebsLaterVersionAndMove) {
  const int64_t dir = SeedFolder("sub dir");
  SeedFolder("docs");
  struct TCase {
    const char* name;
    const char* now;  // where the web puts it
  };
  const TCase cases[] = {{"a.txt", "docs/a.txt"}, {"b.txt", "sub dir/Readme b.txt"}, {"c.txt", "sub dir/c.txt"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.now);
    const std::string rel = std::string("sub dir/") + c.name, now = c.now;
    const std::string content = std::string("sent in full: ") + c.name, web = "the web's version of " + now;
    THeldGate gate;
    int64_t upload = 0;  // set before the gate is reached
    ASSERT_TRUE(WriteWithUploadEndUnanswered(dir, rel, content, gate, upload));
    ASSERT_TRUE(RemoteUpdate(rel, web));
    ASSERT_TRUE(RemotePlace(rel, now));
    const bool passed = RunHistoryPass();
    gate.Open();
    ASSERT_TRUE(passed);
    ASSERT_TRUE(Synced());
    EXPECT_EQ(now == rel, fs::exists(LocalPath(rel)));
    EXPECT_EQ(web, ReadLocal(now));
    EXPECT_EQ(0, ServiceFilesByContent()[fakeservice::Md5Hex(content)]);
    ExpectSentFileAt(upload, now);
  }
}

// The same where this computer deleted the folder the web then moves the
// file into: the deletion, finding content it never saw, keeps the folder
// and brings what it holds down before the history tells of the move. The
// listed file is the one this computer sent, not a second file beside it
// (seed 457 again).
TEST_F(NameAndKindChangesTest, ANewFileWhoseUploadEndedUnrecordedFollowsTheWebIntoAFolderKeptFromItsDeletion) {
  const int64_t dir = SeedFolder("sub dir");
  SeedFolder("docs");
  const std::string content = "sent in full", web = "the web's version";
  THeldGate gate;
  int64_t upload = 0;  // set before the gate is reached
  HistoryPass = [] { return false; };
  ASSERT_TRUE(WriteWithUploadEndUnanswered(dir, "sub dir/a.txt", content, gate, upload));
  std::shared_ptr<THeldSleeper> deletions = HoldDeletionWorker(false);
  ASSERT_TRUE(deletions);
  RemoveLocal("docs");
  const bool queued = WaitForMonitor() && RunQueuePass();
  ASSERT_TRUE(RemoteUpdate("sub dir/a.txt", web));
  ASSERT_TRUE(RemoteMove("sub dir/a.txt", "docs"));
  deletions->Release();
  const bool kept = WaitUntil([&] { return fs::exists(LocalPath("docs")); }, std::chrono::seconds(30));
  gate.Open();
  HistoryPass = nullptr;
  ASSERT_TRUE(queued);
  ASSERT_TRUE(kept) << "the folder was not kept";
  ASSERT_TRUE(Synced());
  EXPECT_FALSE(fs::exists(LocalPath("sub dir/a.txt")));
  EXPECT_EQ(web, ReadLocal("docs/a.txt"));
  EXPECT_EQ(0, ServiceFilesByContent()[fakeservice::Md5Hex(content)]);
  ExpectSentFileAt(upload, "docs/a.txt");
}

// The same where the upload goes on once the service has made the file:
// its part is refused, the session being over. The upload cancelled the
// session and sent the file again as a new one, a second file beside the
// one the web had moved or renamed (or, where the name was still held,
// joined that file only by its name).
TEST_F(NameAndKindChangesTest, ANewFileWhoseSessionEndedInTheServicesFileTakesThatFile) {
  const int64_t dir = SeedFolder("sub dir");
  SeedFolder("docs");
  struct TCase {
    const char* name;
    const char* now;  // where the web puts it
    bool written;     // the web writes a version first
  };
  const TCase cases[] = {{"a.txt", "sub dir/a.txt", false},
                         {"b.txt", "docs/b.txt", false},
                         {"c.txt", "sub dir/Readme c.txt", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.now);
    const std::string rel = std::string("sub dir/") + c.name, now = c.now;
    const std::string content = std::string("sent in full: ") + c.name, web = "the web's version of " + now;
    THeldGate gate;
    int64_t upload = 0;  // set before the gate is reached
    // The web's changes reach this computer once the upload has settled.
    HistoryPass = [] { return false; };
    ASSERT_TRUE(WriteWithUploadEndUnanswered(dir, rel, content, gate, upload));
    if (c.written) ASSERT_TRUE(RemoteUpdate(rel, web));
    ASSERT_TRUE(RemotePlace(rel, now));
    gate.Open();
    const bool settled = RunUntilIdle();
    HistoryPass = nullptr;
    ASSERT_TRUE(settled);
    ASSERT_TRUE(Synced());
    EXPECT_EQ(now == rel, fs::exists(LocalPath(rel)));
    EXPECT_EQ(c.written ? web : content, ReadLocal(now));
    EXPECT_EQ(0, ServiceFilesByContent()[fakeservice::Md5Hex(c.written ? content : web)]);
    EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(c.written ? web : content)]);
    ExpectSentFileAt(upload, now);
  }
}

// The same where a listing of the service file, taken before the upload's
// end was recorded, made a second task of it that has brought nothing down
// yet. The end could not give the upload's task the file's id and marked it
// synced all the same, under its own: the file here stood for nothing on the
// service and stayed at its old place, the second task bringing it down
// again at the new one.
TEST_F(NameAndKindChangesTest, ANewFileWhoseUploadEndsWhileAListedTaskHoldsItsFileTakesThatFile) {
  const int64_t dir = SeedFolder("sub dir");
  SeedFolder("docs");
  for (const std::string now : {"sub dir/a.txt", "docs/b.txt"}) {
    SCOPED_TRACE(now);
    const std::string name = fs::path(now).filename().string(), rel = "sub dir/" + name;
    const std::string content = "sent in full: " + name;
    THeldGate gate;
    int64_t upload = 0;  // set before the gate is reached
    HistoryPass = [] { return false; };
    ASSERT_TRUE(WriteWithUploadEndUnanswered(dir, rel, content, gate, upload));
    if (now != rel) ASSERT_TRUE(RemoteMove(rel, "docs"));
    bool failed = false;
    std::unique_ptr<TMyItem> item = CommonMyWeb()->getItemInfo(upload, true, failed);
    ASSERT_TRUE(item && !failed);
    TSyncTask listed;
    listed.GetFromMyItem(*item);
    ASSERT_TRUE(OnAddSiteSTask(Folder().get(), listed, true, false, std::string(), false));
    gate.Open();
    const bool settled = RunUntilIdle();
    HistoryPass = nullptr;
    ASSERT_TRUE(settled);
    ASSERT_TRUE(Synced());
    EXPECT_EQ(now == rel, fs::exists(LocalPath(rel)));
    EXPECT_EQ(content, ReadLocal(now));
    EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(content)]);
    std::unique_ptr<TSyncTask> task = Sync().List.GetSTask(name, LocalPath(fs::path(now).parent_path().string()), true, satBoth);
    ASSERT_TRUE(task);
    EXPECT_EQ(upload, task->id);
    if (now != rel) EXPECT_FALSE(Sync().List.GetSTask(name, LocalPath("sub dir"), true, satBoth));
  }
}

// A new file changed (and moved) while the answer to its upload's end,
// which the service has made, has not come: in the randomised test the run
// was ended first. The change dropped the transfer and began a new file,
// and the file that ended there stayed on the service beside it (its
// cancellation finds nothing to end). It is the file the change goes to as
// a new version, wherever the file goes (found by the randomised two-client
// test, seed 933).
TEST_F(NameAndKindChangesTest, ANewFileChangedWhileItsUploadsEndIsUnansweredLeavesNoOtherFile) {
  SeedFolder("sub dir");
  SeedFolder("docs");
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "changed and moved" : "changed");
    const std::string name = moved ? "b.txt" : "a.txt", rel = "sub dir/" + name;
    const std::string content = "sent in full: " + name, edit = content + " and more";
    THeldGate gate([&] { Service().SetAfterAnswer({}); });
    ASSERT_TRUE(WriteWithUploadEndHeld(rel, content, gate));
    WriteLocal(rel, edit);
    if (moved) RenameLocal(rel, "docs/" + name);
    const bool handled = WaitForMonitor() && RunQueuePass();
    gate.Open();
    ASSERT_TRUE(handled);
    ASSERT_TRUE(Synced());
    EXPECT_EQ(0, ServiceFilesByContent()[fakeservice::Md5Hex(content)]);
    EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(edit)]);
  }
}

// The user writes a file right after the program moved it (the web's move
// applied here), the move's two halves read in two batches: the file's
// arrival, told as its making, took the write in, and the program's
// expected arrival swallowed both.
TEST_F(NameAndKindChangesTest, AWriteRightAfterTheProgramsMoveOfTheFileIsSentWhenTheMovesHalvesComeApart) {
  SeedFolder("docs");
  SeedFile("a.txt", "first");
  Start();
  ASSERT_TRUE(RunUntilIdle());
  SplitMonitorRenames(true);
  ASSERT_TRUE(HoldMonitorReading(true));
  ASSERT_TRUE(RemoteMove("a.txt", "docs"));
  const bool applied = RunHistoryPass() && fs::exists(LocalPath("docs/a.txt"));
  WriteLocal("docs/a.txt", "first, then written here");
  ASSERT_TRUE(HoldMonitorReading(false));
  ASSERT_TRUE(applied);
  ASSERT_TRUE(Synced());
  SplitMonitorRenames(false);
  EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex("first, then written here")]);
}

// A download placed the web's file with the two halves of its rename read
// in two batches: its arrival, told as a making, left the program's expected
// rename unmet, and that stale expectation then swallowed the user's rename
// onto the name. The renamed file was taken as deleted and never sent
// (found by the randomised two-client test, seed 851).
TEST_F(NameAndKindChangesTest, ARenameOntoTheNameOfADownloadPlacedWhileTheRenamesHalvesCameApartIsSent) {
  SeedFile("b.txt", "mine");
  SplitMonitorRenames(true);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_GT(RemoteAddFile("a.txt", "the web's"), 0);
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_EQ("the web's", ReadLocal("a.txt"));
  SplitMonitorRenames(false);
  RemoveLocal("a.txt");
  ASSERT_TRUE(RunUntilIdle());
  RenameLocal("b.txt", "a.txt");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(0, RemoteId("b.txt"));
  EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex("mine")]);
}

// A new file renamed here (in letter case, or to another name) while the
// answer to its upload's end comes: the task took the service's id while
// the rename was handled under the id it had, and the rename, saved under
// that id, was lost (or the task under its new id was taken for another
// file of the name, and the renamed one deleted). The next edit then went
// out as a new file (found by the randomised two-client test, seed 1019).
TEST_F(NameAndKindChangesTest, ANewFileRenamedWhileItsUploadsEndIsAnsweredKeepsItsNewName) {
  const struct {
    const char* from;
    const char* to;
  } kCases[] = {{"notes", "Notes"}, {"a.txt", "b.txt"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.to);
    const std::string content = std::string("made here: ") + c.from, edit = content + " and edited";
    THeldGate gate([&] { Service().SetAfterAnswer({}); });
    ASSERT_TRUE(WriteWithUploadEndHeld(c.from, content, gate));
    // The service renames the file; before the answer goes back, the
    // upload's end is let go and runs as far as it can.
    Service().SetAfterAnswer([&](const std::string& op) {
      if (op != "renameFileEx") return;
      const uint64_t ended = SyncUploadsEnded();
      gate.Open();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < until && SyncUploadsEnded() == ended &&
             Folder()->csSyncQueueThread.TEST_Blocked() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    RenameLocal(c.from, c.to);
    const bool handled = WaitForMonitor() && RunQueuePass();
    gate.Open();
    ASSERT_TRUE(handled);
    ASSERT_TRUE(Synced());
    std::unique_ptr<TSyncTask> task = Sync().List.GetSTask(c.to, Root(), true, satBoth);
    ASSERT_TRUE(task);
    EXPECT_EQ(c.to, task->name);
    EXPECT_GT(task->id, 0);
    WriteLocal(c.to, edit);
    ASSERT_TRUE(Synced());
    EXPECT_EQ(edit, ReadLocal(c.to));
    EXPECT_EQ(0, ServiceFilesByContent()[fakeservice::Md5Hex(content)]);
    EXPECT_EQ(1, ServiceFilesByContent()[fakeservice::Md5Hex(edit)]);
  }
}

// The web renames or deletes a new file whose upload ended on the service
// while the answer to its end has not come (in the randomised test this
// computer was stopped first and its transfer resumed late). The history
// found no task of the file's id and passed over the record; the task took
// the id when the answer came, and the file stayed here under its old name
// (found by the randomised two-client test, seed 655).
TEST_F(NameAndKindChangesTest, TheWebsRenameOrDeletionOfANewFileWhoseUploadsEndIsUnansweredReachesIt) {
  SeedFolder("sub dir");
  Options().Sync.DeleteOnLocal = sdlYes;
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "renamed");
    const std::string name = deleted ? "b.txt" : "a.txt", rel = "sub dir/" + name;
    const std::string content = "sent in full: " + name;
    THeldGate gate([&] { Service().SetAfterAnswer({}); });
    ASSERT_TRUE(WriteWithUploadEndHeld(rel, content, gate));
    ASSERT_TRUE(deleted ? RemoteDelete(rel) : RemoteRename(rel, "24 Readme " + name));
    const bool passed = RunHistoryPass();
    gate.Open();
    ASSERT_TRUE(passed);
    EXPECT_TRUE(Synced());
    EXPECT_FALSE(LocalTree().count(rel));
    EXPECT_EQ(!deleted, LocalTree().count("sub dir/24 Readme " + name) == 1);
  }
}

// The same while the upload is unfinished on the service: its cancellation
// waits in the queue (in the randomised test it raced the start-up
// comparison that made the folder), the unfinished file still held the name,
// and the folder was refused and excluded (found by the randomised
// two-client test, seed 213).
TEST_F(NameAndKindChangesTest, AFolderInThePlaceOfANewFileWhoseUploadIsUnfinishedIsMade) {
  const int64_t dir = SeedFolder("sub dir");
  // Whatever the outcome, nothing held outlives the test's locals.
  THeldGate gate([&] { Sync().Process->CancelUploadFileQueue().WaitIdle(); });
  // The segment's post is held: the service has the unfinished file.
  fakeservice::TFakeAccount::TSegmentFault held;
  held.Before = [&] { gate.Hold(); };
  Service().SetSegmentFault(1, held);
  // So is the queue's cancellation; it goes out once released.
  Sync().Process->CancelUploadFileQueue().SetSender([&](int64_t id) {
    gate.WaitOpen();
    CommonMyWeb()->uploadCancelFile(id);
  });
  Start();
  WriteLocal("sub dir/14 x y z.md", std::string(5000, 'n'));
  // Not idle: the transfer waits for its answer.
  (void)RunUntilIdle(std::chrono::seconds(3));
  ASSERT_TRUE(gate.WaitReached(std::chrono::seconds(30))) << "the upload did not reach the service";
  RemoveLocal("sub dir/14 x y z.md");
  MakeLocalDir("sub dir/14 x y z.md");
  WriteLocal("sub dir/14 x y z.md/b c.txt", "inside");
  const bool handled = WaitForMonitor() && RunQueuePass();
  const TTree service = ServiceTree();
  gate.Open();
  ASSERT_TRUE(handled);
  ASSERT_TRUE(service.count("sub dir/14 x y z.md"));
  EXPECT_FALSE(service.at("sub dir/14 x y z.md").IsFile);
  ASSERT_TRUE(Synced());
  for (const auto& item : Service().Children(dir)) EXPECT_FALSE(item.Incomplete) << item.Name;
}


// A new file deleted here while its upload's slot was asked for: the answer
// came after the task had ended, so the session it opened stayed on the
// service, its unfinished file holding the name, and nothing here knew of
// it; a folder made in the file's place was refused until excluded (found
// by the randomised two-client test, seed 568).
TEST_F(NameAndKindChangesTest, AFolderInThePlaceOfANewFileDeletedWhileItsUploadSlotWasAskedForIsMade) {
  const int64_t dir = SeedFolder("sub dir");
  THeldGate gate([&] { Service().SetAfterAnswer({}); });
  // The slot's answer is held once the service has opened the session.
  Service().SetAfterAnswer([&](const std::string& op) {
    if (op == "simpleUploadStarts") gate.Hold();
  });
  DeleteNewFileWhileItsUploadIsHeldThenMakeAFolderThere(dir, gate);
}

// A new file deleted here after the transfer scheduler had read its upload
// as ready and before the upload's thread began: the deletion found no
// running transfer and ended the stored one only, so the thread ran on for
// a task gone and opened a session whose unfinished file held the name on
// the service; a folder made in the file's place was refused until excluded
// (found by the randomised two-client test, seed 524).
TEST_F(NameAndKindChangesTest, AFolderInThePlaceOfANewFileDeletedAsItsUploadWasStartingIsMade) {
  const int64_t dir = SeedFolder("sub dir");
  TFileTransferMaker made;
  THeldGate gate([&] { SetFileTransferMaker(made); });
  // The scheduler is held as it makes the upload's transfer, before the
  // thread runs.
  made = SetFileTransferMaker([&](const TDownloadTask& task, TProcessType p) {
    if (task.Action == staUpload && task.name == "14 x y z.md") gate.Hold();
    return made(task, p);
  });
  DeleteNewFileWhileItsUploadIsHeldThenMakeAFolderThere(dir, gate);
}

// A run ended (killed) while its event-queue worker applied the event of a
// new file; the file was then replaced by a folder, and those events were
// lost with the run. At the next start the comparison left the file's task,
// the folder and what it holds to the event left in the queue, which found
// no file and told nothing more: the folder stayed only here (found by the
// randomised two-client test, seed 213). Both with the file's task the last
// run made and without.
TEST_F(NameAndKindChangesTest, AFolderThatReplacedANewFileWhoseEventALastRunLeftIsMadeAtTheStart) {
  const char* const kNames[] = {"14 x y z.md", "b c.txt"};
  for (const char* name : kNames) {
    const bool withTask = name == kNames[0];
    ASSERT_TRUE(QueueLocalEvent(shtaAdded, name));
    if (withTask) {
      TSyncTask t;
      UnsentTask(t, name, Root(), Folder()->ID, true);
      ASSERT_TRUE(t.Save(0, true));
    }
    fs::create_directories(LocalPath(name));
    std::ofstream(LocalPath(name + std::string("/inner.txt"))) << "inside " << name;
  }
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  for (const char* name : kNames) {
    EXPECT_GT(RemoteId(name + std::string("/inner.txt")), 0) << name;
    EXPECT_FALSE(Sync().List.GetSTask(name, Root(), true, satBoth)) << "the file's task stayed: " << name;
  }
}


// A file's removal waits in the queue, with a file's arrival at its name
// after it, while the web's folder of that name came down here (the file
// renamed there was set aside meanwhile). The removal names no kind, and the
// arrival was taken for the item standing there now: the folder was deleted
// on the service and stayed here alone (found by the randomised two-client
// test, seed 851).
TEST_F(NameAndKindChangesTest, AFolderStandingAtTheNameOfARemovalWithAFilesArrivalAfterItStays) {
  SeedFolder("data.bin");
  SeedFile("data.bin/inner.txt", "in the web's folder");
  ASSERT_TRUE(QueueLocalEvent(shtaDeleted, "data.bin", true));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, "70 Readme", true));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, "data.bin", true));
  Start();
  ASSERT_TRUE(Synced());
  EXPECT_GT(RemoteId("data.bin/inner.txt"), 0);
}

// A run ended (killed) after the monitor stored the events of a file
// replaced by a folder holding a new file, and before it stored those of
// that new file replaced by a folder in turn: the next start handles the
// outer folder's event while the inner file's event still waits. That event
// names a file; the folder now at its place, which no event names, was
// taken for the file's and passed over, and what it holds stayed only here
// (found by the randomised two-client test, seed 324).
TEST_F(NameAndKindChangesTest, AFolderAtThePlaceOfAQueuedNewFileIsSentWithItsOuterFolder) {
  SeedFile("notes", "the file that a folder replaced");
  ASSERT_TRUE(QueueLocalEvent(shtaDeleted, "notes", true));
  ASSERT_TRUE(QueueLocalEvent(shtaAdded, "notes", false));
  ASSERT_TRUE(QueueLocalEvent(shtaAdded, "notes/b c.txt"));
  fs::remove(LocalPath("notes"));
  fs::create_directories(LocalPath("notes/b c.txt"));
  std::ofstream(LocalPath("notes/b c.txt/x y z.md")) << "the inner folder's file";
  Start();
  ASSERT_TRUE(Synced());
  EXPECT_GT(RemoteId("notes/b c.txt/x y z.md"), 0);
}

// A run ended (killed) right after the monitor stored the removal of an item
// that another then replaced under its name, before it stored the new item's
// arrival. A stored removal names no kind, so the start's comparison leaves
// whatever stands at the name, and all it holds, to the worker, and the
// worker deleted the old item's task (when there was one) and dropped the
// event: the new item never got a task and stayed only here (found by the
// randomised two-client test, seeds 268, 380 and 514).
TEST_F(NameAndKindChangesTest, AnItemAtTheNameOfAQueuedRemovalAsTheRunEndedIsSent) {
  // A file replaced by a folder, a folder by a file, a file that no task
  // knew yet (the run ended before it stored its arrival) by a folder, and a
  // folder by a new folder of its name; and a file renamed in letter case,
  // then replaced by a folder, the rename's events stored before the removal.
  const std::string remade = "\xC3\x9C" "ber";
  SeedFile("B c.txt", "renamed, then replaced");
  SeedFile("a.txt", "the file that a folder replaced");
  SeedFolder("docs");
  SeedFile("docs/x y z.md", "in the folder that a file replaced");
  SeedFolder(remade);
  SeedFile(remade + "/old.txt", "in the folder made anew");
  fs::remove(LocalPath("a.txt"));
  fs::create_directories(LocalPath("a.txt"));
  std::ofstream(LocalPath("a.txt/a.txt")) << "the new folder's file";
  fs::remove_all(LocalPath("docs"));
  std::ofstream(LocalPath("docs")) << "the file in the folder's place";
  fs::create_directories(LocalPath("notes"));
  std::ofstream(LocalPath("notes/b c.txt")) << "in the folder of an unknown file's name";
  fs::remove_all(LocalPath(remade));
  fs::create_directories(LocalPath(remade));
  std::ofstream(LocalPath(remade + "/new.txt")) << "in the new folder";
  fs::remove(LocalPath("B c.txt"));
  fs::create_directories(LocalPath("b c.txt"));
  std::ofstream(LocalPath("b c.txt/x y z.md")) << "in the folder that took the renamed file's place";
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, "B c.txt"));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, "b c.txt"));
  ASSERT_TRUE(QueueLocalEvent(shtaDeleted, "b c.txt"));
  for (const char* name : {"a.txt", "notes"}) ASSERT_TRUE(QueueLocalEvent(shtaDeleted, name, true));
  for (const std::string& name : {std::string("docs"), remade}) ASSERT_TRUE(QueueLocalEvent(shtaDeleted, name, false));
  RestartEngine();
  // The comparison first, as when it starts before the worker's pass.
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  const TTree service = ServiceTree();
  EXPECT_TRUE(service.count("a.txt/a.txt"));
  EXPECT_TRUE(service.count("notes/b c.txt"));
  ASSERT_TRUE(service.count("docs"));
  EXPECT_TRUE(service.at("docs").IsFile);
  EXPECT_FALSE(service.count("docs/x y z.md"));
  EXPECT_TRUE(service.count(remade + "/new.txt"));
  EXPECT_FALSE(service.count(remade + "/old.txt"));
  EXPECT_TRUE(service.count("b c.txt/x y z.md"));
  EXPECT_FALSE(service.count("B c.txt"));
}

// Items moved into a folder and straight back as the run was ended: the
// last run stored the move's events, those of the way back were lost with
// it. At the next start the move was applied though the item stood at its
// old place, and nothing told of the way back: a synced item stayed in the
// folder on the service, a new file (made right before, its event stored
// too) was taken for made and removed and never sent (found by the
// randomised two-client test, seed 409).
// A new item never sent, moved away in a run that ended before handling
// the move and moved back while the client was down (or removed and made
// again): the comparison at the start leaves the item to the event that
// names its place, and that event, a removal, found no task and was
// dropped; the item was never sent (found by the randomised two-client
// test, seed 1093). The monitor stores a removal of either kind, or of a
// kind it could not check.
TEST_F(NameAndKindChangesTest, ANewItemWhoseOnlyLeftEventIsItsRemovalIsSentAtTheStart) {
  const std::string dir = "e\xCC\x81t\xC3\xA9";
  SeedFolder(dir);
  SeedFolder(dir + "/\xC3\x9C" "ber");
  const struct {
    const char* item;  // in dir/Über
    bool isFile;
    bool unknown;         // the removal's kind not checked
    const char* arrival;  // in dir, where the left events take it; "" for none
  } kCases[] = {
      {"b c.txt", true, false, "b c.txt"},
      {"notes", true, true, "notes"},
      {"Readme", true, true, ""},
      {"zeta", false, false, ""},
  };
  for (const auto& c : kCases) {
    const std::string rel = dir + "/\xC3\x9C" "ber/" + c.item;
    if (c.isFile) {
      std::ofstream(LocalPath(rel)) << "never sent: " << c.item;
    } else {
      fs::create_directories(LocalPath(rel));
      std::ofstream(LocalPath(rel + "/x y z.md")) << "inside";
    }
    TSyncQueueTask removal = synctest::QueuedEvent(shtaDeleted, LocalPath(dir + "/\xC3\x9C" "ber"), c.item, c.isFile);
    removal.SFolderID = Folder()->ID;
    removal.Time = Now();
    removal.Unknown = c.unknown;
    ASSERT_TRUE(TSyncQueue().SaveTask(removal));
    if (*c.arrival) ASSERT_TRUE(QueueLocalEvent(shtaAdded, dir + "/" + c.arrival, c.isFile));
  }
  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  for (const auto& c : kCases) EXPECT_GT(RemoteId(dir + "/\xC3\x9C" "ber/" + c.item), 0) << c.item;
}

TEST_F(NameAndKindChangesTest, AnItemMovedAwayAndBackAsTheRunEndedStaysWhereItIs) {
  SeedFolder("ÜBer");
  const int64_t notes = SeedFile("notes", std::string(33158, 'n'));
  const int64_t docs = SeedFolder("docs");
  SeedFile("docs/a.txt", "inside");
  std::ofstream(LocalPath("b c.txt")) << "made right before";
  const struct {
    TSyncHistoryTaskAction action;
    const char* dir;
    const char* name;
    bool isFile;
  } kEvents[] = {
      {shtaAdded, "", "b c.txt", true},
      {shtaDeleted, "", "b c.txt", true},  {shtaAdded, "ÜBer", "b c.txt", true},
      {shtaDeleted, "", "notes", true},    {shtaAdded, "ÜBer", "notes", true},
      {shtaDeleted, "", "docs", false},    {shtaAdded, "ÜBer", "docs", false},
  };
  for (const auto& x : kEvents)
    ASSERT_TRUE(QueueLocalEvent(x.action, *x.dir ? std::string(x.dir) + "/" + x.name : x.name, x.isFile));
  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  EXPECT_EQ(notes, RemoteId("notes"));
  EXPECT_EQ(docs, RemoteId("docs"));
  EXPECT_GT(RemoteId("b c.txt"), 0);
}

// The last run stored an event of a file's arrival or change (a download
// put it in place, and the monitor read the halves of that rename apart)
// and was killed before it stored the user's rename and append right after.
// At the start the file is gone from its name with that event still
// waiting: the worker drops it, as the file is gone, and nothing else tells
// of the file's leaving. Its name leaves the service, and the renamed file is
// sent (found by the randomised two-client test, seed 854: the old name
// stayed on the service and never came back here).
TEST_F(NameAndKindChangesTest, AFileRenamedAfterAnEventOfItsArrivalWasStoredAsTheRunEndedLeavesItsName) {
  const struct {
    const char* from;
    const char* to;
    TSyncHistoryTaskAction stored;
  } kCases[] = {{"a.txt", "Readme", shtaAdded}, {"b.txt", "notes", shtaUpdated}};
  for (const auto& c : kCases) SeedFile(c.from, "");
  for (const auto& c : kCases) {
    fs::rename(LocalPath(c.from), LocalPath(c.to));
    std::ofstream(LocalPath(c.to), std::ios::app) << std::string(37464, 'r');
    ASSERT_TRUE(QueueLocalEvent(c.stored, c.from));
  }
  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  EXPECT_TRUE(Synced());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(0, RemoteId(c.from));
    EXPECT_NE(0, RemoteId(c.to));
  }
}

// A run ended (killed) after it stored the answer to a new file's slot
// request and before its transfer took it: the service holds the session's
// unfinished file, and only that stored answer names it. The file was then
// replaced by a folder. With the file's transfer and task the last run left,
// with the stored answer alone (their transfer gone), and with an answer an
// older batch asked for a download: the folder is made and no unfinished
// file stays (found by the randomised two-client test, seeds 324 and 1040).
TEST_F(NameAndKindChangesTest, AFolderInThePlaceOfANewFileWhoseSlotAnswerALastRunLeftIsMade) {
  const int64_t dir = SeedFolder("notes");
  // The last: an older run's batch asked a slot for a download too.
  const char* const kNames[] = {"b c.txt", "x y z.md", "a.txt"};
  for (const char* name : kNames) {
    const bool withTransfer = name == kNames[0], forDownload = name == kNames[2];
    const int64_t session = Service().StartNewFile(dir, name, 4315, "pc");
    ASSERT_GT(session, 0) << name;
    TDownloadTask upload;
    upload.id = forDownload ? 1000 : Sync().List.getNextCurLocalID();
    upload.isFile = true;
    upload.name = name;
    upload.directory = LocalPath("notes");
    upload.parentID = dir;
    upload.Action = forDownload ? staDownload : staUpload;
    upload.Status = dtsStoped;
    upload.FileSize = 4315;
    if (forDownload) ASSERT_TRUE(DB().AddItem(upload)) << name;
    if (withTransfer) {
      ASSERT_TRUE(DB().AddItem(upload)) << name;
      TSyncTask t;
      UnsentTask(t, name, LocalPath("notes"), dir, true);
      t.size = 4315;
      t.DTask_id = upload.id;
      ASSERT_TRUE(t.Save(0, true)) << name;
    }
    TFileUploadInfoEx answer;
    answer.fileId = session;
    answer.uploadUrl = "http://127.0.0.1:1/upload/form?key=left";
    answer.DTaskId = upload.id;
    answer.UploadParam.DirId = dir;
    answer.UploadParam.FileName = name;
    answer.UploadParam.FullSize = 4315;
    answer.UploadParam.DTaskID = upload.id;
    ASSERT_TRUE(DB().AddItem(answer)) << name;
    fs::create_directories(LocalPath(std::string("notes/") + name));
    std::ofstream(LocalPath(std::string("notes/") + name + "/inner.txt")) << "inside " << name;
  }
  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  for (const char* name : kNames) EXPECT_GT(RemoteId(std::string("notes/") + name + "/inner.txt"), 0) << name;
  for (const auto& item : Service().Children(dir)) EXPECT_FALSE(item.Incomplete) << item.Name;
}

// A new file's upload asks for the slots of the waiting uploads with its
// own. A download waiting to start was asked for too, under its file's name
// in the folder its task knows: the web had moved the file away, so the
// service opened a session there that no transfer ever took, and its
// unfinished file held the name; a folder made here at that name was
// refused until excluded (found by the randomised two-client test, seed
// 1040).
TEST_F(NameAndKindChangesTest, ADownloadWaitingWhileSlotsAreAskedForHoldsNoNameOnTheService) {
  SeedFolder("sub dir");
  const std::string name = "\xC3\x96l.txt";
  const int64_t id = SeedFile(name, "the first version");
  ASSERT_TRUE(Synced());
  // Downloads wait, ready, until let start. The load thread reads the job
  // count only while the switch is off: it is set before the switch goes
  // off and left alone once it is on again.
  struct TDownloadsHeld {
    TDownloadsHeld() {
      Options().Download.JobsCount = 0;
      DownloadOptMan().Enabled = false;
    }
    ~TDownloadsHeld() { Let(); }
    void Let() { DownloadOptMan().Enabled = true; }
  } held;
  ASSERT_TRUE(RemoteUpdate(name, "the web's second version"));
  ASSERT_TRUE(RunHistoryPass());
  std::unique_ptr<TDownloadTask> waiting = DB().GetDTaskById(id, true);
  ASSERT_TRUE(waiting);
  ASSERT_EQ(staDownload, waiting->Action);
  ASSERT_EQ(dtsReady, waiting->Status);
  // Read by the history only later.
  ASSERT_TRUE(RemoteMove(name, "sub dir"));
  SetLocalFileQuietPeriod(0);
  WriteLocal("b c.txt", std::string(3000, 'b'));
  ASSERT_TRUE(WaitForMonitor() && RunQueuePass());
  ASSERT_TRUE(WaitUntil([&] { return RemoteId("b c.txt") > 0; })) << "the new file was not sent";
  held.Let();
  ASSERT_TRUE(Synced());
  for (const auto& item : Service().Children(Service().RootId()))
    EXPECT_FALSE(item.Incomplete) << item.Name;
  MakeLocalDir(name);
  WriteLocal(name + "/inner.txt", "inside");
  ASSERT_TRUE(Synced());
  EXPECT_GT(RemoteId(name + "/inner.txt"), 0);
}


// A file renamed only in letter case, and edited, as the run ended: the
// edit's event under the old name was stored, the rename's was lost. At the
// next start that event finds nothing under the old name; the rename is
// still sent, then the edit, for a file the service has and for a new one
// never sent (found by the randomised two-client test, seed 111).
TEST_F(NameAndKindChangesTest, ACaseOnlyRenameLostWithTheLastRunIsSentThoughAnEventOfTheOldNameWaits) {
  const int64_t synced = SeedFile("Notes.md", "old notes");
  TSyncTask fresh;
  UnsentTask(fresh, "Readme", Root(), Folder()->ID, true);
  fresh.size = 10;
  fresh.md5 = fakeservice::Md5Hex("old readme");
  ASSERT_TRUE(fresh.Save(0, true));
  const struct {
    const char* from;
    const char* to;
  } kRenamed[] = {{"Notes.md", "notes.md"}, {"Readme", "readme"}};
  for (const auto& r : kRenamed) {
    ASSERT_TRUE(QueueLocalEvent(shtaUpdated, r.from));
    std::ofstream(LocalPath(r.from), std::ios::binary | std::ios::trunc) << "edited " << r.to;
    fs::rename(LocalPath(r.from), LocalPath(r.to));
  }
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  EXPECT_EQ(synced, RemoteId("notes.md"));
  const TTree service = ServiceTree();
  for (const auto& r : kRenamed) {
    ASSERT_TRUE(service.count(r.to)) << r.to;
    EXPECT_EQ(fakeservice::Md5Hex(std::string("edited ") + r.to), service.at(r.to).Md5) << r.to;
  }
}

// A folder renamed only in letter case while the client was down, and a
// folder inside it renamed as the client starts: the comparison's tasks
// still spell the outer folder the old way while the inner rename's event
// waits under the new spelling. What the inner folder holds was taken for
// deleted and sent again as new (in the randomised test the inner folder
// too, and the web's new file in it stayed only on the service; found by
// seed 166).
TEST_F(NameAndKindChangesTest, ARenameInsideAFolderRenamedInCaseWhileTheClientWasDownStaysARename) {
  SeedFolder("Über");
  const int64_t inner = SeedFolder("Über/zeta");
  const int64_t file = SeedFile("Über/zeta/Ärger.txt", "inside");
  ASSERT_GT(RemoteAddFile("Über/zeta/98 Readme", "from the web"), 0);
  fs::rename(LocalPath("Über"), LocalPath("ÜBer"));
  fs::rename(LocalPath("ÜBer/zeta"), LocalPath("ÜBer/sub dir"));
  // The rename's events, as the monitor stores them.
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, "ÜBer/zeta", false));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, "ÜBer/sub dir", false));
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  EXPECT_EQ(inner, RemoteId("ÜBer/sub dir"));
  EXPECT_EQ(file, RemoteId("ÜBer/sub dir/Ärger.txt"));
  EXPECT_TRUE(fs::is_regular_file(LocalPath("ÜBer/sub dir/98 Readme")));
}

// An item renamed here only in letter case that the web moves before the
// rename's event is applied: the move takes it from where it stands, and
// the rename made here still reaches the service. Left behind, the folder
// was sent as a new one and the moved one never came down (found by the
// randomised two-client test, seed 173).
TEST_F(NameAndKindChangesTest, AnItemRenamedHereInCaseThatTheWebMovesKeepsBothChanges) {
  SeedFolder("sub dir");
  const int64_t folder = SeedFolder("sub dir/Docs");
  const int64_t inner = SeedFile("sub dir/Docs/Readme", "inside");
  const int64_t file = SeedFile("sub dir/Notes.md", "notes");
  const struct {
    const char* from;
    const char* to;
    bool isFile;
  } kRenamed[] = {{"Docs", "docs", false}, {"Notes.md", "notes.md", true}};
  // The renames' events wait in the queue, as the monitor stores them.
  for (const auto& r : kRenamed) {
    fs::rename(LocalPath(std::string("sub dir/") + r.from), LocalPath(std::string("sub dir/") + r.to));
    ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, std::string("sub dir/") + r.from, r.isFile));
    ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, std::string("sub dir/") + r.to, r.isFile));
    ASSERT_TRUE(RemoteMove(std::string("sub dir/") + r.from, ""));
  }
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(Synced());
  EXPECT_EQ(folder, RemoteId("docs"));
  EXPECT_EQ(inner, RemoteId("docs/Readme"));
  EXPECT_EQ(file, RemoteId("notes.md"));
  EXPECT_EQ(4u, ServiceTree().size());
}

// Items renamed here only in letter case as the run ended (the rename's
// event went with it) that the web deletes: the deletion finds them under
// the name they have here, and an edit made here is kept as a new file, as
// when the rename reaches the service after the deletion. The renamed file
// stayed only here (found by the randomised two-client test, seed 111).
TEST_F(NameAndKindChangesTest, ItemsRenamedInCaseWithTheirEventLostMeetTheWebsDeletion) {
  Options().Sync.DeleteOnLocal = sdlYes;
  SeedFile("92 data.bin", "data");
  SeedFolder("Docs");
  SeedFile("Docs/inner.txt", "inner");
  SeedFile("notes", "notes");
  const struct {
    const char* from;
    const char* to;
  } kRenamed[] = {{"92 data.bin", "92 Data.bin"}, {"Docs", "docs"}, {"notes", "Notes"}};
  for (const auto& r : kRenamed) {
    fs::rename(LocalPath(r.from), LocalPath(r.to));
    ASSERT_TRUE(RemoteDelete(r.from)) << r.from;
  }
  std::ofstream(LocalPath("Notes"), std::ios::binary | std::ios::trunc) << "edited here";
  Start();
  ASSERT_TRUE(Synced());
  const TTree service = ServiceTree();
  ASSERT_EQ(1u, service.size());
  ASSERT_TRUE(service.count("Notes"));
  EXPECT_EQ(fakeservice::Md5Hex("edited here"), service.at("Notes").Md5);
}

// A comparison at the start lists the disk while an event-queue pass runs,
// then waits for that pass, which applies the user's rename of a file in
// letter case made after the listing: the listing's old spelling is no
// rename to send. Taken for one, it renamed the task and the service's item
// back while the disk kept the new name (found by the randomised two-client
// test, seed 1017). Rows: a synced file, and a new one the pass has just
// added.
TEST_F(NameAndKindChangesTest, ACaseRenameAppliedAfterAComparisonListedTheDiskIsNotTurnedBack) {
  for (const std::string dir : {"synced", "new"}) {
    SeedFolder(dir);
    SeedFile(dir + "/b.txt", "held");
    SeedFile(dir + "/d.txt", "after");
  }
  SeedFile("synced/a.txt", "renamed in case");
  SetLocalFileQuietPeriod(0);
  Start();
  for (const bool synced : {true, false}) {
    SCOPED_TRACE(synced ? "synced file" : "new file");
    const std::string dir = synced ? "synced" : "new";
    if (!synced) {
      WriteLocal(dir + "/a.txt", "renamed in case");
      ASSERT_TRUE(WaitForMonitor());
    }
    // The pass holds the folder's tasks while the service answers its
    // rename of b.txt; it goes on with the rename of d.txt.
    THeldGate pass([&] { Service().SetAfterAnswer({}); });
    Service().SetAfterAnswer([&](const std::string& op) {
      if (op == "renameFileEx" && !pass.Reached()) pass.Hold();
    });
    ASSERT_TRUE(HoldMonitorReading(true));
    RenameLocal(dir + "/b.txt", dir + "/c.txt");
    RenameLocal(dir + "/d.txt", dir + "/e.txt");
    ASSERT_TRUE(HoldMonitorReading(false));
    ASSERT_TRUE(WaitForMonitor());
    ASSERT_TRUE(WaitUntil([&] {
      if (synctest::EngineQuiet() && !synctest::QueueEmpty()) StartQueue(*Folder());
      return pass.Reached();
    }));
    std::string error;
    ASSERT_TRUE(FolderAnalysis(*Folder())->Start(0, false, false, error)) << error;
    // Listed, and waiting for the pass.
    ASSERT_TRUE(WaitUntil([&] { return Folder()->csSTasks.TEST_Blocked() > 0; }));
    RenameLocal(dir + "/a.txt", dir + "/A.txt");
    // The monitor stores the rename as soon as the pass lets go of the queue.
    ASSERT_TRUE(WaitUntil([&] { return DBQueryLock(tlSyncQueue).TEST_Blocked() > 0; }));
    pass.Open();
    ASSERT_TRUE(WaitUntil([&] { return !FolderAnalysis(*Folder())->Running(); }));
    ASSERT_TRUE(Synced());
    const TTree service = ServiceTree();
    EXPECT_TRUE(service.count(dir + "/A.txt"));
    EXPECT_FALSE(service.count(dir + "/a.txt"));
    EXPECT_TRUE(fs::exists(LocalPath(dir + "/A.txt")));
  }
}

// Renames stored by a run that ended before they were applied, and the
// item renamed back while nothing watched (in letter case only, the seed's
// shape: there and back, then there again): the stored renames were all
// sent, so the service's name ended as the one the item left, and the
// item stayed here under its name with no task while the web's edit came
// down beside it (found by the randomised two-client test, seed 171).
TEST_F(NameAndKindChangesTest, StoredRenamesOfAnItemRenamedBackWhileDownLeaveItsName) {
  const struct {
    const char* seeded;
    std::vector<std::pair<const char*, const char*>> stored;
    const char* onDisk;
  } kCases[] = {
      {"x y z.md", {{"x y z.md", "X y z.md"}, {"X y z.md", "x y z.md"}}, "X y z.md"},
      {"a.txt", {{"a.txt", "b.txt"}}, "a.txt"},
  };
  std::vector<int64_t> ids;
  for (const auto& c : kCases) ids.push_back(SeedFile(c.seeded, std::string(23103, 'a')));
  for (const auto& c : kCases) {
    for (const auto& [from, to] : c.stored) {
      ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, from));
      ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, to));
    }
    if (std::string(c.onDisk) != c.seeded) fs::rename(LocalPath(c.seeded), LocalPath(c.onDisk));
    ASSERT_TRUE(RemoteUpdate(c.seeded, std::string("the web's edit of ") + c.seeded));
  }
  RestartEngine();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  const TTree local = LocalTree();
  EXPECT_EQ(std::size(kCases), local.size());
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const std::string name = kCases[i].onDisk;
    EXPECT_EQ(ids[i], RemoteId(name)) << name;
    ASSERT_TRUE(local.count(name)) << name;
    EXPECT_EQ(fakeservice::Md5Hex(std::string("the web's edit of ") + kCases[i].seeded), local.at(name).Md5) << name;
  }
}

// A file renamed, then renamed again in letter case only, as the run was
// ended: the last run stored the first rename's events and lost those of the
// second. At the next start the comparison took the file, under a spelling
// no event named, for a new one and sent it, while the first rename gave
// the old task the event's spelling of that name: two tasks held one file,
// and the web's deletion of the old one then removed the new one's file here
// (found by the randomised two-client test, seed 2158).
TEST_F(NameAndKindChangesTest, ARenameFollowedByALostCaseRenameKeepsTheFileItsOwnItem) {
  Options().Sync.DeleteOnLocal = sdlYes;
  const int64_t id = SeedFile("a.txt", "renamed twice");
  fs::rename(LocalPath("a.txt"), LocalPath("Data.bin"));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, "a.txt"));
  ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, "data.bin"));
  RestartEngine();
  // The comparison first, as when it starts before the worker's pass.
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  const TTree service = ServiceTree();
  ASSERT_EQ(1u, service.size());
  ASSERT_TRUE(service.count("Data.bin"));
  EXPECT_EQ(id, RemoteId("Data.bin"));

  // The web deletes it: its deletion takes the one file here.
  ASSERT_TRUE(RemoteDelete("Data.bin"));
  ASSERT_TRUE(RunHistoryPass());
  ASSERT_TRUE(Synced());
  EXPECT_FALSE(fs::exists(LocalPath("Data.bin")));
  EXPECT_TRUE(ServiceTree().empty());
}

}  // namespace

// Items renamed here only in letter case whose rename the monitor told as a
// removal and an addition (its halves came apart): the removal is the
// rename. Taken for a deletion, a folder the web had just moved a file into
// came back under its old spelling beside the renamed one for that unseen
// content (found by the randomised two-client test, seed 779); without such
// content, the items went to the service's bin and came back as new ones.
TEST_F(NameAndKindChangesTest, AnItemRenamedInCaseToldAsARemovalAndAnAdditionIsRenamed) {
  const struct {
    const char* from;
    const char* to;
    bool isFile;
    const char* webFileMovedIn;  // into the folder, before its rename is applied
  } kCases[] = {
      {"notes", "Notes", false, "Ärger.txt"},
      {"docs", "DOCS", false, nullptr},
      {"readme.md", "Readme.md", true, nullptr},
  };
  std::map<std::string, int64_t> ids;
  for (const auto& c : kCases) {
    if (c.isFile) {
      ids[c.to] = SeedFile(c.from, "the file");
      continue;
    }
    ids[c.to] = SeedFolder(c.from);
    ids[std::string(c.to) + "/inner.txt"] = SeedFile(std::string(c.from) + "/inner.txt", "inside");
    if (c.webFileMovedIn) SeedFile(c.webFileMovedIn, "the web's file");
  }
  for (const auto& c : kCases) {
    fs::rename(LocalPath(c.from), LocalPath(c.to));
    ASSERT_TRUE(QueueLocalEvent(shtaDeleted, c.from, c.isFile));
    ASSERT_TRUE(QueueLocalEvent(shtaAdded, c.to, c.isFile));
    if (c.webFileMovedIn) ASSERT_TRUE(RemoteMove(c.webFileMovedIn, c.from));
  }
  Start();
  ASSERT_TRUE(Synced());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.to);
    EXPECT_FALSE(fs::exists(LocalPath(c.from)));
    if (c.webFileMovedIn)
      EXPECT_EQ("the web's file", ReadLocal(std::string(c.to) + "/" + c.webFileMovedIn));
  }
  for (const auto& [rel, id] : ids) EXPECT_EQ(id, RemoteId(rel)) << rel;
}

// A file replaced here by a folder of its name, and the folder renamed in
// letter case, all still queued (the client restarted): the file's removal
// was applied to the folder, which the web had just moved a file into, and
// the folder came back under its old spelling beside the renamed one for
// that unseen content (found by the randomised two-client test, seed 779).
TEST_F(NameAndKindChangesTest, AFileRemovalQueuedBeforeTheFolderThatReplacedItWasRenamedInCaseLeavesTheFolder) {
  for (const bool renameQueued : {true, false}) {
    SCOPED_TRACE(renameQueued ? "the rename's events queued" : "the rename's events not stored yet");
    const std::string from = renameQueued ? "notes" : "docs", to = renameQueued ? "Notes" : "DOCS";
    const std::string web = renameQueued ? "Ärger.txt" : "Öl.txt";
    const int64_t folder = RemoteAddFolder(from);
    const int64_t inner = RemoteAddFile(from + "/" + from, "inside");
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_GT(RemoteAddFile(web, "the web's file"), 0);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(HoldMonitorReading(true));
    fs::rename(LocalPath(from), LocalPath(to));
    // The removal of the file the folder replaced, the folder's making, and
    // its rename in letter case, as the monitor stored them.
    ASSERT_TRUE(QueueLocalEvent(shtaDeleted, from, true));
    ASSERT_TRUE(QueueLocalEvent(shtaAdded, from, false));
    ASSERT_TRUE(QueueLocalEvent(shtaAdded, from + "/" + from, true));
    const auto rename = [&] {
      ASSERT_TRUE(QueueLocalEvent(shtaRenamedOld, from, false));
      ASSERT_TRUE(QueueLocalEvent(shtaRenamedNew, to, false));
    };
    if (renameQueued) rename();
    ASSERT_TRUE(RemoteMove(web, from));
    ASSERT_TRUE(RunQueuePass());
    if (!renameQueued) rename();
    ASSERT_TRUE(HoldMonitorReading(false));
    ASSERT_TRUE(Synced());
    EXPECT_FALSE(fs::exists(LocalPath(from)));
    EXPECT_EQ("the web's file", ReadLocal(to + "/" + web));
    EXPECT_EQ(folder, RemoteId(to));
    EXPECT_EQ(inner, RemoteId(to + "/" + from));
  }
}

// The same events left by a run that ended after the folder was renamed,
// the rename's events lost with it: nothing will tell where it went. To
// another name, the removal is the old name's; kept, the service held the
// folder under both names (seed 118). In letter case, the folder keeps its
// id under the new spelling.
TEST_F(NameAndKindChangesTest, AFileRemovalQueuedBeforeTheFolderThatReplacedItWasRenamedUnseenLeavesOneFolder) {
  const int64_t folder = SeedFolder("x y z.md");
  SeedFile("x y z.md/a.txt", "inside");
  const int64_t other = SeedFolder("notes");
  SeedFile("notes/a.txt", "inside");
  fs::rename(LocalPath("x y z.md"), LocalPath("zeta"));
  fs::rename(LocalPath("notes"), LocalPath("Notes"));
  for (const std::string from : {"x y z.md", "notes"}) {
    ASSERT_TRUE(QueueLocalEvent(shtaDeleted, from, true));
    ASSERT_TRUE(QueueLocalEvent(shtaAdded, from, false));
    ASSERT_TRUE(QueueLocalEvent(shtaAdded, from + "/a.txt", true));
  }
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(Synced());
  EXPECT_EQ(0, RemoteId("x y z.md"));
  EXPECT_NE(folder, RemoteId("zeta"));
  EXPECT_NE(0, RemoteId("zeta/a.txt"));
  EXPECT_EQ(0, RemoteId("notes"));
  EXPECT_NE(0, RemoteId("Notes/a.txt"));
  EXPECT_EQ(other, RemoteId("Notes"));
}

// A folder still coming down when the run ended, renamed here only in
// letter case as it ended, with a sub-folder the run made on the disk but
// never stored. The start's comparison took the folder as it stood and kept
// the service's spelling in its task, while the sub-folder was taken under
// the disk's: the rename never reached the service, the web's other file
// never came down, and a later deletion of the folder brought it back under
// the service's spelling without its sub-folder (found by the randomised
// two-client test, seed 223).
TEST_F(NameAndKindChangesTest, AFolderStillComingDownRenamedInCaseKeepsWhatItHoldsUnderOneSpelling) {
  const int64_t folder = SeedFolder("80 zeta");
  std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(false, folder);
  ASSERT_TRUE(task);
  task->Status = stsNew;
  task->Action = staDownload;
  ASSERT_TRUE(task->Save(SetOf({stpStatus, stpAction})));
  const int64_t inner = RemoteAddFolder("80 zeta/sub dir");
  ASSERT_GT(inner, 0);
  ASSERT_GT(RemoteAddFile("80 zeta/sub dir/a.txt", "from the web"), 0);
  ASSERT_GT(RemoteAddFile("80 zeta/b.txt", "made elsewhere"), 0);
  fs::create_directories(LocalPath("80 zeta/sub dir"));
  fs::rename(LocalPath("80 zeta"), LocalPath("80 Zeta"));
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(inner, RemoteId("80 Zeta/sub dir"));
  EXPECT_EQ("made elsewhere", ReadLocal("80 Zeta/b.txt"));
}
