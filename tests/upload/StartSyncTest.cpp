// Starting a task's synchronisation on the start-sync thread, against the
// stand-in on loopback with the engine's own hooks: new local files and
// folders reach the service, an excluded task starts nothing, finished
// files are reported to the service one by one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "tests/support/SyncChecks.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/EngineFixture.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace {

class StartSyncTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    FFolder = RootFolder();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] {
      return ThreadCount().UploadFile == 0 && ThreadCount().SyncProcess == 0 && ThreadCount().StartSync == 0;
    }));
    FFolder.reset();
    EngineFixture::TearDown();
  }
  // The account's root as a synchronised folder, with its root task.
  std::shared_ptr<TSyncFolder> RootFolder() {
    return enginetest::AddSyncFolder(FAccount->RootId(), "Sync", FHome.Str(), sfsSynced);
  }
  // A new local item's task, stored; a file gets its content on disk.
  std::unique_ptr<TSyncTask> NewLocal(int64_t id, int64_t parentId, const std::string& directory, const std::string& name,
                     const std::optional<std::string>& content) {
    auto t = std::make_unique<TSyncTask>();
    t->id = id;
    t->SFolder_id = FFolder->ID;
    t->parentId = parentId;
    t->name = name;
    t->isFile = content.has_value();
    t->directory = directory;
    t->Status = stsNew;
    t->Action = staUpload;
    if (content) {
      std::ofstream(directory + "/" + name, std::ios::binary) << *content;
      t->size = static_cast<int64_t>(content->size());
    } else {
      std::filesystem::create_directories(directory + "/" + name);
    }
    EXPECT_TRUE(t->Save(0, true));
    return t;
  }
  // The service item of that name directly in the folder.
  std::optional<fakeservice::TFakeAccount::TItem> ServiceChild(int64_t folderId, const std::string& name) {
    for (const auto& item : FAccount->Children(folderId))
      if (item.Name == name) return item;
    return std::nullopt;
  }
  std::unique_ptr<TSyncTask> Stored(const std::string& name, const std::string& directory, bool isFile) {
    return Sync().List.GetSTask(name, directory, isFile, satBoth);
  }
  bool Synced(const std::string& name, const std::string& directory, bool isFile) {
    auto t = Stored(name, directory, isFile);
    return t && t->Status == stsSynced && t->id > 0;
  }

  std::shared_ptr<TSyncFolder> FFolder;
};

TEST_F(StartSyncTest, ANewLocalFileIsUploadedFromTheStartSyncThread) {
  const std::string content(70000, 'n');
  auto task = NewLocal(-5, FFolder->ID, FFolder->PCFolder, "plan.txt", content);

  StartSync(*task, false);

  ASSERT_TRUE(WaitUntil([&] { return Synced("plan.txt", FFolder->PCFolder, true); }));
  auto item = ServiceChild(FFolder->ID, "plan.txt");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Md5, fakeservice::Md5Hex(content));
  EXPECT_EQ(Stored("plan.txt", FFolder->PCFolder, true)->id, item->Id);
}

TEST_F(StartSyncTest, ANewLocalFolderStartedByAnAnalysisIsMadeOnTheServiceAndTakesItsId) {
  const std::string docs = FFolder->PCFolder + "/docs";
  auto folder = NewLocal(-7, FFolder->ID, FFolder->PCFolder, "docs", std::nullopt);
  NewLocal(-8, -7, docs, "a.txt", std::string(1000, 'a'));
  NewLocal(-9, -7, docs, "inner", std::nullopt);

  // Started by an analysis: the walk makes the new folder itself.
  StartSync(*folder, true);

  std::optional<fakeservice::TFakeAccount::TItem> serviceDocs;
  ASSERT_TRUE(WaitUntil([&] { return (serviceDocs = ServiceChild(FFolder->ID, "docs")).has_value(); }));
  EXPECT_TRUE(serviceDocs->Directory);
  ASSERT_TRUE(WaitUntil([&] { return Stored("docs", FFolder->PCFolder, false)->id == serviceDocs->Id; }));
  EXPECT_FALSE(DB().GetSTaskById(0, -7, false));
  // The file child got its own transfer task in the same walk (which, done
  // already, may have cleared it again); the new sub-folder (not started by
  // an analysis itself) none.
  EXPECT_TRUE(WaitUntil([&] {
    return Stored("a.txt", docs, true)->DTask_id != 0 || ServiceChild(serviceDocs->Id, "a.txt").has_value();
  }));
  EXPECT_EQ(Stored("inner", docs, false)->DTask_id, 0);
  EXPECT_FALSE(ServiceChild(serviceDocs->Id, "inner"));
}

