/*
 * Moves the program options into the preferences window and back, and applies their effects.
 * SetOptions fills the view; the click handlers grey out dependent fields and mark changes;
 * ApplyAndSave checks the input, writes it to the options and then saves. Effects outside the
 * window go through the functions in FEnv, and one that is not set is skipped or replaced by a
 * default. Languages differ from the rest: they switch at once and are switched back if the window
 * closes without an apply. A changed proxy is tried out by a thread whose result returns to the
 * controller on the main thread.
 */
#include "controllers/uPreferencesController.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "controllers/uSelectFoldersController.h"
#include "desktop/uMacRegistry.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uTypes.h"
#include "model/uAccount.h"
#include "model/uLanguageOptions.h"
#include "model/uThreads.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "transfer/uSpeedLimit.h"

namespace {

// Blank text gives an empty string. Once a first non-blank is found a last one exists too, so the
// length needs no further check: " ab " has b = 1 and e = 2, which gives 2 characters.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Call it only inside a catch block: the bare throw raises the current exception again to learn
// its type, and with none active it would end the program.
void LogFailure(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    TLog::AddText(e.what(), where, true);
  } catch (...) {
    TLog::AddText("unknown error", where, true);
  }
}

}  // namespace

// The trimmed text must be a decimal number to its last character: " 42 " gives 42, "42k" and
// blank text fail. A number too big for long long fails through errno, which is why errno is
// cleared first. On failure value keeps what it had.
bool TPreferencesController::ParseInt(const std::string& text, int64_t& value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || end != t.c_str() + t.size()) return false;
  value = v;
  return true;
}

TPreferencesController::TPreferencesController(IPreferencesView& view, TUserOptions& options, TPreferencesEnv env)
    : FView(view), FOptions(options), FEnv(std::move(env)) {}

void TPreferencesController::SetOptions() {
  try {
    FView.SetShowNotifications(FOptions.General.ShowBalloonHint);
    FView.SetStartAtLogin(FOptions.General.RunOnWinStartup);
    // SSL shows as on only for a premium account, whatever the stored option says; a missing
    // IsPremium counts as not premium.
    FView.SetUseSSL(FEnv.IsPremium && FEnv.IsPremium() && FOptions.General.UseSSL);
    FView.SetHandleScreenshots(FOptions.General.HandleScreenshots);
    FView.SetOpenFolderAtStart(FOptions.General.OpenFolderOnStartup);
    const TSyncDeleteLocal d = FOptions.Sync.DeleteOnLocal;
    SetActionForDeleteOnServer(d);
    FView.SetUseProxy(FOptions.Proxy.UseProxy);
    FView.SetProxyServer(FOptions.Proxy.Server);
    FView.SetProxyPort(std::to_string(FOptions.Proxy.Port));
    FView.SetProxyAuthenticate(FOptions.Proxy.Authenticate);
    FView.SetProxyUser(FOptions.Proxy.User);
    FView.SetProxyPassword(FOptions.Proxy.Password);
    FView.SetLimitUpload(FOptions.Upload.ToLimitSpeed);
    // The options hold bytes and the window shows KiB, rounded to the nearest: 102400 shows as 100
    // and 1536 as 2.
    FView.SetUploadSpeed(std::to_string(std::lround(FOptions.Upload.MaxSpeed / 1024.0)));
    FView.SetUploadSpeedEnabled(FOptions.Upload.ToLimitSpeed);
    FView.SetLimitDownload(FOptions.Download.ToLimitSpeed);
    FView.SetDownloadSpeed(std::to_string(std::lround(FOptions.Download.MaxSpeed / 1024.0)));
    FView.SetDownloadSpeedEnabled(FOptions.Download.ToLimitSpeed);
    // Called last of the fill because it reads the proxy switches back from the view to decide
    // which fields are enabled.
    OnUseProxyClick();
  } catch (...) {
    LogFailure("TfMain.SetOptions");
  }
  // Filling has just marked the window and the proxy as changed, through OnUseProxyClick. Both
  // marks are cleared here, after the try block, so this happens even when the fill fails halfway.
  FView.SetApplyEnabled(false);
  FProxyChanged = false;
}

void TPreferencesController::OnAnyChange() { FView.SetApplyEnabled(true); }

