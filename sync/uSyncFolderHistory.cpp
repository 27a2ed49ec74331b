#include "sync/uSyncFolderHistory.h"

#include "records/uSyncHooks.h"

bool TSyncFolderHistory::Check(bool&) {
  ReportNotBuilt("TSyncFolderHistory.Check");
  return false;
}

bool CheckFolderHistory(TSyncFolder& folder, bool& Changed) {
  TSyncFolderHistory history(&folder);
  return history.Check(Changed);
}
