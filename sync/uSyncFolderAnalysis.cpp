// The analysis of a whole synchronised folder. Not built yet: starting one
// is reported and does nothing.
#include "records/uSyncHooks.h"
#include "sync/uSyncEngine.h"

void StartFolderAnalysis(TSyncFolder&, intptr_t) { ReportNotBuilt("TSyncFolderAnalysis.Start"); }
