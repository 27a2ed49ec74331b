// The preference pages' controller against a fake view that holds the
// controls' values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllers/uPreferencesController.h"
#include "model/uLanguageOptions.h"
#include "model/uUserOptions.h"

namespace {

// Each setter stores its value where the matching getter reads it, so a test plays the user by
// assigning a field. Such an assignment raises no event: the test must call the controller's On...
// method itself when the controller is to notice the edit.
class TFakePrefsView : public IPreferencesView {
 public:
  bool Notifications = false, AutoRun = false, SSL = false, Screenshots = false, OpenFolder = false;
  // No position in the list is -1, so a value from 0 up shows that the controller has filled the
  // control.
  int DeleteIndex = -1;
  bool UseProxy = false, Auth = false;
  std::string Server, Port, User, Password;
  bool ServerEnabled = false, UserEnabled = false;
  bool LimitUp = false, LimitDown = false;
  std::string UpSpeed, DownSpeed;
  bool UpEnabled = false, DownEnabled = false;
  // Starts enabled, the opposite of what a fresh fill leaves, so the fill has to switch it off to
  // pass.
  bool ApplyEnabled = true;
  int Page = -1;
  // Hints pile up across clicks; table tests clear them before each case so that a count of one
  // belongs to that case.
  std::vector<std::pair<std::string, TPrefsField>> Hints;
  int Closed = 0;

  bool GetShowNotifications() override { return Notifications; }
  void SetShowNotifications(bool v) override { Notifications = v; }
  bool GetStartAtLogin() override { return AutoRun; }
  void SetStartAtLogin(bool v) override { AutoRun = v; }
  bool GetUseSSL() override { return SSL; }
  void SetUseSSL(bool v) override { SSL = v; }
  bool GetHandleScreenshots() override { return Screenshots; }
  void SetHandleScreenshots(bool v) override { Screenshots = v; }
  bool GetOpenFolderAtStart() override { return OpenFolder; }
  void SetOpenFolderAtStart(bool v) override { OpenFolder = v; }
  int GetDeleteOnServerIndex() override { return DeleteIndex; }
  void SetDeleteOnServerIndex(int v) override { DeleteIndex = v; }
  bool GetUseProxy() override { return UseProxy; }
  void SetUseProxy(bool v) override { UseProxy = v; }
  std::string GetProxyServer() override { return Server; }
  void SetProxyServer(const std::string& v) override { Server = v; }
  std::string GetProxyPort() override { return Port; }
  void SetProxyPort(const std::string& v) override { Port = v; }
  bool GetProxyAuthenticate() override { return Auth; }
  void SetProxyAuthenticate(bool v) override { Auth = v; }
  std::string GetProxyUser() override { return User; }
  void SetProxyUser(const std::string& v) override { User = v; }
  std::string GetProxyPassword() override { return Password; }
  void SetProxyPassword(const std::string& v) override { Password = v; }
  void SetProxyServerEnabled(bool v) override { ServerEnabled = v; }
  void SetProxyUserEnabled(bool v) override { UserEnabled = v; }
  bool GetLimitUpload() override { return LimitUp; }
  void SetLimitUpload(bool v) override { LimitUp = v; }
  std::string GetUploadSpeed() override { return UpSpeed; }
  void SetUploadSpeed(const std::string& v) override { UpSpeed = v; }
  void SetUploadSpeedEnabled(bool v) override { UpEnabled = v; }
  bool GetLimitDownload() override { return LimitDown; }
  void SetLimitDownload(bool v) override { LimitDown = v; }
  std::string GetDownloadSpeed() override { return DownSpeed; }
  void SetDownloadSpeed(const std::string& v) override { DownSpeed = v; }
  void SetDownloadSpeedEnabled(bool v) override { DownEnabled = v; }
  void SetApplyEnabled(bool v) override { ApplyEnabled = v; }
  void SetActivePage(TPrefsPage p) override { Page = p; }
  void ShowErrorHint(const std::string& text, TPrefsField field) override { Hints.emplace_back(text, field); }
  void ClosePreferences() override { ++Closed; }
};

class PreferencesTest : public ::testing::Test {
 protected:
  // The controller works on this View and these Options themselves: tests change them after
  // construction and expect it to see the change.
  PreferencesTest() : C(View, Options, Env()) {}
  // Builds the controller's hooks to the outside. They capture the fixture and look at its members
  // when called, so a test can change Premium, Answer or Current between two clicks and the next
  // call sees the new value.
  TPreferencesEnv Env() {
    TPreferencesEnv e;
    e.IsPremium = [this] { return Premium; };
    e.SetAutoRun = [this](bool on) { AutoRunCalls.push_back(on); };
    e.ResetScreenshotNotice = [this] { ++NoticeResets; };
    // Saving succeeds every time here; Saves tells how often the controller asked for it.
    e.SaveOptions = [this] { ++Saves; return true; };
    e.Inform = [this](const std::string& t) { Informed.push_back(t); };
    e.Ask = [this](const std::string& t) { Asked.push_back(t); return Answer; };
    e.StartProxyTest = [this](const TProxyOptions& p) { Tested.push_back(p); };
    e.CancelProxyTest = [this] { ++Cancels; };
    e.ProxyChanged = [this] { ++ProxyRefreshes; };
    // Reads the limits out of Options at the moment of the call, so the recorded pair holds the
    // new speed only if the controller wrote the options before announcing them.
    e.SpeedLimitsChanged = [this] { Limits.emplace_back(Options.Upload.MaxSpeed, Options.Download.MaxSpeed); };
    e.ShowChangePassword = [this] { ++PasswordSheets; };
    e.IntegerText = [] { return std::string("integer"); };
    // A fixed wording with both bounds in it, so a hint such as "between 5 32767" also proves
    // which range the controller applied.
    e.BetweenText = [](int lo, int hi) { return "between " + std::to_string(lo) + " " + std::to_string(hi); };
    e.OnlyPremiumText = [] { return std::string("premium only"); };
    e.ProxyFailedQuestion = [](const std::string& err) { return err + "?"; };
    e.CurrentLanguage = [this] { return Current; };
    // Makes the language the current one before recording it, so CurrentLanguage answers with it
    // from then on. The controller's way back to an earlier language comes through here too and
    // shows up in Switches.
    e.SwitchLanguage = [this](TLanguage* l) {
      Current = l;
      Switches.push_back(l ? l->name : "none");
    };
    return e;
  }

