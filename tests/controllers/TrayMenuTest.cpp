// The status-bar menu and window commands: which menu items a click on the
// tray icon leaves visible for each state of the program, the window's
// toggle, the items' commands, the web pages they open and the windows and
// folders they reach; the status-bar window's controller with a fake view.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uTrayMenuItems.h"
#include "controllers/uTrayWinController.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "model/uAccount.h"
#include "records/uMyItem.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace {

// The main window as the menu commands see it: its status lines and its menu.
class TTrayForm : public TTimedMainForm {
 public:
  using TTimedMainForm::TTimedMainForm;
  // Gives out a plain pointer while the form keeps ownership. It is null until SetUp makes the
  // menu, and a pointer taken earlier is invalid once a test replaces Menu.
  TTrayMenuItems* GetTrayMenu() override { return Menu.get(); }
  // Visibility follows from the caption: an empty one means that no such operation runs. A test
  // therefore sets one string to switch a status line on, and the download and processing lines
  // work the same way.
  bool GetUploadStatusVisible() override { return !Upload.empty(); }
  std::string GetUploadStatusCaption() override { return Upload; }
  bool GetDownloadStatusVisible() override { return !Download.empty(); }
  std::string GetDownloadStatusCaption() override { return Download; }
  bool GetProcessingStatusVisible() override { return !Processing.empty(); }
  std::string GetProcessingStatusCaption() override { return Processing; }
  TLabelData GetSFolderStatusData() override { return TLabelData{"Synchronized", 0, ""}; }

  std::unique_ptr<TTrayMenuItems> Menu;
  std::string Upload, Download, Processing;
};

// The status-bar window as the tray item makes it.
class TFakeTrayWindow : public ITrayWindow {
 public:
  bool Visible() override { return Shown; }
  void Close() override { Shown = false; }
  uintptr_t Handle() override { return 77; }
  void ShowUnder(const TTrayRect&) override { Shown = true; }
  void Refresh() override { Shown = true; }
  // The whole state of the window. The tray click reads it through Visible to choose between
  // opening and closing, and tests reset it to choose the next direction.
  bool Shown = false;
};

// A main controller that records which command ran.
class TRecordingMain : public TMainController {
 public:
  // The overrides here only note a name and do not call the base class, so a click in the menu has
  // no effect beyond its entry in Calls.
  void OnVerifyAccountMenuClick() override { Calls.push_back("verify"); }
  void OnOpenFolderMenuClick() override { Calls.push_back("open folder"); }
  void OnLaunchTolvaneMenuClick() override { Calls.push_back("account page"); }
  void OnHistoryClick() override { Calls.push_back("history"); }
  void OnPremiumFeatureMenuClick() override { Calls.push_back("premium"); }
  void OnUploadStatusClick() override { Calls.push_back("uploads"); }
  void OnDownloadStatusClick() override { Calls.push_back("downloads"); }
  void OnErrorStatusClick() override { Calls.push_back("errors"); }
  void OnPauseMenuClick() override { Calls.push_back("pause"); }
  // Preferences has no handler of its own here: the item shows the main window, so a call with
  // true is noted under the item's name.
  void SetVisible(bool v) override { Calls.push_back(v ? "preferences" : "hide"); }
  void OnHelpMenuClick() override { Calls.push_back("help"); }
  void OnExitMenuClick() override { Calls.push_back("exit"); }
  void ShowFileShareForm(std::unique_ptr<TMyItem>) override { Calls.push_back("share"); }
  std::vector<std::string> Calls;
};

