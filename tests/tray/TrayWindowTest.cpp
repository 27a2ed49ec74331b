// The status-bar window as a click on the tray icon opens it: its list of
// the newest files from the history, its status line, where it is placed,
// and where its buttons, rows and messages lead.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "controllers/uTasksController.h"
#include "foundation/uWindowMessages.h"
#include "tests/tray/TrayFixture.h"
#include "tests/tray/TrayScene.h"
#include "windows/uZListBoxItems.h"

namespace {

// A left click as the user makes it on a label.
void ClickOn(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  // The press lists the left button as held, the release lists none, since the button is already
  // up by then. Both carry the position in the widget and on the screen.
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers before it returns, so the caller can check the effect right after, and the
  // events may live on the stack.
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// Notes which kind of tasks window was asked for and returns null, so no window opens and a test
// can count the requests.
class TCountedTasks : public TTasksController {
 public:
  ITaskForm* GetTasksForm(TSyncHistoryTaskAction kind) override {
    Asked.push_back(kind);
    return nullptr;
  }
  std::vector<TSyncHistoryTaskAction> Asked;
};

// The application is made in SetUp because a TTrayScene in the test's body needs it. The scene is
// not a member, so a test can sign in, add files or make several scenes as it likes.
class TrayWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureQtApp(); }

  static std::vector<std::string> Names(const std::vector<TSyncHistoryTask>& files) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.name);
    return names;
  }
};

TEST_F(TrayWindowTest, TheListShowsTheThreeNewestFilesNewestFirst) {
  struct Case {
    const char* what;
    int files;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"an empty history greets instead", 0, {}},
      {"one file", 1, {"f1.txt"}},
      {"five files: the three newest", 5, {"f5.txt", "f4.txt", "f3.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scene for each case, so the files of one do not show up in the next.
    TTrayScene s;
    s.SignIn("Ann");
    // A higher number means newer: f1 finished 59 minutes ago, f5 55 minutes ago, so five files
    // must be listed as f5, f4, f3.
    for (int i = 1; i <= c.files; ++i) s.AddRecentFile(i, "f" + std::to_string(i) + ".txt", 100 * i, 60 - i);
    TfTrayWin* w = s.Click();
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(c.listed, Names(w->ListedFiles()));
    const bool any = c.files > 0;
    EXPECT_EQ(any, w->OthersRow() != nullptr) << "the history row closes a list, never stands alone";
    EXPECT_EQ(any, w->pRecentlySync->isVisible());
    EXPECT_EQ(!any, w->ImageNoFiles->isVisible());
    EXPECT_EQ(!any, w->lNiceDay->isVisible());
  }
}

TEST_F(TrayWindowTest, ANewHistoryEntryRefreshesTheOpenList) {
  TTrayScene s;
  s.SignIn("Ann");
  // The start-up wired the history to the tray item.
  ASSERT_TRUE(Sync().History.OnLastUpdatesChanged);
  s.AddRecentFile(1, "a.txt", 10, 5);
  TfTrayWin* w = s.Click();
  ASSERT_EQ(1u, w->ListedFiles().size());
  // Goes through History.AddTask, unlike AddRecentFile, which fills LastUpdates directly: the
  // notification checked above is what has to refresh the window. No finish time is given, yet the
  // entry must come first.
  auto entry = std::make_unique<TSyncHistoryTask>();
  entry->id = 2;
  entry->name = "b.txt";
  entry->directory = s.FolderPath();
  entry->Action = shtaDownloaded;
  Sync().History.AddTask(std::move(entry));
  EXPECT_TRUE(PumpUntil([&] { return w->ListedFiles().size() == 2; }));
  EXPECT_EQ("b.txt", w->ListedFiles().front().name);
}

TEST_F(TrayWindowTest, TheIconClickTogglesTheWindowAndCloseOnlyHidesIt) {
  TTrayScene s;
  TfTrayWin* w = s.Click();
  ASSERT_TRUE(w && w->isVisible());
  s.Click();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w, s.Click()) << "the same window comes back";
  EXPECT_TRUE(w->isVisible());
  // A posted message is handled later from the queue, so the test pumps until the window is
  // hidden. The pointer stays usable because closing does not destroy it.
  InterfaceController().PostMessage(w->Handle(), MSG_CLOSE_TRAY_WINDOW, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !w->isVisible(); }));
}

