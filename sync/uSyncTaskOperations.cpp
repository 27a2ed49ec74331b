// The task operations (cancelling a forbidden local change, names on the service, moving, renaming, restoring, splitting, deleting, badges).
// Not built yet: its hooks stay empty, so the task reports each of these
// operations as not built.
#include "records/uModelServices.h"
#include "sync/uSyncEngine.h"

void InstallTaskOperations(TModelServices&) {}
