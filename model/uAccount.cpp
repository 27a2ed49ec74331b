/*
 * Keeps the signed-in user's account in memory and fills it through worker threads for sign-in,
 * sign-up, account data and local data. The TAccount methods build a thread, hand it its inputs
 * and start it; its Execute talks to the service or the desktop object, writes into the global
 * account and leaves an outcome text for the end handler, empty on success. Window messages,
 * browser pages and update checks go through the replaceable hooks of AccountServices. Limits
 * reported by lower layers gather in TLimitStatus, and a background loop asks for the free space
 * again while the size limit is exceeded. CreateGlobalAccount must run before the threads that use
 * the account.
 */
#include "model/uAccount.h"

#include <optional>
#include <utility>
#include <typeinfo>

#include "foundation/uFoundationServices.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyObjects.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "platform/SecretWipe.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"
#include "records/uMyObjects.h"
#include "model/uParamFiles.h"
#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"
#include "model/uAccountList.h"
#include "texts/uTranslation.h"

namespace {

// Built on first use, so a caller gets a ready object whatever the order of static initialisation.
TAccountServices& ServicesSlot() {
  static TAccountServices s;
  return s;
}

// The text without the blanks and control characters at both ends.
std::string TrimBlanks(const std::string& s) {
  // The text kept is the half-open range [a, b): for " ab\n" a stops at 1 and b at 3, giving "ab".
  // With blanks only, a meets b and the result is empty. The unsigned cast matters for UTF-8:
  // where char is signed, bytes above 127 would be negative and be cut off as blanks.
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// The service's web site, where the browser pages live.
constexpr const char* ServiceWebHost = "https://www.brelvo.com";
std::string WebPage(const std::string& path) { return std::string(ServiceWebHost) + path; }

// The salts of the download digests; the service knows the same values.
constexpr const char* OwnedDDSalt = "brelvoOwned";  // 11 characters
constexpr const char* NotOwnedDDSalt = "n";

// Wait between two attempts of a chain step that does not give up.
constexpr int32_t RetryWaitMs = 10000;
constexpr int32_t RetryStepMs = 100;

bool Post(intptr_t handle, uint32_t msg, intptr_t p1, intptr_t p2) {
  // An absent hook makes this false and the message is dropped, so the threads can run without a
  // window layer.
  const auto& post = AccountServices().PostMessage;
  return post ? post(handle, msg, p1, p2) : false;
}

void PostStatus(intptr_t handle, int32_t code) { Post(handle, MSG_SET_PROCESSING_STATUS, code, 1); }

void OpenPage(const std::string& path) {
  if (const auto& open = AccountServices().OpenURL) open(WebPage(path));
}

// The values of "test.ini" while it switches testing on.
std::optional<TTestData> TestData() {
  // Hands out a copy, so a caller works with one set of values from start to end.
  const TTestData* data = TestDataOrNull();
  if (data && data->useTest) return *data;
  return std::nullopt;
}

void CheckTerminated(const platform::TThread& t) {
  // The silent exception unwinds Execute to its handler, where ResultTextOf gives "error" without
  // logging it.
  if (t.Terminated()) throw TEmptyException();
}

IMyWeb TakeMyWeb() {
  IMyWeb web = CommonMyWeb();
  if (!web) throw TMyException("No service client");
  return web;
}

// The text an end handler shows: the exception's own message for our
// failures, "error" for silent and foreign ones; logs what is not silent.
std::string ResultTextOf(const std::exception_ptr& ep, const char* place) {
  // Rethrowing lets the catch clauses pick by type. The sign-in and sign-up failures stand before
  // TMyException because they show their translated message rather than the plain one.
  try {
    std::rethrow_exception(ep);
  } catch (const TEmptyException&) {
    return "error";
  } catch (const TLoginException& e) {
    TLog::AddException(place, &e);
    return e.GetTranslatedMessage();
  } catch (const TSignUpException& e) {
    TLog::AddException(place, &e);
    return e.GetTranslatedMessage();
  } catch (const TMyException& e) {
    TLog::AddException(place, &e);
    return e.Message();
  } catch (...) {
    TLog::AddCurrentException(place);
    return "error";
  }
}

// Waits before a repeated attempt; raises TExitException when the program stops.
void WaitBeforeRetry() { TMyProc::MySleep(RetryWaitMs, RetryStepMs); }

// The update object's part of sign-in and sign-up.
void HandleUpdateStatus() {
  // A downloaded update needs no further handling here. Both hooks may be absent, and then nothing
  // happens.
  const TAccountServices& s = AccountServices();
  if (s.UpdateDownloaded && s.UpdateDownloaded()) return;
  if (s.UpdateHandleStatus) s.UpdateHandleStatus();
}

void SendEvent(const char* name) {
  if (const auto& send = AccountServices().SendEvent) send(name);
}

std::string ExecuteText(const char* what) {
  // Without a loaded translation, "getAllFolders" gives "Unable to execute getAllFolders".
  auto t = Translation();
  return (t ? t->Errors.Execute : std::string("Unable to execute")) + " " + what;
}

// One service step of the account-data thread. With loopSOAP a failed step
// is repeated after a wait until it succeeds, the thread is terminated or the
// program stops; otherwise its failure becomes "Unable to execute <what>".
template <class F>
void RunServiceStep(const platform::TThread& thread, bool loopSOAP, const char* what, F&& step) {
  // Both checks stand outside the try, so a termination or stop leaves the loop instead of being
  // caught as a failed attempt. An exception from WaitBeforeRetry escapes as well, since it is
  // raised inside the handler. The step may run many times and must therefore be repeatable from
  // its beginning.
  for (;;) {
    CheckTerminated(thread);
    CheckStopProcess(true, false);
    try {
      step();
      return;
    } catch (...) {
      if (!loopSOAP) throw TMyException(ExecuteText(what));
      TLog::AddCurrentException("TGetAccountDataThread.Execute", what);
      WaitBeforeRetry();
    }
  }
}

}  // namespace

TAccountServices& AccountServices() { return ServicesSlot(); }
// Drops every hook at once. The helpers above call hooks through references into this slot, so
// replace hooks only while no thread is using them.
void ResetAccountServices() { ServicesSlot() = TAccountServices{}; }

// ---- TLimitStatus

TLimitStatus::TLimitStatus(TAccount* account) : FAccount(account) { Reset(); }
TLimitStatus::~TLimitStatus() { Reset(); }

void TLimitStatus::Reset() {
  // The lock guards only the folder list; the flags are written outside it.
  OverSizeLimit = false;
  OverFileCountLimit = false;
  OverFolderCountLimit = false;
  NoPermissionsLimit = false;
  std::lock_guard<std::recursive_mutex> g(FLock);
  FOverInFolderLimit.clear();
}

bool TLimitStatus::CheckStatus(TLimitStatusTypeSet Status, bool RaiseExcept, int32_t) {
  // The limits are tested in a fixed order, and with RaiseExcept the first one exceeded decides
  // the exception: asked for free space and file add with both exceeded, it throws
  // TAccountFreeSpaceException. Without RaiseExcept a single exceeded limit among those asked for
  // makes the answer false.
  bool result = true;
  if (Status.Asks(lstFreeSpace)) {
    if (OverSizeLimit) result = false;
    if (!result && RaiseExcept) throw TAccountFreeSpaceException();
  }
  if (Status.Asks(lstFileAdd)) {
    if (OverFileCountLimit) result = false;
    if (!result && RaiseExcept) throw TFilesLimitException();
  }
  if (Status.Asks(lstFolderAdd)) {
    if (OverFolderCountLimit) result = false;
    if (!result && RaiseExcept) throw TFoldersLimitException();
  }
  return result;
}

bool TLimitStatus::CheckStatus(int64_t FolderID, TLimitStatusTypeSet Status, bool RaiseExcept) {
  // The limit inside one folder concerns adding files only, so a question without lstFileAdd
  // passes whatever the list holds.
  if (!Status.Asks(lstFileAdd) || FindInArray(FolderID) == -1) return true;
  if (RaiseExcept) throw TFilesLimitException();
  return false;
}

int32_t TLimitStatus::FindInArray(int64_t id) {
  // AddOverInFolderLimit and RemoveOverInFolderLimit call this with the lock already held, which
  // is why the mutex is recursive.
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (size_t i = 0; i < FOverInFolderLimit.size(); ++i)
    if (FOverInFolderLimit[i] == id) return static_cast<int32_t>(i);
  return -1;
}

void TLimitStatus::AddOverInFolderLimit(int64_t FolderID) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // A folder is listed once, however often it is reported. Freed slots hold -1 and are reused
  // before the list grows: [5, 7] becomes [-1, 7] when 5 is removed, and adding 9 then gives [9,
  // 7]. Hence -1 must not be used as a folder id.
  if (FindInArray(FolderID) != -1) return;
  const int32_t free = FindInArray(-1);
  if (free != -1)
    FOverInFolderLimit[free] = FolderID;
  else
    FOverInFolderLimit.push_back(FolderID);
}

