#include "controllers/uMainController.h"
#include "controllers/uPreferencesController.h"

#include <sys/stat.h>

#include <filesystem>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "desktop/uMacOverlayIcon.h"
#include "desktop/uMacRegistry.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "desktop/uShell.h"
#include "foundation/uExceptions.h"
#include "foundation/uFileType.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "model/uAccount.h"
#include "model/uGA.h"
#include "model/uParamFiles.h"
#include "model/uUserOptions.h"
#include "platform/AppPlatform.h"
#include "platform/SecretWipe.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "platform/UserDirs.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uZInetCheck.h"
#include "sync/uStatusThreads.h"
#include "records/uModelServices.h"
#include "sync/uSync.h"
#include "sync/uSyncTester.h"
#include "transfer/uLoadOptMan.h"
#include "transfer/uTransfer.h"

namespace fs = std::filesystem;

TMainController::TMainController() {
  LoadCmdParams();
  SendExceptionEvent = [](const std::string& category, const std::string& action) {
    TGALog::SendExceptionEvent(category, action, "", 0, "");
  };
}

TMainController::~TMainController() { FForm = nullptr; }

void TMainController::LoadCmdParams() {
  std::vector<std::string> args = platform::AppPlatform().CommandLine();
  for (size_t i = 0; i < args.size(); ++i) {
    FCmdParams.Add(args[i]);
    // A password given on the command line stays out of the log.
    const std::string shown = StartsText("-password=", args[i]) ? "-password=***" : args[i];
    TLog::AddText("Params[" + std::to_string(i + 1) + "]: " + shown, "<no>", false);
    platform::WipeSecret(args[i]);
  }
}

void TMainController::ForgetPasswordSwitch() {
  // The options hold it until the sign-in makes its digest; no other copy
  // stays for the rest of the run.
  TParamList kept;
  for (int i = 0; i < FCmdParams.Count(); ++i) {
    const std::string& word = FCmdParams[i];
    if (!StartsText("-password=", word)) {
      kept.Add(word);
      continue;
    }
    std::string& secret = const_cast<std::string&>(word);
    platform::WipeSecret(secret);
  }
  FCmdParams = std::move(kept);
  platform::ForgetSecretArguments();
}

void TMainController::MyGetParamStr() {
  try {
    Desktop().LoadParamStr(FCmdParams);
    if (FCmdParams.HasParam("-crash") && SendExceptionEvent) SendExceptionEvent("Crash", "Crash");
  } catch (...) {
    TLog::AddCurrentException("TfMain.MyGetParamStr");
  }
}

void TMainController::ProcLangs() {
  GetMainForm().FindLangs();
  TLanguageOptions& langs = Options().Language;
  std::shared_ptr<IRegistry> registry = InterfaceController().GetRegistry();
  const std::string& wanted = Desktop().runLanguage;
  if (registry && registry->GetMultiLanguage() && !wanted.empty() && langs.Current.empty()) {
    langs.List.RWLock(ltLockForRead);
    try {
      for (const auto& lang : langs.List)
        if (lang && lang->key == wanted) {
          langs.Current = lang->path;
          break;
        }
    } catch (...) {
      langs.List.RWUnLock(ltLockForRead);
      throw;
    }
    langs.List.RWUnLock(ltLockForRead);
  }
  TLanguage* current = langs.GetCurrent();
  langs.SetLanguage(current, true);
  PrevLang = current;
}

