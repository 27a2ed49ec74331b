/*
 * Tests the tray icon TMacTray: its images, tooltip, animation, clicks and status window. Below it
 * sits either the real TQtStatusItem or a TRecordingItem, which logs what the tray asks for and on
 * which thread. The animation runs on a thread of its own but shows its frames through the main
 * thread, so those tests have to pump events to see them. Account state, engine folders and window
 * messages come from replaceable callbacks, which TearDown puts back or removes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/uMacSystemStatusBarItem.h"
#include "foundation/uFoundationServices.h"
#include "foundation/uWindowMessages.h"
#include "windows/qt/uStatusItemQt.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "tests/support/CallPatches.h"
#include "tests/tray/TrayFixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kImages = std::string(BRELVO_SOURCE_DIR) + "/resources/status/";

// Records what the item asks of the tray, and on which thread.
class TRecordingItem : public IStatusItemNative {
 public:
  // Shared with the test because the tray takes ownership of the item. The lock covers the image
  // list and the thread flag.
  struct TLog {
    std::mutex lock;
    std::vector<int> shown;
    bool offMainThread = false;
    bool enabled = false;
  };
  explicit TRecordingItem(std::shared_ptr<TLog> log) : FLog(std::move(log)) {}
  // Reports success without reading a file, so the animation tests do not depend on the images.
  bool LoadImage(int, const std::string&) override { return true; }
  void ShowImage(int index) override {
    std::lock_guard<std::mutex> g(FLog->lock);
    FLog->shown.push_back(index);
    if (!platform::IsMainThread()) FLog->offMainThread = true;
  }
  void SetToolTip(const std::string& t) override { FTip = t; }
  std::string ToolTip() override { return FTip; }
  void SetEnabled(bool e) override { FLog->enabled = e; }
  TTrayRect Geometry() override { return {10, 0, 32, 22}; }
  void PopUpMenu(TTrayMenuRef) override {}

 private:
  std::shared_ptr<TLog> FLog;
  std::string FTip;
};

// Keeps its visibility as a plain flag and counts the calls, so a test can tell showing from
// refreshing. The handle 77 is what a posted message must carry.
class TFakeTrayWindow : public ITrayWindow {
 public:
  bool Visible() override { return FVisible; }
  void Close() override { FVisible = false; }
  uintptr_t Handle() override { return 77; }
  void ShowUnder(const TTrayRect& r) override {
    FVisible = true;
    FShownUnder = r;
    ++FShows;
  }
  void Refresh() override { ++FRefreshes; }
  bool FVisible = false;
  TTrayRect FShownUnder;
  int FShows = 0, FRefreshes = 0;
};

class StatusBarItemTest : public TrayFixture {
 protected:
  void TearDown() override {
    FoundationServices().AccountVerified = FSavedVerified;
    FoundationServices().PostWindowMessage = nullptr;
    SetTrayWindowFactory(nullptr);
    FEngine.reset();
    ResetModelServices();
    TrayFixture::TearDown();
  }
  void SetVerified(std::optional<bool> v) {
    FoundationServices().AccountVerified = [v] { return v; };
  }
  // Creates the engine patch on first use; later calls only replace the callback, so one test can
  // go through several folder counts.
  void SetFolders(int count) {
    if (!FEngine) FEngine = std::make_unique<TEnginePatch>();
    FEngine->OnEngineFolders = [count] {
      std::vector<std::shared_ptr<TSyncFolder>> list;
      for (int i = 0; i < count; ++i) list.push_back(std::make_shared<TSyncFolder>());
      return list;
    };
  }
  // Saved while the fixture is constructed, before a test can call SetVerified, so TearDown has
  // the earlier callback to restore.
  std::function<std::optional<bool>()> FSavedVerified = FoundationServices().AccountVerified;
  std::unique_ptr<TEnginePatch> FEngine;
};

TEST_F(StatusBarItemTest, ImagesByNumberWithTheUnverifiedAccountsWarning) {
  // Only a definite false brings up the warning 106, and only in place of 101 or 102: asking for
  // 103 still shows 103. An account state that is not known changes nothing.
  struct Case {
    std::optional<bool> verified;
    uint8_t asked, shown;
  } cases[] = {
      {std::nullopt, 102, 102}, {true, 102, 102},  {false, 102, 106}, {false, 101, 106},
      {false, 103, 103},        {true, 104, 104},  {std::nullopt, 101, 101},
  };
  auto native = std::make_unique<TQtStatusItem>();
  // Taken before the move; the tray owns the item from then on, and the pointer is good for as
  // long as the tray lives.
  TQtStatusItem* qt = native.get();
  TMacTray tray(std::move(native), kImages);
  EXPECT_EQ(qt->ShownImage(), 101) << "the idle image at creation";
  EXPECT_EQ(tray.GetHint(), "Brelvo");
  for (const Case& c : cases) {
    SetVerified(c.verified);
    tray.ChangeIcon(c.asked);
    EXPECT_EQ(tray.GetImageIndex(), c.shown) << int(c.asked);
    EXPECT_EQ(qt->ShownImage(), c.shown) << int(c.asked);
  }
}

TEST_F(StatusBarItemTest, AMissingImageFileLeavesTheOthersAtTheirNumbers) {
  TTempDir dir;
  // Copies all the images but 102, leaving a gap in the middle of the numbers.
  for (int n : {101, 103, 104, 105, 106})
    fs::copy_file(kImages + std::to_string(n) + ".png", dir.Str() + "/" + std::to_string(n) + ".png");
  auto native = std::make_unique<TQtStatusItem>();
  TQtStatusItem* qt = native.get();
  TMacTray tray(std::move(native), dir.Str() + "/");
  tray.ChangeIcon(103);
  EXPECT_EQ(qt->ShownImage(), 103) << "103 is not shifted into the missing 102's place";
  tray.ChangeIcon(102);
  EXPECT_EQ(qt->ShownImage(), 103) << "no image for 102: the shown one stays";
  tray.ChangeIcon(106);
  EXPECT_EQ(qt->ShownImage(), 106);
}

TEST_F(StatusBarItemTest, TooltipHoldsProductVersionAndStatus) {
  Desktop().Version = {3, 14, 159};
  TMacTray tray(std::make_unique<TQtStatusItem>(), kImages);
  // A carriage return joins the status to the version line; an empty status adds none.
  struct Case {
    std::string text, hint;
  } cases[] = {
      {"", "Brelvo v3.14.159"},
      {"Synchronised", "Brelvo v3.14.159\rSynchronised"},
  };
  for (const Case& c : cases) {
    tray.SetHint(c.text);
    EXPECT_EQ(tray.GetHint(), c.hint);
  }
}

TEST_F(StatusBarItemTest, StopWithoutAnimationShowsNormalOnlyWithFoldersAndNormalState) {
  // Image 102 needs both the normal status and at least one folder. Missing either gives 101, as
  // with a normal status and 0 folders, or a paused one with 2.
  struct Case {
    TApplicationStatus status;
    int folders;
    uint8_t shown;
  } cases[] = {
      {asNormal, 1, 102}, {asNormal, 0, 101}, {asPaused, 2, 101}, {asNotConnected, 1, 101},
  };
  TMacTray tray(std::make_unique<TQtStatusItem>(), kImages);
  for (const Case& c : cases) {
    Desktop().SetAppStatus(c.status);
    SetFolders(c.folders);
    // No animation was running, yet the call still has to choose the still image.
    tray.StartAnimate(false);
    EXPECT_EQ(tray.GetImageIndex(), c.shown) << c.status << " " << c.folders;
    EXPECT_FALSE(tray.GetAnimated());
  }
}

TEST_F(StatusBarItemTest, AnimationAlternatesFramesOnTheMainThreadAndStopsByTheThreadsRule) {
  for (bool linked : {true, false}) {
    Desktop().SetAppStatus(asNormal);
    Desktop().SetLinked(linked);
    auto log = std::make_shared<TRecordingItem::TLog>();
    // One millisecond per frame keeps the wait for several frames short.
    TMacTray tray(std::make_unique<TRecordingItem>(log), kImages, /*frameMs=*/1);
    auto shownCount = [&](int n) {
      std::lock_guard<std::mutex> g(log->lock);
      return std::count(log->shown.begin(), log->shown.end(), n);
    };
    tray.StartAnimate(true);
    // A second start while running must do no harm: the single stop below has to end the
    // animation.
    tray.StartAnimate(true);
    EXPECT_TRUE(tray.GetAnimated());
    // Two showings each of 104 and 105 prove that the frames alternate instead of being shown
    // once.
    ASSERT_TRUE(PumpUntil([&] { return shownCount(104) >= 2 && shownCount(105) >= 2; }));
    tray.StartAnimate(false);
    EXPECT_FALSE(tray.GetAnimated());
    // The status is normal in both rounds, so here the linked state alone decides between 102 and
    // 101.
    uint8_t expected = linked ? 102 : 101;
    // The still image reaches the item through the main queue, possibly after frames already
    // waiting there, so the test waits until it is the last one shown.
    ASSERT_TRUE(PumpUntil([&] {
      std::lock_guard<std::mutex> g(log->lock);
      return !log->shown.empty() && log->shown.back() == expected;
    }));
    EXPECT_EQ(tray.GetImageIndex(), expected);
    EXPECT_FALSE(log->offMainThread) << "the animation thread never touches the tray";
  }
}

