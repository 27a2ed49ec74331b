// TMainForm: the application's main window, the window of the preferences.
// It is hidden for most of the run. Its creation starts the application
// (FormCreate); it is a passive view of the main controller (IMainForm),
// forwards every event to it and dispatches the main-window messages that
// worker threads post or send through the interface controller.
//
// Structure: the toolbar of the pages, the page stack (tcMain, one empty
// page per toolbar item), the buttons OK, Cancel and Apply, and an empty
// status strip at the bottom; the pages, the status area and the tab bars
// fill these places in.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "desktop/uMacPostMess.h"

class QAction;
class QActionGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolBar;
class TMacTrayPopupMenu;

class TMainForm : public QWidget,
                  public ISendMessageCallBack,
                  public IPostMessageCallBack,
                  public IMainForm {
 public:
  // Makes the controls; the application starts with FormCreate.
  explicit TMainForm(QWidget* parent = nullptr);
  // FormDestroy.
  ~TMainForm() override;

  // Registers for messages, creates the application state and the
  // controllers and runs the main controller's start-up. Failures are
  // logged under "TMainForm.FormCreate".
  void FormCreate();

  // ---- IForm
  void Close() override;
  int ShowModal() override;
  void Show() override;
  void Hide() override;

  // ---- IMainForm
  uintptr_t GetHandle() override { return FHandle; }
  bool GetVisible() override;
  void SendToBack() override;
  void SetUpdateSFolderStatusTimerEnabled(bool value) override;
  void SetActiveStatusTimerEnabled(bool value) override;
  void SetAvgSpeedCalcTimerEnabled(bool value) override;
  void SetCheckSiteHistoryTimerInterval(int ms) override;
  void SetCheckSiteHistoryTimerEnabled(bool value) override;
  void SetTranslation() override;
  void SetControls(bool onTranslation) override;
  void SetFonts() override;
  void FindLangs() override;
  void SetActivePage(TMainFormPage page) override;

  // ---- IMainForm: the status area. The four status lines show when their
  // text is not empty; each click goes to the controller.
  void SetOtherStatusCaption(const std::string& text, const std::string& text2) override;
  void SetUploadStatusCaption(const std::string& text, const std::string& speed) override;
  void SetDownloadStatusCaption(const std::string& text, const std::string& speed) override;
  void SetErrorStatusCaption(const std::string& text, const std::string& text2) override;
  std::string GetOtherStatusCaption() override;
  std::string ValignStatuses() override;
  void SetSFolderStatusData(const TLabelData& data) override;
  void SetAccountPageEnabled(bool value) override;
  void SetHistoryLinkVisible(bool value) override;
  void SetSFolderLocationCaption(const std::string& path) override;
  void SetAnalyzeProgressVisible(bool value) override;
  void SetAnalyzeProgressCaption(const std::string& text) override;
  void SetMoveProgressVisible(bool value) override;
  void SetMoveProgressCaption(const std::string& text) override;
  void SetProcessingStatusCaption(const std::string& text) override;
  std::string GetProcessingStatusCaption() override;
  void SetProcessingStatusVisible(bool value) override;
  bool GetProcessingStatusVisible() override;
  bool GetStatusPageVisible() override;
  void ShowStatusPage() override;
  void ShowSFolderStatus(bool linked) override;
  void ShowAccountStatus(bool joined) override;
  void SetUnlinkEnabled(bool value) override;
  void SetUnlinkVisible(bool value) override;
  void AnimateMoveSFolder() override;
  void AnimateForm(bool on) override;
  bool GetUploadStatusVisible() override;
  std::string GetUploadStatusCaption() override;
  bool GetDownloadStatusVisible() override;
  std::string GetDownloadStatusCaption() override;
  bool GetErrorStatusVisible() override;
  std::string GetErrorStatusCaption() override;
  bool GetOtherStatusVisible() override;
  TLabelData GetSFolderStatusData() override;
  // The status-bar menu; none until the start-up has succeeded.
  TTrayMenuItems* GetTrayMenu() override;
  TMacTrayPopupMenu* TrayMenu() const { return _trayMenu.get(); }

  // ---- messages: one handler per id of the main window; every id answers
  // true, also those it ignores.
  bool PostMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                          std::unique_ptr<TMsgPayload> Payload) override;
  intptr_t SendMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                              std::unique_ptr<TMsgPayload> Payload) override;

  // The main controller; null until FormCreate takes it from the
  // application's controllers (a test may set its own).
  TMainController* Controller = nullptr;

  // The page stack and its toolbar, for the pages that fill them in.
  QStackedWidget* Pages() const { return tcMain; }
  QWidget* StatusStrip() const { return FStatusStrip; }

  // ---- the status area, for tests
  QLabel* lsFolderStatus = nullptr;
  QLabel* lAnalyzeProgress = nullptr;
  QLabel* lMoveProgress = nullptr;
  QLabel* lFolderLocation = nullptr;
  QLabel* lUploadStatus = nullptr;
  QLabel* lDownloadStatus = nullptr;
  QLabel* lOtherStatus = nullptr;
  QLabel* lErrorStatus = nullptr;
  QLabel* lProcessingStatus = nullptr;
  QLabel* ImageAnim = nullptr;
  QLabel* lLinked = nullptr;
  QLabel* lAccount = nullptr;
  QLabel* lHistory = nullptr;
  QPushButton* lUnlink = nullptr;
  QWidget* pStatusDetails = nullptr;
  // Whether the busy picture turns.
  bool Animating() const;

 protected:
  void showEvent(QShowEvent* event) override;    // FormShow
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormCloseQuery, FormClose

 private:
  // The Finder selection's command (MSG_SHOW_CONTEXT_MENU); the menu comes
  // with the status area.
  void OnShowContextMenu(std::unique_ptr<TMsgPayload> Selection);
  void MainToolbarItemClick(int index);
  // Builds the account page's status lines and the bottom strip's
  // processing line.
  void MakeStatusArea();
  // A status line: Value1 and Value2 joined, shown when not empty, cut to
  // the details panel with at most 150 characters of Value1.
  void SetStatusLabelCaption(QLabel* label, const std::string& value1, const std::string& value2);
  // The details panel shows while one of its lines shows.
  void StatusDetailsVisible();
  // Places the status area's controls by their neighbours and texts.
  void LayoutStatusArea();
  // Sets the status line's text, its first part cut to the panel's width.
  void FitStatusLabel(QLabel* label);
  int StatusAreaWidth() const;
  void Unregister();

  const uintptr_t FHandle;
  bool FRegistered = false;
  bool _first = true;
  bool _fmpercentused = true;

  QToolBar* MainToolbar = nullptr;
  QActionGroup* FToolbarItems = nullptr;
  QStackedWidget* tcMain = nullptr;
  QPushButton* bOk = nullptr;
  QPushButton* bCancel = nullptr;
  QPushButton* bApply = nullptr;
  QWidget* FStatusStrip = nullptr;
  QTimer* tCheckHistory = nullptr;
  QTimer* tmrUpdateSFolderStatus = nullptr;
  QTimer* tmrAvgSpeedCalc = nullptr;
  QTimer* tmrActiveStatus = nullptr;
  QWidget* pAccountStatus = nullptr;
  QLabel* lState = nullptr;
  QLabel* lFolderLocationCaption = nullptr;
  QTimer* FAnimation = nullptr;
  int FAnimationFrame = 0;
  std::unique_ptr<TMacTrayPopupMenu> _trayMenu;
  bool FLayingOut = false;
  std::string FFolderLocation;    // whole; the label shows it cut
  std::string FProcessingStatus;  // whole; the label shows it cut
  // Each status line's two parts, whole.
  std::map<QLabel*, std::pair<std::string, std::string>> FStatusTexts;
};
