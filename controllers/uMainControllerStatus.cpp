// The status display: the folder-status line, the processing line, the
// status-bar item's icon and hint, the status-bar window's text and the
// account block. The controller decides every text and colour; the window
// shows what it is given.
#include <algorithm>
#include <cmath>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "controllers/uTasksController.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "foundation/uDateTime.h"
#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "model/uGA.h"
#include "model/uUserOptions.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "texts/uTranslation.h"
#include "transfer/uLoadProcess.h"
#include "sync/uSyncTaskOps.h"

namespace {

// Returns a copy without the spaces, tabs and line breaks at either end. Text made only of those
// gives an empty string, because no first kept character is found.
std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  // The length runs from the first kept character to the last, both included: two spaces, "ab" and
  // one space give b = 2 and a last index of 3, so 2 characters are copied.
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Null while there is no interface controller or it has no icon, so callers test the result before
// each use. The shared pointer keeps the icon alive for the length of the call.
std::shared_ptr<ITolvaneTrayIcon> Tray() {
  TInterfaceController* ic = InterfaceControllerOrNull();
  return ic ? ic->GetTolvaneTrayIcon() : nullptr;
}

void ChangeTrayIcon(uint8_t index) {
  if (auto tray = Tray()) tray->ChangeIcon(index);
}

// False also stands for no engine or no process yet, so callers can't tell those cases from an
// idle scheduler.
bool SchedulerActive() {
  TSync* sync = SyncOrNull();
  return sync && sync->Process && sync->Process->GetActive();
}

// The analysing text of a folder: a sub-folder's name is cut to 7
// characters, the whole name then going to the hint.
void AnalysingText(const TSyncFolder& folder, std::string& text, std::string& hint) {
  const std::string& analysing = Translation()->TaskHint.folderAnalyzing;
  if (folder.IsTopLevel()) {
    text = analysing + "...";
  } else if (Utf8Length(folder.Name) <= 7) {
    // Seven characters or fewer fit whole, so the hint stays as the caller left it.
    text = analysing + " '" + folder.Name + "'...";
  } else {
    // The cut goes through Utf8Left and not substr, which counts bytes and could split a
    // multi-byte character. Of a nine-letter name such as Documents the line shows Documen and
    // dots, while the hint carries all of it.
    text = analysing + " '" + Utf8Left(folder.Name, 7) + "...";
    hint = analysing + " '" + folder.Name + "'";
  }
}

}  // namespace

