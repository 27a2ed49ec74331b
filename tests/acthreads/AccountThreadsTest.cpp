#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uThreads.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uZInetCheck.h"
#include "tests/acthreads/ActThreadsFixture.h"
#include "tests/fakeservice/FakeUsers.h"
#include "tests/support/ScriptedUserInterface.h"

class AccountThreadsTest : public ActThreadsFixture {};

TEST_F(AccountThreadsTest, EmailVerificationOutcomes) {
  struct TCase {
    const char* what;
    bool verified;              // the stand-in's user
    const char* fault;          // a fault the service answers with, or null
    bool failed;
  };
  const TCase cases[] = {
      {"an unverified address gets its letter", false, nullptr, false},
      {"an address verified already is refused", true, nullptr, true},
      {"a fault of the service is shown", false, "Service is busy", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    FStand->ModifyUser(Login, [&](fakeservice::TFakeUser& u) {
      u.Verified = c.verified;
      // Keeps the account usable while its address is unverified, so the outcome depends on the
      // verification call itself.
      u.AllowUnverified = true;
    });
    // Drops a fault set by an earlier row, which would otherwise answer this row too.
    FSoap.ClearReplies();
    if (c.fault) FSoap.SetFault("verifyEmail", c.fault);
    auto form = std::make_shared<TScriptedPNGMessageForm>();
    bool done = false;
    // A starting value that no row expects: if the handler never copied the text, the rows that
    // should succeed would fail.
    std::string resultText = "unset";
    ASSERT_TRUE(Account().VerifyEmail(
        [&](platform::TThread* t) {
          resultText = static_cast<TVerifyEmailThread*>(t)->resultText;
          done = true;
        },
        form));
    // done turns true inside the handler, when the thread still holds its copy of the form. A use
    // count of 1 means that this copy is gone and the test's own is the last.
    ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return done && form.use_count() == 1; }, 20000))
        << "the thread lets the window go when it is freed";
    EXPECT_EQ(!resultText.empty(), c.failed) << resultText;
  }
}

TEST_F(AccountThreadsTest, ReminderOutcomes) {
  struct TCase {
    const char* what;
    bool pool;
    const char* result;
  };
  const TCase cases[] = {
      {"the reminder is accepted", true, ""},
      {"without a service client it fails", false, "error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing in the loop sets the pool up again, so the row without a client has to stay last.
    if (!c.pool) DoneMyWebPool();
    auto* thread = new TRemindThread();
    thread->Login = Login;
    thread->sourceHandle = Window;
    std::string result = "unset";
    ASSERT_TRUE(RunToEnd<TRemindThread>(thread, [&](TRemindThread& t) { result = t.ResultText; }));
    EXPECT_EQ(result, c.result);
  }
  // One for each of the two rows: the status is posted even when there is no service client.
  EXPECT_EQ(CountPosted(Window, MSG_SET_PROCESSING_STATUS, psRemindPassword, 1), 2u);
  EXPECT_EQ(CountPosted(Window, MSG_SET_PROCESSING_STATUS, 0, 0), 0u) << "the status stays for the caller to hide";
}

// The wizard's two questions: the caller waits on InProgress.
TEST_F(AccountThreadsTest, WizardQuestionsEndWithInProgressClear) {
  FSoap.SetReturn("getSharedDirSize", "123456");
  {
    TGetSharedDirSizeThread size;
    size.sourceHandle = Window;
    // Set before Start() so that the wait below cannot find the flag clear and return before the
    // job has run.
    size.InProgress = true;
    size.Start();
    size.WaitWhileInProgress();
    EXPECT_EQ(size.RootFolderSize, 123456);
  }
  struct TUserCase {
    const char* what;
    bool fails;
    bool syncUser;
  };
  const TUserCase userCases[] = {
      {"the service says the login is no synchronisation user", false, false},
      {"a failed question counts the login as a synchronisation user", true, true},
  };
  for (const TUserCase& c : userCases) {
    SCOPED_TRACE(c.what);
    fakeservice::TFakeUser other;
    other.Login = "someone@example.org";
    other.SyncUser = false;
    // A fault must count the login as a synchronisation user, the opposite of what other.SyncUser
    // says, so the two rows cannot pass by the same path.
    if (c.fails)
      FSoap.SetFault("getAccountInfo", "No such user");
    else
      FSoap.SetReturn("getAccountInfo", fakeservice::AccountInfoXml(other, 0));
    TGetSyncUserThread user;
    user.login = other.Login;
    user.sourceHandle = Window;
    user.InProgress = true;
    user.Start();
    user.WaitWhileInProgress();
    EXPECT_EQ(user.IsSyncUser, c.syncUser);
  }
  DoneMyWebPool();
  {
    TGetSharedDirSizeThread size;
    // A leftover value that the job has to overwrite with 0 when it finds no client.
    size.RootFolderSize = 99;
    size.InProgress = true;
    size.Start();
    size.WaitWhileInProgress();
    EXPECT_EQ(size.RootFolderSize, 0) << "no service client";
  }
  // The last size question sets no sourceHandle and so adds nothing for Window. That leaves one
  // size question and two user questions, and three closing messages with status 0.
  EXPECT_EQ(CountPosted(Window, MSG_SET_PROCESSING_STATUS, psGetSpaceLimit, 1), 1u);
  EXPECT_EQ(CountPosted(Window, MSG_SET_PROCESSING_STATUS, psSignUp, 1), 2u);
  EXPECT_EQ(CountPosted(Window, MSG_SET_PROCESSING_STATUS, 0, 0), 3u);
}

TEST_F(AccountThreadsTest, WizardWaitIsAbandonedWhenTheProgramStops) {
  TGetSharedDirSizeThread size;
  size.InProgress = true;  // never started: the job would never end
  // InProgress stays true throughout, so this flag is the way out of the wait; a wait that ignored
  // it would hang the test.
  Desktop().stopProcess = true;
  EXPECT_THROW(size.WaitWhileInProgress(), TEmptyException);
}

TEST_F(AccountThreadsTest, ProxyCheck) {
  struct TCase {
    const char* what;
    bool useProxy;
    bool cancelled;
    const char* result;
  };
  const TCase cases[] = {
      {"the service answers without a proxy", false, false, ""},
      {"a proxy that is not there", true, false, "Proxy is currently unavailable"},
      {"a test cancelled before it starts", true, true, ""},
  };
  // The plain ping endpoint stands for the service.
  Desktop().apiAddr = FService.BaseURL() + "/jax3/DesktopApp";
  TEST_SetPingTimeout(10000);  // a loaded machine must not turn the answer into a time-out
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto* thread = new TCheckProxyThread();
    thread->ProxyOpt.UseProxy = c.useProxy;
    thread->ProxyOpt.Server = "127.0.0.1";
    thread->ProxyOpt.Port = 9;  // discard: nothing listens there
    // Terminated before it starts, with the same dead proxy as the row above. The result text is
    // empty, as for a success, and Aborted tells the two apart.
    if (c.cancelled) thread->Terminate();
    std::string result = "unset";
    bool aborted = false;
    ASSERT_TRUE(RunToEnd<TCheckProxyThread>(thread, [&](TCheckProxyThread& t) {
      result = t.ResultText;
      aborted = t.Aborted;
    }));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(aborted, c.cancelled);
  }
}
