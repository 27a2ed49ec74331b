/*
 * Keeps the client's process-wide desktop state and moves it through start-up, pausing, account
 * changes and shutdown. Construction sets defaults and the server address; LoadParamStr must then
 * run before CheckIfRun, which reads the update flag to decide whether this run goes on.
 * GetWSDLType later fetches the service's settings page and turns it into endpoint, protocol
 * variant and feature flags. At the end a TFinishProcessesThread copies the registered finish
 * steps from the desktop, runs them and clears the partial-transfer folder. Pausing and stopping
 * go through shared flags that worker threads poll, and failures in the folder and shutdown
 * methods are logged rather than passed to the caller.
 */
#include "service/uDesktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

#include <openssl/evp.h>

#include "desktop/uMacOverlayIcon.h"
#include "desktop/uShell.h"
#include "foundation/uExceptions.h"
#include "foundation/uFoundationServices.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uLocalProc.h"
#include "foundation/uObjects.h"
#include "foundation/uParamList.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "platform/AppPlatform.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "service/uIdHTTPEx.h"
#include "service/uMyWebJax.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

const char* const AppProcessName = "Brelvo";
// Serves both as the process name to look for and as the file name of the agent beside the
// executable, so a rename must keep the two equal.
const char* const AgentProcessName = "BrelvoAgent";

// Gives the digest as lowercase hex, 32 characters for MD5's 16 bytes, or an empty string when the
// digest call fails.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // The high half of the byte comes first: 0xAF gives 'a' (10) and then 'f' (15).
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Creates a missing folder (and its parents) readable by the user alone:
// the data folder holds the account's databases and settings.
void CreatePrivateDir(const std::string& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return;
  // mkdir makes only the last folder of a path, so missing parents are made first by recursion. It
  // ends at a parent that exists, at an empty parent (a relative path) or at the root, whose
  // parent is itself.
  const fs::path parent = fs::path(dir).parent_path();
  if (!parent.empty() && parent != fs::path(dir) && !fs::exists(parent, ec))
    CreatePrivateDir(parent.string());
  // EEXIST is accepted because another thread or process may create the folder between the check
  // above and this call. A folder that already existed keeps its own mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw TCreateFolderException(dir);
}

}  // namespace

// ---- TFinishProcessesThread --------------------------------------------------

TFinishProcessesThread::TFinishProcessesThread() { ThreadCount().FinishProcesses.fetch_add(1); }

// Waiting here, while this class's part of the object still exists, keeps Execute from running on
// destroyed fields. The counter is raised in the constructor and lowered after the wait, so it
// covers the object's whole life and not just the run of Execute.
TFinishProcessesThread::~TFinishProcessesThread() {
  if (Started() && !Finished()) WaitFor();
  ThreadCount().FinishProcesses.fetch_sub(1);
}

