// Many small files through the whole client (listings, comparison,
// appliers, event queue, scheduler, transfers, folder monitor) against the
// loopback stand-in, the account's database on disk as the program keeps it:
//
//   up        --files files of 4 KiB (10000) in 100 folders, on the disk
//             only: from the start of the first analysis until every file is
//             complete on the service and the client is idle;
//   down      the same files into a second, fresh client with an empty
//             folder: until every file is in place and the client is idle;
//   analysis  --analysed equal files (100000) in --analysed_folders folders
//             (a tenth of them): the same tree on the disk and the service,
//             until the client is idle; then the client left alone for
//             --idle_seconds (60): its share of a core, memory and threads.
//
// Each beside a bare reference measured in the same run on the same stand-in:
// for up and down a bare libcurl loop making the requests the client made in
// that phase (the stand-in counts them by kind and the loop repeats each kind
// as often, per file) on as many kept-alive handles as the client runs file
// threads; for analysis one thread reading and hashing every file once plus a
// bare listing of every service folder on 8 handles.
//
// Every measure runs in a process of its own, forked from a parent that
// starts no thread, so the peak resident memory printed for a phase (the
// child's ru_maxrss) is that phase's alone. The stand-in runs in its own
// process too.
//
// Run by hand (not part of the test suite):
//   bench_small_files [--files=N] [--analysed=N] [--analysed_folders=N]
//                     [--only=up,down,analysis] [--up_jobs=20] [--down_jobs=16]
//                     [--idle_seconds=60] [--keep=1] [--copied=1]
// --copied=1: up with the files copied into the folder of a running, idle
// client (its event queue handles them) instead of found by its first analysis.
// Each measure prints one line with "ratio=" (ours / reference; 1.0 is as
// fast as the reference) and "peak=" (MiB). A smaller run for a quick look:
//   bench_small_files --files=2000 --analysed=20000
#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchClient.h"
#include "desktop/uMacFolderMonitor.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/soap/uSoapTypes.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncFolderOps.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/SyncChecks.h"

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

std::string FolderName(int i) { return "d" + std::to_string(i); }
std::string FileName(int i) { return "f" + std::to_string(i) + ".txt"; }
// 4 KiB, different for every file.
std::string SmallContent(int i) {
  std::string s = "small file " + std::to_string(i) + "\n";
  s.resize(4096, static_cast<char>('a' + i % 26));
  return s;
}
// As bench_analysis: short, different for every file.
std::string EqualContent(int i) { return "content of file " + std::to_string(i) + "\n"; }

void WriteFile(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// ---- the stand-in, in a process of its own ----------------------------------------------

// A request's kind: its operation, or its method and path without numbers
// ("GET:/download/#/#.txt").
std::string Kind(const fakeservice::TReceived& r) {
  if (!r.Operation.empty()) return r.Operation;
  std::string path = r.Target.substr(0, r.Target.find('?')), k = (r.Method.empty() ? "POST" : r.Method) + ":";
  for (size_t i = 0; i < path.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(path[i]))) k += path[i];
    else if (k.back() != '#') k += '#';
  return k;
}

