// The main window's timers: the synchronisation timer, which drives the
// engine's passes, and the display timers of the folder status, the active
// statuses and the average speed; and the pause command, which stops and
// restarts all of it.
#include <cmath>

#include "controllers/uMainController.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "service/uZInetCheck.h"
#include "sync/uStatusThreads.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "transfer/uLoadProcess.h"

namespace {

// Whole milliseconds from `from` to `to`.
int64_t MilliSecondsBetween(TDateTime from, TDateTime to) {
  // TDateTime counts in days, and a day has 86400000 ms, so a difference of 0.5 gives 43200000.
  // The absolute value makes the order of the two times irrelevant.
  return std::llround(std::fabs(to - from) * 86400000.0);
}

bool LoggedInAndRunning() { return !CheckStopProcess(false, true); }

}  // namespace

// Starts one history pass per tick. The early returns leave the timer on, so a stopped, empty or
// paused engine is simply tried again at the next tick.
void TMainController::OnCheckSiteHistoryTimer() {
  try {
    if (!LoggedInAndRunning()) return;
    TSync* sync = SyncOrNull();
    if (!sync || sync->List.Count() == 0) return;
    if (Desktop().GetPaused()) return;
    // Switched off before the pass starts, not after: otherwise a pass that ends quickly could
    // have its re-arming in OnCheckSiteHistoryFinished undone.
    GetMainForm().SetCheckSiteHistoryTimerEnabled(false);
    // Off until the history pass that this tick starts has ended.
    sync->CheckSiteHistoryTick(static_cast<intptr_t>(GetHandle()), [this] { OnCheckSiteHistoryFinished(); });
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnCheckSiteHistoryTimer");
  }
}

void TMainController::OnCheckSiteHistoryFinished() {
  try {
    // The option is in seconds and the timer in milliseconds, so 60 becomes 60000. It is read
    // after every pass, which lets a changed setting take effect without a restart.
    GetMainForm().SetCheckSiteHistoryTimerInterval(Options().Sync.RepeatAnalyze * 1000);
    GetMainForm().SetCheckSiteHistoryTimerEnabled(true);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnCheckSiteHistoryFinished");
  }
}

// Turns any number of requests into one refresh: the flag only says that at least one came in
// since the last tick.
void TMainController::OnUpdateSFolderStatusTimer() {
  try {
    if (!FNeedUpdateSFolderStatus) return;
    // Cleared before the refresh, so that a request made while it runs sets the flag again and is
    // served at the next tick instead of being lost.
    FNeedUpdateSFolderStatus = false;
    GetMainForm().SetUpdateSFolderStatusTimerEnabled(false);
    try {
      UpdateSFolderStatus(nullptr);
    } catch (...) {
      // The timer has to come back on the failing path too, or later requests would never be
      // served. The rethrow leaves the logging to the outer handler.
      GetMainForm().SetUpdateSFolderStatusTimerEnabled(true);
      throw;
    }
    GetMainForm().SetUpdateSFolderStatusTimerEnabled(true);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnUpdateSFolderStatusTimer");
  }
}

// Works as a one-shot timer: it switches itself off, and OnGetSpeedStatusesTerminate switches it
// on again while the scheduler is active. Passes therefore follow each other and don't pile up.
void TMainController::OnActiveStatusTimer() {
  try {
    GetMainForm().SetActiveStatusTimerEnabled(false);
    ShowActiveStatuses(true);
  } catch (...) {
  }
}

void TMainController::ShowActiveStatuses(bool withSpeed) {
  try {
    CheckStopProcess(true, true);
    // Started or woken; woken while it runs, it makes one more pass.
    if (FActiveStatusThread && !TGetActiveStatusesThread::WakeIfAlive(FActiveStatusThread))
      FActiveStatusThread = nullptr;  // it ended with the stop and freed itself
    // The count keeps a second speed thread from starting while one is still at work. The end
    // handler is attached before Start, so even a very short run reports its result.
    if (withSpeed && ThreadCount().GetSpeedStatuses.load() < 1) {
      auto* speed = new TGetSpeedStatusesThread();
      speed->OnTerminate = MainEndHandler(&TMainController::OnGetSpeedStatusesTerminate);
      speed->Start();
    }
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.ShowActiveStatuses");
  }
}

