// The randomised run of Torture.h over a fixed set of seeds. More seeds or
// longer runs: BRELVO_TORTURE_SEEDS ("first:count") and BRELVO_TORTURE_STEPS
// (scripts/torture sets them). The fixed set runs once the change-history
// pass is built; until then only scripts/torture runs client A alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/torture/Torture.h"

namespace {

// Off in the suite until two clients reach idle together (run scripts/torture).
TEST(SyncTorture, DISABLED_RandomSequencesKeepAllSidesAlikeAndLoseNothing) {
  uint64_t first = 1, count = 3;
  int steps = 25;
  const bool fixedSet = !std::getenv("BRELVO_TORTURE_SEEDS");
  if (const char* s = std::getenv("BRELVO_TORTURE_SEEDS")) {
    const std::string v = s;
    const size_t colon = v.find(':');
    first = std::stoull(v.substr(0, colon));
    count = colon == std::string::npos ? 1 : std::stoull(v.substr(colon + 1));
  }
  if (const char* s = std::getenv("BRELVO_TORTURE_STEPS")) steps = std::stoi(s);
  bool twoClients = true;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    const torture::TRunResult r = torture::RunSequence(seed, steps, fixedSet);
    if (r.Skipped) GTEST_SKIP() << r.Why;
    twoClients = twoClients && r.TwoClients;
    if (r.Passed) continue;
    std::string log;
    for (const std::string& line : r.Log) log += "  " + line + "\n";
    ADD_FAILURE() << "seed " << seed << " failed after these steps:\n"
                  << log << r.Why << "\nreplay: scripts/torture --seed " << seed << " --steps " << steps;
  }
  if (!twoClients)
    std::printf("[ NOTE ] the change-history pass is not built: only client A acted (with kills and faults)\n");
}

}  // namespace
