// TPreferencesController: the preference pages of the main window. It fills
// the pages' controls from the user options, checks what the user typed,
// writes it back and saves it on Apply or OK, and drops it on Cancel. The
// options change only through Apply and OK.
//
// The pages are a passive view (IPreferencesView); everything the
// controller reaches beyond the options goes through TPreferencesEnv so
// that a test can stand in for it.
//
// Threading: main thread only; the proxy test's result comes back to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/uUserOptions.h"

class TLanguage;

// The preference pages, in the order of the window's pages.
enum TPrefsPage : int32_t { ppAccount = 0, ppGeneral = 1, ppBandwidth = 2, ppProxy = 3, ppAbout = 4, ppMobile = 5 };

// The field an error hint points at.
enum TPrefsField : int32_t { pfProxyPort, pfUploadSpeed, pfDownloadSpeed };

class IPreferencesView {
 public:
  virtual ~IPreferencesView() = default;
  // General
  virtual bool GetShowNotifications() = 0;
  virtual void SetShowNotifications(bool v) = 0;
  virtual bool GetStartAtLogin() = 0;
  virtual void SetStartAtLogin(bool v) = 0;
  virtual bool GetUseSSL() = 0;
  virtual void SetUseSSL(bool v) = 0;
  virtual bool GetHandleScreenshots() = 0;
  virtual void SetHandleScreenshots(bool v) = 0;
  virtual bool GetOpenFolderAtStart() = 0;
  virtual void SetOpenFolderAtStart(bool v) = 0;
  // Position in the deleted-on-server list: 0 ask, 1 delete, 2 restore.
  virtual int GetDeleteOnServerIndex() = 0;
  virtual void SetDeleteOnServerIndex(int v) = 0;
  // Proxy
  virtual bool GetUseProxy() = 0;
  virtual void SetUseProxy(bool v) = 0;
  virtual std::string GetProxyServer() = 0;
  virtual void SetProxyServer(const std::string& v) = 0;
  virtual std::string GetProxyPort() = 0;
  virtual void SetProxyPort(const std::string& v) = 0;
  virtual bool GetProxyAuthenticate() = 0;
  virtual void SetProxyAuthenticate(bool v) = 0;
  virtual std::string GetProxyUser() = 0;
  virtual void SetProxyUser(const std::string& v) = 0;
  virtual std::string GetProxyPassword() = 0;
  virtual void SetProxyPassword(const std::string& v) = 0;
  virtual void SetProxyServerEnabled(bool v) = 0;
  virtual void SetProxyUserEnabled(bool v) = 0;
  // Bandwidth: the fields hold KiB per second.
  virtual bool GetLimitUpload() = 0;
  virtual void SetLimitUpload(bool v) = 0;
  virtual std::string GetUploadSpeed() = 0;
  virtual void SetUploadSpeed(const std::string& v) = 0;
  virtual void SetUploadSpeedEnabled(bool v) = 0;
  virtual bool GetLimitDownload() = 0;
  virtual void SetLimitDownload(bool v) = 0;
  virtual std::string GetDownloadSpeed() = 0;
  virtual void SetDownloadSpeed(const std::string& v) = 0;
  virtual void SetDownloadSpeedEnabled(bool v) = 0;
  // Buttons, pages, hints
  virtual void SetApplyEnabled(bool v) = 0;
  virtual void SetActivePage(TPrefsPage page) = 0;
  virtual void ShowErrorHint(const std::string& text, TPrefsField field) = 0;
  virtual void ClosePreferences() = 0;
};

