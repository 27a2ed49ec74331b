// One running instance per data folder: a program instance is the process
// that holds the advisory lock (flock) of the file "<data folder>/<name>.lock"
// (mode 0600). The lock ends with its holder, also after a crash, so a
// stale file never blocks a start. Programs of the same name running for
// another data folder (another HOME) are no instance of this one.
//
// Threading: any thread.
#pragma once

#include <string>

namespace platform {

// "<home>/.Brelvo", the data folder both programs use.
std::string DataFolder();

// Whether some process holds the lock of `name` in `dataDir`; this
// process's own lock counts too.
bool IsInstanceRunning(const std::string& dataDir, const std::string& name);

// Takes the lock of `name` in `dataDir` for this process and keeps it until
// the process ends (the data folder is made when missing). True when this
// process holds it, also when it took it before; false when another
// process holds it or it cannot be taken.
bool HoldInstanceLock(const std::string& dataDir, const std::string& name);

}  // namespace platform
