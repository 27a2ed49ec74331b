#include "sync/uSyncInvites.h"

#include "records/uSyncHooks.h"

bool OnInviteSTask(int64_t) {
  ReportNotBuilt("OnInviteSTask");
  return false;
}

bool OnUnInviteSTask(TSyncTask&) {
  ReportNotBuilt("OnUnInviteSTask");
  return false;
}

bool AcceptInvite(const RSharedInvite&) {
  ReportNotBuilt("AcceptInvite");
  return true;
}

bool AddSiteSharedWithMeFolderOnLocal(int64_t) {
  ReportNotBuilt("AddSiteSharedWithMeFolderOnLocal");
  return false;
}
