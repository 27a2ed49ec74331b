/*
 * Checks the handler that moves new screenshots from the desktop's screenshot folder into "My
 * Screenshots" of the synchronised folder. A reported file waits in a pending list until its size
 * has stayed the same for kStableMs, and is then moved under a free name. Most tests run this by
 * hand: make the handler, write a file, report it with ProcessEvent, advance the fake clock and
 * call TEST_CheckPending. One test starts the real worker thread instead. Files that should count
 * as new must be written after the handler is made.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "desktop/uMacScreenshot.h"
#include "platform/Clock.h"
#include "platform/Trash.h"
#include "service/uDesktop.h"
#include "tests/desktop/DesktopFixture.h"

namespace fs = std::filesystem;

namespace {

class ScreenshotTest : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    Desktop().SetLoggedIn(true);
    fs::create_directories(Shots());
    fs::create_directories(FSync);
  }

  std::string Shots() const { return FHome.Str() + "/Pictures/Screenshots"; }
  std::string Shot(const std::string& name) const { return Shots() + "/" + name; }
  std::string Target(const std::string& name) const { return FSync + "/My Screenshots/" + name; }

  std::unique_ptr<TMacScreenshot> Make() {
    TMacScreenshot::THooks hooks;
    // The hooks read the fixture's fields at each call, so a test can change the option or the
    // folder while the handler exists. They hold a pointer to the fixture, which must outlive the
    // handler.
    hooks.HandleScreenshots = [this] { return FEnabled; };
    hooks.ActiveFolderRoot = [this] { return FActiveRoot; };
    return std::make_unique<TMacScreenshot>(hooks);
  }

  platform::TScopedFakeClock FClock;
  bool FEnabled = true;
  std::string FSync = FHome.Str() + "/Brelvo";
  // Initialised from FSync, which is built from FHome, so the order of these declarations matters.
  std::string FActiveRoot = FSync;
};

TEST_F(ScreenshotTest, TheFolderIsThePicturesFoldersScreenshotsUnlessTheUserDirsSayOtherwise) {
  EXPECT_EQ(Make()->Location(), Shots() + "/");
  WriteAll(Config() + "/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  // $HOME in the user's file is replaced by the home folder. DefaultLocation gives the path
  // without the closing slash that Location() has.
  EXPECT_EQ(TMacScreenshot::DefaultLocation(), FHome.Str() + "/Bilder/Screenshots");
}

TEST_F(ScreenshotTest, ScreenshotsAreKnownByTheToolsNamesInTheFolderItself) {
  auto handler = Make();
  // Either the tool's name or a time in the file name is enough, and the extension must be png in
  // any letter case. "plan 12-00-0x.png" fails because its last digit is a letter, and
  // "Screenshot" because it has no extension.
  struct {
    std::string path;
    bool screenshot;
  } cases[] = {
      {Shot("Screenshot from 2024-05-01 12-00-00.png"), true},
      {Shot("Bildschirmfoto vom 2024-05-01 12-00-00.png"), true},  // translated: the time remains
      {Shot("Screenshot_20240501_120000.PNG"), true},
      {Shot("notes.png"), false},
      {Shot("Screenshot from 2024-05-01 12-00-00.jpg"), false},
      {Shot("Screencast from 2024-05-01 12-00-00.webm"), false},
      {Shot("plan 12-00-0x.png"), false},
      {Shot("Screenshot"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(handler->IsScreenshot(c.path), c.screenshot) << c.path;

  EXPECT_TRUE(handler->InScreenshotLocation(Shot("a.png")));
  // The folder is compared without regard to case, but the file must lie directly in it: a
  // subfolder or the parent does not count.
  EXPECT_TRUE(handler->InScreenshotLocation(FHome.Str() + "/pictures/SCREENSHOTS/a.png"));
  EXPECT_FALSE(handler->InScreenshotLocation(Shot("sub/a.png")));
  EXPECT_FALSE(handler->InScreenshotLocation(FHome.Str() + "/Pictures/a.png"));
  EXPECT_FALSE(handler->InScreenshotLocation(""));
}

TEST_F(ScreenshotTest, NewScreenshotsMoveOnceTheirSizeHasSettled) {
  const std::string name = "Screenshot from 2024-05-01 12-00-00.png";
  struct {
    const char* what;
    const char* file;
    bool old;       // in the folder before the handler was made
    bool enabled;   // the user option
    bool growing;   // written again while it waits
    bool moved;
  } cases[] = {
      {"a new screenshot", name.c_str(), false, true, false, true},
      {"a file of another name", "notes.png", false, true, false, false},
      {"a screenshot that was there before", name.c_str(), true, true, false, false},
      {"the option off", name.c_str(), false, false, false, false},
      {"a screenshot still being written", name.c_str(), false, true, true, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(Shots());
    fs::remove_all(FSync);
    // The file exists before the handler is made, so the later write and report concern a known
    // file, and it has to stay.
    if (c.old) WriteAll(Shot(c.file), "png");
    auto handler = Make();
    FEnabled = c.enabled;
    WriteAll(Shot(c.file), "png");
    handler->ProcessEvent(Shot(c.file));
    if (c.growing) {
      FClock->Advance(900);
      WriteAll(Shot(c.file), "png and more");
      // This check sees the new size and starts the wait again. After the next 900 ms the file has
      // been known for 1800 ms but unchanged for only 900, so it must not move yet.
      handler->TEST_CheckPending();
      FClock->Advance(900);
      handler->TEST_CheckPending();
      EXPECT_TRUE(fs::exists(Shot(c.file))) << c.what << ": the size changed less than a second ago";
    }
    FClock->Advance(TMacScreenshot::kStableMs);
    handler->TEST_CheckPending();
    EXPECT_EQ(fs::exists(Target(c.file)), c.moved) << c.what;
    EXPECT_EQ(fs::exists(Shot(c.file)), !c.moved) << c.what;
    if (c.moved) {
  EXPECT_EQ(ReadAll(Target(c.file)), c.growing ? "png and more" : "png") << c.what;
    }
    EXPECT_EQ(handler->TEST_PendingCount(), 0u) << c.what;
    // Switched on again before the next round, whose handler is made before its own option is set.
    FEnabled = true;
  }
}

TEST_F(ScreenshotTest, AFileOfTheSameNameInTheTargetIsKept) {
  const std::string name = "Screenshot from 2024-05-01 12-00-00.png";
  WriteAll(Target(name), "older");
  WriteAll(Target("Screenshot from 2024-05-01 12-00-00 (2).png"), "also older");
  auto handler = Make();
  WriteAll(Shot(name), "new");
  handler->ProcessEvent(Shot(name));
  FClock->Advance(TMacScreenshot::kStableMs);
  handler->TEST_CheckPending();
  EXPECT_EQ(ReadAll(Target(name)), "older");
  EXPECT_EQ(ReadAll(Target("Screenshot from 2024-05-01 12-00-00 (2).png")), "also older");
  // The plain name and (2) are taken, so the new file becomes (3). The empty trash shows that no
  // older file was put aside for it.
  EXPECT_EQ(ReadAll(Target("Screenshot from 2024-05-01 12-00-00 (3).png")), "new");
  EXPECT_TRUE(platform::ListTrash().empty());
}

TEST_F(ScreenshotTest, WithoutASynchronisedFolderTheScreenshotStays) {
  OpenLog();
  FActiveRoot.clear();
  auto handler = Make();
  WriteAll(Shot("Screenshot.png"), "png");
  handler->ProcessEvent(Shot("Screenshot.png"));
  FClock->Advance(TMacScreenshot::kStableMs);
  handler->TEST_CheckPending();
  EXPECT_TRUE(fs::exists(Shot("Screenshot.png")));
  EXPECT_EQ(CountLinesWith(LogLines(), "TMacScreenshot.SaveScreenshot"), 1u);
}

TEST_F(ScreenshotTest, OneWorkerMovesAScreenshotReportedSeveralTimesOnce) {
  OpenLog();
  auto handler = Make();
  handler->Start();
  WriteAll(Shot("Screenshot.png"), "png");
  for (int i = 0; i < 3; ++i) handler->ProcessEvent(Shot("Screenshot.png"));
  // The fake clock has not moved, so the worker cannot have finished the file between the reports,
  // and all three share one pending entry.
  EXPECT_EQ(handler->TEST_PendingCount(), 1u);
  FClock->Advance(TMacScreenshot::kStableMs);
  // The worker runs in real time although the settling time is faked, so this polls for up to 10
  // seconds (1000 times 10 ms).
  for (int i = 0; i < 1000 && !fs::exists(Target("Screenshot.png")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(Target("Screenshot.png")));
  handler.reset();
  const auto lines = LogLines();
  EXPECT_EQ(CountLinesWith(lines, "Add screenshot: \"" + Shot("Screenshot.png") + "\""), 1u);
  EXPECT_EQ(CountLinesWith(lines, "SaveScreenshot"), 0u) << "no second move fails on a missing file";
}

}  // namespace