// Picks the folder's line by a ladder in which the first match wins: application pause, folder
// pause, the folder's own status, task errors, a running scheduler, then the root task. It is more
// than a query: several rungs also start or stop the animation, change the icon or clear captions,
// so calling it has visible effects.
void TMainController::GetSFolderStatus(TSyncFolder* folder, uint32_t& color, std::string& text, std::string& hint) {
  color = StatusGreen;
  hint.clear();
  try {
    TDesktop* d = DesktopOrNull();
    // On this way out text keeps whatever the caller passed in, while the colour is already green
    // and the hint empty.
    if (!folder || !d || CheckStopProcess(false, false)) return;
    auto tr = Translation();
    if (d->GetPaused()) {
      color = StatusGrey;
      text = tr->TaskHint.syncPaused;
      return;
    }
    // Same words as the application's pause above, but the colour stays at the default green, so
    // the two can be told apart.
    if (folder->GetPaused()) {
      text = tr->TaskHint.syncPaused;
      return;
    }
    // Only these three statuses settle the line by themselves. With any other the folder's tasks
    // decide, further down.
    switch (folder->GetStatus()) {
      case sfsNew:
        color = StatusGrey;
        text = tr->TaskHint.folderNotAnalyzed;
        StartAnimate(false);
        return;
      case sfsAnalyzing:
        AnalysingText(*folder, text, hint);
        StartAnimate(true);
        return;
      case sfsDeleted:
        color = StatusRed;
        text = tr->SyncTranslation.syncCanceled;
        StartAnimate(false);
        return;
      default:
        break;
    }
    TSync& sync = Sync();
    // Read once, so that the two tests below work from the same answer. Failed tasks are reported
    // only when the scheduler is idle; while it runs, the synchronising text wins even if the
    // error list has entries.
    const bool active = SchedulerActive();
    if (!active && sync.ActiveTasks.Error.Count() > 0) {
      color = StatusWarning;
      text = tr->SyncTranslation.syncWarn;
      StartAnimate(false);
      ChangeTrayIcon(106);
      return;
    }
    if (active) {
      text = tr->SyncTranslation.SyncFolder;
      StartAnimate(true);
      return;
    }
    // The root task belongs to this call and is freed when it returns. Without one there is
    // nothing to describe, and text is left unset.
    std::unique_ptr<TSyncTask> root = folder->GetRoot();
    if (!root || CheckStopProcess(false, false)) return;
    const std::string error = GetErrorText(*root);
    // A stop without an error text stays green with the plain wording. With one, the error is
    // appended after a colon and the line turns red.
    if (root->stopType != sstNone) {
      text = tr->TaskHint.folderSyncStopped;
      if (!error.empty()) {
        color = StatusRed;
        text += ": " + error;
        StartAnimate(true);
      }
      return;
    }
    // The error takes over the line only at a retry value of exactly 3. With 1 or 2 the root's
    // status below still chooses the text, so an error that is being retried does not replace it
    // here.
    if (!error.empty() && root->retry == 3) {
      color = StatusRed;
      text = error;
      StartAnimate(false);
      ChangeTrayIcon(103);
      return;
    }
    switch (root->Status) {
      case stsNew:
        text = tr->TaskHint.folderAdded;
        StartAnimate(true);
        break;
      // Reaching the synced state also refreshes the task lists and empties the four status
      // captions, since no transfer or error line should remain beside it.
      case stsSynced:
        text = tr->TaskHint.folderSynced;
        if (TGUI* gui = GUIOrNull()) gui->GetTasks().UpdateLists();
        HideStatuses();
        StartAnimate(false);
        break;
      case stsUpdated:
      case stsConflicted:
        text = tr->TaskHint.folderUpdated + "...";
        StartAnimate(true);
        break;
      case stsDeleted:
        text = tr->TaskHint.folderDeleted;
        StartAnimate(true);
        break;
      case stsError:
        color = StatusRed;
        text = tr->TaskHint.Error + ": " + error;
        StartAnimate(false);
        ChangeTrayIcon(103);
        break;
      default:
        break;
    }
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.GetSFolderStatus");
  }
}

