// Local events of the event queue built in one call, for tests that write
// the queue themselves (SyncFixture::QueueLocalEvent stores one for its
// folder, timed now).
#pragma once

#include <string>
#include <utility>

#include "records/uSyncQueueTask.h"

namespace synctest {

// A local event as the folder monitor stores it: Action and FirstAction are
// both `action`. The other fields keep their defaults (no folder, time
// zero); a test sets the ones its case is about.
inline TSyncQueueTask QueuedEvent(TSyncHistoryTaskAction action, std::string directory, std::string name,
                                  bool isFile = true) {
  TSyncQueueTask e;
  e.Source = sqsLocal;
  e.Directory = std::move(directory);
  e.Name = std::move(name);
  e.isFile = isFile;
  e.Action = e.FirstAction = action;
  return e;
}

}  // namespace synctest