void TLimitStatus::RemoveOverInFolderLimit(int64_t FolderID) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  const int32_t i = FindInArray(FolderID);
  // The slot is marked free rather than erased, so the other entries keep their index; an unknown
  // id changes nothing.
  if (i != -1) FOverInFolderLimit[i] = -1;
}

void TLimitStatus::StartCheckLimitStatusThread() {
  // Frees itself when the program stops.
  new TCheckLimitStatusThread();
}

std::vector<int64_t> TLimitStatus::TEST_FolderSlots() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FOverInFolderLimit;
}

// ---- TAccount

static void InstallAccountFoundationCalls();

TAccount::TAccount() : LimitStatus(std::make_unique<TLimitStatus>(this)) {
  CreateFolderModel();
  // The installed calls look the account up each time instead of keeping a pointer to this object,
  // so they remain callable when there is no account.
  InstallAccountCalls(&AccountCalls());
  InstallAccountFoundationCalls();
}

TAccount::~TAccount() {
  List.reset();
  Buffer.reset();
  LimitStatus.reset();
  platform::WipeSecret(FPassword);
}

std::string TAccount::GetLogin() const {
  // The copy is made under the lock, so a setter on another thread cannot change the text while it
  // is being read.
  std::lock_guard<std::mutex> g(FTextsLock);
  return FLogin;
}

