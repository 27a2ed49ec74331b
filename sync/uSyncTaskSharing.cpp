// Sharing and properties of tasks: the shared-with-me folder and the items
// shared with the user, the edit rights and read-only marks they give, the
// folder properties (cached in the folder-permission table), the shared
// state shown on a local folder, leaving a shared folder, and changed file
// properties.
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/uMacOverlayIcon.h"
#include "desktop/uShell.h"
#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uHintManager.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uZQueue.h"
#include "records/uModelServices.h"
#include "records/uMyObjects.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace fs = std::filesystem;

namespace {

// Icons of a shared folder (indices for the folder-icon procedure).
constexpr int kIconPrivateWithInvites = -4016;
constexpr int kIconSharedWithInvites = -4015;
constexpr int kIconShared = -4014;
// The service's file id of a file that is no longer the user's to see.
constexpr int64_t kFileIdWithdrawn = -99999;

}  // namespace

// The id decides first. With pathTest, a folder that has another id also counts when its path,
// compared in lower case, is SharedWithMeName directly under the active folder's PCFolder; with no
// active folder the answer is false.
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

// Climbs the parent chain, loading one parent per step, until an ancestor is the shared-with-me
// folder or reports being in it. A parent that cannot be loaded ends the climb with false.
bool IsSharedForCurrentUser(const TSyncTask& t) {
  if (IsSharedWithMeFolder(t, false) || t.IsInSharedWithMeFolder()) return true;
  // A task that is its own parent would recurse without end, so it is treated like one with no
  // parent.
  std::unique_ptr<TSyncTask> parent = t.parentId != 0 && t.parentId != t.id ? GetParent(t) : nullptr;
  return parent && IsSharedForCurrentUser(*parent);
}

// Compares directories, not ids: both tasks must be shared with the user, and one's directory must
// equal or contain the other's. Two sibling directories therefore give false.
bool HasSameSharedParent(const TSyncTask& t, const TSyncTask& other) {
  if (!IsSharedForCurrentUser(t) || !IsSharedForCurrentUser(other)) return false;
  auto within = [](const std::string& outer, const std::string& inner) {
    // The character after the prefix must be a slash: "/a/Docs" holds "/a/Docs/x" but not
    // "/a/Docs2".
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              inner[outer.size()] == '/');
  };
  return within(t.directory, other.directory) || within(other.directory, t.directory);
}

// The order of the tests matters: the special folder itself passes only without fileRule, and
// otherwise goes on to its parent's properties like any shared item. A missing parent or
// unreadable properties count as having the rights; only known properties with an Access other
// than 1 deny them.
bool HasEditRights(const TSyncTask& t, bool fileRule) {
  if (t.IsInSharedWithMeFolder()) return false;
  if (!fileRule && IsSharedWithMeFolder(t, false)) return true;
  if (!IsSharedForCurrentUser(t)) return true;
  std::unique_ptr<TSyncTask> parent = GetParent(t);
  if (!parent) return true;
  // False only prefers the cache. On a miss this question still reaches the service and, through
  // ReadProperties, may rewrite the cached row, the folder icon and the read-only marks.
  std::unique_ptr<TFolderProperties> props = GetSharedFolderProperties(*parent, false);
  return !props || props->Access == 1;
}

namespace {

// ---- Read-only marks

void QueueReadOnly(const std::string& path, bool readOnly) {
  // Without a sync object nothing is queued, and the callers still report success.
  if (TSync* sync = SyncOrNull()) sync->AttribQueueMan().SetReadOnly(path, readOnly);
}

}  // namespace

bool MarkReadOnly(TSyncTask& t, const std::string& folderPath, bool readOnly) {
  try {
    if (!t.isFile) return false;
    const std::string path = TMyProc::SafeToPath(folderPath, t.name);
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link is left unmarked. With the error
    // code, a missing file raises nothing and the method returns true with nothing queued.
    if (fs::is_regular_file(fs::symlink_status(path, ec))) QueueReadOnly(path, readOnly);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.MarkReadOnly", &e);
    return false;
  }
}