// Works in three separately guarded stages, so that an exception in one is logged and the next
// still runs. The steps are declared outside the guards; if the first stage fails before they are
// copied, they stay empty and the checks below skip them, while the partial files are still
// removed.
void TFinishProcessesThread::Execute() {
  NameThreadForDebugging("TFinishProcessesThread");
  // The progress message of the finishing state (MSG_SET_PROCESSING_STATUS,
  // declared by the model).
  constexpr uint32_t kSetProcessingStatus = 0x401;
  TDesktop::TFinishSteps steps;
  try {
    if (const auto& post = FoundationServices().PostWindowMessage)
      post(static_cast<uintptr_t>(sourceHandle), kSetProcessingStatus, pfsFinishProcess, 1);
    TDesktop& desktop = Desktop();
    steps = desktop.GetFinishSteps();
    if (desktop.linked() && desktop.ShellIcon && desktop.ShellIcon->ShareMem)
      desktop.ShellIcon->ShareMem->SetActive(false);
  } catch (...) {
    TLog::AddCurrentException("TFinishProcessesThread.Execute");
  }
  try {
    if (steps.ReleaseHistoryThread) steps.ReleaseHistoryThread();
  } catch (...) {
    TLog::AddCurrentException("TFinishProcessesThread.Execute (1)");
  }
  try {
    if (steps.FinishTransfers) steps.FinishTransfers();
    // The transfers asked to stop leave the active lists as they end; the
    // stop flag is set, so plain sleeps.
    if (steps.ActiveTransfers) {
      // The steady clock keeps the limit right even if the system time is changed during the wait.
      const int64_t start = platform::Clock().SteadyMs();
      int uploads = 0, downloads = 0;
      steps.ActiveTransfers(uploads, downloads);
      // Polls about every 100 ms and does not sleep at all when both counts are already zero. With
      // a transfer that never ends, the loop gives up at the first poll more than 3000 ms after
      // the start.
      while (uploads > 0 || downloads > 0) {
        platform::Sleeper().SleepMs(100);
        steps.ActiveTransfers(uploads, downloads);
        // The counts are tested again after the refresh, so transfers that ended during the last
        // sleep are not logged as a forced exit.
        if ((uploads > 0 || downloads > 0) && platform::Clock().SteadyMs() - start > 3000) {
          TLog::AddException("TFinishProcessesThread.Execute", nullptr,
                             "Force exit: UActive.Count = " + std::to_string(uploads) +
                                 "; DActive.Count = " + std::to_string(downloads));
          break;
        }
      }
    }
    // The folder goes only after the wait above, which gives running transfers time to let go of
    // their partial files. The path is empty until SetUserPath has run, and then nothing is
    // deleted.
    const std::string partsDir = Desktop().Path.partsDir;
    std::error_code ec;
    if (!partsDir.empty() && fs::is_directory(partsDir, ec)) {
      fs::remove_all(partsDir, ec);
      if (ec) throw TDeleteFolderException(partsDir);
    }
  } catch (...) {
    TLog::AddCurrentException("TFinishProcessesThread.Execute");
  }
}

// ---- TDesktop ----------------------------------------------------------------

TDesktop::TDesktop() {
  FAPISettingsLoaded = false;
  _splitchecked = false;
  InProcess = false;
  ProcessingFormStatus = pfsNone;
  FAppStatus = asNormal;
  ProcessingAbortFlag.exchange(0);

  const platform::TAppVersion v = platform::GetAppVersion();
  Version = TProgramVersion{v.Major, v.Minor, v.Build};

  wsdlType = wtJax;
  // The fixed formats; numbers are written without thousands separators.
  FormatSettings.DateSeparator = '.';
  FormatSettings.TimeSeparator = ':';
  FormatSettings.ShortDateFormat = "dd.MM.yyyy";
  FormatSettings.LongDateFormat = "d MMMM yyyy";
  FormatSettings.TimeAMString.clear();
  FormatSettings.TimePMString.clear();
  FormatSettings.ShortTimeFormat = "h:mm";
  FormatSettings.LongTimeFormat = "h:mm:ss";
  FormatSettings.ThousandSeparator = '\0';

  // The built-in host, or the one "host.txt" beside the executable names.
  GetServerPort(fs::path(platform::AppPlatform().ExecutablePath()).parent_path().string());
  OSType = platform::GetOSVersion();
  // This is only the first form of the identifier: AddInstallationId extends it and hashes it
  // again once the user folder is known.
  volumeSN = platform::GetVolumeSN(platform::AppPlatform().ExecutablePath());
  volumeSNMD5 = Md5Hex(volumeSN);
  // Builds its text from Version, so it has to come after the version is set above.
  InitSignUpParam();
}

TDesktop::~TDesktop() = default;

