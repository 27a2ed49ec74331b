#include "foundation/uIgnoreEvents.h"

#include <atomic>
#include <cmath>

#include "foundation/uLog.h"
#include "foundation/uUtf8.h"

TIgnoreEvent::TIgnoreEvent(std::string path, TSyncHistoryTaskAction action)
    : FTime(Now()), Path(std::move(path)), Action(action) {}

namespace {
std::atomic<double> GMaxAge{0};

double MaxAgeNow() {
  const double set = GMaxAge.load();
  return set > 0 ? set : TIgnoreEvents::MaxAge;
}
}  // namespace

TIgnoreEvents::TIgnoreEvents() = default;

void TIgnoreEvents::TEST_SetMaxAge(double days) { GMaxAge = days; }

void TIgnoreEvents::AddEvent(const std::string& path, TSyncHistoryTaskAction action) {
  Lock();
  struct Unlocker {
    TIgnoreEvents* l;
    ~Unlocker() { l->UnLock(); }
  } unlock{this};
  DeleteOldItems(MaxAgeNow());
  Add(std::make_unique<TIgnoreEvent>(path, action));
}

bool TIgnoreEvents::DeleteEvent(const std::string& path, TSyncHistoryTaskAction action, bool exactCase) {
  try {
    Lock();
    struct Unlocker {
      TIgnoreEvents* l;
      ~Unlocker() { l->UnLock(); }
    } unlock{this};
    // A stale entry must not swallow the user's own change.
    DeleteOldItems(MaxAgeNow());
    for (int i = 0; i < Count(); ++i) {
      TIgnoreEvent* e = GetItems(i);
      if (e->Action == action && (exactCase ? e->Path == path : SameText(e->Path, path))) {
        Delete(i);
        return true;
      }
    }
    return false;
  } catch (...) {
    TLog::AddCurrentException("TIgnoreEvents.DeleteEvent");
    return false;
  }
}

void TIgnoreEvents::DeleteOldItems(double maxAge) {
  try {
    const TDateTime now = Now();
    Lock();
    struct Unlocker {
      TIgnoreEvents* l;
      ~Unlocker() { l->UnLock(); }
    } unlock{this};
    // Compared in whole milliseconds, so "exactly that old" is exact.
    const int64_t maxMs = std::llround(maxAge * 86400000.0);
    for (int i = Count() - 1; i >= 0; --i) {
      TIgnoreEvent* e = GetItems(i);
      if (std::llround((now - e->FTime) * 86400000.0) > maxMs) Delete(i);
    }
  } catch (...) {
    TLog::AddCurrentException("TIgnoreEvents.DeleteOldItems");
  }
}
