/*
 * Runs calls to the service inside a common frame that checks the connection, adds the
 * credentials, sends the request, sorts failures into classes and tries up to five times. The
 * frame options, looked up by operation name, decide what is checked beforehand and how a failure
 * is reported. Credentials and proxy settings come from installed providers, and an epoch counter
 * lets the frame notice that the credentials changed while a request was under way. The lock
 * csMyWeb covers the exchange and the current connection object, but is not held by the frame
 * during connection checks or pauses between attempts.
 */
#include "service/uMyWebJax.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "service/soap/uSoapTypes.h"
#include "service/uDesktop.h"
#include "service/uServerSettings.h"
#include "service/uZInetCheck.h"
#include "texts/uTranslation.h"

namespace {

// Held just long enough to copy or replace a provider, never while one runs, so a provider may
// take its time or call back into these functions.
std::mutex GProviderLock;
TCredentialsProvider GCredentials;               // guarded by GProviderLock
std::function<TProxySettings()> GProxy;          // guarded by GProviderLock

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Never let the password reach the log, even when a reply echoes it.
void ScrubSecrets(std::exception& e) {
  // The message can be replaced on the program's own Exception type, so the others are left as
  // they are.
  auto* ex = dynamic_cast<Exception*>(&e);
  if (!ex) return;
  const std::string password = CurrentCredentials().Password;
  // An empty search text would match at every position.
  if (password.empty()) return;
  std::string m = ex->Message();
  bool changed = false;
  // The search resumes after the three stars, so a password made of stars cannot match its own
  // replacement for ever. With password "ab", "xabyab" becomes "x***yab", the search goes on at 4,
  // and the result is "x***y***".
  for (size_t p = m.find(password); p != std::string::npos; p = m.find(password, p + 3)) {
    m.replace(p, password.size(), "***");
    changed = true;
  }
  if (changed) ex->SetMessage(m);
}

}  // namespace

void SetCredentialsProvider(TCredentialsProvider provider) {
  std::lock_guard<std::mutex> g(GProviderLock);
  GCredentials = std::move(provider);
}

namespace {
std::mutex GChangeLock;
std::condition_variable GChangeEnded;
// A count, not a flag, since several TCredentialsChange objects may be alive at once.
int32_t GCredentialChanges = 0;               // changes under way; guarded by GChangeLock
std::atomic<uint64_t> GCredentialEpoch{0};    // changes ended
}  // namespace

RServiceCredentials CurrentCredentials() {
  TCredentialsProvider p;
  {
    std::lock_guard<std::mutex> g(GProviderLock);
    p = GCredentials;
  }
  // Read before the provider is asked. If a change ends in between, the new credentials carry the
  // old epoch, which costs a needless resend at worst; the other order could give old credentials
  // the new epoch and hide the change.
  const uint64_t epoch = GCredentialEpoch.load();
  RServiceCredentials c = p ? p() : RServiceCredentials{};
  c.Epoch = epoch;
  return c;
}

// Marks a change as under way for as long as the object lives, so create it before touching the
// credentials and let it go once they are in place.
TCredentialsChange::TCredentialsChange() {
  std::lock_guard<std::mutex> g(GChangeLock);
  ++GCredentialChanges;
}

TCredentialsChange::~TCredentialsChange() {
  {
    std::lock_guard<std::mutex> g(GChangeLock);
    // Both counters move under one lock, so a waiter that sees no change under way also sees the
    // new epoch.
    ++GCredentialEpoch;
    --GCredentialChanges;
  }
  GChangeEnded.notify_all();
}

// Tells whether a request refused with the used credentials is worth repeating. It first waits for
// a change under way, at most 600 steps of 100 ms, about a minute. Having waited at all counts as
// changed, even if the values turn out equal.
bool CredentialsChangedSince(const RServiceCredentials& used) {
  bool waited = false;
  {
    std::unique_lock<std::mutex> g(GChangeLock);
    // Another thread's work, so real time: in steps, to see the program stop.
    for (int32_t step = 0; step < 600 && GCredentialChanges > 0 && !CheckStopProcess(false, false); ++step) {
      // Releases GChangeLock while waiting; otherwise the destructor of TCredentialsChange could
      // not get in to end the change.
      GChangeEnded.wait_for(g, std::chrono::milliseconds(100));
      waited = true;
    }
  }
  const RServiceCredentials now = CurrentCredentials();
  return waited || now.Epoch != used.Epoch || now.Login != used.Login || now.Password != used.Password;
}