// Refreshes everything that depends on the folder's status. A null folder means the active one,
// and only the active folder is ever drawn. The order of the steps matters: the processing caption
// is written before the status-bar text, which is built from it.
void TMainController::UpdateSFolderStatus(TSyncFolder* folder) {
  try {
    // The result is not used, so a stop can cut this call short only by an exception. An empty one
    // ends in the silent handler below, without a log entry.
    CheckStopProcess(true, false);
    IMainForm& form = GetMainForm();
    TDesktop& d = Desktop();
    // Without a link there is no folder to describe, so the argument is not even looked at: the
    // account page and history link go off and a fixed grey label is shown.
    if (!d.linked()) {
      form.SetAccountPageEnabled(false);
      form.SetHistoryLinkVisible(false);
      HideStatuses();
      ChangeTrayIcon(101);
      form.SetSFolderStatusData(TLabelData{Translation()->SyncTranslation.statusNotSet, StatusLightGrey, ""});
      return;
    }
    TSync* sync = SyncOrNull();
    if (!sync) return;
    const TSyncFolderPtr activeFolder = sync->GetActiveSFolder();
    TSyncFolderPtr held;
    if (!folder) {
      held = activeFolder;
    } else {
      // The caller's pointer serves only for its ID. The folder is fetched again from the engine's
      // list, so one that has left the list ends the call at the test below.
      held = sync->List.GetSFolder(folder->ID);
    }
    if (!held) return;
    // News of another folder redraws the active one instead, unless that other folder is still
    // being analysed. The recursion is one level deep, because a null argument makes held and
    // activeFolder the same.
    if (held != activeFolder) {
      if (held->GetStatus() != sfsAnalyzing) UpdateSFolderStatus(nullptr);
      return;
    }
    // While analyses of sub-folders are still counted, the display is left as it stands, so the
    // folder isn't shown as finished too early.
    if (held->GetStatus() == sfsAnalyzed && held->SubAnalysis.load() > 0) return;
    form.SetAccountPageEnabled(true);
    form.SetHistoryLinkVisible(true);
    form.SetSFolderLocationCaption(held->PCFolder);
    TLabelData data;
    GetSFolderStatus(held.get(), data.color, data.text, data.hint);
    form.SetSFolderStatusData(data);
    if (!CheckStopProcess(false, true) && !d.GetPaused())
      if (auto tray = Tray()) tray->SetHint(data.text);
    // The progress line belongs to a running analysis only; a pause hides it as well.
    if (held->GetStatus() != sfsAnalyzing || d.GetPaused()) form.SetAnalyzeProgressVisible(false);
    held.reset();
    // While InProcess is set, the processing line belongs to Processing, and the folder's text
    // must not overwrite it.
    if (!d.InProcess && !d.GetPaused()) {
      form.SetProcessingStatusCaption(data.text);
      form.SetProcessingStatusVisible(true);
    }
    SetTrayStatusText();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.UpdateSFolderStatus");
  }
}

// Empties the captions on the form only. The texts in StatusesRec stay, and SetTrayStatusText goes
// on reading those.
void TMainController::HideStatuses() {
  try {
    IMainForm& form = GetMainForm();
    form.SetErrorStatusCaption("", "");
    form.SetOtherStatusCaption("", "");
    form.SetDownloadStatusCaption("", "");
    form.SetUploadStatusCaption("", "");
  } catch (...) {
    TLog::AddCurrentException("TMainController.HideStatuses");
  }
}

// Builds the status-bar window's text and icon in StatusesRec. Transfers with time left come
// first, then an error, and otherwise the processing caption with the paused or OK icon. The
// caption is read back from the form, so callers must set it before they call this.
void TMainController::SetTrayStatusText() {
  try {
    TStatuses& s = StatusesRec;
    TTrayWinStatus& tw = s.TrayWinStatus;
    tw.Text = GetMainForm().GetProcessingStatusCaption();
    tw.Icon = Desktop().GetPaused() ? siPaused : siOK;
    const bool uploads = !s.uploadStatusText.empty(), downloads = !s.downloadStatusText.empty();
    // The sum answers whether any time is left, and is the time shown when one direction runs
    // alone. The thread handler sets the time of a direction without text to zero, so the idle one
    // adds nothing.
    const int64_t left = s.uploadLeftTime + s.downloadLeftTime;
    if (left > 0 && (uploads || downloads)) {
      tw.Icon = siProcess;
      if (uploads != downloads) {
        // Exactly one of the two texts is non-empty here, so joining them yields the one that is
        // running.
        tw.Text = Trimmed(s.downloadStatusText + s.uploadStatusText) + ", " + TMyProc::MilliSecondsToText(left);
      } else {
        TSync* sync = SyncOrNull();
        // With both directions running, the files are counted together and the longer time is
        // shown, as the two run side by side: 60000 ms up and 90000 ms down give the text for
        // 90000, not 150000.
        const int running = sync ? sync->ActiveTasks.UCount.load() + sync->ActiveTasks.DCount.load() : 0;
        tw.Text = FormatText(Translation()->ProcessingStatus.FilesSyncing, {running}) + ", " +
                  TMyProc::MilliSecondsToText(std::max(s.uploadLeftTime, s.downloadLeftTime));
      }
    } else if (!s.errorStatusTExt.empty()) {
      tw.Text = s.errorStatusTExt;
      tw.Icon = siError;
    }
    // The message carries no data, only zeros; the text and icon have to be in StatusesRec before
    // it is posted. A zero handle means there is no window to tell.
    if (auto tray = Tray())
      if (const uintptr_t window = tray->TrayWindowHandle())
        InterfaceController().PostMessage(window, MSG_UPDATE_SFOLDER_STATUS, 0, 0);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.SetTrayStatusText");
  }
}