std::string TAccount::GetEMail() const {
  std::lock_guard<std::mutex> g(FTextsLock);
  return FEMail;
}

std::string TAccount::GetPassword() const {
  std::lock_guard<std::mutex> g(FTextsLock);
  return FPassword;
}

void TAccount::SetLogin(const std::string& value) {
  // Trimmed before the lock is taken, which keeps the locked part down to a move.
  std::string trimmed = TrimBlanks(value);
  std::lock_guard<std::mutex> g(FTextsLock);
  FLogin = std::move(trimmed);
}

void TAccount::SetEMail(const std::string& value) {
  std::string trimmed = TrimBlanks(value);
  std::lock_guard<std::mutex> g(FTextsLock);
  FEMail = std::move(trimmed);
}

void TAccount::SetPassword(const std::string& value) {
  // Unlike the login and the e-mail, the password is stored exactly as given, since blanks at its
  // ends may belong to it.
  std::lock_guard<std::mutex> g(FTextsLock);
  // The old one leaves no copy in the buffer the new one takes.
  platform::WipeSecret(FPassword);
  FPassword = value;
}

namespace {
// Starts a chain thread made suspended; on a failure frees it, logs and gives none.
template <class T, class Setup>
T* StartChainThread(const char* place, TThreadEndHandler OnTerminate, Setup&& setup) {
  // The unique_ptr owns the thread until Start has returned, so an exception from the constructor,
  // the setup or Start frees what was built.
  std::unique_ptr<T> thread;
  try {
    thread = std::make_unique<T>();
    // All inputs are set before Start, because the running thread reads them without a lock.
    setup(*thread);
    thread->OnTerminate = std::move(OnTerminate);
    thread->FreeOnTerminate = true;
    T* started = thread.get();
    thread->Start();
    // From here the thread owns itself.
    thread.release();
    // FreeOnTerminate makes the thread delete itself when it ends, so the pointer is good only
    // while the thread is known to be alive.
    return started;
  } catch (...) {
    TLog::AddCurrentException(place);
    return nullptr;
  }
}
}  // namespace

