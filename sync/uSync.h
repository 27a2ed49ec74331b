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
#include "records/uSyncFolder.h"
#include "records/uSyncHistoryTask.h"
#include "transfer/uLoadProcess.h"

class TSyncTask;

// The synchronised folders. The list owns its folders: one taken out of it
// (BreakSynchronization) belongs to whoever took it out.
// Threading: a TMyList; walks hold RWLock, changes take it for writing.
class TSyncList : public TMyList<TSyncFolder> {
 public:
  // The folder with that id, skipping folders marked deleted; none when
  // there is no such folder. The folder stays the list's.
  TSyncFolder* GetSFolder(int64_t Id);
  // The sync task of that id read from the database, owned by the caller;
  // none when there is no such row or the read failed (logged).
  static std::unique_ptr<TSyncTask> GetSTask(int64_t Id, bool IsFile);
};

// The user-visible history of finished synchronisation work.
// Threading: a TMyList; the list owns its entries.
class TSyncHistory : public TMyList<TSyncHistoryTask> {};

class TSync {
 public:
  TSync();
  ~TSync();
  TSync(const TSync&) = delete;
  TSync& operator=(const TSync&) = delete;

  TSyncList List;
  TSyncHistory History;
  TActiveTasks ActiveTasks;
  const std::unique_ptr<TSyncProcess> Process;
  // The name of the active synchronised root folder.
  std::string activeRootName;
};
