// The call frame of every service operation: the pre-check of the program's
// state and connectivity, the credentials as the first two arguments, the
// exchange under the client's lock, the classification of a failure, a pause
// and up to 5 attempts.
//
// Operation methods are written on TMyWebJax::Call with the operation's
// frame variations (FrameOptionsFor) and a function that makes the exchange.
// Operations are named by TServiceOperation, which only builds from a name
// of the service interface, so a misspelt name stops the build instead of
// quietly getting the default frame.
// Credentials and the proxy come from providers that the account and the
// options install; they are built afresh on every attempt and only ever
// travel as SOAP arguments, never in an address or a log line.
//
// Threading: any thread may call; the client lock is held only around one
// exchange, never during the pre-check or the pause between attempts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "service/soap/uDesktopAppJax2.h"
#include "service/uHTTPRIOEx.h"

// What the account and the options give every call.
struct RServiceCredentials {
  std::string Login;         // the signed-in login (also the user options' login)
  std::string ComputerName;  // the options' computer name
  std::string Password;      // the account password
  uint64_t Epoch = 0;        // how many credential changes had ended when these were read
};
using TCredentialsProvider = std::function<RServiceCredentials()>;
void SetCredentialsProvider(TCredentialsProvider provider);
RServiceCredentials CurrentCredentials();
// True when the credentials changed after `used` was read (a sign-in, a
// password change): a refusal of `used` then says nothing about the current
// ones. While a change is under way it first waits (a minute at most) for
// the change to end.
bool CredentialsChangedSince(const RServiceCredentials& used);
// Held from a password change's request until the new password is in place:
// the service refuses the old one from its answer on, so requests refused
// meanwhile are sent again instead of asking the user to sign in.
class TCredentialsChange {
 public:
  TCredentialsChange();
  ~TCredentialsChange();
  TCredentialsChange(const TCredentialsChange&) = delete;
  TCredentialsChange& operator=(const TCredentialsChange&) = delete;
};
// The proxy of the user options (none by default).
void SetProxyProvider(std::function<TProxySettings()> provider);
TProxySettings CurrentProxy();

// arg0: login "||" computer name "||" device id; arg1: client marker + password.
std::string BuildIdentityArg(const RServiceCredentials& c, const std::string& deviceId);
std::string BuildPasswordArg(const RServiceCredentials& c, const std::string& signUpParam);

// How an operation ends after its last failed attempt.
enum class TFinalFailure : uint8_t {
  ffLog,         // "Cannot execute <method>", default result
  ffRaise,       // TExecuteException with the method's name
  ffQuiet,       // default result, no log line
  ffLogExecute,  // the catalogue's Errors.Execute + " <method>", default result
};

struct TFrameOptions {
  bool WaitPause = false;        // the pre-check waits while paused
  bool SkipReLogin = false;      // the pre-check does not wait for a re-login
  bool NoPreCheck = false;       // no pre-check at all
  bool GuardPreCheck = false;    // a failed pre-check returns the default at once
  bool WithCredentials = true;   // arg0 and arg1 lead the arguments
  bool EmptyReplySuccess = false;
  bool RaiseOnPermission = false;    // fcPermissionDenied re-raises (else retried)
  bool RaiseOnUnknownFault = false;  // fcFinal re-raises (else ends quietly)
  TFinalFailure Final = TFinalFailure::ffLog;
};
// An operation of the service interface, by its wire name ("deleteFile").
// Made only at compile time from a name that the interface has: any other
// name fails to build.
class TServiceOperation {
 public:
  consteval TServiceOperation(const char* name) : FIndex(IndexOf(name)) {}
  constexpr std::string_view Name() const { return DesktopAppJax2OperationNames[FIndex]; }
  friend constexpr bool operator==(TServiceOperation, TServiceOperation) = default;

 private:
  static consteval size_t IndexOf(std::string_view name) {
    for (size_t i = 0; i < std::size(DesktopAppJax2OperationNames); ++i)
      if (DesktopAppJax2OperationNames[i] == name) return i;
    throw "not an operation of the service interface";
  }
  size_t FIndex;
};

// The frame variations of an operation of the service interface.
TFrameOptions FrameOptionsFor(TServiceOperation operation);

// The class of a failed exchange, as CheckAPIException finds it. The values
// are the classifier's codes.
enum class TFaultClass : int32_t {
  fcFallbackSwitched = -2,  // HTTP 404 as a protocol error off the fallback address: just switched to it
  fcTransient = -1,         // a known transient fault, or any error that is not a service fault
  fcFinal = 0,              // a service fault of no known class: no further attempt
  fcReLogin = 1,            // the re-login state is set and the main window told
  fcPermissionDenied = 2,   // the fault text begins with "Permission denied"
};

// Classification of a failed exchange. May replace the message of an "Email
// is not verified" fault and may switch the application state to its
// fallback address (fcFallbackSwitched).
TFaultClass CheckAPIException(std::exception& e);

// The pre-check before each attempt; raises TConnectException ("Empty URL",
// "Ping timeout: " + host) or the silent exit exception.
void CheckAllConnectionFlags(int32_t attempt, const std::string& url, bool inThread,
                             bool skipPause, bool skipReLogin);

class TMyWebJax {
 public:
  TMyWebJax();
  virtual ~TMyWebJax();
  TMyWebJax(const TMyWebJax&) = delete;
  TMyWebJax& operator=(const TMyWebJax&) = delete;

  // The proxy, bound to apiAddr on first use.
  std::shared_ptr<THTTPRIO> web();
  // Binds the client to addr (re-targets rio when given).
  void GetDesktopApp(const std::string& addr, std::shared_ptr<THTTPRIO> rio = nullptr);
  std::string ApiAddr() const;

  using TExchange = std::function<void(DesktopAppJax2& web, const std::string& arg0,
                                       const std::string& arg1)>;
  // Operation-specific test of a failure, run first: true ends the call
  // with the current result.
  using TSpecific = std::function<bool(const std::exception& e)>;

  // frFinalFault: a fault the service gave as final ended the attempts.
  enum TFrameResult { frOk, frEmptyReply, frFailed, frFinalFault };
  // Runs the frame. exchange stores the converted result on success; the
  // caller's result variable keeps its default otherwise. frEmptyReply: the
  // operation's empty reply counted as success.
  TFrameResult Execute(const std::string& methodName, const TFrameOptions& options, const TExchange& exchange,
               const TSpecific& specific = nullptr);
  // Convenience: result initialised to def, exchange returns the result.
  template <class R, class F>
  R Call(const std::string& methodName, const TFrameOptions& options, R def, F&& exchange,
         const TSpecific& specific = nullptr) {
    R result = std::move(def);
    TFrameResult r = Execute(
        methodName, options,
        [&](DesktopAppJax2& w, const std::string& a0, const std::string& a1) {
          result = exchange(w, a0, a1);
        },
        specific);
    if constexpr (std::is_same_v<R, bool>)
      if (r == frEmptyReply) result = true;
    return result;
  }

  // Kept for the shape of the interface; transfers live elsewhere.
  void DownloadFile(const std::string&, const std::string&, int64_t, int64_t, bool, bool) {}

 private:
  // Whether the service answers an unrelated question with a fault too.
  bool ServiceFaultsEveryCall(const std::string& methodName);

  mutable std::recursive_mutex csMyWeb;
  std::string apiAddr;               // guarded by csMyWeb
  std::shared_ptr<THTTPRIO> _web;    // guarded by csMyWeb
};