TEST_F(TrayWindowTest, OnlyAnErrorStatusIsClickableAndItOpensTheFailedTasks) {
  TTrayScene s;
  auto tasks = std::make_unique<TCountedTasks>();
  // Taken before the move: the GUI owns the object from then on, and the test reads the requests
  // through this pointer.
  TCountedTasks* counted = tasks.get();
  GUI().TEST_SetTasks(std::move(tasks));
  s.SetStatus("Synchronized", siOK);
  TfTrayWin* w = s.Click();
  EXPECT_FALSE(w->StatusClickable());
  EXPECT_FALSE(w->StatusAnimating());

  s.SetStatus("Error: disk full", siError);
  // The new status reaches the window by a posted message here, hence the wait. Further down
  // OnStatusUpdate is called directly and the result is checked at once.
  InterfaceController().PostMessage(w->Handle(), MSG_UPDATE_SFOLDER_STATUS, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return w->StatusClickable(); }));
  ClickOn(w->lStatus);
  EXPECT_EQ(std::vector<TSyncHistoryTaskAction>{shtaNone}, counted->Asked);

  s.SetStatus("2 files syncing", siProcess);
  w->Controller()->OnStatusUpdate();
  EXPECT_FALSE(w->StatusClickable());
  EXPECT_TRUE(w->StatusAnimating());
  // A click while files are syncing must ask for nothing, so the count stays at the 1 left by the
  // error status.
  ClickOn(w->lStatus);
  EXPECT_EQ(1u, counted->Asked.size());

  s.SetStatus("", siOK);
  w->Controller()->OnStatusUpdate();
  EXPECT_FALSE(w->lStatus->isVisible());
}

TEST_F(TrayWindowTest, ButtonsAndRowsReachTheirCommands) {
  TTrayScene s;
  s.SignIn("Ann");
  s.AddRecentFile(1, "notes.txt", 10, 5);
  TfTrayWin* w = s.Click();

  // The account's page, without its credentials.
  Account().SetLogin("ann@example.org");
  // The address opened must be the bare page: the login set just above may not appear in it.
  w->bAcc->click();
  ASSERT_FALSE(s.Ui->OpenedUrls().empty());
  EXPECT_EQ("https://www.brelvo.com/index.jsp", s.Ui->OpenedUrls().back());

  // The folder, then the file's folder, in the file manager.
  w->BFolder->click();
  // Waits for the platform to record the call, since it need not have happened when click()
  // returns. The number is the total so far, so the row's click below waits for 2; both calls
  // carry the same path, and the total is what tells them apart.
  ASSERT_TRUE(s.Platform->WaitForCalls(1));
  EXPECT_EQ("Browse(" + s.FolderPath() + ")", s.Platform->Calls().back());
  TZTasksShareListBoxItem* row = w->FileRow(0);
  ASSERT_NE(nullptr, row);
  ASSERT_TRUE(row->FOnClick);
  row->FOnClick(row);
  ASSERT_TRUE(s.Platform->WaitForCalls(2));
  EXPECT_EQ("Browse(" + s.FolderPath() + ")", s.Platform->Calls().back());

  // The history row is disabled until the program has a history window.
  TZTasksOthersListBoxItem* others = w->OthersRow();
  ASSERT_NE(nullptr, others);
  EXPECT_FALSE(others->isEnabled());
  int histories = 0;
  // The row took its state when the list was built, so setting the opener is not enough: the list
  // is rebuilt and the row fetched again, as the old pointer may no longer be valid.
  GUI().Openers.SyncHistory = [&] { ++histories; };
  w->GetLastUpdatedFiles();
  others = w->OthersRow();
  EXPECT_TRUE(others->isEnabled());
  others->FOnClick(others);
  EXPECT_EQ(1, histories);

  // The third button pops the menu up beside itself.
  w->bOthers->click();
  QMenu* menu = s.Form.Menu->Menu();
  EXPECT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
  // Closed here so that the popup is not left open when the scene is torn down.
  menu->hide();
}

