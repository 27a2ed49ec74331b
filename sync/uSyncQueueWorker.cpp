// The event-queue worker of a top-level folder. Not built yet: starting one
// is reported and does nothing.
#include "records/uSyncHooks.h"
#include "sync/uSyncEngine.h"

void StartSyncQueueThread(TSyncFolder&) { ReportNotBuilt("TSyncQueueThread"); }
