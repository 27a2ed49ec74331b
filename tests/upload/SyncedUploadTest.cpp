// A local file's sync task carried through: its transfer task is made and
// run by the sync scheduler, the file is uploaded to the stand-in, and the
// sync task ends synced under the service's id.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

class SyncedUploadTest : public EngineFixture {
 protected:
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return ThreadCount().UploadFile == 0 && ThreadCount().SyncProcess == 0; }));
    EngineFixture::TearDown();
  }
  // The account's root as a synchronised folder, with its root task.
  std::shared_ptr<TSyncFolder> RootFolder() {
    return enginetest::AddSyncFolder(FAccount->RootId(), "Sync", FHome.Str(), sfsSynced);
  }
};

TEST_F(SyncedUploadTest, ANewLocalFileIsUploadedByTheSchedulerAndItsTaskEndsSyncedUnderTheServiceId) {
  auto folder = RootFolder();
  const std::string content(300000, 'q');
  std::ofstream(folder->PCFolder + "/notes.txt", std::ios::binary) << content;
  TSyncTask task;
  task.id = -5;  // local until the service has the file
  task.SFolder_id = folder->ID;
  task.parentId = folder->ID;
  task.name = "notes.txt";
  task.isFile = true;
  task.directory = folder->PCFolder;
  task.size = static_cast<int64_t>(content.size());
  task.Status = stsNew;
  task.Action = staUpload;
  ASSERT_TRUE(task.Save(0, true));

  // A folder's walk never runs on the main thread.
  bool handedOn = false;
  std::thread walk([&] { handedOn = Synchronize(task, -1, false); });
  walk.join();
  EXPECT_TRUE(handedOn);

  std::unique_ptr<TSyncTask> synced;
  ASSERT_TRUE(WaitUntil([&] {
    auto list = DB().GetSTasksEx(folder->ID, 1, SetOf({stpParentId, stpIsFile, stpStatus}), folder->ID,
                                 SetOf({stsSynced}), true, 0, 0);
    if (list.Count() == 0) return false;
    synced = list.Extract(list.GetItems(0));
    return true;
  }));
  ASSERT_GT(synced->id, 0);
  auto item = FAccount->Item(synced->id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Name, "notes.txt");
  EXPECT_FALSE(item->Incomplete);
  EXPECT_EQ(item->Md5, fakeservice::Md5Hex(content));
  EXPECT_EQ(synced->Action, staNone);
  EXPECT_EQ(synced->DTask_id, 0);
  EXPECT_FALSE(DB().GetSTaskById(0, -5, true));
  // The transfer task's row is gone once it is done.
  EXPECT_TRUE(WaitUntil([&] { return DB().GetItems<TDownloadTask>(tlDTask, folder->ID).Count() == 0; }));
}

}  // namespace
