/*
 * Turns sharing records into local changes. An invite record leads from OnInviteSTask through
 * AcceptInvite, which may ask the user, to AddSiteSharedWithMeFolderOnLocal, which finds or builds
 * the folder's task and passes it to the engine's add and analyse operations. A withdrawn share
 * goes to the ordinary delete operation instead. The entry points catch standard exceptions, log
 * those that carry a text, and answer with a bool.
 */
#include "sync/uSyncInvites.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uHintManager.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "records/uSyncTask.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "sync/uSyncTaskOps.h"

namespace {

// The accept question's key.
constexpr const char* kAcceptInviteDialog = "58F914A0-AEB3-48DA-A58F-B23724414E30";

// Throws instead of returning null, so callers can use the result directly inside their try
// blocks.
IMyWeb Web() {
  IMyWeb web = CommonMyWeb();
  if (!web) throw TEmptyException();
  return web;
}

}  // namespace

bool OnInviteSTask(int64_t folderId) {
  bool last = false;
  try {
    // Invitations are handled from the last of the list to the first, and those in other states
    // are skipped. The result is true even if one of them failed; the last answer counts only when
    // an exception ends the loop.
    std::unique_ptr<std::vector<RSharedInvite>> invites = Web()->findActiveInvitesForDirectory(folderId);
    if (invites)
      for (auto it = invites->rbegin(); it != invites->rend(); ++it)
        if (it->Status == seisWaiting || it->Status == seisAccepted) last = AcceptInvite(*it);
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("OnInvite", &e);
    return last;
  }
}

bool OnUnInviteSTask(TSyncTask& task) {
  try {
    TMyProc::ShowBalloonHint(TMyProc::Format2(Translation()->SyncTranslation.deleteSharedFolder, {task.name}),
                             htInfo, false);
    // Without a user the delete question is not asked; the local copy goes
    // to the trash, with whatever the user changed in it.
    return OnDeleteSiteSTask(task, std::string(), "OnUnInviteSTask");
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("OnUnInviteSTask", &e);
    return false;
  }
}

bool AcceptInvite(const RSharedInvite& invite) {
  try {
    // The exception is built for the log and not thrown. True means the record is dealt with, not
    // that the folder was accepted: a No from the user returns true as well.
    if (invite.ID < 0) {
      TSyncException e("Can't find Invite");
      TLog::AddException("AcceptInvite", &e);
      return true;
    }
    auto tr = Translation();
    if (invite.Status == seisAccepted) {
      TMyProc::ShowBalloonHint(
          TMyProc::Format2(tr->SyncTranslation.downloadSharedFolder, {invite.InviterEmail, invite.Name}), htInfo,
          false);
      AddSiteSharedWithMeFolderOnLocal(invite.EntityID);
      return true;
    }
    const int answer =
        TMyProc::MessageBox(TMyProc::Format2(tr->SyncTranslation.acceptinvite, {invite.InviterEmail, invite.Name}),
                            "Brelvo", mtConfirmation, {mbYes, mbNo}, false, kAcceptInviteDialog);
    // The service is called only after a Yes, and an empty reply is taken as success. Any other
    // text leaves the folder out.
    if (answer == mrYes && Web()->acceptInviteForDirectory(invite.ID).empty())
      AddSiteSharedWithMeFolderOnLocal(invite.EntityID);
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("AcceptInvite", &e);
    return false;
  }
}

bool AddSiteSharedWithMeFolderOnLocal(int64_t folderId) {
  try {
    bool failed = false;
    std::unique_ptr<TMyItem> item = Web()->getItemInfo(folderId, false, failed);
    if (failed || !item) return false;
    TSyncList& list = Sync().List;
    std::unique_ptr<TSyncTask> sharedWithMe = list.GetSharedWithMeSTask();
    if (!sharedWithMe) return false;
    std::shared_ptr<TSyncFolder> folder = GetSFolder(*sharedWithMe);
    if (!folder) return false;

    // Excluded for lack of rights and now shared again while the account
    // is analysed: taken in again under the id the service gives it now.
    std::unique_ptr<TSyncTask> stored = list.GetSTask(item->name, sharedWithMe->GetPath(), false, satBoth);
    if (folder->GetStatus() == sfsAnalyzing && stored && stored->stopType == sstPermission) {
      // The new id is set before the stop is lifted and the sub-tasks are analysed, so that work
      // runs under the current id. The false returned here does not mean that nothing was done.
      SetId(*stored, item->id);
      if (stored->Status != stsSynced) SetSynced(*stored, true);
      SetDoNotSync(*stored, sstNone, false, false);
      AnalyzeSubTasks(*stored, satBoth);
      return false;
    }

    std::unique_ptr<TSyncTask> parent = TSyncList::GetSTask(false, item->parentId);
    // If the item's own parent has no local task, the folder is placed directly under the shared
    // root. The move leaves sharedWithMe null, so only parent may be used from here on.
    if (!parent) parent = std::move(sharedWithMe);

    if (std::unique_ptr<TSyncTask> existing = TSyncList::GetSTask(false, item->id)) {
      // A task that is already known but stopped for some reason stays as it is. Otherwise its
      // sub-tasks are analysed only if the add succeeded.
      if (existing->stopType != sstNone) return false;
      return OnAddSiteSTask(folder.get(), *existing, false, true, std::string(), false) &&
             AnalyzeSubTasks(*existing, satBoth);
    }
    TSyncTask task;
    task.GetFromMyItem(*item);
    // Overrides the parent the service reported: if parent 500 is unknown here, the task gets the
    // shared root's id, and its folder id and directory come from that same parent.
    task.parentId = parent->id;
    task.name = item->name;
    task.id = item->id;
    task.SFolder_id = parent->SFolder_id;
    task.directory = parent->GetPath();
    return OnAddSiteSTask(folder.get(), task, true, true, std::string(), true);
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException("AddSiteSharedWithMeFolderOnLocal", &e, "DirID=" + std::to_string(folderId));
    return false;
  }
}
