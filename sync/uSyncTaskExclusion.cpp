// Exclusion and errors of tasks (SetDoNotSync, nested folders of shortcuts, error texts, the active-task lists).
// Not built yet: its hooks stay empty, so the task reports each of these
// operations as not built.
#include "records/uModelServices.h"
#include "sync/uSyncEngine.h"

void InstallExclusionOps(TModelServices&) {}
