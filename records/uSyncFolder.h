// TSyncFolder: one synchronised folder. This is the part the local file
// operations use: its identity, its local path and its list of expected
// events. The synchronisation engine grows it.
//
// Threading: the fields are set before the folder is shared; IgnoreEvents is
// a guarded list. The folder registers itself in the object registry for its
// lifetime, so a holder can test whether it is still alive (CheckObject).
// MonitorThread is changed under the folder's monitor lock; Stop of a monitor
// is called with no lock of the folder held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/uIgnoreEvents.h"
#include "foundation/uRWLock.h"

// The file-system monitor of one synchronised folder (made by the interface
// controller's CreateFolderMonitorInstance). Released when the last reference
// goes; Stop ends its event handling, the release ends the rest.
class IFolderMonitor {
 public:
  virtual ~IFolderMonitor() = default;
  virtual void Stop() = 0;
  virtual void Start() = 0;
};

class TSyncFolder {
 public:
  TSyncFolder();
  ~TSyncFolder();
  TSyncFolder(const TSyncFolder&) = delete;
  TSyncFolder& operator=(const TSyncFolder&) = delete;

  int64_t ID = 0;          // the folder's id on the service
  std::string Name;
  std::string PCFolder;    // absolute local path, no trailing "/"
  std::string AccountFolder;
  uint8_t FStatus = 0;     // ordinal of the folder's status; 5 marks it deleted
  int64_t siteSHId = 0;
  int64_t ParentID = 0;
  std::string HistoryUpdateHash;
  std::unique_ptr<TIgnoreEvents> IgnoreEvents;
  // Held by the monitor's event handler while it stores one record; taken by
  // nothing else.
  TMyCriticalSection csQueue;
  // The folder's file-system monitor; none while stopped.
  std::shared_ptr<IFolderMonitor> MonitorThread;

  // Makes and starts the monitor when there is none; logged on failure.
  void StartMonitor();
  // Only when the state changes: pausing stops and releases the monitor,
  // resuming starts a new one and the folder's analysis.
  void SetPaused(bool paused);
  bool GetPaused() const { return FPaused.load(); }
  // Starts the event-queue worker of the folder (of its parent for a
  // sub-folder) unless one runs; nothing without an engine.
  void StartQueue();
  // Marks the folder's root task updated; nothing without an engine.
  void SetRootUpdated();

  // Holders count themselves in while they use the folder.
  void IncRefCount() { FRefCount.fetch_add(1); }
  void DecRefCount() { FRefCount.fetch_sub(1); }
  int32_t RefCount() const { return FRefCount.load(); }

  // Ends the folder's synchronisation and takes it out of the engine's
  // folder list (taking the list for writing); the folder, out of the list,
  // is handed to the caller. Without an engine only the synchronisation
  // ends and nothing is handed over.
  [[nodiscard]] std::unique_ptr<TSyncFolder> BreakSynchronization(bool deleteFolder);

 private:
  std::atomic<int32_t> FRefCount{0};
  std::atomic<bool> FPaused{false};
  std::mutex FMonitorLock;  // guards MonitorThread
};

// Ordinals of the folder's status (FStatus); stored as these numbers.
enum TSyncFolderStatus : uint8_t {
  sfsNew = 0,
  sfsAnalyzing = 1,
  sfsAnalyzed = 2,
  sfsSynced = 3,
  sfsError = 4,
  sfsDeleted = 5,
  sfsMoving = 6,
  sfsNewReanalize = 7
};