// Makes the machine identifier unique to this installation with an id kept in the user folder.
// Path.userDir must be set first, and the method is meant for one call per process, since each
// call appends to volumeSN again.
void TDesktop::AddInstallationId() {
  const fs::path file = fs::path(Path.userDir) / "computer.id";
  std::string id;
  {
    std::ifstream in(file);
    std::getline(in, id);
  }
  // A missing file leaves id empty, so it takes the same way as a damaged one. Only exactly 32
  // lowercase hex digits pass; a shorter text or one with capitals is replaced by a new id.
  const bool valid = id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!valid) {
    std::random_device rd;
    static const char* const kHex = "0123456789abcdef";
    id.clear();
    for (int i = 0; i < 32; ++i) id += kHex[rd() % 16];
    // The id is written to a temporary file that is then renamed over the real one, so a reader
    // finds either the former content or the new one. The inner block closes the stream, and so
    // flushes it, before the mode is set and the file renamed.
    const fs::path tmp = file.string() + ".tmp~";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << id << "\n";
    }
    ::chmod(tmp.c_str(), 0600);
    std::error_code ec;
    fs::rename(tmp, file, ec);
    // A failed rename is only logged: the new id still serves this run, but the next run will not
    // find it.
    if (ec) TLog::AddText("Unable to store " + file.string() + ": " + ec.message(), "TDesktop.AddInstallationId");
  }
  // A serial "AB12" with the id "0f…" becomes "AB12-0f…". The hash has to be taken again because
  // it covers the whole text.
  volumeSN += "-" + id;
  volumeSNMD5 = Md5Hex(volumeSN);
}

void TDesktop::InitSignUpParam() {
  // The version without build and separators ("12" for 1.2.x).
  signUpParam = "!!!sync" + std::to_string(Version.MajorVer) + std::to_string(Version.MinorVer) +
                "0" + "!!:";
}

void TDesktop::SetAppStatus(TApplicationStatus value) {
  if (FAppStatus.load() == value) return;
  FAppStatus = value;
}

// A pause in force or a pending login is left as it is, so a second Pause cannot change the
// lockResume chosen by the first. The flag is only recorded here; Resume clears it without testing
// it.
void TDesktop::Pause(bool LockResume) {
  const TApplicationStatus s = FAppStatus.load();
  if (s == asPaused || s == asWaitForLogin) return;
  SetPaused(true);
  lockResume = LockResume;
}

void TDesktop::Resume() { SetPaused(false); }

void TDesktop::SetPaused(bool value) {
  if (value) {
    SetAppStatus(asPaused);
  } else {
    // Unpausing leads to asNormal from whatever status was held, and drops the lock so that it
    // does not carry over into a later pause.
    SetAppStatus(asNormal);
    lockResume = false;
  }
}


// Blocks the calling worker while the status is paused. The status is read again once per round of
// 2000 ms, split into 40 steps of 50 ms with a stop check before each, so a resume may take up to
// about two seconds to be noticed while a stop is checked far sooner.
void TDesktop::WaitIfPaused() {
  constexpr int64_t kPauseMs = 2000;
  constexpr int64_t kStepMs = 50;
  while (GetPaused()) {
    for (int64_t left = kPauseMs; left > 0; left -= kStepMs) {
      CheckStopProcess(true, false);
      platform::Sleeper().SleepMs(std::min(left, kStepMs));
    }
  }
}

// Ties the database error handler to the linked state. Setting the value already held does
// nothing, and without an open database only the flag changes, so the database must be open before
// linking for errors to reach OnDBError. The handler captures this object and must be removed, by
// unlinking, before the desktop is destroyed.
void TDesktop::SetLinked(bool value) {
  if (FLinked.load() == value) return;
  FLinked = value;
  TSQLiteDB* db = DBOrNull();
  if (!db) return;
  if (value) {
    db->SetDBErrorHandler([this](int code, const std::string& text, const std::string& query) {
      OnDBError(code, text, query);
    });
  } else {
    db->SetDBErrorHandler(nullptr);
  }
}

// Reacts only to corruption the database confirms, and only while linked and not stopping; other
// errors return without effect. The exception built here is logged and never thrown, since the
// caller is the database layer's error report.
void TDesktop::OnDBError(int ErrorCode, const std::string& /*ErrorText*/,
                         const std::string& /*Query*/) {
  try {
    if (!linked() || stopProcess.load()) return;
    TSQLiteDB* db = DBOrNull();
    if (!db || !db->IsConfirmedCorruption(ErrorCode)) return;
    TDBException e("Critical DB exception");
    TLog::AddException("TDesktop.OnDBError", &e);
    // The binding holds its connection lock while it reports: queue the
    // unlink instead of waiting for the main thread.
    auto unlink = OnCriticalDBError;
    // The queued call holds its own copy of the callback and not this object, so it does not
    // depend on the desktop still existing when it runs.
    if (unlink) platform::Queue([unlink] { unlink(); });
  } catch (...) {
    TLog::AddCurrentException("TDesktop.OnDBError");
  }
}


