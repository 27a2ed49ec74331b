// The changes below one local folder, as a stream of records: the kernel's
// file-change notifications (inotify) turned into the records the folder
// monitor handles (kind flags, created, removed, renamed, modified, inode
// metadata, ascending ids), delivered in batches.
//
// One inotify instance per stream, one watch per folder of the tree. A folder
// that appears (created or moved in) is watched first and then listed, so that
// nothing made inside it in between is missed; each item found is reported as
// created. Mapping of the notifications:
//   create                      created (and modified for a file)
//   modify, close after write   modified
//   attribute change            inode metadata
//   delete                      removed
//   moved from + moved to       two adjacent renamed records with one cookie
//   a half without its partner  removed (moved out) or created (moved in),
//                               keeping its cookie
//   queue overflow              must scan the root again (kernel dropped)
//   no watch left (ENOSPC)      must scan that folder again (user dropped)
//   file system unmounted       must scan that folder again (unmount)
//   root deleted or moved       root changed; the stream stops watching
// Within a batch, the created, modified and metadata changes of one path are
// merged into one record until that path is removed or renamed. An item moved
// in takes none of them: its arrival tells nothing of a change made after it.
//
// Threading: the reader thread waits on the instance with poll (no time-out
// while nothing is pending) and calls the callback on itself, one batch at a
// time, without any lock of the stream held. Start and Stop from one thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Event flags. Values and order are fixed: the monitor's log words follow them.
enum TFSEventFlag : uint32_t {
  fefMustScanSubDirs = 0x1,
  fefUserDropped = 0x2,
  fefKernelDropped = 0x4,
  fefEventIdsWrapped = 0x8,
  fefHistoryDone = 0x10,
  fefRootChanged = 0x20,
  fefMount = 0x40,
  fefUnmount = 0x80,
  fefItemCreated = 0x100,
  fefItemRemoved = 0x200,
  fefItemInodeMetaMod = 0x400,
  fefItemRenamed = 0x800,
  fefItemModified = 0x1000,
  fefItemFinderInfoMod = 0x2000,
  fefItemChangeOwner = 0x4000,
  fefItemXattrMod = 0x8000,
  fefItemIsFile = 0x10000,
  fefItemIsDir = 0x20000,
  fefItemIsSymlink = 0x40000,
};

struct TFSEvent {
  std::string Path;    // absolute path of the item (of the root for root notices)
  uint32_t Flags = 0;  // TFSEventFlag bits
  uint64_t Id = 0;     // ascending from 1 over the stream's life
  uint32_t Cookie = 0; // same non-zero value on both halves of a rename (told apart or not); 0 otherwise
};

class TFSEventStream {
 public:
  using TCallBack = std::function<void(const std::vector<TFSEvent>& batch)>;

  // `root`: absolute path of the watched folder (a trailing "/" is dropped).
  // A batch is delivered `latencyMs` after its first change arrived.
  TFSEventStream(std::string root, TCallBack callBack, int64_t latencyMs);
  // Stops the reader.
  ~TFSEventStream();
  TFSEventStream(const TFSEventStream&) = delete;
  TFSEventStream& operator=(const TFSEventStream&) = delete;

  // Makes the instance, watches the tree (before returning) and starts the
  // reader. False when no instance could be made (the reason in LastError).
  // A root that cannot be watched is reported in the first batch: root
  // changed when it is missing, must scan when no watch is left.
  bool Start();
  // Ends the reader; a batch not yet delivered is dropped. Idempotent.
  void Stop();
  // Delivers at once every change the kernel has told so far, with the
  // batch being gathered, without waiting for the latency. True once the
  // callback has had them (or there was nothing); false when the reader
  // does not run or timeoutMs passed first. From any thread, though not
  // while Stop runs.
  bool Flush(int64_t timeoutMs);
  // The instance's descriptor; -1 before Start or after a failed one.
  int Handle() const { return FFd; }
  std::string LastError() const { return FLastError; }

  // ---- test hooks
  // While held, the reader leaves the kernel's queue alone, so that a flood
  // of changes overflows it as a slow reader would, or a whole act arrives in
  // one read; only a Flush reads it. Holding returns once the reader has
  // taken the hold in.
  void TEST_HoldReading(bool hold);
  // The number of folders watched now (read on the reader's side; a moment's value).
  size_t TEST_WatchCount() const;
  // While set, a batch ends right after each moved-from half read, as when
  // a read falls between the two halves of a rename.
  void TEST_SplitRenames(bool split) { FSplitRenames = split; }

 private:
  struct TState;
  void Run();
  void Wake();

  const std::string FRoot;
  const TCallBack FCallBack;
  const int64_t FLatencyMs;
  int FFd = -1;
  int FWakeFd = -1;
  std::string FLastError;
  std::atomic<bool> FStop{false};
  std::mutex FHoldLock;
  std::condition_variable FHoldTaken;
  bool FHold = false;      // guarded by FHoldLock
  bool FHoldSeen = false;  // guarded by FHoldLock: the reader's last look at FHold
  std::atomic<size_t> FWatchCount{0};
  std::atomic<bool> FSplitRenames{false};
  std::mutex FFlushLock;
  std::condition_variable FFlushed;
  uint64_t FFlushAsked = 0;  // guarded by FFlushLock
  uint64_t FFlushDone = 0;   // guarded by FFlushLock
  // The reader's side: touched by Start before the reader runs, then by the
  // reader alone.
  std::unique_ptr<TState> FState;
  std::thread FThread;
};

}  // namespace platform
