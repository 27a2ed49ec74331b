// The badge service with its painter: refreshes of items and trees, switching
// on and off, stripping custom icons, and silence towards the folder monitor.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "desktop/uMacOverlayIcon.h"
#include "desktop/uMacUpdateShellItems.h"
#include "desktop/uMacapiEx.h"
#include "foundation/uExceptions.h"
#include "foundation/uObjects.h"
#include "platform/CustomIcons.h"
#include "platform/UserDirs.h"
#include "platform/FileSystemEvents.h"
#include "windows/qt/QtIconPainter.h"
#include "service/uDesktop.h"
#include "tests/badges/BadgeTestSupport.h"
#include "tests/queues/WaitUntil.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

// Makes missing parent folders too, so a name such as s/c.txt is enough to build a tree.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// Runs the real service and painter against a folder in the test's home, with the file manager's
// metadata replaced by the in-memory publisher. Painting happens on another thread, so tests poll
// for results with WaitUntil.
class OverlayService : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    Desktop().SetLoggedIn(true);
    fs::create_directories(FDataDir);
    // SetActive loads the badge images from this folder, so it must be set before the service is
    // switched on.
    TWorkSpace::SetResourcesDir(BRELVO_RESOURCES_DIR);
    platform::CustomIcons().SetPublisher(FPublisher);
    FRoot = FHome.Path() / "Brelvo";
    fs::create_directories(FRoot);
    FIcons = std::make_unique<TOverIcon>(FDataDir + "/overlay.db");
  }
  void TearDown() override {
    // The service goes first: its painter may still be using the publisher and the resources
    // folder that the next lines take away.
    FIcons.reset();
    platform::CustomIcons().SetPublisher(nullptr);
    TWorkSpace::SetResourcesDir("");
    RuntimeFixture::TearDown();
  }

  static std::string S(const fs::path& p) { return p.string(); }
  static bool Has(const fs::path& p) { return platform::CustomIcons().Has(p.string()); }
  // The published icon of a path (its 256 representation).
  static QImage Published(const fs::path& p) {
    return QImage(QString::fromStdString(platform::CustomIcons().EntryFile(p.string())));
  }
  // Simply false while there is no icon yet, so it can be polled. The size is compared first,
  // which keeps pixel from being called on a null image.
  static bool BadgeIs(const fs::path& p, const QColor& colour) {
    const QImage image = Published(p);
    return image.size() == QSize(256, 256) && Near(image.pixel(BadgeProbe(256)), colour);
  }
  void SwitchOnWithRoot() {
    FIcons->SetActive(true);
    FIcons->AddFolderPath(S(FRoot));
  }

  fs::path FRoot;
  // Shared with the icon store, which holds it from SetUp until TearDown detaches it.
  std::shared_ptr<TFakePublisher> FPublisher = std::make_shared<TFakePublisher>();
  std::unique_ptr<TOverIcon> FIcons;
};

}  // namespace

TEST_F(OverlayService, RefreshOfATreePaintsEachItemByItsStateAndKeepsTheCaseOfPaths) {
  const fs::path outside = FHome.Path() / "elsewhere";
  for (const char* name : {"a.txt", "B.txt", "b.txt", "s/c.txt", ".hidden", "Makefile"}) Touch(FRoot / name);
  Touch(outside / "o.txt");
  fs::create_directory_symlink(outside, FRoot / "link");
  SwitchOnWithRoot();
  FIcons->GetSUpdate()->Add(S(FRoot / "s/c.txt"), nullptr, true, false, false);
  FIcons->GetSError()->Add(S(FRoot / "a.txt"), "no room", false, nullptr);

  FIcons->UpdateShellItemsInOpenFolder(S(FRoot));
  const std::vector<std::pair<fs::path, QColor>> expected = {
      {FRoot, UpdateColour},        {FRoot / "s", UpdateColour}, {FRoot / "s/c.txt", UpdateColour},
      {FRoot / "a.txt", ErrorColour}, {FRoot / "B.txt", OkColour},  {FRoot / "b.txt", OkColour},
      {FRoot / "Makefile", OkColour}};
  // The items are painted one after another, so the whole list is polled until each has its colour
  // at the same time.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& [path, colour] : expected)
      if (!BadgeIs(path, colour)) return false;
    return true;
  }));
  // On a file system that tells B.txt from b.txt, each needs an entry of its own, or one badge
  // would overwrite the other.
  EXPECT_NE(platform::CustomIcons().EntryFile(S(FRoot / "B.txt")),
            platform::CustomIcons().EntryFile(S(FRoot / "b.txt")));
  EXPECT_FALSE(Has(FRoot / ".hidden"));
  // The link is an item of the tree; what it points to is not walked.
  EXPECT_FALSE(Has(outside / "o.txt"));
  // The target is checked under both its names, its real path and the one through the link, since
  // icons are stored by path.
  EXPECT_FALSE(Has(FRoot / "link/o.txt"));
  EXPECT_EQ(FPublisher->Get(S(FRoot / "a.txt")),
            platform::FileUri(platform::CustomIcons().EntryFile(S(FRoot / "a.txt"))));

  // A state cleared: the next refresh of the item removes its badge.
  FIcons->GetSError()->Delete(S(FRoot / "a.txt"), nullptr);
  FIcons->UpdateShell(S(FRoot / "a.txt"), true, false);
  // With the error gone the file falls back to OkColour, as B.txt did, which has no entry in any
  // of the lists.
  EXPECT_TRUE(WaitUntil([&] { return BadgeIs(FRoot / "a.txt", OkColour); }));
  FIcons->GetSEnable()->Add(S(FRoot / "a.txt"), "");
  // A second way to ask for a repaint: paths are collected first, and UpdateIconsList then has
  // them painted.
  FIcons->AddToIconsList(S(FRoot / "a.txt"));
  FIcons->UpdateIconsList();
  EXPECT_TRUE(WaitUntil([&] { return BadgeIs(FRoot / "a.txt", EnableColour); }));
}

