// Downloads from the loopback stand-in, as synchronisation runs them (the
// MD5 checked against the service's, the file put in place).
//   BM_Download1GiB       one file of 1 GiB; the same file fetched by curl
//                         in the same run: counter curl_ratio = curl's time
//                         / ours (1.0: as fast as curl), bytes_per_second
//   BM_Download1GiBList   the same as a download of the manual list (no MD5)
//   BM_Download4KiBFiles  10,000 files of 4 KiB, 16 at once (the download
//                         file-thread limit): items_per_second = files
// Files are written to a folder on the machine's disk (the system's
// temporary folder), the stand-in keeps its files there too.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "foundation/uFileType.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "sync/uSync.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/fakeservice/PlainEndpoints.h"
#include "transfer/uDownloadFileThread.h"
#include "sync/uSyncFolderOps.h"

namespace fs = std::filesystem;

namespace {

// Times the client's download code against a service running in the same process. TBenchRun starts
// that service, points the client's global objects at it and links one folder to the account's
// root. For each file, TBenchRun::Task stores the database records a download needs, and
// TFileDownload then runs on the task it returns. The benchmarks delete those records and the
// downloaded files after the timed part, so the same ids can be stored again. The large-file runs
// also time a curl process on the same file for comparison.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string s(n, '\0');
  // Fills whole blocks of 8 bytes; a remainder of n % 8 bytes would stay zero. The sizes used
  // here, 1 GiB and 4096, divide evenly: 4096 bytes take 512 draws. The fixed seed gives the same
  // content in every run.
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = gen();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A signed-in run against the stand-in with one synchronised folder.
class TBenchRun {
 public:
  TBenchRun() {
    FDir = fs::temp_directory_path() / ("brelvo-bench-download-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same pid, or an earlier run in this one, may have
    // left.
    fs::remove_all(FDir);
    fs::create_directories(FDir / "account");
    setenv("HOME", FDir.c_str(), 1);
    platform::InitMainThread();
    TLog::TEST_SetEcho(false);
    TLog::CreateGlobal();
    RuntimeStart();
    SetGlobalDesktop(std::make_unique<TDesktop>());
    CreateFileTypes();
    Desktop().Path.userDir = (FDir / ".Brelvo").string();
    Desktop().Path.myUserDir = (FDir / "account").string();
    Desktop().SetLoggedIn(true);
    Account = std::make_unique<fakeservice::TFakeAccount>((FDir / "stand-in").string(), "ann@example.org",
                                                          "s3cr3t-Pa55");
    Account->Attach(Soap);
    Plain.Start();
    Desktop().AllowSSLFromAPI = false;
    // Must come before the lines below, which build the client's addresses from the port of the
    // started service.
    Soap.Start();
    Desktop().Server = "127.0.0.1:" + std::to_string(Soap.Port());
    Desktop().apiAddrDefault = Soap.SoapURL();
    Desktop().apiAddr = Soap.SoapURL();
    Desktop().volumeSNMD5 = "0123abcd";
    SetCredentialsProvider([] { return RServiceCredentials{"ann@example.org", "ann-pc", "s3cr3t-Pa55"}; });
    InitMyWebPool(40);
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    InitGlobalDB((FDir / "account" / "sync.db").string());
    DB().CreateDB();
    Runtime().Sync.Set(std::make_unique<TSync>());
    Folder = std::make_shared<TSyncFolder>();
    // The linked folder takes the id of the service's root, the folder to which the benchmarks add
    // their files.
    Folder->ID = Account->RootId();
    Folder->Name = "Brelvo";
    Folder->PCFolder = (FDir / "Brelvo").string();
    fs::create_directories(Folder->PCFolder);
    SaveSFolder(*Folder, true);
    Sync().List.Add(Folder);
    Sync().SetActiveSFolder(Folder);
  }
  ~TBenchRun() {
    DoneMyWebPool();
    // The services stop here, before the members are destroyed. Members go in reverse order of
    // declaration, so Account is gone before Soap, to which it is attached; a request served in
    // between would reach a destroyed account.
    Soap.Stop();
    Plain.Stop();
    FreeGlobalSync();
    FreeGlobalDB();
    DBResetAll();
    SetCredentialsProvider(nullptr);
    FreeFileTypes();
    TLog::FreeGlobal();
    RuntimeTerminate();
    platform::ShutdownMainQueue();
    std::error_code ec;
    // With an error code a failed removal is not thrown; an exception leaving a destructor would
    // end the program.
    fs::remove_all(FDir, ec);
  }

  // The stored sync and transfer task of a service file.
  std::unique_ptr<TDownloadTask> Task(int64_t fileId) {
    // As the service lists it.
    const auto item = Account->Item(fileId);
    // An unknown id throws here, before any record is saved.
    if (!item) throw std::runtime_error("No such file on the stand-in");
    TSyncTask s;
    s.id = item->Id;
    s.parentId = item->ParentId;
    s.name = item->Name;
    s.size = item->Size;
    s.md5 = item->Md5;
    s.SFolder_id = Folder->ID;
    s.directory = Folder->PCFolder;
    s.Status = stsNew;
    s.Action = staDownload;
    // Ties the sync task to the transfer task saved below. Both are stored under the file's
    // service id, which is why the benchmarks can delete the two records with one id.
    s.DTask_id = fileId;
    s.Save(0, true);
    auto d = std::make_unique<TDownloadTask>();
    d->id = fileId;
    d->name = s.name;
    d->directory = s.directory;
    d->FileSize = s.size;
    d->Action = staDownload;
    d->fromTolvane = false;
    d->Save(ptSync, {}, true);
    // Set after Save, so it marks the object handed to TFileDownload, not the record just written.
    d->Status = dtsLoading;
    return d;
  }

  fs::path FDir;
  fakeservice::TFakePlainService Plain;
  fakeservice::TFakeService Soap;
  std::unique_ptr<fakeservice::TFakeAccount> Account;
  std::shared_ptr<TSyncFolder> Folder;
};

// curl's time to fetch url into path; negative when it failed.
double CurlSeconds(const std::string& url, const std::string& path) {
  // With -f an HTTP error gives a non-zero exit status, so an error page is not timed as a
  // download.
  std::vector<std::string> args = {"curl", "-s", "-f", "-o", path, url};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the process is
  // started. The list has to end with a null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), ::environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Taken after the wait, so the time includes starting the curl process as well as the transfer.
  const double s = Seconds(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// Both variants store the same records; p changes just the mode in which TFileDownload runs.
void Download1GiB(benchmark::State& state, TProcessType p) {
  TBenchRun run;
  constexpr int64_t kSize = int64_t(1) << 30;
  const int64_t id = run.Account->AddFile(run.Account->RootId(), "big.bin", RandomBytes(kSize, 1));
  const std::string target = run.Folder->PCFolder + "/big.bin";
  double ours = 0, curl = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    // Each iteration starts without the target file, so it is written anew and not found from the
    // previous round.
    fs::remove(target, ec);
    auto task = run.Task(id);
    const std::string url = run.Soap.BaseURL() + "/download/" + std::to_string(id) + "/big.bin";
    const double c = CurlSeconds(url, run.Folder->PCFolder + "/curl.bin");
    // Removing curl's copy and flushing the disk before the clock starts keeps writes left over
    // from curl out of our time.
    fs::remove(run.Folder->PCFolder + "/curl.bin", ec);
    ::sync();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    try {
      TFileDownload d(*task, p);
      d.Run();
    } catch (const std::exception& e) {
      // The library allows leaving its loop early only after the run has been marked as failed.
      state.SkipWithError(e.what());
      break;
    }
    const double s = Seconds(start);
    // The registration uses manual time, so this value, and not the library's own clock, is what
    // the rates are computed from.
    state.SetIterationTime(s);
    if (fs::file_size(target) != static_cast<uintmax_t>(kSize)) state.SkipWithError("short file");
    ours += s;
    curl += c;
    state.PauseTiming();
    DB().DeleteItemById(tlDTask, id, true, 0);
    DB().DeleteItemById(tlSTask, id, true, 0);
    ::sync();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  // A ratio of the summed times: 6 s for curl against 7.5 s for ours gives 0.8, meaning ours is
  // slower. The check avoids dividing by zero when the first download fails.
  if (ours > 0) state.counters["curl_ratio"] = curl / ours;
  state.counters["curl_s"] = curl / std::max<int64_t>(1, state.iterations());
}

void BM_Download1GiB(benchmark::State& state) { Download1GiB(state, ptSync); }
void BM_Download1GiBList(benchmark::State& state) { Download1GiB(state, ptDownload); }

void BM_Download4KiBFiles(benchmark::State& state) {
  TBenchRun run;
  constexpr int kFiles = 10000;
  std::vector<int64_t> ids;
  // All files share this content and differ in name and id.
  const std::string content = RandomBytes(4096, 2);
  for (int i = 0; i < kFiles; ++i)
    ids.push_back(run.Account->AddFile(run.Account->RootId(), "small" + std::to_string(i) + ".txt", content));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<TDownloadTask>> tasks;
    // Groups the sync task records of 10,000 Task calls into one transaction; this preparation is
    // not timed.
    DB().BeginTransaction(tlSTask);
    for (int64_t id : ids) tasks.push_back(run.Task(id));
    DB().EndTransaction(tlSTask);
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < 16; ++w)
      workers.emplace_back([&] {
        // Each worker takes the next free index, so no task runs twice. Index 9999 is the last one
        // used; after that each of the 16 workers draws one index past the end and stops, leaving
        // the counter at 10016.
        for (size_t i = next++; i < tasks.size(); i = next++) {
          try {
            TFileDownload d(*tasks[i], ptSync);
            d.Run();
          } catch (const std::exception&) {
            // An exception leaving a thread's function would end the program, so it is counted
            // here and reported after the join. The worker goes on with the next file.
            ++failures;
          }
        }
      });
    // All workers must be done before the time is taken, the failures are read and the tasks they
    // refer to are destroyed. The time is therefore that of the slowest worker.
    for (std::thread& t : workers) t.join();
    state.SetIterationTime(Seconds(start));
    state.PauseTiming();
    if (failures) state.SkipWithError("some downloads failed");
    for (const auto& e : fs::directory_iterator(run.Folder->PCFolder))
      if (e.is_regular_file()) fs::remove(e.path());
    DB().BeginTransaction(tlSTask);
    for (int64_t id : ids) {
      DB().DeleteItemById(tlDTask, id, true, 0);
      DB().DeleteItemById(tlSTask, id, true, 0);
    }
    DB().EndTransaction(tlSTask);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

}  // namespace

BENCHMARK(BM_Download1GiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Download1GiBList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// One iteration already covers 10,000 downloads.
BENCHMARK(BM_Download4KiBFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