// The extra mark decides whether SetChanges stores the proxy and starts a test, so proxy edits
// must come through here and not through OnAnyChange alone.
void TPreferencesController::OnProxyChange() {
  OnAnyChange();
  FProxyChanged = true;
}

// User and password depend on two switches. With the proxy on, OnAuthenticateClick decides; with
// it off they are disabled even if authentication is ticked.
void TPreferencesController::OnUseProxyClick() {
  OnProxyChange();
  const bool on = FView.GetUseProxy();
  FView.SetProxyServerEnabled(on);
  if (on)
    OnAuthenticateClick();
  else
    FView.SetProxyUserEnabled(false);
}

void TPreferencesController::OnAuthenticateClick() {
  OnProxyChange();
  FView.SetProxyUserEnabled(FView.GetProxyAuthenticate());
}

void TPreferencesController::OnUToLimitSpeedClick() {
  OnAnyChange();
  FView.SetUploadSpeedEnabled(FView.GetLimitUpload());
}

void TPreferencesController::OnDToLimitSpeedClick() {
  OnAnyChange();
  FView.SetDownloadSpeedEnabled(FView.GetLimitDownload());
}

void TPreferencesController::OnUseSSLClick() {
  // Without premium the tick is taken back after the notice, so the view never keeps a choice that
  // SetChanges would store as false.
  if (FView.GetUseSSL() && !(FEnv.IsPremium && FEnv.IsPremium())) {
    if (FEnv.Inform) FEnv.Inform(FEnv.OnlyPremiumText ? FEnv.OnlyPremiumText() : std::string());
    FView.SetUseSSL(false);
  }
  OnAnyChange();
}

void TPreferencesController::OnChangePasswordClick() {
  if (FEnv.ShowChangePassword) FEnv.ShowChangePassword();
}

void TPreferencesController::OnSelectFoldersClick() {
  try {
    if (FEnv.ShowSelectFolders) FEnv.ShowSelectFolders();
  } catch (...) {
    LogFailure("TMainController.OnSelectFoldersClick");
  }
}

void TPreferencesController::UpdateSSLProperties() {
  try {
    FView.SetUseSSL(FEnv.IsPremium && FEnv.IsPremium() && FOptions.General.UseSSL);
  } catch (...) {
    LogFailure("TMainController.UpdateSSLProperties");
  }
}

void TPreferencesController::SetActionForDeleteOnServer(TSyncDeleteLocal value) {
  // The inverse of the switch in SetChanges: 0 asks, 1 deletes, and 2 stands for the remaining
  // value. Change both together, or opening and applying the window would alter the option.
  FView.SetDeleteOnServerIndex(value == sdlYes ? 1 : value == sdlAsk ? 0 : 2);
}

void TPreferencesController::OnLanguageChange(TLanguage* language) {
  OnAnyChange();
  if (!FEnv.SwitchLanguage) return;
  TLanguage* current = FEnv.CurrentLanguage ? FEnv.CurrentLanguage() : nullptr;
  if (language == current) return;
  // Only the first switch records the language to return to. Going from A to B and then to C keeps
  // A, so a cancel does not stop at B.
  if (!FLanguagePending) {
    FPrevLang = current;
    FLanguagePending = true;
  }
  FEnv.SwitchLanguage(language);
}

// Safe to call more than once, as the pending mark is cleared first. If the user has already gone
// back to the first language, no switch is made.
void TPreferencesController::OnWindowClosed() {
  if (!FLanguagePending) return;
  FLanguagePending = false;
  TLanguage* current = FEnv.CurrentLanguage ? FEnv.CurrentLanguage() : nullptr;
  if (FEnv.SwitchLanguage && current != FPrevLang) FEnv.SwitchLanguage(FPrevLang);
}

