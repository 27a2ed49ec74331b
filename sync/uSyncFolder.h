// TSyncFolder: one synchronised folder. This is the part the local file
// operations use: its identity, its local path and its list of expected
// events. The synchronisation engine grows it.
//
// Threading: the fields are set before the folder is shared; IgnoreEvents is
// a guarded list. The folder registers itself in the object registry for its
// lifetime, so a holder can test whether it is still alive (CheckObject).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sync/uIgnoreEvents.h"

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
};
