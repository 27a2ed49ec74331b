// Renames right after a file was made, changes of a name's letter case and
// an item replaced by one of the other kind under the same name reach the
// service as the user made them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sync/uSyncQueueWorker.h"
#include "tests/fakeservice/FakeUsers.h"
#include "tests/support/SyncFixture.h"

namespace {

class NameAndKindChangesTest : public SyncFixture {
 protected:
  ::testing::AssertionResult Synced() {
    if (!RunUntilIdle()) return ::testing::AssertionFailure() << "the client did not become idle";
    return TreesMatch();
  }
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

TEST_F(NameAndKindChangesTest, ACaseOnlyRenameOfASyncedFileRenamesTheServiceItem) {
  const int64_t id = SeedFile("a.txt", "old");
  RenameLocal("a.txt", "A.txt");
  ASSERT_TRUE(Synced());
  EXPECT_EQ(id, RemoteId("A.txt"));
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
  int copies = 0;
  for (const auto& [path, entry] : ServiceTree()) copies += entry.IsFile && entry.Md5 == fakeservice::Md5Hex("made here");
  EXPECT_EQ(1, copies);
}

// A file replaced here by a folder of its name while the service holds a
// newer version this client has not brought down yet: the folder takes the
// name on both sides and that version is kept beside it as a conflicted
// copy, whether the file's deletion is handled once the folder is there or
// before (its download then held off by cut connections) (found by the
// randomised two-client test, seed 7).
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
      FSoap.SetDownloadFault({fakeservice::TDownloadFault::Close, -1});
      ASSERT_TRUE(WaitForMonitor());
      ASSERT_TRUE(RunQueuePass());
    }
    MakeLocalDir(name);
    WriteLocal(name + "/data.bin", "inside");
    FSoap.SetDownloadFault({});
    ASSERT_TRUE(Synced()) << name;
    int copies = 0;
    for (const auto& [path, entry] : ServiceTree()) copies += entry.IsFile && entry.Md5 == fakeservice::Md5Hex(web);
    EXPECT_EQ(1, copies) << name;
  }
}

// The folder that replaced a file meets the file still on the service, its
// deletion not yet sent by the delete queue: the deletion goes first and the
// folder is made (found by the randomised two-client test, seeds 7 and 20).
TEST_F(NameAndKindChangesTest, AFolderInPlaceOfAFileWhoseDeletionIsStillQueuedIsMade) {
  SeedFile("notes", "text");
  Start();
  // The delete queue's call is held until the folder has been made.
  struct THold {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Held = false, Released = false;
  };
  auto hold = std::make_shared<THold>();
  Service().SetBeforeOperation([hold](const std::string& op) {
    if (op != "deleteFile" && op != "deleteFiles") return;
    std::unique_lock<std::mutex> l(hold->Lock);
    if (hold->Held) return;
    hold->Held = true;
    hold->Changed.notify_all();
    hold->Changed.wait_for(l, std::chrono::seconds(60), [&] { return hold->Released; });
  });
  auto release = [hold] {
    std::lock_guard<std::mutex> l(hold->Lock);
    hold->Released = true;
    hold->Changed.notify_all();
  };
  struct TAtEnd {
    std::function<void()> Run;
    ~TAtEnd() { Run(); }
  } atEnd{release};
  RemoveLocal("notes");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  {
    std::unique_lock<std::mutex> l(hold->Lock);
    ASSERT_TRUE(hold->Changed.wait_for(l, std::chrono::seconds(60), [&] { return hold->Held; }));
  }
  MakeLocalDir("notes");
  WriteLocal("notes/a.txt", "inside");
  ASSERT_TRUE(WaitForMonitor());
  ASSERT_TRUE(RunQueuePass());
  const auto made = Service().Item(RemoteId("notes"));
  EXPECT_TRUE(made && made->Directory);
  release();
  ASSERT_TRUE(Synced());
}

}  // namespace