void SetProxyProvider(std::function<TProxySettings()> provider) {
  std::lock_guard<std::mutex> g(GProviderLock);
  GProxy = std::move(provider);
}

// Copies the provider under the lock and calls it outside, as CurrentCredentials does. Without a
// provider the settings are the defaults.
TProxySettings CurrentProxy() {
  std::function<TProxySettings()> p;
  {
    std::lock_guard<std::mutex> g(GProviderLock);
    p = GProxy;
  }
  return p ? p() : TProxySettings{};
}

// The parts are joined in a fixed order: login "ann", computer "pc" and device "7" give
// "ann||pc||7".
std::string BuildIdentityArg(const RServiceCredentials& c, const std::string& deviceId) {
  return c.Login + "||" + c.ComputerName + "||" + deviceId;
}

std::string BuildPasswordArg(const RServiceCredentials& c, const std::string& signUpParam) {
  return signUpParam + c.Password;
}

namespace {

// The frame variations, by operation. Each entry is checked against the
// service interface when this file is built.
constexpr TServiceOperation kWaitPause[] = {
    "checkCreateFile", "createUploadSessionKey", "getFiles", "getDirs", "getHistoryFromId",
    "getNewFileDataCenter", "getUploadFormUrl", "simpleUploadStart", "simpleUploadStarts",
    "uploadFinishFile", "uploadStartedFileExists", "uploadStartFile", "uploadStartFileUpdate"};
// For these the pre-check does not call TestNeedReLogin, so they can run while a sign-in is still
// needed.
constexpr TServiceOperation kSkipReLogin[] = {"signup", "signupWithName", "verifyEmail"};
// Goes straight to the exchange, without a connection check, on each attempt.
constexpr TServiceOperation kNoPreCheck[] = {"getHistoryLastId"};
// A failed pre-check ends these at once with frFailed; for other checked operations it counts as a
// failed attempt and is retried.
constexpr TServiceOperation kGuardPreCheck[] = {"getFiles", "getDirs", "simpleUploadStarts", "getResumableInfo"};
// These are sent with both credential arguments empty, so the resend after changed credentials
// does not apply to them.
constexpr TServiceOperation kNoCredentials[] = {
    "getCurrentUploaderVersion", "getNotOwnedSizeLimit", "getOperationDescriptions",
    "getOwnedSizeLimit", "getToolList", "getToolUrl", "getToolVersion", "getUploadFormUrl",
    "hasRightUpload", "signup", "signupWithName"};
// For these a reply without an XML document is reported as frEmptyReply instead of being retried.
constexpr TServiceOperation kEmptyReplyOk[] = {
    "deleteFile", "deleteFiles", "deleteFolder", "deleteFolders", "downloadFinished",
    "markSynchronized", "restoreFile", "restoreFiles", "restoreFolders", "syncFinished",
    "uploadCancelFile"};
// A permission fault is passed on to the caller at once; operations not listed here try again.
constexpr TServiceOperation kRaisePermission[] = {
    "createNewFolder", "deleteFile", "deleteFiles", "deleteFolder", "deleteFolders",
    "pasteFilesDirs", "renameFile", "renameFileEx", "renameFolder", "renameFolderEx",
    "uploadStartFileUpdate"};
// A final fault is thrown with its own message instead of being returned as frFinalFault.
constexpr TServiceOperation kRaiseUnknownFault[] = {"getAccountInfo"};
// When the attempts run out these throw TExecuteException, so their callers must be ready to catch
// it.
constexpr TServiceOperation kFinalRaise[] = {
    "checkCreateFile", "createNewFolder", "createUploadSessionKey", "deleteFile", "deleteFiles",
    "deleteFolder", "deleteFolders", "getAccountInfo", "getAllFolders", "getDirectLink",
    "getFileDownloadLink", "getFilePropertiesInfo", "getFreeSpace", "getHistoryLastId",
    "getNewFileDataCenter", "getRoot", "getToolUrl", "getToolVersion", "getUploadFormUrl",
    "isVerified", "login", "pasteFilesDirs", "renameFile", "renameFileEx", "renameFolder",
    "renameFolderEx", "setFileDescription", "setFileDescriptionOnly", "setFileTags",
    "setForPublisherOnly", "signup", "signupWithName", "simpleUploadStarts", "unInviteDirectory",
    "uploadStartFile", "uploadStartFileUpdate", "verifyEmail"};
// The frame adds no closing message for these, though the failed attempts are logged as usual.
constexpr TServiceOperation kFinalQuiet[] = {
    "acceptInviteForDirectory", "acceptInviteForFile", "changePassword", "checkSharedDirAccess",
    "findActiveInvitesForDirectory", "findActiveInvitesForFile", "findInvitedMembersForDirectory",
    "getActiveInvitesForUser", "getFileVersions", "getSharedDirsByInvitedEmail",
    "getSharedDirSize", "restoreFileFromVersion", "restoreFolder", "startSharingForDir",
    "startSharingForDirEx", "startSharingForFile", "unInviteDirectoryForAll"};
constexpr TServiceOperation kFinalLogExecute[] = {"getItems"};

template <size_t N>
bool Listed(const TServiceOperation (&list)[N], TServiceOperation op) {
  for (TServiceOperation o : list)
    if (o == op) return true;
  return false;
}

}  // namespace

