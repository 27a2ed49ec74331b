// A signed-in run with the account's database and the sync engine, built as
// every engine test builds it (enginetest::BuildEngine): folders are made by hand (row,
// root task, local folder) without the service.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "foundation/uObjects.h"
#include "localdb/Murel_SQLite3.h"
#include "localdb/uDB.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RuntimeFixture.h"
#include "sync/uSyncFolderOps.h"

class SyncModelTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    OpenLog();
    // The database lives in memory when the machine offers it: creating the
    // schema syncs statement by statement.
    FUserDir = FShm.Str().empty() ? FDataDir + "/account" : FShm.Str();
    enginetest::BuildEngine(FUserDir);
  }
  void TearDown() override {
    enginetest::FreeEngine();
    RuntimeFixture::TearDown();
  }

  // A top-level folder (or a sub-folder of parentId) at FHome/<name> with its
  // row and root task, in the engine's list.
  std::shared_ptr<TSyncFolder> MakeFolder(int64_t id, const std::string& name, TSyncFolderStatus status,
                                          int64_t parentId = 0) {
    return enginetest::AddSyncFolder(id, name, FHome.Str(), status, parentId);
  }

  // A stored task below a folder.
  std::unique_ptr<TSyncTask> MakeTask(const TSyncFolder& folder, int64_t id, const std::string& name,
                                      bool isFile = true, int64_t parentId = 0) {
    auto t = std::make_unique<TSyncTask>();
    t->id = id;
    t->SFolder_id = folder.ID;
    t->parentId = parentId ? parentId : folder.ID;
    t->name = name;
    t->isFile = isFile;
    t->directory = folder.PCFolder;
    t->Status = stsSynced;
    EXPECT_TRUE(t->Save(0, true));
    return t;
  }

  // Runs `body` on a thread of its own (a folder's task lock is never the
  // main thread's).
  static void OnWorker(const std::function<void()>& body) {
    std::thread worker(body);
    worker.join();
  }

  TShmDir FShm{"/dev/shm"};
  std::string FUserDir;
};