TLoginThread* TAccount::SignIn(TThreadEndHandler OnTerminate, intptr_t sourceHandle, bool WithoutLoginForm,
                               bool loopSOAP) {
  // A null result means that the thread was not started, and the failure is already logged.
  return StartChainThread<TLoginThread>("TAccount.SignIn", std::move(OnTerminate), [&](TLoginThread& t) {
    t.sourceHandle = sourceHandle;
    t.WithoutLoginForm = WithoutLoginForm;
    t.loopSOAP = loopSOAP;
  });
}

TSignUpThread* TAccount::SignUp(TThreadEndHandler OnTerminate, intptr_t sourceHandle, const std::string& login,
                                const std::string& password, const std::string& firstName,
                                const std::string& lastName, bool premium) {
  return StartChainThread<TSignUpThread>("TAccount.SignUp", std::move(OnTerminate), [&](TSignUpThread& t) {
    t.sourceHandle = sourceHandle;
    t.login = login;
    // The thread gets its own copy, which its Execute wipes at the end.
    t.password = password;
    t.FirstName = firstName;
    t.LastName = lastName;
    t.premium = premium;
  });
}

TGetAccountDataThread* TAccount::GetData(TThreadEndHandler OnTerminate, intptr_t sourceHandle, bool loopSOAP) {
  return StartChainThread<TGetAccountDataThread>("TAccount.GetData", std::move(OnTerminate),
                                                 [&](TGetAccountDataThread& t) {
                                                   t.sourceHandle = sourceHandle;
                                                   t.loopSOAP = loopSOAP;
                                                 });
}

TLoadDataThread* TAccount::LoadData(TThreadEndHandler OnTerminate, intptr_t sourceHandle) {
  return StartChainThread<TLoadDataThread>("TAccount.LoadData", std::move(OnTerminate),
                                           [&](TLoadDataThread& t) { t.sourceHandle = sourceHandle; });
}

bool TAccount::UpdateFreeSpace(intptr_t FSourceHandle, bool useThread) {
  try {
    if (useThread) {
      // The count rises in the thread's constructor, so a request made while one is waiting or
      // running adds no second thread. True means here only that the request was accepted, not
      // that the value is up to date.
      if (ThreadCount().GetAccountFreeSpace.load() == 0) {
        auto thread = std::make_unique<TGetAccountFreeSpaceThread>();
        thread->sourceHandle = FSourceHandle;
        thread->FreeOnTerminate = true;
        thread->Start();
        thread.release();
      }
      return true;
    }
    int64_t freeSpace = -1;
    if (auto test = TestData()) {
      freeSpace = test->accountFreeSpace;
    } else {
      IMyWeb web = TakeMyWeb();
      freeSpace = web->getFreeSpace();
    }
    // -1 stands for "no answer": the stored space and the limit flag then stay as they were and
    // the result is false.
    if (freeSpace == -1) throw TEmptyException();
    // This both raises and clears the flag. Space exactly equal to LowFreeSpaceLimit does not
    // count as over the limit.
    LimitStatus->OverSizeLimit = freeSpace < LowFreeSpaceLimit;
    SetFreeSpace(freeSpace, FSourceHandle);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TAccount.UpdateFreeSpace");
    return false;
  }
}

