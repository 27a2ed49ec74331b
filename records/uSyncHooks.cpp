#include "records/uSyncHooks.h"

#include <mutex>
#include <set>
#include <string>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"

namespace {
std::mutex GReportedLock;
std::set<std::string> GReported;  // guarded by GReportedLock
}  // namespace

void ReportNotBuilt(const char* place) {
  // Once per operation and run: a missing part is a fact, not an event.
  {
    std::lock_guard<std::mutex> g(GReportedLock);
    if (!GReported.insert(place).second) return;
  }
  TMyException e(std::string(place) + " is not built");
  TLog::AddException(place, &e);
}

bool NotBuiltReported(const char* place) {
  std::lock_guard<std::mutex> g(GReportedLock);
  return GReported.count(place) > 0;
}
