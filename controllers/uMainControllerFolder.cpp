// The synchronised folder itself: found missing (the user gives its new
// place or lets it go) and moved elsewhere by the user (the Change button).
// Main thread only.
#include <filesystem>
#include <memory>

#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "controllers/uPreferencesController.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uThreadAnonymouse.h"
#include "foundation/uUserInterface.h"
#include "platform/Thread.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "sync/uFolderWorkers.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncFolderOps.h"
#include "texts/uTranslation.h"

// Asks the user where a missing folder has gone. The folder is found by its id, the window is
// shown modally, and the answer goes to OnSFolderMissingCallBack, which carries it out and resumes
// the desktop. If no window can be made, the desktop is resumed here instead. A folder no longer
// in the list ends the call without a question.
void TMainController::SFolderMissing(int64_t SFolderId) {
  try {
    TSync* sync = SyncOrNull();
    TSyncFolderPtr folder = sync ? sync->List.GetSFolder(SFolderId) : nullptr;
    if (!folder) return;
    // made owns the window and form is just another view of it, so made has to live until
    // ShowModal returns.
    std::shared_ptr<IPNGMessageForm> made = TInterfaceController::CreatePNGMessageFormWithDirInstance();
    auto* form = dynamic_cast<IPNGMessageFormWithDir*>(made.get());
    if (!form) {
      // No window to ask with: the folder stays paused, the rest goes on.
      Desktop().Resume();
      return;
    }
    auto t = Translation();
    form->SetMessageForDir(TMyProc::Format2(t->SyncTranslation.defineNewPath, {folder->Name}),
                           t->SyncTranslation.folderNotFound, folder->PCFolder, {mbOK, mbCancel},
                           [this, path = folder->PCFolder](IPNGMessageForm* sender, TMsgDlgBtn button) {
                             return OnSFolderMissingCallBack(sender, button, path);
                           },
                           false, "");
    form->ShowModal();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.SFolderMissing");
  }
}

// OK with a path moves the folder's record to the new place, and OK without one changes nothing.
// Another button lets the folder go: a top-level folder has its synchronisation ended, a nested
// one loses its shortcut or has its deletion reported. The return value is the same in each case.
int TMainController::OnSFolderMissingCallBack(IPNGMessageForm* Sender, TMsgDlgBtn Button, const std::string& oldPath) {
  try {
    TSync* sync = SyncOrNull();
    // Held while the answer is carried out, even if the engine lets go.
    TSyncFolderPtr folder = sync ? sync->List.GetSFolder(oldPath) : nullptr;
    if (folder) {
      if (Button == mbOK) {
        auto* form = dynamic_cast<IPNGMessageFormWithDir*>(Sender);
        const std::string newPath = form ? form->GetPath() : std::string();
        if (!newPath.empty()) {
          HandleNewPath(*folder, newPath);
          // A folder below the top level is reached through a shortcut at its root task's place,
          // which would still point to the old path.
          if (!folder->IsTopLevel())
            if (std::unique_ptr<TSyncTask> root = folder->GetRoot())
              TLocalProc::SetShortcutTarget(TMyProc::ToPath(root->directory, root->name), newPath);
        }
      } else if (!folder->IsTopLevel()) {
        std::unique_ptr<TSyncTask> root = folder->GetRoot();
        if (root) {
          const std::string shortcut = TMyProc::ToPath(root->directory, root->name);
          std::error_code ec;
          // symlink_status looks at the link itself. Plain exists would follow it to the missing
          // folder and report a shortcut that is still there as gone.
          if (!std::filesystem::exists(std::filesystem::symlink_status(shortcut, ec))) {
            // The shortcut is gone too: the service hears of the deletion, on
            // a thread of its own that owns the task.
            std::shared_ptr<TSyncTask> task(root.release());
            auto* thread = new TThreadAnonymouseBase(true);
            thread->SetProc([task] {
              // Exceptions have to be caught inside the procedure: the try blocks of the main
              // thread do not cover another thread.
              try {
                OnDeleteLocalSTask(*task, "", false);
              } catch (const TEmptyException&) {
              } catch (...) {
                TLog::AddCurrentException("TMainController.OnSFolderMissingCallBack.OnDeleteLocalSTask");
              }
            });
            thread->Start();
          } else {
            TLocalProc::MyDeleteFile(shortcut, static_cast<TSyncFolder*>(nullptr), false);
          }
        }
      } else {
        // Ending the sync takes the folder's task lock: not on the main thread.
        auto* thread = new TThreadAnonymouseBase(true);
        // Capturing the shared pointer by value keeps the folder alive until the thread is done,
        // after this handler has returned and the list may have dropped it.
        thread->SetProc([folder] {
          try {
            BreakSynchronization(*folder, true);
          } catch (const TEmptyException&) {
          } catch (...) {
            TLog::AddCurrentException("TMainController.OnSFolderMissingCallBack.BreakSynchronization");
          }
        });
        thread->Start();
      }
    }
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.OnSFolderMissingCallBack");
  }
  // A block of its own, so the desktop resumes even when carrying out the answer failed. It does
  // not wait for the threads started above.
  try {
    Desktop().Resume();
  } catch (...) {
  }
  return 2;
}