std::string TDesktop::AccountDir(const std::string& login) const {
  return (fs::path(Path.userDir) / login).string();
}

// Switches the paths to the account's folder, creates the folders and drops what is left of
// partial transfers. Failures are logged and not reported, and the paths are set first, so they
// name the new account even when creating a folder fails.
void TDesktop::SetUserPath(const std::string& login) {
  try {
    const std::string dir = AccountDir(login);
    const std::string parts = (fs::path(dir) / "incompleted").string();
    // The paths are read by the account's running threads: written only
    // when another account's folder takes their place.
    if (Path.myUserDir != dir) Path.myUserDir = dir;
    if (Path.partsDir != parts) Path.partsDir = parts;
    CreatePrivateDir(Path.userDir);
    CreatePrivateDir(Path.myUserDir);
    std::error_code ec;
    if (fs::is_directory(Path.partsDir, ec)) {
      // Partial files from before are discarded, and the folder is not made again here. A failure
      // throws to the handler below, which also skips the shell icon.
      fs::remove_all(Path.partsDir, ec);
      if (ec) throw TDeleteFolderException(Path.partsDir);
    }
    InitShellIcon();
  } catch (...) {
    TLog::AddCurrentException("TDesktop.SetUserPath");
  }
}

void TDesktop::InitShellIcon() {
  // Made once and kept: a later account change reuses the same object, which is why it is given
  // the common user folder and not the account's.
  if (!ShellIcon) ShellIcon = std::make_unique<TShellIcon>(Path.userDir, OnCreateOverlayIcon);
}

void TDesktop::SetStopProcess() {
  // The flag is raised before the file is written, so threads of this process see the stop even if
  // the file cannot be created.
  stopProcess = true;
  try {
    const std::string flag = (fs::path(Path.userDir) / CloseFlagFileName).string();
    // Opening the stream is all that is needed: the file is an empty marker.
    std::ofstream out(flag, std::ios::trunc | std::ios::binary);
    if (!out) throw TLocalException("Cannot create the close flag", flag);
  } catch (...) {
    TLog::AddCurrentException("TDesktop.SetStopProcess");
  }
}

void TDesktop::FinishProcesses(bool ToExit, bool ToUpdate, bool Wait, intptr_t SourceHandle,
                               std::function<void(platform::TThread*)> OnTerminate) {
  try {
    auto thread = std::make_unique<TFinishProcessesThread>();
    // Ownership follows Wait. When waiting, the unique_ptr deletes the thread after WaitFor, so
    // the thread must not free itself; otherwise it frees itself and the pointer is released
    // before Start, because the object may be gone as soon as it runs. The fields are filled
    // before Start so that Execute sees them.
    thread->FreeOnTerminate = !Wait;
    thread->toExit = ToExit;
    thread->toUpdate = ToUpdate;
    thread->sourceHandle = SourceHandle;
    thread->OnTerminate = std::move(OnTerminate);
    if (Wait) {
      thread->Start();
      thread->WaitFor();
    } else {
      // From here the thread owns itself.
      thread.release()->Start();
    }
  } catch (...) {
    TLog::AddCurrentException("TDesktop.FinishProcesses");
  }
}

void TDesktop::SetFinishSteps(TFinishSteps steps) {
  std::lock_guard<std::mutex> g(FFinishStepsLock);
  FFinishSteps = std::move(steps);
}

// Returns a copy made under the lock, so the finishing thread runs the steps without holding it
// and a concurrent SetFinishSteps cannot change them midway.
TDesktop::TFinishSteps TDesktop::GetFinishSteps() const {
  std::lock_guard<std::mutex> g(FFinishStepsLock);
  return FFinishSteps;
}

