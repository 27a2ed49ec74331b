// TDesktop: the global state of the running application: version, run-mode
// switches, the status shown to the user, the logged-in, linked, paused and
// stopping flags, the data paths, the device id and the orderly stop.
//
// Reached through the accessor Desktop() (foundation/uObjects.h), which
// raises the silent exit exception once the object is gone.
//
// Threading: the flags are atomics written by the main thread and read by
// all threads; the paths and settings are set at start-up and sign-in, before
// the workers that read them. WaitIfPaused runs on worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uRunState.h"
#include "foundation/uTypes.h"
#include "platform/Thread.h"
#include "service/uServerSettings.h"

class IOverlayIcon;
class TParamList;
class TShellIcon;

// Stored in no file.
enum TWSDLType : int32_t { wtAxis = 0, wtAxis2 = 1, wtJax = 2 };
enum TDesktopSource : int32_t { dsNone = 0, dsUsaBing = 1 };

// The close flag that tells the agent not to start the application again.
inline constexpr const char* CloseFlagFileName = "sync_close.pid";

// Finishes the background work at an exit or an unlink.
// Counted in ThreadCount().FinishProcesses while it exists.
class TFinishProcessesThread : public platform::TThread {
 public:
  TFinishProcessesThread();
  ~TFinishProcessesThread() override;

  intptr_t sourceHandle = 0;  // window that gets the progress messages
  bool toExit = false;        // read by the caller's end handler
  bool toUpdate = false;

 protected:
  void Execute() override;
};

// The progress window of long operations as the window layer makes it.
class IProcessingWindow {
 public:
  virtual ~IProcessingWindow() = default;
  // Shows it in front of the others.
  virtual void ShowInFront() = 0;
  // Closes it through its controller.
  virtual void CloseWindow() = 0;
  // End handler of the program update's download shown in it: a failure
  // is told and closes the window.
  virtual void OnGetProgramUpdateTerminate(platform::TThread* /*Sender*/) {}
};

class TDesktop : public TRunState {
 public:
  TDesktop();
  ~TDesktop() override;
  TDesktop(const TDesktop&) = delete;
  TDesktop& operator=(const TDesktop&) = delete;

  // ---- status and pause
  void SetAppStatus(TApplicationStatus value);
  // Nothing while paused or waiting for login.
  void Pause(bool LockResume);
  void Resume();
  void SetPaused(bool value);
  // Worker threads: while paused, sleeps 2000 ms in 50 ms steps, each step
  // checking the stop (raises TExitException or TUnjoinException).
  void WaitIfPaused();

  // While linked, the database reports its errors to OnDBError.
  void SetLinked(bool value);

  // The database error callback: a confirmed corruption of a linked
  // account's database is logged as "Critical DB exception" and the account
  // is unlinked on the main thread (through OnCriticalDBError). Busy, locked
  // and every other error change nothing.
  void OnDBError(int ErrorCode, const std::string& ErrorText, const std::string& Query);
  // Installed by the main controller: unlinks the account. Runs on the main
  // thread.
  std::function<void()> OnCriticalDBError;

  // ---- paths
  // The account's data folder: creates userDir/<login> (mode 0700),
  // removes a left-over "incompleted" folder and, last, makes the badge
  // service (InitShellIcon). Failures are logged. The paths are written
  // only when they change.
  void SetUserPath(const std::string& login);
  // The data folder SetUserPath gives the account.
  std::string AccountDir(const std::string& login) const;
  // At the first sign-in of the run (ShellIcon still empty): replaces the
  // badge state file of the last run and makes the badge service on it.
  // Later sign-ins keep both.
  void InitShellIcon();
  // Installed by the interface controller: makes the badge service on the
  // badge state file. Without it no service is made and no badge is drawn.
  std::function<std::shared_ptr<IOverlayIcon>(const std::string& dbFileName)> OnCreateOverlayIcon;

  // ---- the account's local database ("sync.db" in Path.myUserDir)
  // Start-up check during sign-in: a missing database is made anew, an
  // older one upgraded. A database that is only busy or locked, or fails to
  // upgrade, is kept and the check raises; only a confirmed corruption
  // replaces it.
  void CheckDB();
  // The stored "version"; 0.0.0 when the file is missing or holds none.
  // Raises when the database cannot be read.
  TProgramVersion GetDBVersion();
  // Brings the database from the stored version to the current one; true
  // when it is usable. A database without a version is made anew.
  bool ConvertDB(const TProgramVersion& version);
  // Throws the database away and makes an empty one with the program's version.
  void ResetDB();
  // Empties the tables that are rebuilt at each start.
  void ClearTables();
  // The sync engine's part of ClearTables: each synchronised folder's
  // temporary caches. Answers whether every top-level folder's root task is
  // synced; only then are the upload slots of the last run thrown away.
  // Installed by the engine; without it there is nothing unsynced.
  std::function<bool()> OnClearSFolderCaches;

  // ---- stop
  // Marks the stop and writes the close flag "sync_close.pid" in userDir.
  void SetStopProcess();
  // Finishes the background work on a TFinishProcessesThread; with Wait, on
  // this thread's time and the thread is freed here; otherwise it frees
  // itself after OnTerminate has run on the main thread.
  void FinishProcesses(bool ToExit, bool ToUpdate, bool Wait, intptr_t SourceHandle,
                       std::function<void(platform::TThread*)> OnTerminate);
  // The engines' part of the orderly stop, installed by the synchronisation
  // engine while it exists. A step left empty is skipped.
  struct TFinishSteps {
    // Wakes the change-history thread so that it sees the stop and ends,
    // and forgets it.
    std::function<void()> ReleaseHistoryThread;
    // Marks every transfer task stopped and stops the running ones; returns
    // after at most about 10 s even when one does not stop.
    std::function<void()> FinishTransfers;
    // The uploads and downloads still running.
    std::function<void(int& uploads, int& downloads)> ActiveTransfers;
  };
  void SetFinishSteps(TFinishSteps steps);
  TFinishSteps GetFinishSteps() const;

