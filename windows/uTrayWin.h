// TfTrayWin: the status-bar window, a frameless pop-up next to the tray
// icon with a callout towards it: the greeting, the three newest
// synchronised files with a Share button each, a row that opens the sync
// history, the status line, and a column of three buttons (the account's
// web page, the synchronised folder, the status-bar menu).
//
// A passive view of TTrayWinController (ITrayWinForm). The status-bar item
// makes it on the first click (ITrayWindow, through the window factory of
// windows/uTrayItem.h) and keeps it; closing only hides it.
//
// Threading: main thread only; messages arrive through the interface
// controller under the window's handle.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "controllers/uInterfaceController.h"
#include "controllers/uTrayWinController.h"
#include "desktop/uMacPostMess.h"
#include "desktop/uMacSystemStatusBarItem.h"

class QLabel;
class QPushButton;
class QTimer;
class QListWidget;
class TZTasksShareListBoxItem;
class TZTasksOthersListBoxItem;

class TfTrayWin : public QWidget,
                  public ITrayWinForm,
                  public ITrayWindow,
                  public IPostMessageCallBack,
                  public ISendMessageCallBack {
 public:
  // The window's size: the panel (320 by 215, the callout included) and
  // the room around it for the shadow.
  static constexpr int kPanelWidth = 320;
  static constexpr int kPanelHeight = 215;
  static constexpr int kMargin = 20;
  static constexpr int kCallout = 17;
  static constexpr int kRightWidth = 50;
  // How far the window moves in when it first shows.
  static constexpr int kSlideIn = 20;

  TfTrayWin();
  ~TfTrayWin() override;  // FormDestroy

  // Takes its controller from TGUI, hands itself to it and registers for
  // its messages. Failures are logged under "TfTrayWin.FormCreate".
  void FormCreate();

  // ---- IForm and ITrayWindow
  void Close() override;
  int ShowModal() override;
  void Show() override;
  void Hide() override;
  bool Visible() override { return isVisible(); }
  uintptr_t Handle() override { return FHandle; }
  void ShowUnder(const TTrayRect& clickRect) override;
  void Refresh() override;

  // ---- ITrayWinForm
  void SetFonts() override;
  void SetControls() override;
  void SetTranslation() override;
  void GetLastUpdatedFiles() override;
  void AlignToTray(const TTrayRect& rect) override;
  void SetStatus(const TTrayWinStatus& status) override;
  void SetNiceDayCaption(const std::string& text) override;
  void SetNiceDayNameCaption(const std::string& text) override;
  void SetNiceDayPosition() override;
  void ShowOthersPopupMenu(TTrayPoint point) override;

  bool PostMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                          std::unique_ptr<TMsgPayload> Payload) override;
  intptr_t SendMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                              std::unique_ptr<TMsgPayload> Payload) override;

  // ---- for tests and pictures
  TTrayWinController* Controller() const { return FController.get(); }
  // The files listed, newest first (the rows' entries).
  std::vector<TSyncHistoryTask> ListedFiles() const;
  // The n-th file row; the closing row that opens the history.
  TZTasksShareListBoxItem* FileRow(int row) const;
  TZTasksOthersListBoxItem* OthersRow() const;
  bool StatusClickable() const;
  bool StatusAnimating() const;
  bool CalloutBelow() const { return FCalloutBelow; }
  QLabel* lStatus = nullptr;
  QLabel* lNiceDay = nullptr;
  QLabel* lNiceDayName = nullptr;
  QWidget* pRecentlySync = nullptr;
  QLabel* ImageNoFiles = nullptr;
  QPushButton* bAcc = nullptr;
  QPushButton* BFolder = nullptr;
  QPushButton* bOthers = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormClose
  void keyPressEvent(QKeyEvent* event) override;
  // Clicks on the status text.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnShareClick(const TSyncHistoryTask& entry);
  void OnRowClick(const TSyncHistoryTask& entry);
  void OnOthersClick();
  void OnStatusClick();
  void OnOthersButtonClick();
  static void AlignShareButton(TZTasksShareListBoxItem* row, QPushButton* button);
  void StepAnimation();
  // Places the panels for the callout above (the icon over the window) or
  // below (the icon under it).
  void PlacePanels();
  void Unregister();

  const uintptr_t FHandle;
  bool FRegistered = false;
  bool FCalloutBelow = false;
  std::unique_ptr<TTrayWinController> FController;

  QWidget* pCenter = nullptr;
  QWidget* pRight = nullptr;
  QWidget* pStatus = nullptr;
  QLabel* lRecentlySync = nullptr;
  QLabel* iStatus = nullptr;
  QListWidget* lbLastFiles = nullptr;
  QTimer* StatusAnimation = nullptr;
  int FAnimationFrame = 0;
  TTrayWinStatusIcon FStatusIcon = siOK;
  bool FStatusClickable = false;
};