// Tests the view without writing to the options and stops at the first bad field, opening its page
// with a hint. It may untick switches in the view, and SetChanges then reads them in that state.
bool TPreferencesController::CheckChanges() {
  try {
    // A proxy without a server name is treated as switched off, which also skips the port check
    // below.
    if (FView.GetUseProxy() && Trim(FView.GetProxyServer()).empty()) FView.SetUseProxy(false);
    if (FView.GetUseProxy()) {
      int64_t port = 0;
      // The text depends on the fault: "abc" asks for an integer, while "70000" parses and names
      // the range 1 to 65535.
      if (!ParseInt(FView.GetProxyPort(), port) || port < 1 || port > 65535) {
        // A port outside 1..65535 could never connect; it is refused like text.
        const std::string text = ParseInt(FView.GetProxyPort(), port) && FEnv.BetweenText
                                     ? FEnv.BetweenText(1, 65535)
                                     : (FEnv.IntegerText ? FEnv.IntegerText() : std::string());
        FView.SetActivePage(ppProxy);
        FView.ShowErrorHint(text, pfProxyPort);
        return false;
      }
      if (FView.GetProxyAuthenticate() && Trim(FView.GetProxyUser()).empty()) FView.SetProxyAuthenticate(false);
    }
    // Both limits share one check. Upload comes first, so when both are wrong its field gets the
    // hint.
    struct {
      bool on;
      std::string text;
      TPrefsField field;
    } speeds[] = {{FView.GetLimitUpload(), FView.GetUploadSpeed(), pfUploadSpeed},
                  {FView.GetLimitDownload(), FView.GetDownloadSpeed(), pfDownloadSpeed}};
    for (const auto& s : speeds) {
      // The speed of a limit that is off is not checked, and SetChanges does not read it either.
      if (!s.on) continue;
      int64_t v = 0;
      const bool isInt = ParseInt(s.text, v);
      // SetChanges multiplies by 1024 into an int32_t, so MaxSpeedKiB must stay at or below
      // 2097151; one more would give 2147483648 and overflow.
      if (isInt && v >= MinSpeedKiB && v <= MaxSpeedKiB) continue;
      const std::string text = isInt ? (FEnv.BetweenText ? FEnv.BetweenText(MinSpeedKiB, MaxSpeedKiB) : std::string())
                                     : (FEnv.IntegerText ? FEnv.IntegerText() : std::string());
      FView.SetActivePage(ppBandwidth);
      FView.ShowErrorHint(text, s.field);
      return false;
    }
    return true;
  } catch (...) {
    LogFailure("TMainController.CheckChanges");
    return false;
  }
}

// Needs a successful CheckChanges first, since it does not report numbers that fail to parse. It
// writes field by field, so an exception leaves the earlier fields changed in memory; ApplyAndSave
// then does not save.
bool TPreferencesController::SetChanges() {
  try {
    TGeneralOptions& g = FOptions.General;
    g.ShowBalloonHint = FView.GetShowNotifications();
    const bool autoRun = FView.GetStartAtLogin();
    // The system entry is touched only when the choice differs from the stored one.
    if (autoRun != g.RunOnWinStartup) {
      if (FEnv.SetAutoRun) FEnv.SetAutoRun(autoRun);
      g.RunOnWinStartup = autoRun;
    }
    // Without premium this stores false, also over an earlier true.
    g.UseSSL = FEnv.IsPremium && FEnv.IsPremium() ? FView.GetUseSSL() : false;
    const bool screenshots = FView.GetHandleScreenshots();
    // Runs at each apply with the option off, even if it was off before.
    if (!screenshots && FEnv.ResetScreenshotNotice) FEnv.ResetScreenshotNotice();
    g.HandleScreenshots = screenshots;
    g.OpenFolderOnStartup = FView.GetOpenFolderAtStart();

    if (FProxyChanged) {
      TProxyOptions& p = FOptions.Proxy;
      // When the proxy is off only this switch is stored; server, port and login keep their old
      // values for the next time it is turned on.
      p.UseProxy = FView.GetUseProxy();
      if (p.UseProxy) {
        int64_t port = 0;
        // The result is ignored because CheckChanges has accepted the port; a failure here would
        // store 0.
        ParseInt(FView.GetProxyPort(), port);
        p.Server = Trim(FView.GetProxyServer());
        p.Port = static_cast<int32_t>(port);
        p.Authenticate = FView.GetProxyAuthenticate();
        if (p.Authenticate) {
          p.User = Trim(FView.GetProxyUser());
          p.Password = FView.GetProxyPassword();
        }
      }
      // Comes after the fields are written, so what the hook refreshes can read the new proxy. The
      // test follows, and works on a proxy that is already in use.
      if (FEnv.ProxyChanged) FEnv.ProxyChanged();
      if (p.UseProxy) {
        if (FEnv.StartProxyTest) FEnv.StartProxyTest(p);
      } else if (FEnv.CancelProxyTest) {
        FEnv.CancelProxyTest();
      }
    }

    int64_t v = 0;
    FOptions.Upload.ToLimitSpeed = FView.GetLimitUpload();
    // Entering 100 stores 102400. With the limit off, the old MaxSpeed stays for later.
    if (FOptions.Upload.ToLimitSpeed && ParseInt(FView.GetUploadSpeed(), v))
      FOptions.Upload.MaxSpeed = static_cast<int32_t>(v * 1024);
    FOptions.Download.ToLimitSpeed = FView.GetLimitDownload();
    if (FOptions.Download.ToLimitSpeed && ParseInt(FView.GetDownloadSpeed(), v))
      FOptions.Download.MaxSpeed = static_cast<int32_t>(v * 1024);
    // Called once, after both directions are stored: the default hook reads the options and not
    // the view.
    if (FEnv.SpeedLimitsChanged) FEnv.SpeedLimitsChanged();

    switch (FView.GetDeleteOnServerIndex()) {
      case 0: FOptions.Sync.DeleteOnLocal = sdlAsk; break;
      case 1: FOptions.Sync.DeleteOnLocal = sdlYes; break;
      case 2: FOptions.Sync.DeleteOnLocal = sdlRestore; break;
      // An index outside 0 to 2, such as no selection, leaves the stored choice alone.
      default: break;
    }
    return true;
  } catch (...) {
    LogFailure("TMainController.SetChanges");
    return false;
  }
}