// Serves the account (seeded with `folders` × `per` equal files when `per` >
// 0) and writes its port to `out`; ends when `in` closes. Asks on `in`, one
// byte each: 'n' the number of complete files; 'r' the requests received
// since the last 'r', counted by kind; 'f' every complete file's id, folder
// id and name.
[[noreturn]] void ServeStandIn(const fs::path& dir, int folders, int per, int in, int out) {
  fakeservice::TFakeAccount account((dir / "stand-in").string(), kLogin, kPassword);
  account.ModifyUser(kLogin, [](fakeservice::TFakeUser& u) {
    u.MaxFileSize = 1LL << 40;
    u.SpaceLimit = 1LL << 42;
  });
  for (int d = 0; per > 0 && d < folders; ++d) {
    const int64_t id = account.AddFolder(account.RootId(), FolderName(d));
    for (int f = 0; f < per; ++f) account.AddFile(id, FileName(d * per + f), EqualContent(d * per + f));
  }
  fakeservice::TFakeService soap;
  soap.SetWorkers(256);
  account.Attach(soap);
  soap.Start();
  const int port = soap.Port();
  if (::write(out, &port, sizeof port) != sizeof port) std::_Exit(1);
  auto send = [&](const std::string& s) {
    const uint64_t n = s.size();
    return ::write(out, &n, sizeof n) == sizeof n &&
           (n == 0 || ::write(out, s.data(), n) == static_cast<ssize_t>(n));
  };
  auto files = [&](auto&& each) {
    std::vector<int64_t> todo{account.RootId()};
    while (!todo.empty()) {
      const int64_t id = todo.back();
      todo.pop_back();
      for (const auto& i : account.Children(id)) {
        if (i.Directory) todo.push_back(i.Id);
        else if (!i.Incomplete) each(i, id);
      }
    }
  };
  size_t seen = 0;
  char c;
  while (::read(in, &c, 1) == 1) {
    std::ostringstream s;
    if (c == 'n') {
      int64_t n = 0;
      files([&](const auto&, int64_t) { ++n; });
      s << n;
    } else if (c == 'r') {
      const auto all = soap.Received();
      std::map<std::string, int64_t> kinds;
      for (size_t i = seen; i < all.size(); ++i)
        ++kinds[Kind(all[i])];
      seen = all.size();
      for (const auto& [k, n] : kinds) s << k << ' ' << n << '\n';
    } else if (c == 'f') {
      files([&](const auto& i, int64_t parent) { s << i.Id << ' ' << parent << ' ' << i.Name << '\n'; });
    }
    if (!send(s.str())) break;
  }
  soap.Stop();
  std::_Exit(0);
}

struct TStandIn {
  pid_t Pid = 0;
  int To = -1, From = -1, Port = 0;
  std::string Ask(char c) {
    uint64_t n = 0;
    if (::write(To, &c, 1) != 1 || ::read(From, &n, sizeof n) != sizeof n) return {};
    std::string s(n, '\0');
    for (size_t got = 0; got < n;) {
      const ssize_t r = ::read(From, s.data() + got, n - got);
      if (r <= 0) return {};
      got += static_cast<size_t>(r);
    }
    return s;
  }
  int64_t Files() { return std::atoll(Ask('n').c_str()); }
  void End() {
    ::close(To);
    ::close(From);
    int status = 0;
    ::waitpid(Pid, &status, 0);
  }
};

