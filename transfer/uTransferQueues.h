// The service queues of a transfer process: reports to the service that must
// not hold up a transfer thread. TCancelUploadFileQueue withdraws upload
// sessions that will not be finished; TDownloadFinishedQueue tells the
// service that a download has finished.
//
// Each queue is first in, first out, with one worker thread that drains it
// and ends; adding to an idle queue starts a new worker. Every entry is
// stored in the local database before it is queued and its row is deleted
// once it has been handled, so entries not yet sent at the exit are sent
// after the next sign-in (Resume). The queue in memory is bounded: beyond
// kMaxQueued entries an entry waits only in the database and the worker
// reads it from there when it has room. An id that is queued or being sent
// is not queued again, so reading the stored entries again never sends one
// twice.
//
// The service calls go through a sender that the process installs (the
// pooled service client by default; tests script it).
//
// Threading: Add and Resume from any thread; the queue's lock covers the
// bookkeeping and the creation of the worker, never a service call. Each
// final class's destructor waits for the worker, before its own part goes:
// the worker calls into it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

class TThreadSimple;

class TServiceQueue {
 public:
  static constexpr size_t kMaxQueued = 1000;

  struct TEntry {
    int64_t id = 0;
    std::string name;
  };

  // `place` names the worker in the log ("TCancelUploadFileQueueThread").
  explicit TServiceQueue(const char* place);
  virtual ~TServiceQueue();
  TServiceQueue(const TServiceQueue&) = delete;
  TServiceQueue& operator=(const TServiceQueue&) = delete;

  // Queues the entry (ids of 0 or below are refused by the callers); with
  // `store` its row is written first. False when it was not taken.
  bool Add(const TEntry& entry, bool store);
  // Queues every stored entry that is not queued yet.
  void Resume();
  // Entries waiting in memory.
  size_t Pending() const;
  // Waits until the worker has ended (for tests and the exit).
  void WaitIdle();

 protected:
  // Storage of the entries.
  virtual void Store(const TEntry& entry) = 0;
  virtual std::deque<TEntry> LoadStored() = 0;
  virtual void DeleteStored(const TEntry& entry) = 0;
  // Tells the service; raises on failure (the entry stays stored).
  virtual void Handle(const TEntry& entry) = 0;

 private:
  void Work();
  // Under FLock: room left in memory.
  bool QueueLocked(const TEntry& entry);
  void StartWorkerLocked();

  const char* FPlace;
  mutable std::mutex FLock;
  std::deque<TEntry> FQueue;             // guarded by FLock
  std::unordered_set<int64_t> FQueued;   // ids in FQueue or being handled
  bool FOverflow = false;                // stored entries wait outside FQueue
  bool FWorking = false;                 // a worker runs
  std::unique_ptr<TThreadSimple> FWorker;
};

class TCancelUploadFileQueue final : public TServiceQueue {
 public:
  // Withdraws the upload session of the file id on the service.
  using TSender = std::function<void(int64_t fileId)>;
  explicit TCancelUploadFileQueue(TSender sender);
  ~TCancelUploadFileQueue() override;
  // Replaces the sender (tests); while the queue is idle.
  void SetSender(TSender sender) { FSender = std::move(sender); }

 protected:
  void Store(const TEntry& entry) override;
  std::deque<TEntry> LoadStored() override;
  void DeleteStored(const TEntry& entry) override;
  // A negative id is a transfer task whose stored upload session names the
  // file; the session is forgotten. The file's upload part files go to the
  // trash.
  void Handle(const TEntry& entry) override;

 private:
  TSender FSender;
};

class TDownloadFinishedQueue final : public TServiceQueue {
 public:
  using TSender = std::function<void(int64_t id)>;
  explicit TDownloadFinishedQueue(TSender sender);
  ~TDownloadFinishedQueue() override;
  void SetSender(TSender sender) { FSender = std::move(sender); }

 protected:
  void Store(const TEntry& entry) override;
  std::deque<TEntry> LoadStored() override;
  void DeleteStored(const TEntry& entry) override;
  void Handle(const TEntry& entry) override;

 private:
  TSender FSender;
};
