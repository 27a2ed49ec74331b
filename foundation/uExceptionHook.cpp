#include "foundation/uExceptionHook.h"

#include <execinfo.h>

#include <cinttypes>
#include <cstdio>

TStackInfo CaptureStack() {
  void* buffer[128];
  int n = backtrace(buffer, 128);
  // Drop the capture and the exception constructors above the raise site.
  constexpr int Skip = 3;
  TStackInfo stack;
  if (n > Skip) stack.assign(buffer + Skip, buffer + n);
  return stack;
}

std::string StackToText(const TStackInfo& stack) {
  std::string out;
  char buf[32];
  for (void* p : stack) {
    // The historical form is a 32-bit pointer: eight upper-case digits.
    std::snprintf(buf, sizeof buf, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(p));
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}
