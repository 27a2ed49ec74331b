// TMainController: the one controller of the main window. It runs the
// program's start-up once the main window exists (OnFormCreate), holds the
// command line (TParamList) and receives every event and message of the
// main window, which is a passive view (IMainForm).
//
// The message handlers are virtual so that a test can record which one the
// window's dispatch called; the work behind most of them comes with the
// status display, the message handlers and the timers.
//
// Threading: main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uParamList.h"
#include "foundation/uHintManager.h"  // THintTypeEx
#include "foundation/uTypes.h"        // TProcessingFormStatus
#include "foundation/uUserInterface.h"  // IPNGMessageForm
#include "foundation/uIgnoreEvents.h"  // TSyncHistoryTaskAction
#include "records/uSyncFolder.h"  // TSyncDeleteLocal
#include "sync/uSyncCompare.h"    // TAnalyzeFolderStatus

class IPreferencesView;
class TLanguage;
class TMsgPayload;
class TPreferencesController;
class TMyItem;
template <class T>
class TMyList;
class TSyncHistoryTask;
class TTrayMenuItems;
class TGetActiveStatusesThread;
class TSyncFolder;
namespace platform {
class TThread;
}

// What every window offers its controller. A reference through it does
// not own the window.
class IForm {
 public:
  virtual ~IForm() = default;
  virtual void Close() = 0;
  virtual int ShowModal() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

// The preference pages, in the order of the window's pages.
enum TMainFormPage : int32_t { mfpAccount = 0, mfpGeneral = 1, mfpBandwidth = 2, mfpProxy = 3, mfpAbout = 4, mfpMobile = 5 };

// What the folder-status line shows.
struct TLabelData {
  std::string text;
  uint32_t color = 0xFF008000;  // ARGB
  std::string hint;
};

// The folder-status line's colours (ARGB).
inline constexpr uint32_t StatusGreen = 0xFF008000;
inline constexpr uint32_t StatusGrey = 0xFF808080;
inline constexpr uint32_t StatusRed = 0xFFFF0000;
inline constexpr uint32_t StatusLightGrey = 0xFFA9A9A9;
// Failed transfers waiting: an opaque dark yellow.
inline constexpr uint32_t StatusWarning = 0xFFCCCC00;

// The main window as its controller sees it. Later parts of the window
// (preference pages, status area, tab bars, status-bar menu) add their
// operations here.
class IMainForm : public IForm {
 public:
  // The handle under which the window receives messages.
  virtual uintptr_t GetHandle() = 0;
  virtual bool GetVisible() = 0;
  virtual void SendToBack() = 0;
  virtual void SetUpdateSFolderStatusTimerEnabled(bool value) = 0;
  virtual void SetActiveStatusTimerEnabled(bool value) = 0;
  virtual void SetAvgSpeedCalcTimerEnabled(bool value) = 0;
  virtual void SetCheckSiteHistoryTimerInterval(int ms) = 0;
  virtual void SetCheckSiteHistoryTimerEnabled(bool value) = 0;
  // Every caption from the text catalogue; again at a language change.
  virtual void SetTranslation() = 0;
  // Lays the controls out for the current texts.
  virtual void SetControls(bool onTranslation) = 0;
  virtual void SetFonts() = 0;
  // Fills the language choice from the options' language list.
  virtual void FindLangs() = 0;
  virtual void SetActivePage(TMainFormPage page) = 0;
  // The preference pages as their controller sees them; none in a window
  // without pages.
  virtual IPreferencesView* GetPreferencesView() { return nullptr; }
  // The error hint at the Change button of the folder location.
  virtual void ShowChangeButtonError(const std::string& /*text*/) {}

