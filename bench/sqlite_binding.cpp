// Costs of the SQLite binding, on a WAL file in the temporary folder.
//   BM_InsertOneTransaction/view   100,000 small rows in one transaction, prepared view
//   BM_InsertOneTransaction/exec   the same, one ExecSQL (prepare, bind, step) per row
//   BM_InsertTransactionsOf100     100,000 rows in transactions of 100 rows (view)
//   BM_LookupByName/view           point look-up by an indexed COLLATE UNICODE text column
//   BM_LookupByName/exec           the same through ExecSQL with a bound parameter
//   BM_LookupByNameBare            the same look-up on the bare library (for the binding's share)
//   BM_TwoWriters/shared           two threads, each 20 transactions of 100 rows, on the
//                                  shared connection (a transaction holds the connection)
//   BM_TwoWriters/perThread        the same on one bare connection per thread (WAL,
//                                  2 s busy timeout): the alternative that was not taken;
//                                  "busy_failures" counts transactions that failed
// Rates are in items_per_second (rows or look-ups).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

#include "foundation/uLog.h"
#include "localdb/Murel_SQLite3.h"

namespace {

constexpr int kRows = 100000;

std::string Name(int i) { return "Folder " + std::to_string(i * 7919 % 1000003) + "/Ärger-" + std::to_string(i); }

// A fresh database file with the table `item(id, name COLLATE UNICODE, size)`.
class TBenchDb {
 public:
  TBenchDb() {
    TLog::TEST_SetEcho(false);
    TEST_MurelSQLite3Restart();
    FDir = std::filesystem::temp_directory_path() / ("brelvo-bench-sqlite-" + std::to_string(::getpid()));
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    FPath = (FDir / "bench.db").string();
    Db().ExecSQL("CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT COLLATE UNICODE, size INTEGER)");
    Db().ExecSQL("CREATE INDEX item_name ON item(name)");
  }
  ~TBenchDb() {
    DBResetAll();
    std::filesystem::remove_all(FDir);
  }
  TMurelSqlBase& Db() { return DBConnectMgr(FPath)->GetDefaultconnection(); }
  const std::string& Path() const { return FPath; }

 private:
  std::filesystem::path FDir;
  std::string FPath;
};

void InsertRows(TMurelSqlBase& db, TMurelSqlView* view, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    if (view) {
      view->BeginExecute();
      view->SetParam(":name", Name(i));
      view->SetParam(":size", i);
      view->NextRecord();
      view->EndExecute();
    } else {
      db.ExecSQL("INSERT INTO item(name, size) VALUES(:name, :size)", {{":name", Name(i)}, {":size", i}});
    }
  }
}

void FillTable(TBenchDb& b) {
  auto insert = b.Db().CreateView("INSERT INTO item(name, size) VALUES(:name, :size)");
  b.Db().BeginTransaction();
  InsertRows(b.Db(), insert.get(), 0, kRows);
  b.Db().EndTransaction();
}

// Look-ups of random rows by name; `lookup(name)` gives the row's size or -1.
template <typename F>
void RunLookups(benchmark::State& state, F lookup) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(0, kRows - 1);
  int64_t found = 0;
  for (auto _ : state) {
    int i = pick(rng);
    found += lookup(Name(i)) == i;
  }
  if (found != state.iterations()) state.SkipWithError("a look-up missed its row");
  state.SetItemsProcessed(state.iterations());
}

void BM_InsertOneTransaction(benchmark::State& state) {
  TBenchDb b;
  auto view = b.Db().CreateView("INSERT INTO item(name, size) VALUES(:name, :size)");
  TMurelSqlView* v = state.range(0) ? view.get() : nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    b.Db().ExecSQL("DELETE FROM item");
    state.ResumeTiming();
    b.Db().BeginTransaction();
    InsertRows(b.Db(), v, 0, kRows);
    b.Db().EndTransaction();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertOneTransaction)->Arg(1)->Arg(0)->ArgName("view")->Unit(benchmark::kMillisecond);

