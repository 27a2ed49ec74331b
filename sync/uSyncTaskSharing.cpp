// Sharing and properties of tasks. Built so far: recognising the
// shared-with-me folder and the items shared with the user, and the edit
// rights they give (the rest of its hooks stay empty: the task reports those
// operations as not built).
#include <memory>
#include <string>

#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "records/uModelServices.h"
#include "records/uMyObjects.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"

namespace {

bool IsSharedWithMeFolder(const TSyncTask& t, bool pathTest) {
  if (t.isFile) return false;
  if (t.id == SharedWithMeID) return true;
  if (!pathTest) return false;
  TSync* sync = SyncOrNull();
  TSyncFolderPtr active = sync ? sync->GetActiveSFolder() : nullptr;
  if (!active) return false;
  return Utf8LowerCase(TMyProc::ToPath(t.directory, t.name)) ==
         Utf8LowerCase(TMyProc::ToPath(active->PCFolder, SharedWithMeName));
}

bool IsSharedForCurrentUser(const TSyncTask& t) {
  if (t.IsSharedWithMeFolder(false) || t.IsInSharedWithMeFolder()) return true;
  std::unique_ptr<TSyncTask> parent = t.parentId != 0 && t.parentId != t.id ? t.GetParent() : nullptr;
  return parent && parent->IsSharedForCurrentUser();
}

bool HasSameSharedParent(const TSyncTask& t, const TSyncTask& other) {
  if (!t.IsSharedForCurrentUser() || !other.IsSharedForCurrentUser()) return false;
  auto within = [](const std::string& outer, const std::string& inner) {
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              inner[outer.size()] == '/');
  };
  return within(t.directory, other.directory) || within(other.directory, t.directory);
}

bool HasEditRights(const TSyncTask& t, bool fileRule) {
  if (t.IsInSharedWithMeFolder()) return false;
  if (!fileRule && t.IsSharedWithMeFolder(false)) return true;
  if (!t.IsSharedForCurrentUser()) return true;
  std::unique_ptr<TSyncTask> parent = t.GetParent();
  if (!parent) return true;
  std::unique_ptr<TFolderProperties> props = parent->GetSharedFolderProperties(false);
  return !props || props->Access == 1;
}

}  // namespace

void InstallSharingOps(TModelServices& s) {
  TSyncTaskHooks& h = s.STask;
  h.IsSharedWithMeFolder = IsSharedWithMeFolder;
  h.IsSharedForCurrentUser = IsSharedForCurrentUser;
  h.HasSameSharedParent = HasSameSharedParent;
  h.HasEditRights = HasEditRights;
}