  // ---- status area, used-space bar and status-bar menu: their windows
  // fill these in; until then they show nothing.
  virtual void SetOtherStatusCaption(const std::string& /*text*/, const std::string& /*text2*/) {}
  virtual void SetUploadStatusCaption(const std::string& /*text*/, const std::string& /*speed*/) {}
  virtual void SetDownloadStatusCaption(const std::string& /*text*/, const std::string& /*speed*/) {}
  virtual void SetErrorStatusCaption(const std::string& /*text*/, const std::string& /*text2*/) {}
  // The visible status lines joined, for the status-bar item's hint.
  virtual std::string ValignStatuses() { return std::string(); }
  virtual void FillSpaceBar(bool /*update*/) {}
  virtual void SetExpandFreeSpaceVisible(bool /*value*/) {}
  // The folder-status line, the account page, the processing line and the
  // analysis progress of the status area.
  virtual void SetSFolderStatusData(const TLabelData& /*data*/) {}
  virtual void SetAccountPageEnabled(bool /*value*/) {}
  virtual void SetHistoryLinkVisible(bool /*value*/) {}
  virtual void SetSFolderLocationCaption(const std::string& /*path*/) {}
  virtual void SetAnalyzeProgressVisible(bool /*value*/) {}
  virtual void SetAnalyzeProgressCaption(const std::string& /*text*/) {}
  // The move progress beside the folder location (a move of the folder).
  virtual void SetMoveProgressVisible(bool /*value*/) {}
  virtual void SetMoveProgressCaption(const std::string& /*text*/) {}
  virtual std::string GetOtherStatusCaption() { return std::string(); }
  virtual bool GetProcessingStatusVisible() { return false; }
  // Whether the status page of the account is the one shown; ShowStatusPage
  // brings it up.
  virtual bool GetStatusPageVisible() { return false; }
  virtual void ShowStatusPage() {}
  // The folder-status line as the window draws it for a linked account (the
  // active folder's status) or for none.
  virtual void ShowSFolderStatus(bool /*linked*/) {}
  // The account lines for a joined account or for none.
  virtual void ShowAccountStatus(bool /*joined*/) {}
  virtual void SetProcessingStatusCaption(const std::string& text) { FProcessingCaption = text; }
  virtual std::string GetProcessingStatusCaption() { return FProcessingCaption; }
  virtual void SetProcessingStatusVisible(bool /*value*/) {}
  virtual void SetUnlinkEnabled(bool /*value*/) {}
  virtual void SetUnlinkVisible(bool /*value*/) {}
  // The unlink shows no animation of its own.
  virtual void AnimateUnlink() {}
  // The Change button of the folder location (moving the folder).
  virtual void SetChangeButtonVisible(bool /*value*/) {}
  // Places the move progress beside the folder location's caption.
  virtual void AnimateMoveSFolder() {}
  virtual void AnimateForm(bool /*on*/) {}
  // The account block: name, computer, last login, expiry and type texts.
  virtual void SetAccountInfo(const std::string& /*name*/, const std::string& /*computer*/,
                              const std::string& /*lastLogin*/, const std::string& /*expires*/,
                              const std::string& /*type*/) {}
  // The status lines as the window shows them, for the status-bar menu.
  virtual bool GetUploadStatusVisible() { return false; }
  virtual std::string GetUploadStatusCaption() { return std::string(); }
  virtual bool GetDownloadStatusVisible() { return false; }
  virtual std::string GetDownloadStatusCaption() { return std::string(); }
  virtual bool GetErrorStatusVisible() { return false; }
  virtual std::string GetErrorStatusCaption() { return std::string(); }
  virtual bool GetOtherStatusVisible() { return false; }
  // The folder-status line's text (colour and hint empty).
  virtual TLabelData GetSFolderStatusData() { return TLabelData{}; }

