// Costs of the badge state database "overlay.db", on a file in the temporary folder.
//   BM_MarkBusyAndClear   100,000 paths of one synchronised folder marked busy (with their
//                         folders) and cleared again, in batches of 51 as the badge queue
//                         writes them; rows per second counts marks and clears
//   BM_PathState          the state of 100,000 paths (a tenth of them busy), one query each,
//                         as the painter asks it
// Rates are in items_per_second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "desktop/uOverlayIconCommon.h"
#include "foundation/uLog.h"
#include "localdb/Murel_SQLite3.h"

namespace {

constexpr int kPaths = 100000;
constexpr int kBatch = 51;  // the badge queue's transaction size

// A synchronised folder "/sync" with 100 folders of 1,000 files each.
std::vector<std::string> Paths() {
  std::vector<std::string> paths;
  paths.reserve(kPaths);
  for (int i = 0; i < kPaths; ++i)
    paths.push_back("/sync/Folder " + std::to_string(i / 1000) + "/file " + std::to_string(i) + ".txt");
  return paths;
}

class TBenchFile {
 public:
  TBenchFile() {
    TLog::TEST_SetEcho(false);
    TEST_MurelSQLite3Restart();
    FDir = std::filesystem::temp_directory_path() / ("brelvo-bench-overlay-" + std::to_string(::getpid()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    Name = (FDir / "overlay.db").string();
    TDBOverIcon(Name).CreateDB();
    TFolderPath(Name).Add("/sync");
  }
  ~TBenchFile() {
    DBResetAll();
    std::filesystem::remove_all(FDir);
  }
  std::string Name;

 private:
  std::filesystem::path FDir;
};

void BM_MarkBusyAndClear(benchmark::State& state) {
  TBenchFile file;
  const std::vector<std::string> paths = Paths();
  TDBOverIcon db(file.Name);
  TStatusUpdate busy(file.Name, [](const std::string&) {});
  for (auto _ : state) {
    for (int i = 0; i < kPaths; i += kBatch) {
      db.BeginTransaction();
      for (int j = i; j < i + kBatch && j < kPaths; ++j) busy.Add(paths[j], nullptr, true, true, false);
      db.EndTransaction();
    }
    for (int i = 0; i < kPaths; i += kBatch) {
      db.BeginTransaction();
      for (int j = i; j < i + kBatch && j < kPaths; ++j) busy.Delete(paths[j], true);
      db.EndTransaction();
    }
  }
  state.SetItemsProcessed(state.iterations() * 2 * kPaths);
}
BENCHMARK(BM_MarkBusyAndClear)->Unit(benchmark::kMillisecond);

void BM_PathState(benchmark::State& state) {
  TBenchFile file;
  const std::vector<std::string> paths = Paths();
  TDBOverIcon db(file.Name);
  TStatusUpdate busy(file.Name);
  db.BeginTransaction();
  for (int i = 0; i < kPaths; i += 10) busy.Add(paths[i], nullptr, true, false, false);
  db.EndTransaction();
  int badged = 0;
  for (auto _ : state) {
    for (const std::string& path : paths) badged += db.GetPathState(path) == cisUpdate;
  }
  benchmark::DoNotOptimize(badged);
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_PathState)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