TEST_F(OverlayService, PicturesGetABadgedThumbnail) {
  QImage picture(64, 64, QImage::Format_RGB32);
  picture.fill(Qt::cyan);
  // The upper-case extension is deliberate in effect: the file must still be taken for a picture.
  ASSERT_TRUE(picture.save(QString::fromStdString(S(FRoot / "Photo.PNG"))));
  SwitchOnWithRoot();
  FIcons->UpdateShell(S(FRoot / "Photo.PNG"), true, false);
  // Centred 64 x 64 in 256 x 256, badge over the lower-left quarter.
  EXPECT_TRUE(WaitUntil([&] {
    const QImage image = Published(FRoot / "Photo.PNG");
    // The picture covers 96 to 159 both ways, so (150, 100) lies in it and outside the badge's
    // quarter, which spans x below 128 and y from 128. The badge probe is (64, 145).
    return image.size() == QSize(256, 256) && Near(image.pixel(150, 100), Qt::cyan) &&
           Near(image.pixel(BadgeProbe(256)), OkColour);
  }));
}

TEST_F(OverlayService, NoStateMeansNoCustomIcon) {
  Touch(FRoot / "a.txt");
  SwitchOnWithRoot();
  FIcons->UpdateShell(S(FRoot / "a.txt"), true, false);
  // The icon has to be there first, or its absence at the end would prove nothing.
  ASSERT_TRUE(WaitUntil([&] { return Has(FRoot / "a.txt"); }));
  // While a full refresh is pending every path reports no state.
  FIcons->SetUpdateAll(true);
  FIcons->UpdateShell(S(FRoot / "a.txt"), true, false);  // dropped while pending
  // Unlike UpdateShell, this request still reaches the painter, which finds no state for the paths
  // and takes away the icons of the file and of the root.
  FIcons->UpdateShellItemsInOpenFolder(S(FRoot));
  EXPECT_TRUE(WaitUntil([&] { return !Has(FRoot / "a.txt") && !Has(FRoot); }));
}

TEST_F(OverlayService, SwitchingOffWhileThePainterRunsWaitsForIt) {
  // Enough files that the painter is likely still at work when it is switched off after the first
  // icon.
  for (int i = 0; i < 300; ++i) Touch(FRoot / ("f" + std::to_string(i) + ".txt"));
  FIcons->SetActive(true);
  FIcons->SetActive(true);
  // Switching on twice must not start a second painter thread.
  EXPECT_EQ(ThreadCount().MacUpdateShellItems.load(), 1);
  FIcons->AddFolderPath(S(FRoot));
  FIcons->UpdateShellItemsInOpenFolder(S(FRoot));
  ASSERT_TRUE(WaitUntil([&] { return Has(FRoot / "f0.txt"); }));

  FIcons->SetActive(false);
  // Read at once, with no polling: SetActive(false) must return only after the painter thread has
  // ended.
  EXPECT_EQ(ThreadCount().MacUpdateShellItems.load(), 0);
  EXPECT_FALSE(FIcons->GetActive());
  // The switch is also written to the service's database, as text.
  EXPECT_EQ(FIcons->GetDB()->GetConfigValue("Active"), "false");
  // Refreshes are dropped now; freeing the service frees the database the
  // painter read.
  FIcons->UpdateShell(S(FRoot / "f1.txt"), true, false);
  FIcons.reset();
}