// Receives the results of two kinds of thread and merges them in StatusesRec: the speed thread
// brings speeds and times left, the other one the status texts. Each overwrites only its own half,
// then the captions are drawn from the whole record. When done is true, the closing block that
// re-arms the timer is skipped.
void TMainController::OnGetSpeedStatusesTerminate(platform::TThread* Sender) {
  TSync* sync = nullptr;
  try {
    CheckStopProcess(true, true);
    sync = SyncOrNull();
    const bool schedulerActive = sync && sync->Process && sync->Process->GetActive();
    IMainForm& form = GetMainForm();
    bool done = false;
    if (Desktop().GetPaused()) {
      form.SetUploadStatusCaption("", "");
      form.SetDownloadStatusCaption("", "");
      form.SetOtherStatusCaption("", "");
      // Re-armed here because done skips the closing block; the next pass after resuming then
      // brings the captions back.
      if (schedulerActive) form.SetActiveStatusTimerEnabled(true);
      done = true;
    } else {
      if (auto* speed = dynamic_cast<TGetSpeedStatusesThread*>(Sender)) {
        // Zeroed first, so a direction that reports "error" keeps its old speed text but no longer
        // claims any time left.
        StatusesRec.uploadLeftTime = 0;
        StatusesRec.downloadLeftTime = 0;
        const std::string paused = " (" + Translation()->ProcessingStatus.Paused + ")";
        if (Desktop().GetPaused()) {
          StatusesRec.uploadSpeedText = paused;
          StatusesRec.downloadSpeedText = paused;
        } else {
          // "error" keeps the previous text on screen.
          if (speed->uploadSpeedText != "error") {
            StatusesRec.uploadSpeedText = speed->uploadSpeedText;
            StatusesRec.uploadLeftTime = speed->uploadLeftTime;
          }
          if (speed->downloadSpeedText != "error") {
            StatusesRec.downloadSpeedText = speed->downloadSpeedText;
            StatusesRec.downloadLeftTime = speed->downloadLeftTime;
          }
        }
      } else if (auto* active = dynamic_cast<TGetActiveStatusesThread*>(Sender)) {
        StatusesRec.otherStatusText = active->otherStatusText;
        StatusesRec.uploadStatusText = active->uploadStatusText;
        StatusesRec.downloadStatusText = active->downloadStatusText;
        StatusesRec.errorStatusTExt = active->errorStatusText;
      }
      TStatuses& s = StatusesRec;
      // A direction without a status text must not keep a speed or a time. SetTrayStatusText adds
      // both times together and relies on the idle one being zero.
      if (s.uploadStatusText.empty()) {
        s.uploadSpeedText.clear();
        s.uploadLeftTime = 0;
      }
      if (s.downloadStatusText.empty()) {
        s.downloadSpeedText.clear();
        s.downloadLeftTime = 0;
      }
      form.SetOtherStatusCaption(s.otherStatusText, "");
      form.SetUploadStatusCaption(s.uploadStatusText, s.uploadSpeedText);
      form.SetDownloadStatusCaption(s.downloadStatusText, s.downloadSpeedText);
      form.SetErrorStatusCaption(s.errorStatusTExt, "");
      // With nothing left to report, the folder's own status takes the display back, and the timer
      // stays off until a message enables it.
      if (s.otherStatusText.empty() && s.uploadStatusText.empty() && s.downloadStatusText.empty() &&
          s.errorStatusTExt.empty()) {
        UpdateSFolderStatus(nullptr);
        done = true;
      }
    }
    SetTrayStatusText();
    form.ValignStatuses();
    if (done) return;
  } catch (const TEmptyException&) {
    return;
  } catch (...) {
    // Unlike the silent exit above, a logged failure runs on into the next block, so one bad pass
    // doesn't end the updates while the scheduler is active.
    TLog::AddCurrentException("TMainController.OnGetSpeedStatusesTerminate1");
  }
  try {
    sync = SyncOrNull();
    if (LoggedInAndRunning() && sync && sync->Process && sync->Process->GetActive())
      GetMainForm().SetActiveStatusTimerEnabled(true);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnGetSpeedStatusesTerminate2");
  }
}

// Computes the average speeds in kilobytes per second over the time since the previous tick, then
// starts a new span. For example, 512000 bytes in 2000 ms are 500 KB in 2 s, which gives 250.
void TMainController::OnAvgSpeedCalcTimer() {
  try {
    TSync* sync = SyncOrNull();
    if (!sync || !sync->Process) return;
    TSyncProcess& p = *sync->Process;
    const TDateTime now = Now();
    if (Desktop().GetPaused()) {
      // Only the first tick of a pause stores the time; later ones must not move it, or the pause
      // would be measured too short.
      if (AvgSpeedPausedTime.Val == 0) AvgSpeedPausedTime = now;
      return;
    }
    if (AvgSpeedPausedTime.Val != 0) {
      // Paused time does not count.
      const double paused = now - AvgSpeedPausedTime;
      // Moving the start forward by the length of the pause leaves only working time in the span.
      // A start 5 s before a 60 s pause ends up 5 s before the present.
      p.UStartTime = p.UStartTime.load() + paused;
      p.DStartTime = p.DStartTime.load() + paused;
      AvgSpeedPausedTime = TDateTime();
    }
    const int64_t ums = MilliSecondsBetween(p.UStartTime.load(), now);
    // With no measurable time the previous average stays, which avoids a division by zero.
    if (ums != 0) p.UAvgSpeed = (static_cast<double>(p.ULoadSize.load()) / 1024) / (ums / 1000.0);
    p.UStartTime = now;
    p.ULoadSize = 0;
    const int64_t dms = MilliSecondsBetween(p.DStartTime.load(), now);
    if (dms != 0) p.DAvgSpeed = (static_cast<double>(p.DLoadSize.load()) / 1024) / (dms / 1000.0);
    p.DStartTime = now;
    p.DLoadSize = 0;
    // Tested last, so the final bytes of a process still enter an average before the timer goes
    // off.
    if (!p.GetActive()) GetMainForm().SetAvgSpeedCalcTimerEnabled(false);
  } catch (...) {
  }
}

// Zero switches both timers on and 1 switches both off; other values are ignored.
void TMainController::OnEnableActiveStatusTimerMessage(uint8_t Value) {
  try {
    if (Value > 1) return;
    GetMainForm().SetActiveStatusTimerEnabled(Value == 0);
    GetMainForm().SetAvgSpeedCalcTimerEnabled(Value == 0);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnEnableActiveStatusTimerMessage");
  }
}

void TMainController::OnUpdateActiveStatusMessage(uint8_t Value) {
  try {
    if (Value == 0) GetMainForm().SetActiveStatusTimerEnabled(true);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnUpdateActiveStatusMessage");
  }
}

void TMainController::OnPauseMenuClick() {
  try {
    IMainForm& form = GetMainForm();
    // The new state is the opposite of the menu's present check mark, which therefore has to match
    // the real pause state whenever it is clicked.
    const bool paused = !form.GetPauseMenuChecked();
    form.SetPauseMenuChecked(paused);
    // Resuming re-arms the synchronisation timer (the resume handler).
    SetAppPaused(paused);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnPauseMenuClick");
  }
}