// Looks the operation up in each table. "deleteFile", for example, is sent with credentials,
// accepts an empty reply, raises on a permission fault and raises at the end. An operation in none
// of the three Final tables keeps the default Final of TFrameOptions.
TFrameOptions FrameOptionsFor(TServiceOperation op) {
  TFrameOptions o;
  o.WaitPause = Listed(kWaitPause, op);
  o.SkipReLogin = Listed(kSkipReLogin, op);
  o.NoPreCheck = Listed(kNoPreCheck, op);
  o.GuardPreCheck = Listed(kGuardPreCheck, op);
  o.WithCredentials = !Listed(kNoCredentials, op);
  o.EmptyReplySuccess = Listed(kEmptyReplyOk, op);
  o.RaiseOnPermission = Listed(kRaisePermission, op);
  o.RaiseOnUnknownFault = Listed(kRaiseUnknownFault, op);
  if (Listed(kFinalRaise, op))
    o.Final = TFinalFailure::ffRaise;
  else if (Listed(kFinalQuiet, op))
    o.Final = TFinalFailure::ffQuiet;
  else if (Listed(kFinalLogExecute, op))
    o.Final = TFinalFailure::ffLogExecute;
  return o;
}

// Sorts a failure for Execute and acts on it too: it may ask for a new sign-in, rewrite the
// message or switch the API address. Call it once per failure for that reason. The tests run in
// order and the first match wins.
TFaultClass CheckAPIException(std::exception& e) {
  if (auto* fault = dynamic_cast<ERemotableException*>(&e)) {
    const std::string m = fault->Message();
    // Server-side timeouts and runtime errors arrive as faults but say nothing about the request,
    // so they are retried.
    if (Contains(m, "DBTimeoutException") || Contains(m, "java.lang.RuntimeException") ||
        Contains(m, "FileByParentDirCache semaphore wait timeout"))
      return TFaultClass::fcTransient;
    // Matches at the start of the message, so a fault that merely mentions these words further on
    // is not taken for a refusal.
    if (m.rfind("Permission denied", 0) == 0) return TFaultClass::fcPermissionDenied;
    if (CheckNeedLogin(m)) {
      OnNeedReLogin(rlRelogin);
      return TFaultClass::fcReLogin;
    }
    if (CheckAccRemoved(m)) {
      OnNeedReLogin(rlAccRemoved);
      return TFaultClass::fcReLogin;
    }
    if (CheckNeedVerifyEmail(m)) {
      OnNeedReLogin(rlVerify);
      fault->SetMessage(FormatText(Translation()->Errors.verifyEmailExt, {CurrentCredentials().Login}));
      return TFaultClass::fcReLogin;
    }
    return TFaultClass::fcFinal;
  }
  if (auto* http = dynamic_cast<EIdHTTPProtocolException*>(&e); http && http->ErrorCode == 404) {
    TDesktop* d = DesktopOrNull();
    // A 404 from an address other than the default one puts the default back. Once the default is
    // in use the test fails and a 404 is an ordinary transient error, so the switch cannot repeat
    // endlessly.
    if (d && d->apiAddr != d->apiAddrDefault) {
      d->apiAddr = d->apiAddrDefault;
      return TFaultClass::fcFallbackSwitched;
    }
  }
  // Failures that are not faults from the service, such as a lost connection, end up here and are
  // tried again.
  return TFaultClass::fcTransient;
}