TEST_F(StatusBarItemTest, HideStopsTheAnimationAndDisablesTheItemUntilAddIcon) {
  auto log = std::make_shared<TRecordingItem::TLog>();
  TMacTray tray(std::make_unique<TRecordingItem>(log), kImages, 1);
  EXPECT_TRUE(log->enabled);
  tray.StartAnimate(true);
  tray.Hide();
  EXPECT_FALSE(tray.GetAnimated());
  EXPECT_FALSE(log->enabled);
  tray.AddIcon();
  EXPECT_TRUE(log->enabled);
}

TEST_F(StatusBarItemTest, ClickCallsTheInstalledHandlerAndADoubleClickOnlyKeepsThePlace) {
  auto log = std::make_shared<TRecordingItem::TLog>();
  auto native = std::make_unique<TRecordingItem>(log);
  TRecordingItem* item = native.get();
  TMacTray tray(std::move(native), kImages);
  item->OnClick();  // before the main window installed its handler: nothing happens
  // The place of the click is recorded even without a handler; it is the rectangle that Geometry
  // returns.
  EXPECT_EQ(tray.GetClickRect(), (TTrayRect{10, 0, 32, 22}));
  int clicks = 0;
  tray.SetOnClickHandler([&] { ++clicks; });
  item->OnDoubleClick();
  EXPECT_EQ(clicks, 0);
  item->OnClick();
  EXPECT_EQ(clicks, 1);
}

