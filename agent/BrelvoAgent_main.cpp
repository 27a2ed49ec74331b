// The agent's main block.
#include <iostream>
#include <string>
#include <vector>

#include "agent/AgentSystem.h"
#include "agent/uAppLauncher.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The launcher keeps its copy for the application's starts; the process
  // list no longer shows a password given on the command line.
  HideSecretArguments(argc, argv);
  TAgentSystem::ForwardStopSignals();
  TAgentSystem system;
  return RunAgent(system, std::cout, args);
}
