// Analysis of a folder task's subtree (AnalyzeSubTasks, the MD5 thread of a task).
// Not built yet: its hooks stay empty, so the task reports each of these
// operations as not built.
#include "records/uModelServices.h"
#include "sync/uSyncEngine.h"

void InstallTaskAnalysis(TModelServices&) {}
