// A signed-in run with the account's database and the sync engine: folders
// are made by hand (row, root task, local folder) without the service.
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
#include "tests/support/RuntimeFixture.h"
#include "sync/uSyncFolderOps.h"

// A fresh folder inside `parent` (when it exists), removed at the end.
class TShmDir {
 public:
  explicit TShmDir(const std::filesystem::path& parent) {
    std::error_code ec;
    if (!std::filesystem::is_directory(parent, ec)) return;
    for (int i = 0;; ++i) {
      auto p = parent / ("brelvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(i));
      if (std::filesystem::create_directory(p, ec)) {
        FPath = p;
        break;
      }
    }
  }
  ~TShmDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  std::string Str() const { return FPath.string(); }

 private:
  std::filesystem::path FPath;
};

class SyncModelTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    OpenLog();
    // The database lives in memory when the machine offers it: creating the
    // schema syncs statement by statement.
    FUserDir = std::filesystem::is_directory("/dev/shm") ? FShm.Str() : FDataDir + "/account";
    std::filesystem::create_directories(FUserDir);
    Desktop().Path.myUserDir = FUserDir;
    Desktop().SetLoggedIn(true);
    InitGlobalDB(FUserDir + "/sync.db");
    DB().CreateDB();
    Runtime().Sync.Set(std::make_unique<TSync>());
  }
  void TearDown() override {
    FreeGlobalSync();
    FreeGlobalDB();
    DBResetAll();
    ResetModelServices();
    RuntimeFixture::TearDown();
  }

  // A top-level folder (or a sub-folder of parentId) at FHome/<name> with its
  // row and root task, in the engine's list.
  std::shared_ptr<TSyncFolder> MakeFolder(int64_t id, const std::string& name, TSyncFolderStatus status,
                                          int64_t parentId = 0) {
    auto f = std::make_shared<TSyncFolder>();
    f->ID = id;
    f->Name = name;
    f->PCFolder = FHome.Str() + "/" + name;
    f->ParentID = parentId;
    f->SetStatus(status);
    std::filesystem::create_directories(f->PCFolder);
    EXPECT_TRUE(SaveSFolder(*f, true));
    TSyncTask root;
    root.id = id;
    root.SFolder_id = id;
    root.name = name;
    root.isFile = false;
    root.directory = FHome.Str();
    root.Status = stsSynced;
    EXPECT_TRUE(root.Save(0, true));
    Sync().List.Add(f);
    return f;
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
