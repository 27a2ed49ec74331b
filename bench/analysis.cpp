// The first analysis of a synchronised folder, as a whole run of the client
// (listings, comparison, appliers, transfers, folder monitor) against the
// loopback stand-in:
//
//   equal  --folders folders (10000) of --per files each (10): the same
//          tree on the disk and on the service, every file different; the
//          time from the start of the analysis until the client is idle, and
//          the peak resident memory of the client meanwhile;
//   new    --files small files (10000, 64 bytes) in 100 folders on the disk
//          only: the time until every one is uploaded and synced.
//
// Each is measured beside a bare reference in the same run: for equal, one
// thread walking the local tree with an MD5 of every file (what the
// comparison cannot avoid: each local file read and hashed once) plus the
// listing of every service folder by the same number of bare libcurl
// handles; for new, the same walk over the new files.
//
// The stand-in runs in a child process forked before anything else starts,
// so the peak resident memory (getrusage, ru_maxrss) is the client's alone.
//
// Run by hand: bench_analysis [--only=equal|new] [--folders=N] [--per=N] [--files=N] [--keep=1]
#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchClient.h"
#include "desktop/uMacFolderMonitor.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/soap/uSoapTypes.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/SyncChecks.h"
#include "sync/uSyncFolderOps.h"

namespace fs = std::filesystem;

namespace {

const char* const kLogin = "ann@example.org";
const char* const kPassword = "s3cr3t-Pa55";

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Arg(int argc, char** argv, const char* name, const char* fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return fallback;
}

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

double RssMiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

std::string Content(int i) { return "content of file " + std::to_string(i) + "\n"; }
std::string FolderName(int i) { return "d" + std::to_string(i); }
std::string FileName(int i) { return "f" + std::to_string(i) + ".txt"; }

// ---- the stand-in, in a process of its own ----------------------------------------------

// Seeds the account, serves it and writes its port to `out`; ends when `in`
// closes. A byte 'n' on `in` asks for the number of complete files.
[[noreturn]] void ServeStandIn(const fs::path& dir, const std::string& scenario, int folders, int per, int in,
                               int out) {
  fakeservice::TFakeAccount account((dir / "stand-in").string(), kLogin, kPassword);
  account.ModifyUser(kLogin, [](fakeservice::TFakeUser& u) {
    u.MaxFileSize = 1LL << 40;
    u.SpaceLimit = 1LL << 42;
  });
  if (scenario == "equal")
    for (int d = 0; d < folders; ++d) {
      const int64_t id = account.AddFolder(account.RootId(), FolderName(d));
      for (int f = 0; f < per; ++f) account.AddFile(id, FileName(d * per + f), Content(d * per + f));
    }
  fakeservice::TFakeService soap;
  soap.SetWorkers(256);
  account.Attach(soap);
  soap.Start();
  const int port = soap.Port();
  if (::write(out, &port, sizeof port) != sizeof port) std::_Exit(1);
  std::vector<int64_t> ids{account.RootId()};
  for (const auto& i : account.Children(account.RootId()))
    if (i.Directory) ids.push_back(i.Id);
  const int64_t count = static_cast<int64_t>(ids.size());
  if (::write(out, &count, sizeof count) != sizeof count ||
      ::write(out, ids.data(), ids.size() * sizeof(int64_t)) != static_cast<ssize_t>(ids.size() * sizeof(int64_t)))
    std::_Exit(1);
  char c;
  while (::read(in, &c, 1) == 1) {
    int64_t n = 0;
    std::vector<int64_t> todo{account.RootId()};
    while (!todo.empty()) {
      const int64_t id = todo.back();
      todo.pop_back();
      for (const auto& i : account.Children(id)) {
        if (i.Directory) todo.push_back(i.Id);
        else if (!i.Incomplete) ++n;
      }
    }
    if (::write(out, &n, sizeof n) != sizeof n) break;
  }
  soap.Stop();
  std::_Exit(0);
}

struct TStandIn {
  pid_t Pid = 0;
  std::vector<int64_t> FolderIds;  // the root and the folders below it
  int To = -1, From = -1, Port = 0;
  int64_t Files() {
    char c = 'n';
    int64_t n = -1;
    if (::write(To, &c, 1) != 1 || ::read(From, &n, sizeof n) != sizeof n) return -1;
    return n;
  }
  void End() {
    ::close(To);
    ::close(From);
    int status = 0;
    ::waitpid(Pid, &status, 0);
  }
};

TStandIn StartStandIn(const fs::path& dir, const std::string& scenario, int folders, int per) {
  int down[2], up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) std::exit(1);
  TStandIn s;
  s.Pid = ::fork();
  if (s.Pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    ServeStandIn(dir, scenario, folders, per, down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  s.To = down[1];
  s.From = up[0];
  int64_t count = 0;
  if (::read(s.From, &s.Port, sizeof s.Port) != sizeof s.Port || ::read(s.From, &count, sizeof count) != sizeof count)
    std::exit(1);
  s.FolderIds.resize(static_cast<size_t>(count));
  for (size_t got = 0; got < s.FolderIds.size() * sizeof(int64_t);) {
    const ssize_t n = ::read(s.From, reinterpret_cast<char*>(s.FolderIds.data()) + got,
                             s.FolderIds.size() * sizeof(int64_t) - got);
    if (n <= 0) std::exit(1);
    got += static_cast<size_t>(n);
  }
  return s;
}

// ---- the bare reference --------------------------------------------------------------------

std::string Md5OfFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) EVP_DigestUpdate(ctx, buf, static_cast<size_t>(in.gcount()));
  unsigned char md[16];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < len; ++i) s += {hex[md[i] >> 4], hex[md[i] & 15]};
  return s;
}

