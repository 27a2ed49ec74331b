// A sync client as a program of its own, for the tests of two clients on
// one account: it synchronises one local folder with the account's root
// folder through the real engine (folder monitor, event queue, appliers,
// transfers and the synchronisation timer's passes) against a stand-in of
// the service on 127.0.0.1, and runs until it is killed or told to stop.
// Its data folder (database, log) lies in the state folder, so a client
// that was killed starts again from its own state.
//
//   sync_test_client --state DIR --folder DIR --port N --login L --password P
//                    --computer NAME [--read-timeout-ms MS]
//
// Lines on the standard input:
//   "idle N"  answered "idle N" on the standard output once the client is
//             idle: the monitor has handled every change made before the
//             request, a change-history pass that started after it has
//             ended, and nothing waits or runs.
//   "stop"    the client ends cleanly and answers "stopped".
// "ready" is written once the folder is set up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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
#include "sync/uSync.h"
#include "sync/uSyncQueueWorker.h"
#include "tests/support/SyncChecks.h"
#include "transfer/uDownloadFileThread.h"
#include "transfer/uUploadSegment.h"
#include "sync/uSyncFolderOps.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::map<std::string, std::string> ParseArgs(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  return args;
}

// The answers to the harness go to the pipe it gave as the standard output;
// the log's echo goes to "client.log" in the state folder, where a failing
// run can keep it (and a chatty log cannot fill the pipe and stall us).
int GAnswers = 1;

