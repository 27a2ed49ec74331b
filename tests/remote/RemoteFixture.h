// A signed-in run against the stand-in's account with the account's
// database, the sync engine and one synchronised folder (the active one) at
// <home>/Brelvo standing for the account's root folder; the user's trash is
// inside the temporary home. The engine's task operations that are built
// elsewhere get small stand-ins here when they are missing, and the start
// of a transfer is only recorded.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uFileType.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uUserOptions.h"
#include "platform/Trash.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uEngineStandIns.h"

namespace fs = std::filesystem;

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}
// The entries of a folder, names only, sorted.
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class RemoteFixture : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    const char* xdg = std::getenv("XDG_DATA_HOME");
    FOldXdg = xdg ? xdg : "";
    FHadXdg = xdg != nullptr;
    setenv("XDG_DATA_HOME", (FHome.Path() / ".local/share").c_str(), 1);
    CreateFileTypes();
    FAccount = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
    InitMyWebPool(20);
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    FUserDir = FDataDir + "/account";
    fs::create_directories(FUserDir);
    Desktop().Path.myUserDir = FUserDir;
    InitGlobalDB(FUserDir + "/sync.db");
    DB().CreateDB();
    Runtime().Sync.Set(std::make_unique<TSync>());
    Options().Sync.DeleteOnLocal = sdlYes;

    FFolder = std::make_shared<TSyncFolder>();
    FFolder->ID = FAccount->RootId();
    FFolder->Name = "Brelvo";
    FFolder->PCFolder = FHome.Str() + "/Brelvo";
    FFolder->SetStatus(sfsSynced);
    fs::create_directories(FFolder->PCFolder);
    EXPECT_TRUE(SaveSFolder(*FFolder, true));
    TSyncTask root;
    root.id = FFolder->ID;
    root.SFolder_id = FFolder->ID;
    root.name = "Brelvo";
    root.isFile = false;
    root.directory = FHome.Str();
    root.Status = stsSynced;
    EXPECT_TRUE(root.Save(0, true));
    Sync().List.Add(FFolder);
    Sync().SetActiveSFolder(FFolder);
    fs::create_directories(Outside());
    InstallStandIns(FRecordTransfers);
  }
  void TearDown() override {
    // The engine's threads end while the service still answers.
    if (TDesktop* d = DesktopOrNull()) d->stopProcess = true;
    FFolder.reset();
    FreeGlobalSync();
    TEST_ResetEngineStandIns();
    FreeGlobalDB();
    DBResetAll();
    DoneMyWebPool();
    FSoap.Stop();
    ResetModelServices();
    FreeFileTypes();
    if (FHadXdg) setenv("XDG_DATA_HOME", FOldXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    FrameFixture::TearDown();
  }

  // The restore on the service and the transfers are recorded, not made.
  void InstallStandIns(bool recordTransfers) {
    TEngineStandIns& h = TEST_EngineStandIns();
    h.RestoreOnServer = [this](TSyncTask& t) {
      std::lock_guard<std::mutex> g(FLock);
      FRestored.push_back(t.id);
      return true;
    };
    if (recordTransfers)
      h.AddAsDTask = [this](TSyncTask& t, int32_t) {
        std::lock_guard<std::mutex> g(FLock);
        FTransfers.push_back(t.id);
        return true;
      };
  }

  std::string Root() const { return FFolder->PCFolder; }
  std::string Outside() const { return FHome.Str() + "/outside"; }
  std::string Trash() const { return FHome.Str() + "/.local/share/Trash"; }
  std::vector<platform::TTrashEntry> Trashed() const { return platform::ListTrash(Trash()); }

  // A stored task below `parentId` (the root when 0) with the given state.
  std::unique_ptr<TSyncTask> Stored(int64_t id, const std::string& name, bool isFile, int64_t parentId = 0,
                                    TSyncTaskStatus status = stsSynced, const std::string& directory = "") {
    auto t = std::make_unique<TSyncTask>();
    t->id = id;
    t->SFolder_id = FFolder->ID;
    t->parentId = parentId ? parentId : FFolder->ID;
    t->name = name;
    t->isFile = isFile;
    t->directory = directory.empty() ? Root() : directory;
    t->Status = status;
    EXPECT_TRUE(t->Save(0, true));
    return t;
  }
  // The service's view of an item, as a listing gives it.
  std::unique_ptr<TSyncTask> Listed(int64_t id, const std::string& name, bool isFile, int64_t parentId = 0,
                                    const std::string& md5 = "", int64_t size = 0) {
    auto t = std::make_unique<TSyncTask>();
    t->id = id;
    t->name = name;
    t->isFile = isFile;
    t->parentId = parentId ? parentId : FFolder->ID;
    t->md5 = md5;
    t->size = size;
    return t;
  }
  std::unique_ptr<TSyncTask> Read(int64_t id) { return DB().GetSTaskByID(id); }
  std::vector<int64_t> Transfers() {
    std::lock_guard<std::mutex> g(FLock);
    return FTransfers;
  }
  std::vector<int64_t> Restored() {
    std::lock_guard<std::mutex> g(FLock);
    return FRestored;
  }

  // Set before SetUp: transfers only recorded (true) or run by the engine.
  bool FRecordTransfers = true;
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  std::string FUserDir;
  std::shared_ptr<TSyncFolder> FFolder;
  std::string FOldXdg;
  bool FHadXdg = false;
  std::mutex FLock;
  std::vector<int64_t> FTransfers;  // guarded by FLock
  std::vector<int64_t> FRestored;   // guarded by FLock
};