// Joins a real controller to a form and a status-bar window that the tests can inspect. The
// controller reaches the menu through FForm, and the window factory hands out the one fake window,
// so a test can set program state, call OnTrayPopup and read the result from Menu() and Window.
class TrayMenuTest : public RuntimeFixture, public ControllerFixtureBase {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    CreateGlobalAccount();
    StartControllers();
    Controller->OnFormCreate(&FForm);
    // The menu sends its clicks to the controller it is given, so it can only be made after
    // StartControllers.
    FForm.Menu = std::make_unique<TTrayMenuItems>(Controller);
    SetTrayWindowFactory([this](ITolvaneTrayIcon*) {
      // Counted because the same window is returned on every call: a tray item that made its
      // window again would otherwise go unnoticed.
      ++WindowsMade;
      return Window;
    });
  }
  void TearDown() override {
    // The tray item lets go of its window while the factory and the controllers still exist. There
    // may be no tray item at all, hence the check.
    if (auto tray = GUI().GetTray()) tray->DisposeTrayWin();
    SetTrayWindowFactory(nullptr);
    // The menu was built with the controller's pointer, so it goes before the controllers stop.
    FForm.Menu.reset();
    StopControllers();
    RuntimeFixture::TearDown();
  }

  // Puts the folder into the synchronisation list only; nothing is created on disk. The ID is
  // fixed, so a test that needs the folder repeatedly clears the list before each call.
  void AddFolder() {
    auto folder = std::make_shared<TSyncFolder>();
    folder->ID = 7;
    folder->Name = "Brelvo";
    folder->PCFolder = (FHome.Path() / "Brelvo").string();
    Sync().List.Add(folder);
  }

  TTrayMenuItems& Menu() { return *FForm.Menu; }

  TTrayForm FForm{kHandle};
  // Shared with the tray item through the factory, so a test can still read it after the tray item
  // has dropped its own reference.
  std::shared_ptr<TFakeTrayWindow> Window = std::make_shared<TFakeTrayWindow>();
  int WindowsMade = 0;
  TScopedUserInterface Ui;
};