TStandIn StartStandIn(const fs::path& dir, int folders, int per) {
  int down[2], up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) std::exit(1);
  TStandIn s;
  s.Pid = ::fork();
  if (s.Pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    ServeStandIn(dir, folders, per, down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  s.To = down[1];
  s.From = up[0];
  if (::read(s.From, &s.Port, sizeof s.Port) != sizeof s.Port) std::exit(1);
  return s;
}

// ---- a measure in a process of its own ------------------------------------------------------

// What a measure's process hands back.
struct TResult {
  double Seconds = -1;  // -1: failed
  double Extra = 0;
  char Text[512] = {};
  char Idle[256] = {};  // the idle measure after the run, when asked for
};

// Runs `body` in a child process; returns its result and its peak memory.
template <class F>
TResult Measure(F body, double& peakMiB) {
  auto* shared = static_cast<TResult*>(
      ::mmap(nullptr, sizeof(TResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  new (shared) TResult();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    *shared = body();
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  rusage u{};
  ::wait4(pid, &status, 0, &u);
  peakMiB = u.ru_maxrss / 1024.0;
  TResult r = *shared;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.Seconds = -1;
  ::munmap(shared, sizeof(TResult));
  return r;
}

// ---- the client ----------------------------------------------------------------------------

class TClient {
 public:
  TClient(const fs::path& dir, int port) {
    StartBenchEngine(dir, port, kLogin, kPassword);
    FFolder = LinkBenchFolder(dir);
  }
  ~TClient() { StopBenchEngine(FFolder); }

  // The analysis, then the client until nothing is left to do or `bound`
  // seconds passed; true when idle in time.
  bool AnalyseUntilIdle(double bound) {
    StartMonitor(*FFolder);
    std::string error;
    if (!FolderAnalysis(*FFolder)->Start(0, false, true, error)) {
      std::printf("no analysis: %s\n", error.c_str());
      return false;
    }
    return UntilIdle(bound);
  }

  // The client until nothing is left to do or `bound` seconds passed.
  bool UntilIdle(double bound) {
    const double until = Seconds() + bound;
    int quiet = 0;
    while (Seconds() < until) {
      platform::CheckSynchronize(20);
      if (FFolder->QueueInProcess || !synctest::EngineQuiet()) {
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
  std::shared_ptr<TSyncFolder> FFolder;
};

// The client's whole run over `dir`, until idle. Extra: the files synced.
double ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double RssMiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

int ThreadsNow() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) n += e.exists() ? 1 : 0;
  return n;
}

// After the run: the client left alone for `seconds`, its main thread
// serving its queue as the program's does; the share of a core it used.
void MeasureIdle(double seconds, char* out, size_t size) {
  std::printf("idle: client %d left alone for %.0f s from now\n", static_cast<int>(::getpid()), seconds);
  std::fflush(stdout);
  const double cpu0 = ProcessCpu(), t0 = Seconds();
  while (Seconds() - t0 < seconds) platform::CheckSynchronize(100);
  const double cpu = ProcessCpu() - cpu0, wall = Seconds() - t0;
  std::snprintf(out, size, "%.3f %% of a core over %.0f s, resident %.1f MiB, %d threads", 100.0 * cpu / wall, wall,
                RssMiB(), ThreadsNow());
}

// With `copyIn`, the files are written by it into the folder of a client
// that has analysed it and is idle (not timed), as a user copies them in.
TResult RunClient(const fs::path& dir, int port, int64_t expected, TStandIn* standIn, double idleSeconds = 0,
                  const std::function<void()>& copyIn = {}) {
  TResult r;
  TClient client(dir, port);
  if (copyIn && !client.AnalyseUntilIdle(3600)) {
    std::snprintf(r.Text, sizeof r.Text, "not idle before the files were copied in");
    return r;
  }
  const double t0 = Seconds();
  bool idle = false;
  if (copyIn) {
    copyIn();
    // The monitor reports the files after its latency: idle only once all are in.
    while (client.SyncedFiles() < expected && Seconds() - t0 < 3600) {
      const double next = Seconds() + 0.2;
      while (Seconds() < next) platform::CheckSynchronize(20);
    }
    idle = client.UntilIdle(3600);
  } else {
    idle = client.AnalyseUntilIdle(3600);
  }
  const double took = Seconds() - t0;
  const int64_t synced = client.SyncedFiles();
  int64_t local = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "Sync"))
    if (e.is_regular_file()) ++local;
  const int64_t remote = standIn ? standIn->Files() : -1;
  std::snprintf(r.Text, sizeof r.Text, "%lld synced, %lld local, %lld on the service%s",
                static_cast<long long>(synced), static_cast<long long>(local), static_cast<long long>(remote),
                idle ? "" : ", NOT IDLE");
  const bool ok = idle && synced == expected && local == expected && (remote < 0 || remote == expected) &&
                  client.Status() == sfsAnalyzed;
  r.Seconds = ok ? took : -1;
  r.Extra = static_cast<double>(synced);
  if (ok && idleSeconds > 0) MeasureIdle(idleSeconds, r.Idle, sizeof r.Idle);
  return r;
}

// ---- the bare references -------------------------------------------------------------------

size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// The text of the next element named `name` from `from` on, whatever its
// namespace prefix; `from` moves past it. Empty when there is none.
std::string Element(const std::string& text, const std::string& name, size_t& from) {
  for (size_t at = from; (at = text.find(name + ">", at)) != std::string::npos; at += name.size()) {
    size_t open = at;
    while (open > 0 && text[open - 1] != '<' && text[open - 1] != '/' && text[open - 1] != '>') --open;
    if (open == 0 || text[open - 1] != '<') continue;  // a closing tag or text
    if (open != at && text[at - 1] != ':') continue;   // another name ending the same
    const size_t begin = at + name.size() + 1;
    size_t end = text.find("</", begin);
    while (end != std::string::npos) {
      const size_t close = text.find('>', end);
      const std::string tag = text.substr(end + 2, close - end - 2);
      if (tag == name || (tag.size() > name.size() && tag.compare(tag.size() - name.size(), name.size(), name) == 0 &&
                          tag[tag.size() - name.size() - 1] == ':'))
        break;
      end = text.find("</", close);
    }
    if (end == std::string::npos) return {};
    from = end;
    return text.substr(begin, end - begin);
  }
  return {};
}

std::string Unescape(std::string s) {
  for (size_t at; (at = s.find("&amp;")) != std::string::npos;) s.replace(at, 5, "&");
  return s;
}

template <class... A>
std::string Envelope(const char* op, const A&... args) {
  const TSoapArg list[] = {SoapArg(args)...};
  return BuildSoapRequest(op, list, sizeof...(A));
}

// One kept-alive handle of a bare client.
class TBare {
 public:
  TBare() : FCurl(curl_easy_init()) {
    FPlain = curl_slist_append(nullptr, "Expect:");
    FSoap = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    FSoap = curl_slist_append(FSoap, "SOAPAction: \"\"");
    FSoap = curl_slist_append(FSoap, "Expect:");
    curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, &FReply);
  }
  ~TBare() {
    curl_slist_free_all(FPlain);
    curl_slist_free_all(FSoap);
    curl_easy_cleanup(FCurl);
  }
  const std::string& Soap(const std::string& url, const std::string& body) {
    Reset();
    curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, FSoap);
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_perform(FCurl);
    return FReply;
  }
  const std::string& Post(const std::string& url, const std::string& body) {
    Reset();
    curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, FPlain);
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_perform(FCurl);
    return FReply;
  }
  const std::string& Get(const std::string& url) {
    Reset();
    curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, FPlain);
    curl_easy_setopt(FCurl, CURLOPT_HTTPGET, 1L);
    curl_easy_perform(FCurl);
    return FReply;
  }

 private:
  void Reset() { FReply.clear(); }
  CURL* FCurl;
  curl_slist* FPlain = nullptr;
  curl_slist* FSoap = nullptr;
  std::string FReply;
};

