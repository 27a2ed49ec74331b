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
    const auto stale = [&](const TIgnoreEvent* e) { return std::llround((now - e->FTime) * 86400000.0) > maxMs; };
    // Entries are stamped as they are added, so the stale ones lead the
    // list: the common case looks at the first entry only. (A scan of the
    // whole list on every registration and consumption grew with the square
    // of the files a transfer placed.) A clock set back may leave a stale
    // entry behind a fresh one: the whole list is looked at when the last
    // entry is stale too, or older than the first.
    if (Count() == 0) return;
    if (!stale(GetItems(0)) && !stale(GetItems(Count() - 1)) &&
        GetItems(Count() - 1)->FTime.Val >= GetItems(0)->FTime.Val)
      return;
    for (int i = Count() - 1; i >= 0; --i)
      if (stale(GetItems(i))) Delete(i);
  } catch (...) {
    TLog::AddCurrentException("TIgnoreEvents.DeleteOldItems");
  }
}