// The order matters: nothing is written before the check passes and nothing is saved before the
// writing succeeds. A failure keeps the change marks, so the next attempt handles the proxy again.
bool TPreferencesController::ApplyAndSave() {
  if (!CheckChanges() || !SetChanges()) return false;
  if (FEnv.SaveOptions) FEnv.SaveOptions();
  FProxyChanged = false;
  FLanguagePending = false;  // the language shown is now the one applied
  FView.SetApplyEnabled(false);
  return true;
}

void TPreferencesController::OnApplyClick() { ApplyAndSave(); }

void TPreferencesController::OnOkClick() {
  if (ApplyAndSave()) FView.ClosePreferences();
}

void TPreferencesController::OnCancelClick() {
  // What was not applied is dropped: the next show fills from the options.
  SetOptions();
  // Puts back a language that was tried but not applied; SetOptions does not do this.
  OnWindowClosed();
  FView.ClosePreferences();
}

// An empty error means the test passed, and neither that nor an aborted test changes anything. The
// options were already applied when the test began, so a failure only raises a question.
void TPreferencesController::OnProxyTestResult(bool aborted, const std::string& error) {
  if (aborted || error.empty()) return;
  // Switching the proxy off is the user's choice: on some networks the
  // test fails while the proxy is still the only way out.
  const bool off = FEnv.Ask && FEnv.Ask(FEnv.ProxyFailedQuestion ? FEnv.ProxyFailedQuestion(error) : error);
  if (!off) return;
  FOptions.Proxy.UseProxy = false;
  FView.SetUseProxy(false);
  // Greys the proxy fields, but also marks the proxy as changed; the mark is cleared below because
  // the option is already stored.
  OnUseProxyClick();
  if (FEnv.SaveOptions) FEnv.SaveOptions();
  FProxyChanged = false;
  FView.SetApplyEnabled(false);
  if (FEnv.ProxyChanged) FEnv.ProxyChanged();
}

namespace {

// The one proxy test; set while it runs. Main thread only: its end handler
// clears it before the thread object goes.
TCheckProxyThread* GProxyTest = nullptr;

void OnProxyTestTerminate(platform::TThread* sender) {
  auto* test = dynamic_cast<TCheckProxyThread*>(sender);
  if (!test) return;
  // Compared first because a newer test may have taken the place of this one; its pointer must
  // survive the end of the older thread.
  if (GProxyTest == test) GProxyTest = nullptr;
  try {
    // The window or its controller may have gone while the test ran, so the whole path is looked
    // up again and the result is dropped if a link is null.
    TGUI* gui = GUIOrNull();
    if (gui && gui->Main && gui->Main->Preferences)
      gui->Main->Preferences->OnProxyTestResult(test->Aborted.load(), test->ResultText);
  } catch (...) {
    LogFailure("TMainController.OnCheckProxyOptionsTerminate");
  }
}

}  // namespace

void CancelProxyTest() {
  try {
    // Only asks the thread to end and does not wait. The pointer is left for the end handler to
    // clear.
    if (GProxyTest && ThreadCount().CheckProxyThread.load() > 0) GProxyTest->Terminate();
  } catch (...) {
  }
}

