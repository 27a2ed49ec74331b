// The agent's main block.
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "agent/AgentSystem.h"
#include "agent/uAppLauncher.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The launcher keeps the only copy, for the application's first start;
  // the process list no longer shows a password given on the command line.
  HideSecretArguments(argc, argv);
  TAgentSystem::ForwardStopSignals();
  TAgentSystem system;
  return RunAgent(system, std::cout, std::move(args));
}
