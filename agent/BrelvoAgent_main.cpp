// The agent's main block.
#include <iostream>
#include <string>
#include <vector>

#include "agent/AgentSystem.h"
#include "agent/uAppLauncher.h"

int main(int argc, char** argv) {
  TAgentSystem system;
  return RunAgent(system, std::cout, std::vector<std::string>(argv + 1, argv + argc));
}