  // ---- the status-bar menu, owned by the window; none while it has none.
  // The operations below act on its items (uTrayMenuItems.cpp).
  virtual TTrayMenuItems* GetTrayMenu() { return nullptr; }
  virtual bool GetPauseMenuChecked();
  virtual void SetPauseMenuChecked(bool value);
  virtual void SetPauseMenuVisible(bool value);
  virtual void SetPauseMenuEnabled(bool value);
  virtual void SetVerifyMenuVisible(bool value);
  virtual bool GetStatusMenuVisible();
  virtual void SetStatusMenuVisible(bool value);
  virtual void SetStatusMenuCaption(const std::string& text);
  virtual void SetUploadStatusMenuVisible(bool value);
  virtual void SetUploadStatusMenuCaption(const std::string& text);
  virtual void SetDownloadStatusMenuVisible(bool value);
  virtual void SetDownloadStatusMenuCaption(const std::string& text);
  virtual void SetErrorStatusMenuVisible(bool value);
  virtual void SetErrorStatusMenuCaption(const std::string& text);
  virtual void SetOtherStatusMenuVisible(bool value);
  virtual void SetOtherStatusMenuCaption(const std::string& text);
  virtual void SetOpenFolderMenuVisible(bool value);
  virtual void SetLaunchTolvaneMenuVisible(bool value);
  // The last-updates items do not exist on this desktop.
  virtual void SetLastUpdatesMenuVisible(bool /*value*/) {}
  virtual void SetLastUpdatesMenuCaption(const std::string& /*text*/) {}
  virtual void SetViewHistoryMenuVisible(bool value);
  virtual void SetFreeSpaceMenuVisible(bool value);
  virtual void SetFreeSpaceMenuEnabled(bool value);
  virtual void SetPremiumFeaturesMenuVisible(bool value);
  virtual void SetPreferencesSeperatorVisible(bool value);

 private:
  bool FPauseChecked = false;
  std::string FProcessingCaption;
};


class TMainController;
// An end handler that reaches the run's main controller (TGUI) when the
// thread ends, so a thread that outlives the controller calls nothing.
std::function<void(platform::TThread*)> MainEndHandler(void (TMainController::*handler)(platform::TThread*));

class TMainController {
 public:
  // Reads the command line (LoadCmdParams).
  TMainController();
  virtual ~TMainController();
  TMainController(const TMainController&) = delete;
  TMainController& operator=(const TMainController&) = delete;

  // ---- life of the window
  // The start-up sequence; false when the program is ending and the window
  // must do nothing more. Failures are logged and stop the sequence.
  bool OnFormCreate(IMainForm* AForm);
  void OnFormShow();
  void OnFormDestroy();
  // Whether the window may close: only at exit; otherwise it is hidden.
  bool OnCloseQuery();
  // Exceptions that reach the event loop: logged as "Critical error".
  static void AppException(const std::exception_ptr& e);

  // ---- the window
  // Raises TMyException "Main form not found" while there is none.
  IMainForm& GetMainForm();
  uintptr_t GetHandle();
  // The main window's handle for any thread; 0 while there is no window.
  uintptr_t MainHandle() const { return FHandle.load(); }
  bool GetVisible();
  void SendToBack();
  virtual void SetVisible(bool value);

  // ---- command line and language
  const TParamList& CmdParams() const { return FCmdParams; }
  void LoadCmdParams();
  // Wipes and drops the "-password=" switch here and in the platform's copy
  // of the command line, once the options have read it.
  void ForgetPasswordSwitch();
  // The application state's switches, then the "Crash" event for "-crash".
  void MyGetParamStr();
  // The language at start: "-lng" chooses it at the first start only.
  void ProcLangs();

