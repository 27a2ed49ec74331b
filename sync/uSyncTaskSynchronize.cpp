// Synchronising a task (Synchronize, AddAsDTask, SetSynced, SetUpdated, SetId, the history entry, unifying a task with the other side).
// Not built yet: its hooks stay empty, so the task reports each of these
// operations as not built.
#include "records/uModelServices.h"
#include "sync/uSyncEngine.h"

void InstallSynchronizingOps(TModelServices&) {}
