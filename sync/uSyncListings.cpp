#include "sync/uSyncListings.h"

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uFoundationServices.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "foundation/uWindowMessages.h"
#include "localdb/uDB.h"
#include "records/uLocalItem.h"
#include "records/uMyItem.h"
#include "records/uSyncTask.h"
#include "service/uMyWeb.h"
#include "sync/uSyncEngine.h"

namespace {
// Above this many live listing threads a sub-folder is listed in the thread
// that met it.
constexpr int32_t kMaxListingThreads = 100;
// Rows of fetched listings cached by one commit: a commit of its own per
// folder costs far more than the folder's listing.
constexpr size_t kCacheBatchRows = 4096;
}  // namespace

// The listings a tree fetched from the service, cached a batch at a time.
// A stop between two batches loses at most one batch: those folders are
// fetched again by the next listing.
class TSiteListingCache {
 public:
  // The folders stored when the run began: the others are fetched without a
  // look into the cache, which would make every listing thread wait on the
  // query lock in turn. Unknown (a failed read): each folder is looked up.
  void ReadStored() {
    try {
      FStored = DB().GetSiteDirItemsParents();
    } catch (const std::exception& e) {
      TLog::AddException("TSiteListingCache.ReadStored", &e);
      FStored.reset();
    }
  }
  bool MayHold(int64_t dirId) const { return !FStored || FStored->count(dirId) > 0; }
  // The tree's threads hand their tasks over one at a time: the list's own
  // lock serves its waiters in turn, and a hundred of them woken at each
  // hand-over on a busy machine kept the tree waiting for whoever was next.
  void Deliver(TMyList<TSyncTask>& to, std::vector<std::unique_ptr<TSyncTask>> tasks) {
    std::lock_guard<std::mutex> g(FDeliverLock);
    to.AddAll(std::move(tasks));
  }
  void Add(std::unique_ptr<TMyList<TMyItem>> items) {
    std::vector<std::unique_ptr<TMyList<TMyItem>>> full;
    {
      std::lock_guard<std::mutex> g(FLock);
      FRows += static_cast<size_t>(items->Count());
      FPending.push_back(std::move(items));
      if (FRows < kCacheBatchRows) return;
      full.swap(FPending);
      FRows = 0;
    }
    Write(full);
  }
  // Caches what waits (a listing that failed keeps what it fetched).
  void Flush() {
    std::vector<std::unique_ptr<TMyList<TMyItem>>> all;
    {
      std::lock_guard<std::mutex> g(FLock);
      all.swap(FPending);
      FRows = 0;
    }
    Write(all);
  }

 private:
  static void Write(std::vector<std::unique_ptr<TMyList<TMyItem>>>& lists) {
    if (lists.empty()) return;
    TMyList<TMyItem> rows;  // each row carries its own parent
    rows.SetDuplicates(dupAccept);  // each list's items are its own
    for (auto& l : lists) rows.AddAll(l->TakeAll());
    lists.clear();
    DB().AddSiteDirItems(0, &rows);
  }

  std::optional<std::unordered_set<int64_t>> FStored;  // written before the threads start
  std::mutex FDeliverLock;
  std::mutex FLock;
  std::vector<std::unique_ptr<TMyList<TMyItem>>> FPending;  // guarded by FLock
  size_t FRows = 0;                                         // guarded by FLock
};

std::atomic<int32_t> TGetDirItemsAsSTaskThread::FLive{0};
std::atomic<int32_t> TGetDirItemsAsSTaskThread::DoneCount{0};
std::atomic<intptr_t> TGetDirItemsAsSTaskThread::ProgressHandle{0};

int32_t ListingErrorOf(const std::string& faultText) {
  if (ContainsText(faultText, "NoSuchDirException")) return kListNoSuchDir;
  if (ContainsText(faultText, "SecurityException")) return kListSecurity;
  if (ContainsText(faultText, "Permission denied")) return kListPermission;
  return kListFailed;
}

