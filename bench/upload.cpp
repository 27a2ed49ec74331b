// Whole upload runs against the loopback stand-in, each beside a bare
// libcurl reference measured in the same run on the same stand-in:
//
//   big      one file of --big_mib MiB (1024): the file and segment threads
//            against bare libcurl posting the same bytes in the same
//            segments, as many at once, from the same file;
//   many     --files small files of 4 KiB (10000) in 100 folders, all
//            queued as ready transfer tasks of synchronisation and run by
//            the sync transfer scheduler (--many_via=scheduler, the
//            default), or handed straight to --jobs upload threads (20,
//            --many_via=threads): files per second from the first request
//            to the last confirmation (the task marked loaded), against a
//            bare loop making the same service calls (batched slot
//            requests, the segment post, the finish and the item check)
//            over one kept-alive libcurl handle per thread (--jobs of them);
//   soap     --calls SOAP calls (20000) on one thread: CPU microseconds per
//            call and calls per second of the client against bare libcurl
//            posting the same envelope.
//
// Run by hand: bench_upload [--big_mib=N] [--files=N] [--jobs=N] [--calls=N] [--only=big|many|soap]
//                            [--many_via=scheduler|threads] [--db_dir=DIR] [--workers=N]
//                            [--journal=delete|wal]
//
// The account's database lies in --db_dir (the run's folder by default): a
// folder in memory (/dev/shm) shows the engine without the cost of the
// database's synchronous commits. --journal=wal: the account's database in
// WAL mode with synchronous NORMAL instead of the rollback journal with
// synchronous FULL that the program uses (a figure to compare, not what the
// program does). --workers: the stand-in's server threads (256).
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/Murel_SQLite3.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uDownloadTask.h"
#include "service/soap/uSoapTypes.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/fakeservice/PlainEndpoints.h"
#include "transfer/uLoadOptMan.h"
#include "transfer/uUploadFile.h"
#include "sync/uSyncFolderOps.h"

namespace fs = std::filesystem;

namespace {

std::string GDbDir;  // where the account's database lies (--db_dir); the run's folder by default
int GWorkers = 256;  // the stand-in's server threads (--workers)
bool GWal = false;   // --journal=wal
const char* const kLogin = "ann@example.org";
const char* const kPassword = "s3cr3t-Pa55";

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpu() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string Arg(int argc, char** argv, const char* name, const char* fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return fallback;
}

// ---- bare libcurl -------------------------------------------------------------------

size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

struct TRange {
  int fd;
  int64_t at, left;
};

size_t ReadRange(char* buf, size_t size, size_t n, void* user) {
  auto* r = static_cast<TRange*>(user);
  const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size * n), r->left));
  if (!want) return 0;
  const ssize_t got = ::pread(r->fd, buf, want, r->at);
  if (got <= 0) return CURL_READFUNC_ABORT;
  r->at += got;
  r->left -= got;
  return static_cast<size_t>(got);
}

// One kept-alive handle of a bare client.
class TBare {
 public:
  TBare() : FCurl(curl_easy_init()) {
    FHeaders = curl_slist_append(FHeaders, "Expect:");
    FSoap = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    FSoap = curl_slist_append(FSoap, "SOAPAction: \"\"");
    FSoap = curl_slist_append(FSoap, "Expect:");
    curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, &FReply);
  }
  ~TBare() {
    curl_slist_free_all(FHeaders);
    curl_slist_free_all(FSoap);
    curl_easy_cleanup(FCurl);
  }
  const std::string& Soap(const std::string& url, const std::string& body) {
    FReply.clear();
    curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, FSoap);
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_perform(FCurl);
    return FReply;
  }
  const std::string& PostRange(const std::string& url, int fd, int64_t start, int64_t length) {
    FReply.clear();
    TRange r{fd, start, length};
    curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, FHeaders);
    curl_easy_setopt(FCurl, CURLOPT_POST, 1L);
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(FCurl, CURLOPT_READFUNCTION, &ReadRange);
    curl_easy_setopt(FCurl, CURLOPT_READDATA, &r);
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_perform(FCurl);
    return FReply;
  }

 private:
  CURL* FCurl;
  curl_slist* FHeaders = nullptr;
  curl_slist* FSoap = nullptr;
  std::string FReply;
};