  // Reads the run-mode switches "-afterUpdate", "-install", "-runOnStartup",
  // "-lng" and "-usemac" of the command line.
  void LoadParamStr(const TParamList& params);

  // Start checks (main thread), after the command line has been read: true
  // means the application must quit now (it has been asked to terminate).
  // The waits between the "-afterUpdate" checks go through the platform
  // sleeper.
  bool CheckIfRun();

  // ---- endpoint and server-side settings
  // The built-in host and search page, then "host.txt" in exeDir.
  void GetServerPort(const std::string& exeDir);
  // Reads the server-side settings once per run (up to 5 attempts, 10000 ms
  // apart) and builds the addresses; false when every attempt failed.
  bool GetWSDLType();
  // The settings page: a 2xx body, otherwise raises.
  std::string GetAPISettings();
  // Applies the settings of a page, in their fixed order. Raises
  // EConvertError for a malformed strict Boolean.
  void ApplyAPISettings(const std::string& page);
  bool IsToSplit();
  void DeleteFileNameFromUrl(const std::string& url, std::string& out) const;
  void ExtractServerFromUrl(const std::string& url, std::string& out) const;

  // What the settings page tells the program update.
  struct RUpdateSettings {
    bool oldUpdate = false;
    std::string link;
    bool criticalUpdate = false;
  } UpdateSettings;
  // The settings store's source qualifier of setting names.
  std::string SettingsSource;
  // Called once the settings are read: the client pool and the engine's
  // clients are made there, and the install event is sent.
  std::function<void()> OnAPISettingsLoaded;
  // The "media.search" setting for the settings store.
  std::function<void(bool)> OnMediaSearch;

  // ---- fields
  std::atomic<bool> _toSplit{false};
  std::atomic<bool> _splitchecked{false};
  std::atomic<bool> FAPISettingsLoaded{false};
  // Run-mode switches of the command line.
  bool OnWinStartup = false;
  bool afterInstall = false;
  bool afterUpdate = false;
  bool addToStartup = false;
  std::string runLanguage;
  // Service endpoint.
  std::string Server = DefaultAPIHost;
  std::string SearchServer = DefaultSearchServer;
  std::string Port;
  std::string apiAddr;
  std::string apiAddrDefault;
  std::string HistoryAddr;
  TWSDLType wsdlType = wtJax;
  TDesktopSource Source = dsNone;
  std::vector<std::string> OpenWindowList;
  // Running preview workers. Process-wide: a self-freeing worker lowers it
  // in its destructor, which may run after the application state is freed.
  static inline std::atomic<int32_t> previewThreadCount{0};
  // Client marker in front of the password in service credentials.
  std::string signUpParam;
  bool exitProgram = false;
  bool openMain = false;
  std::string OSType;
  bool SendLogsToServer = false;
  std::atomic<bool> InProcess{false};
  // The open progress window's handle (set by its controller); 0: none.
  std::atomic<intptr_t> processingHandle{0};
  std::atomic<int32_t> ProcessingAbortFlag{0};
  // Makes the progress window for a status, with or without its progress
  // bar; installed by the window layer (without it there is no window).
  std::function<std::unique_ptr<IProcessingWindow>(TProcessingFormStatus, bool)> OnCreateProcessingForm;
  // The one progress window; OpenProcessingForm replaces it.
  std::unique_ptr<IProcessingWindow> ProcessingForm;
  // Main thread. The new progress window, shown; none while or when the
  // user has cancelled (ProcessingAbortFlag), which is then reset.
  IProcessingWindow* OpenProcessingForm(TProcessingFormStatus status, bool showProgress);
  std::string macAddress;
  std::string volumeSN;
  // The device id sent to the service: MD5 of volumeSN, lower-case hex.
  std::string volumeSNMD5;
  std::atomic<TProcessingFormStatus> ProcessingFormStatus{pfsNone};
  // Service requests go over https; only the user's own setting
  // (AllowPlainHTTP) or a loopback address may take them to plain http.
  bool AllowSSLFromAPI = true;
  bool AllowPlainHTTP = false;
  // The service's own domains: the settings page may move the endpoint only
  // to a host among or below them (or to the host of "host.txt").
  std::vector<std::string> ServiceDomains{"brelvo.com"};
  std::atomic<bool> lockResume{false};
  bool Downtime = false;
  // The badge service; none while nobody is signed in.
  std::unique_ptr<TShellIcon> ShellIcon;
  bool GASendEvent = false;
  bool GASendException = false;
  std::string GASendTrackingID;
  std::string GASendAppName;
  std::string GASendFilter;
  std::string GASendEventTrackingID;
  std::string GASendExceptionTrackingID;
  // Where the usage statistics are posted; empty: nowhere.
  std::string GACollectorURL;

  // Adds this data folder's own random value ("computer.id" in userDir,
  // made on first use) to volumeSN and recomputes volumeSNMD5, so that two
  // data folders on one computer are two computers to the service. Called
  // once userDir is known, before the first request. A value that cannot
  // be stored is still used for this run.
  void AddInstallationId();

 private:
  void InitSignUpParam();

  mutable std::mutex FFinishStepsLock;
  TFinishSteps FFinishSteps;  // guarded by FFinishStepsLock
};

// The application state of the run: raises TExitException once it is gone.
TDesktop& Desktop();
TDesktop* DesktopOrNull();
void SetGlobalDesktop(std::unique_ptr<TDesktop> desktop);
// Frees the application state (the slot is emptied before the object goes).
void FreeGlobalDesktop();
