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
#include <memory>

#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "desktop/uMacPostMess.h"

class QAction;
class QActionGroup;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolBar;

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

 protected:
  void showEvent(QShowEvent* event) override;    // FormShow
  void closeEvent(QCloseEvent* event) override;  // FormCloseQuery, FormClose

 private:
  // The Finder selection's command (MSG_SHOW_CONTEXT_MENU); the menu comes
  // with the status area.
  void OnShowContextMenu(std::unique_ptr<TMsgPayload> Selection);
  void MainToolbarItemClick(int index);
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
};
