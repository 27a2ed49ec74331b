// MD5 throughput of a 1 GiB file: the program's file digest against the
// system's md5sum on the same file, with the file in the page cache.
//
// Workloads:
//   GetFileMD5   TLocalProc::GetFileMD5 (libcrypto, 256 KiB reads)
//   md5sum       /usr/bin/md5sum run as a child process
// The closing line gives the throughput ratio ours / md5sum (target >= 0.95).
//
// Run by hand: bench_md5 [--size_mib=N] [--file=PATH] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/uLocalProc.h"

// Times two ways of hashing one file and compares them after both have run. main picks or
// generates the file, reads it once so neither side pays for disk access, then runs the
// benchmarks. Each one leaves its last digest in a global and its time in the reporter, and main
// reads both back to check that the digests agree and to print the ratio. GFile must therefore be
// set before the benchmarks run.
extern char** environ;

namespace {

std::string GFile;
std::string GOurs, GTheirs;

std::string RunMd5sum(const std::string& path) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output becomes the pipe's write end.
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  const char* argv[] = {"md5sum", path.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "md5sum", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  // The parent's write end is closed by now, so the read loop sees end of file once the child
  // exits.
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  // md5sum prints the 32 hex digits before the file name; with no output this yields an empty
  // string.
  return out.substr(0, 32);
}

// The fixed seed gives the same content on every run. Data goes out in blocks of 2^18 words, 1
// MiB, and a failed or short write ends the file early.
void MakeFile(const std::string& path, int64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<uint32_t> block(1 << 18);
  std::mt19937 rng(7);
  for (int64_t done = 0; done < size;) {
    for (auto& w : block) w = rng();
    size_t n = static_cast<size_t>(std::min<int64_t>(size - done, block.size() * 4));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
    done += static_cast<int64_t>(n);
  }
  ::close(fd);
}

void BM_GetFileMD5(benchmark::State& state) {
  for (auto _ : state) GOurs = TLocalProc::GetFileMD5(GFile, 1);
  state.SetBytesProcessed(state.iterations() * TLocalProc::GetFileSizeByName(GFile));
}

void BM_md5sum(benchmark::State& state) {
  for (auto _ : state) GTheirs = RunMd5sum(GFile);
  state.SetBytesProcessed(state.iterations() * TLocalProc::GetFileSizeByName(GFile));
}

// Wall time is needed because md5sum burns its CPU time in a child process, outside this process's
// own count.
BENCHMARK(BM_GetFileMD5)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_md5sum)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Prints as usual while keeping each run's time per iteration under its full benchmark name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> Seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) Seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int64_t sizeMiB = 1024;
  GFile = "/tmp/brelvo-bench-md5.bin";
  bool ownFile = true;
  std::vector<char*> rest;
  // Starts at 0 so that the program name stays first in what the library parses.
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size_mib=", 11) == 0) {
      sizeMiB = std::atoll(argv[i] + 11);
    } else if (std::strncmp(argv[i], "--file=", 7) == 0) {
      GFile = argv[i] + 7;
      ownFile = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
#ifndef NDEBUG
  std::printf("WARNING: built without optimisation\n");
#endif
  if (ownFile) MakeFile(GFile, sizeMiB << 20);
  std::printf("file %s, %lld bytes\n", GFile.c_str(),
              static_cast<long long>(TLocalProc::GetFileSizeByName(GFile)));
  TLocalProc::GetFileMD5(GFile, 1);  // warm the page cache

  int rargc = static_cast<int>(rest.size());
  benchmark::Initialize(&rargc, rest.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // The keys must match the names the library builds from MinTime and UseRealTime; an unknown key
  // yields 0 and the ratio is not printed.
  double ours = reporter.Seconds["BM_GetFileMD5/min_time:3.000/real_time"];
  double theirs = reporter.Seconds["BM_md5sum/min_time:3.000/real_time"];
  if (GOurs != GTheirs) std::printf("DIGESTS DIFFER: %s vs %s\n", GOurs.c_str(), GTheirs.c_str());
  // Both hash the same bytes, so throughput is the inverse of time: 1900 ms theirs against 2000 ms
  // ours gives 0.950.
  if (ours > 0 && theirs > 0)
    std::printf("throughput ratio GetFileMD5 / md5sum = %.3f (target >= 0.95)\n", theirs / ours);
  if (ownFile) ::unlink(GFile.c_str());
  return 0;
}