TEST_F(OverlayService, AMissingBadgeImageLeavesTheServiceOnWithoutAPainter) {
  TTempDir empty;
  TWorkSpace::SetResourcesDir(empty.Str());
  try {
    FIcons->SetActive(true);
    // Reached only if SetActive did not throw; FAIL then ends the test.
    FAIL() << "no error";
  } catch (const TMyException& e) {
    EXPECT_EQ(std::string(e.what()), "Icon file \"" + empty.Str() + "/s_enable.ico\" not found");
  }
  // The exception leaves the service marked as active, but no painter thread was started.
  EXPECT_TRUE(FIcons->GetActive());
  EXPECT_EQ(ThreadCount().MacUpdateShellItems.load(), 0);
  // With no painter to take it, the request must neither fail nor block, and switching off must
  // work with no thread to wait for.
  FIcons->UpdateShellItemsInOpenFolder(S(FRoot));
  FIcons->SetActive(false);
  EXPECT_FALSE(FIcons->GetActive());
}

TEST_F(OverlayService, StripRemovesOnlyTheProgramsIconsAndNeverFollowsALink) {
  const fs::path outside = FHome.Path() / "elsewhere";
  for (const char* name : {"x.txt", "sub/y.txt", "user.txt", ".qvz/part"}) Touch(FRoot / name);
  Touch(outside / "o.txt");
  fs::create_directory_symlink(outside, FRoot / "link");
  const auto image = std::make_shared<platform::qt::TQtIconImage>(std::vector<QImage>{QImage(32, 32, QImage::Format_ARGB32_Premultiplied)});
  const std::string mine = "file:///home/someone/mine.png";
  // Published before the store sets its icon for the same path, so the store leaves this value in
  // place.
  FPublisher->Set(S(FRoot / "user.txt"), mine);
  for (const fs::path& p : {FRoot, FRoot / "x.txt", FRoot / "sub", FRoot / "sub/y.txt", FRoot / "user.txt",
                            FRoot / "link", outside / "o.txt"})
    TWorkSpace::SetFileCustomIcon(S(p), image);

  // From the main thread it returns at once and runs on its own thread.
  FIcons->ResetShellDirItems(S(FRoot));
  // Needed before the checks, because the walk may still be running when ResetShellDirItems
  // returns.
  FIcons->WaitForResets();
  for (const fs::path& p : {FRoot, FRoot / "x.txt", FRoot / "sub", FRoot / "sub/y.txt", FRoot / "user.txt",
                            FRoot / "link"}) {
    // The store's entry goes for user.txt as well; only its published value is spared.
    EXPECT_FALSE(Has(p)) << p;
    if (p != FRoot / "user.txt") {
      EXPECT_EQ(FPublisher->Get(S(p)), "") << p;
    }
  }
  EXPECT_EQ(FPublisher->Get(S(FRoot / "user.txt")), mine);
  // This file can be reached from the root only through the link, so its icon survives only if the
  // walk did not follow it.
  EXPECT_TRUE(Has(outside / "o.txt"));

  // From another thread the caller waits for the walk.
  TWorkSpace::SetFileCustomIcon(S(FRoot / "sub/y.txt"), image);
  // The join ends only when the call has returned. No WaitForResets follows, so the next check
  // holds only if the walk was finished by then.
  std::thread([&] { FIcons->ResetShellDirItems(S(FRoot)); }).join();
  EXPECT_FALSE(Has(FRoot / "sub/y.txt"));
}

TEST_F(OverlayService, PaintingCausesNoEventInTheSynchronisedFolder) {
  // Created before the stream starts, so that making them does not count as an event.
  for (const char* name : {"a.txt", "s/b.txt"}) Touch(FRoot / name);
  std::mutex lock;
  std::vector<platform::TFSEvent> events;
  platform::TFSEventStream stream(
      S(FRoot),
      [&](const std::vector<platform::TFSEvent>& batch) {
        // Batches arrive while the test thread polls the list, so both sides take the lock.
        std::lock_guard<std::mutex> g(lock);
        events.insert(events.end(), batch.begin(), batch.end());
      },
      20);
  ASSERT_TRUE(stream.Start());
  SwitchOnWithRoot();
  FIcons->UpdateShellItemsInOpenFolder(S(FRoot));
  // Waits for the last of the painting, so that the reset which follows has icons to remove and
  // both kinds of work are watched.
  ASSERT_TRUE(WaitUntil([&] { return Has(FRoot) && Has(FRoot / "a.txt") && Has(FRoot / "s/b.txt"); }));
  FIcons->ResetShellDirItems(S(FRoot));
  FIcons->WaitForResets();

  // A change of ours afterwards marks the end of what painting could cause.
  Touch(FRoot / "sentinel");
  // The sentinel is the last change made, so once its event closes the list, earlier events should
  // be in it too.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(lock);
    return !events.empty() && events.back().Path == S(FRoot / "sentinel");
  }));
  // Stopped before the list is read, since the loop below goes through it without the lock.
  stream.Stop();
  // One file may cause several events, for creating and for writing, so the paths are compared and
  // not the number of events.
  for (const auto& e : events) EXPECT_EQ(e.Path, S(FRoot / "sentinel"));
}
