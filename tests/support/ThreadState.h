// Whether another thread of this test's process waits in the kernel (on a
// lock, a join, a condition): a test that must catch a thread inside its
// wait looks here instead of sleeping.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace synctest {

inline bool Blocked(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

}  // namespace synctest