TGetDirItemsAsSTaskThread::TGetDirItemsAsSTaskThread(const std::string& directory, int64_t dirId,
                                                     TMyList<TSyncTask>* resItems,
                                                     TGetDirItemsAsSTaskThread* parentTh)
    : FDirID(dirId), FDirectory(directory), FParentTh(parentTh), FResItems(resItems) {
  ++FLive;
  if (FParentTh) {
    FCache = FParentTh->FCache;
    std::lock_guard<std::mutex> g(FParentTh->FPoolLock);
    FParentTh->FThPool.insert(this);
  }
}

TGetDirItemsAsSTaskThread::~TGetDirItemsAsSTaskThread() {
  // The children end before this thread's results are handed on: a parent
  // waits for the whole tree below it.
  WaitForChildren(true);
  if (!FreeOnTerminate) WaitFor();
  if (FParentTh) FParentTh->ChildEnded(this, FErrorCode.load());
  --FLive;
}

void TGetDirItemsAsSTaskThread::ChildEnded(TGetDirItemsAsSTaskThread* child, int32_t errorCode) {
  std::lock_guard<std::mutex> g(FPoolLock);
  if (errorCode >= 0) FErrorCode = errorCode;
  FThPool.erase(child);
  FPoolChanged.notify_all();
}

void TGetDirItemsAsSTaskThread::WaitForChildren(bool untilEmpty) {
  std::unique_lock<std::mutex> g(FPoolLock);
  FPoolChanged.wait(g, [&] {
    if (FThPool.empty()) return true;
    return !untilEmpty && (Terminated() || FErrorCode.load() >= 0);
  });
}

void TGetDirItemsAsSTaskThread::IncDone(int32_t count) {
  const int32_t done = DoneCount.fetch_add(count) + count;
  const intptr_t handle = ProgressHandle.load();
  if (handle == 0) return;
  if (auto& post = FoundationServices().PostWindowMessage)
    post(static_cast<uintptr_t>(handle), MSG_SET_ANALYZE_PROGRESS, 1, done);
}

void TGetDirItemsAsSTaskThread::Execute() {
  NameThreadForDebugging("TGetDirItemsAsSTaskThread");
  FErrorCode = kListNoError;
  GetDirItems(FErrorCode, FDirID, FDirectory);
}

void TGetDirItemsAsSTaskThread::GetDirItems(std::atomic<int32_t>& errorCode, int64_t dirId,
                                            const std::string& directory) {
  if (Terminated()) return;
  std::unique_ptr<TMyList<TMyItem>> items;
  std::unique_ptr<TMyList<TSyncTask>> tasks;
  // A listing fetched from the service goes to the cache when this folder is
  // done with it, however that ends.
  struct TToCache {
    TSiteListingCache* cache;
    std::unique_ptr<TMyList<TMyItem>>& items;
    bool fetched = false;
    ~TToCache() {
      if (!fetched || !items) return;
      try {
        cache->Add(std::move(items));
      } catch (const std::exception& e) {
        TLog::AddException("TGetDirItemsAsSTaskThread.GetDirItems", &e);
      }
    }
  } toCache{FCache, items};
  try {
    TSQLiteDB& db = DB();
    const bool mayBeStored = !FCache || FCache->MayHold(dirId);
    if (!mayBeStored || !db.GetSiteDirItems(dirId, items) || !items) {
      IMyWeb web = CommonMyWeb();
      if (!web) {
        errorCode = kListFailed;
        return;
      }
      std::string fault;
      items = web->getItems(dirId, fault);
      if (!items) {
        errorCode = ListingErrorOf(fault);
        return;
      }
      if (items->Count() == 0) return;
      if (FCache) toCache.fetched = true;
      else db.AddSiteDirItems(dirId, items.get());
    }
    if (Terminated() || items->Count() == 0) return;
    tasks = DirItemsToSTasks(*items, directory);
    if (Terminated() || !tasks) return;
    CheckStopProcess(true, false);
    if (!FResItems) return;
    if (FCache) FCache->Deliver(*FResItems, tasks->TakeAll());
    else FResItems->AddAll(tasks->TakeAll());

    for (const TMyItem* item : items->Snapshot()) {
      CheckStopProcess(true, false);
      if (Terminated()) return;
      if (item->isFile || item->GetRemoved()) continue;
      IncDone(1);
      // Every name becomes a path component: one that would leave the
      // folder is not descended into (its task is refused by the appliers).
      if (!TMyProc::IsSafeItemName(item->name)) continue;
      const std::string sub = TMyProc::ToPath(directory, item->name);
      if (FLive.load() > kMaxListingThreads) {
        GetDirItems(errorCode, item->id, sub);
        if (Terminated() || errorCode.load() >= 0) return;
      } else {
        auto* child = new TGetDirItemsAsSTaskThread(sub, item->id, FResItems, this);
        child->FreeOnTerminate = true;
        try {
          child->Start();
        } catch (...) {
          delete child;  // never ran: it leaves the pool it joined
          throw;
        }
        if (Terminated() || errorCode.load() >= 0) return;
      }
    }
    WaitForChildren(false);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TGetDirItemsAsSTaskThread.GetDirItems", &e);
    errorCode = kListFailed;
  }
}