std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t& from) {
  const size_t a = text.find(open, from);
  if (a == std::string::npos) return {};
  const size_t b = text.find(close, a + open.size());
  from = b;
  return text.substr(a + open.size(), b - a - open.size());
}

template <class... A>
std::string Envelope(const char* op, const A&... args) {
  const TSoapArg list[] = {SoapArg(args)...};
  return BuildSoapRequest(op, list, sizeof...(A));
}

// ---- the run -----------------------------------------------------------------------------

class TRun {
 public:
  explicit TRun(const fs::path& dir) : FDir(dir) {
    setenv("HOME", dir.c_str(), 1);
    platform::InitMainThread();
    TLog::TEST_SetEcho(false);
    TLog::CreateGlobal();
    RuntimeStart();
    SetGlobalDesktop(std::make_unique<TDesktop>());
    Log().SetLogFileName((dir / "errors.log").string());
    FPlain.SetWorkers(GWorkers);
    FSoap.SetWorkers(GWorkers);
    FPlain.Start();
    TDesktop& d = Desktop();
    d.SetLoggedIn(true);
    d.AllowSSLFromAPI = false;
    d.FAPISettingsLoaded = true;
    d.volumeSNMD5 = "0123abcd";
    SetCredentialsProvider([] { return RServiceCredentials{kLogin, "ann-pc", kPassword}; });
    FAccount = std::make_unique<fakeservice::TFakeAccount>((dir / "stand-in").string(), kLogin, kPassword);
    FAccount->ModifyUser(kLogin, [](fakeservice::TFakeUser& u) {
      u.MaxFileSize = 1LL << 40;
      u.SpaceLimit = 1LL << 42;
    });
    FAccount->Attach(FSoap);
    FSoap.Start();
    d.Server = "127.0.0.1:" + std::to_string(FSoap.Port());
    d.apiAddrDefault = FSoap.SoapURL();
    d.apiAddr = d.apiAddrDefault;
    InitMyWebPool(64);
    d.Path.myUserDir = (GDbDir.empty() ? dir / "account" : fs::path(GDbDir)).string();
    fs::create_directories(d.Path.myUserDir);
    InitGlobalDB((fs::path(d.Path.myUserDir) / "sync.db").string());
    DB().CreateDB();
    if (GWal) DB().SLDB(tlDTask).SetJournalModeType(ttWAL);
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    Runtime().Account.Set(std::make_unique<TAccount>());
    Account().FreeSpace = 1LL << 42;
    Account().MaxFileSize = 1LL << 40;
    fs::create_directories(dir / "files");
  }
  ~TRun() {
    Desktop().stopProcess = true;
    ResetInetCheck();
    SetCredentialsProvider(nullptr);
    DoneMyWebPool();
    FSoap.Stop();
    FPlain.Stop();
    FreeGlobalDB();
    TLog::FreeGlobal();
    RuntimeTerminate();
  }

  std::unique_ptr<TDownloadTask> Task(const std::string& name, const fs::path& folder, int64_t parent,
                                      int64_t size) {
    auto t = std::make_unique<TDownloadTask>();
    t->id = --FNextLocalId;
    t->name = name;
    t->directory = folder.string();
    t->FileSize = size;
    t->parentID = parent;
    t->Action = staUpload;
    t->Status = dtsReady;
    t->Save(ptSync, {}, true);
    return t;
  }