// Shows or ends a named process on the processing line. Both fields are stored first because later
// steps read them: StartAnimate looks at ProcessingFormStatus, and UpdateSFolderStatus writes its
// text to the line only once InProcess is false.
void TMainController::Processing(bool show, TProcessingFormStatus status) {
  try {
    TDesktop& d = Desktop();
    d.ProcessingFormStatus = status;
    d.InProcess = show;
    IMainForm& form = GetMainForm();
    const TApplicationStatus appStatus = d.GetAppStatus();
    // An abnormal application status overrides whatever process was asked for. The return skips
    // the menu and unlink changes below, so those keep their present state.
    if (appStatus != asNormal) {
      const std::string text = TMyProc::GetStatusText(appStatus);
      form.SetProcessingStatusCaption(text);
      form.SetProcessingStatusVisible(true);
      StartAnimate(false);
      if (auto tray = Tray()) {
        tray->ChangeIcon(101);
        tray->SetHint(text);
      }
      if (appStatus == asDowntime) TMyProc::ShowBalloonHint(d.DowntimeMessage, htError, false);
      return;
    }
    if (show) {
      const std::string text = TMyProc::GetStatusText(status);
      form.SetProcessingStatusCaption(text);
      form.SetProcessingStatusVisible(true);
      if (auto tray = Tray()) tray->SetHint(text);
      // The control that started the process is hidden while its animation runs in the window.
      if (status == pfsUnlinkAccount) {
        form.SetUnlinkVisible(false);
        form.AnimateUnlink();
      } else if (status == pfsMoveSFolder) {
        form.SetChangeButtonVisible(false);
        form.AnimateMoveSFolder();
      } else if (status == pfsFinishProcess) {
        HideStatuses();
      }
    } else {
      // The line is cleared before the refresh, not after it: UpdateSFolderStatus may fill it
      // again with the folder's own text and make it visible.
      form.SetProcessingStatusCaption("");
      form.SetProcessingStatusVisible(false);
      UpdateSFolderStatus(nullptr);
    }
    StartAnimate(show);
    form.SetUnlinkEnabled(!show);
    form.SetPauseMenuEnabled(!show);
    if (show || d.GetPaused()) form.SetAnalyzeProgressVisible(false);
    SetTrayStatusText();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.Processing");
  }
}

// Animates the icon and the window together, except during the connection check: then the icon is
// told to stay still while the window still follows the argument.
void TMainController::StartAnimate(bool on) {
  try {
    TDesktop* d = DesktopOrNull();
    if (auto tray = Tray()) tray->StartAnimate(on && !(d && d->ProcessingFormStatus.load() == pfsCheckConnect));
    GetMainForm().AnimateForm(on);
  } catch (...) {
    TLog::AddCurrentException("TMainController.StartAnimate");
  }
}

void TMainController::FillAccountInfo() {
  try {
    TAccount& account = Account();
    auto tr = Translation();
    const TAccountTranslation& a = tr->AccountForm;
    // Indexed by the account's numeric type, so the order of the entries is fixed and a new type
    // goes at the end. Entry 0 has no name, and 3 and 4 share the unknown one.
    const std::string* types[] = {nullptr,           &a.utFree,           &a.utPremium,       &a.utUnknown,
                                  &a.utUnknown,      &a.utAdmin,          &a.utSupportAdmin,  &a.utPremiumDownload,
                                  &a.utAdvertisers,  &a.utReseller,       &a.utTranslator,    &a.utAvatarMaster,
                                  &a.utDirectBanCompany, &a.utSupportMinor, &a.utStatsViewer, &a.utAnonUpload,
                                  &a.utNewsEditor,   &a.utAdminMinor,     &a.utTranslatorAdmin, &a.utLogsViewer,
                                  &a.utCouponManager};
    const uint8_t kind = account.AccountType;
    // The table holds 21 entries, 0 to 20. A type of 21 or above, or 0, gives an empty name rather
    // than a read outside the table.
    const std::string type = kind < std::size(types) && types[kind] ? *types[kind] : std::string();
    const TFormatSettings& fs = Desktop().FormatSettings;
    GetMainForm().SetAccountInfo(account.Name, Options().ComputerName(), DateTimeToStr(account.LastLogin, fs),
                                 DateTimeToStr(account.ExpiredDate, fs), type);
    // Comes last, so an exception while the account block is being filled means that no session
    // start is logged.
    TGALog::SessionStart();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.FillAccountInfo");
  }
}