void TDesktop::LoadParamStr(const TParamList& params) {
  afterUpdate = params.HasParam("-afterUpdate");
  // An update counts as an installation too, so "-afterUpdate" alone sets both flags.
  afterInstall = afterUpdate || params.HasParam("-install");
  addToStartup = params.HasParam("-runOnStartup");
  if (params.HasParam("-lng")) runLanguage = params.Value("-lng");
  if (params.HasParam("-usemac")) macAddress = TLocalProc::GetMACAddress();
}

// True means that this run is to end, either because another instance is active or because the
// agent has been started in its place. False lets start-up go on, and is also the answer when a
// check throws before a launch succeeds.
bool TDesktop::CheckIfRun() {
  bool result = false;
  try {
    platform::IAppPlatform& pf = platform::AppPlatform();
    const std::vector<std::string> args = pf.CommandLine();

    // Counts only as the first argument with the disk to unmount right after it. This branch
    // excludes the wait for an earlier instance below.
    if (args.size() >= 2 && args[0] == "-install") {
      pf.SetAutoRun(true);
      pf.UnmountInstallDisk(args[1]);
    } else if (afterUpdate) {
      // The previous instance may still be ending after the update.
      constexpr int kChecks = 60;
      bool running = true;
      // Up to 60 checks with a one-second sleep between them, so 59 sleeps at most; the first
      // check that finds no other instance ends the wait at once.
      for (int i = 1; i <= kChecks; ++i) {
        running = pf.IsDuplicateProcess(AppProcessName);
        if (!running) break;
        if (i < kChecks) platform::Sleeper().SleepMs(1000);
      }
      // The message does not end the run by itself: the general duplicate check that follows does
      // so if the other instance is still there.
      if (running)
        pf.MessageBox(Translation()->Errors.secondInstance, "Brelvo",
                      "58F914A0-AEB3-48DA-A58F-B23724414E30");
    }

    if (TParamList(args).HasParam("-is_duplicate") || pf.IsDuplicateProcess(AppProcessName)) {
      pf.BrowseFolder(pf.GetSyncFolderPath());
      pf.TerminateApplication();
      return true;
    }

    if (!pf.IsDuplicateProcess(AgentProcessName)) {
      // The agent lies beside the program: it is started to watch a new
      // run, and this one ends.
      const std::string agent = (fs::path(pf.ExecutablePath()).parent_path() / AgentProcessName).string();
      std::error_code ec;
      // An agent that is absent or not executable is no error; the program then simply runs
      // without starting it.
      if (fs::is_regular_file(agent, ec) && ::access(agent.c_str(), X_OK) == 0) {
        TLog::AddText("Process run: " + agent);
        // This run is given up only after the agent has been launched, so a failed launch leaves
        // the user with a running program.
        if (pf.ShellExecute(agent, {"-runFromContextMenu"})) {
          pf.TerminateApplication();
          result = true;
        } else {
          TLog::AddText("Unable to start " + agent, "TDesktop.CheckIfRun");
        }
      }
    }
  } catch (...) {
    TLog::AddCurrentException("TDesktop.CheckIfRun");
  }
  return result;
}

// ---- endpoint and server-side settings

void TDesktop::GetServerPort(const std::string& exeDir) {
  // The defaults are set first, so a host file that names no server leaves a complete
  // configuration. With an override, the search server is derived from the same host to keep the
  // two together.
  Server = DefaultAPIHost;
  Port.clear();
  SearchServer = DefaultSearchServer;
  const RHostOverride o = ReadHostFile(exeDir + "/" + HostFileName);
  if (o.Server.empty()) return;
  Server = o.Server;
  SearchServer = SearchServerFor(o.Server);
  Port = o.Port;
  // A loopback host (the local stand-in of the service) has no TLS.
  if (IsLoopbackURL(ServerBaseURL(Server, Port))) AllowSSLFromAPI = false;
}

std::string TDesktop::GetAPISettings() {
  const std::string url =
      CheckServiceSSL(ServerBaseURL(Server, Port) + APISettingsPath, AllowSSLFromAPI);
  TIdHTTPEx http;
  http.IOHandler = std::make_unique<TIdSSLIOHandlerSocketOpenSSLEx>();
  // With redirects off, a 302 comes back as a plain response code and fails the 200 to 299 test
  // below, so settings are taken only from the address that was asked.
  http.HandleRedirects = false;
  http.ApplyProxy(CurrentProxy());
  std::string body = http.Get(url);
  const int code = http.ResponseCode();
  if (code < 200 || code > 299)
    throw EIdHTTPProtocolException(code, "HTTP " + std::to_string(code) + " from " + HostPartOfURL(url),
                                   body);
  return body;
}

