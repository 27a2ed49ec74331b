// The running processes, read from /proc.
//
// Thread-safe; every call reads /proc afresh.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct TProcessInfo {
  pid_t Pid = 0;
  std::string Name;  // the executable's file name, else the kernel's short name
};

// Every process the caller may see. Processes that end while the list is
// read are left out.
std::vector<TProcessInfo> ListProcesses();

// True when a process other than the caller runs under that name.
bool IsOtherProcessRunning(const std::string& name);

// Hands the free pages of every thread's heap back to the system: memory a
// large piece of work freed on several threads otherwise stays resident.
void ReleaseFreedMemory();

}  // namespace platform
