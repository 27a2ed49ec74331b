// The change appliers for changes made on the disk. Not built yet: each
// applier reports it and answers false, so no change is applied half-way.
#include "records/uSyncHooks.h"
#include "sync/uSyncEngine.h"

bool OnAddLocalSTask(TSyncFolder*, TSyncTask&, bool, bool) {
  ReportNotBuilt("OnAddLocalSTask");
  return false;
}

bool OnDeleteLocalSTask(TSyncTask&, const std::string&, bool) {
  ReportNotBuilt("OnDeleteLocalSTask");
  return false;
}

bool OnRenameLocalSTask(TSyncTask&, const std::string&) {
  ReportNotBuilt("OnRenameLocalSTask");
  return false;
}

bool OnMoveLocalSTask(TSyncTask&, const std::string&, int64_t) {
  ReportNotBuilt("OnMoveLocalSTask");
  return false;
}

bool OnUpdateLocalSTask(TSyncTask&, const std::string&, TDateTime, int64_t) {
  ReportNotBuilt("OnUpdateLocalSTask");
  return false;
}