  void Big(int64_t mib) {
    const int64_t size = mib << 20;
    const fs::path file = FDir / "files" / "big.bin";
    {
      std::ofstream out(file, std::ios::binary);
      std::mt19937_64 rnd(7);
      std::vector<uint64_t> block((1 << 20) / 8);
      for (int64_t i = 0; i < mib; ++i) {
        for (auto& w : block) w = rnd();
        out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
      }
    }
    int32_t count = 0;
    int64_t segment = 0;
    TUploadFileThread::InitSegmentParams(size, count, segment);
    // Ours.
    auto t = Task("big.bin", FDir / "files", FAccount->RootId(), size);
    double t0 = Now();
    TUploadFileThread(*t, ptSync, 0).Run();
    const double ours = Now() - t0;
    // Bare libcurl: the same segments, count at a time, from the same file.
    IMyWeb web = CommonMyWeb();
    auto slot = web->simpleUploadStart(FAccount->RootId(), "big-ref.bin", size);
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::atomic<int64_t> next{0};
    t0 = Now();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
      threads.emplace_back([&] {
        TBare bare;
        for (int64_t at; (at = next.fetch_add(segment)) < size;)
          bare.PostRange(slot->uploadUrl + "&resumableFileId=" + std::to_string(slot->fileId) +
                             "&resumableFirstByte=" + std::to_string(at),
                         fd, at, std::min(segment, size - at));
      });
    for (auto& th : threads) th.join();
    const double bare = Now() - t0;
    ::close(fd);
    std::printf("big: %lld MiB in %d segments of %lld bytes, %d at once\n", static_cast<long long>(mib),
                static_cast<int>((size + segment - 1) / segment), static_cast<long long>(segment), count);
    std::printf("big: ours %.1f MB/s (%.2f s, with the MD5 and the finish), bare libcurl %.1f MB/s (%.2f s): ratio %.2f\n",
                size / ours / 1e6, ours, size / bare / 1e6, bare, bare / ours);
    std::fflush(stdout);
  }