  // ---- timers of the window (uMainControllerTimers.cpp)
  virtual void OnCheckSiteHistoryTimer();
  virtual void OnUpdateSFolderStatusTimer();
  virtual void OnAvgSpeedCalcTimer();
  virtual void OnActiveStatusTimer();
  // Re-arms the synchronisation timer with the re-analysis interval.
  void OnCheckSiteHistoryFinished();
  // Asks the status threads for fresh texts.
  void ShowActiveStatuses(bool withSpeed);
  // The pause item of the status-bar menu.
  virtual void OnPauseMenuClick();
  // A command of the file pop-up menu: the chosen paths, each followed by
  // "|", then the command character. A worker resolves the paths and its
  // end handler carries the command out. (uMainControllerMenu.cpp)
  void OnMenuProc(const std::string& Mess);
  void OnMenuTerminate(platform::TThread* Sender);
  // The sharing pages of two social sites for an item, in the browser; every
  // value goes percent-encoded into the address.
  void TwittToWall(const std::string& Text, const std::string& Url);
  void FacedToWall(const std::string& Url);
  static std::string TweetPageURL();
  static std::string SharerPageURL();
  // ---- status display (uMainControllerStatus.cpp)
  // Recomputes the folder-status line for the folder (none: the active one).
  virtual void UpdateSFolderStatus(TSyncFolder* folder);
  // The status of one folder: its text, colour and hint; the text stays as
  // it is when nothing decides it.
  void GetSFolderStatus(TSyncFolder* folder, uint32_t& color, std::string& text, std::string& hint);
  void SetNeedUpdateSFolderStatus() { FNeedUpdateSFolderStatus = true; }
  void HideStatuses();
  // What the status-bar window shows (StatusesRec.TrayWinStatus).
  virtual void SetTrayStatusText();
  virtual void Processing(bool show, TProcessingFormStatus status);
  void StartAnimate(bool on);
  // A notification, forced even when notifications are off.
  virtual void SetError(const std::string& text, THintTypeEx kind);
  virtual void FillAccountInfo();
  // Forwarded to the window's operations of the same names.
  void ShowSFolderStatus(bool linked);
  void ShowAccountStatus(bool joined);
  void FillSpaceBar(bool toShow);
  // The analysis progress of the folder with that id; nothing when there is
  // no such folder.
  void UpdateAnalysisStatus(int64_t folderId);
  // The analysis progress line: the step's text and, where the step counts,
  // its percent.
  void SetAnalyzeProgress(TAnalyzeFolderStatus status, int done);
  static std::string GetStatusText(TAnalyzeFolderStatus status);
  // "(done/total)" beside the folder location; total 0 hides it.
  void SetMoveProgress(int64_t done, int64_t total);
  // The notice about nearly used-up space: Yes opens the payment page.
  int OnFreeSpaceUsed(IPNGMessageForm* Sender, TMsgDlgBtn Button);
  // Clicks on the status lines: the tasks window of the line's list, or the
  // status page for the processing line.
  virtual void OnErrorStatusClick();
  virtual void OnUploadStatusClick();
  virtual void OnDownloadStatusClick();
  virtual void OnOtherStatusClick();
  virtual void OnProcessingStatusClick();
  virtual void ShowTasksForm(TSyncHistoryTaskAction kind);
  virtual void UpdateSSLProperties();
  // ---- program update (uMainControllerUpdate.cpp)
  // Start-up: "-afterUpdate" as the first argument marks the update
  // installed; then a half-done download is dropped, a downloaded (and
  // checked) update is installed, ending this run, or an installed one's
  // files are removed.
  void HandleUpdateStatus();
  // Offers to install the downloaded update (checked first: a refused
  // archive is dropped and the user told); Yes ends the program in order
  // and installs it.
  virtual void SuggestUpdate();
  // The About page's "Check for updates": tells about a download under way,
  // offers a downloaded update, or asks the service (not silent).
  virtual void OnCheckForUpdatesClick();
  // The synchronised folder with that id has gone: asks the user for its new
  // place. The application is never left paused without a question.
  virtual void SFolderMissing(int64_t SFolderId);
  // The missing folder's question answered: OK gives the folder the path
  // of the window's folder field; any other button ends the folder's
  // synchronisation (a sub-folder loses its shortcut). The application is
  // resumed either way; the result closes the window.
  // `oldPath`: the folder's path when the question was asked.
  int OnSFolderMissingCallBack(IPNGMessageForm* Sender, TMsgDlgBtn Button, const std::string& oldPath);
  // The Change button of the folder location: moves the synchronised folder
  // into a folder the user chooses, after asking. (uMainControllerFolder.cpp)
  virtual void OnChangeClick();
  void OnMoveSFolderTerminate(platform::TThread* Sender);

