// The randomised run of Torture.h, one test per seed. The suite runs a
// fixed set; scripts/sync-torture runs others through the environment:
// BRELVO_TORTURE_SEEDS ("first:count"), BRELVO_TORTURE_STEPS,
// BRELVO_TORTURE_SKIP (steps left out, "3,7") and
// BRELVO_TORTURE_SHRINK_SECONDS (the time a failure may spend on finding
// a shorter failing sequence).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/torture/Torture.h"

namespace {

// The suite's seeds: short sequences of moves, kills and faults that pass
// every run under load (scripts/sync-torture runs them and others).
constexpr int kSuiteSteps = 20;
const std::vector<uint64_t> kSuiteSeeds = {3, 5, 8, 22, 23};

std::vector<uint64_t> Seeds() {
  const char* s = std::getenv("BRELVO_TORTURE_SEEDS");
  if (!s) return kSuiteSeeds;
  const std::string v = s;
  const size_t colon = v.find(':');
  const uint64_t first = std::stoull(v.substr(0, colon));
  const uint64_t count = colon == std::string::npos ? 1 : std::stoull(v.substr(colon + 1));
  std::vector<uint64_t> seeds;
  for (uint64_t seed = first; seed < first + count; ++seed) seeds.push_back(seed);
  return seeds;
}

int EnvInt(const char* name, int otherwise) {
  const char* s = std::getenv(name);
  return s && *s ? std::stoi(s) : otherwise;
}

class SyncTorture : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SyncTorture, RandomSequencesKeepAllSidesAlikeAndLoseNothing) {
  torture::TPlan plan;
  plan.Seed = GetParam();
  plan.Steps = EnvInt("BRELVO_TORTURE_STEPS", kSuiteSteps);
  if (const char* s = std::getenv("BRELVO_TORTURE_SKIP")) {
    std::stringstream list(s);
    for (std::string step; std::getline(list, step, ',');)
      if (!step.empty()) plan.Skip.insert(std::stoi(step));
  }
  const torture::TRunResult r = torture::RunSequence(plan);
  if (r.Passed) return;
  const int budget = EnvInt("BRELVO_TORTURE_SHRINK_SECONDS", 120);
  const torture::TShrunk shrunk = torture::Shrink(plan, r, std::chrono::seconds(budget));
  ADD_FAILURE() << torture::FailureReport(plan, r, budget > 0 ? &shrunk : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Seed, SyncTorture, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                           return std::to_string(info.param);
                         });

}  // namespace
