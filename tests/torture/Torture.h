// The randomised run over two clients and the web: a seeded generator of
// user actions on client A's folder, client B's folder and the service
// ("the web"), with kills and injected faults between them; at the end
// every side holds the same tree and no written version is lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torture {

struct TRunResult {
  bool Passed = false;
  bool Skipped = false;       // the run could not take place (Why says why)
  std::string Why;            // what failed
  std::vector<std::string> Log;  // the steps as they ran
  bool TwoClients = false;    // B and the web took part (the change-history pass is built)
};

// One run of `steps` steps from `seed`. Until the change-history pass is
// built only client A acts (with kills and faults), as B and the web
// would never be seen by A.
// With twoClientsOnly, a run that would be of client A alone is skipped.
TRunResult RunSequence(uint64_t seed, int steps, bool twoClientsOnly = false);

}  // namespace torture