std::unique_ptr<TMyList<TSyncTask>> GetDirItemsAsSTasks(const std::string& path, int32_t& errorCode,
                                                        int64_t folderId, intptr_t progressHandle) {
  auto result = std::make_unique<TMyList<TSyncTask>>();
  result->SetDuplicates(dupAccept);
  TGetDirItemsAsSTaskThread::DoneCount = 0;
  TGetDirItemsAsSTaskThread::ProgressHandle = progressHandle;
  errorCode = kListNoError;
  if (folderId < 0) return result;
  TSiteListingCache cache;
  cache.ReadStored();
  {
    TGetDirItemsAsSTaskThread first(path, folderId, result.get(), nullptr);
    first.FCache = &cache;
    first.Start();
    first.WaitFor();
    errorCode = first.FErrorCode.load();
  }
  if (errorCode >= 0) {
    try {
      cache.Flush();
    } catch (const std::exception& e) {
      TLog::AddException("GetDirItemsAsSTasks", &e);
    }
    return nullptr;
  }
  // Listed whole: what still waits would be emptied from the cache at once.
  try {
    DB().ClearSiteDirItems();
  } catch (const std::exception& e) {
    TLog::AddException("GetDirItemsAsSTasks", &e);
  }
  return result;
}

std::unique_ptr<TMyList<TSyncTask>> GetDirItemsAsSTasks(const std::string& path, int64_t folderId) {
  int32_t errorCode = kListNoError;
  return GetDirItemsAsSTasks(path, errorCode, folderId, 0);
}

std::unique_ptr<TMyList<TSyncTask>> DirItemsToSTasks(TMyList<TMyItem>& items, const std::string& directory) {
  auto list = std::make_unique<TMyList<TSyncTask>>();
  list->SetDuplicates(dupAccept);
  items.RWLock(ltLockForRead, "DirItemsToSTasks");
  try {
    for (const auto& item : items.List()) {
      if (item->GetRemoved()) continue;
      auto t = std::make_unique<TSyncTask>();
      t->GetFromMyItem(*item);
      t->directory = directory;
      list->Add(std::move(t));
    }
  } catch (const std::exception& e) {
    items.RWUnLock(ltLockForRead, "DirItemsToSTasks");
    TLog::AddException("DirItemsToSTasks", &e);
    return nullptr;
  }
  items.RWUnLock(ltLockForRead, "DirItemsToSTasks");
  return list;
}

std::unique_ptr<TMyList<TSyncTask>> LocalItemsToSTasks(const TMyList<TLocalItem>* items) {
  if (!items) return nullptr;
  auto list = std::make_unique<TMyList<TSyncTask>>();
  list->SetDuplicates(dupAccept);
  try {
    for (const TLocalItem* item : items->Snapshot()) {
      auto t = std::make_unique<TSyncTask>();
      t->name = item->name;
      t->directory = item->directory;
      t->isFile = item->isFile;
      t->size = item->size;
      t->dateLocal = item->date;
      list->Add(std::move(t));
    }
  } catch (const std::exception& e) {
    TLog::AddException("LocalItemsToSTasks", &e);
    return nullptr;
  }
  return list;
}
