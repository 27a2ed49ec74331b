// Sharing and properties of tasks (shared folders, edit rights, read-only marks, folder and file properties).
// Not built yet: its hooks stay empty, so the task reports each of these
// operations as not built.
#include "records/uModelServices.h"
#include "sync/uSyncEngine.h"

void InstallSharingOps(TModelServices&) {}
