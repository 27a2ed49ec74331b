// Shared pieces of the fuzz targets: a private scratch folder, a quiet log
// and a check that stops the run with a message when a reader breaks a rule.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/uLog.h"

namespace fuzz {

// Stops the run: libFuzzer keeps the input that did it.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

inline void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// A folder of this process's own, made once; its content is the target's.
inline const std::filesystem::path& Scratch() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "brelvo-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) Fail("no scratch folder");
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// The readers log what they drop; the run's output stays readable.
inline void QuietLog() {
  static const bool done = [] {
    TLog::TEST_SetEcho(false);
    return true;
  }();
  (void)done;
}

}  // namespace fuzz