// Returns normally when the request may go ahead and throws otherwise. Stop, sign-in and pause are
// dealt with before the network is tested, and stop is asked again at the end because the steps
// between may take long.
void CheckAllConnectionFlags(int32_t attempt, const std::string& url, bool inThread,
                             bool skipPause, bool skipReLogin) {
  try {
    CheckStopProcess(true, false);
    if (!skipReLogin) TestNeedReLogin(inThread);
    if (!skipPause) TestAppPaused(inThread);
    if (url.empty()) throw TConnectException("Empty URL");
    TDesktop* d = DesktopOrNull();
    const std::string apiAddr = d ? d->apiAddr : std::string();
    const bool otherHost = d && !SameText(HostPartOfURL(apiAddr), HostPartOfURL(url));
    // The service's own host is tested when it is marked unreachable or from the third attempt on;
    // another host is tested from the third attempt on. A first try to a reachable service thus
    // costs no extra round trip.
    const bool test = otherHost ? attempt > 2 : (!IsServiceReachable() || attempt > 2);
    if (test) {
      const TProxySettings proxy = CurrentProxy();
      bool ok = TestInetConnection(proxy, inThread, attempt, CheckServiceSSL(url, false), otherHost,
                                   nullptr, 20000);
      if (!ok) {
        CheckStopProcess(true, false);
        // When another host fails, the API host is tested to find out where the trouble lies. If
        // that test leaves waited false, the other host is blamed and the call fails; otherwise
        // the request goes ahead.
        if (otherHost) {
          bool waited = false;
          TestInetConnection(proxy, inThread, attempt, CheckServiceSSL(apiAddr, false), false,
                             &waited, 20000);
          if (!waited) throw TConnectException("Ping timeout: " + HostPartOfURL(url));
        }
      }
    }
    CheckStopProcess(true, false);
  } catch (const std::exception& e) {
    TLog::AddException("CheckAllConnectionFlags", &e);
    // Turned into a connection error so that callers handle it like other network failures; other
    // exceptions keep their type.
    if (dynamic_cast<const EExternal*>(&e)) throw TConnectException(e.what());
    throw;
  }
}

TMyWebJax::TMyWebJax() = default;

TMyWebJax::~TMyWebJax() {
  // Waits for a call in progress.
  std::lock_guard<std::recursive_mutex> g(csMyWeb);
}

std::string TMyWebJax::ApiAddr() const {
  std::lock_guard<std::recursive_mutex> g(csMyWeb);
  return apiAddr;
}

// Creates the connection on first use. The caller gets a shared pointer, so the object outlives a
// replacement made by GetDesktopApp meanwhile. csMyWeb must be recursive, because GetDesktopApp
// locks it again.
std::shared_ptr<THTTPRIO> TMyWebJax::web() {
  std::lock_guard<std::recursive_mutex> g(csMyWeb);
  if (!_web) GetDesktopApp(apiAddr, nullptr);
  return _web;
}

// Replaces the connection, reusing rio when one is given. A configured server other than the
// default host takes the place of the host in addr, while the path is kept.
void TMyWebJax::GetDesktopApp(const std::string& addr, std::shared_ptr<THTTPRIO> rio) {
  std::string address = addr;
  TDesktop* d = DesktopOrNull();
  if (d && !d->Server.empty() && d->Server != DefaultAPIHost) {
    std::string path;
    size_t sep = addr.find("://");
    size_t slash = addr.find('/', sep == std::string::npos ? 0 : sep + 3);
    if (slash != std::string::npos) path = addr.substr(slash);
    if (path.empty()) path = std::string("/") + FallbackEndpointPath;
    address = ServerBaseURL(d->Server, d->Port) + path;
  }
  const bool ssl = ServiceUsesSSL(address, d ? d->AllowSSLFromAPI : true);
  std::lock_guard<std::recursive_mutex> g(csMyWeb);
  apiAddr = CheckSSL(address, ssl);
  // Dropped before the new one is made; if that throws, _web stays empty and the next web() builds
  // it again from apiAddr.
  _web.reset();
  _web = GetDesktopAppJax2(false, address, std::move(rio), ssl, CurrentProxy());
}

// Tells an outage from a real answer by sending one plain call directly, not through Execute,
// which would bring in its retries and this very question again.
bool TMyWebJax::ServiceFaultsEveryCall(const std::string& methodName) {
  // A question about no item and no account (so it holds before sign-in
  // too): a fault to it as well is no answer about the failed call.
  if (methodName == "getOwnedSizeLimit") return false;
  try {
    std::lock_guard<std::recursive_mutex> g(csMyWeb);
    web()->getOwnedSizeLimit();
    return false;
  } catch (const ERemotableException&) {
    return true;
  } catch (const std::exception&) {
    return false;  // no answer at all says nothing about the fault
  }
}