// Walks the tree and hashes every file once; returns the number of files.
int64_t WalkAndHash(const fs::path& root) {
  int64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) {
      if (Md5OfFile(e.path()).size() == 32) ++n;
    }
  return n;
}

size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Lists the given service folders with bare libcurl, `threads` kept-alive
// handles; returns the number of items listed.
int64_t BareListings(const std::string& url, const std::vector<int64_t>& ids, int threads) {
  std::atomic<size_t> next{0};
  std::atomic<int64_t> items{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      CURL* c = curl_easy_init();
      curl_slist* h = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
      h = curl_slist_append(h, "SOAPAction: \"\"");
      h = curl_slist_append(h, "Expect:");
      std::string reply, body;
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
      const std::string login = kLogin, password = kPassword;
      for (size_t i; (i = next.fetch_add(1)) < ids.size();) {
        const TSoapArg args[] = {SoapArg(login), SoapArg(password), SoapArg(ids[i])};
        body = BuildSoapRequest("getItems", args, 3);
        reply.clear();
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_perform(c);
        int64_t tags = 0;
        for (size_t at = 0; (at = reply.find("item>", at)) != std::string::npos; at += 5) ++tags;
        items += tags / 2;
      }
      curl_slist_free_all(h);
      curl_easy_cleanup(c);
    });
  for (auto& t : pool) t.join();
  return items.load();
}

// ---- the client ----------------------------------------------------------------------------

class TClient {
 public:
  TClient(const fs::path& dir, int port) : FDir(dir) {
    StartBenchEngine(dir, port, kLogin, kPassword);
    FFolder = LinkBenchFolder(dir);
    FRoot = FFolder->PCFolder;
  }
  ~TClient() { StopBenchEngine(FFolder); }

  const std::string& Root() const { return FRoot; }
  double PassSeconds = 0;  // the analysis pass itself