// The folder counterpart of MarkReadOnly: the folder's own path goes to the queue as one entry,
// and no files are listed here.
bool MarkFilesReadOnly(TSyncTask& t, bool readOnly) {
  try {
    if (t.isFile) return false;
    const std::string path = t.GetPath();
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) QueueReadOnly(path, readOnly);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.MarkFilesReadOnly", &e);
    return false;
  }
}

void CheckIfReadOnly(TSyncTask& t) {
  if (auto& standIn = TEST_EngineStandIns().CheckIfReadOnly) return standIn(t);
  try {
    if (!IsSharedForCurrentUser(t)) return;
    std::unique_ptr<TSyncTask> parent = GetParent(t);
    if (!parent) return;
    std::unique_ptr<TFolderProperties> props = GetSharedFolderProperties(*parent, false);
    // The parent folder's Access decides for the file: 0 sets the mark, 1 clears it, and another
    // value leaves it as it is. A folder task passes through unchanged, since MarkReadOnly refuses
    // it.
    if (props && (props->Access == 0 || props->Access == 1)) MarkReadOnly(t, t.directory, props->Access == 0);
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.CheckIfReadOnly", &e);
  }
}

namespace {

// ---- Properties

// The cached properties of the folder, else the service's (cached and shown
// on the folder); the cached row goes when the service has none.
std::unique_ptr<TFolderProperties> ReadProperties(TSyncTask& t, bool askService, bool sharedWithMe) {
  if (t.isFile) return nullptr;
  TSQLiteDB& db = DB();
  std::unique_ptr<TFolderProperties> props;
  if (!askService) props = db.GetFolderProperties(t.id, sharedWithMe);
  // A cache hit ends here, so icons and read-only marks are renewed only after a fresh read.
  if (props) return props;
  props = sharedWithMe ? t.TMyItem::GetSharedFolderProperties() : t.TMyItem::GetFolderProperties();
  if (!props) {
    db.DeleteItemById(tlFolderPermission, t.id, false, t.SFolder_id);
    return nullptr;
  }
  db.SetFolderProperties(t.id, *props);
  // The result is ignored on purpose of the order: the properties are already cached, and a
  // failure to show the icon does not withhold them from the caller.
  SetShared(t, props->ShareMode == ShareModeShared, std::string(), true, props->ShareMode, props->HasInvites);
  if (sharedWithMe && (props->Access == 0 || props->Access == 1)) MarkFilesReadOnly(t, props->Access == 0);
  return props;
}

}  // namespace

// Null can mean a file task, a folder without properties or a logged error; callers cannot tell
// these apart.
std::unique_ptr<TFolderProperties> GetFolderProperties(TSyncTask& t, bool askService) {
  try {
    return ReadProperties(t, askService, false);
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.GetFolderProperties", &e);
    return nullptr;
  }
}

std::unique_ptr<TFolderProperties> GetSharedFolderProperties(TSyncTask& t, bool askService) {
  try {
    return ReadProperties(t, askService, true);
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.GetSharedFolderProperties", &e);
    return nullptr;
  }
}

// The returned properties are dropped; the call is made for what a fresh read does to the cache
// and the icon.
void UpdateFolderProperties(TSyncTask& t) { GetFolderProperties(t, true); }

bool SetFolderProperties(TSyncTask& t, const TFolderProperties& props) {
  try {
    // The item's own call comes first, so a refusal leaves the cached row and the icon as they
    // were.
    if (!t.TMyItem::SetFolderProperties(props)) return false;
    DB().SetFolderProperties(t.id, props);
    SetShared(t, props.ShareMode, props.HasInvites, std::string());
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.SetFolderProperties", &e);
    return false;
  }
}