void Say(const std::string& line) {
  std::fflush(stdout);
  const std::string out = line + "\n";
  if (::write(GAnswers, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  auto args = ParseArgs(argc, argv);
  for (const char* key : {"--state", "--folder", "--port", "--login", "--password", "--computer"})
    if (!args.count(key)) {
      std::fprintf(stderr, "missing %s\n", key);
      return 2;
    }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string state = args["--state"];
  const std::string folder = args["--folder"];
  const std::string host = "127.0.0.1:" + args["--port"];
  const std::string login = args["--login"], password = args["--password"], computer = args["--computer"];
  const int readTimeout = args.count("--read-timeout-ms") ? std::stoi(args["--read-timeout-ms"]) : 0;
  setenv("HOME", state.c_str(), 1);
  GAnswers = ::dup(1);
  const int echo = ::open((state + "/client.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (GAnswers < 0 || echo < 0 || ::dup2(echo, 1) < 0) {
    std::fprintf(stderr, "cannot set up the output\n");
    return 2;
  }
  ::close(echo);
  // Line by line: a killed client keeps its last lines.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // The runtime, as the program's start builds it.
  platform::InitMainThread();
  TLog::CreateGlobal();
  RuntimeStart();
  SetGlobalDesktop(std::make_unique<TDesktop>());
  TDesktop& d = Desktop();
  d.Path.userDir = state + "/.Brelvo";
  fs::create_directories(d.Path.userDir);
  d.Path.logFile = d.Path.userDir + "/errors.log";
  d.Path.tempDir = d.Path.userDir + "/temp";
  Log().SetLogFileName(d.Path.logFile);
  d.Server = host;
  d.AllowSSLFromAPI = false;
  d.apiAddrDefault = "http://" + host + "/jax3/DesktopApp";
  d.apiAddr = d.apiAddrDefault;
  d.volumeSNMD5 = "0123abcd";
  SetCredentialsProvider([=] { return RServiceCredentials{login, computer, password}; });

  // Signed in: the service clients, the account's database (kept from the
  // last run), the options and the engine.
  InitMyWebPool();
  d.Path.myUserDir = d.Path.userDir + "/account";
  fs::create_directories(d.Path.myUserDir);
  d.SetLoggedIn(true);
  d.FAPISettingsLoaded = true;
  d.CheckDB();
  Runtime().Options.Set(std::make_unique<TUserOptions>());
  Options().SetComputerName(computer);
  // Nobody answers the question what to do with an item deleted elsewhere:
  // the user here has chosen to delete it locally too (the default answer,
  // restore it on the service, would undo every deletion of the other side).
  Options().Sync.DeleteOnLocal = sdlYes;
  Runtime().Account.Set(std::make_unique<TAccount>());
  Account().FreeSpace = 1LL << 40;
  Account().MaxFileSize = 1LL << 40;
  Runtime().Sync.Set(std::make_unique<TSync>());
  // Changes come through in a few milliseconds; a file counts as written
  // once it has rested for a tenth of a second.
  TMacFolderMonitor::Latency = 20;
  SetLocalFileQuietPeriod(100);
  if (readTimeout > 0) {
    TUploadSegmentThread::ReadTimeoutMs = readTimeout;
    DownloadTimeouts().ReadMs = readTimeout;
  }
  ModelServices().CreateFolderMonitor = [](TSyncFolder& f) -> std::shared_ptr<IFolderMonitor> {
    return std::make_shared<TMacFolderMonitor>(&f);
  };

  // The folders of the last run, or the account's root folder linked now.
  if (!Sync().List.Load()) return 3;
  if (Sync().List.Count() == 0) {
    try {
      Sync().List.CreateSFolder("Sync", folder, 1, 0, 0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the folder could not be linked: %s\n", e.what());
      return 3;
    }
  }
  for (const TSyncFolderPtr& f : Sync().List.Folders()) Synchronize(*f, 0, false, false, false);
  Say("ready");

  // The synchronisation timer: each tick runs the passes the program's
  // timer runs, the change-history pass among them.
  std::atomic<int64_t> started{0}, finished{0};
  auto tick = [&] {
    ++started;
    Sync().CheckSiteHistoryTick(0, [&] { ++finished; });
  };

  std::string input;
  std::optional<std::string> request;
  std::unique_ptr<synctest::TMonitorMark> mark;
  int64_t needFinished = 0;
  int marks = 0;
  bool stop = false;
  auto nextReport = Clock::now();
  auto nextTick = Clock::now();
  while (!stop) {
    platform::CheckSynchronize(20);
    if (Clock::now() >= nextTick && !Sync().HistoryPassRunning) {
      tick();
      nextTick = Clock::now() + std::chrono::milliseconds(100);
    }
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      char buf[256];
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) stop = true;
      else input.append(buf, static_cast<size_t>(n));
    }
    for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
      const std::string line = input.substr(0, nl);
      input.erase(0, nl + 1);
      if (line == "stop") stop = true;
      if (line.rfind("idle ", 0) == 0) {
        request = line.substr(5);
        const TSyncFolderPtr f = Sync().List.Folders().front();
        mark = std::make_unique<synctest::TMonitorMark>(
            *f, f->PCFolder + "/brelvo-idle-mark-" + std::to_string(++marks));
        needFinished = started + 1;
        nextReport = Clock::now() + std::chrono::seconds(5);
      }
    }
    // What a long wait for idle waits for, on the error output.
    if (request && Clock::now() >= nextReport) {
      nextReport = Clock::now() + std::chrono::seconds(5);
      std::string folders;
      for (const TSyncFolderPtr& f : Sync().List.Folders()) folders += " " + std::to_string(f->GetStatus());
      std::fprintf(stderr, "waiting for idle: monitor %s, history passes %lld of %lld (%s), analyses %d, quiet %d, "
                   "queue empty %d, folder status%s\n", mark->Consumed() ? "done" : "behind",
                   static_cast<long long>(finished.load()), static_cast<long long>(needFinished),
                   Sync().HistoryPassRunning ? "running" : "none running",
                   ThreadCount().AnalyzeSFolder.load(), synctest::EngineQuiet() ? 1 : 0,
                   synctest::QueueEmpty() ? 1 : 0, folders.c_str());
      std::fprintf(stderr, "  busy: %s\n", synctest::DescribeBusy().c_str());
    }
    if (request && mark->Consumed() && finished >= needFinished && ThreadCount().AnalyzeSFolder == 0 &&
        synctest::EngineQuiet() && synctest::QueueEmpty()) {
      bool analysed = true;
      for (const TSyncFolderPtr& f : Sync().List.Folders()) analysed = analysed && f->GetStatus() == sfsAnalyzed;
      if (analysed) {
        Say("idle " + *request);
        request.reset();
        mark.reset();
      }
    }
  }

  // A clean end, as the program's exit: no new work, running work ends.
  for (const TSyncFolderPtr& f : Sync().List.Folders()) Pause(*f);
  d.stopProcess = true;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  auto& counts = ThreadCount();
  while (Clock::now() < deadline && (counts.SyncQueue > 0 || counts.UploadFile > 0 || counts.DownloadFile > 0 ||
                                     counts.SyncProcess > 0 || counts.AnalyzeSFolder > 0 || Sync().HistoryPassRunning))
    platform::CheckSynchronize(20);
  Say("stopped");
  // The threads that did not end with the process's work die with it.
  std::fflush(nullptr);
  std::_Exit(0);
}