  // ---- status-bar menu and window commands (uMainControllerTray.cpp)
  // A click on the tray icon: closes the status-bar window when it is open,
  // else sets the menu's items for the program's state and opens it;
  // without a status-bar window the main window opens.
  virtual void OnTrayPopup();
  // The menu's items for the program's state; the headline text of the
  // status-bar window comes back.
  std::string SetTrayMenuStates();
  virtual void OnOpenFolderMenuClick();
  virtual void OnHistoryClick();
  virtual void OnOpenRecycleClick();
  virtual void OnViewLogClick();
  virtual void OnOpenThreadsStats();
  // Web pages of the product's site in the browser.
  virtual void OnFeaturesClick();
  virtual void OnSiteURLClick();
  virtual void OnGetPremiumClick();
  virtual void OnPremiumFeatureMenuClick();
  virtual void OnHelpMenuClick();
  virtual void OnBlogClick();
  // The account's page on the web; the page asks for the credentials.
  virtual void OnLaunchTolvaneMenuClick();
  // The store page of a phone application: tag 0 "IPHONE", 1 "ANDROID",
  // 2 "SIMBIAN", 3 "BLACKBERRY"; asked of the service once, then cached.
  void OnAppleClick(int tag);
  // The item dialogs; each takes the item (or the list) over.
  void ShowFileVersion(std::unique_ptr<TMyItem> item);
  void ShowFileProperties(std::unique_ptr<TMyItem> item);
  virtual void ShowFileShareForm(std::unique_ptr<TMyItem> item);
  void ShowFolderProperties(std::unique_ptr<TMyItem> item, bool AsProperties);
  void ShowLinksForm(std::unique_ptr<TMyList<TMyItem>> items);
  // Shows a recent file in the file manager, when it is still among the
  // engine's last updates.
  virtual void BrowseSyncTaskFolder(const TSyncHistoryTask& entry);
  // Whether the window a command opens exists in this program.
  static bool CanOpenHistory();

  // ---- main-window messages. An 8-bit argument is the parameter's low
  // byte; where only 0 and 1 mean something, any other value does nothing.
  virtual void OnSetProcessingStatusMessage(intptr_t Show, uintptr_t Status);
  // A notification of that kind (not forced).
  virtual void OnShowBalloonHintMessage(const std::string& Text, uintptr_t IconKind);
  // 0 starts the animation, 1 stops it.
  virtual void OnAnimateTrayIconMessage(uint8_t Value);
  virtual void OnShowSFolderStatusMessage(uintptr_t Linked);
  virtual void OnFillSpaceBarMessage();
  virtual void OnOpenLoginFormMessage(uintptr_t Page, const std::string& FolderText);
  // 0 logged in, 1 logged out.
  virtual void OnShowAccountStatusMessage(uint8_t Value);
  // 0 switches the active-status timer on.
  virtual void OnUpdateActiveStatusMessage(uint8_t Value);
  // 0 switches the active-status and average-speed timers on, 1 off.
  virtual void OnEnableActiveStatusTimerMessage(uint8_t Value);
  virtual void OnSuggestUpdateMessage();
  virtual void OnOpenProcessingFormMessage(uintptr_t Status, intptr_t ShowProgress);
  virtual void OnSetMoveProgressMessage(uintptr_t Done, intptr_t Total);
  virtual void OnSetAnalyzeProgressMessage(uintptr_t One, intptr_t Done);
  virtual void OnSyncFolderMissingMessage(int64_t SFolderId);
  virtual void OnUpdateAnalysisStatusMessage(int64_t SFolderId);
  virtual void OnUpdateSFolderStatusMessage();
  // The sync task travels as the payload; the sender waits for the answer.
  // Asks what to do with the item the service deleted (the payload's task,
  // a TSyncTaskPayload) and keeps the answer for
  // GetActionForDeleteOnServerResult. (uMainControllerMenu.cpp)
  virtual void OnSetActionForDeleteOnServerMessage(std::unique_ptr<TMsgPayload> Task);
  TSyncDeleteLocal GetActionForDeleteOnServerResult() const { return FActionForDeleteOnServerResult; }
  // Shows the notification window when hints wait.
  virtual void OnShowHintExMessage();
  virtual void OnNeedVerificationMessage(bool Value);
  // The window's texts again, then the space bar and the layout.
  virtual void OnChangeLanguageMessage();
  // The questions about missing account space and missing disk space.
  virtual void OnShowMessUploadMessage();
  virtual void OnShowMessDownloadMessage();
  virtual void OnShowTasksFormMessage(uintptr_t Value);
  virtual void OnInetStateChangedMessage(uintptr_t Connected);
  virtual void OnNeedReloginMessage(intptr_t Kind);
  virtual void OnVerifiedChangedMessage();