  // The analysis, then the client until nothing is left to do or `bound`
  // seconds passed; true when idle in time.
  bool AnalyseUntilIdle(double bound) {
    FStarted = Seconds();
    StartMonitor(*FFolder);
    std::string error;
    // The steps of the pass, as the analysis shows them.
    std::shared_ptr<TSyncFolderAnalysis> analysis = FolderAnalysis(*FFolder);
    std::atomic<bool> passing{true};
    std::thread steps([&] {
      TAnalyzeFolderStatus last = afsNone;
      double since = Seconds();
      static const char* const names[] = {"none", "site listing", "local listing", "site comparison",
                                          "local comparison", "new local items", "site queue"};
      while (passing.load()) {
        const TAnalyzeFolderStatus now = analysis->FStatus.load();
        if (now != last) {
          std::printf("  step %s: %.2f s (peak memory so far %.1f MiB)\n", names[last], Seconds() - since, PeakMiB());
          last = now;
          since = Seconds();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::printf("  step %s: %.2f s (to the end of the pass; peak memory so far %.1f MiB)\n", names[last],
                  Seconds() - since, PeakMiB());
    });
    const bool started = analysis->Start(0, false, true, error);
    passing = false;
    steps.join();
    if (!started) {
      std::printf("no analysis: %s\n", error.c_str());
      return false;
    }
    PassSeconds = Seconds() - FStarted;
    const double until = Seconds() + bound;
    int quiet = 0;
    while (Seconds() < until) {
      platform::CheckSynchronize(20);
      if (!Quiet()) {
        quiet = 0;
        continue;
      }
      if (TSyncQueue().GetTaskFirst()) {
        StartQueue(*FFolder);
        quiet = 0;
        continue;
      }
      // Quiet over a few looks in a row: the monitor's late events are in.
      if (++quiet >= 10) return true;
    }
    return false;
  }

  int64_t SyncedFiles() {
    return DB().GetSTasksEx(FFolder->ID, 0, SetOf({stpIsFile, stpStatus}), 0, SetOf({stsSynced}), true, 0, 0).Count();
  }
  TSyncFolderStatus Status() const { return FFolder->GetStatus(); }

 private:
  // The engine's idle check of the sync tests, and this folder's queue worker.
  bool Quiet() { return !FFolder->QueueInProcess && synctest::EngineQuiet(); }

  fs::path FDir;
  double FStarted = 0;
  std::string FRoot;
  std::shared_ptr<TSyncFolder> FFolder;
};

void WriteFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

}  // namespace

int main(int argc, char** argv) {
  const std::string only = Arg(argc, argv, "only", "equal");
  const int folders = std::atoi(Arg(argc, argv, "folders", "10000").c_str());
  const int per = std::atoi(Arg(argc, argv, "per", "10").c_str());
  const int files = std::atoi(Arg(argc, argv, "files", "10000").c_str());
  const fs::path dir = fs::temp_directory_path() / ("brelvo-bench-analysis-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Sync");

  // The local tree first, before any thread, then the stand-in's process.
  double t0 = Seconds();
  if (only == "equal") {
    for (int d = 0; d < folders; ++d) {
      fs::create_directories(dir / "Sync" / FolderName(d));
      for (int f = 0; f < per; ++f) WriteFile(dir / "Sync" / FolderName(d) / FileName(d * per + f), Content(d * per + f));
    }
  } else {
    for (int d = 0; d < 100; ++d) fs::create_directories(dir / "Sync" / FolderName(d));
    for (int i = 0; i < files; ++i)
      WriteFile(dir / "Sync" / FolderName(i % 100) / FileName(i), std::string(64 - 16, 'x') + Content(i).substr(0, 16));
  }
  TStandIn standIn = StartStandIn(dir, only, folders, per);
  std::printf("machine: %u cores; seeded in %.1f s\n", std::thread::hardware_concurrency(), Seconds() - t0);
  std::fflush(stdout);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int rc = 0;
  {
    TClient client(dir, standIn.Port);
    const double before = RssMiB();
    t0 = Seconds();
    const bool idle = client.AnalyseUntilIdle(3600);
    const double ours = Seconds() - t0;
    const double peak = PeakMiB();
    const int64_t synced = client.SyncedFiles();
    const int64_t onService = standIn.Files();
    const int expected = only == "equal" ? folders * per : files;
    if (!idle || synced != expected || onService != expected || client.Status() != sfsAnalyzed) rc = 1;
    std::printf("%s: %d files in %d folders: ours %.2f s until idle%s (the pass %.2f s), %lld files synced, %lld on the service; "
                "resident memory %.1f MiB at the start, peak %.1f MiB (goal: under 150 MB)\n",
                only.c_str(), expected, only == "equal" ? folders : 100, ours, idle ? "" : " (NOT IDLE)", client.PassSeconds,
                static_cast<long long>(synced), static_cast<long long>(onService), before, peak);
    std::fflush(stdout);
    // The bare reference, on the same tree and the same stand-in.
    t0 = Seconds();
    const int64_t hashed = WalkAndHash(client.Root());
    const double walk = Seconds() - t0;
    double listing = 0;
    int64_t listed = 0;
    if (only == "equal") {
      const std::vector<int64_t>& ids = standIn.FolderIds;
      t0 = Seconds();
      listed = BareListings("http://127.0.0.1:" + std::to_string(standIn.Port) + "/jax3/DesktopApp", ids, 8);
      listing = Seconds() - t0;
    }
    std::printf("%s: bare reference: walk and MD5 of %lld local files %.2f s, bare listing of %s service folders "
                "(%lld items) on 8 handles %.2f s: together %.2f s; ours takes %.1fx\n",
                only.c_str(), static_cast<long long>(hashed), walk, only == "equal" ? std::to_string(folders + 1).c_str() : "no",
                static_cast<long long>(listed), listing, walk + listing, ours / (walk + listing));
    std::fflush(stdout);
  }
  standIn.End();
  std::error_code ec;
  if (Arg(argc, argv, "keep", "") == std::string("1")) std::printf("kept: %s\n", dir.c_str());
  else fs::remove_all(dir, ec);
  return rc;
}
