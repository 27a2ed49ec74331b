/*
 * Keeps a per-thread record of the ranked locks held and reports a lock taken out of order before
 * the thread can block on it. TRankedLockGuard and FolderTaskLockEnter feed the record through
 * LockRankEnter and LockRankLeave, which have to be paired. A breach goes to Violation, which
 * calls the installed handler or aborts.
 */
#include "foundation/uLockOrder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/MainThread.h"

namespace {

#ifdef NDEBUG
constexpr bool kCheckByDefault = false;
#else
constexpr bool kCheckByDefault = true;
#endif

std::atomic<bool> GChecking{kCheckByDefault};
std::mutex GHandlerLock;
TLockOrderViolationHandler GHandler;  // guarded by GHandlerLock; empty: the default

struct THeld {
  TLockRank rank;
  const void* lock;
  int count;
};
thread_local std::vector<THeld> GHeld;

// The handler is copied under the lock and called outside it, so it may itself install another
// handler. When it returns, the caller carries on.
void Violation(const std::string& text) {
  TLockOrderViolationHandler handler;
  {
    std::lock_guard<std::mutex> g(GHandlerLock);
    handler = GHandler;
  }
  if (handler) {
    handler(text);
    return;
  }
  std::fprintf(stderr, "lock order violation: %s\n", text.c_str());
  std::abort();
}

}  // namespace

const char* LockRankName(TLockRank rank) {
  switch (rank) {
    case lrFolderTasks: return "folder task lock";
    case lrQueueDatabase: return "queue database";
    case lrMainDatabase: return "main database";
    case lrDTaskTable: return "transfer-task table lock";
    case lrActiveUploads: return "active uploads";
    case lrActiveDownloads: return "active downloads";
    case lrActiveLists: return "active-task lists";
    case lrConverter: return "SOAP call lock";
  }
  return "unknown lock";
}

bool LockOrderChecking() { return GChecking.load(std::memory_order_relaxed); }
void SetLockOrderChecking(bool on) { GChecking.store(on); }

void SetLockOrderViolationHandler(TLockOrderViolationHandler handler) {
  std::lock_guard<std::mutex> g(GHandlerLock);
  GHandler = std::move(handler);
}

void LockRankEnter(TLockRank rank, const void* lock) {
  if (!LockOrderChecking()) return;
  // Re-entry is looked for first; otherwise the rank test below would report a lock against
  // itself.
  for (THeld& h : GHeld) {
    if (h.lock == lock && h.rank == rank) {
      ++h.count;
      return;
    }
  }
  for (const THeld& h : GHeld) {
    // Equal ranks count as a breach too. Holding rank 3, a thread may take rank 7 but neither rank
    // 2 nor another lock of rank 3.
    if (h.rank >= rank) {
      std::string text = std::string("taking the ") + LockRankName(rank) + " while holding the " +
                         LockRankName(h.rank) + " (held: " + HeldLockRanks() + ")";
      // Recorded all the same, so the matching leave stays balanced.
      GHeld.push_back({rank, lock, 1});
      Violation(text);
      return;
    }
  }
  GHeld.push_back({rank, lock, 1});
}

// Searches from the innermost record outwards, since locks need not be released in reverse order.
void LockRankLeave(TLockRank rank, const void* lock) {
  // A leave whose enter was not recorded (the check was off then) is ignored.
  for (auto it = GHeld.end(); it != GHeld.begin();) {
    --it;
    if (it->lock == lock && it->rank == rank) {
      if (--it->count == 0) GHeld.erase(it);
      return;
    }
  }
}

std::string HeldLockRanks() {
  std::string s;
  for (const THeld& h : GHeld) {
    if (!s.empty()) s += ", ";
    s += LockRankName(h.rank);
  }
  return s.empty() ? "nothing" : s;
}

void FolderTaskLockEnter(const void* lock) {
  if (LockOrderChecking() && platform::IsMainThread())
    Violation("the main thread takes a synchronised folder's task lock");
  LockRankEnter(lrFolderTasks, lock);
}

TRankedLockGuard::TRankedLockGuard(TMyCriticalSection& cs, TLockRank rank, TLockType type)
    : FCs(cs), FRank(rank), FType(type) {
  LockRankEnter(FRank, &FCs);
  try {
    FCs.Enter(FType);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the record is taken back here.
    LockRankLeave(FRank, &FCs);
    throw;
  }
}

TRankedLockGuard::~TRankedLockGuard() {
  FCs.Leave(FType);
  LockRankLeave(FRank, &FCs);
}
