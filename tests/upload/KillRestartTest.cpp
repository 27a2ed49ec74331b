// Small uploads run by the sync scheduler in a client process that is killed
// (SIGKILL) twice while it works and then started again on the same data
// folder: in the end every file is on the service once, whole, and every
// sync task is synced.
//
// The client is this test program started again with the child's test
// selected and its settings in the environment; the stand-in runs in the
// parent and outlives the kills.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uDownloadTask.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/RuntimeFixture.h"
#include "transfer/uLoadProcess.h"
#include "sync/uSyncFolderOps.h"

namespace fs = std::filesystem;

namespace {

const char* const kLogin = "ann@example.org";
const char* const kPassword = "s3cr3t-Pa55";
constexpr int kFolders = 10;
constexpr int kFiles = 240;

std::string Content(int i) {
  std::string c = "file " + std::to_string(i) + "\n";
  c.resize(4096, static_cast<char>('a' + i % 26));
  return c;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// ---- the client (child process) ----------------------------------------------

// Runs the sync scheduler over the data folder in BRELVO_KILL_HOME until no
// transfer is left. The first run makes the tasks, a later one starts what
// the killed run left, as the program's start does. Exit codes: 0 all synced,
// 2 not done within the bound, 3 done with tasks left unsynced.
int RunClient() {
  const fs::path home = Env("BRELVO_KILL_HOME");
  const bool first = Env("BRELVO_KILL_FIRST") == "1";
  setenv("HOME", home.c_str(), 1);
  platform::InitMainThread();
  TLog::TEST_SetEcho(false);
  TLog::CreateGlobal();
  RuntimeStart();
  SetGlobalDesktop(std::make_unique<TDesktop>());
  Log().SetLogFileName((home / "errors.log").string());
  TDesktop& d = Desktop();
  d.SetLoggedIn(true);
  d.AllowSSLFromAPI = false;
  d.FAPISettingsLoaded = true;
  d.volumeSNMD5 = "0123abcd";
  SetCredentialsProvider([] { return RServiceCredentials{kLogin, "ann-pc", kPassword}; });
  d.Server = Env("BRELVO_KILL_HOST");
  d.apiAddrDefault = Env("BRELVO_KILL_SOAP");
  d.apiAddr = d.apiAddrDefault;
  InitMyWebPool(16);
  d.Path.myUserDir = (home / "account").string();
  fs::create_directories(d.Path.myUserDir);
  InitGlobalDB((home / "account" / "sync.db").string());
  if (first) DB().CreateDB();
  Runtime().Options.Set(std::make_unique<TUserOptions>());
  Runtime().Account.Set(std::make_unique<TAccount>());
  Account().FreeSpace = 1LL << 40;
  Account().MaxFileSize = 1LL << 40;
  Runtime().Sync.Set(std::make_unique<TSync>());
  const int64_t rootId = std::atoll(Env("BRELVO_KILL_ROOT").c_str());
  std::vector<int64_t> folders;
  {
    std::ifstream in(home / "folders.txt");
    for (int64_t id; in >> id;) folders.push_back(id);
  }
  const fs::path local = home / "Sync";
  if (first) {
    auto root = std::make_shared<TSyncFolder>();
    root->ID = rootId;
    root->Name = "Sync";
    root->PCFolder = local.string();
    root->SetStatus(sfsSynced);
    SaveSFolder(*root, true);
    TDBTransaction tr(tlDTask);
    TSyncTask top;
    top.id = rootId;
    top.SFolder_id = rootId;
    top.name = "Sync";
    top.isFile = false;
    top.directory = home.string();
    top.Status = stsSynced;
    top.Save(0, true);
    for (int k = 0; k < kFolders; ++k) {
      TSyncTask f;
      f.id = folders[k];
      f.SFolder_id = rootId;
      f.parentId = rootId;
      f.name = "d" + std::to_string(k);
      f.isFile = false;
      f.directory = local.string();
      f.Status = stsSynced;
      f.Save(0, true);
    }
    // What the walk leaves for a new local file: its sync task and its
    // ready transfer task under a local id.
    for (int i = 0; i < kFiles; ++i) {
      const fs::path dir = local / ("d" + std::to_string(i % kFolders));
      const std::string name = "f" + std::to_string(i) + ".txt";
      TDownloadTask t;
      t.id = -2 - i;
      t.name = name;
      t.directory = dir.string();
      t.FileSize = 4096;
      t.parentID = folders[i % kFolders];
      t.Action = staUpload;
      t.Status = dtsReady;
      t.Save(ptSync, {}, true);
      TSyncTask s;
      s.id = t.id;
      s.SFolder_id = rootId;
      s.parentId = t.parentID;
      s.name = name;
      s.isFile = true;
      s.directory = dir.string();
      s.size = 4096;
      s.Status = stsNew;
      s.Action = staUpload;
      s.DTask_id = t.id;
      s.Save(0, true);
    }
    tr.Commit();
    Sync().List.Add(root);
    Sync().Process->Start(0);
  } else {
    // The program's start: the folders are read (what ran rests as
    // stopped) and each folder starts its stopped and failed tasks.
    Sync().List.Load();
    for (const auto& f : Sync().List.Folders()) StartDTasks(*f, false);
    Sync().Process->Start(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int code = 0;
  while (Sync().Process->GetActive() || ThreadCount().UploadFile.load() > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      code = 2;
      break;
    }
    platform::CheckSynchronize(5);
  }
  if (code == 0) {
    const int synced =
        DB().GetSTasksEx(rootId, 0, SetOf({stpIsFile, stpStatus}), 0, SetOf({stsSynced}), true, 0, 0).Count();
    if (synced != kFiles) code = 3;
  }
  // The scheduler's thread ends with the client, not cut off by the exit.
  if (code != 2) Sync().Process->Finish();
  std::fflush(nullptr);
  ::_exit(code);  // a client's orderly end is not what is tested
}

TEST(UploadKillChild, Run) {
  if (Env("BRELVO_KILL_HOME").empty()) GTEST_SKIP() << "the client of UploadKillRestartTest; runs only as its child";
  RunClient();
}

// ---- the test (parent) -------------------------------------------------------

class TChild {
 public:
  TChild(const fs::path& home, fakeservice::TFakeService& soap, int64_t root, bool first) {
    // Made before the fork: the child only execs.
    std::vector<std::string> env = {"BRELVO_KILL_HOME=" + home.string(),
                                    std::string("BRELVO_KILL_FIRST=") + (first ? "1" : "0"),
                                    "BRELVO_KILL_SOAP=" + soap.SoapURL(),
                                    "BRELVO_KILL_HOST=127.0.0.1:" + std::to_string(soap.Port()),
                                    "BRELVO_KILL_ROOT=" + std::to_string(root)};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("BRELVO_KILL_", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    FPid = ::fork();
    if (FPid == 0) {
      // The child's own test report would only repeat the parent's.
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDOUT_FILENO);
      ::execle("/proc/self/exe", "client", "--gtest_filter=UploadKillChild.Run", static_cast<char*>(nullptr),
               envp.data());
      ::_exit(127);
    }
  }
  ~TChild() {
    if (FPid > 0 && !FDone) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  // True once the child has ended (its exit code in Code()).
  bool Ended() {
    if (FDone) return true;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) != FPid) return false;
    FDone = true;
    FCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  void Kill() {
    ::kill(FPid, SIGKILL);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FDone = true;
    FCode = -1;
  }
  int Code() const { return FCode; }

 private:
  pid_t FPid = -1;
  bool FDone = false;
  int FCode = -1;
};

// The finished files on the service: folder index and name -> how many and
// whether all had the expected content.
struct TCensus {
  int Complete = 0;
  std::map<std::string, int> Count;
  std::set<std::string> Wrong;
};

TCensus Census(fakeservice::TFakeAccount& account, const std::vector<int64_t>& folders) {
  TCensus c;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < kFiles; ++i)
    expected["d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".txt"] = fakeservice::Md5Hex(Content(i));
  for (int k = 0; k < kFolders; ++k)
    for (const auto& item : account.Children(folders[k])) {
      if (item.Directory || item.Incomplete || item.Removed) continue;
      const std::string rel = "d" + std::to_string(k) + "/" + item.Name;
      ++c.Complete;
      ++c.Count[rel];
      auto e = expected.find(rel);
      if (e == expected.end() || e->second != item.Md5 || item.Size != 4096) c.Wrong.insert(rel);
    }
  return c;
}

TEST(UploadKillRestartTest, SmallUploadsKilledTwiceWhileRunningEndWithEveryFileOnceAndWhole) {
  if (!Env("BRELVO_KILL_HOME").empty()) GTEST_SKIP();
  TTempDir home;
  fakeservice::TFakeService soap;
  fakeservice::TFakeAccount account((home.Path() / "stand-in").string(), kLogin, kPassword);
  account.Attach(soap);
  soap.Start();
  std::vector<int64_t> folders;
  {
    std::ofstream ids(home.Path() / "folders.txt");
    for (int k = 0; k < kFolders; ++k) {
      folders.push_back(account.AddFolder(account.RootId(), "d" + std::to_string(k)));
      ids << folders.back() << "\n";
      fs::create_directories(home.Path() / "Sync" / ("d" + std::to_string(k)));
    }
  }
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(home.Path() / "Sync" / ("d" + std::to_string(i % kFolders)) / ("f" + std::to_string(i) + ".txt"),
                  std::ios::binary)
        << Content(i);

  // Killed once a quarter, then once half of the files are on the service;
  // a run that ends before its kill has nothing left to be killed in.
  const auto until = [&](TChild& child, int files) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (child.Ended()) return;
      if (Census(account, folders).Complete >= files) return child.Kill();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no progress to " << files << " files";
  };
  {
    TChild first(home.Path(), soap, account.RootId(), true);
    until(first, kFiles / 4);
  }
  {
    TChild second(home.Path(), soap, account.RootId(), false);
    until(second, kFiles / 2);
  }
  TChild last(home.Path(), soap, account.RootId(), false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!last.Ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(last.Ended()) << "the restarted client did not finish";
  EXPECT_EQ(0, last.Code()) << "2: not done in time, 3: sync tasks left unsynced";

  const TCensus c = Census(account, folders);
  EXPECT_EQ(kFiles, c.Complete);
  for (const auto& [rel, n] : c.Count) EXPECT_EQ(1, n) << rel << " is on the service " << n << " times";
  EXPECT_TRUE(c.Wrong.empty()) << *c.Wrong.begin() << " has other contents or an unexpected name";
  soap.Stop();
}

}  // namespace