TEST_F(StartSyncTest, ANewLocalFolderNotStartedByAnAnalysisIsLeftToTheQueueWorker) {
  auto folder = NewLocal(-7, FFolder->ID, FFolder->PCFolder, "later", std::nullopt);

  StartSync(*folder, false);

  ASSERT_TRUE(WaitUntil([] { return ThreadCount().StartSync == 0; }));
  EXPECT_FALSE(ServiceChild(FFolder->ID, "later"));
  EXPECT_EQ(Stored("later", FFolder->PCFolder, false)->DTask_id, 0);
}

TEST_F(StartSyncTest, AnExcludedTaskStartsNothing) {
  auto task = NewLocal(-5, FFolder->ID, FFolder->PCFolder, "skip.txt", std::string(10, 's'));
  task->stopType = sstManually;
  ASSERT_TRUE(task->Save(SetOf({stpStopType})));

  StartSync(*task, false);

  EXPECT_EQ(ThreadCount().StartSync.load(), 0);
  EXPECT_EQ(Stored("skip.txt", FFolder->PCFolder, true)->DTask_id, 0);
}

TEST_F(StartSyncTest, FinishedFilesAreReportedToTheServiceOnceEachInOrder) {
  const int64_t first = FAccount->AddFile(FFolder->ID, "one.txt", "1");
  const int64_t second = FAccount->AddFile(FFolder->ID, "two.txt", "2");
  for (int64_t id : {first, second}) {
    TSyncTask t;
    t.id = id;
    t.isFile = true;
    StartSyncFinished(t);
  }
  // Neither folders nor items the service does not know yet are reported.
  TSyncTask folder;
  folder.id = FFolder->ID;
  folder.isFile = false;
  StartSyncFinished(folder);
  TSyncTask local;
  local.id = -4;
  local.isFile = true;
  StartSyncFinished(local);

  ASSERT_TRUE(WaitUntil([&] { return FAccount->User("ann@example.org")->FinishedSyncs.size() >= 2; }));
  EXPECT_EQ(FAccount->User("ann@example.org")->FinishedSyncs, (std::vector<int64_t>{first, second}));
}

TEST_F(StartSyncTest, AFileTheServiceNoLongerHasIsGivenUpAndTheQueueGoesOn) {
  const int64_t gone = FAccount->AddFile(FFolder->ID, "gone.txt", "g");
  const int64_t kept = FAccount->AddFile(FFolder->ID, "kept.txt", "k");
  ASSERT_TRUE(FAccount->Delete(gone));
  for (int64_t id : {gone, kept}) {
    TSyncTask t;
    t.id = id;
    t.isFile = true;
    StartSyncFinished(t);
  }

  auto asked = [&] {
    int n = 0;
    for (const auto& r : FSoap.Received()) n += r.Operation == "syncFinished";
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return !FAccount->User("ann@example.org")->FinishedSyncs.empty() && asked() >= 2; }));
  EXPECT_EQ(FAccount->User("ann@example.org")->FinishedSyncs, std::vector<int64_t>{kept});
  // Its "File not found" ends the gone file's notice: it is not asked again.
  EXPECT_EQ(2, asked());
}

TEST_F(StartSyncTest, TheDirectLinkOfASyncedFileIsFetchedInTheBackgroundAndStored) {
  const int64_t id = FAccount->AddFile(FFolder->ID, "link.txt", "l");
  TSyncTask t;
  t.id = id;
  t.SFolder_id = FFolder->ID;
  t.parentId = FFolder->ID;
  t.name = "link.txt";
  t.isFile = true;
  t.directory = FFolder->PCFolder;
  t.Status = stsSynced;
  ASSERT_TRUE(t.Save(0, true));

  StartGetDirectLink(t);

  ASSERT_TRUE(WaitUntil([&] { return !Stored("link.txt", FFolder->PCFolder, true)->directLink.empty(); }));
  EXPECT_TRUE(WaitUntil([] { return ThreadCount().GetItemDirectLink == 0; }));
  EXPECT_FALSE(Stored("link.txt", FFolder->PCFolder, true)->downloadLink.empty());
}

