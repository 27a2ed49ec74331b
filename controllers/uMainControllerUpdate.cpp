// The program update as the main controller sees it: the state left by the
// last run at start-up, the offer of a downloaded update and the user's
// check for updates.
#include "controllers/uMainController.h"
#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uHintManager.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "model/uParamFiles.h"
#include "model/uProgramUpdate.h"
#include "platform/AppPlatform.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

namespace {

// Without a parameters object nothing is written, and the changed state then lives in memory only.
void SaveUpdate() {
  if (TIniParams* params = IniParamsOrNull()) params->Update->Save();
}

// Whether the first synchronised folder is synchronised.
bool FirstFolderSynced() {
  TSync* sync = SyncOrNull();
  if (!sync || sync->List.Count() == 0) return false;
  TSyncFolderPtr first;
  {
    // The read lock covers just the copy of the first pointer; GetRoot runs after it is released,
    // so the list is not held during that call. An empty list leaves the pointer null.
    TLockGuard g(sync->List.WalkLock(), ltLockForRead);
    for (const TSyncFolderPtr& folder : sync->List.Folders()) {
      first = folder;
      break;
    }
  }
  if (!first) return false;
  std::unique_ptr<TSyncTask> root = first->GetRoot();
  return root && root->Status == stsSynced;
}

}  // namespace

void TMainController::HandleUpdateStatus() {
  try {
    // Held through the whole switch, so a thread that takes this lock never sees the status
    // already reset and the id still old.
    std::lock_guard<std::recursive_mutex> lock(UpdateLock());
    TUpdate& u = Desktop().Update;
    // This must come before the switch: the parameter overrides the stored status. With
    // usDownloaded stored and "-afterUpdate" given, the usUpdated branch runs and the installer is
    // not started a second time.
    if (FCmdParams.Count() > 0 && FCmdParams[0] == "-afterUpdate") u.Status = usUpdated;
    switch (u.Status) {
      case usAvailable:
      case usDownloading:
        // The download did not end in the last run: the next check finds
        // the update again.
        u.Status = usNone;
        u.id = 0;
        SaveUpdate();
        break;
      case usDownloaded:
        // The archive is checked first, and the program ends only when the silent update reports
        // success. Otherwise start-up goes on with the status still usDownloaded.
        if (UpdateArchiveUsable() && TLocalProc::RunSilentUpdate()) platform::AppPlatform().TerminateApplication();
        break;
      case usUpdated:
        UpdateRemoveInstalled();
        break;
      case usNone:
        break;
    }
  } catch (...) {
    TLog::AddCurrentException("TMainController.HandleUpdateStatus");
  }
}

void TMainController::SuggestUpdate() {
  try {
    TDesktop& d = Desktop();
    {
      // Released before the message box opens, or a dialog left waiting would block each thread
      // that needs the update state.
      std::lock_guard<std::recursive_mutex> lock(UpdateLock());
      if (d.Update.Status != usDownloaded) return;
    }
    const auto t = Translation();
    std::string why;
    if (!UpdateArchiveUsable(&why)) {
      TMyProc::ShowBalloonHint(t->Errors.unableToDownloadUpdates + ": " + why, htError, true);
      return;
    }
    const int answer = TMyProc::MessageBox(FormatText(t->Infos.updateDownloaded_, {"Brelvo"}), "Brelvo", mtInformation,
                                           {mbYes, mbNo}, false);
    if (answer == mrYes) {
      // Both marks are set before ExitProgram, so whatever it runs already finds the program
      // stopping.
      d.SetStopProcess();
      d.exitProgram = true;
      ExitProgram(true);
      return;
    }
    // Reached for each answer except Yes: the update stays downloaded and can be offered again.
    if (FirstFolderSynced()) StartAnimate(false);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.SuggestUpdate");
  }
}

void TMainController::OnCheckForUpdatesClick() {
  try {
    TUpdateStatus status;
    {
      // The status is copied out because the branches below open dialogs or call SuggestUpdate,
      // which takes the lock itself and tests the status anew.
      std::lock_guard<std::recursive_mutex> lock(UpdateLock());
      status = Desktop().Update.Status;
    }
    if (status == usDownloading) {
      TMyProc::MessageBox(FormatText(Translation()->Infos.updateDownloading_, {"Brelvo"}), "Brelvo", mtInformation,
                          {mbOK}, false);
    } else if (status == usDownloaded) {
      SuggestUpdate();
    } else {
      UpdateCheck(false);
    }
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnCheckForUpdatesClick");
  }
}