// What the controller reaches beyond the options.
struct TPreferencesEnv {
  std::function<bool()> IsPremium;
  std::function<void(bool)> SetAutoRun;
  // Clears the flag of the first screenshot notice.
  std::function<void()> ResetScreenshotNotice;
  std::function<bool()> SaveOptions;
  // An information message box.
  std::function<void(const std::string&)> Inform;
  // A yes/no question; true for yes.
  std::function<bool(const std::string&)> Ask;
  // Starts a test of the proxy settings; the result comes back through
  // OnProxyTestResult. CancelProxyTest stops a running one.
  std::function<void(const TProxyOptions&)> StartProxyTest;
  std::function<void()> CancelProxyTest;
  // The engines take new proxy settings and speed limits at once.
  std::function<void()> ProxyChanged;
  std::function<void()> SpeedLimitsChanged;
  std::function<void()> ShowChangePassword;
  // The selective-sync dialog on the active folder (the user is asked to
  // wait while the folder is being analysed).
  std::function<void()> ShowSelectFolders;
  // The interface language: the one in use, and a switch that every window
  // follows at once.
  std::function<TLanguage*()> CurrentLanguage;
  std::function<void(TLanguage*)> SwitchLanguage;
  // Texts.
  std::function<std::string()> IntegerText;
  std::function<std::string(int, int)> BetweenText;
  std::function<std::string()> OnlyPremiumText;
  std::function<std::string(const std::string&)> ProxyFailedQuestion;
};

// The program's own environment: the registry, the engines, the texts.
TPreferencesEnv DefaultPreferencesEnv();

// The proxy test of the program: at most one runs; a new one stops the one
// before. Its result reaches the main controller's preferences on the main
// thread. Main thread only.
void StartProxyTest(const TProxyOptions& proxy);
void CancelProxyTest();

class TPreferencesController {
 public:
  static constexpr int MinSpeedKiB = 5;
  static constexpr int MaxSpeedKiB = 32767;

  TPreferencesController(IPreferencesView& view, TUserOptions& options, TPreferencesEnv env);

  // Fills every page from the options; Apply disabled, no proxy change.
  void SetOptions();
  // True when every field is valid; else the first bad field's page and an
  // error hint at it, and false. May clear Use proxy / Authenticate when
  // their text fields are empty.
  bool CheckChanges();
  // Writes the controls into the options (not saved).
  bool SetChanges();

  void OnApplyClick();
  void OnOkClick();
  void OnCancelClick();

  void OnAnyChange();
  void OnProxyChange();
  void OnUseProxyClick();
  void OnAuthenticateClick();
  void OnUseSSLClick();
  void OnUToLimitSpeedClick();
  void OnDToLimitSpeedClick();
  void OnHandleScreenshotsClick() { OnAnyChange(); }
  void OnChangePasswordClick();
  // The select-folders button of the account's advanced page: the
  // selective-sync dialog on the active folder.
  void OnSelectFoldersClick();
  // Use SSL as the account allows: off for an account that is not premium.
  void UpdateSSLProperties();
  // The deleted-on-server choice: ask 0, delete locally 1, restore (and
  // "keep") 2. Without an argument from the option.
  void SetActionForDeleteOnServer(TSyncDeleteLocal value);
  void SetActionForDeleteOnServer() { SetActionForDeleteOnServer(FOptions.Sync.DeleteOnLocal); }
  // The language chosen in the list shows at once; Apply or OK keep it,
  // closing the window otherwise goes back to the one in force before.
  void OnLanguageChange(TLanguage* language);
  // The window closes: a language chosen but not applied is dropped.
  void OnWindowClosed();
  // The proxy test's end: empty `error` means the proxy works.
  void OnProxyTestResult(bool aborted, const std::string& error);

  bool ProxyChangedFlag() const { return FProxyChanged; }

  // "12" → 12; text that is no whole number gives false.
  static bool ParseInt(const std::string& text, int64_t& value);

 private:
  bool Validate(bool apply);
  bool ApplyAndSave();
  IPreferencesView& FView;
  TUserOptions& FOptions;
  TPreferencesEnv FEnv;
  bool FProxyChanged = false;
  // While a language chosen in the list waits for Apply: the one to go back to.
  bool FLanguagePending = false;
  TLanguage* FPrevLang = nullptr;
};
