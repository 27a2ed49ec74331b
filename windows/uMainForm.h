// TMainForm: the application's main window, the window of the preferences.
// It is hidden for most of the run. Its creation starts the application
// (FormCreate); it is a passive view of the main controller (IMainForm),
// forwards every event to it and dispatches the main-window messages that
// worker threads post or send through the interface controller.
//
// Structure: the toolbar of the pages, the page stack (tcMain: General,
// Account, Bandwidth, Proxy, Mobile apps, About; General and Account with a
// tab bar of three sub-pages each), the used-space bar, the buttons OK and
// Cancel (Apply stays hidden), and the status strip at the bottom. The
// preference controls are the preference controller's view
// (IPreferencesView); the status area is the main controller's.
//
// Threading: main thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "controllers/uPreferencesController.h"
#include "desktop/uContextMenuController.h"  // TMenuBitmap
#include "desktop/uMacPostMess.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TZTabViewMan;
class QStackedWidget;
class QTimer;
class QToolBar;
class TMacTrayPopupMenu;
class TContextMenuManager;

class TMainForm : public QWidget,
                  public ISendMessageCallBack,
                  public IPostMessageCallBack,
                  public IMainForm,
                  public IPreferencesView {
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
  IPreferencesView* GetPreferencesView() override { return this; }
  void ShowChangeButtonError(const std::string& text) override;
  void FillSpaceBar(bool toShow) override;
  void SetChangeButtonVisible(bool value) override;
  void SetAccountInfo(const std::string& name, const std::string& computer, const std::string& lastLogin,
                      const std::string& expires, const std::string& type) override;
  // Selects the current language in the list.
  void SetCurrLangInCB();

  // ---- IPreferencesView: the preference controls.
  bool GetShowNotifications() override;
  void SetShowNotifications(bool v) override;
  bool GetStartAtLogin() override;
  void SetStartAtLogin(bool v) override;
  bool GetUseSSL() override;
  void SetUseSSL(bool v) override;
  bool GetHandleScreenshots() override;
  void SetHandleScreenshots(bool v) override;
  bool GetOpenFolderAtStart() override;
  void SetOpenFolderAtStart(bool v) override;
  int GetDeleteOnServerIndex() override;
  void SetDeleteOnServerIndex(int v) override;
  bool GetUseProxy() override;
  void SetUseProxy(bool v) override;
  std::string GetProxyServer() override;
  void SetProxyServer(const std::string& v) override;
  std::string GetProxyPort() override;
  void SetProxyPort(const std::string& v) override;
  bool GetProxyAuthenticate() override;
  void SetProxyAuthenticate(bool v) override;
  std::string GetProxyUser() override;
  void SetProxyUser(const std::string& v) override;
  std::string GetProxyPassword() override;
  void SetProxyPassword(const std::string& v) override;
  void SetProxyServerEnabled(bool v) override;
  void SetProxyUserEnabled(bool v) override;
  bool GetLimitUpload() override;
  void SetLimitUpload(bool v) override;
  std::string GetUploadSpeed() override;
  void SetUploadSpeed(const std::string& v) override;
  void SetUploadSpeedEnabled(bool v) override;
  bool GetLimitDownload() override;
  void SetLimitDownload(bool v) override;
  std::string GetDownloadSpeed() override;
  void SetDownloadSpeed(const std::string& v) override;
  void SetDownloadSpeedEnabled(bool v) override;
  void SetApplyEnabled(bool v) override;
  void SetActivePage(TPrefsPage page) override;
  void ShowErrorHint(const std::string& text, TPrefsField field) override;
  void ClosePreferences() override;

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
  QToolBar* Toolbar() const { return MainToolbar; }
  // The toolbar's selected item (the page shown).
  int CurrentPage() const;
  // The preference controller the controls report to; the main
  // controller's unless a test sets its own.
  TPreferencesController* Prefs() const;
  TPreferencesController* PrefsOverride = nullptr;
  // The last error hint: its text and the control it points at.
  std::string LastErrorHint;
  QWidget* LastErrorControl = nullptr;

  // ---- the pages, for tests and pictures
  TZTabViewMan* GeneralTabs = nullptr;
  TZTabViewMan* AccountTabs = nullptr;
  QCheckBox* cbShowBalloonHint = nullptr;
  QCheckBox* cbRunOnWinStartUp = nullptr;
  QCheckBox* cbOpenFolderOnStartup = nullptr;
  QCheckBox* cbUseSSL = nullptr;
  QCheckBox* cbHandleScreenshots = nullptr;
  QComboBox* cWhendeleted = nullptr;
  QComboBox* cLanguage = nullptr;
  QPushButton* bLang = nullptr;
  QPushButton* wlChangePassword = nullptr;
  QWidget* pAccountInfo = nullptr;
  QPushButton* bChange = nullptr;
  QPushButton* bSelectFolders = nullptr;
  QPushButton* bOpenRecycle = nullptr;
  QRadioButton* cbULimitSpeedOff = nullptr;
  QRadioButton* cbULimitSpeedOn = nullptr;
  QRadioButton* cbDLimitSpeedOff = nullptr;
  QRadioButton* cbDLimitSpeedOn = nullptr;
  QSpinBox* eUMaxSpeed = nullptr;
  QSpinBox* eDMaxSpeed = nullptr;
  QRadioButton* rbNoProxy = nullptr;
  QRadioButton* rbManualProxy = nullptr;
  QLineEdit* eProxyServer = nullptr;
  QLineEdit* eProxyPort = nullptr;
  QCheckBox* cbAuthenticate = nullptr;
  QLineEdit* eProxyUser = nullptr;
  QLineEdit* eProxyPassword = nullptr;
  QPushButton* bIPhone = nullptr;
  QPushButton* bAndroid = nullptr;
  QPushButton* bCheckForUpdates = nullptr;
  QLabel* lAboutVersion = nullptr;
  QProgressBar* gSpace = nullptr;
  QLabel* gSpaceText = nullptr;
  QLabel* lShowLog = nullptr;
  QPushButton* OkButton() const { return bOk; }
  QPushButton* CancelButton() const { return bCancel; }
  QPushButton* ApplyButton() const { return bApply; }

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
  // The file pop-up menu asks each item's picture here: none for the plain
  // and premium items, else the window's picture of that item scaled into
  // ABitmap.
  void OnGetMenuBitmap(TContextMenuManager* Sender, TMenuBitmap AMenuBitmap, QPixmap& ABitmap, bool& AHasBitmap);

 protected:
  void showEvent(QShowEvent* event) override;    // FormShow
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormCloseQuery, FormClose
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The Finder selection's command (MSG_SHOW_CONTEXT_MENU); the menu comes
  // with the status area.
  void OnShowContextMenu(std::unique_ptr<TMsgPayload> Selection);
  void MainToolbarItemClick(int index);
  // The pages of the preferences (uMainFormPages.cpp).
  void MakePages();
  void LayoutPages();
  void PagesTranslation();
  // The page's content height: the window's height follows the page shown.
  int GetBottomPoint(int page);
  void SetFormHeight(int page);
  void cLanguageChange();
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
  // The account details' panel below `above`; its lines in two columns.
  void LayoutAccountInfo(QWidget* above);
  void Unregister();

  const uintptr_t FHandle;
  // The file pop-up menu's pictures (20 x 20), by item kind.
  std::map<TMenuBitmap, QPixmap> FMenuPictures;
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
  QWidget* pAccountAccount = nullptr;
  QWidget* pAccountAdvanced = nullptr;
  QWidget* pGeneralGeneral = nullptr;
  QWidget* pGeneralSync = nullptr;
  QWidget* pGeneralLang = nullptr;
  QWidget* pFolderLocation = nullptr;
  QLabel* lName = nullptr;
  QLabel* lComputerName = nullptr;
  QLabel* lLastLogin = nullptr;
  QLabel* lExpirationDate = nullptr;
  QLabel* lAccountType = nullptr;
  QLabel* lNameValue = nullptr;
  QLabel* lComputerNameValue = nullptr;
  QLabel* lLastLoginValue = nullptr;
  QLabel* lExpirationDateValue = nullptr;
  QLabel* lAccountTypeValue = nullptr;
  QLabel* lSync = nullptr;
  QLabel* lWhendeleted = nullptr;
  QLabel* lLanguage = nullptr;
  QFrame* BevelAdv1 = nullptr;
  QFrame* BevelAdv2 = nullptr;
  QLabel* lSelectFoldersCaption = nullptr;
  QLabel* lSelectFolders = nullptr;
  QLabel* lRecycle = nullptr;
  QLabel* lRecycleDesc = nullptr;
  QLabel* lUpload = nullptr;
  QLabel* lDownload = nullptr;
  QLabel* lUMaxSpeed = nullptr;
  QLabel* lDMaxSpeed = nullptr;
  QLabel* lProxySettings = nullptr;
  QLabel* lProxyServer = nullptr;
  QLabel* lProxyPort = nullptr;
  QLabel* lProxyUser = nullptr;
  QLabel* lProxyPassword = nullptr;
  QLabel* lMobileTitle = nullptr;
  QLabel* ImageIPhone = nullptr;
  QLabel* ImageAndroid = nullptr;
  QLabel* lIPhone = nullptr;
  QLabel* lAndroid = nullptr;
  QLabel* iAbout = nullptr;
  QLabel* lBlog = nullptr;
  QLabel* lUpgradeToGet100 = nullptr;
  QLabel* lFeatures = nullptr;
  QLabel* lCopyright = nullptr;
  QLabel* lSiteURL = nullptr;
  QWidget* FSpaceRow = nullptr;
  bool FFilling = false;
  bool FSettingHeight = false;  // the controls are set from code: no change events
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