// With fromProperties, shareMode and hasInvites decide and isShared is ignored. Without it,
// isShared false removes the icon and true leaves it alone.
bool SetShared(TSyncTask& t, bool isShared, const std::string& folderPath, bool fromProperties,
                   uint8_t shareMode, bool hasInvites) {
  try {
    if (fromProperties) t.TMyItem::SetShared(shareMode == ShareModeShared);
    const std::string folder = folderPath.empty() ? t.directory : folderPath;
    // With no directory there is no local path to put an icon on; the shared state set above still
    // stands.
    if (folder.empty()) return true;
    const std::string path = TMyProc::SafeToPath(folder, t.name);
    if (fromProperties) {
      int icon = 0;
      // Mode 0 with invites gives -4016, the shared mode gives -4015 with invites and -4014
      // without. Mode 0 without invites leaves 0, which deletes the icon below.
      if (shareMode == 0 && hasInvites) icon = kIconPrivateWithInvites;
      else if (shareMode == ShareModeShared) icon = hasInvites ? kIconSharedWithInvites : kIconShared;
      if (icon != 0) TLocalProc::SetFolderIcon(path, icon, icon, false, "");
      else TLocalProc::DeleteFolderIcon(path);
    } else if (!isShared) {
      TLocalProc::DeleteFolderIcon(path);
    }
    TDesktop* d = DesktopOrNull();
    // The containing directory is refreshed, because that is where the folder's icon is displayed.
    if (std::shared_ptr<IOverlayIcon> badges = d && d->ShellIcon ? d->ShellIcon->ShareMem : nullptr)
      badges->UpdateShellItemsInOpenFolder(TMyProc::MyExtractFileDir(path));
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.SetShared", &e);
    return false;
  }
}

bool SetShared(TSyncTask& t, uint8_t shareMode, bool hasInvites, const std::string& folderPath) {
  return SetShared(t, shareMode == ShareModeShared, folderPath, true, shareMode, hasInvites);
}

bool UpdateFileProperties(TSyncTask& t) {
  try {
    // Folders, items without a positive id and items not shared with the user need no check and
    // count as success.
    if (!t.isFile || t.id <= 0 || !IsSharedForCurrentUser(t)) return true;
    RFilePropertiesInfo info;
    t.GetFileProperties(info);
    const char* caller = nullptr;
    // A positive id means the file still exists, and it is kept unless it is for the publisher
    // only. That case and the withdrawn id both remove the task through OnDeleteSiteSTask; any
    // other id returns false with the task untouched.
    if (info.fileID > 0) {
      if (!info.forPublisherOnly) return true;
      caller = "UpdateFileProperties";
    } else if (info.fileID == kFileIdWithdrawn) {
      caller = "UpdateFileProperties2";
    } else {
      return false;
    }
    if (!OnDeleteSiteSTask(t, std::string(), caller))
      throw TSyncException(Translation()->Errors.unableToOnDeleteSiteSTask + ": " + t.name);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.UpdateFolderProperties", &e);
    return false;
  }
}

namespace {

// ---- Leaving shared folders

}  // namespace

// Removes the user's own address from the folder's invitations. The task itself is not changed
// here, and the hint appears only after the service has accepted.
bool Unsubscribe(TSyncTask& t) {
  try {
    if (t.id <= 0) return true;
    IMyWeb web = CommonMyWeb();
    if (!web) throw TEmptyException();
    // The service answers a refusal as text: the folder is then not left.
    const std::string refusal = web->unInviteDirectory({Account().GetEMail()}, t.id);
    if (!refusal.empty()) throw TSyncException(refusal);
    TMyProc::ShowBalloonHint(TMyProc::Format2(Translation()->SyncTranslation.deleteSharedFolderByUser, {t.name}),
                             htInfo, false);
    return true;
  } catch (const std::exception& e) {
    // An exception with an empty text still gives false, but leaves no log entry.
    if (*e.what() != '\0') TLog::AddException("TSyncTask.UnInvite", &e);
    return false;
  }
}

// Handles direct child folders only and stops at the first failure; folders already left by then
// are not joined again.
bool UnsubscribeSubTasks(TSyncTask& t) {
  try {
    for (const std::unique_ptr<TSyncTask>& sub : GetSubFolders(t)) {
      // Folders stopped manually or by an error are passed over; those with other stop types are
      // still left.
      if (sub->stopType == sstManually || sub->stopType == sstError) continue;
      if (!Unsubscribe(*sub)) return false;
    }
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("TSyncTask.UnInvite", &e);
    return false;
  }
}