// Applies the settings page to the desktop. In general an empty value means the page does not set
// that key and the current value stays, so repeated calls build on the state left by earlier ones.
void TDesktop::ApplyAPISettings(const std::string& page) {
  const std::string ver = TMyProc::VersionToStr(Version, false, false, false);
  const std::string& src = SettingsSource;
  auto get = [&](const char* name) { return GetValue2(page, name, ver, src); };
  std::string v;
  if (!(v = get("update.old")).empty()) UpdateSettings.oldUpdate = StrToBoolDefFalse(v);
  // The link is looked up only in this mode; if the page gives none, the default download page
  // replaces any earlier link.
  if (UpdateSettings.oldUpdate) {
    v = get("update.link");
    UpdateSettings.link = v.empty() ? DefaultDownloadPage : v;
  }
  if (!(v = get("send.logs")).empty()) SendLogsToServer = StrToBoolDefFalse(v);
  // The page may ask for https; it may not switch it off.
  if (!(v = get("api.via.https")).empty()) {
    if (StrToBoolDefFalse(v))
      AllowSSLFromAPI = true;
    else if (AllowSSLFromAPI)
      TLog::AddText("The service's settings ask for plain http; https stays on");
  }
  if (!(v = get("google.send.event")).empty()) GASendEvent = StrToBoolStrict(v);
  if (!(v = get("google.send.exception")).empty()) GASendException = StrToBoolStrict(v);
  // The general id fills all three fields and must come before the two special ones, which then
  // override it. With a general id "A" and an event id "B", events use "B" and exceptions use "A".
  if (!(v = get("google.tracking.id")).empty())
    GASendTrackingID = GASendEventTrackingID = GASendExceptionTrackingID = v;
  if (!(v = get("google.tracking.id.event")).empty()) GASendEventTrackingID = v;
  if (!(v = get("google.tracking.id.exception")).empty()) GASendExceptionTrackingID = v;
  if (!(v = get("google.app.name")).empty()) GASendAppName = v;
  if (!(v = get("google.filter")).empty()) GASendFilter = v;
  if (!(v = get("critical.update")).empty()) UpdateSettings.criticalUpdate = SameText(v, "true");
  if (!(v = get("downtime")).empty()) Downtime = StrToBoolDefFalse(v);
  // Tests the stored flag and not just the page's value, so downtime still in force from an
  // earlier page gets its message renewed. Without a message from the page the translated default
  // is used, or the English text when no translation is loaded.
  if (Downtime) {
    v = get("downtime.message");
    if (v.empty()) {
      auto t = Translation();
      v = t ? t->ServerMessages.DowntimeMessageDef
            : "Brelvo is down for maintenance. We expect to be back soon. Thank you for your patience.";
    }
    DowntimeMessage = v;
  }
  if (!(v = get("media.search")).empty() && OnMediaSearch) OnMediaSearch(StrToBoolDefFalse(v));
  if (!(v = GetValue_OLD(page, "endpoint", ver)).empty()) {
    if (IsEndpointAllowed(v, ServiceDomains, Server))
      apiAddr = v;
    else
      TLog::AddText("The service's settings name an endpoint outside the service; ignored");
  }
  // Without a variant the type set before the call stays, while an unknown name selects wtJax:
  // "axis2" gives wtAxis2 and "other" gives wtJax.
  if (!(v = GetValue_OLD(page, "variant", ver)).empty()) {
    if (v == "axis1")
      wsdlType = wtAxis;
    else if (v == "axis2")
      wsdlType = wtAxis2;
    else
      wsdlType = wtJax;
  }
}