// How many requests of a kind the client made, per file of the phase:
// "getItems 101\nsimpleUploadStarts 625\n...".
std::map<std::string, double> PerFile(const std::string& kinds, int64_t files) {
  std::map<std::string, double> m;
  std::istringstream in(kinds);
  std::string kind;
  int64_t n = 0;
  while (in >> kind >> n) m[kind] = static_cast<double>(n) / static_cast<double>(files);
  return m;
}

std::string Describe(const std::map<std::string, double>& perFile) {
  std::string s;
  char buf[96];
  double total = 0;
  for (const auto& [k, v] : perFile) {
    std::snprintf(buf, sizeof buf, "%s%s %.2f", s.empty() ? "" : ", ", k.c_str(), v);
    s += buf;
    total += v;
  }
  std::snprintf(buf, sizeof buf, " (%.2f requests per file)", total);
  return s + buf;
}

// Spreads `count` repetitions of a request over `files` files: how many the
// file `i` makes (so that fractions per file add up to the client's total).
int64_t Share(double perFile, int64_t i) {
  return static_cast<int64_t>((i + 1) * perFile + 1e-9) - static_cast<int64_t>(i * perFile + 1e-9);
}

// Bare upload: the same kinds of request as often per file, on `jobs`
// kept-alive handles, into a folder of its own. The slot requests go in
// batches as the client's did (files per slot request).
TResult BareUp(int port, int files, int jobs, const std::map<std::string, double>& perFile) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string soap = base + "/jax3/DesktopApp";
  const std::string login = kLogin, password = kPassword;
  auto rate = [&](const char* k) {
    const auto it = perFile.find(k);
    return it == perFile.end() ? 0.0 : it->second;
  };
  const double starts = std::max(rate("simpleUploadStarts"), 1e-9);
  const int batch = std::max(1, static_cast<int>(1.0 / starts + 0.5));
  std::vector<std::string> contents(static_cast<size_t>(files));
  std::vector<std::string> md5s(static_cast<size_t>(files));
  for (int i = 0; i < files; ++i) {
    contents[i] = SmallContent(i);
    md5s[i] = fakeservice::Md5Hex(contents[i]);
  }
  // The folders first, one request each, as the client makes them.
  TBare setup;
  size_t at = 0;
  const std::string rootReply = setup.Soap(soap, Envelope("getRoot", login, password));
  const int64_t rootId = std::atoll(Element(rootReply, "id", at).c_str());
  std::vector<int64_t> folders;
  const double t0 = Seconds();
  {
    at = 0;
    const std::string top = setup.Soap(soap, Envelope("createNewFolder", login, password, rootId, std::string("bare-up")));
    const int64_t topId = std::atoll(Element(top, "return", at).c_str());
    for (int d = 0; d < 100; ++d) {
      at = 0;
      const std::string r = setup.Soap(soap, Envelope("createNewFolder", login, password, topId, FolderName(d)));
      folders.push_back(std::atoll(Element(r, "return", at).c_str()));
    }
  }
  std::atomic<int> next{0}, failed{0};
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j)
    threads.emplace_back([&] {
      TBare bare;
      for (int b; (b = next.fetch_add(1)) * batch < files;) {
        const int first = b * batch, last = std::min(files, first + batch);
        fileUploadParamArray params;
        for (int i = first; i < last; ++i) {
          auto p = std::make_unique<fileUploadParam>();
          p->dirId = folders[i % 100];
          p->fileName = FileName(i);
          p->fullSize = 4096;
          params.push_back(std::move(p));
        }
        const std::string reply = bare.Soap(soap, Envelope("simpleUploadStarts", login, password, params));
        size_t pos = 0;
        for (int i = first; i < last; ++i) {
          const int64_t id = std::atoll(Element(reply, "fileId", pos).c_str());
          const std::string url = Unescape(Element(reply, "uploadUrl", pos));
          if (bare.Post(url + "&resumableFileId=" + std::to_string(id) + "&resumableFirstByte=0", contents[i])
                  .find("savedFilesOrChunks=\"1\"") == std::string::npos)
            ++failed;
          for (int64_t k = Share(rate("uploadFinishFile"), i); k > 0; --k)
            bare.Soap(soap, Envelope("uploadFinishFile", login, password, id, md5s[i]));
          for (int64_t k = Share(rate("getItemInfo"), i); k > 0; --k)
            bare.Soap(soap, Envelope("getItemInfo", login, password, id, true));
        }
      }
    });
  for (auto& t : threads) t.join();
  TResult r;
  r.Seconds = failed.load() ? -1 : Seconds() - t0;
  std::snprintf(r.Text, sizeof r.Text, "%d failed", failed.load());
  return r;
}