void BM_InsertTransactionsOf100(benchmark::State& state) {
  TBenchDb b;
  auto view = b.Db().CreateView("INSERT INTO item(name, size) VALUES(:name, :size)");
  for (auto _ : state) {
    state.PauseTiming();
    b.Db().ExecSQL("DELETE FROM item");
    state.ResumeTiming();
    for (int first = 0; first < kRows; first += 100) {
      b.Db().BeginTransaction();
      InsertRows(b.Db(), view.get(), first, 100);
      b.Db().EndTransaction();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertTransactionsOf100)->Unit(benchmark::kMillisecond);

void BM_LookupByName(benchmark::State& state) {
  TBenchDb b;
  FillTable(b);
  const std::string query = "SELECT size FROM item WHERE name = :name";
  auto view = b.Db().CreateView(query);
  RunLookups(state, [&](const std::string& name) {
    if (!state.range(0)) return b.Db().ExecInt(query, {{":name", name}});
    int size = -1;
    view->BeginExecute();
    view->SetParam(":name", name);
    if (view->NextRecord()) size = view->ReadInt(0);
    view->EndExecute();
    return size;
  });
}
BENCHMARK(BM_LookupByName)->Arg(1)->Arg(0)->ArgName("view");

int UnicodeCollation(void*, int n1, const void* p1, int n2, const void* p2) {
  return UnicodeCompareUtf8(std::string_view(static_cast<const char*>(p1), static_cast<size_t>(n1)),
                            std::string_view(static_cast<const char*>(p2), static_cast<size_t>(n2)));
}

// A bare connection to the same file, set up as the binding sets up its own.
sqlite3* OpenBare(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_busy_timeout(db, 2000);
  sqlite3_create_collation_v2(db, "UNICODE", SQLITE_UTF8, nullptr, UnicodeCollation, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return db;
}

void BM_LookupByNameBare(benchmark::State& state) {
  TBenchDb b;
  FillTable(b);
  sqlite3* db = OpenBare(b.Path());
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT size FROM item WHERE name = ?1", -1, &st, nullptr);
  RunLookups(state, [&](const std::string& name) {
    sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    int size = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_reset(st);
    return size;
  });
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_LookupByNameBare);

constexpr int kWriterTransactions = 20;

void BM_TwoWriters(benchmark::State& state) {
  TBenchDb b;
  const bool shared = state.range(0) != 0;
  std::atomic<int> busy{0};
  for (auto _ : state) {
    auto writer = [&](int id) {
      if (shared) {
        auto view = b.Db().CreateView("INSERT INTO item(name, size) VALUES(:name, :size)");
        for (int t = 0; t < kWriterTransactions; ++t) {
          b.Db().BeginTransaction(btDeferred);
          InsertRows(b.Db(), view.get(), id * 1000000 + t * 100, 100);
          b.Db().EndTransaction();
        }
        return;
      }
      sqlite3* db = OpenBare(b.Path());
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO item(name, size) VALUES(?1, ?2)", -1, &st, nullptr);
      for (int t = 0; t < kWriterTransactions; ++t) {
        bool ok = sqlite3_exec(db, "BEGIN DEFERRED TRANSACTION", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (int i = 0; ok && i < 100; ++i) {
          std::string name = Name(id * 1000000 + t * 100 + i);
          sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int(st, 2, i);
          ok = sqlite3_step(st) == SQLITE_DONE;
          sqlite3_reset(st);
        }
        if (ok) ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) {
          ++busy;
          sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
      }
      sqlite3_finalize(st);
      sqlite3_close(db);
    };
    std::thread a(writer, 1), c(writer, 2);
    a.join();
    c.join();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kWriterTransactions * 100);
  state.counters["busy_failures"] = busy.load();
}
BENCHMARK(BM_TwoWriters)->Arg(1)->Arg(0)->ArgName("shared")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
#ifndef __OPTIMIZE__
  std::fprintf(stderr, "WARNING: built without optimisation; figures are not representative\n");
#endif
  std::fprintf(stderr, "SQLite %s, files under %s\n", sqlite3_libversion(),
               std::filesystem::temp_directory_path().c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