void TAccount::SetFreeSpace(int64_t FFreeSpace, intptr_t FSourceHandle) {
  try {
    // A negative amount is stored as 0, and no message is posted for it.
    if (FFreeSpace < 0) {
      FreeSpace = 0;
      return;
    }
    // The exchange stores the new value and yields the old one in a single step, so the space bar
    // is refilled only on a change: 500 followed by 500 posts nothing the second time.
    if (FreeSpace.exchange(FFreeSpace) != FFreeSpace) Post(FSourceHandle, MSG_FILL_SPACE_BAR, 0, 0);
  } catch (...) {
    TLog::AddCurrentException("TAccount.SetFreeSpace");
  }
}

void CreateGlobalAccount() {
  Runtime().Account.Set(std::make_unique<TAccount>());
  // Every service call signs with the account's login and stored password.
  SetCredentialsProvider([] {
    // Read afresh at each call, so a login or password set later is used from the next request on.
    // Without an account both stay empty.
    RServiceCredentials c;
    if (TAccount* a = AccountOrNull()) {
      c.Login = a->GetLogin();
      c.Password = a->GetPassword();
    }
    if (TUserOptions* o = OptionsOrNull()) c.ComputerName = o->ComputerName();
    return c;
  });
  SetOwnedSizeLimitProvider([] {
    TAccount* a = AccountOrNull();
    return a ? TMyProc::BytesToText(a->OwnedSizeLimit.load()) : std::string();
  });
}

// ---- the chain's threads

TLoginThread::TLoginThread() { ++ThreadCount().Login; }
TLoginThread::~TLoginThread() { --ThreadCount().Login; }

void TLoginThread::Execute() {
  NameThreadForDebugging("TLoginThread");
  try {
    resultText.clear();
    PostStatus(sourceHandle, psConnecting);
    TDesktop& d = Desktop();
    d.GetWSDLType();
    // Without loopSOAP a downtime ends the sign-in with the service's message. With it the thread
    // waits and reads the settings again until they no longer report a downtime; a failed read is
    // logged and leads to another round, while a silent exception ends the thread.
    while (d.Downtime) {
      if (!loopSOAP) throw TLoginException(d.DowntimeMessage);
      d.SetAppStatus(asDowntime);
      TMyProc::MySleep(10000, 100);
      // The settings are read once per run; a downtime asks for them afresh.
      try {
        d.ApplyAPISettings(d.GetAPISettings());
      } catch (const TEmptyException&) {
        throw;
      } catch (...) {
        TLog::AddCurrentException("TLoginThread.Execute", "downtime");
      }
      if (!d.Downtime) d.SetAppStatus(asNormal);
    }
    CheckTerminated(*this);
    PostStatus(sourceHandle, psCheckUpdate);
    HandleUpdateStatus();
    std::string error;
    for (;;) {
      CheckTerminated(*this);
      CheckStopProcess(true, false);
      PostStatus(sourceHandle, psLogin);
      try {
        // Set before the call, so that an exception leaves this text behind when loopSOAP is off.
        // A login that returns replaces it: empty means accepted, anything else is the refusal.
        // Only exceptions are repeated; a refusal leaves the loop even with loopSOAP.
        error = "Cannot execute login";
        IMyWeb web = TakeMyWeb();
        error = web->login(WithoutLoginForm);
        break;
      } catch (...) {
        if (!loopSOAP) break;
        TLog::AddCurrentException("TLoginThread.Execute", "login");
        WaitBeforeRetry();
      }
    }
    if (!error.empty()) throw TLoginException(error);
    if (const auto& check = AccountServices().UpdateCheck) check(true);
    CheckTerminated(*this);
    SendEvent("Login");
  } catch (...) {
    resultText = ResultTextOf(std::current_exception(), "TLoginThread.Execute");
  }
}

TSignUpThread::TSignUpThread() { ++ThreadCount().SignUp; }
TSignUpThread::~TSignUpThread() { --ThreadCount().SignUp; }

