/*
 * Passes engine and main-controller news to a passive form and answers the form's clicks.
 * OnFormCreate stores the form pointer, and until then the methods that drive the form do nothing.
 * Recent files go out as copies from LastUpdatedFiles; OnbShareClick takes such a copy and must
 * find it again in the live list before it loads the stored task and opens the share window.
 */
#include "controllers/uTrayWinController.h"

#include "controllers/uGUI.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "model/uAccount.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

void TTrayWinController::OnFormCreate(ITrayWinForm* AForm) {
  try {
    Form = AForm;
    if (!Form) return;
    Form->SetFonts();
    Form->SetTranslation();
    Form->SetControls();
    Form->GetLastUpdatedFiles();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TTrayWinController.OnFormCreate");
  }
}

void TTrayWinController::OnFormClose(TTrayWinCloseAction& action) { action = tcaHide; }

void TTrayWinController::OnStatusUpdate() {
  TGUI* gui = GUIOrNull();
  if (Form && gui && gui->Main) Form->SetStatus(gui->Main->StatusesRec.TrayWinStatus);
}

void TTrayWinController::OnUpdateLastFiles() {
  if (Form) Form->GetLastUpdatedFiles();
}

void TTrayWinController::SetNiceDay() {
  if (!Form) return;
  const std::string& greeting = Translation()->PopupMenus.NiceDay;
  TAccount* account = AccountOrNull();
  TDesktop* desktop = DesktopOrNull();
  const std::string name = account ? account->Name : std::string();
  // Needs both a name and a signed-in desktop. Otherwise the name caption is emptied, so that a
  // name from an earlier sign-in does not stay on view.
  if (!name.empty() && desktop && desktop->loggedIn()) {
    Form->SetNiceDayCaption(greeting + ", ");
    Form->SetNiceDayNameCaption(name);
  } else {
    Form->SetNiceDayCaption(greeting);
    Form->SetNiceDayNameCaption(std::string());
  }
  Form->SetNiceDayPosition();
}

void TTrayWinController::OnbOtherClick(TTrayPoint point) {
  if (Form) Form->ShowOthersPopupMenu(point);
}

void TTrayWinController::OnbShareClick(const TSyncHistoryTask& entry) {
  TSync& sync = Sync();
  TSyncHistoryList& list = sync.History.LastUpdates;
  std::unique_ptr<TSyncTask> task;
  {
    // A history update on another thread may replace the entry meanwhile.
    TLockGuard g(list.FindLock(), ltLockForRead);
    if (!list.FindTask(entry.directory, entry.name, entry.id)) return;
  }
  // The database is read outside the list's lock, which the engine's
  // threads take while they hold the database.
  task = sync.List.GetSTask(entry.name, entry.directory, true, satBoth);
  if (!task) return;
  GUI().Main->ShowFileShareForm(std::move(task));
}

std::vector<TSyncHistoryTask> TTrayWinController::LastUpdatedFiles(int count) {
  std::vector<TSyncHistoryTask> files;
  TSync* sync = SyncOrNull();
  if (!sync) return files;
  TSyncHistoryList& list = sync->History.LastUpdates;
  TLockGuard g(list.FindLock(), ltLockForRead);
  const int n = list.GetCount();
  // The newest entry stands last, so the list is read from its end: with n = 5 and count = 3 the
  // indexes are 4, 3, 2. A short list or a null entry gives fewer files.
  for (int i = 0; i < count && i < n; ++i)
    if (TSyncHistoryTask* entry = list.GetItems(n - 1 - i)) files.push_back(*entry);
  return files;
}
