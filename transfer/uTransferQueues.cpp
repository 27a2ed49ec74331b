/*
 * Moves reports through three stages: a database row, a bounded queue in memory, and a worker that
 * passes them to a sender. Add and Resume fill the queue and start a worker when none runs, and
 * Work takes entries out until nothing is left or the program stops. The base class owns the
 * queue, the id set and the flags under one lock, while the two final classes supply the storage
 * calls and the sending. An entry's row is deleted after Handle returns, so an exception from
 * Handle is what keeps it for later.
 */
#include "transfer/uTransferQueues.h"

#include <filesystem>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uRunState.h"
#include "foundation/uThreadSimple.h"
#include "localdb/uDB.h"
#include "platform/Trash.h"
#include "records/uMyObjects.h"

namespace fs = std::filesystem;

// ---- TServiceQueue ---------------------------------------------------------------

TServiceQueue::TServiceQueue(const char* place) : FPlace(place) {}

// Joined by the final class's destructor: from here on the worker's calls
// would reach a half-destroyed object.
TServiceQueue::~TServiceQueue() = default;

// The caller holds FLock. An id already known counts as queued. With 1000 entries waiting, the
// next one is refused and FOverflow tells Work to read the rows again once the queue is empty.
bool TServiceQueue::QueueLocked(const TEntry& entry) {
  if (FQueued.count(entry.id)) return true;
  if (FQueue.size() >= kMaxQueued) {
    FOverflow = true;
    return false;
  }
  FQueue.push_back(entry);
  FQueued.insert(entry.id);
  return true;
}

// Joining the old worker under FLock cannot deadlock: it cleared FWorking in its last locked
// section and needs the lock no more.
void TServiceQueue::StartWorkerLocked() {
  if (FWorking || FQueue.empty()) return;
  // The last worker has left its loop: join it before making the next.
  FWorker.reset();
  std::atomic<int32_t>& counter = std::string(FPlace) == "TCancelUploadFileQueueThread"
                                      ? ThreadCount().CancelUploadFileQueue
                                      : ThreadCount().DownloadFinishedQueue;
  FWorker = std::make_unique<TThreadSimple>(true, counter);
  FWorker->SetProc([this] { Work(); });
  FWorking = true;
  FWorker->Start();
}

bool TServiceQueue::Add(const TEntry& entry, bool store) {
  try {
    std::lock_guard<std::mutex> g(FLock);
    // Queued or being sent already: a second row would send it again.
    if (FQueued.count(entry.id)) return true;
    // Written before the entry is queued, so the worker cannot delete the row before it exists. If
    // Store throws, nothing is queued and Add returns false.
    if (store) Store(entry);
    const bool queued = QueueLocked(entry);
    StartWorkerLocked();
    // A full queue still yields true when the row was written, since the entry waits in the
    // database.
    return queued || store;
  } catch (...) {
    TLog::AddCurrentException("TLoadProcess.AddToQueue", FPlace);
    return false;
  }
}

void TServiceQueue::Resume() {
  try {
    std::deque<TEntry> stored = LoadStored();
    std::lock_guard<std::mutex> g(FLock);
    for (const TEntry& e : stored) QueueLocked(e);
    StartWorkerLocked();
  } catch (...) {
    TLog::AddCurrentException("TLoadProcess.ResumeQueue", FPlace);
  }
}

// Zero does not mean idle: the entry being handled has already left FQueue, and overflow rows are
// not counted.
size_t TServiceQueue::Pending() const {
  std::lock_guard<std::mutex> g(FLock);
  return FQueue.size();
}

// The worker is moved out under the lock but joined outside it, because Work needs FLock to
// finish.
void TServiceQueue::WaitIdle() {
  std::unique_ptr<TThreadSimple> worker;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (!FWorker) return;
    worker = std::move(FWorker);
  }
  worker.reset();
}

