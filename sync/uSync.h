// TSync: the synchronisation engine, reached through Sync()
// (foundation/uObjects.h). This is the part the model uses: the lists of
// active tasks and the synchronisation process with its speeds. The engine
// grows it.
//
// Threading: the members are made with the object and live as long as it;
// each guards itself.
#pragma once

#include <memory>
#include <string>

#include "sync/uActiveTasks.h"
#include "transfer/uLoadProcess.h"

class TSync {
 public:
  TSync();
  ~TSync();
  TSync(const TSync&) = delete;
  TSync& operator=(const TSync&) = delete;

  TActiveTasks ActiveTasks;
  const std::unique_ptr<TSyncProcess> Process;
  // The name of the active synchronised root folder.
  std::string activeRootName;
};