  // ---- sign-in chain (uMainControllerSignIn.cpp): each step's end handler
  // starts the next; a failure hands over to the login wizard.
  virtual void OnLoginTerminate(platform::TThread* Sender);
  void OnGetAccountDataTerminate(platform::TThread* Sender);
  void OnLoadDataTerminate(platform::TThread* Sender);
  // Either status thread's texts (uMainControllerTimers.cpp).
  virtual void OnGetSpeedStatusesTerminate(platform::TThread* Sender);

  // ---- exit, unlink and the automation hook (uMainControllerExit.cpp)
  // The Exit command (the status-bar menu's Exit item): asks for
  // confirmation unless the user chose not to be asked, remembers the
  // don't-ask box whatever the answer, and exits on Yes. Main thread.
  virtual void OnExitMenuClick();
  // Orderly exit without asking: the stop flag and the close flag file,
  // then the finishing thread, whose end ends the event loop. Returns at
  // once; the main thread stays free for the workers that wait for it.
  virtual void SyncExit();
  // The system asks the program to end (SIGTERM, SIGINT): the same orderly
  // exit, without the question. False when an exit already runs (a second
  // request): the caller then ends the event loop at once. Main thread.
  bool OnStopSignal();
  // Starts the finishing thread (toUpdate: install the downloaded update
  // before the program ends).
  void ExitProgram(bool toUpdate);
  void OnFinishProcessesTerminate(platform::TThread* Sender);
  // The account page's unlink link: asks, then unlinks on OK.
  virtual void OnUnlinkClick();
  // Takes the account off this computer without asking; the login wizard
  // opens at its start afterwards. The synchronised folder and its files
  // stay where they are.
  void DoUnlink();
  void OnUnlinkAccountTerminate(platform::TThread* Sender);
  // One command of the automation hook.
  void OnTestProc(const std::string& text);
  // Turns the hook on when the program was started with its switch.
  void StartAutomationHook();

  // ---- e-mail verification
  virtual void OnVerifyAccountMenuClick();
  void OnVerifyTerminate(platform::TThread* Sender);
  void OnExpandFreeSpaceClick();
  int OnResendCallback(IPNGMessageForm* Sender, TMsgDlgBtn Button);
  int OnGet5gbCallBack(IPNGMessageForm* Sender, TMsgDlgBtn Button);
  void OnVerifyEmailTerminate(platform::TThread* Sender);

  // The usage statistics' exception event (category, action); none while
  // they are not installed.
  std::function<void(const std::string&, const std::string&)> SendExceptionEvent;

  // ---- fields
  bool proxyChanged = false;
  TDateTime AvgSpeedPausedTime;
  TSyncDeleteLocal FActionForDeleteOnServerResult = sdlYes;
  bool FNeedUpdateSFolderStatus = false;
  TLanguage* PrevLang = nullptr;  // an entry of the options' language list
  bool showGetMoreSpaceCaption = false;
  bool toCloseForm = true;
  TStatuses StatusesRec;
  // The preference pages' controller: made with the options at start-up
  // when the window has pages.
  std::unique_ptr<TPreferencesController> Preferences;
  // Picture message windows waiting for a verification request they started.
  std::vector<std::shared_ptr<IPNGMessageForm>> _lPngForm;

 private:
  IMainForm* FForm = nullptr;
  std::atomic<uintptr_t> FHandle{0};
  TParamList FCmdParams;
  // Created suspended; frees itself once it ends (OnFormDestroy ends it).
  TGetActiveStatusesThread* FActiveStatusThread = nullptr;
};