void TSignUpThread::Execute() {
  NameThreadForDebugging("TSignUpThread");
  try {
    resultText.clear();
    PostStatus(sourceHandle, psSignUp);
    TDesktop& d = Desktop();
    d.GetWSDLType();
    // Sign-up has no repeating mode, so a downtime fails it at once.
    if (d.Downtime) throw TLoginException(d.DowntimeMessage);
    CheckTerminated(*this);
    HandleUpdateStatus();
    if (const auto& check = AccountServices().UpdateCheck) check(true);
    std::string error;
    {
      IMyWeb web = TakeMyWeb();
      // The name is sent only when both parts are given; a first name without a last name signs up
      // without either.
      error = FirstName.empty() || LastName.empty() ? web->signUp(login, password)
                                                    : web->signUpWithName(login, password, FirstName, LastName);
    }
    SendEvent("SignUp");
    CheckTerminated(*this);
    if (!error.empty()) throw TSignUpException(error);
    // The account takes the new credentials only after the service has accepted them, so a refused
    // sign-up leaves the previous ones in place.
    TAccount& a = Account();
    a.SetLogin(login);
    a.SetPassword(password);
    if (premium) OpenPage("/payment.jsp");
  } catch (...) {
    resultText = ResultTextOf(std::current_exception(), "TSignUpThread.Execute");
  }
  // Placed after the handlers, so the copy is wiped on success and on failure alike.
  platform::WipeSecret(password);
}

TGetAccountDataThread::TGetAccountDataThread() { ++ThreadCount().GetAccountData; }
TGetAccountDataThread::~TGetAccountDataThread() { --ThreadCount().GetAccountData; }

void TGetAccountDataThread::Execute() {
  NameThreadForDebugging("TGetAccountDataThread");
  try {
    PostStatus(sourceHandle, psGetAccountInfo);
    TAccount& a = Account();
    const std::optional<TTestData> test = TestData();
    RunServiceStep(*this, loopSOAP, "GetAccountInfo", [&] {
      // The answer goes into a local object first, so a failed request leaves the account's fields
      // untouched. In test mode no request is made and the defaults are copied, to be partly
      // replaced below.
      TAccountInfo info;
      if (!test) {
        IMyWeb web = TakeMyWeb();
        if (!web->GetAccountInfo(info)) throw TMyException("GetAccountInfo");
      }
      a.premium = info.AccountPremium;
      a.Active = info.ActiveUser;
      a.Banned = info.BanUser;
      a.FreeSpace = info.FreeSpace;
      a.MaxFileSize = info.MaxFileSize;
      a.NotOwnedSizeLimit = info.NotOwnedSizeLimit;
      a.OwnedSizeLimit = info.OwnedSizeLimit;
      a.Space = info.SpaceLimit;
      a.SyncUser = info.SyncUser;
      a.Verified = info.Verified;
      a.Name = info.Name;
      a.LastLogin = info.LastLogin;
      a.ExpiredDate = info.ExpirationDate;
      a.AccountType = info.AccountType;
      a.SetEMail(info.Email);
      a.Locked = info.Locked;
      // This still belongs to the step: an exception from the verify hook counts as a failed
      // attempt, and with loopSOAP the account data is requested again.
      if (a.Verified)
        PostToMainWindow(MSG_VERIFIED_CHANGED, 0, 2);
      else if (const auto& verify = AccountServices().StartVerifyCheck)
        verify();
    });
    // Applied after the step, as the step would overwrite these values. The folder list below is
    // requested from the service even in test mode.
    if (test) {
      a.Active = test->accountActive;
      a.Banned = test->accountBanned;
      a.premium = test->accountPremium;
      a.Space = test->accountSpace;
      a.OwnedSizeLimit = test->accountOwnedSizeLimit;
      a.NotOwnedSizeLimit = test->accountNotOwnedSizeLimit;
      a.MaxFileSize = test->accountMaxFileSize;
      a.FreeSpace = test->accountFreeSpace;
    }
    // Tested before the ban, so an account that is both inactive and banned is reported as
    // inactive. The termination check keeps a cancelled thread from opening a browser page.
    if (!a.Active) {
      CheckTerminated(*this);
      // The page asks for the credentials itself: they never travel in an address.
      OpenPage("/index.jsp");
      throw TAccountInactiveException(a.GetLogin());
    }
    if (a.Banned) throw TAccountBannedException(a.GetLogin());
    if (!a.premium) {
      // Lower case makes the digest independent of how the login was typed: "Ann" and "ann" give
      // the same parameters. For a premium account the parameters are left as they are.
      const std::string login = Utf8LowerCase(a.GetLogin());
      a.OwnedDDParam = "&dd=" + TMyProcLinks::GetStringMD5(std::string(OwnedDDSalt) + login);
      a.NotOwnedDDParam = "&dd=" + TMyProcLinks::GetStringMD5(std::string(NotOwnedDDSalt) + login);
    }
    std::unique_ptr<TMyList<TMyItem>> folders;
    PostStatus(sourceHandle, psGetAllFolders);
    RunServiceStep(*this, loopSOAP, "getAllFolders", [&] {
      IMyWeb web = TakeMyWeb();
      folders = web->getAllFolders();
      // A missing list counts as a failed attempt, so it is either requested again or reported as
      // "Unable to execute"; past this step the pointer is never null.
      if (!folders) throw TEmptyException();
    });
    // Checked before the shared folder items are touched, and again after filling them, before a
    // hint may be shown.
    CheckTerminated(*this);
    FillDirList(*folders);
    CheckTerminated(*this);
    if (!a.SyncUser && Desktop().IsToSplit()) {
      if (const auto& show = AccountServices().ShowSeparationInfo) {
        // Without a translation the hint is still shown, with its address but empty texts.
        auto t = Translation();
        auto hint = std::make_unique<RHintMess>();
        hint->Mess = t ? t->Common.split : std::string();
        hint->Url = WebPage("/separationInfo");
        hint->Mess2 = t ? t->Common.split2 : std::string();
        hint->UrlMess = t ? t->LoginForm.NoAccLinkSplit : std::string();
        show(std::move(hint));
      }
    }
  } catch (...) {
    resultText = ResultTextOf(std::current_exception(), "TGetAccountDataThread.Execute");
  }
}

