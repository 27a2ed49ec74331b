// Sync tasks through the database object, on "sync.db" in a temporary folder.
//   BM_AddSyncTasks     100,000 sync tasks inserted with AddItem in one transaction
//   BM_ReadSyncTasks    the same 100,000 read back with GetSTasksEx (one folder)
// Rates are in items_per_second (rows).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "records/uSyncTask.h"

namespace {

// Measures writing and reading back sync task rows in a database made for the run. TBenchAccount
// brings up process-wide runtime, desktop and database objects, so one must be gone before the
// next is made. AddTasks fills the table for both benchmarks: the write benchmark times it on a
// new account in each iteration, while the read benchmark calls it once before its loop and times
// the query.
constexpr int kRows = 100000;

// A fresh account folder with the schema made.
class TBenchAccount {
 public:
  TBenchAccount() {
    FDir = std::filesystem::temp_directory_path() / ("brelvo-bench-stasks-" + std::to_string(::getpid()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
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
  }
  ~TBenchAccount() {
    // The database, set up last, goes first; its folder is removed at the very end, when the
    // database object has been freed.
    FreeGlobalDB();
    DBResetAll();
    TLog::FreeGlobal();
    RuntimeTerminate();
    platform::ShutdownMainQueue();
    std::filesystem::remove_all(FDir);
  }

 private:
  std::filesystem::path FDir;
};

void AddTasks() {
  TSyncTask t;
  t.SFolder_id = 1;
  t.directory = "/home/user/Brelvo/Documents";
  t.md5 = "d41d8cd98f00b204e9800998ecf8427e";
  t.date = Now();
  t.dateLocal = t.date;
  DB().BeginTransaction(tlSTask);
  for (int i = 0; i < kRows; ++i) {
    // Ids start at 1, names and sizes at 0: the last row is id 100000, "report 99999.txt", size
    // 99999.
    t.id = i + 1;
    t.name = "report " + std::to_string(i) + ".txt";
    t.size = i;
    DB().AddItem(t);
  }
  DB().EndTransaction(tlSTask);
}

void BM_AddSyncTasks(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration inserts the same ids, so it needs an empty database. Holding the account by
    // pointer lets its teardown run in the paused part below.
    auto account = std::make_unique<TBenchAccount>();
    state.ResumeTiming();
    AddTasks();
    state.PauseTiming();
    account.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AddSyncTasks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadSyncTasks(benchmark::State& state) {
  TBenchAccount account;
  AddTasks();
  size_t read = 0;
  for (auto _ : state) {
    auto tasks = DB().GetSTasksEx(1, 0, 0, 0, 0, true, 0, 0);
    read = static_cast<size_t>(tasks.Count());
    benchmark::DoNotOptimize(tasks.List().data());
  }
  // A query that returned too few rows would otherwise look fast.
  if (read != kRows) state.SkipWithError("rows missing");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadSyncTasks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
