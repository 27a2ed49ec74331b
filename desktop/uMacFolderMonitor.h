// The file-system event monitor of a synchronised folder and its event
// handling: every change below the folder's local root arrives from the
// platform's event stream (platform/FileSystemEvents.h), is classified into
// the actions of a queued local event, filtered against the changes the
// program caused itself (the folder's IgnoreEvents) and stored in the local
// event queue ("sync_queue.db") for the folder's event-queue worker.
//
// Each monitor has its own event list, signal and stop flag: monitors of
// different folders never take each other's records. The stream's reader
// thread only copies records into the list and signals; the monitor's
// THandleMonitorEventsThread does all the work.
//
// Lost changes are never silent: a must-scan notice (queue overflow, no
// watch left, an unmounted file system) has the folder analysed again; a
// root that was deleted or moved pauses the folder and tells the main window
// when the root is gone, otherwise the folder is watched anew and analysed.
//
// Threading: Start and Stop from one thread at a time (mostly the main
// thread). Stop waits for the handler thread; never call it from that thread.
// Lock order in the handler: the queue database's transaction, then the
// target folder's csQueue, then the event list's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/uIgnoreEvents.h"
#include "platform/FileSystemEvents.h"
#include "platform/Thread.h"
#include "records/uSyncFolder.h"

// One reported change.
struct RFSEvent {
  std::string eventPath;   // full path of the changed item as reported
  int32_t eventFlags = 0;  // platform::TFSEventFlag bits
  uint64_t eventId = 0;    // as reported; 0 marks the end of one batch
  uint32_t eventCookie = 0;  // pairs the two halves of a rename; 0 otherwise
};

// The records of one monitor not yet taken by its handler.
class TMonitorEvents {
 public:
  std::deque<RFSEvent> EventList;  // guarded by csEventList
  std::mutex csEventList;
  std::atomic<bool> StopHandleEvents{false};
  // Passes of the handler begun and ended so far (observed by tests).
  std::atomic<uint64_t> PassesBegun{0};
  std::atomic<uint64_t> PassesEnded{0};

  // NewEventsSignal, automatic reset.
  void Signal();
  // Waits until signalled (resetting the signal) or timeoutMs pass (< 0: no
  // limit); true when signalled.
  bool WaitFor(int64_t timeoutMs);
  // Counts the end of a pass of the handler.
  void PassEnded();
  // Waits until PassesEnded reaches `passes`, the handler is told to stop
  // or timeoutMs pass; true when it reached `passes`.
  bool WaitForPasses(uint64_t passes, int64_t timeoutMs);

 private:
  std::condition_variable FCond;
  std::condition_variable FPassCond;
  bool FSignalled = false;  // guarded by csEventList
};

// Bits of the actions of one record: 1 << TSyncHistoryTaskAction.
using TActionSet = uint32_t;
constexpr TActionSet ActionBit(TSyncHistoryTaskAction a) { return 1u << a; }

// What one record asks for.
struct RMonitorClassification {
  bool Dropped = false;      // not for synchronisation (kind, name, metadata only)
  bool MustScan = false;     // changes were lost: analyse the folder again
  bool RootChanged = false;  // the watched root was deleted or moved
  bool FirstOfPair = false;  // this record and the next are the halves of a rename
  bool PairAcrossFolders = false;
  TActionSet Actions = 0;
};

class THandleMonitorEventsThread : public platform::TThread {
 public:
  // Starts at once. REQUIRES: SFolder set; both folders outlive the thread
  // (the parent is pinned with its reference count meanwhile).
  THandleMonitorEventsThread(TSyncFolder* SFolder, std::shared_ptr<TSyncFolder> ParentSFolder,
                             std::shared_ptr<TMonitorEvents> events);
  ~THandleMonitorEventsThread() override;

  // The log words of every set flag in ascending bit order; "" for none.
  static std::string EventFlagsToStr(int32_t flags);
  // The classification of `e`, with `next` the record after it (none when e
  // is the last). No file-system work.
  static RMonitorClassification ClassifyEvent(const RFSEvent& e, const RFSEvent* next);

