// The least of the task operations that the local change appliers need, for
// as long as the task operations proper are not built: renaming, moving and
// deleting a task with its children, the "updating" badge's reset, and the
// check of a local name against the stored tasks. Installed only into hooks
// that are still empty, so the full operations win once they exist.
#include <memory>
#include <string>

#include "desktop/uOverlayIconCommon.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "localdb/uDB.h"
#include "records/uModelServices.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"

namespace {

// Runs body in one transaction on the task table; false (logged) on error.
template <class F>
bool InTransaction(const char* place, F body) {
  TSQLiteDB& db = DB();
  db.BeginTransaction(tlSTask);
  // The work commits only if body returns normally. A std::exception cancels the transaction and
  // becomes a logged false, so callers test the result instead of catching.
  try {
    body();
    db.EndTransaction(tlSTask);
    return true;
  } catch (const std::exception& e) {
    db.CancelTransaction(tlSTask);
    TLog::AddException(place, &e);
    return false;
  }
}

bool RenameSubTasks(TSyncTask& t, const std::string& newFolderPath) {
  try {
    // Each child keeps its own name and only its directory changes: when /a/b becomes /a/c, the
    // child /a/b/x gets directory /a/c and name x.
    for (auto& child : t.GetSubTasks(false)) child->Rename(newFolderPath, child->name);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.RenameSubTasks", &e);
    return false;
  }
}

bool Rename(TSyncTask& t, const std::string& folderPath, const std::string& newName) {
  return InTransaction("TSyncTask.Rename", [&] {
    // The old path must be built before the fields are overwritten, because the comparison below
    // decides whether the children have to follow.
    const std::string oldPath = TMyProc::ToPath(t.directory, t.name);
    t.directory = folderPath;
    t.name = newName;
    t.Save(SetOf({stpName, stpDirectory}));
    const std::string newPath = TMyProc::ToPath(t.directory, t.name);
    // Files have no children, folder shortcuts are left out, and with an unchanged path the
    // directories stored in the children still hold.
    if (!t.isFile && !t.GetFolderShortcut() && newPath != oldPath) t.RenameSubTasks(newPath);
    t.CheckIfSFolderChanged();
  });
}

bool Move(TSyncTask& t, const std::string& folderPath, const std::string& newName, int64_t newParentId) {
  return InTransaction("TSyncTask.Move", [&] {
    const std::string oldPath = TMyProc::ToPath(t.directory, t.name);
    t.directory = folderPath;
    t.parentId = newParentId;
    // An empty newName means the task keeps its name, so stpName stays out of the saved set: /a/x
    // moved to /b becomes /b/x.
    if (!newName.empty()) {
      t.name = newName;
      t.Save(SetOf({stpParentId, stpName, stpDirectory}));
    } else {
      t.Save(SetOf({stpParentId, stpDirectory}));
    }
    const std::string newPath = TMyProc::ToPath(t.directory, t.name);
    if (!t.isFile && !t.GetFolderShortcut() && newPath != oldPath) {
      TSyncTaskList children = t.GetSubTasks(false);
      // The children still belong to this same task, so their parentId stays and only their
      // directory is rewritten, from last to first.
      for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->Rename(newPath, (*it)->name);
    }
    t.CheckIfSFolderChanged();
  });
}

void DeleteOne(TSyncTask& t) {
  {
    // The inner block releases the write lock before the recursion, so this function doesn't hold
    // a parent's lock while it locks a child.
    TLockGuard g(t.cs, ltLockForWrite);
    t.DeleteDTask();
    t.Status = stsDeleted;
    t.Save();
  }
  if (!t.isFile) {
    TSyncTaskList children = t.GetSubTasks(false);
    for (auto it = children.rbegin(); it != children.rend(); ++it) DeleteOne(**it);
  }
}

void SetDeleted(TSyncTask& t) {
  // The whole subtree is deleted in one transaction, and the parent's state is checked only after
  // that has committed.
  if (InTransaction("TSyncTask.SetDeleted", [&] { DeleteOne(t); })) t.CheckIfParentSynced();
}

// A stored task already holds the local name: the local item is that task
// (an update of a file, the same folder), or it steps aside under its
// conflict name.
bool CheckIfExistsOnServer(TSyncTask& t, std::string& name, const std::string& folderPathIn, bool unify,
                           TSyncHistoryTaskAction action) {
  try {
    // name works both ways: an empty one is filled from the task, and a conflict rename hands the
    // new name back to the caller. Failure is reported by exception, never by false.
    if (name.empty()) name = t.name;
    const std::string folderPath = folderPathIn.empty() ? t.directory : folderPathIn;
    std::unique_ptr<TSyncTask> found = Sync().List.GetSTask(name, folderPath, t.isFile, satBoth);
    // The name is free, or the match is this very task; id and kind must both agree for that.
    if (!found || (found->id == t.id && found->isFile == t.isFile)) return true;
    if (unify) {
      if (t.isFile && !found->GetNewOnSite()) {
        if (action == shtaRenamedOld || action == shtaRenamedNew)
          if (!OnDeleteLocalSTask(t, "checkIfExistsOnServer", false)) throw TEmptyException();
        OnUpdateLocalSTask(*found, std::string(), TDateTime{}, -1);
        // The found task takes over the local file, and stsDeleted marks t as merged into it. The
        // status is set only in memory here, without a Save.
        t.Status = stsDeleted;
        return true;
      }
      if (!t.isFile) {
        // A found folder that is itself new locally goes through OnAddLocalSTask before t is
        // dropped in its favour.
        if (found->GetNewOnLocal()) {
          std::shared_ptr<TSyncFolder> folder = found->GetSFolder();
          if (!OnAddLocalSTask(folder.get(), *found, true, false)) throw TEmptyException();
          t.Status = stsDeleted;
          return true;
        }
        if (!found->GetNewOnSite() && !found->GetFolderShortcut()) {
          t.Status = stsDeleted;
          return true;
        }
      }
      if (action == shtaMoved) return true;
    }
    const std::string oldPath = TMyProc::ToPath(folderPath, name);
    // With nothing on disk under that name there is nothing to step aside.
    if (!ExistsFileDirName(oldPath, t.isFile)) return true;
    const std::string newPath = TLocalProc::RenameToConflictedCopy(folderPath, name, t.isFile);
    // The reservation lasts until the try block ends, so it covers both the disk rename and the
    // second check.
    TNameReservation reserved(newPath);
    TLog::AddText("Renamed to " + newPath, "checkIfExistsOnServer");
    const std::string error = t.isFile ? TLocalProc::MyRenameFile(oldPath, newPath, t.SFolder_id)
                                       : TLocalProc::MyRenameDir(oldPath, newPath, t.SFolder_id);
    if (!error.empty()) {
      if (t.isFile) throw TRenameFileException(oldPath);
      throw TRenameFolderException(oldPath);
    }
    name = TMyProc::ExtractFileName(newPath);
    std::string again = name;
    // The conflict name is checked too, with unify off so that it can't be merged into another
    // task. A changed copy in again means that this name was taken as well.
    if (!CheckIfExistsOnServer(t, again, folderPath, false, action) || again != name) throw TEmptyException();
    return true;
  } catch (const std::exception& e) {
    // Exceptions with an empty message are passed on without a log entry; the others are logged
    // first.
    if (*e.what() != '\0') TLog::AddException("TSyncTask.checkIfExistsOnServer", &e);
    throw;
  }
}

template <class H, class F>
void Fill(H& hook, F f) {
  // A hook that is already set stays as it is, so a repeated install changes nothing.
  if (!hook) hook = f;
}

}  // namespace

void InstallLocalTaskOps(TModelServices& s) {
  TSyncTaskHooks& h = s.STask;
  Fill(h.Rename, Rename);
  Fill(h.RenameSubTasks, RenameSubTasks);
  Fill(h.Move, Move);
  Fill(h.SetDeleted, SetDeleted);
  Fill(h.resetUpdate, [](TSyncTask& t, bool badge) {
    t.RemoveIcon(oitLoading, badge, t.GetPath());
    t.CheckIfParentSynced();
  });
  Fill(h.CheckIfExistsOnServer, CheckIfExistsOnServer);
}
