/*
 * Holds the process-wide state behind the free functions: the thread counters, the registry of
 * shared addresses and the slots of the run-long objects. RuntimeStart has to run before
 * registrations count; without a registry they are dropped and CheckObject fails. After
 * RuntimeTerminate the emptied state slot makes the stop checks report true, which lets remaining
 * threads unwind.
 */
#include "foundation/uObjects.h"

#include "foundation/uLog.h"
#include "foundation/uRunState.h"

// ---- live-thread counters --------------------------------------------------

TThreadCount::TThreadCount() {
  for (const auto& e : Entries()) (this->*e.Field).store(0);
}

// The counter list expands into names paired with member pointers, so a counter added to the list
// appears here by itself: X(Login) becomes the entry "Login" with &TThreadCount::Login.
const std::vector<TThreadCount::TEntry>& TThreadCount::Entries() {
#define BRELVO_COUNTER_ENTRY(name) TEntry{#name, &TThreadCount::name},
  static const std::vector<TEntry> entries{BRELVO_THREAD_COUNTERS(BRELVO_COUNTER_ENTRY)};
#undef BRELVO_COUNTER_ENTRY
  return entries;
}

TThreadCount::TCounter* TThreadCount::Find(std::string_view name) {
  for (const auto& e : Entries())
    if (name == e.Name) return &(this->*e.Field);
  return nullptr;
}

// Each counter is loaded on its own, so the values need not belong to one instant.
std::vector<std::pair<std::string, int32_t>> TThreadCount::Snapshot() const {
  std::vector<std::pair<std::string, int32_t>> out;
  out.reserve(Entries().size());
  for (const auto& e : Entries()) out.emplace_back(e.Name, (this->*e.Field).load());
  return out;
}

TThreadCount& ThreadCount() {
  // Never freed: threads that outlive termination still count themselves.
  static TThreadCount* counts = new TThreadCount();
  return *counts;
}

// ---- object registry ---------------------------------------------------------

TCheckObjectListEx::TCheckObjectListEx(size_t capacity) { FMap.reserve(capacity); }

// A free-on-terminate thread may have just unregistered its last object;
// taking the lock orders its change before the map goes.
TCheckObjectListEx::~TCheckObjectListEx() {
  TLockGuard g(FLock, ltLockForWrite);
  FMap.clear();
}

void TCheckObjectListEx::RegObject(const void* obj) {
  TLockGuard g(FLock, ltLockForWrite);
  // An existing entry is left as it is, so a plain registration does not discard a weak reference
  // stored earlier.
  FMap.try_emplace(obj);
}

void TCheckObjectListEx::RegObject(const std::shared_ptr<const void>& obj) {
  TLockGuard g(FLock, ltLockForWrite);
  // Assignment overwrites, unlike the plain overload: a new object at a reused address replaces
  // the expired reference.
  FMap[obj.get()] = TEntry{obj, true};
}

void TCheckObjectListEx::UnRegObject(const void* obj) {
  TLockGuard g(FLock, ltLockForWrite);
  // Registrations are not counted; one call removes the entry however often it was registered.
  FMap.erase(obj);
}

bool TCheckObjectListEx::CheckObject(const void* obj) {
  TLockGuard g(FLock, ltLockForRead);
  auto it = FMap.find(obj);
  if (it == FMap.end()) return false;
  // A plain entry passes by being present, a weak one only while its object lives. Expired entries
  // stay in the map, as the shared lock held here does not allow erasing.
  return !it->second.HasWeak || !it->second.Weak.expired();
}

void RegObject(const void* obj) {
  if (auto* r = Runtime().Registry.Get()) r->RegObject(obj);
}

void RegObject(const std::shared_ptr<const void>& obj) {
  if (auto* r = Runtime().Registry.Get()) r->RegObject(obj);
}

void UnRegObject(const void* obj) {
  if (auto* r = Runtime().Registry.Get()) r->UnRegObject(obj);
}

// A missing registry also gives false, so before start and after termination every check fails.
bool CheckObject(const void* obj) {
  auto* r = Runtime().Registry.Get();
  if (r && r->CheckObject(obj)) return true;
  if (TLog::Exists()) {
    ECheckObject e(GetCallStack());
    TLog::AddException("CheckObject", &e, "", true);
  }
  return false;
}

void AssertObject(const void* obj) {
  if (!CheckObject(obj)) throw ECheckObject(GetCallStack());
}

std::string GetCallStack() { return std::string(); }

// ---- safe freeing --------------------------------------------------------------

void LogSafeFreeFailure(const char* routine) noexcept {
  // The function is noexcept, so an exception leaving it would end the program. It must be called
  // inside a catch block, because it logs the current exception.
  try {
    if (TLog::Exists())
      TLog::AddCurrentException(std::string(routine) + " [" + GetCallStack() + "]", "", true);
  } catch (...) {
    // Freeing never raises.
  }
}

// ---- the runtime context -----------------------------------------------------------

void RaiseExitException() { throw TExitException(); }

TRuntimeContext& Runtime() {
  // Never freed: a thread that runs past termination still finds empty slots.
  static TRuntimeContext* context = new TRuntimeContext();
  return *context;
}

void RuntimeStart() {
  ThreadCount();
  // Set frees an earlier registry first, so a repeated start begins with an empty one.
  Runtime().Registry.Set(std::make_unique<TCheckObjectListEx>());
}

void RuntimeTerminate() {
  TRuntimeContext& rt = Runtime();
  rt.Account.Free();
  rt.FileTypes.Free();
  rt.Options.Free();
  rt.State.Free();
  // Freed last, so that the destructors of the objects above can still reach the registry.
  rt.Registry.Free();
}

void FreeGlobalSync() { Runtime().Sync.Free(); }

TUserOptions& Options() { return Runtime().Options.GetOrExit(); }
TAccount& Account() { return Runtime().Account.GetOrExit(); }
TSync& Sync() { return Runtime().Sync.GetOrExit(); }
TUserOptions* OptionsOrNull() { return Runtime().Options.Get(); }
TAccount* AccountOrNull() { return Runtime().Account.Get(); }
TSync* SyncOrNull() { return Runtime().Sync.Get(); }



// ---- stop checks -----------------------------------------------------------------

bool CheckUnjoin(bool RaiseException) {
  TRunState* d = RunStateOrNull();
  // The null test comes first and guards both uses of d.
  const bool unjoined = !d || d->stopProcess.load() || !d->loggedIn();
  if (unjoined && RaiseException) throw TUnjoinException();
  return unjoined;
}

bool CheckStopProcess(bool RaiseException, bool CheckAccount) {
  TRunState* d = RunStateOrNull();
  bool result = !d || d->stopProcess.load();
  // When nobody is signed in and RaiseException is set, this call throws TUnjoinException, so the
  // TExitException below is left for a stopping program.
  if (!result && CheckAccount) result = CheckUnjoin(RaiseException);
  if (result && RaiseException) throw TExitException();
  return result;
}