// This method and the next two hand the call to the window. What they add is the handling of
// exceptions: an empty one is dropped, others are logged, and the message loop goes on.
void TMainController::ShowSFolderStatus(bool linked) {
  try {
    GetMainForm().ShowSFolderStatus(linked);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.ShowSFolderStatus");
  }
}

void TMainController::ShowAccountStatus(bool joined) {
  try {
    GetMainForm().ShowAccountStatus(joined);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.ShowAccountStatus");
  }
}

void TMainController::FillSpaceBar(bool toShow) {
  try {
    GetMainForm().FillSpaceBar(toShow);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.FillSpaceBar");
  }
}

// A phase without a text of its own, afsNone among them, gives an empty string.
std::string TMainController::GetStatusText(TAnalyzeFolderStatus status) {
  const TSyncTranslation& s = Translation()->SyncTranslation;
  switch (status) {
    case afsGetSiteItems: return s.statusGetSiteItem;
    case afsGetLocalItems: return s.statusGetLocalItems;
    case afsIndexSiteItems: return s.statusIndexSiteItems;
    case afsIndexLocalItems: return s.statusIndexLocalItems;
    case afsProcessLocalQueue: return s.statusProcessLocalQueue;
    case afsProcessSiteQueue: return s.statusProcessSiteQueue;
    default: return std::string();
  }
}

// The meaning of done depends on the phase: a number of folders for afsGetSiteItems, a percentage
// for the index and queue phases, and unused for the rest, whose caption has no figure.
void TMainController::SetAnalyzeProgress(TAnalyzeFolderStatus status, int done) {
  try {
    IMainForm& form = GetMainForm();
    std::string caption;
    switch (status) {
      case afsNone:
        form.SetAnalyzeProgressVisible(false);
        return;
      case afsGetSiteItems: {
        // The service's folders listed so far, of all the account has.
        TAccount* account = AccountOrNull();
        const int dirs = account && account->List ? account->List->Dirs.Count() : 0;
        // With 30 of 120 folders listed this gives 25. The cap holds the figure at 100 if more
        // folders are listed than the account is known to have, and a count of 0 shows 100 instead
        // of dividing by zero.
        const int percent = dirs > 0 ? std::min(100, static_cast<int>(std::lround(done * 100.0 / dirs))) : 100;
        caption = "(" + GetStatusText(status) + ": " + std::to_string(percent) + "%)";
        break;
      }
      case afsIndexSiteItems:
      case afsIndexLocalItems:
      case afsProcessLocalQueue:
      case afsProcessSiteQueue:
        caption = "(" + GetStatusText(status) + ": " + std::to_string(std::min(done, 100)) + "%)";
        break;
      default:
        caption = "(" + GetStatusText(status) + ")";
        break;
    }
    form.SetAnalyzeProgressCaption(caption);
    TDesktop* d = DesktopOrNull();
    // The caption is kept up to date during a pause too, but the line isn't brought back while
    // paused.
    if (!d || !d->GetPaused()) form.SetAnalyzeProgressVisible(true);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.SetAnalyzeProgress");
  }
}

