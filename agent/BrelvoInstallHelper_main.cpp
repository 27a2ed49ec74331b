// The administrator's helper of the agent's installation, run through the
// system's administrator tool when the installation folder is not the
// user's to write. It takes exactly a release folder and an installation
// folder, checks both and installs; nothing else.
#include <iostream>
#include <string>

#include "agent/uAppInstaller.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: BrelvoInstallHelper <release folder> <installation folder>" << std::endl;
    return 2;
  }
  try {
    agent::InstallRelease(argv[1], argv[2], std::cout);
    return 0;
  } catch (const std::exception& e) {
    std::cout << "BrelvoInstallHelper: " << e.what() << std::endl;
    return 1;
  }
}