  // How long a batch's last path waits before its folder is analysed again.
  static constexpr int64_t DuePathDelayMs = 35000;

 protected:
  void Execute() override;

 private:
  class TQueueTransaction;
  void HandlePass();
  // One record; false when the list was empty.
  bool HandleRecord(TQueueTransaction& tx, int& c);
  void EndOfPass();
  void ReportRootChanged();
  void LogUnexpected(const RFSEvent& e);
  void Store(TSyncHistoryTaskAction action, const std::string& path, bool isFile, TDateTime at);
  bool Expected(const std::string& path, std::initializer_list<TSyncHistoryTaskAction> actions);
  // The program's own move or rename of a file from oldPath to newPath.
  void FollowOwnFileMove(const std::string& oldPath, const std::string& newPath);
  // A record of one half of a rename that the program caused, told without
  // its other half (the two came in different batches).
  void OwnLoneHalf(const RFSEvent& e, TSyncHistoryTaskAction action);
  int64_t NextWakeMs() const;
  bool Stopping() const;
  TSyncFolder* Target() const { return _ParentSFolder ? _ParentSFolder.get() : _SFolder; }

  TSyncFolder* const _SFolder;
  const std::shared_ptr<TSyncFolder> _ParentSFolder;  // kept alive while handled
  const std::shared_ptr<TMonitorEvents> FEvents;
  // The last path of each batch with the (steady) time its end was taken.
  std::unordered_map<std::string, int64_t> _pathandtime;
  bool FMustScan = false;  // an analysis of the folder is due
  int64_t FMustScanSinceMs = 0;
  bool FRootUpdated = false;
  bool FRootChangedReported = false;
  RFSEvent FOwnMovedFrom;  // the last own lone moved-from half of a file
};

class TMacFolderMonitor : public IFolderMonitor {
 public:
  // Builds the monitor of one synchronised folder and starts its handler.
  // Failures are logged; a monitor made without a folder has no handler.
  explicit TMacFolderMonitor(TSyncFolder* SFolder);
  ~TMacFolderMonitor() override;
  TMacFolderMonitor(const TMacFolderMonitor&) = delete;
  TMacFolderMonitor& operator=(const TMacFolderMonitor&) = delete;

  // Starts watching the folder's tree.
  void Start() override;
  // Ends the handler (waits for it). The stream runs until destruction.
  void Stop() override;
  // The stream delivers what the kernel has told so far, then a pass of the
  // handler that begins after that takes it.
  bool CatchUp(int64_t timeoutMs) override;
  // The stream delivers what the kernel has told so far; the records the
  // handler has not taken are looked through.
  bool Unhandled(const std::string& path, bool isFile, int64_t timeoutMs) override;

  // How long changes gather before a batch is handed over.
  static std::atomic<int64_t> Latency;

  // ---- test hooks
  // Hands a batch to the monitor as the stream would.
  void TEST_Deliver(const std::vector<platform::TFSEvent>& batch) { CallBack(*FEvents, batch); }
  platform::TFSEventStream* TEST_Stream() { return _stream.get(); }
  // Wakes the handler (after a test moved the clock on).
  void TEST_Wake() { FEvents->Signal(); }
  // Pass N begins after PassesBegun read N - 1: waiting for PassesEnded to
  // reach it waits for a pass that saw everything done before that reading.
  uint64_t TEST_PassesBegun() const { return FEvents->PassesBegun.load(); }
  uint64_t TEST_PassesEnded() const { return FEvents->PassesEnded.load(); }

 private:
  static void CallBack(TMonitorEvents& events, const std::vector<platform::TFSEvent>& batch);

  TSyncFolder* _SFolder = nullptr;
  std::string _path;
  const std::shared_ptr<TMonitorEvents> FEvents = std::make_shared<TMonitorEvents>();
  std::unique_ptr<platform::TFSEventStream> _stream;
  std::mutex FThreadLock;  // guards eventThread
  std::unique_ptr<THandleMonitorEventsThread> eventThread;
};