TEST_F(StatusBarItemTest, StatusBarWindowIsMadeOnceClosedAndToldOfNewFiles) {
  TMacTray tray(std::make_unique<TQtStatusItem>(), kImages);
  std::vector<std::pair<uintptr_t, uint32_t>> posted;
  // Notes only the window and the message number, the two values compared below.
  FoundationServices().PostWindowMessage = [&](uintptr_t h, uint32_t msg, uintptr_t, intptr_t) {
    posted.emplace_back(h, msg);
    return true;
  };
  // Without the window layer's factory nothing is shown.
  tray.ShowTrayWindow("", 0);
  EXPECT_EQ(tray.TrayWindowHandle(), 0u);
  EXPECT_FALSE(tray.CloseTrayWindow());
  tray.UpdateTrayWinLastFiles();
  EXPECT_TRUE(posted.empty());

  auto win = std::make_shared<TFakeTrayWindow>();
  int made = 0;
  SetTrayWindowFactory([&](ITolvaneTrayIcon* t) {
    EXPECT_EQ(t, &tray);
    ++made;
    return win;
  });
  // The first call makes and shows the window. The second finds it visible and only refreshes it,
  // hence one showing and one refresh.
  tray.ShowTrayWindow("", 0);
  tray.ShowTrayWindow("", 0);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(win->FShows, 1);
  EXPECT_EQ(win->FRefreshes, 1);
  tray.UpdateTrayWinLastFiles();
  // Exactly one message, so the earlier update without a window posted nothing.
  EXPECT_EQ(posted, (std::vector<std::pair<uintptr_t, uint32_t>>{{77, MSG_SHOW_TASKS_FORM}}));
  EXPECT_TRUE(tray.CloseTrayWindow());
  EXPECT_FALSE(tray.CloseTrayWindow()) << "a hidden window is not closed again";
  // Lets go of the window, after which the handle reads 0 as it did before one was made.
  tray.DisposeTrayWin();
  EXPECT_EQ(tray.TrayWindowHandle(), 0u);
}

}  // namespace