void TGetAccountDataThread::FillDirList(TMyList<TMyItem>& list) {
  try {
    for (int32_t i = 0; i < list.Count(); ++i) {
      TMyItem* item = list.GetItems(i);
      // Only the first entry gets a substitute name; a later one without a name is passed on as it
      // is.
      if (i == 0 && item->name.empty()) item->name = "Brelvo";
      item->AddToMyItems(false);
    }
  } catch (const TMyException&) {
    // Our own failures keep their message. Other standard exceptions are wrapped below, because
    // ResultTextOf would turn them into a bare "error".
    throw;
  } catch (const std::exception& e) {
    throw TMyException(std::string("FillDirList: ") + e.what());
  }
}

TLoadDataThread::TLoadDataThread() { ++ThreadCount().LoadSyncData; }
TLoadDataThread::~TLoadDataThread() { --ThreadCount().LoadSyncData; }

void TLoadDataThread::Execute() {
  NameThreadForDebugging("TLoadDataThread");
  resultText.clear();
  try {
    TDesktop& d = Desktop();
    // The order is fixed: the database check comes before both loads, and the tables are cleared
    // last. An exception in one step skips those after it.
    d.CheckDB();
    if (const auto& load = AccountServices().LoadSyncFolders) load();
    if (const auto& load = AccountServices().LoadLastUpdates) load();
    d.ClearTables();
  } catch (const std::exception& e) {
    // An exception with an empty text is not logged but still gives "error". The typeid test
    // compares the exact class, so a class derived from TMyException gives "error" too, where a
    // catch clause would have matched it.
    if (*e.what()) TLog::AddException("TLoadDataThread.Execute", &e);
    // Only the plain class carries a text meant for the user here.
    resultText = typeid(e) == typeid(TMyException) ? std::string(e.what()) : "error";
  } catch (...) {
    resultText = "error";
  }
}

TGetAccountFreeSpaceThread::TGetAccountFreeSpaceThread() { ++ThreadCount().GetAccountFreeSpace; }
TGetAccountFreeSpaceThread::~TGetAccountFreeSpaceThread() { --ThreadCount().GetAccountFreeSpace; }