// Bare download of the listed files (id, folder id, name a line): the same
// kinds of request as often per file on `jobs` kept-alive handles, the files
// written to `into`.
TResult BareDown(int port, const std::string& list, const fs::path& into, int jobs,
                 const std::map<std::string, double>& perFile) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string soap = base + "/jax3/DesktopApp";
  const std::string login = kLogin, password = kPassword;
  struct TFile {
    int64_t Id, Parent;
    std::string Name;
  };
  std::vector<TFile> files;
  std::vector<int64_t> folders;
  {
    std::istringstream in(list);
    TFile f;
    while (in >> f.Id >> f.Parent >> f.Name) {
      if (folders.empty() || folders.back() != f.Parent) folders.push_back(f.Parent);
      files.push_back(f);
    }
  }
  auto rate = [&](const std::string& k) {
    const auto it = perFile.find(k);
    return it == perFile.end() ? 0.0 : it->second;
  };
  fs::create_directories(into);
  std::atomic<size_t> nextFolder{0}, next{0};
  std::atomic<int> failed{0};
  const double t0 = Seconds();
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j)
    threads.emplace_back([&] {
      TBare bare;
      // The listings, as the client lists every folder.
      for (size_t i; (i = nextFolder.fetch_add(1)) < folders.size();)
        bare.Soap(soap, Envelope("getItems", login, password, folders[i]));
      for (size_t i; (i = next.fetch_add(1)) < files.size();) {
        const TFile& f = files[i];
        const int64_t at = static_cast<int64_t>(i);
        std::string link;
        for (int64_t k = Share(rate("getItemInfo"), at); k > 0; --k) {
          size_t p = 0;
          link = Unescape(Element(bare.Soap(soap, Envelope("getItemInfo", login, password, f.Id, true)),
                                  "downloadLink", p));
        }
        for (int64_t k = Share(rate("getDirectLink"), at); k > 0; --k)
          bare.Soap(soap, Envelope("getDirectLink", login, password, link));
        const std::string& body = bare.Get(base + "/download/" + std::to_string(f.Id) + "/" + f.Name);
        if (body.size() != 4096) {
          ++failed;
          continue;
        }
        WriteFile(into / f.Name, body);
        for (int64_t k = Share(rate("downloadFinished"), at); k > 0; --k)
          bare.Soap(soap, Envelope("downloadFinished", login, password, f.Id));
      }
    });
  for (auto& t : threads) t.join();
  TResult r;
  r.Seconds = failed.load() ? -1 : Seconds() - t0;
  std::snprintf(r.Text, sizeof r.Text, "%zu files, %zu folders listed, %d failed", files.size(), folders.size(),
                failed.load());
  return r;
}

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
  return std::string(reinterpret_cast<char*>(md), len);
}