// ---- a stored task and the same item found on the other side

TEST_F(StartSyncTest, AStoredTaskUnifiedWithTheLocalItemTakesItsFactsAndIsSynced) {
  TSyncTask stored;
  stored.id = 40;
  stored.SFolder_id = FFolder->ID;
  stored.parentId = FFolder->ID;
  stored.name = "same.txt";
  stored.isFile = true;
  stored.md5 = "0123456789abcdef0123456789abcdef";
  stored.Status = stsUpdated;
  stored.Action = staDownload;
  ASSERT_TRUE(stored.Save(0, true));
  TSyncTask local;
  local.name = "same.txt";
  local.isFile = true;
  local.directory = FFolder->PCFolder;
  local.md5 = "fedcba9876543210fedcba9876543210";
  local.dateLocal = TDateTime(45000.5);

  EXPECT_TRUE(UnifyWithLocal(stored, local));

  auto row = Stored("same.txt", FFolder->PCFolder, true);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, 40);
  EXPECT_EQ(row->Status, stsSynced);
  EXPECT_EQ(row->Action, staNone);
  EXPECT_EQ(row->md5, local.md5);
  EXPECT_DOUBLE_EQ(row->dateLocal.Val, 45000.5);
  // The local item is the stored one now: it is not registered again.
  EXPECT_EQ(local.Status, stsDeleted);
}

TEST_F(StartSyncTest, ATaskNewOnOneSideIsNotUnified) {
  auto newLocal = NewLocal(-6, FFolder->ID, FFolder->PCFolder, "fresh.txt", std::string(5, 'f'));
  TSyncTask local;
  local.name = "fresh.txt";
  local.isFile = true;
  local.directory = FFolder->PCFolder;
  local.md5 = "fedcba9876543210fedcba9876543210";
  EXPECT_TRUE(UnifyWithLocal(*newLocal, local));

  TSyncTask newSite;
  newSite.id = 61;
  newSite.SFolder_id = FFolder->ID;
  newSite.parentId = FFolder->ID;
  newSite.name = "coming";
  newSite.isFile = false;
  newSite.directory = FFolder->PCFolder;
  newSite.Status = stsNew;
  newSite.Action = staDownload;
  ASSERT_TRUE(newSite.Save(0, true));
  TSyncTask site;
  site.id = 62;
  site.name = "coming";
  site.isFile = false;
  site.directory = FFolder->PCFolder;
  EXPECT_FALSE(UnifyWithSite(newSite, site));

  auto fresh = Stored("fresh.txt", FFolder->PCFolder, true);
  EXPECT_EQ(fresh->Status, stsNew);
  EXPECT_EQ(fresh->md5, "");
  EXPECT_EQ(Stored("coming", FFolder->PCFolder, false)->id, 61);
}

TEST_F(StartSyncTest, AStoredTaskUnifiedWithTheServiceItemTakesItsIdUnderTheSameRow) {
  const int64_t serviceId = FAccount->AddFolder(FFolder->ID, "shared");
  TSyncTask stored;
  stored.id = -20;  // never reached the service under this name
  stored.SFolder_id = FFolder->ID;
  stored.parentId = FFolder->ID;
  stored.name = "shared";
  stored.isFile = false;
  stored.directory = FFolder->PCFolder;
  stored.Status = stsError;
  stored.stopType = sstError;
  ASSERT_TRUE(stored.Save(0, true));
  TSyncTask site;
  site.id = serviceId;
  site.parentId = FFolder->ID;
  site.name = "shared";
  site.isFile = false;
  site.directory = FFolder->PCFolder;
  site.date = TDateTime(45001.25);

  EXPECT_TRUE(UnifyWithSite(stored, site));

  auto row = Stored("shared", FFolder->PCFolder, false);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, serviceId);
  EXPECT_EQ(row->Status, stsSynced);
  EXPECT_EQ(row->Action, staNone);
  EXPECT_DOUBLE_EQ(row->date.Val, 45001.25);
  EXPECT_FALSE(DB().GetSTaskById(0, -20, false));
  // The service item is handed to the local-add applier without its id; the
  // applier finds the folder stored already and merges it: no second row.
  EXPECT_NE(site.id, serviceId);
  EXPECT_EQ(site.Status, stsDeleted);
  EXPECT_FALSE(DB().GetSTaskById(0, site.id, false));
}

}  // namespace
