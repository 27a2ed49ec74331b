// TSyncFolder: one synchronised folder. This is the part the local file
// operations use: its identity, its local path and its list of expected
// events. The synchronisation engine grows it.
//
// Threading: the fields are set before the folder is shared; IgnoreEvents is
// a guarded list. The folder registers itself in the object registry for its
// lifetime, so a holder can test whether it is still alive (CheckObject).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/uIgnoreEvents.h"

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
