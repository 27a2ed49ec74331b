// Listings into sync tasks: a service folder tree or a local listing turned
// into lists of new sync tasks, for the comparisons and for bringing a whole
// folder over.
//
// The service tree is listed by a tree of listing threads: each lists its
// folder and starts a thread per sub-folder, while no more than 100 listing
// threads are alive (beyond that the sub-folder is listed in the thread that
// met it). Each folder's listing is kept in the database until the whole tree
// was listed, so an interrupted listing does not fetch again what it has.
//
// Threading: GetDirItemsAsSTasks blocks its caller until the tree is listed.
// The progress count and its window are shared by listings that run at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/uMyObjects.h"
#include "platform/Thread.h"

class TSyncTask;
class TMyItem;
class TLocalItem;
class TSiteListingCache;

// Error codes of a listing: none, any failure, and the service's
// "NoSuchDirException", "SecurityException" and "Permission denied".
inline constexpr int32_t kListNoError = -1;
inline constexpr int32_t kListFailed = 0;
inline constexpr int32_t kListNoSuchDir = 1;
inline constexpr int32_t kListSecurity = 2;
inline constexpr int32_t kListPermission = 3;

// The code of a service fault text.
int32_t ListingErrorOf(const std::string& faultText);

// Every item below service folder `folderId` as new sync tasks whose
// directory is the matching local path under `path`. A negative id gives an
// empty list. On failure: none, with the first error's code in `errorCode`.
// The caller owns the list and its tasks.
std::unique_ptr<TMyList<TSyncTask>> GetDirItemsAsSTasks(const std::string& path, int32_t& errorCode, int64_t folderId,
                                                        intptr_t progressHandle);
std::unique_ptr<TMyList<TSyncTask>> GetDirItemsAsSTasks(const std::string& path, int64_t folderId);
// One new sync task per service item not marked removed, in `directory`.
std::unique_ptr<TMyList<TSyncTask>> DirItemsToSTasks(TMyList<TMyItem>& items, const std::string& directory);
// One new sync task per local item; none for none.
std::unique_ptr<TMyList<TSyncTask>> LocalItemsToSTasks(const TMyList<TLocalItem>* items);

class TGetDirItemsAsSTaskThread : public platform::TThread {
 public:
  TGetDirItemsAsSTaskThread(const std::string& directory, int64_t dirId, TMyList<TSyncTask>* resItems,
                            TGetDirItemsAsSTaskThread* parentTh);
  ~TGetDirItemsAsSTaskThread() override;

  static void IncDone(int32_t count);
  static int32_t LiveCount() { return FLive.load(); }
  static std::atomic<int32_t> DoneCount;
  static std::atomic<intptr_t> ProgressHandle;

  std::atomic<int32_t> FErrorCode{kListNoError};
  // Where the listings of the tree go on their way to the cache; children
  // take their parent's. None: each listing is cached as it comes.
  TSiteListingCache* FCache = nullptr;

 protected:
  void Execute() override;

 private:
  void GetDirItems(std::atomic<int32_t>& errorCode, int64_t dirId, const std::string& directory);
  void ChildEnded(TGetDirItemsAsSTaskThread* child, int32_t errorCode);
  void WaitForChildren(bool untilEmpty);

  static std::atomic<int32_t> FLive;
  int64_t FDirID;
  std::string FDirectory;
  TGetDirItemsAsSTaskThread* FParentTh;
  TMyList<TSyncTask>* FResItems;
  std::mutex FPoolLock;
  std::condition_variable FPoolChanged;
  std::set<TGetDirItemsAsSTaskThread*> FThPool;  // guarded by FPoolLock
};
