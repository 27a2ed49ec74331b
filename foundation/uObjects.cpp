#include "foundation/uObjects.h"

#include <atomic>

#include "foundation/uExceptions.h"
#include "service/uDesktop.h"

namespace {
std::atomic<TDesktop*> GDesktop{nullptr};
}

TDesktop& Desktop() {
  TDesktop* d = GDesktop.load();
  if (!d) throw TExitException();
  return *d;
}

TDesktop* DesktopOrNull() { return GDesktop.load(); }

void SetGlobalDesktop(std::unique_ptr<TDesktop> desktop) {
  delete GDesktop.exchange(desktop.release());
}

void FreeGlobalDesktop() { delete GDesktop.exchange(nullptr); }

bool CheckUnjoin(bool RaiseException) {
  TDesktop* d = GDesktop.load();
  bool unjoined = !d || d->stopProcess.load() || !d->loggedIn();
  if (unjoined && RaiseException) throw TUnjoinException();
  return unjoined;
}

bool CheckStopProcess(bool RaiseException, bool CheckAccount) {
  TDesktop* d = GDesktop.load();
  bool result = !d || d->stopProcess.load();
  if (!result && CheckAccount) result = CheckUnjoin(RaiseException);
  if (result && RaiseException) throw TExitException();
  return result;
}