void TServiceQueue::Work() {
  for (;;) {
    TEntry entry;
    {
      std::lock_guard<std::mutex> g(FLock);
      // The flag is cleared before loading so that QueueLocked can raise it again: of 1500 rows,
      // 1000 are queued now and the rest at a later reload.
      if (FQueue.empty() && FOverflow && !CheckStopProcess(false, false)) {
        // Entries that found no room wait in the database.
        FOverflow = false;
        try {
          for (const TEntry& e : LoadStored()) QueueLocked(e);
        } catch (...) {
          TLog::AddCurrentException(FPlace);
        }
      }
      if (FQueue.empty() || CheckStopProcess(false, false)) {
        // Entries left at a stop stay stored for the next sign-in.
        for (const TEntry& e : FQueue) FQueued.erase(e.id);
        FQueue.clear();
        // Cleared under the same lock as the empty check, so a concurrent Add either reaches this
        // worker or starts a new one.
        FWorking = false;
        return;
      }
      entry = FQueue.front();
      FQueue.pop_front();
    }
    try {
      Handle(entry);
      DeleteStored(entry);
    } catch (const std::exception& e) {
      // Kept stored: sent again after the next sign-in.
      if (*e.what() != '\0') TLog::AddException(std::string(FPlace) + ".Execute", &e);
    } catch (...) {
      TLog::AddCurrentException(std::string(FPlace) + ".Execute");
    }
    std::lock_guard<std::mutex> g(FLock);
    // Released after success and failure alike; until here, an Add of the same id returns true
    // without storing it.
    FQueued.erase(entry.id);
  }
}

// ---- TCancelUploadFileQueue -------------------------------------------------------

TCancelUploadFileQueue::TCancelUploadFileQueue(TSender sender)
    : TServiceQueue("TCancelUploadFileQueueThread"), FSender(std::move(sender)) {}

// Joined while the sender and the overrides the worker calls are whole; its
// entries stay stored.
TCancelUploadFileQueue::~TCancelUploadFileQueue() { WaitIdle(); }

void TCancelUploadFileQueue::Store(const TEntry& entry) {
  if (!DB().AddCancelQueueItem(entry.id, entry.name)) throw TDBException("Unable to store the cancellation");
}

std::deque<TServiceQueue::TEntry> TCancelUploadFileQueue::LoadStored() {
  std::deque<TEntry> result;
  if (auto rows = DB().GetCancelQueue())
    for (const RCancelQueueItem& r : *rows) result.push_back(TEntry{r.FileID, r.Name});
  return result;
}

void TCancelUploadFileQueue::DeleteStored(const TEntry& entry) { DB().DeleteCancelQueueItems(entry.id); }

void TCancelUploadFileQueue::Handle(const TEntry& entry) {
  int64_t fileId = entry.id;
  if (entry.id < 0) {
    fileId = 0;
    if (std::unique_ptr<TFileUploadInfo> info = DB().GetFileUploadInfo(entry.id)) {
      fileId = info->fileId;
      info->Delete();
    }
  }
  // Returning normally counts as handled, so Work deletes the row.
  if (fileId <= 0) return;
  if (!FSender) throw TConnectException("No service client");
  FSender(fileId);
  // The service call has succeeded by now, so a failed cleanup is only logged and does not cause a
  // resend.
  try {
    TRunState* state = RunStateOrNull();
    if (!state || state->Path.partsDir.empty()) return;
    const std::string prefix = std::to_string(fileId) + "_";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state->Path.partsDir, ec)) {
      const std::string name = e.path().filename().string();
      // For file 42, "42_x.part" matches; "420_x.part" fails on the underscore and "42_.part" has
      // nothing between prefix and ending.
      if (name.size() > prefix.size() + 5 && name.compare(0, prefix.size(), prefix) == 0 &&
          name.compare(name.size() - 5, 5, ".part") == 0)
        platform::MoveToTrash(e.path().string());
    }
  } catch (...) {
    TLog::AddCurrentException("TCancelUploadFileQueueThread");
  }
}

// ---- TDownloadFinishedQueue -------------------------------------------------------

TDownloadFinishedQueue::TDownloadFinishedQueue(TSender sender)
    : TServiceQueue("TDownloadFinishedQueueThread"), FSender(std::move(sender)) {}

TDownloadFinishedQueue::~TDownloadFinishedQueue() { WaitIdle(); }

void TDownloadFinishedQueue::Store(const TEntry& entry) {
  if (!DB().AddDownloadFinishedItem(entry.id)) throw TDBException("Unable to store the finished download");
}

std::deque<TServiceQueue::TEntry> TDownloadFinishedQueue::LoadStored() {
  std::deque<TEntry> result;
  // Only the id is stored for this queue, so the name stays empty.
  for (int64_t id : DB().GetDownloadFinishedQueue()) result.push_back(TEntry{id, std::string()});
  return result;
}

void TDownloadFinishedQueue::DeleteStored(const TEntry& entry) { DB().DeleteDownloadFinishedItem(entry.id); }

void TDownloadFinishedQueue::Handle(const TEntry& entry) {
  if (entry.id <= 0) return;
  if (!FSender) throw TConnectException("No service client");
  FSender(entry.id);
}