// Works from an ID and looks the folder up again, so a message that arrives after the folder has
// left the list does nothing.
void TMainController::UpdateAnalysisStatus(int64_t folderId) {
  try {
    TSync* sync = SyncOrNull();
    if (!sync) return;
    TSyncFolderPtr folder = sync->List.GetSFolder(folderId);
    if (!folder) return;
    std::shared_ptr<TSyncFolderAnalysis> analysis = FolderAnalysis(*folder);
    SetAnalyzeProgress(analysis->FStatus.load(), analysis->FDone.load());
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.UpdateAnalysisStatus");
  }
}

void TMainController::SetMoveProgress(int64_t done, int64_t total) {
  try {
    IMainForm& form = GetMainForm();
    // A total of zero is the signal that the move is over; it hides the line.
    if (total == 0) {
      form.SetMoveProgressVisible(false);
      return;
    }
    form.SetMoveProgressCaption("(" + std::to_string(done) + "/" + std::to_string(total) + ")");
    form.SetMoveProgressVisible(true);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.SetMoveProgress");
  }
}

int TMainController::OnFreeSpaceUsed(IPNGMessageForm* /*Sender*/, TMsgDlgBtn Button) {
  try {
    if (Button == mbYes) UserInterface()->OpenInternetExplorer(TMyProc::PaymentPageURL());
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnFreeSpaceUsed");
  }
  // The answer is the same whichever button was pressed, and also when opening the page failed.
  return mrCancel;
}

void TMainController::OnErrorStatusClick() { ShowTasksForm(shtaNone); }

void TMainController::OnUploadStatusClick() { ShowTasksForm(shtaUploaded); }

void TMainController::OnDownloadStatusClick() { ShowTasksForm(shtaDownloaded); }

// Recognises a move by finding the translated word for moving in the caption on screen, so
// whatever writes that caption has to use the same translation entry.
void TMainController::OnOtherStatusClick() {
  try {
    // Only a move has a list of its own.
    if (GetMainForm().GetOtherStatusCaption().find(Translation()->SyncTranslation.moving) != std::string::npos)
      ShowTasksForm(shtaMoved);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnOtherStatusClick");
  }
}

void TMainController::OnProcessingStatusClick() {
  try {
    IMainForm& form = GetMainForm();
    if (!form.GetStatusPageVisible()) form.ShowStatusPage();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnProcessingStatusClick");
  }
}

void TMainController::ShowTasksForm(TSyncHistoryTaskAction kind) {
  try {
    if (IForm* form = GUI().GetTasks().GetTasksForm(kind)) form->Show();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.ShowTasksForm");
  }
}

// ---- the status display's messages

void TMainController::OnSetProcessingStatusMessage(intptr_t Show, uintptr_t Status) {
  // Only the low byte of the message parameter counts as the flag: 1 shows, while 0x100 would read
  // as false.
  Processing((Show & 0xFF) != 0, static_cast<TProcessingFormStatus>(Status));
}

void TMainController::OnShowSFolderStatusMessage(uintptr_t Linked) { ShowSFolderStatus((Linked & 0xFF) != 0); }

void TMainController::OnFillSpaceBarMessage() { FillSpaceBar(true); }

void TMainController::OnSetMoveProgressMessage(uintptr_t Done, intptr_t Total) {
  SetMoveProgress(static_cast<int64_t>(Done), static_cast<int64_t>(Total));
}

void TMainController::OnSetAnalyzeProgressMessage(uintptr_t One, intptr_t Done) {
  SetAnalyzeProgress(static_cast<TAnalyzeFolderStatus>(One), static_cast<int>(Done));
}

void TMainController::OnUpdateAnalysisStatusMessage(int64_t SFolderId) { UpdateAnalysisStatus(SFolderId); }

// Several within one second make one recomputation, at the next tick.
void TMainController::OnUpdateSFolderStatusMessage() { SetNeedUpdateSFolderStatus(); }

void TMainController::OnShowTasksFormMessage(uintptr_t Value) {
  ShowTasksForm(static_cast<TSyncHistoryTaskAction>(Value));
}