// One thread reading and hashing every file once, then every service folder
// listed on 8 bare handles. Extra: the time of the walk alone.
TResult BareAnalysis(int port, const fs::path& root) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TResult r;
  double t0 = Seconds();
  int64_t hashed = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && Md5OfFile(e.path()).size() == 16) ++hashed;
  const double walk = Seconds() - t0;
  const std::string soap = "http://127.0.0.1:" + std::to_string(port) + "/jax3/DesktopApp";
  const std::string login = kLogin, password = kPassword;
  // The folders' ids from the root's listing, then every folder listed.
  TBare first;
  size_t at = 0;
  const std::string rootReply = first.Soap(soap, Envelope("getRoot", login, password));
  const int64_t rootId = std::atoll(Element(rootReply, "id", at).c_str());
  std::vector<int64_t> ids{rootId};
  t0 = Seconds();
  const std::string top = first.Soap(soap, Envelope("getItems", login, password, rootId));
  for (size_t pos = 0;;) {
    const std::string item = Element(top, "item", pos);
    if (item.empty()) break;
    size_t p = 0;
    ids.push_back(std::atoll(Element(item, "id", p).c_str()));
  }
  std::atomic<size_t> next{1};
  std::atomic<int64_t> listed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 8; ++t)
    pool.emplace_back([&] {
      TBare bare;
      for (size_t i; (i = next.fetch_add(1)) < ids.size();) {
        const std::string& reply = bare.Soap(soap, Envelope("getItems", login, password, ids[i]));
        int64_t tags = 0;
        for (size_t a = 0; (a = reply.find("item>", a)) != std::string::npos; a += 5) ++tags;
        listed += tags / 2;  // opening and closing tags, whatever their prefix
      }
    });
  for (auto& t : pool) t.join();
  const double listing = Seconds() - t0;
  r.Seconds = walk + listing;
  r.Extra = walk;
  std::snprintf(r.Text, sizeof r.Text, "read and MD5 of %lld files %.2f s, listing of %zu folders (%lld items) on 8 handles %.2f s",
                static_cast<long long>(hashed), walk, ids.size(), static_cast<long long>(listed.load()), listing);
  return r;
}

