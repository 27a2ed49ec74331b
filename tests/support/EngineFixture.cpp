#include "tests/support/EngineFixture.h"

#include <unistd.h>

#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncFolderOps.h"
#include "tests/support/SyncChecks.h"

namespace fs = std::filesystem;

TShmDir::TShmDir(const fs::path& parent) {
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) return;
  for (int i = 0;; ++i) {
    // The process id keeps parallel runs apart, the counter several folders of one run: with
    // 4321-0 taken, the next try is 4321-1.
    auto p = parent / ("brelvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(i));
    if (fs::create_directory(p, ec)) {
      FPath = p;
      break;
    }
  }
}

TShmDir::~TShmDir() {
  std::error_code ec;
  if (!FPath.empty()) fs::remove_all(FPath, ec);
}

namespace enginetest {

void BuildEngine(const std::string& userDir, const std::function<void()>& beforeEngine) {
  fs::create_directories(userDir);
  TDesktop& d = Desktop();
  d.Path.myUserDir = userDir;
  d.SetLoggedIn(true);
  InitGlobalDB(userDir + "/sync.db");
  DB().CreateDB();
  // Runs between database and engine, so its objects can use the first and are there when TSync is
  // constructed.
  if (beforeEngine) beforeEngine();
  Runtime().Sync.Set(std::make_unique<TSync>());
}

void FreeEngine() {
  FreeGlobalSync();
  FreeGlobalDB();
  DBResetAll();
  ResetModelServices();
}

std::shared_ptr<TSyncFolder> AddSyncFolder(int64_t id, const std::string& name, const std::string& parentDir,
                                           TSyncFolderStatus status, int64_t parentId) {
  auto f = std::make_shared<TSyncFolder>();
  f->ID = id;
  f->Name = name;
  f->PCFolder = parentDir + "/" + name;
  f->ParentID = parentId;
  f->SetStatus(status);
  fs::create_directories(f->PCFolder);
  // EXPECT_TRUE records a failure and goes on, so the folder still joins the list and is returned.
  EXPECT_TRUE(SaveSFolder(*f, true));
  EXPECT_TRUE(synctest::SaveRootTask(*f, parentDir));
  Sync().List.Add(f);
  return f;
}

}  // namespace enginetest

void EngineFixture::SetUp() {
  FrameFixture::SetUp();
  FAccount = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
  InitMyWebPool(FSetup.WebPool);
  // Falls back to the disk when /dev/shm is missing, as FShm is then empty.
  FUserDir = FSetup.InMemoryDB && !FShm.Str().empty() ? FShm.Str() : FDataDir + "/account";
  enginetest::BuildEngine(FUserDir, [this] {
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    if (!FSetup.ComputerName.empty()) Options().SetComputerName(FSetup.ComputerName);
    // Options exist even without an account; only what follows is left out.
    if (!FSetup.Account) return;
    Desktop().FAPISettingsLoaded = true;
    Runtime().Account.Set(std::make_unique<TAccount>());
    Account().FreeSpace = 1LL << 40;
    Account().MaxFileSize = 1LL << 40;
  });
}

void EngineFixture::TearDown() {
  enginetest::FreeEngine();
  DoneMyWebPool();
  FSoap.Stop();
  FrameFixture::TearDown();
}

bool EngineFixture::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    // Tested after the condition, so one that already holds succeeds even with a zero bound. Time
    // comes from the real steady clock, not the fixture's simulated one.
    if (std::chrono::steady_clock::now() > end) return false;
    platform::CheckSynchronize(20);
  }
  return true;
}
