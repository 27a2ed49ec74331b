// TTrayWinController: the controller of the status-bar window, the small
// pop-up under the tray icon with the greeting, the newest synchronised
// files and the status line. The window is a passive view (ITrayWinForm);
// it asks TGUI::TrayWin for a new controller when it is made and frees it
// with itself.
//
// Threading: main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controllers/uMainController.h"  // IForm
#include "desktop/uMacSystemStatusBarItem.h"  // TTrayRect
#include "records/uMyObjects.h"  // TTrayWinStatus
#include "records/uSyncHistoryTask.h"

class ITolvaneTrayIcon;

// A point on the screen, origin at the top left.
struct TTrayPoint {
  int X = 0, Y = 0;
};

// What the window does when it is closed.
enum TTrayWinCloseAction : int { tcaNone = 0, tcaHide = 1, tcaFree = 2 };

// The status-bar window as its controller sees it.
class ITrayWinForm : public IForm {
 public:
  virtual void SetFonts() = 0;
  virtual void SetControls() = 0;
  virtual void SetTranslation() = 0;
  // Rebuilds the list of recently synchronised files.
  virtual void GetLastUpdatedFiles() = 0;
  // Places the window under the tray icon whose screen rectangle is given
  // (empty: the desktop did not tell where the icon is).
  virtual void AlignToTray(const TTrayRect& rect) = 0;
  virtual void SetStatus(const TTrayWinStatus& status) = 0;
  virtual void SetNiceDayCaption(const std::string& text) = 0;
  virtual void SetNiceDayNameCaption(const std::string& text) = 0;
  virtual void SetNiceDayPosition() = 0;
  // Pops the status-bar menu up at the screen point.
  virtual void ShowOthersPopupMenu(TTrayPoint point) = 0;
};

class TTrayWinController {
 public:
  TTrayWinController() = default;
  virtual ~TTrayWinController() = default;
  TTrayWinController(const TTrayWinController&) = delete;
  TTrayWinController& operator=(const TTrayWinController&) = delete;

  // Keeps the form, then its fonts, texts, layout and list. Failures are
  // logged under "TTrayWinController.OnFormCreate".
  void OnFormCreate(ITrayWinForm* AForm);
  // Closing only hides the window; it is shown again on the next click.
  void OnFormClose(TTrayWinCloseAction& action);
  // The main controller's current status goes to the status line.
  void OnStatusUpdate();
  void OnUpdateLastFiles();
  // The greeting, with the account's name while signed in.
  void SetNiceDay();
  void OnbOtherClick(TTrayPoint point);
  // The share window for a recent file, when the file is still among the
  // last updates and its sync task is still stored.
  virtual void OnbShareClick(const TSyncHistoryTask& entry);

  // The newest `count` files of the engine's last updates, newest first,
  // copied under the list's lock (the engine's threads replace entries).
  static std::vector<TSyncHistoryTask> LastUpdatedFiles(int count);

  ITrayWinForm* Form = nullptr;
  // The status-bar item that shows and hides the window. Not owned: the
  // item owns the window, which owns this controller.
  std::weak_ptr<ITolvaneTrayIcon> Tray;
};
