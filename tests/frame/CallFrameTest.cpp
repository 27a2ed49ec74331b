/*
 * Checks how TMyWebJax.Call treats failures: which ones are retried, which end the call with its
 * default value, which are raised, and which hold it until the user signs in. The exchange is a
 * lambda that throws a scripted list of exceptions before it answers, so a test sets the outcome
 * of each attempt and then reads the attempt count, the slept time, the log lines and the posted
 * messages. Pause and re-login are states outside the client, so a call expected to wait runs on
 * its own thread, and the state is released before that thread is joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "service/soap/uSoapTypes.h"
#include "service/uDesktop.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"
#include "tests/support/FrameFixture.h"

namespace {

using TThrower = std::function<void()>;

// The arguments are captured by value and the exception is built anew at each call, so one thrower
// can be copied and raised repeatedly, as the vectors of five do.
template <class E, class... A>
TThrower Throws(A... args) {
  return [=] { throw E(args...); };
}

// Polls in real time, not on FClock: one look every 5 ms, ms / 5 times (1000 by default), then a
// last look after the final sleep. False means the condition did not hold in time.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace

class CallFrameTest : public FrameFixture {
 protected:
  // Runs the frame of op with an exchange that plays the given failures
  // first and then answers 42.
  int64_t Run(TServiceOperation op, std::vector<TThrower> failures, TMyWebJax* client = nullptr) {
    TMyWebJax own;
    TMyWebJax& c = client ? *client : own;
    // Only the client made here is bound to an address. One passed in is used as it stands, so a
    // test can bring a different address or none.
    if (!client) c.GetDesktopApp(Desktop().apiAddr);
    return c.Call<int64_t>(std::string(op.Name()), FrameOptionsFor(op), -1,
                           [&](DesktopAppJax2&, const std::string& a0, const std::string& a1) -> int64_t {
                             FArgs = {a0, a1};
                             // The count rises before the index is used: on the first attempt
                             // FCalls goes from 0 to 1 and failures[0] is raised. With two
                             // failures the third attempt compares 2 < 2 and answers 42. FCalls
                             // runs on across Run calls, so a test sets it to 0 before playing a
                             // new list; left at 5, it would skip a list of one.
                             if (FCalls++ < static_cast<int>(failures.size())) failures[FCalls - 1]();
                             return 42;
                           });
  }
  // Not atomic: a test that calls Run on another thread reads it after the join.
  int FCalls = 0;
  // Each attempt overwrites the pair, so after a retry it holds what the last attempt was given.
  std::pair<std::string, std::string> FArgs;
};

TEST_F(CallFrameTest, FaultTextsAreClassifiedByTheTable) {
  struct Row {
    TThrower raise;
    TFaultClass fault;
    TReloginType relogin;
  };
  using enum TFaultClass;
  // The two permission rows differ only in where the words stand: at the start of the text they
  // make fcPermissionDenied, after other words the fault is fcFinal.
  const std::vector<Row> rows = {
      {Throws<ApiException>("java.lang.RuntimeException: boom"), fcTransient, rlNone},
      {Throws<ERemotableException>("DBTimeoutException while listing"), fcTransient, rlNone},
      {Throws<ApiException>("FileByParentDirCache semaphore wait timeout"), fcTransient, rlNone},
      {Throws<ApiException>("Permission denied: folder 5"), fcPermissionDenied, rlNone},
      {Throws<ApiException>("Folder 5: Permission denied"), fcFinal, rlNone},
      {Throws<ApiException>("The Login and/or Password did not match our records"), fcReLogin, rlRelogin},
      {Throws<ApiException>("User inactive"), fcReLogin, rlAccRemoved},
      {Throws<ApiException>("Email is not verified"), fcReLogin, rlVerify},
      // Tested in another order than GetReloginType does.
      {Throws<ApiException>("Email is not verified; User inactive"), fcReLogin, rlAccRemoved},
      {Throws<ApiException>("No such folder"), fcFinal, rlNone},
      {Throws<EIdSocketError>("connection refused"), fcTransient, rlNone},
      {Throws<ESOAPReplyException>("not a SOAP envelope", 404), fcTransient, rlNone},
      {Throws<EIdHTTPProtocolException>(404, "HTTP 404", ""), fcTransient, rlNone},  // already on the fallback
      {Throws<EIdHTTPProtocolException>(500, "HTTP 500", ""), fcTransient, rlNone},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // The re-login state and the posted messages outlive a row. Without this reset a row with
    // rlNone would still see the request of the row before it.
    OnReLoginDone();
    FMessages.clear();
    try {
      rows[i].raise();
    } catch (std::exception& e) {
      EXPECT_EQ(CheckAPIException(e), rows[i].fault);
    }
    EXPECT_EQ(IsNeededReLogin(), rows[i].relogin != rlNone);
    // A re-login row must post exactly one message carrying its own type; the other rows must post
    // none.
    EXPECT_EQ(CountMessages(MSG_NEED_RELOGIN, 0, rows[i].relogin), rows[i].relogin != rlNone ? 1u : 0u);
  }
  // The same text gives rlAccRemoved in the table above and rlVerify here, so the two orders of
  // testing must not be merged.
  EXPECT_EQ(GetReloginType("Email is not verified; User inactive"), rlVerify);
}

// CheckAPIException changes the exception it is given: the text built here holds no login, yet the
// message read afterwards does. Callers must therefore pass the caught object itself, not a copy,
// if they show its text.
TEST_F(CallFrameTest, UnverifiedEmailFaultGetsTheCatalogueTextWithTheLogin) {
  ApiException e("Email is not verified");
  EXPECT_EQ(CheckAPIException(e), TFaultClass::fcReLogin);
  EXPECT_NE(e.Message().find("ann@example.org"), std::string::npos) << e.Message();
  EXPECT_EQ(Desktop().GetAppStatus(), asWaitForLogin);
}

TEST_F(CallFrameTest, HttpNotFoundSwitchesToTheFallbackAddressOnceAndRebinds) {
  TDesktop& d = Desktop();
  // Must differ from apiAddrDefault, because a 404 on the default address is merely transient and
  // switches nothing.
  d.apiAddr = FService.BaseURL() + "/moved/DesktopApp";
  TMyWebJax c;
  c.GetDesktopApp(d.apiAddr);
  EXPECT_EQ(Run("getSpaceLimit", {Throws<EIdHTTPProtocolException>(404, "HTTP 404", "")}, &c), 42);
  // One attempt met the 404 and a second one, after the switch, got the answer.
  EXPECT_EQ(FCalls, 2);
  EXPECT_EQ(d.apiAddr, d.apiAddrDefault);
  EXPECT_EQ(c.ApiAddr(), d.apiAddrDefault);
  // Now on the fallback, a 404 is an ordinary transient failure.
  EXPECT_THROW(
      {
        EIdHTTPProtocolException e(404, "HTTP 404", "");
        EXPECT_EQ(CheckAPIException(e), TFaultClass::fcTransient);
        throw e;
      },
      EIdHTTPProtocolException);
}

TEST_F(CallFrameTest, TransientFaultThatHealsOnTheThirdAttempt) {
  EXPECT_EQ(Run("getSpaceLimit", {Throws<EIdSocketError>("reset"), Throws<ApiException>("DBTimeoutException")}), 42);
  EXPECT_EQ(FCalls, 3);
  // Two failed attempts mean two pauses of 10000 ms, as FClock counts them.
  EXPECT_EQ(FClock->TotalSleptMs() >= 20000, true);
  auto lines = LogLines();
  // One line for each failed attempt; the third, which succeeds, adds none.
  EXPECT_EQ(CountLinesWith(lines, "TMyWebJax.getSpaceLimit"), 2u);
  EXPECT_EQ(CountLinesWith(lines, "attempt=1"), 1u);
  EXPECT_EQ(CountLinesWith(lines, "attempt=2"), 1u);
}

TEST_F(CallFrameTest, FinalFailureFormsByOperation) {
  // Retried 5 times 10000 ms apart, then logged; the default comes back.
  std::vector<TThrower> five(5, Throws<ApiException>("Permission denied"));
  EXPECT_EQ(Run("getSpaceLimit", five), -1);
  EXPECT_EQ(FCalls, 5);
  // Five attempts have four pauses between them: 4 * 10000 ms.
  EXPECT_GE(FClock->TotalSleptMs(), 40000);
  EXPECT_EQ(CountLinesWith(LogLines(), "Cannot execute getSpaceLimit"), 1u);

  // Code 2 is raised at once where the operation asks for it.
  FCalls = 0;
  // The same list as above, but the first failure already leaves the call, so the other four are
  // never played.
  EXPECT_THROW(Run("renameFile", five), ApiException);
  EXPECT_EQ(FCalls, 1);

  // A fault of no known class ends the call quietly after one attempt.
  FCalls = 0;
  EXPECT_EQ(Run("getSpaceLimit", {Throws<ApiException>("No such thing")}), -1);
  EXPECT_EQ(FCalls, 1);
  // ... except where the operation re-raises it.
  FCalls = 0;
  EXPECT_THROW(Run("getAccountInfo", {Throws<ApiException>("No such thing")}), ApiException);

  // Transient to the end: raised as TExecuteException naming the method.
  FCalls = 0;
  // Unlike the permission fault, which ends in the default value after five attempts, a transient
  // fault that lasts is raised.
  std::vector<TThrower> transient(5, Throws<EIdSocketError>("refused"));
  try {
    Run("deleteFile", transient);
    ADD_FAILURE() << "no exception";
  } catch (const TExecuteException& e) {
    EXPECT_EQ(e.Addon, "deleteFile");
  }
  EXPECT_EQ(FCalls, 5);
}

TEST_F(CallFrameTest, EmptyReplyOfAVoidOperationIsSuccessWithoutLogLine) {
  TMyWebJax c;
  c.GetDesktopApp(Desktop().apiAddr);
  // The default is false, so the true expected below can only come from the frame taking the empty
  // reply as success, not from a failure ended quietly.
  bool ok = c.Call<bool>("deleteFile", FrameOptionsFor("deleteFile"), false,
                         [&](DesktopAppJax2&, const std::string&, const std::string&) -> bool {
                           ++FCalls;
                           throw ESOAPReplyException("XML document must have a top level element", 200);
                         });
  EXPECT_TRUE(ok);
  EXPECT_EQ(FCalls, 1);
  EXPECT_EQ(CountLinesWith(LogLines(), "TMyWebJax.deleteFile"), 0u);
}

// The list of failures is empty, so an exchange would answer 42 at once. The exception and FCalls
// of 0 together show that the pre-check stopped all five attempts.
TEST_F(CallFrameTest, EmptyAddressFailsEveryPreCheckWithoutAnExchange) {
  TMyWebJax c;  // never bound: no address
  EXPECT_THROW(Run("deleteFile", {}, &c), TExecuteException);
  EXPECT_EQ(FCalls, 0);
  auto lines = LogLines();
  // Two lines for each of five attempts: 5 * 2 = 10.
  EXPECT_EQ(CountLinesWith(lines, "Empty URL"), 10u);  // the pre-check's line and the attempt's
  EXPECT_EQ(CountLinesWith(lines, "attempt=5"), 1u);
  EXPECT_GE(FClock->TotalSleptMs(), 40000);
}

TEST_F(CallFrameTest, ReLoginFaultStopsCallsUntilTheUserSignsInAgain) {
  // Starts at 0, which is neither the answer 42 nor the default -1, so reading 0 later proves that
  // the call has not returned.
  std::atomic<int64_t> result{0};
  std::thread caller([&] {
    result = Run("getSpaceLimit", {Throws<ApiException>("The Login and/or Password did not match our records")});
  });
  ASSERT_TRUE(WaitUntil([&] { return IsNeededReLogin(); }));
  // Gives a call that wrongly went on the time to finish and store its result.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), 0);  // still waiting in the pre-check
  EXPECT_EQ(CountMessages(MSG_NEED_RELOGIN, 0, rlRelogin), 1u);
  EXPECT_EQ(Desktop().GetAppStatus(), asWaitForLogin);
  // Must come before the join: the caller waits for this and would otherwise never end.
  OnReLoginDone();
  caller.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_EQ(FCalls, 2);
  EXPECT_EQ(Desktop().GetAppStatus(), asNormal);
}

TEST_F(CallFrameTest, PauseHoldsUploadCallsOnly) {
  SetAppPaused(true);
  // Runs on the test's own thread, so a deleteFile that waited for the pause to end would hang the
  // test here.
  EXPECT_EQ(Run("deleteFile", {}), 42);  // goes on while paused
  std::atomic<bool> done{false};
  std::thread upload([&] {
    Run("uploadStartFile", {});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  // Releases the upload thread; joining it while still paused would block for ever.
  SetAppPaused(false);
  upload.join();
  EXPECT_TRUE(done.load());
}

TEST_F(CallFrameTest, CredentialsAreArgumentsAndNeverReachTheLog) {
  Desktop().signUpParam = "!!!sync270!!:";
  // The fault text carries the password on purpose. It is of a transient kind, so the attempt is
  // logged and the password has a way into the log; the line must show *** in its place.
  Run("getSpaceLimit", {Throws<ApiException>(std::string("java.lang.RuntimeException: bad pass ") + TestPassword)});
  EXPECT_EQ(FArgs.first, "ann@example.org||ann-pc||0123abcd");
  // The password argument is signUpParam followed directly by the password.
  EXPECT_EQ(FArgs.second, std::string("!!!sync270!!:") + TestPassword);
  auto lines = LogLines();
  EXPECT_EQ(CountLinesWith(lines, TestPassword), 0u);
  EXPECT_EQ(CountLinesWith(lines, "bad pass ***"), 1u);
  // Operations without credentials get none.
  Run("hasRightUpload", {});
  EXPECT_EQ(FArgs.first, "");
  EXPECT_EQ(FArgs.second, "");
}

// A refusal of the credentials a request went out with, while the password
// changed on its way (a change of password in this program), is not the
// user's to answer: the request is sent again with the new one at once.
TEST_F(CallFrameTest, ARefusalOfCredentialsChangedOnTheWaySendsAgainWithoutAskingTheUser) {
  // The account's credentials are read and changed under its lock.
  std::mutex passwordLock;
  std::string password = TestPassword;
  const auto setPassword = [&](const char* to) {
    std::lock_guard<std::mutex> g(passwordLock);
    password = to;
  };
  // Reads the password afresh at each request, so an attempt after a change goes out with the new
  // one.
  SetCredentialsProvider([&] {
    std::lock_guard<std::mutex> g(passwordLock);
    return RServiceCredentials{"ann@example.org", "ann-pc", password};
  });
  // Runs inside the exchange, when the credentials of this attempt are already handed over. The
  // refusal thus concerns the old password while the provider already returns the new one.
  const TThrower changedOnTheWay = [&] {
    setPassword("n3w-Pa55");
    throw ApiException("The Login and/or Password did not match our records");
  };
  EXPECT_EQ(Run("getSpaceLimit", {changedOnTheWay}), 42);
  EXPECT_EQ(FCalls, 2);
  EXPECT_TRUE(FArgs.second.ends_with(":n3w-Pa55")) << FArgs.second;
  EXPECT_FALSE(IsNeededReLogin());
  EXPECT_EQ(CountMessages(MSG_NEED_RELOGIN, 0, rlRelogin), 0u);
  // Refused while a change runs whose new password is not in place yet: sent
  // again once it is.
  FCalls = 0;
  // The change counts as running for as long as this object lives. It is made before the refusal
  // is thrown, so the frame meets a change in progress.
  std::unique_ptr<TCredentialsChange> change;
  std::thread changer;
  const TThrower refusedDuringTheChange = [&] {
    change = std::make_unique<TCredentialsChange>();
    changer = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The password is set before the change ends; in the reverse order the frame could send
      // again with the old one.
      setPassword("th1rd-Pa55");
      change.reset();
    });
    throw ApiException("The Login and/or Password did not match our records");
  };
  EXPECT_EQ(Run("getSpaceLimit", {refusedDuringTheChange}), 42);
  changer.join();
  EXPECT_EQ(FCalls, 2);
  EXPECT_TRUE(FArgs.second.ends_with(":th1rd-Pa55")) << FArgs.second;
  EXPECT_FALSE(IsNeededReLogin());
  // Refused again with the current password: the user is asked as before.
  FCalls = 0;
  // On its own thread, since nothing has changed the password this time and the call waits until
  // OnReLoginDone.
  std::thread caller([&] {
    Run("getSpaceLimit", {Throws<ApiException>("The Login and/or Password did not match our records")});
  });
  EXPECT_TRUE(WaitUntil([&] { return IsNeededReLogin(); }));
  OnReLoginDone();
  caller.join();
}
