// The folder monitor over the real kernel source, in a temporary folder.
//   BM_MonitorIdle    100,000 files in 10,000 folders watched; the process's CPU time
//                     over an idle window (BRELVO_BENCH_IDLE_SECONDS, 60 by default):
//                     cpu_percent of one core taken by the monitor's threads
//                     (process_cpu_percent: the whole process); start_ms the time Start takes to watch
//                     the tree; watches the folders watched
//   BM_CreationBurst  10,000 files created at once, from the first creation to the
//                     last queued event stored in "sync_queue.db" (batches of 1 s as
//                     the program runs): events_per_second; create_ms the burst itself
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "desktop/uMacFolderMonitor.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "platform/MainThread.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU seconds of the process's threads named `name` (all threads when empty).
double ThreadCpuSeconds(const std::string& name) {
  double total = 0;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string n;
    std::getline(comm, n);
    if (!name.empty() && n != name) continue;
    std::ifstream statFile(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    total += (utime + stime) / tick;
  }
  return total;
}

double MonitorCpuSeconds() { return ThreadCpuSeconds("Folder events") + ThreadCpuSeconds("THandleMonitorE"); }

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Touch(const fs::path& p) {
  const int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

// A fresh home with the account's databases and a synchronised folder's root.
class TBenchAccount {
 public:
  TBenchAccount() {
    FDir = fs::temp_directory_path() / ("brelvo-bench-monitor-" + std::to_string(::getpid()));
    fs::remove_all(FDir);
    fs::create_directories(FDir / "root");
    setenv("HOME", FDir.c_str(), 1);
    platform::InitMainThread();
    TLog::TEST_SetEcho(false);
    TLog::CreateGlobal();
    RuntimeStart();
    SetGlobalDesktop(std::make_unique<TDesktop>());
    Desktop().Path.userDir = (FDir / ".Brelvo").string();
    Desktop().Path.myUserDir = FDir.string();
    InitGlobalDB((FDir / "sync.db").string());
    DB().CreateDB();
    Folder = std::make_unique<TSyncFolder>();
    Folder->ID = 1;
    Folder->PCFolder = Root().string();
  }
  ~TBenchAccount() {
    Folder.reset();
    FreeGlobalDB();
    DBResetAll();
    TLog::FreeGlobal();
    RuntimeTerminate();
    platform::ShutdownMainQueue();
    fs::remove_all(FDir);
  }
  fs::path Root() const { return FDir / "root"; }

  std::unique_ptr<TSyncFolder> Folder;

 private:
  fs::path FDir;
};

void BM_MonitorIdle(benchmark::State& state) {
  const char* env = std::getenv("BRELVO_BENCH_IDLE_SECONDS");
  const int seconds = env ? std::atoi(env) : 60;
  for (auto _ : state) {
    state.PauseTiming();
    TBenchAccount account;
    for (int d = 0; d < 10000; ++d) {
      const fs::path dir = account.Root() / ("d" + std::to_string(d / 100)) / ("e" + std::to_string(d));
      fs::create_directories(dir);
      for (int f = 0; f < 10; ++f) Touch(dir / ("f" + std::to_string(f)));
    }
    auto monitor = std::make_unique<TMacFolderMonitor>(account.Folder.get());
    const auto t0 = Clock::now();
    monitor->Start();
    state.counters["start_ms"] = Ms(Clock::now() - t0);
    state.counters["watches"] = static_cast<double>(monitor->TEST_Stream()->TEST_WatchCount());
    state.ResumeTiming();

    const double cpu0 = CpuSeconds(), monitor0 = MonitorCpuSeconds();
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    // The monitor's own threads, and the whole process (whose log writer
    // wakes every 100 ms whatever the monitor does).
    state.counters["cpu_percent"] = 100.0 * (MonitorCpuSeconds() - monitor0) / wall;
    state.counters["process_cpu_percent"] = 100.0 * (CpuSeconds() - cpu0) / wall;
    state.counters["idle_seconds"] = wall;

    state.PauseTiming();
    monitor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MonitorIdle)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CreationBurst(benchmark::State& state) {
  constexpr int kFiles = 10000;
  for (auto _ : state) {
    state.PauseTiming();
    TBenchAccount account;
    TMacFolderMonitor::Latency = 1000;
    auto monitor = std::make_unique<TMacFolderMonitor>(account.Folder.get());
    monitor->Start();
    state.ResumeTiming();

    const auto t0 = Clock::now();
    for (int i = 0; i < kFiles; ++i) Touch(account.Root() / ("f" + std::to_string(i)));
    const auto created = Clock::now();
    // Added events only: a file whose closing write fell into the next batch
    // is updated as well.
    auto added = [] { return DB().SLDB(tlSyncQueue).ExecInt("SELECT count(*) FROM SyncQueue WHERE SQ_Action = 1"); };
    while (added() < kFiles) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto stored = Clock::now();

    state.PauseTiming();
    state.counters["create_ms"] = Ms(created - t0);
    state.counters["total_ms"] = Ms(stored - t0);
    state.counters["events_per_second"] = kFiles / std::chrono::duration<double>(stored - t0).count();
    state.counters["rows"] = DB().SQTCount();
    state.counters["added"] = added();
    monitor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreationBurst)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