  void Many(int files, int jobs, bool viaScheduler) {
    IMyWeb web = CommonMyWeb();
    std::vector<int64_t> folders;
    for (int i = 0; i < 100; ++i) {
      folders.push_back(web->createNewFolder(FAccount->RootId(), "d" + std::to_string(i)));
      fs::create_directories(FDir / "files" / ("d" + std::to_string(i)));
    }
    const std::string content(4096, 'q');
    std::vector<std::unique_ptr<TDownloadTask>> tasks;
    std::shared_ptr<TSyncFolder> root;
    if (viaScheduler) {
      // The account's root as a synchronised folder holding the hundred
      // folders; each file a new local file's sync task with its ready
      // transfer task, as the walk leaves them. Written in one commit.
      Runtime().Sync.Set(std::make_unique<TSync>());
      root = std::make_shared<TSyncFolder>();
      root->ID = FAccount->RootId();
      root->Name = "files";
      root->PCFolder = (FDir / "files").string();
      root->SetStatus(sfsSynced);
      SaveSFolder(*root, true);
      Sync().List.Add(root);
      DB().BeginTransaction(tlDTask);
      TSyncTask top;
      top.id = root->ID;
      top.SFolder_id = root->ID;
      top.name = root->Name;
      top.isFile = false;
      top.directory = FDir.string();
      top.Status = stsSynced;
      top.Save(0, true);
      for (int i = 0; i < 100; ++i) {
        TSyncTask d;
        d.id = folders[i];
        d.SFolder_id = root->ID;
        d.parentId = root->ID;
        d.name = "d" + std::to_string(i);
        d.isFile = false;
        d.directory = root->PCFolder;
        d.Status = stsSynced;
        d.Save(0, true);
      }
      for (int i = 0; i < files; ++i) {
        const fs::path folder = FDir / "files" / ("d" + std::to_string(i % 100));
        const std::string name = "f" + std::to_string(i) + ".txt";
        std::ofstream(folder / name, std::ios::binary) << content;
        auto t = Task(name, folder, folders[i % 100], 4096);
        TSyncTask f;
        f.id = t->id;
        f.SFolder_id = root->ID;
        f.parentId = folders[i % 100];
        f.name = name;
        f.isFile = true;
        f.directory = folder.string();
        f.size = 4096;
        f.Status = stsNew;
        f.Action = staUpload;
        f.DTask_id = t->id;
        f.Save(0, true);
      }
      DB().EndTransaction(tlDTask);
    } else {
      for (int i = 0; i < files; ++i) {
        const fs::path folder = FDir / "files" / ("d" + std::to_string(i % 100));
        const std::string name = "f" + std::to_string(i) + ".txt";
        std::ofstream(folder / name, std::ios::binary) << content;
        tasks.push_back(Task(name, folder, folders[i % 100], 4096));
      }
    }
    std::atomic<int> next{0}, failed{0};
    int64_t busySum = 0, busySamples = 0;  // file threads running, sampled while the scheduler runs
    double t0 = Now();
    std::vector<std::thread> threads;
    if (viaScheduler) {
      // Ours: the scheduler takes the ready tasks and runs them in file
      // threads, which mark each loaded.
      t0 = Now();
      Sync().Process->Start(0);
      while (Sync().Process->GetActive() || ThreadCount().UploadFile.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        busySum += ThreadCount().UploadFile.load();
        ++busySamples;
      }
      // Left unsynced: failed.
      failed = files - DB().GetSTasksEx(root->ID, 0, SetOf({stpIsFile, stpStatus}), 0, SetOf({stsSynced}), true, 0, 0)
                           .Count();
    } else {
      // Ours: every task queued, jobs upload threads.
      for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&] {
          for (int i; (i = next.fetch_add(1)) < files;) {
            try {
              TUploadFileThread(*tasks[i], ptSync, 0).Run();
              // What marking the task loaded does to its row.
              DB().DeleteItemById(tlDTask, tasks[i]->id, true, 0);
            } catch (const std::exception& e) {
              ++failed;
            }
          }
        });
      for (auto& th : threads) th.join();
    }
    const double ours = Now() - t0;
    if (viaScheduler) FreeGlobalSync();
    // Bare: the same calls, the slots 16 at a time.
    const std::string soap = FSoap.SoapURL();
    const std::string md5 = fakeservice::Md5Hex(content);
    const fs::path sample = FDir / "files" / "d0" / "f0.txt";
    const int fd = ::open(sample.c_str(), O_RDONLY);
    std::atomic<int> batch{0}, bareFailed{0};
    t0 = Now();
    threads.clear();
    for (int j = 0; j < jobs; ++j)
      threads.emplace_back([&] {
        TBare bare;
        for (int b; (b = batch.fetch_add(1)) * 16 < files;) {
          fileUploadParamArray params;
          for (int i = b * 16; i < std::min(files, b * 16 + 16); ++i) {
            auto p = std::make_unique<fileUploadParam>();
            p->dirId = folders[i % 100];
            p->fileName = "w" + std::to_string(i) + ".txt";
            p->fullSize = 4096;
            params.push_back(std::move(p));
          }
          const std::string reply =
              bare.Soap(soap, Envelope("simpleUploadStarts", std::string(kLogin), std::string(kPassword), params));
          size_t at = 0;
          for (size_t k = 0; k < params.size(); ++k) {
            const int64_t id = std::atoll(Between(reply, "<fileId>", "</fileId>", at).c_str());
            const std::string url = Between(reply, "<uploadUrl>", "</uploadUrl>", at);
            std::string u = url;
            for (size_t amp; (amp = u.find("&amp;")) != std::string::npos;) u.replace(amp, 5, "&");
            if (bare.PostRange(u + "&resumableFileId=" + std::to_string(id) + "&resumableFirstByte=0", fd, 0, 4096)
                    .find("savedFilesOrChunks=\"1\"") == std::string::npos)
              ++bareFailed;
            bare.Soap(soap, Envelope("uploadFinishFile", std::string(kLogin), std::string(kPassword), id, md5));
            bare.Soap(soap, Envelope("getItemInfo", std::string(kLogin), std::string(kPassword), id, true));
          }
        }
      });
    for (auto& th : threads) th.join();
    const double bare = Now() - t0;
    ::close(fd);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("many: %d files of 4 KiB in 100 folders, %s, bare loop on %d threads; database %s, %s; "
                "load average %.1f %.1f %.1f\n",
                files, viaScheduler ? "run by the sync transfer scheduler" : "run by upload threads", jobs,
                GDbDir.empty() ? "on disk" : GDbDir.c_str(), GWal ? "WAL, synchronous NORMAL" : "rollback journal, synchronous FULL",
                load[0], load[1], load[2]);
    std::printf("many: ours %.0f files/s (%.2f s, %d failed), bare wire floor %.0f files/s (%.2f s, %d failed): "
                "ours takes %.2fx the floor's time\n",
                files / ours, ours, failed.load(), files / bare, bare, bareFailed.load(), ours / bare);
    if (busySamples > 0)
      std::printf("many: %.1f file threads running on average\n", static_cast<double>(busySum) / busySamples);
    std::fflush(stdout);
  }

  void Soap(int calls) {
    IMyWeb web = CommonMyWeb();
    web->getFreeSpace();
    double c0 = ThreadCpu(), t0 = Now();
    for (int i = 0; i < calls; ++i) web->getFreeSpace();
    const double oursCpu = ThreadCpu() - c0, ours = Now() - t0;
    TBare bare;
    const std::string body = Envelope("getFreeSpace", std::string(kLogin), std::string(kPassword));
    bare.Soap(FSoap.SoapURL(), body);
    c0 = ThreadCpu();
    t0 = Now();
    for (int i = 0; i < calls; ++i) bare.Soap(FSoap.SoapURL(), body);
    const double bareCpu = ThreadCpu() - c0, bareTime = Now() - t0;
    std::printf("soap: %d calls on one thread: ours %.1f us CPU/call, %.0f calls/s; bare libcurl %.1f us CPU/call, "
                "%.0f calls/s: CPU ratio %.2f, rate ratio %.2f\n",
                calls, oursCpu / calls * 1e6, calls / ours, bareCpu / calls * 1e6, calls / bareTime,
                oursCpu / bareCpu, (calls / ours) / (calls / bareTime));
    std::fflush(stdout);
  }

 private:
  fs::path FDir;
  fakeservice::TFakePlainService FPlain;
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  int64_t FNextLocalId = -2;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string only = Arg(argc, argv, "only", "");
  GDbDir = Arg(argc, argv, "db_dir", "");
  GWorkers = std::atoi(Arg(argc, argv, "workers", "256").c_str());
  GWal = Arg(argc, argv, "journal", "delete") == std::string("wal");
  const fs::path dir = fs::temp_directory_path() / ("brelvo-bench-upload-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("machine: %u cores\n", std::thread::hardware_concurrency());
  {
    TRun run(dir);
    if (only.empty() || only == "soap") run.Soap(std::atoi(Arg(argc, argv, "calls", "20000").c_str()));
    if (only.empty() || only == "big") run.Big(std::atoll(Arg(argc, argv, "big_mib", "1024").c_str()));
    if (only.empty() || only == "many")
      run.Many(std::atoi(Arg(argc, argv, "files", "10000").c_str()), std::atoi(Arg(argc, argv, "jobs", "20").c_str()),
               Arg(argc, argv, "many_via", "scheduler") != std::string("threads"));
  }
  std::error_code ec;
  if (Arg(argc, argv, "keep", "") == std::string("1")) std::printf("kept: %s\n", dir.c_str());
  else fs::remove_all(dir, ec);
  return 0;
}
