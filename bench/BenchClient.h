// The engine of one client made in this process as the program makes it,
// for the benchmarks that run the whole client against the stand-in: its
// data under `dir`, the service at `port` on loopback.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/uMacFolderMonitor.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "records/uSyncFolder.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "sync/uSyncFolderOps.h"
#include "tests/support/SyncChecks.h"

inline void StartBenchEngine(const std::filesystem::path& dir, int port, const char* login, const char* password) {
  namespace fs = std::filesystem;
  setenv("HOME", dir.c_str(), 1);
  platform::InitMainThread();
  TLog::TEST_SetEcho(false);
  TLog::CreateGlobal();
  RuntimeStart();
  SetGlobalDesktop(std::make_unique<TDesktop>());
  TDesktop& d = Desktop();
  d.Path.userDir = (dir / ".Brelvo").string();
  fs::create_directories(d.Path.userDir);
  Log().SetLogFileName((dir / ".Brelvo" / "errors.log").string());
  d.SetLoggedIn(true);
  d.AllowSSLFromAPI = false;
  d.FAPISettingsLoaded = true;
  d.volumeSNMD5 = "0123abcd";
  const std::string l = login, p = password;
  SetCredentialsProvider([l, p] { return RServiceCredentials{l, "ann-pc", p}; });
  d.Server = "127.0.0.1:" + std::to_string(port);
  d.apiAddrDefault = "http://127.0.0.1:" + std::to_string(port) + "/jax3/DesktopApp";
  d.apiAddr = d.apiAddrDefault;
  InitMyWebPool();  // the program's own pool
  d.Path.myUserDir = (dir / "account").string();
  fs::create_directories(d.Path.myUserDir);
  InitGlobalDB((fs::path(d.Path.myUserDir) / "sync.db").string());
  DB().CreateDB();
  Runtime().Options.Set(std::make_unique<TUserOptions>());
  Runtime().Account.Set(std::make_unique<TAccount>());
  Account().FreeSpace = 1LL << 42;
  Account().MaxFileSize = 1LL << 40;
  Runtime().Sync.Set(std::make_unique<TSync>());
  ModelServices().CreateFolderMonitor = [](TSyncFolder& f) -> std::shared_ptr<IFolderMonitor> {
    return std::make_shared<TMacFolderMonitor>(&f);
  };
}

// A folder linked now at dir/Sync over the account's root: nothing compared yet.
inline std::shared_ptr<TSyncFolder> LinkBenchFolder(const std::filesystem::path& dir) {
  const std::string root = (dir / "Sync").string();
  std::filesystem::create_directories(root);
  auto folder = std::make_shared<TSyncFolder>();
  folder->ID = 1;
  folder->Name = "Sync";
  folder->PCFolder = root;
  folder->SetStatus(sfsNew);
  SaveSFolder(*folder, true);
  synctest::SaveRootTask(*folder, dir.string());
  Sync().List.Add(folder);
  Sync().SetActiveSFolder(folder);
  return folder;
}

// Pauses the folder, lets its work end (30 s at most) and takes the engine down.
inline void StopBenchEngine(std::shared_ptr<TSyncFolder>& folder) {
  Pause(*folder);
  Desktop().stopProcess = true;
  auto& counts = ThreadCount();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until &&
         (counts.SyncQueue > 0 || counts.UploadFile > 0 || counts.DownloadFile > 0 || counts.SyncProcess > 0 ||
          counts.AnalyzeSFolder > 0))
    platform::CheckSynchronize(20);
  folder.reset();
  ResetInetCheck();
  FreeGlobalSync();
  FreeGlobalDB();
  DBResetAll();
  DoneMyWebPool();
  SetCredentialsProvider(nullptr);
  ModelServices().CreateFolderMonitor = nullptr;
  TLog::FreeGlobal();
  RuntimeTerminate();
  platform::ShutdownMainQueue();
}