void Line(const char* measure, const TResult& ours, double oursPeak, const TResult& ref, double refPeak,
          const std::string& detail) {
  if (ours.Seconds < 0 || ref.Seconds < 0)
    std::printf("%s: FAILED ours %.2f s (%s), reference %.2f s (%s)\n", measure, ours.Seconds, ours.Text, ref.Seconds,
                ref.Text);
  else
    std::printf("%s: ours %.2f s, reference %.2f s, ratio=%.1f peak=%.1f MiB (reference peak %.1f MiB); %s; %s\n",
                measure, ours.Seconds, ref.Seconds, ours.Seconds / ref.Seconds, oursPeak, refPeak, ours.Text,
                detail.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = "," + Arg(argc, argv, "only", "up,down,analysis") + ",";
  const int files = std::atoi(Arg(argc, argv, "files", "10000").c_str());
  const int analysed = std::atoi(Arg(argc, argv, "analysed", "100000").c_str());
  const int analysedFolders = std::max(1, std::atoi(Arg(argc, argv, "analysed_folders", std::to_string(std::max(1, analysed / 10)).c_str()).c_str()));
  const int upJobs = std::atoi(Arg(argc, argv, "up_jobs", "20").c_str());
  const int downJobs = std::atoi(Arg(argc, argv, "down_jobs", "16").c_str());
  const double idleSeconds = std::atof(Arg(argc, argv, "idle_seconds", "60").c_str());
  // Up with the files copied into the folder of a running client (its
  // event queue) instead of found by its first analysis.
  const bool copied = Arg(argc, argv, "copied", "0") == "1";
  const fs::path dir = fs::temp_directory_path() / ("brelvo-bench-small-files-" + std::to_string(::getpid()));
  const bool doUp = only.find(",up,") != std::string::npos;
  const bool doDown = only.find(",down,") != std::string::npos;
  const bool doAnalysis = only.find(",analysis,") != std::string::npos;
  int rc = 0;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("machine: %u cores, load average %.1f %.1f %.1f; folders in %s\n", std::thread::hardware_concurrency(),
              load[0], load[1], load[2], dir.c_str());

  if (doUp || doDown) {
    // The local files first, before any process or thread.
    for (int d = 0; d < 100; ++d) fs::create_directories(dir / "up" / "Sync" / FolderName(d));
    const auto writeUp = [&] {
      for (int i = 0; i < files; ++i) {
        WriteFile(dir / "up" / "Sync" / FolderName(i % 100) / FileName(i), SmallContent(i));
        // The monitor's events are taken as they come, as while a copy runs.
        if (copied && i % 50 == 49) platform::CheckSynchronize(0);
      }
    };
    if (!copied) writeUp();
    TStandIn standIn = StartStandIn(dir / "up", 0, 0);
    const int port = standIn.Port;
    double oursPeak = 0, refPeak = 0;
    // Up: the client on the files; the stand-in seeded by it for down.
    TResult up = Measure(
        [&] {
          return copied ? RunClient(dir / "up", port, files, &standIn, 0, writeUp)
                        : RunClient(dir / "up", port, files, &standIn);
        },
        oursPeak);
    const auto upKinds = PerFile(standIn.Ask('r'), files);
    if (up.Seconds < 0) rc = 1;
    TResult down, bareDown;
    double downPeak = 0, bareDownPeak = 0;
    std::map<std::string, double> downKinds;
    if (doDown && up.Seconds >= 0) {
      fs::create_directories(dir / "down" / "Sync");
      down = Measure([&] { return RunClient(dir / "down", port, files, nullptr); }, downPeak);
      downKinds = PerFile(standIn.Ask('r'), files);
      if (down.Seconds < 0) rc = 1;
      const std::string list = standIn.Ask('f');
      bareDown = Measure([&] { return BareDown(port, list, dir / "bare-down", downJobs, downKinds); }, bareDownPeak);
    }
    // The bare upload last: its files would be downloaded by the second client.
    if (doUp) {
      const TResult bareUp = Measure([&] { return BareUp(port, files, upJobs, upKinds); }, refPeak);
      Line(copied ? "up (copied in)" : "up", up, oursPeak, bareUp, refPeak,
           "bare libcurl on " + std::to_string(upJobs) + " handles; the client's requests per file: " +
               Describe(upKinds));
    }
    if (doDown && up.Seconds >= 0)
      Line("down", down, downPeak, bareDown, bareDownPeak,
           "bare libcurl on " + std::to_string(downJobs) + " handles; the client's requests per file: " +
               Describe(downKinds));
    standIn.End();
  }

  if (doAnalysis) {
    const int per = std::max(1, analysed / analysedFolders);
    const int total = per * analysedFolders;
    for (int d = 0; d < analysedFolders; ++d) {
      fs::create_directories(dir / "analysis" / "Sync" / FolderName(d));
      for (int f = 0; f < per; ++f)
        WriteFile(dir / "analysis" / "Sync" / FolderName(d) / FileName(d * per + f), EqualContent(d * per + f));
    }
    TStandIn standIn = StartStandIn(dir / "analysis", analysedFolders, per);
    double oursPeak = 0, refPeak = 0;
    const TResult ours =
        Measure([&] { return RunClient(dir / "analysis", standIn.Port, total, nullptr, idleSeconds); }, oursPeak);
    if (ours.Seconds < 0) rc = 1;
    const TResult ref = Measure([&] { return BareAnalysis(standIn.Port, dir / "analysis" / "Sync"); }, refPeak);
    Line("analysis", ours, oursPeak, ref, refPeak,
         std::to_string(total) + " equal files in " + std::to_string(analysedFolders) +
             " folders; reference: " + ref.Text + " (goal: ratio 5 or less, peak under 150 MB)");
    if (idleSeconds > 0 && ours.Seconds >= 0)
      std::printf("idle: %s with %d files synced (goal: under 0.5 %% of a core and 150 MB)\n", ours.Idle, total);
    standIn.End();
  }

  std::error_code ec;
  if (Arg(argc, argv, "keep", "") == std::string("1")) std::printf("kept: %s\n", dir.c_str());
  else fs::remove_all(dir, ec);
  return rc;
}
