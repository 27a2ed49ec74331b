// Runs a check in a forked child, for process-wide marks a test must not
// leave on its own process.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace synctest {

// Runs `hide` in a child on a command line with a password; the child's exit
// code: 0 when the password is gone from it and the process is not dumpable,
// else which check failed (-1: the child did not end normally).
inline int HidesSecretsInChild(const std::function<void(int, char**)>& hide) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    char program[] = "Brelvo";
    char login[] = "-login=ann@example.org";
    char password[] = "-password=secret";
    char* argv[] = {program, login, password, nullptr};
    if (::prctl(PR_GET_DUMPABLE) != 1) ::_exit(3);  // the check would show nothing
    hide(3, argv);
    if (std::strstr(password, "secret") != nullptr) ::_exit(1);
    ::_exit(::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 2);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace synctest
