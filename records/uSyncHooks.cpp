#include "records/uSyncHooks.h"

#include <mutex>
#include <set>
#include <string>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"

void ReportNotBuilt(const char* place) {
  // Once per operation and run: a missing part is a fact, not an event.
  static std::mutex lock;
  static std::set<std::string> reported;
  {
    std::lock_guard<std::mutex> g(lock);
    if (!reported.insert(place).second) return;
  }
  TMyException e(std::string(place) + " is not built");
  TLog::AddException(place, &e);
}