// Asks a running test to stop and starts the new one without waiting, so two threads may overlap
// for a while.
void StartProxyTest(const TProxyOptions& proxy) {
  try {
    CancelProxyTest();
    auto* test = new TCheckProxyThread();
    test->ProxyOpt = proxy;
    // The thread object frees itself, so GProxyTest must not be used once its end handler has run.
    test->FreeOnTerminate = true;
    test->OnTerminate = &OnProxyTestTerminate;
    // Set before Start, so that even a test that ends at once finds its pointer to clear.
    GProxyTest = test;
    test->Start();
  } catch (...) {
    GProxyTest = nullptr;
    LogFailure("TMainController.CheckProxyOptions");
  }
}

// The functions capture nothing and look up the account, options and other shared objects when
// called, so they follow the current state and the set can be built early.
TPreferencesEnv DefaultPreferencesEnv() {
  TPreferencesEnv env;
  env.IsPremium = [] { return Account().premium.load(); };
  env.SetAutoRun = [](bool on) {
    if (std::shared_ptr<IRegistry> r = InterfaceController().GetRegistry()) r->SetAutoRun(on);
  };
  env.ResetScreenshotNotice = [] {
    if (std::shared_ptr<IRegistry> r = InterfaceController().GetRegistry()) r->SetUserBoolFlag("FirstScreenshotMsgView", false);
  };
  env.SaveOptions = [] { return Options().Save(); };
  env.Inform = [](const std::string& text) { TMyProc::MessageBox(text, "Brelvo", mtInformation, {mbOK}, false); };
  env.Ask = [](const std::string& text) {
    return TMyProc::MessageBox(text, "Brelvo", mtConfirmation, {mbYes, mbNo}, false) == mrYes;
  };
  env.ProxyChanged = [] {
    // Without a sync object there is nothing to refresh, and each of its two web objects may be
    // missing on its own.
    if (TSync* s = SyncOrNull()) {
      if (s->HistoryMyWeb) UpdateOptions(*s->HistoryMyWeb);
      if (s->FinishMyWeb) UpdateOptions(*s->FinishMyWeb);
    }
  };
  // The limiters are shared by the running transfers: they slow down or
  // speed up at once.
  env.SpeedLimitsChanged = [] {
    const TUploadOptions& u = Options().Upload;
    // A limit that is off is passed on as rate 0, whatever MaxSpeed holds. The ptSync kind is set
    // here for uploads and again below, through ForDownload, for downloads.
    const int64_t up = u.ToLimitSpeed ? u.MaxSpeed : 0;
    for (int kind : {ptUpload, ptSync})
      if (TSpeedLimit* limit = TSpeedLimit::ForProcess(kind)) limit->SetRate(up);
    const TDownloadOptions& d = Options().Download;
    const int64_t down = d.ToLimitSpeed ? d.MaxSpeed : 0;
    for (int kind : {ptDownload, ptSync})
      if (TSpeedLimit* limit = TSpeedLimit::ForDownload(kind)) limit->SetRate(down);
  };
  env.StartProxyTest = [](const TProxyOptions& proxy) { StartProxyTest(proxy); };
  env.CancelProxyTest = [] { CancelProxyTest(); };
  env.ShowSelectFolders = [] { TSelectFoldersController::OpenForActiveFolder(); };
  env.CurrentLanguage = [] { return Options().Language.GetCurrent(); };
  env.SwitchLanguage = [](TLanguage* language) { Options().Language.SetLanguage(language, false); };
  env.ShowChangePassword = [] { GUI().ShowChangePassword(); };
  env.IntegerText = [] { return Translation()->Errors.Integer; };
  env.BetweenText = [](int lo, int hi) {
    // The two translated pieces each stand before a number, so the port check ends in "1", the
    // second piece and "65535".
    return Translation()->Infos.enterIntegerBetween1 + " " + std::to_string(lo) + " " +
           Translation()->Infos.enterIntegerBetween2 + " " + std::to_string(hi);
  };
  env.OnlyPremiumText = [] { return Translation()->Common.onlyPremiumUsers; };
  env.ProxyFailedQuestion = [](const std::string& error) {
    return error + "\n\n" + Translation()->Questions.proxyTurnOff;
  };
  return env;
}