// Checks that the folder is settled, asks for the new parent, confirms, then starts the move.
// OnMoveSFolderTerminate finishes the job.
void TMainController::OnChangeClick() {
  try {
    TSync* sync = SyncOrNull();
    TSyncFolderPtr folder = sync ? sync->GetActiveSFolder() : nullptr;
    if (!folder) return;
    std::unique_ptr<TSyncTask> root = folder->GetRoot();
    if (!root) return;
    auto t = Translation();
    const TSyncFolderStatus status = folder->GetStatus();
    // A folder that is new, being analysed or not fully synced is not moved; the user gets a
    // message instead.
    if (status == sfsNew || status == sfsAnalyzing || root->Status != stsSynced) {
      TMyProc::MessageBox(t->SyncTranslation.mesBox1, "Brelvo", mtConfirmation, {mbOK}, false);
      return;
    }
    // parent goes in as the folder's present parent and comes back as the directory the user
    // picked.
    std::string parent = TMyProc::MyExtractFileDir(folder->PCFolder);
    if (!TLocalProc::AdvSelectDirectory(t->Common.selectFolder + ":", parent)) return;
    const std::string newPath = TMyProc::ToPath(parent, sync->activeRootName);
    // The second test covers a folder whose name on disk differs from the root name. With /a/Old,
    // root name Sync and /a picked, newPath is /a/Sync and differs from the old path, yet the
    // parent is unchanged and nothing is moved.
    if (newPath == folder->PCFolder || parent == TMyProc::MyExtractFileDir(folder->PCFolder)) return;
    if (TMyProc::MessageBox(TMyProc::Format2(t->SyncTranslation.mes4_, {sync->activeRootName}), "Brelvo",
                            mtConfirmation, {mbOK, mbCancel}, false) != mrOk)
      return;
    // Switched on before the worker starts, since its end handler switches the same status off.
    Processing(true, pfsMoveSFolder);
    Move(*folder, parent, MainEndHandler(&TMainController::OnMoveSFolderTerminate));
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.bChangeClick");
  }
}

void TMainController::OnMoveSFolderTerminate(platform::TThread* Sender) {
  try {
    Processing(false, pfsMoveSFolder);
    IMainForm& form = GetMainForm();
    form.SetChangeButtonVisible(true);
    const std::string result = MoveSFolderResult(Sender);
    // An empty result means success. The caption is then read from the folder again, so it shows
    // the path the folder has now.
    if (!result.empty()) {
      form.ShowChangeButtonError(result);
    } else if (TSync* sync = SyncOrNull()) {
      if (TSyncFolderPtr folder = sync->GetActiveSFolder()) form.SetSFolderLocationCaption(folder->PCFolder);
    }
  } catch (const TEmptyException&) {
  } catch (const std::exception& e) {
    // An exception with an empty message is passed over without a log entry.
    if (*e.what()) TLog::AddException("TfMain.OnMoveSFolderTerminate", &e);
  }
}
