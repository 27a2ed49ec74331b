#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "foundation/uExceptions.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "records/uMyItem.h"
#include "model/uParamFiles.h"
#include "foundation/uMyObjects.h"
#include "service/uDesktop.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"
#include "tests/account/AccountFixture.h"
#include "texts/uTranslation.h"

using fakeservice::TFakeUser;
using fakeservice::kDefaultLogin;
using fakeservice::kDefaultPassword;

namespace {

struct TSignInCase {
  const char* Says;
  std::function<void(TFakeUser&)> Change;
  std::string Typed;
  bool SignsIn;
};

class SignInChainTest : public AccountFixture, public ::testing::WithParamInterface<TSignInCase> {};

// A refused row ends after SignIn, while an accepted one goes on through GetData and LoadData,
// each of which needs the step before it to have ended without an error text.
TEST_P(SignInChainTest, SignsInAndLoadsTheDatabaseOrRefuses) {
  const TSignInCase& c = GetParam();
  SCOPED_TRACE(c.Says);
  // Added before the sign-in so that the folder list holds more than the root; the check on
  // AddedFolders() below expects both, in this order.
  FStand->AddFolder(FStand->RootId(), "Docs");
  // An empty std::function tests as false, so rows with nullptr keep the default user as it is.
  if (c.Change) {
    ASSERT_TRUE(FStand->ModifyUser(kDefaultLogin, c.Change));
  }

  const auto login = SignIn(kDefaultLogin, c.Typed);
  ASSERT_TRUE(login.Started);
  if (!c.SignsIn) {
    EXPECT_FALSE(login.ResultText.empty());
    // A refusal must leave no database file behind for an account that did not get in.
    EXPECT_FALSE(std::filesystem::exists(DBFile()));
    return;
  }
  ASSERT_EQ(login.ResultText, "");
  // The connecting status is posted exactly once, whereas the login status may come more than
  // once, hence the lower bound on the next line.
  EXPECT_EQ(CountPosted(MSG_SET_PROCESSING_STATUS, psConnecting, 1), 1u);
  EXPECT_GE(CountPosted(MSG_SET_PROCESSING_STATUS, psLogin, 1), 1u);

  ASSERT_EQ(GetData().ResultText, "");
  const auto user = FStand->User(kDefaultLogin);
  TAccount& a = Account();
  EXPECT_EQ(a.Space.load(), user->SpaceLimit);
  EXPECT_EQ(a.Name, user->Name);
  EXPECT_EQ(a.GetEMail(), kDefaultLogin);
  // rfind with position 0 can match at the very start only, so this tests for a prefix. The size
  // check then leaves 32 characters for the digest after the four of "&dd=", 36 in all.
  EXPECT_EQ(a.OwnedDDParam.rfind("&dd=", 0), 0u);
  EXPECT_EQ(a.OwnedDDParam.size(), 4u + 32u);
  // Owned and not owned files need different digests; equal ones would mean that the ownership
  // does not enter the calculation.
  EXPECT_NE(a.OwnedDDParam, a.NotOwnedDDParam);
  // Every folder of the account, its root first.
  EXPECT_EQ(AddedFolders(), (std::vector<std::string>{"root", "Docs"}));
  // The two outcomes exclude each other: a verified user yields the message and no check, and an
  // unverified one that was let in yields one check and no message.
  if (user->Verified) {
    EXPECT_EQ(CountMessages(MSG_VERIFIED_CHANGED, 0, 2), 1u);
    EXPECT_EQ(FVerifyChecks, 0);
  } else {
    EXPECT_EQ(CountMessages(MSG_VERIFIED_CHANGED, 0, 2), 0u);
    EXPECT_EQ(FVerifyChecks, 1);
  }

  ASSERT_EQ(LoadData().ResultText, "");
  EXPECT_TRUE(std::filesystem::exists(DBFile()));
  // The stored version is compared with the shortened form of the running program's version, so a
  // database made by this load has to carry the current one.
  EXPECT_TRUE(TMyProc::IsVersionEqual(DB().GetConfigValue("version"), TMyProc::VersionToShort(Desktop().Version),
                                      true));

  // The password travels with the calls but never reaches the log.
  const std::string digest = TMyProcLinks::passwordToMD5(kDefaultPassword);
  // Read after all three steps, so the search covers what sign-in, account data and database
  // loading have logged.
  for (const auto& line : LogLines()) {
    EXPECT_EQ(line.find(kDefaultPassword), std::string::npos) << line;
    // Leaving out the first four characters of the digest catches a line that holds the whole
    // digest as well as one that holds just the rest of it.
    EXPECT_EQ(line.find(digest.substr(4)), std::string::npos) << line;
  }
}

// The inactive and unverified rows type the right password, so a refusal there can come from the
// user's state alone and not from the credentials.
INSTANTIATE_TEST_SUITE_P(
    AgainstTheStandIn, SignInChainTest,
    ::testing::Values(
        TSignInCase{"the right password signs in and the database is made", nullptr, kDefaultPassword, true},
        TSignInCase{"a wrong password is refused", nullptr, "not-the-password", false},
        TSignInCase{"a removed (inactive) user is refused", [](TFakeUser& u) { u.Active = false; },
                    kDefaultPassword, false},
        TSignInCase{"an unverified e-mail address is refused", [](TFakeUser& u) { u.Verified = false; },
                    kDefaultPassword, false},
        TSignInCase{"an unverified address that may be used signs in and starts the verification check",
                    [](TFakeUser& u) {
                      // Both flags are needed: the row above sets Verified to false by itself and
                      // is refused.
                      u.Verified = false;
                      u.AllowUnverified = true;
                    },
                    kDefaultPassword, true}));

using SignInTest = AccountFixture;

// The table above accepts any non-empty text for a refusal; here the exact catalogue entry is
// required.
TEST_F(SignInTest, AWrongPasswordShowsTheCataloguesText) {
  const auto login = SignIn(kDefaultLogin, "not-the-password");
  EXPECT_EQ(login.ResultText, Translation()->Errors.incorrectLoginOrPassword);
}

TEST_F(SignInTest, DowntimeWithoutLoopingEndsAtOnceWithTheServicesMessage) {
  Desktop().Downtime = true;
  Desktop().DowntimeMessage = "Back at noon";
  EXPECT_EQ(SignIn(kDefaultLogin, kDefaultPassword).ResultText, "Back at noon");
  // Not one call may reach the service during a downtime; the message shown comes from what the
  // desktop already holds.
  EXPECT_EQ(FSoap.Received().size(), 0u);
}

// The third argument of SignIn turns looping on. Without it the same downtime ends the sign-in
// with the message, as the test before shows.
TEST_F(SignInTest, DowntimeWithLoopingWaitsForTheServiceAndThenSignsIn) {
  TDesktop& d = Desktop();
  d.Downtime = true;
  d.DowntimeMessage = "Back at noon";
  // The settings page comes from the service host; the calls keep their address.
  const std::string soapHost = d.Server;
  d.Server = FService.Host();
  // This page is what ends the wait: it reports downtime=0, and the checks below expect the flag
  // cleared and the status back to normal.
  FService.SetSettingsPage(200, "downtime=0\n");
  // The settings page and the calls share the service host; once the
  // downtime is over the calls go to the stand-in again (on the login thread,
  // before its first call).
  auto post = AccountServices().PostMessage;
  // The previous handler is copied into post before the slot is overwritten, so messages are still
  // recorded. Calling AccountServices().PostMessage from inside the lambda would call the lambda
  // itself without end.
  AccountServices().PostMessage = [&, post](intptr_t h, uint32_t msg, intptr_t p1, intptr_t p2) {
    if (msg == MSG_SET_PROCESSING_STATUS && p1 == psCheckUpdate) d.Server = soapHost;
    return post(h, msg, p1, p2);
  };
  // Taking the difference leaves out anything slept before the sign-in; the wait has to add at
  // least 10000 ms.
  const int64_t before = FClock->TotalSleptMs();
  EXPECT_EQ(SignIn(kDefaultLogin, kDefaultPassword, true).ResultText, "");
  EXPECT_FALSE(d.Downtime);
  EXPECT_EQ(d.GetAppStatus(), asNormal);
  EXPECT_GE(FClock->TotalSleptMs() - before, 10000);
  EXPECT_GE(FService.SettingsCount(), 1);
}

struct TAccountDataCase {
  const char* Says;
  std::function<void(TFakeUser&)> Change;
  // A function and not a text, because gtest gathers the parameters before a fixture is set up;
  // the message is built once the test runs.
  std::function<std::string()> Expected;
  bool OpensInactivePage;
};

class AccountDataTest : public AccountFixture, public ::testing::WithParamInterface<TAccountDataCase> {};

// Sign-in happens with the unchanged user and has to succeed, so the refusal checked here comes
// from GetData.
TEST_P(AccountDataTest, AccountStateDecidesWhetherTheAccountMayBeUsed) {
  const TAccountDataCase& c = GetParam();
  SCOPED_TRACE(c.Says);
  ASSERT_EQ(SignIn(kDefaultLogin, kDefaultPassword).ResultText, "");
  // The account changes on the service between sign-in and the account data.
  ASSERT_TRUE(FStand->ModifyUser(kDefaultLogin, c.Change));
  EXPECT_EQ(GetData().ResultText, c.Expected());
  const auto pages = OpenedPages();
  if (c.OpensInactivePage) {
    ASSERT_EQ(pages.size(), 1u);
    // The ending "/index.jsp" has 10 characters. Together with the next two checks it shows that
    // the address carries neither a query nor the login.
    EXPECT_EQ(pages[0].substr(pages[0].size() - 10), "/index.jsp");
    EXPECT_EQ(pages[0].find('?'), std::string::npos);
    EXPECT_EQ(pages[0].find(kDefaultLogin), std::string::npos);
  } else {
    EXPECT_TRUE(pages.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    AgainstTheStandIn, AccountDataTest,
    ::testing::Values(
        TAccountDataCase{"an inactive account opens the site without credentials and is refused",
                         [](TFakeUser& u) { u.Active = false; },
                         [] { return TAccountInactiveException(kDefaultLogin).Message(); }, true},
        TAccountDataCase{"a banned address is refused", [](TFakeUser& u) { u.Banned = true; },
                         [] { return TAccountBannedException(kDefaultLogin).Message(); }, false},
        TAccountDataCase{"a premium account is used", [](TFakeUser& u) { u.Premium = true; },
                         [] { return std::string(); }, false}));

// The counterpart of the 36-character parameters in the chain test: for a premium user both stay
// empty, although GetData succeeds.
TEST_F(SignInTest, APremiumAccountKeepsEmptyDownloadDigests) {
  ASSERT_TRUE(FStand->ModifyUser(kDefaultLogin, [](TFakeUser& u) { u.Premium = true; }));
  ASSERT_EQ(SignIn(kDefaultLogin, kDefaultPassword).ResultText, "");
  ASSERT_EQ(GetData().ResultText, "");
  EXPECT_TRUE(Account().premium);
  EXPECT_EQ(Account().OwnedDDParam, "");
  EXPECT_EQ(Account().NotOwnedDDParam, "");
}

TEST_F(SignInTest, AMissingFolderListWithoutLoopingIsReportedByName) {
  ASSERT_EQ(SignIn(kDefaultLogin, kDefaultPassword).ResultText, "");
  // Set after the sign-in and for this one call, so the error can be traced to the folder list.
  // The result joins the catalogue's text with the name of the call.
  FSoap.SetFault("getAllFolders", "Internal error");
  EXPECT_EQ(GetData().ResultText, Translation()->Errors.Execute + " getAllFolders");
}

TEST_F(SignInTest, TheTestOverridesReplaceTheAccountsLimits) {
  auto test = std::make_unique<TTestData>();
  test->useTest = true;
  test->accountActive = true;
  test->accountSpace = 123;
  test->accountFreeSpace = 45;
  // The test data changes owner here, and it has to be in place before the chain reads the
  // account; 123 and 45 then stand in for the service's limits.
  SetTestData(std::move(test));
  ASSERT_EQ(SignIn(kDefaultLogin, kDefaultPassword).ResultText, "");
  ASSERT_EQ(GetData().ResultText, "");
  EXPECT_EQ(Account().Space.load(), 123);
  EXPECT_EQ(Account().FreeSpace.load(), 45);
  EXPECT_TRUE(Account().Active);
}

TEST_F(SignInTest, AnUnnamedFirstFolderIsTheRootAndLaterOnesKeepTheirNames) {
  TMyList<TMyItem> list;
  for (const char* name : {"", "", "Docs"}) {
    auto item = std::make_unique<TMyItem>();
    item->isFile = false;
    item->name = name;
    list.Add(std::move(item));
  }
  // Called directly with a hand-made list, without a service. Of the names "", "" and "Docs" only
  // the first is replaced by the default root name; the second stays empty because the rule goes
  // by position.
  TGetAccountDataThread::FillDirList(list);
  EXPECT_EQ(AddedFolders(), (std::vector<std::string>{"Brelvo", "", "Docs"}));
}

// ---- sign-up

struct TSignUpCase {
  const char* Says;
  std::string Login, First, Last;
  bool Premium;
  bool Succeeds;
  std::string StoredName;  // the stand-in's record of the new user
};

class SignUpTest : public AccountFixture, public ::testing::WithParamInterface<TSignUpCase> {};

TEST_P(SignUpTest, CreatesTheAccountOrShowsTheRefusal) {
  const TSignUpCase& c = GetParam();
  SCOPED_TRACE(c.Says);
  // SignUp takes the digest, while SignIn further down takes the typed password; mixing the two up
  // would make the final sign-in fail.
  const std::string digest = TMyProcLinks::passwordToMD5("new-pass-1");
  const auto end = RunStep([&](TThreadEndHandler h) {
    return Account().SignUp(std::move(h), WindowHandle, c.Login, digest, c.First, c.Last, c.Premium);
  });
  // Checked ahead of the branch because the status is posted for refused sign-ups too.
  EXPECT_EQ(CountPosted(MSG_SET_PROCESSING_STATUS, psSignUp, 1), 1u);
  if (!c.Succeeds) {
    EXPECT_EQ(end.ResultText, TSignUpException(fakeservice::kUserExistsText).GetTranslatedMessage());
    EXPECT_TRUE(OpenedPages().empty());
    // The refused login must not be kept, or later calls would go out under an account that this
    // user does not own.
    EXPECT_EQ(Account().GetLogin(), "");
    return;
  }
  ASSERT_EQ(end.ResultText, "");
  EXPECT_EQ(Account().GetLogin(), c.Login);
  EXPECT_EQ(Account().GetPassword(), digest);
  const auto user = FStand->User(c.Login);
  // Guards the dereference on the next line.
  ASSERT_TRUE(user);
  EXPECT_EQ(user->Name, c.StoredName);
  EXPECT_EQ(OpenedPages(), c.Premium ? std::vector<std::string>{"https://www.brelvo.com/payment.jsp"}
                                     : std::vector<std::string>{});
  // The new account signs in with what it signed up with.
  EXPECT_EQ(SignIn(c.Login, "new-pass-1").ResultText, "");
}

// The taken login is tried as premium on purpose: an accepted premium sign-up opens the payment
// page, so its absence shows that the refusal came first. A last name without a first name is
// dropped, while "Bob" and "Smith" are stored as "Bob Smith".
INSTANTIATE_TEST_SUITE_P(
    AgainstTheStandIn, SignUpTest,
    ::testing::Values(
        TSignUpCase{"without names", "bob@example.org", "", "", false, true, ""},
        TSignUpCase{"an empty first name signs up without names", "bob@example.org", "", "Smith", false, true, ""},
        TSignUpCase{"both names, premium, opens the payment page", "bob@example.org", "Bob", "Smith", true, true,
                    "Bob Smith"},
        TSignUpCase{"a taken login is refused and opens no payment page", kDefaultLogin, "", "", true, false,
                    ""}));

// ---- the local database at sign-in

using LoadDataTest = AccountFixture;

TEST_F(LoadDataTest, ADamagedDatabaseIsReplaced) {
  {
    // The inner block closes the stream, so all 8192 bytes are on disk before LoadData opens the
    // file.
    std::ofstream f(DBFile(), std::ios::binary);
    f << std::string(8192, 'x');
  }
  EXPECT_EQ(LoadData().ResultText, "");
  EXPECT_FALSE(TMyProc::IsVersionEqual(DB().GetConfigValue("version"), TMyProc::GetCleanVersion(), true));
  EXPECT_TRUE(DB().CheckAllTables());
}


TEST_F(LoadDataTest, TheTablesRebuiltAtEachStartAreEmptied) {
  ASSERT_EQ(LoadData().ResultText, "");
  ASSERT_TRUE(DB().SLDB(tlHistoryItem).ExecSQL(std::string("INSERT INTO ") + TableName(tlHistoryItem) +
                                               " (HI_ID) VALUES (5)"));
  int caches = 0;
  // Installed after the first load, so the counter sees the second one alone and must end at 1.
  Desktop().OnClearSFolderCaches = [&] {
    ++caches;
    return true;
  };
  ASSERT_EQ(LoadData().ResultText, "");
  EXPECT_EQ(DB().SLDB(tlHistoryItem).ExecInt(std::string("SELECT COUNT(*) FROM ") + TableName(tlHistoryItem)), 0);
  EXPECT_EQ(caches, 1);
}

TEST_F(LoadDataTest, UploadSlotsSurviveWhileAFolderIsNotSynced) {
  ASSERT_EQ(LoadData().ResultText, "");
  const std::string count = std::string("SELECT COUNT(*) FROM ") + TableName(tlFileUploadInfo);
  ASSERT_TRUE(DB().CreateFileUploadInfoTable());
  ASSERT_TRUE(DB().SLDB(tlFileUploadInfo).ExecSQL(std::string("INSERT INTO ") + TableName(tlFileUploadInfo) +
                                                  " (FUI_DTaskID) VALUES (7)"));
  bool allSynced = false;
  // allSynced is captured by reference, so changing the variable changes the callback's next
  // answer. With false the inserted row outlives a load and the count stays 1; with true the next
  // load brings it to 0.
  Desktop().OnClearSFolderCaches = [&] { return allSynced; };
  ASSERT_EQ(LoadData().ResultText, "");
  EXPECT_EQ(DB().SLDB(tlFileUploadInfo).ExecInt(count), 1);
  allSynced = true;
  ASSERT_EQ(LoadData().ResultText, "");
  EXPECT_EQ(DB().SLDB(tlFileUploadInfo).ExecInt(count), 0);
}

using CredentialsTest = AccountFixture;

// Every service call reads the credentials on its own thread, also while a
// sign-in or sign-up changes them.
TEST_F(CredentialsTest, ServiceCallsReadWholeTextsWhileTheChainChangesThem) {
  // The reader may run before the first SetLogin, so the initial login counts as a whole text as
  // well.
  const std::string before = Account().GetLogin();
  // The lengths differ widely, so a mixture of the two would match neither text and be counted as
  // torn.
  const std::string logins[] = {"ann@example.org", "a.much.longer.login.than.the.other@example.org"};
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread caller([&] {
    while (!stop) {
      const RServiceCredentials c = CurrentCredentials();
      // Login alone is checked. SetLogin and SetPassword are separate calls, so a reader may
      // rightly meet a new login beside the password of the round before.
      const bool known = c.Login == before || c.Login == logins[0] || c.Login == logins[1];
      if (!known) ++torn;
    }
  });
  // The last round has i = 1999, which is odd, so logins[1] and "digest-1999" must remain at the
  // end.
  for (int i = 0; i < 2000; ++i) {
    Account().SetLogin(logins[i % 2]);
    Account().SetPassword("digest-" + std::to_string(i));
  }
  // Has to come before join(), since the reader loops until it sees the flag.
  stop = true;
  caller.join();
  EXPECT_EQ(torn.load(), 0);
  const RServiceCredentials last = CurrentCredentials();
  EXPECT_EQ(last.Login, logins[1]);
  EXPECT_EQ(last.Password, "digest-1999");
}

}  // namespace