bool TMainController::OnFormCreate(IMainForm* AForm) {
  try {
    // 1-4: the window, the thread's name, the timers, the fields.
    FForm = AForm;
    FHandle = AForm ? AForm->GetHandle() : 0;
    platform::TThread::NameThreadForDebugging("Main thread");
    GetMainForm().SetUpdateSFolderStatusTimerEnabled(true);
    GetMainForm().SetActiveStatusTimerEnabled(false);
    GetMainForm().SetAvgSpeedCalcTimerEnabled(false);
    proxyChanged = false;
    AvgSpeedPausedTime = TDateTime();
    FActionForDeleteOnServerResult = sdlYes;
    FNeedUpdateSFolderStatus = false;
    PrevLang = nullptr;
    showGetMoreSpaceCaption = false;
    toCloseForm = true;

    // 5-6: the active-status thread (resumed by the status logic) and the
    // file-type table.
    if (!FActiveStatusThread)
      FActiveStatusThread = new TGetActiveStatusesThread(
          true, [this](TGetActiveStatusesThread* t) { OnGetSpeedStatusesTerminate(t); });
    CreateFileTypes();

    // 7: the data folder, private to the user.
    TDesktop& desktop = Desktop();
    // Once the server-side settings are read, the service clients exist.
    desktop.OnAPISettingsLoaded = [] { InitMyWebPool(); };
    // The badge service is made through the interface controller.
    desktop.OnCreateOverlayIcon = [](const std::string& name) {
      return TInterfaceController::CreateOverlayIconInstance(name);
    };
    desktop.Path.userDir = TMyProc::ToPath(platform::HomeDir(), ".Brelvo");
    std::error_code ec;
    fs::create_directories(desktop.Path.userDir, ec);
    ::chmod(desktop.Path.userDir.c_str(), 0700);
    desktop.AddInstallationId();

    // 8-9: the command line and the start checks.
    MyGetParamStr();
    if (desktop.CheckIfRun()) return false;

    // 10-11: the engines.
    std::shared_ptr<IRegistry> registry = InterfaceController().GetRegistry();
    if (registry) registry->ClearSyncFolderPath();
    SetGlobalDownload(std::make_unique<TDownload>());
    SetGlobalUpload(std::make_unique<TUpload>());
    Runtime().Sync.Set(std::make_unique<TSync>());
    // The sign-in chain's last step loads the engine's folders and history.
    AccountServices().LoadSyncFolders = [] {
      if (!Sync().List.Load()) throw TMyException("The synchronised folders could not be read");
    };
    AccountServices().LoadLastUpdates = [] { Sync().History.LoadLastUpdates(); };
    // The synchronisation timer is re-armed on resume and when a top-level
    // folder's analysis ends (on the engine's thread: handed to this one).
    SetOnResumeHandler([this] { OnCheckSiteHistoryFinished(); });
    Sync().OnCheckSiteHistoryFinished = [] {
      platform::Queue([] {
        if (TGUI* gui = GUIOrNull(); gui && gui->Main) gui->Main->OnCheckSiteHistoryFinished();
      });
    };

    // 12: the log.
    desktop.Path.logFile = TMyProc::ToPath(desktop.Path.userDir, "errors.log");
    desktop.Path.logFileSession = TMyProc::ToPath(desktop.Path.userDir, "session.log");
    desktop.Path.tempDir = TMyProc::ToPath(desktop.Path.userDir, "temp");
    Log().SetLogFileName(desktop.Path.logFile);
    StartAutomationHook();
    // The calls the layers below make into the engine, the account and this
    // layer: a run without one would fail later and far from the cause.
    if (const std::string missing = MissingStartService(); !missing.empty()) {
      TLog::AddText("The start stops: " + missing + " are not installed", "TfMain.FormCreate");
      return false;
    }

    // 13-14: the options and start at login.
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    TUserOptions& options = Options();
    options.Load(FCmdParams);
    ForgetPasswordSwitch();
    if (IPreferencesView* pages = GetMainForm().GetPreferencesView())
      Preferences = std::make_unique<TPreferencesController>(*pages, options, DefaultPreferencesEnv());
    if (desktop.addToStartup) {
      if (registry) registry->SetAutoRun(true);
      options.General.RunOnWinStartup = true;
      options.Save();
    } else if (registry) {
      registry->SetAutoRun(options.General.RunOnWinStartup);
    }

    // 15-16: segment planning, test data and the update record.
    UploadOptMan().Enabled = options.Upload.AutoParams;
    DownloadOptMan().Enabled = options.Download.AutoParams;
    SetTestData(std::make_unique<TTestData>());
    TestDataOrNull()->Load();
    SetIniParams(std::make_unique<TIniParams>());
    IniParamsOrNull()->Update->Load();

    // 17: a pending or finished program update.
    HandleUpdateStatus();

    // 18-20: language, the window's texts and layout, not logged in.
    ProcLangs();
    GetMainForm().SetFonts();
    GetMainForm().SetTranslation();
    GetMainForm().SetControls(false);
    desktop.SetLoggedIn(false);

    // 22: trim the log: lines of the last two days stay.
    Log().Clear(true);

    // 23: the status-bar item, unless the run follows an installation.
    if (!desktop.afterInstall)
      if (std::shared_ptr<ITolvaneTrayIcon> tray = InterfaceController().GetTolvaneTrayIcon()) {
        tray->AddIcon();
        // Each new recent file refreshes the status-bar window's list; the
        // engine's threads call this.
        std::weak_ptr<ITolvaneTrayIcon> weak = tray;
        Sync().History.OnLastUpdatesChanged = [weak] {
          if (auto t = weak.lock()) t->UpdateTrayWinLastFiles();
        };
      }

    // 24: sign in with the remembered login, else ask for one.
    if (options.RememberMe) {
      Account().SetLogin(options.Login);
      Account().SetPassword(options.Password);
      Account().SignIn(MainEndHandler(&TMainController::OnLoginTerminate),
                       static_cast<intptr_t>(GetHandle()), true, true);
    } else {
      InterfaceController().PostMessage(GetHandle(), MSG_OPEN_LOGIN_FORM, 0, 0);
    }

    // 25: the log goes to the service.
    Log().SendSession();
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnFormCreate");
  }
  return true;
}

