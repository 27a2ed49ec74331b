#include "foundation/uIgnoreEvents.h"

#include "foundation/uLog.h"
#include "foundation/uUtf8.h"

TIgnoreEvent::TIgnoreEvent(std::string path, TSyncHistoryTaskAction action)
    : FTime(Now()), Path(std::move(path)), Action(action) {}

TIgnoreEvents::TIgnoreEvents() = default;

void TIgnoreEvents::AddEvent(const std::string& path, TSyncHistoryTaskAction action) {
  Add(std::make_unique<TIgnoreEvent>(path, action));
}

bool TIgnoreEvents::DeleteEvent(const std::string& path, TSyncHistoryTaskAction action) {
  try {
    Lock();
    struct Unlocker {
      TIgnoreEvents* l;
      ~Unlocker() { l->UnLock(); }
    } unlock{this};
    for (int i = 0; i < Count(); ++i) {
      TIgnoreEvent* e = GetItems(i);
      if (e->Action == action && SameText(e->Path, path)) {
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
    for (int i = Count() - 1; i >= 0; --i) {
      TIgnoreEvent* e = GetItems(i);
      if (now - e->FTime > maxAge) Delete(i);
    }
  } catch (...) {
    TLog::AddCurrentException("TIgnoreEvents.DeleteOldItems");
  }
}
