// The randomised run over two clients and the web: a seeded generator of
// user actions on client A's folder, client B's folder and the service
// ("the web"), with kills and injected faults between them; at the end
// every side holds the same tree and no written version is lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace torture {

// A sequence: the steps 1..Steps of a seed, less the skipped ones. Each
// step draws from a generator of its own (seed and step number), so a
// step dropped leaves the others as they were.
struct TPlan {
  uint64_t Seed = 1;
  int Steps = 25;
  std::set<int> Skip;
};

struct TRunResult {
  bool Passed = false;
  std::string Why;               // what failed
  std::vector<std::string> Log;  // the steps as they ran
  int FailedAt = 0;              // the step whose check failed; Steps + 1: the checks at the end
};

TRunResult RunSequence(const TPlan& plan);

// The shortest failing sequence found from a failing one within the time
// budget: the steps after the failing check cut off, then steps dropped
// while the run still fails.
struct TShrunk {
  TPlan Plan;
  TRunResult Result;
  int Runs = 0;  // runs spent
};
TShrunk Shrink(const TPlan& failing, const TRunResult& result, std::chrono::seconds budget);

// The command that runs the sequence again.
std::string ReplayCommand(const TPlan& plan);
// A failure's report: the seed, what failed, the steps and the replay
// command, for the original and for the shrunk sequence.
std::string FailureReport(const TPlan& plan, const TRunResult& result, const TShrunk* shrunk);

}  // namespace torture