// Loads the settings once per process, trying up to five times, and returns whether they are
// loaded. The lock is held throughout, waits included, so a second caller blocks until the first
// is done and then returns by the loaded flag.
bool TDesktop::GetWSDLType() {
  static std::mutex settingsLock;
  std::lock_guard<std::mutex> g(settingsLock);
  if (FAPISettingsLoaded) return true;
  apiAddrDefault = ServerBaseURL(Server, Port) + "/" + DefaultEndpointPath;
  // The default address holds until the settings page names an endpoint that is accepted.
  apiAddr = apiAddrDefault;
  for (int32_t attempt = 1; attempt <= 5; ++attempt) {
    try {
      // Reset on each attempt, because an earlier one may have failed after applying a variant.
      wsdlType = wtJax;
      CheckAllConnectionFlags(attempt, apiAddrDefault, true, true, false);
      ApplyAPISettings(GetAPISettings());
      // Has to follow ApplyAPISettings, which may have replaced apiAddr.
      HistoryAddr = BuildHistoryAddr(Server, apiAddr);
      FAPISettingsLoaded = true;
      // Runs while the settings lock is held, and that mutex is not recursive, so the handler must
      // not call GetWSDLType on this thread.
      if (OnAPISettingsLoaded) OnAPISettingsLoaded();
      return true;
    } catch (std::exception& e) {
      TLog::AddException("TDesktop.GetWSDLType", &e, "attempt=" + std::to_string(attempt));
      // A fault classed as final ends the attempts at once; after others there is a pause, except
      // after the fifth, where nothing is left to wait for.
      if (CheckAPIException(e) == TFaultClass::fcFinal) break;
      if (attempt < 5) TMyProc::MySleep(10000, 50, false);
    }
  }
  return false;
}

bool TDesktop::IsToSplit() {
  if (_splitchecked) return _toSplit;
  _toSplit = false;
  return false;
}

void TDesktop::DeleteFileNameFromUrl(const std::string& url, std::string& out) const {
  // The leading :: selects the free function of the same name; without it the lookup would stop at
  // this two-argument member.
  out = ::DeleteFileNameFromUrl(url);
}

void TDesktop::ExtractServerFromUrl(const std::string& url, std::string& out) const {
  out = ::ExtractServerFromUrl(url);
}

// ---- the accessors ----------------------------------------------------------------

TDesktop& Desktop() { return static_cast<TDesktop&>(Runtime().State.GetOrExit()); }
// The cast is unchecked and relies on SetGlobalDesktop, which accepts only a TDesktop. A null
// state stays null through the cast, so callers must test the result.
TDesktop* DesktopOrNull() { return static_cast<TDesktop*>(Runtime().State.Get()); }
// Ownership passes to the runtime state here.
void SetGlobalDesktop(std::unique_ptr<TDesktop> desktop) { Runtime().State.Set(std::move(desktop)); }
void FreeGlobalDesktop() { Runtime().State.Free(); }

// Replaces the progress window and returns a pointer that stays owned by ProcessingForm: callers
// must not delete it, and the next call destroys the window behind it. Null means the opening was
// cancelled, no window factory is set or the factory made no window.
IProcessingWindow* TDesktop::OpenProcessingForm(TProcessingFormStatus status, bool showProgress) {
  try {
    // An abort requested beforehand stops the opening and leaves the flag set, so further calls
    // return null as well until it is cleared elsewhere.
    if (ProcessingAbortFlag.load() != 0) return nullptr;
    ProcessingForm.reset();
    if (!OnCreateProcessingForm) return nullptr;
    ProcessingForm = OnCreateProcessingForm(status, showProgress);
    if (!ProcessingForm) return nullptr;
    // The flag is read a second time because a cancel may arrive while the factory runs. In that
    // case the request is used up by clearing the flag, and the next opening can go ahead.
    if (ProcessingAbortFlag.load() == 0) {
      ProcessingForm->ShowInFront();
      return ProcessingForm.get();
    }
    // Cancelled while the window was made.
    ProcessingAbortFlag.exchange(0);
    ProcessingForm->CloseWindow();
    ProcessingForm.reset();
    return nullptr;
  } catch (...) {
    TLog::AddCurrentException("TDesktop.OpenProcessingForm");
    // Logged and then passed on, so the caller can tell a failure from a cancelled opening, which
    // returns null.
    throw;
  }
}