// Returns frOk after a successful exchange, and otherwise a result or an exception as opt demands.
// specific sees a failure before the general handling does and ends the call by returning true.
// The exchange may run several times, so it must cope with being repeated.
TMyWebJax::TFrameResult TMyWebJax::Execute(const std::string& methodName, const TFrameOptions& opt,
                                           const TExchange& exchange, const TSpecific& specific) {
  const std::string place = "TMyWebJax." + methodName;
  for (int32_t attempt = 1; attempt <= 5; ++attempt) {
    // Set anew for each attempt, and left empty if the attempt fails before credentials are read.
    std::optional<RServiceCredentials> used;
    try {
      if (opt.GuardPreCheck) {
        try {
          CheckAllConnectionFlags(attempt, ApiAddr(), true, !opt.WaitPause, opt.SkipReLogin);
        } catch (const std::exception& e) {
          TLog::AddException(place, &e, "CheckAllConnectionFlags");
          return frFailed;
        }
      } else if (!opt.NoPreCheck) {
        CheckAllConnectionFlags(attempt, ApiAddr(), true, !opt.WaitPause, opt.SkipReLogin);
      }
      // Taken after the pre-check, so a long wait there does not block other threads. It is
      // released before the handler below runs.
      std::lock_guard<std::recursive_mutex> g(csMyWeb);
      std::string arg0, arg1;
      if (opt.WithCredentials) {
        used = CurrentCredentials();
        TDesktop& d = Desktop();
        arg0 = BuildIdentityArg(*used, d.volumeSNMD5);
        arg1 = BuildPasswordArg(*used, d.signUpParam);
      }
      std::shared_ptr<THTTPRIO> w = web();
      exchange(*w, arg0, arg1);
      return frOk;
    } catch (std::exception& e) {
      // Comes first, because everything after it may log the message or pass it on.
      ScrubSecrets(e);
      if (specific && specific(e)) return frFailed;
      if (opt.EmptyReplySuccess && Contains(e.what(), "XML document must have a top level element"))
        return frEmptyReply;
      // Sent with credentials that changed on the way: ask again at once
      // with the current ones instead of asking the user to sign in.
      if (auto* fault = dynamic_cast<ERemotableException*>(&e);
          fault && used && GetReloginType(fault->Message()) != rlNone && CredentialsChangedSince(*used)) {
        TLog::AddText(place + ": credentials changed while the request ran; sent again");
        // Skips the pause but still uses up an attempt, so credentials that keep changing cannot
        // loop endlessly.
        continue;
      }
      TLog::AddException(place, &e, "attempt=" + std::to_string(attempt));
      switch (CheckAPIException(e)) {
        case TFaultClass::fcFallbackSwitched: {
          TDesktop& d = Desktop();
          std::shared_ptr<THTTPRIO> current;
          {
            std::lock_guard<std::recursive_mutex> g(csMyWeb);
            current = _web;
          }
          // Builds a connection for the address that CheckAPIException has put back, handing over
          // the present object; the next attempt then uses it.
          GetDesktopApp(CheckServiceSSL(d.apiAddr, d.AllowSSLFromAPI), current);
          break;
        }
        case TFaultClass::fcFinal:
          // Unless the service faults every call (an outage, tried again
          // like a lost connection), the fault is this call's answer.
          if (!ServiceFaultsEveryCall(methodName)) {
            // Rethrows the caught exception itself, with its type kept and its message already
            // scrubbed.
            if (opt.RaiseOnUnknownFault) throw;
            return frFinalFault;
          }
          break;
        case TFaultClass::fcPermissionDenied:
          if (opt.RaiseOnPermission) throw;
          break;
        // Both simply try again. After a sign-in fault the next pre-check runs TestNeedReLogin,
        // unless the operation skips it.
        case TFaultClass::fcTransient:
        case TFaultClass::fcReLogin:
          break;
      }
      // There are at most four pauses, as the fifth failure falls through to the final report.
      if (attempt < 5) {
        TMyProc::MySleep(10000, 50, false);
        continue;
      }
      switch (opt.Final) {
        case TFinalFailure::ffRaise:
          throw TExecuteException(methodName);
        case TFinalFailure::ffLog:
          TLog::AddText("Cannot execute " + methodName);
          break;
        case TFinalFailure::ffLogExecute:
          TLog::AddText(Translation()->Errors.Execute + " " + methodName);
          break;
        case TFinalFailure::ffQuiet:
          break;
      }
    }
  }
  return frFailed;
}