void TMainController::OnFormShow() {
  try {
    if (Preferences) Preferences->SetOptions();
    proxyChanged = false;
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnFormShow");
  }
}

void TMainController::UpdateSSLProperties() {
  if (Preferences) Preferences->UpdateSSLProperties();
}

void TMainController::OnFormDestroy() {
  try {
    CancelProxyTest();
    Preferences.reset();
    SetOnResumeHandler(nullptr);
    StopSyncTester();
    if (TSync* sync = SyncOrNull()) sync->OnCheckSiteHistoryFinished = nullptr;
    FForm = nullptr;
    FHandle = 0;
    if (TDesktop* d = DesktopOrNull())
      if (d->ShellIcon && d->ShellIcon->ShareMem) d->ShellIcon->ShareMem->SetActive(false);
    if (TGetActiveStatusesThread* t = FActiveStatusThread) {
      FActiveStatusThread = nullptr;
      try {
        TGetActiveStatusesThread::StopIfAlive(t);
      } catch (...) {
      }
    }
    SetGlobalDownload(nullptr);
    SetGlobalUpload(nullptr);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnFormDestroy");
  }
}

bool TMainController::OnCloseQuery() {
  try {
    TDesktop* d = DesktopOrNull();
    if (!d || d->exitProgram) {
      if (TInterfaceController* ic = InterfaceControllerOrNull())
        if (std::shared_ptr<ITolvaneTrayIcon> tray = ic->GetTolvaneTrayIcon()) tray->Hide();
      return true;
    }
    if (toCloseForm) {
      // A language chosen on the preferences page but not applied is dropped.
      if (Preferences) Preferences->OnWindowClosed();
      SetVisible(false);
      return false;
    }
    toCloseForm = true;
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnCloseQuery");
  }
  return false;
}

void TMainController::AppException(const std::exception_ptr& e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (...) {
    TLog::AddCurrentException("Critical error");
  }
}

IMainForm& TMainController::GetMainForm() {
  if (!FForm) throw TMyException("Main form not found");
  return *FForm;
}

uintptr_t TMainController::GetHandle() { return GetMainForm().GetHandle(); }

bool TMainController::GetVisible() { return GetMainForm().GetVisible(); }

void TMainController::SendToBack() { GetMainForm().SendToBack(); }

void TMainController::SetVisible(bool value) {
  if (value)
    GetMainForm().Show();
  else
    GetMainForm().Hide();
}