TEST_F(TrayMenuTest, EachStateOfTheProgramLeavesItsItemsVisible) {
  // The first two lines of fields are the state to set up, the last one what the menu must then
  // show. A text in processing also puts the program into its in-process state.
  struct Case {
    const char* what;
    bool loggedIn, linked, premium, verified, lockResume, folder;
    const char* processing;
    // Expected: verification, used space, premium, pause (enabled), separator before Preferences.
    bool verify, freeSpace, premiumItem, pause, pauseEnabled, prefsSeparator;
  };
  // Between them the rows separate the conditions. Being signed in brings the used space, which a
  // running operation hides again; the premium item needs a signed-in account that is not premium;
  // the pause item also needs a linked computer, as the fourth row shows, and a locked resume
  // leaves it visible but disabled.
  const Case cases[] = {
      {"signed out, no folder", false, false, false, true, false, false, "", false, false, false, false, true, false},
      {"a free account not verified, syncing its folder", true, true, false, false, false, true, "", true, true, true,
       true, true, true},
      {"a verified premium account whose resume is locked", true, true, true, true, true, true, "", false, true, false,
       true, false, true},
      {"signed in but not linked yet", true, false, false, true, false, true, "", false, true, true, false, true, true},
      {"a processing operation shows its line", true, true, true, true, false, true, "Unlinking...", false, false,
       false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new menu for each row, so that an item hidden by one state cannot stay hidden in the next.
    FForm.Menu = std::make_unique<TTrayMenuItems>(Controller);
    // The popup toggles the window. If it were still shown from the row before, the click would
    // close it and leave the menu states untouched.
    Window->Shown = false;
    TDesktop& d = Desktop();
    d.SetLoggedIn(c.loggedIn);
    d.SetLinked(c.linked);
    d.lockResume = c.lockResume;
    d.InProcess = c.processing[0] != '\0';
    FForm.Processing = c.processing;
    Account().premium = c.premium;
    Account().Verified = c.verified;
    Sync().List.Clear();
    if (c.folder) AddFolder();

    // The item states are worked out during this call, so everything the row describes has to be
    // set before it.
    Controller->OnTrayPopup();

    EXPECT_TRUE(Window->Shown);
    EXPECT_EQ(c.verify, Menu().Visible(mitVerifyAcc));
    EXPECT_EQ(c.freeSpace, Menu().Visible(mitFreeSpace));
    // The used-space line only informs, so it is disabled in each row, whether visible or not.
    EXPECT_FALSE(Menu().Item(mitFreeSpace).Enabled);
    EXPECT_EQ(c.premiumItem, Menu().Visible(mitPremiumFeatures));
    EXPECT_EQ(c.pause, Menu().Visible(mitPauseSync));
    // For a hidden item the enabled state means nothing, so the value in such a row is not
    // compared.
    if (c.pause) {
      EXPECT_EQ(c.pauseEnabled, Menu().Item(mitPauseSync).Enabled);
    }
    EXPECT_EQ(c.prefsSeparator, Menu().Visible(mitN6));
    // Always hidden: the folder, web and history items and the status lines.
    for (TTrayMenuItem hidden : {mitOpenFolder, mitLaunchBrelvo, mitViewHistory, mitN2, mitN4, mitUploadStatus,
                                 mitDownloadStatus, mitErrorStatus, mitOtherStatus, mitStatus})
      EXPECT_FALSE(Menu().Visible(hidden)) << hidden;
    // Always there: Preferences, Help and Exit.
    for (TTrayMenuItem shown : {mitPreferences, mitHelp, mitExit}) EXPECT_TRUE(Menu().Visible(shown)) << shown;
    // No separator opens or closes the menu.
    int first = 0, last = mitCount - 1;
    while (!Menu().Visible(static_cast<TTrayMenuItem>(first))) ++first;
    while (!Menu().Visible(static_cast<TTrayMenuItem>(last))) --last;
    // The two loops stopped at the outermost visible items. They end at Preferences and Exit at
    // the latest, which are expected to be visible just above.
    EXPECT_FALSE(Menu().Item(static_cast<TTrayMenuItem>(first)).Separator);
    EXPECT_FALSE(Menu().Item(static_cast<TTrayMenuItem>(last)).Separator);
  }
  // The last row leaves this flag set on the shared desktop object.
  Desktop().InProcess = false;
}

TEST_F(TrayMenuTest, ASecondClickClosesTheWindowAndLeavesTheMenuAsItWas) {
  AddFolder();
  Desktop().SetLoggedIn(true);
  Account().premium = true;
  Controller->OnTrayPopup();
  ASSERT_TRUE(Window->Shown);
  EXPECT_FALSE(Menu().Visible(mitPremiumFeatures));

  // The account changes while the window is open. A click that recomputed the menu would now show
  // the premium item, so the item staying hidden proves that the closing click leaves the menu
  // alone.
  Account().premium = false;
  Controller->OnTrayPopup();
  EXPECT_FALSE(Window->Shown);
  EXPECT_FALSE(Menu().Visible(mitPremiumFeatures)) << "the closing click set menu states";

  // The third click opens the window again, and only now does the changed account reach the menu.
  Controller->OnTrayPopup();
  EXPECT_TRUE(Window->Shown);
  EXPECT_TRUE(Menu().Visible(mitPremiumFeatures));
  EXPECT_EQ(1, WindowsMade) << "the window is made once and kept";
}

TEST_F(TrayMenuTest, RunningTransfersGiveTheirCaptionsToTheHiddenStatusItems) {
  AddFolder();
  FForm.Upload = "Uploading 2 files";
  FForm.Download = "Downloading 1 file";
  Menu().FitCaption = [](const std::string& text, int width) {
    EXPECT_EQ(TTrayMenuItems::kStatusCaptionWidth, width);
    // Cuts after 12 characters: "Uploading 2 files" keeps "Uploading 2 " with its trailing space,
    // and "Downloading 1 file" keeps "Downloading ". The dots then show that the title went
    // through this function.
    return text.substr(0, 12) + "...";
  };
  Controller->OnTrayPopup();
  EXPECT_EQ("Uploading 2 ...", Menu().Item(mitUploadStatus).Title);
  EXPECT_EQ("Downloading ...", Menu().Item(mitDownloadStatus).Title);
  // A running transfer updates the title but does not bring the item back into the menu.
  EXPECT_FALSE(Menu().Visible(mitUploadStatus));
  EXPECT_FALSE(Menu().Visible(mitDownloadStatus));
}

TEST_F(TrayMenuTest, SeparatorsAtTheEdgesGoThoseBetweenCommandsStay) {
  TTrayMenuItems& m = Menu();
  // The state of a premium, verified, linked account: the verification and
  // premium items hidden, every status line hidden.
  m.SetVerifyMenuVisible(false);
  m.SetOpenFolderMenuVisible(false);
  m.SetLaunchTolvaneMenuVisible(false);
  m.SetViewHistoryMenuVisible(false);
  m.SetPremiumFeaturesMenuVisible(false);
  for (TTrayMenuItem s : {mitUploadStatus, mitDownloadStatus, mitErrorStatus, mitOtherStatus, mitStatus})
    s == mitStatus ? m.SetStatusMenuVisible(false) : s == mitOtherStatus ? m.SetOtherStatusMenuVisible(false)
    : s == mitErrorStatus ? m.SetErrorStatusMenuVisible(false) : m.SetUploadStatusMenuVisible(false);
  m.SetFreeSpaceMenuVisible(true);  // hides the separator after it whatever the value
  m.SetFreeSpaceMenuVisible(false);
  m.SetPauseMenuVisible(true);
  // Checked before CheckForLostSeparators runs: this separator is already hidden by the used-space
  // setter, so the call below is not what removes it.
  ASSERT_FALSE(m.Visible(mitN4));
  m.CheckForLostSeparators();
  // Pause is now first: the separator before it is at the top.
  EXPECT_FALSE(m.Visible(mitN5));
  // This separator and the one before Exit have visible commands on both sides, so the check must
  // not touch them.
  EXPECT_TRUE(m.Visible(mitN6));
  EXPECT_TRUE(m.Visible(mitExitDelim));

  // Two separators side by side between commands both stay.
  TTrayMenuItems other(Controller);
  // The used-space setter is not called on this menu, because it would hide one of the two
  // neighbouring separators the case is about.
  other.SetVerifyMenuVisible(true);
  other.SetOtherStatusMenuVisible(false);
  other.SetErrorStatusMenuVisible(false);
  other.SetStatusMenuVisible(false);
  other.SetPauseMenuVisible(true);
  other.CheckForLostSeparators();
  EXPECT_TRUE(other.Visible(mitN4));
  EXPECT_TRUE(other.Visible(mitN5));
}

TEST_F(TrayMenuTest, ThePauseItemOffersToResumeWhilePaused) {
  // Goes through the form, as the controller does. The item has to change in two places together:
  // the tag carries the state and the title names what the next click will do.
  FForm.SetPauseMenuChecked(true);
  EXPECT_EQ(1, Menu().Item(mitPauseSync).Tag);
  EXPECT_EQ("Resume synchronization", Menu().Item(mitPauseSync).Title);
  EXPECT_TRUE(FForm.GetPauseMenuChecked());
  FForm.SetPauseMenuChecked(false);
  EXPECT_EQ(0, Menu().Item(mitPauseSync).Tag);
  EXPECT_EQ(Translation()->PopupMenus.PauseSync, Menu().Item(mitPauseSync).Title);
}

TEST_F(TrayMenuTest, EachItemRunsItsCommand) {
  // The menus below are built on this recorder instead of the fixture's controller, so clicks open
  // no windows or pages.
  TRecordingMain main;
  // An empty name means that the click must reach no command at all.
  const std::map<TTrayMenuItem, std::string> expected = {
      {mitVerifyAcc, "verify"},       {mitOpenFolder, "open folder"}, {mitLaunchBrelvo, "account page"},
      {mitViewHistory, "history"},    {mitPremiumFeatures, "premium"}, {mitUploadStatus, "uploads"},
      {mitDownloadStatus, ""} /* made disabled */, {mitErrorStatus, "errors"},    {mitPauseSync, "pause"},
      {mitPreferences, "preferences"}, {mitHelp, "help"},              {mitExit, "exit"},
      {mitFreeSpace, ""},             {mitStatus, ""},                {mitOtherStatus, ""},
  };
  for (const auto& [item, call] : expected) {
    SCOPED_TRACE(item);
    // Made again for each item, so that no click can influence the next one.
    TTrayMenuItems menu(&main);
    // Shown and enabled, as a user would meet it.
    menu.SetUploadStatusMenuVisible(true);
    menu.SetDownloadStatusMenuVisible(true);
    menu.SetFreeSpaceMenuVisible(true);
    // Enabled on purpose: that nothing is recorded for this item then comes from its having no
    // command, not from its being disabled.
    menu.SetFreeSpaceMenuEnabled(true);
    menu.SetStatusMenuVisible(true);
    // Cleared after the setters, so that only what the click itself calls is compared.
    main.Calls.clear();
    menu.Click(item);
    // The whole list is compared, so a second call from the same click would fail as well as a
    // wrong one.
    if (call.empty())
      EXPECT_TRUE(main.Calls.empty());
    else
      EXPECT_EQ(std::vector<std::string>{call}, main.Calls);
  }
  // A disabled item does nothing.
  TTrayMenuItems menu(&main);
  menu.SetPauseMenuEnabled(false);
  main.Calls.clear();
  menu.Click(mitPauseSync);
  EXPECT_TRUE(main.Calls.empty());
}

TEST_F(TrayMenuTest, WebPagesOpenWithoutCredentialsAndOnlyOverHttp) {
  // Both values contain a piece of text that is searched for in each opened address below, "ann"
  // and "secret".
  Account().SetLogin("ann@example.org");
  Account().SetPassword("secret-digest");
  TDesktop& d = Desktop();
  // The command is a pointer to a member function, so one loop can run different menu commands
  // against different servers.
  struct Case {
    const char* what;
    std::string server;
    bool syncUser;
    void (TMainController::*command)();
    std::string url;  // empty: nothing opens
  };
  // Read before the loop overwrites it. The rows for the built-in server use it, and it is put
  // back at the end because the desktop object is shared.
  const std::string builtIn = d.Server;
  const Case cases[] = {
      {"help", builtIn, true, &TMainController::OnHelpMenuClick, "https://www.brelvo.com/help_mac.jsp"},
      {"premium features", builtIn, true, &TMainController::OnPremiumFeatureMenuClick,
       "https://www.brelvo.com/payment.jsp"},
      {"the account page of this service", builtIn, true, &TMainController::OnLaunchTolvaneMenuClick,
       "https://www.brelvo.com/index.jsp"},
      {"the account page of the sister service", builtIn, false, &TMainController::OnLaunchTolvaneMenuClick,
       "https://www.tolvane.com/index.jsp"},
      {"a configured server on this machine", "127.0.0.1:8080", true, &TMainController::OnLaunchTolvaneMenuClick,
       "http://127.0.0.1:8080/index.jsp"},
      {"a configured server elsewhere", "svc.example.org", true, &TMainController::OnLaunchTolvaneMenuClick,
       "https://svc.example.org/index.jsp"},
      {"a server address with a user in it", "https://me@evil.example", true,
       &TMainController::OnLaunchTolvaneMenuClick, ""},
      {"a server address of another scheme", "file:///etc", true, &TMainController::OnLaunchTolvaneMenuClick, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.Server = c.server;
    Account().SyncUser = c.syncUser;
    // The opened addresses add up over the rows, so each row is judged by what it adds.
    const size_t before = Ui->OpenedUrls().size();
    (Controller->*c.command)();
    const std::vector<std::string> urls = Ui->OpenedUrls();
    if (c.url.empty()) {
      EXPECT_EQ(before, urls.size());
      continue;
    }
    // Fatal, unlike the checks after it, because back() on an empty list would be undefined.
    ASSERT_EQ(before + 1, urls.size());
    EXPECT_EQ(c.url, urls.back());
    EXPECT_EQ(std::string::npos, urls.back().find("ann")) << "the login travelled in the address";
    EXPECT_EQ(std::string::npos, urls.back().find("secret")) << "the password travelled in the address";
  }
  d.Server = builtIn;
}

TEST_F(TrayMenuTest, CommandsReachTheirWindowsAndFolders) {
  // Windows the window layer has not installed are not available.
  EXPECT_FALSE(TMainController::CanOpenHistory());
  Controller->OnHistoryClick();  // logged, nothing else

  std::vector<std::string> opened;
  TWindowOpeners& w = GUI().Openers;
  // Each opener notes its call in the same list, so the comparison below covers the order as well
  // as the targets.
  w.SyncHistory = [&] { opened.push_back("history"); };
  w.RecycleBin = [&] { opened.push_back("recycle"); };
  w.ViewLog = [&] { opened.push_back("log"); };
  // The opener receives ownership: the name is read here, and the item is destroyed when the call
  // returns.
  w.FileShare = [&](std::unique_ptr<TMyItem> item) { opened.push_back("share " + item->name); };
  w.FolderSharing = [&](std::unique_ptr<TMyItem> item, const std::string&, TProcessType) {
    opened.push_back("sharing " + item->name);
  };
  // Installing the SyncHistory opener is what turns the answer from false to true.
  EXPECT_TRUE(TMainController::CanOpenHistory());
  Controller->OnHistoryClick();
  Controller->OnOpenRecycleClick();
  Controller->OnViewLogClick();
  // Asked for twice on purpose: the controller passes each click on and leaves it to the opener to
  // deal with a window that is already open.
  Controller->OnViewLogClick();
  auto item = [](const char* name) {
    auto i = std::make_unique<TMyItem>();
    i->name = name;
    return i;
  };
  Controller->ShowFileShareForm(item("a.txt"));
  // Folder properties arrive at the FolderSharing opener, not at one of their own.
  Controller->ShowFolderProperties(item("Docs"), false);
  EXPECT_EQ((std::vector<std::string>{"history", "recycle", "log", "log", "share a.txt", "sharing Docs"}), opened);

  // The synchronised folder opens in the file manager.
  AddFolder();
  Controller->OnOpenFolderMenuClick();
  // The folder may be opened after the click has returned, so the test waits for the call before
  // reading it.
  ASSERT_TRUE(Platform->WaitForCalls(1));
  EXPECT_EQ("Browse(" + (FHome.Path() / "Brelvo").string() + ")", Platform->Calls().back());
}

TEST_F(TrayMenuTest, ARecentFileShowsOnlyWhileItIsAmongTheLastUpdates) {
  TSyncHistoryTask entry;
  entry.id = 5;
  entry.name = "report.pdf";
  entry.directory = (FHome.Path() / "Brelvo" / "docs").string();
  // The list gets its own copy, so the local entry can go on being used as the click's argument.
  Sync().History.LastUpdates.Add(entry.Clone());
  Controller->BrowseSyncTaskFolder(entry);
  ASSERT_TRUE(Platform->WaitForCalls(1));
  EXPECT_EQ("Browse(" + entry.directory + ")", Platform->Calls().back());

  TSyncHistoryTask gone = entry;
  // The directory stays the same and still belongs to the program's folder. Only the missing entry
  // in the list can therefore stop the file manager from opening.
  gone.id = 6;
  gone.name = "old.pdf";
  const size_t calls = Platform->Calls().size();
  Controller->BrowseSyncTaskFolder(gone);
  // The condition never becomes true, so the queue is served for the full 100 ms. This gives an
  // unwanted call the time to arrive before the count is compared.
  platform::ProcessMainQueueUntil([] { return false; }, 100);
  EXPECT_EQ(calls, Platform->Calls().size());
}

// ---- the status-bar window's controller

class TFakeTrayWinForm : public ITrayWinForm {
 public:
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override {}
  void Hide() override {}
  // The set-up steps are noted by name, which lets the test check their order.
  void SetFonts() override { Calls.push_back("fonts"); }
  void SetControls() override { Calls.push_back("controls"); }
  void SetTranslation() override { Calls.push_back("texts"); }
  void GetLastUpdatedFiles() override { Calls.push_back("files"); }
  void AlignToTray(const TTrayRect&) override {}
  // Only the latest value is kept for the status and the captions, since the test looks at what
  // the view finally shows.
  void SetStatus(const TTrayWinStatus& s) override { Status = s; }
  void SetNiceDayCaption(const std::string& t) override { Greeting = t; }
  void SetNiceDayNameCaption(const std::string& t) override { Name = t; }
  void SetNiceDayPosition() override { Calls.push_back("greeting placed"); }
  void ShowOthersPopupMenu(TTrayPoint p) override { Popups.push_back(p); }

  std::vector<std::string> Calls;
  std::vector<TTrayPoint> Popups;
  TTrayWinStatus Status;
  std::string Greeting, Name;
};

TEST_F(TrayMenuTest, TheWindowControllerFillsItsViewAndPassesItsEventsOn) {
  TFakeTrayWinForm view;
  TTrayWinController c;
  c.OnFormCreate(&view);
  // The order matters here as well as the set: texts are applied after the fonts, and the file
  // list is read last.
  EXPECT_EQ((std::vector<std::string>{"fonts", "texts", "controls", "files"}), view.Calls);

  // Starts with the other value, so tcaHide can only come from the controller. Closing hides the
  // window instead of freeing it, which fits a window that is made once and kept.
  TTrayWinCloseAction action = tcaFree;
  c.OnFormClose(action);
  EXPECT_EQ(tcaHide, action);

  // The status text is not passed along with the event. The window's controller fetches it from
  // the main controller's record when it is told of an update.
  Controller->StatusesRec.TrayWinStatus = TTrayWinStatus{"2 files syncing", siProcess};
  c.OnStatusUpdate();
  EXPECT_EQ("2 files syncing", view.Status.Text);
  EXPECT_EQ(siProcess, view.Status.Icon);

  c.OnbOtherClick(TTrayPoint{300, 40});
  ASSERT_EQ(1u, view.Popups.size());
  EXPECT_EQ(300, view.Popups[0].X);

  const std::string greeting = Translation()->PopupMenus.NiceDay;
  struct Case {
    const char* what;
    bool signedIn;
    const char* name;
    std::string greeting, shownName;
  };
  // The comma belongs to the greeting and appears only if a name follows: signed in as "Ann" gives
  // the greeting with ", " and then "Ann". Without a login the stored name must not show, and
  // without a name no comma may be left hanging.
  const Case cases[] = {
      {"signed in with a name", true, "Ann", greeting + ", ", "Ann"},
      {"signed out", false, "Ann", greeting, ""},
      {"an account without a name", true, "", greeting, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Desktop().SetLoggedIn(k.signedIn);
    Account().Name = k.name;
    c.SetNiceDay();
    EXPECT_EQ(k.greeting, view.Greeting);
    EXPECT_EQ(k.shownName, view.Name);
  }
}

TEST_F(TrayMenuTest, SharingARecentFileNeedsItInTheListAndInTheDatabase) {
  int shared = 0;
  // Installed so that a missing window cannot be the reason why nothing opens.
  GUI().Openers.FileShare = [&](std::unique_ptr<TMyItem>) { ++shared; };
  TTrayWinController c;
  TSyncHistoryTask entry;
  entry.id = 9;
  entry.name = "photo.jpg";
  entry.directory = "/home/x/Brelvo";
  // Not in the list: nothing opens.
  c.OnbShareClick(entry);
  // In the list, but no sync task is stored for it: nothing opens.
  Sync().History.LastUpdates.Add(entry.Clone());
  // The same entry again, now found among the last updates. It gets past the first condition and
  // has to be stopped by the second.
  c.OnbShareClick(entry);
  // Counts both clicks together, so either one opening the window would fail here.
  EXPECT_EQ(0, shared);
}

}  // namespace
