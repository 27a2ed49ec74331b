// The sync transfer scheduler's cost per task: 100,000 ready upload tasks
// (each with its sync task) in "sync.db", started by the scheduler on file
// threads whose transfer finishes at once; each task is then completed
// (sync task, row removal, history entry). Rate in items_per_second (tasks).
// The database lies in memory (/dev/shm) where the machine has it, so that
// the figure is the scheduler's and not the disk's: on a disk every task
// pays three synchronous commits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "transfer/uFileThread.h"
#include "transfer/uLoadProcess.h"

namespace {

constexpr int kTasks = 100000;
constexpr int64_t kFolder = 100;

class TDoneAtOnce : public IFileTransfer {
 public:
  void Run(TFileThread&) override {}
};

class TBenchRun {
 public:
  TBenchRun() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                      : std::filesystem::temp_directory_path();
    FDir = base / ("brelvo-bench-sched-" + std::to_string(::getpid()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir / "Sync");
    setenv("HOME", FDir.c_str(), 1);
    platform::InitMainThread();
    TLog::TEST_SetEcho(false);
    TLog::CreateGlobal();
    RuntimeStart();
    SetGlobalDesktop(std::make_unique<TDesktop>());
    Desktop().Path.userDir = (FDir / ".Brelvo").string();
    Desktop().Path.myUserDir = FDir.string();
    Desktop().SetLoggedIn(true);
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    InitGlobalDB((FDir / "sync.db").string());
    DB().CreateDB();
    Runtime().Sync.Set(std::make_unique<TSync>());
    SetFileTransferMaker([](const TDownloadTask&, TProcessType) { return std::make_unique<TDoneAtOnce>(); });
  }
  ~TBenchRun() {
    SetFileTransferMaker(nullptr);
    FreeGlobalSync();
    FreeGlobalDB();
    DBResetAll();
    ResetModelServices();
    TLog::FreeGlobal();
    RuntimeTerminate();
    platform::ShutdownMainQueue();
    std::filesystem::remove_all(FDir);
  }

  void AddReadyTasks() {
    TSQLiteDB& db = DB();
    db.BeginTransaction(tlSTask);
    TSyncTask st;
    st.SFolder_id = kFolder;
    st.parentId = kFolder;
    st.directory = (FDir / "Sync").string();
    st.Status = stsNew;
    st.Action = staUpload;
    TDownloadTask dt;
    dt.directory = st.directory;
    dt.Action = staUpload;
    dt.parentID = kFolder;
    dt.FileSize = 4096;
    dt.Status = dtsReady;
    for (int i = 0; i < kTasks; ++i) {
      st.id = dt.id = st.DTask_id = -3 - i;
      st.name = dt.name = "file" + std::to_string(i) + ".bin";
      db.AddItem(st);
      db.AddItem(dt);
    }
    db.EndTransaction(tlSTask);
  }

 private:
  std::filesystem::path FDir;
};

void BM_SchedulerTasks(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<TBenchRun>();
    run->AddReadyTasks();
    state.ResumeTiming();
    TSyncProcess& process = *Sync().Process;
    process.Start(0);
    while (process.GetActive() || ThreadCount().UploadFile > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.PauseTiming();
    if (process.StartedTasks != kTasks) state.SkipWithError("not every task ran");
    run.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_SchedulerTasks)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