TEST_F(TrayWindowTest, TheWindowStaysOnTheScreenBesideItsIcon) {
  TTrayScene s;
  TfTrayWin* w = s.Click();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct Case {
    const char* what;
    TTrayRect icon;
    bool below;  // the callout under the window
  };
  // QRect's right() and bottom() name the last pixel inside, while an icon's Right and Bottom lie
  // one past it, hence the + 1. On a screen 800 wide, right() is 799 and the icon at the end spans
  // 789 to 800.
  const Case cases[] = {
      {"an icon at the right end of a top panel", {screen.right() - 10, 0, screen.right() + 1, 22}, false},
      {"an icon in the middle of a top panel", {screen.center().x() - 11, 0, screen.center().x() + 11, 22}, false},
      {"an icon at the right end of a bottom panel",
       {screen.right() - 10, screen.bottom() - 21, screen.right() + 1, screen.bottom() + 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w->AlignToTray(c.icon);
    EXPECT_EQ(c.below, w->CalloutBelow());
    const QRect g = w->frameGeometry();
    EXPECT_GE(g.left(), screen.left());
    EXPECT_LE(g.right(), screen.right());
    // The frame has a margin around the visible panel, so it may reach past the top or bottom edge
    // by kMargin while the panel itself stays on the screen.
    EXPECT_GE(g.top(), screen.top() - TfTrayWin::kMargin);
    EXPECT_LE(g.bottom(), screen.bottom() + TfTrayWin::kMargin);
    // Near the right edge the window is held on the screen and cannot line up with the icon, so
    // those cases are left out. On a screen 800 wide the limit is 759: the middle icon, 388 to
    // 410, is checked for a callout at 399, and those ending at 800 are not.
    if (c.icon.Right <= screen.right() - 40) {
      // The callout points at the icon's middle.
      EXPECT_EQ((c.icon.Left + c.icon.Right) / 2,
                g.left() + TfTrayWin::kMargin + TfTrayWin::kPanelWidth - TfTrayWin::kRightWidth / 2);
    }
  }
  // Shown under an icon of a top panel, the callout's tip meets the icon's bottom.
  const TTrayRect icon{screen.center().x() - 11, 0, screen.center().x() + 11, 22};
  // Hidden first so that ShowUnder starts from a closed window. The position is waited for because
  // the window need not be in its final place when the call returns.
  w->hide();
  w->ShowUnder(icon);
  EXPECT_TRUE(PumpUntil([&] { return w->y() == icon.Bottom; }, 3000)) << w->y();
  // The desktop does not tell where the icon is: a corner of the screen.
  w->AlignToTray(TTrayRect{});
  // With an empty rectangle the window must lie wholly in the right half of the screen.
  EXPECT_LE(w->frameGeometry().right(), screen.right());
  EXPECT_GE(w->frameGeometry().left(), screen.center().x());
}

}  // namespace

namespace {

TEST_F(TrayWindowTest, FreeingTheTrayItemFreesItsWindow) {
  TTrayScene s;
  // A QPointer turns null when its object is destroyed, which makes the window's end visible; the
  // scene's plain pointer would keep the old address.
  QPointer<TfTrayWin> window = s.Click();
  ASSERT_FALSE(window.isNull());
  // As at the program's end: the item goes while the application lives.
  InterfaceController().ReleaseTolvaneTrayIcon();
  FreeTolvaneTrayIcon();
  EXPECT_TRUE(window.isNull()) << "the item and its window keep each other alive";
  EXPECT_EQ(nullptr, InterfaceController().TolvaneTrayIconIfMade()) << "the window's end made a new item";
}

}  // namespace

namespace {

// An action's visibility and enabled state can be read without opening the menu, so the items are
// checked directly. The account is unverified to make the verify item appear.
TEST_F(TrayWindowTest, TheMenusShowTheItemsAndRunTheirCommands) {
  TTrayScene s;
  s.SignIn("Ann", /*premium=*/false, /*verified=*/false);
  s.Click();
  TMacTrayPopupMenu& menu = *s.Form.Menu;
  EXPECT_TRUE(menu.Action(mitVerifyAcc)->isVisible());
  EXPECT_FALSE(menu.Action(mitOpenFolder)->isVisible());
  EXPECT_FALSE(menu.Action(mitFreeSpace)->isEnabled());
  menu.Items().SetVerifyMenuVisible(false);
  EXPECT_FALSE(menu.Action(mitVerifyAcc)->isVisible());
  // The separator must go together with its item, or the menu would keep a stray line.
  EXPECT_FALSE(menu.Action(mitVerifyDelim)->isVisible());
  // Long status texts are cut to the menu's width with dots.
  menu.Items().SetUploadStatusMenuCaption(std::string(200, 'x'));
  const std::string cut = menu.Action(mitUploadStatus)->text().toStdString();
  EXPECT_LT(cut.size(), 200u);
  EXPECT_EQ("...", cut.substr(cut.size() - 3));

  menu.Action(mitHelp)->trigger();
  ASSERT_FALSE(s.Ui->OpenedUrls().empty());
  EXPECT_EQ("https://www.brelvo.com/help_mac.jsp", s.Ui->OpenedUrls().back());

  // The tray entry's own menu offers the visible items, and they work too.
  QMenu entry;
  menu.FillMenu(entry);
  QAction* preferences = nullptr;
  int commands = 0;
  for (QAction* a : entry.actions()) {
    if (a->isSeparator()) continue;
    ++commands;
    // Matched by text, so the test does not depend on whether FillMenu hands over the same actions
    // or makes new ones.
    if (a->text() == menu.Action(mitPreferences)->text()) preferences = a;
  }
  // The verify item was hidden above and so is not among the six.
  EXPECT_EQ(6, commands) << "used space, get more space, pause, preferences, help, exit";
  ASSERT_NE(nullptr, preferences);
  preferences->trigger();
  // Choosing preferences has to end in the main form's Show, which is what sets this flag.
  EXPECT_TRUE(s.Form.Visible);
}

}  // namespace