  TFakePrefsView View;
  TUserOptions Options;
  bool Premium = false, Answer = false;
  std::vector<bool> AutoRunCalls;
  int NoticeResets = 0, Saves = 0, Cancels = 0, ProxyRefreshes = 0, PasswordSheets = 0;
  std::vector<std::string> Informed, Asked;
  std::vector<TProxyOptions> Tested;
  std::vector<std::pair<int32_t, int32_t>> Limits;
  // Languages are passed and compared by address, so these objects must live as long as the
  // controller may hold a pointer to one.
  TLanguage English{"English", "en", "", ""}, German{"Deutsch", "de", "", "/l/de.xml"},
      French{"Français", "fr", "", "/l/fr.xml"};
  TLanguage* Current = &English;
  std::vector<std::string> Switches;
  // Declared last on purpose of order: members are built in declaration order and destroyed in
  // reverse, so the view, options and records exist for the controller's whole life.
  TPreferencesController C;
};

TEST_F(PreferencesTest, FillsEveryPageFromTheOptions) {
  Options.General.ShowBalloonHint = true;
  Options.Sync.DeleteOnLocal = sdlRestore;
  Options.Proxy = {true, true, false, "bob", "pw", "proxy.lan", 3128};
  Options.Upload.ToLimitSpeed = true;
  Options.Upload.MaxSpeed = 102400 + 500;  // rounds to 100 KiB/s
  Options.Download.ToLimitSpeed = false;
  // 2048 bytes show as "2" although this limit is off: the speed is filled in either way, and the
  // switch decides just whether its box is enabled.
  Options.Download.MaxSpeed = 2048;
  C.SetOptions();
  EXPECT_TRUE(View.Notifications);
  EXPECT_EQ(View.DeleteIndex, 2);
  EXPECT_EQ(View.Server, "proxy.lan");
  EXPECT_EQ(View.Port, "3128");
  EXPECT_TRUE(View.ServerEnabled);
  EXPECT_TRUE(View.UserEnabled);
  EXPECT_EQ(View.UpSpeed, "100");
  EXPECT_TRUE(View.UpEnabled);
  EXPECT_EQ(View.DownSpeed, "2");
  EXPECT_FALSE(View.DownEnabled);
  // Filling the controls is no edit by the user, so Apply is off and the proxy does not count as
  // changed.
  EXPECT_FALSE(View.ApplyEnabled);
  EXPECT_FALSE(C.ProxyChangedFlag());
}

// The speed is typed in KiB per second, from 5 to 32767, and stored in bytes: "5" becomes 5120.
// Blanks around the number are accepted, so " 100 " gives 102400. Text that is no number, the
// empty one included, gets the integer hint instead of the range hint.
TEST_F(PreferencesTest, SpeedLimitsAreCheckedAndStoredInBytes) {
  struct {
    const char* text;
    bool ok;
    const char* hint;
  } cases[] = {{"4", false, "between 5 32767"}, {"5", true, ""}, {"32767", true, ""}, {"32768", false, "between 5 32767"},
               {"fast", false, "integer"},     {" 100 ", true, ""}, {"", false, "integer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    C.SetOptions();
    // A marker no accepted text can produce, since the smallest one gives 5120. It is set after
    // SetOptions, which would otherwise show it in the view.
    Options.Upload.MaxSpeed = 1;
    View.Hints.clear();
    View.LimitUp = true;
    View.UpSpeed = c.text;
    C.OnApplyClick();
    if (c.ok) {
      EXPECT_TRUE(View.Hints.empty());
      int64_t kib = 0;
      ASSERT_TRUE(TPreferencesController::ParseInt(c.text, kib));
      EXPECT_EQ(Options.Upload.MaxSpeed, kib * 1024);
      EXPECT_EQ(Limits.back().first, kib * 1024);  // running transfers get the new limit
    } else {
      ASSERT_EQ(View.Hints.size(), 1u);
      EXPECT_EQ(View.Hints[0].first, c.hint);
      EXPECT_EQ(View.Hints[0].second, pfUploadSpeed);
      // A refused value also brings up the page that holds the faulty field, so the hint has
      // something to point at.
      EXPECT_EQ(View.Page, ppBandwidth);
      EXPECT_EQ(Options.Upload.MaxSpeed, 1);  // nothing written
    }
  }
}

// Accepted ports run from 1 to 65535. A sign or trailing letters are refused as well: "80x" is not
// read as 80.
TEST_F(PreferencesTest, ProxyPortMustBeAPortNumber) {
  struct {
    const char* port;
    bool ok;
  } cases[] = {{"0", false}, {"1", true}, {"65535", true}, {"65536", false}, {"-80", false}, {"80x", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    C.SetOptions();
    View.Hints.clear();
    Tested.clear();
    View.UseProxy = true;
    View.Server = "proxy.lan";
    View.Port = c.port;
    // Reports the proxy edit. Without such an event Apply leaves the proxy settings alone and
    // would neither check the port nor start a test.
    C.OnUseProxyClick();
    C.OnApplyClick();
    if (c.ok) {
      // Applying a valid proxy starts one connection test with the new settings; a refused port
      // starts none.
      ASSERT_EQ(Tested.size(), 1u);
      EXPECT_EQ(std::to_string(Tested[0].Port), c.port);
      EXPECT_TRUE(Options.Proxy.UseProxy);
    } else {
      ASSERT_EQ(View.Hints.size(), 1u);
      EXPECT_EQ(View.Hints[0].second, pfProxyPort);
      EXPECT_EQ(View.Page, ppProxy);
      EXPECT_TRUE(Tested.empty());
    }
    // Back to defaults, so that the proxy stored by an accepted port does not leak into the next
    // case through SetOptions.
    Options.Proxy = TProxyOptions{};
  }
}

TEST_F(PreferencesTest, EmptyProxyServerOrUserSwitchesTheirBoxOff) {
  C.SetOptions();
  View.UseProxy = true;
  // Blanks count as empty. The proxy is then switched off rather than refused, and the port beside
  // it is not looked at, which is why its text raises no hint.
  View.Server = "  ";
  View.Port = "not checked";
  C.OnUseProxyClick();
  C.OnApplyClick();
  EXPECT_TRUE(View.Hints.empty());
  EXPECT_FALSE(View.UseProxy);
  EXPECT_FALSE(Options.Proxy.UseProxy);
  // With the proxy off, a connection test that may be running is called off.
  EXPECT_EQ(Cancels, 1);
  EXPECT_EQ(Saves, 1);

  View.UseProxy = true;
  View.Server = " proxy.lan ";
  View.Port = "8080";
  View.Auth = true;
  // An empty user name turns off authentication alone: the server is still stored, without its
  // blanks.
  View.User = "";
  C.OnAuthenticateClick();
  C.OnApplyClick();
  EXPECT_FALSE(View.Auth);
  EXPECT_EQ(Options.Proxy.Server, "proxy.lan");
  EXPECT_FALSE(Options.Proxy.Authenticate);
}

// The proxy is written when one of its own controls reported a change. OnAnyChange does not count
// as that, so the text in the server box is passed over while the rest is applied.
TEST_F(PreferencesTest, UnchangedProxyIsNeitherWrittenNorTested) {
  Options.Proxy.Server = "kept";
  C.SetOptions();
  View.Server = "typed but no change event";
  View.Notifications = !View.Notifications;
  C.OnAnyChange();
  C.OnApplyClick();
  EXPECT_EQ(Options.Proxy.Server, "kept");
  EXPECT_TRUE(Tested.empty());
}

TEST_F(PreferencesTest, SSLIsForPremiumAccountsOnly) {
  C.SetOptions();
  View.SSL = true;
  C.OnUseSSLClick();
  // The click is answered with the message and the box goes back to unchecked.
  EXPECT_EQ(Informed, std::vector<std::string>{"premium only"});
  EXPECT_FALSE(View.SSL);
  View.SSL = true;  // set behind the controller's back
  // Apply checks the account again and does not rely on the click having cleared the box.
  C.OnApplyClick();
  EXPECT_FALSE(Options.General.UseSSL);

  Premium = true;
  View.SSL = true;
  C.OnUseSSLClick();
  C.OnApplyClick();
  EXPECT_TRUE(Options.General.UseSSL);
  // Still the one message from before: the premium click adds none.
  EXPECT_EQ(Informed.size(), 1u);
}

TEST_F(PreferencesTest, GeneralPageAndDeletedOnServerChoice) {
  Options.General.RunOnWinStartup = false;
  C.SetOptions();
  View.AutoRun = true;
  View.Screenshots = false;
  // Positions 0, 1 and 2 store ask, yes and restore. Position 7 comes last and must leave the
  // restore stored by the step before it.
  const TSyncDeleteLocal expect[] = {sdlAsk, sdlYes, sdlRestore, sdlRestore};
  const int index[] = {0, 1, 2, 7};  // an unknown position leaves the option
  for (int i = 0; i < 4; ++i) {
    View.DeleteIndex = index[i];
    C.OnApplyClick();
    EXPECT_EQ(Options.Sync.DeleteOnLocal, expect[i]);
  }
  // Four applies, one call: the first turns the option from false to true, and the other three
  // find it equal to the box.
  EXPECT_EQ(AutoRunCalls, std::vector<bool>{true});  // switched only when changed
  EXPECT_TRUE(Options.General.RunOnWinStartup);
  EXPECT_FALSE(Options.General.HandleScreenshots);
  EXPECT_GE(NoticeResets, 1);
}

TEST_F(PreferencesTest, CancelDropsWhatWasNotAppliedAndOkCloses) {
  Options.General.ShowBalloonHint = true;
  C.SetOptions();
  View.Notifications = false;
  C.OnAnyChange();
  C.OnCancelClick();
  EXPECT_TRUE(Options.General.ShowBalloonHint);
  EXPECT_TRUE(View.Notifications);  // refilled
  EXPECT_EQ(View.Closed, 1);
  EXPECT_EQ(Saves, 0);

  // OK applies first and closes only if that succeeded. 3 is below the least speed of 5, so the
  // window stays; 30 is stored as 30720 bytes and the window closes.
  View.LimitDown = true;
  View.DownSpeed = "3";  // invalid: OK keeps the window open
  C.OnOkClick();
  EXPECT_EQ(View.Closed, 1);
  View.DownSpeed = "30";
  C.OnOkClick();
  EXPECT_EQ(View.Closed, 2);
  EXPECT_EQ(Options.Download.MaxSpeed, 30 * 1024);
  // Neither Cancel nor the refused OK saved anything.
  EXPECT_EQ(Saves, 1);
}

TEST_F(PreferencesTest, FailedProxyTestSwitchesOffOnlyWhenTheUserAgrees) {
  Options.Proxy.UseProxy = true;
  Options.Proxy.Server = "proxy.lan";
  C.SetOptions();
  // Two results that ask nothing: a true first argument, whatever the text, and a false one with
  // an empty text.
  C.OnProxyTestResult(true, "aborted: ignored");
  C.OnProxyTestResult(false, "");
  EXPECT_TRUE(Asked.empty());

  Answer = false;
  // A failure with a text asks the user. On "no" the proxy stays on and nothing is saved.
  C.OnProxyTestResult(false, "Proxy is currently unavailable");
  EXPECT_EQ(Asked, std::vector<std::string>{"Proxy is currently unavailable?"});
  EXPECT_TRUE(Options.Proxy.UseProxy);
  EXPECT_EQ(Saves, 0);

  Answer = true;
  // On "yes" the option and its box go off, the server fields are disabled, the options are saved
  // and the proxy users are told through ProxyChanged.
  C.OnProxyTestResult(false, "Proxy is currently unavailable");
  EXPECT_FALSE(Options.Proxy.UseProxy);
  EXPECT_FALSE(View.UseProxy);
  EXPECT_FALSE(View.ServerEnabled);
  EXPECT_EQ(Saves, 1);
  EXPECT_GE(ProxyRefreshes, 1);
}

TEST_F(PreferencesTest, ChangePasswordLinkOpensTheSheet) {
  C.OnChangePasswordClick();
  EXPECT_EQ(PasswordSheets, 1);
}

}  // namespace

TEST_F(PreferencesTest, DeletedOnServerOptionShowsAtItsPosition) {
  // "Keep" (sdlNo) is shown as the restore position: the list has no place
  // of its own for it.
  const struct {
    TSyncDeleteLocal option;
    int shown;
  } cases[] = {{sdlAsk, 0}, {sdlYes, 1}, {sdlNo, 2}, {sdlRestore, 2}};
  for (const auto& c : cases) {
    Options.Sync.DeleteOnLocal = c.option;
    C.SetOptions();
    EXPECT_EQ(View.DeleteIndex, c.shown) << c.option;
    // Wiped so that the second check cannot pass on what SetOptions left:
    // SetActionForDeleteOnServer has to set the position itself.
    View.DeleteIndex = -1;
    C.SetActionForDeleteOnServer();
    EXPECT_EQ(View.DeleteIndex, c.shown) << c.option;
  }
}

// The box shows the stored option only while the account is premium. Clearing it for another
// account leaves the option alone, so the box comes back by itself once the account turns premium.
TEST_F(PreferencesTest, SSLBoxFollowsTheAccountOnceItsDataIsRead) {
  Options.General.UseSSL = true;
  View.SSL = true;
  C.UpdateSSLProperties();
  EXPECT_FALSE(View.SSL);  // not premium
  Premium = true;
  C.UpdateSSLProperties();
  EXPECT_TRUE(View.SSL);
}

TEST_F(PreferencesTest, LanguageShowsAtOnceAndOnlyApplyKeepsIt) {
  // Two changes, then the window closes: back to the language before both.
  C.OnLanguageChange(&German);
  C.OnLanguageChange(&French);
  EXPECT_TRUE(View.ApplyEnabled);
  // The language to return to is the one in force before the first unapplied change. The second
  // change must not replace it, or closing would end at German instead of English.
  C.OnWindowClosed();
  EXPECT_EQ(Switches, (std::vector<std::string>{"Deutsch", "Français", "English"}));

  // Applied, it stays when the window closes; a later unapplied change goes
  // back to the applied one, not to the first.
  Switches.clear();
  C.OnLanguageChange(&German);
  C.OnApplyClick();
  // Adds no entry to Switches, as Apply left nothing to take back. The last "Deutsch" below comes
  // from Cancel undoing French.
  C.OnWindowClosed();
  C.OnLanguageChange(&French);
  C.OnCancelClick();
  EXPECT_EQ(Switches, (std::vector<std::string>{"Deutsch", "Français", "Deutsch"}));
  EXPECT_EQ(Current, &German);

  // Choosing the language in force switches nothing.
  Switches.clear();
  // German is already current, so there is no switch now and none to undo when the window closes.
  C.OnLanguageChange(&German);
  C.OnWindowClosed();
  EXPECT_TRUE(Switches.empty());
}
