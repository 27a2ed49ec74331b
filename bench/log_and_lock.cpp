// Caller-side costs of the runtime core.
//   BM_LogAddText        one TLog::AddText as a worker thread pays it (echo off)
//   BM_LockEnterLeave    one uncontended TMyCriticalSection enter/leave pair
//   BM_LockReadPair      the same in read mode
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uRWLock.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"

namespace {

void BM_LogAddText(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "brelvo-bench-log";
  std::filesystem::create_directories(dir);
  platform::InitMainThread();
  TLog::TEST_SetEcho(false);
  TLog::CreateGlobal();
  SetGlobalDesktop(std::make_unique<TDesktop>());
  Log().SetLogFileName((dir / "errors.log").string());
  for (auto _ : state) TLog::AddText("Synchronisation of folder finished", "TSync.Bench", false);
  Log().TEST_WaitIdle(60000);
  TLog::FreeGlobal();
  FreeGlobalDesktop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogAddText);

void BM_LockEnterLeave(benchmark::State& state) {
  TMyCriticalSection cs;
  for (auto _ : state) {
    cs.Enter(ltLockForWrite);
    cs.Leave(ltLockForWrite);
  }
}
BENCHMARK(BM_LockEnterLeave);

void BM_LockReadPair(benchmark::State& state) {
  TMyCriticalSection cs;
  for (auto _ : state) {
    cs.Enter(ltLockForRead);
    cs.Leave(ltLockForRead);
  }
}
BENCHMARK(BM_LockReadPair);

}  // namespace

BENCHMARK_MAIN();