void TGetAccountFreeSpaceThread::Execute() {
  NameThreadForDebugging("TGetAccountFreeSpaceThread");
  try {
    // The count stays raised during this wait, so further requests made meanwhile are answered by
    // this one query.
    TMyProc::MySleep(10000, 200);
    // Must pass false: with true the method would find this very thread in the count and return
    // without asking the service.
    Account().UpdateFreeSpace(sourceHandle, false);
  } catch (const std::exception& e) {
    if (*e.what()) TLog::AddException("TGetAccountFreeSpaceThread.Execute", &e);
  }
}

TCheckLimitStatusThread::TCheckLimitStatusThread() {
  // Start comes last, since the thread may run, end and free itself from then on; nothing may
  // touch the object after it.
  ++Alive;
  FreeOnTerminate = true;
  Start();
}

TCheckLimitStatusThread::~TCheckLimitStatusThread() { --Alive; }

void TCheckLimitStatusThread::Execute() {
  NameThreadForDebugging("TCheckLimitStatusThread");
  try {
    while (!Terminated() && !CheckStopProcess(false, false)) {
      TAccount* a = AccountOrNull();
      if (!a) return;
      // A failure in one round is logged and the loop goes on. The sleep lies outside this inner
      // try, so an exception from it ends the thread.
      try {
        TDesktop* d = DesktopOrNull();
        // Space is asked for only while the size limit is marked exceeded, and UpdateFreeSpace
        // clears the mark once enough is free. This is how the limit is lifted without a new
        // sign-in.
        if (d && d->loggedIn() && !a->LimitStatus->CheckStatus({lstFreeSpace}, false)) a->UpdateFreeSpace(0, true);
      } catch (...) {
        TLog::AddCurrentException("TCheckLimitStatusThread.Execute (Inner)");
      }
      TMyProc::MySleep(60000, 50);
    }
  } catch (...) {
    TLog::AddCurrentException("TCheckLimitStatusThread.Execute");
  }
}

// ---- what the layers below ask of the account

namespace {
class TAccountCalls final : public IAccountCalls {
 public:
  void ReportLimit(TLimitKind kind, int64_t folderId) override {
    TAccount* a = AccountOrNull();
    // A report that arrives without an account or its limit object is dropped.
    if (!a || !a->LimitStatus) return;
    switch (kind) {
      // Reports only ever raise a limit. folderId matters for lkOverInFolder alone; the other
      // kinds hold for the whole account.
      case lkOverFolderCount: a->LimitStatus->OverFolderCountLimit = true; break;
      case lkOverFileCount: a->LimitStatus->OverFileCountLimit = true; break;
      case lkOverInFolder: a->LimitStatus->AddOverInFolderLimit(folderId); break;
      case lkOverSize: a->LimitStatus->OverSizeLimit = true; break;
    }
  }
  void RequestReanalysis() override {
    if (TAccount* a = AccountOrNull()) a->reAnalyze = true;
  }
  bool AddToAccountDirs(const TMyItem& folder, bool isDownloaded) override {
    return AccountDirList().AddDir(folder, isDownloaded);
  }
  // Without options this raises the silent exit, as every options read does.
  bool StartDownloadsImmediately() override { return Options().Download.StartDownload == sdImmediately; }
};
}  // namespace

IAccountCalls& AccountCalls() {
  // A static object, so the pointer installed by the account's constructor outlives the account.
  static TAccountCalls calls;
  return calls;
}

// What the foundation reads of the account, installed with the account.
static void InstallAccountFoundationCalls() {
  FoundationServices().AccountPremium = [] {
    TAccount* a = AccountOrNull();
    return a && a->premium;
  };
  FoundationServices().AccountVerified = []() -> std::optional<bool> {
    TAccount* a = AccountOrNull();
    // No account gives no value, which keeps "unknown" apart from "not verified"; the premium
    // query above answers false in that case.
    if (!a) return std::nullopt;
    return a->Verified.load();
  };
}
