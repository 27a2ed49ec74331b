/*
 * Checks how start-at-login entries and file manager bookmarks are edited in folders that other
 * programs use too. The table-driven tests lay out files, make one call and compare contents in
 * full, so damage to a foreign entry or line shows up as well. The paths lie under the temporary
 * config folder that DesktopFixture sets up, so its SetUp has to run before a test touches them.
 * The Exec quoting test works on strings alone and needs no fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "desktop/uMacRegistry.h"
#include "platform/AppPlatform.h"
#include "platform/Autostart.h"
#include "platform/SharedFileList.h"
#include "tests/desktop/DesktopFixture.h"

namespace fs = std::filesystem;

namespace {

using TFiles = std::map<std::string, std::string>;  // file name -> contents

// The exec text goes in as it stands, so the caller does the quoting. The extra text follows the
// Exec line and must bring its own line feed, as in "Hidden=true\n".
std::string Entry(const std::string& exec, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=X\nExec=" + exec + "\n" + extra;
}

class LoginItemsTest : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    // The program path is set through a free function and outlives the test object, which is why
    // TearDown overwrites it before the base class cleans up.
    platform::SetAutostartProgram(kProgram);
    FReg = CreateRegistryInstance(FDataDir);
  }
  void TearDown() override {
    platform::SetAutostartProgram("");
    DesktopFixture::TearDown();
  }

  std::string Dir() const { return Config() + "/autostart"; }
  // With the error code given, a folder that does not exist yields an empty map instead of an
  // exception, so "no folder" and "no entries" compare alike.
  TFiles Files() const {
    TFiles files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Dir(), ec)) files[e.path().filename()] = ReadAll(e.path());
    return files;
  }

  // The space forces the quotes in the Exec line, and the mixed case gives the letter-case row
  // something to differ in.
  static constexpr const char* kProgram = "/opt/My Apps/Brelvo";
  std::shared_ptr<IRegistry> FReg;
};

// The name here is X, not Brelvo, so the rows that use it show that an entry is recognised by its
// Exec program.
const std::string kOurs = Entry("\"/opt/My Apps/Brelvo\"");
// Compared byte for byte: the order of the keys and the final line feed are part of the
// expectation.
const std::string kWritten =
    "[Desktop Entry]\nType=Application\nName=Brelvo\nExec=\"/opt/My Apps/Brelvo\"\n"
    "Terminal=false\nX-GNOME-Autostart-enabled=true\n";

TEST_F(LoginItemsTest, StartAtLoginIsTheProgramsEntryInTheAutostartFolder) {
  struct {
    const char* name;
    TFiles before;
    int change;  // -1 none, 0 SetAutoRun(false), 1 SetAutoRun(true)
    bool autorunAfter;
    TFiles after;
  } cases[] = {
      {"no folder: off", {}, -1, false, {}},
      {"switched on: the entry is written", {}, 1, true, {{"Brelvo.desktop", kWritten}}},
      {"switched off: the entry goes", {{"Brelvo.desktop", kOurs}}, 0, false, {}},
      {"letter case of the path does not count",
       {{"x.desktop", Entry("\"/OPT/my apps/BRELVO\" -runOnStartup")}}, -1, true, {}},
      {"on while there: nothing changes", {{"x.desktop", kOurs}}, 1, true, {{"x.desktop", kOurs}}},
      {"an entry of the same name for another place stays",
       {{"Brelvo.desktop", Entry("/old/place/Brelvo")}}, 1, true,
       {{"Brelvo.desktop", Entry("/old/place/Brelvo")}, {"Brelvo-2.desktop", kWritten}}},
      {"of two entries the one nearer the end goes",
       {{"a.desktop", kOurs}, {"b.desktop", kOurs}}, 0, true, {{"a.desktop", kOurs}}},
      {"a hidden entry counts as removed", {{"x.desktop", kOurs + "Hidden=true\n"}}, -1, false, {}},
      {"other programs' entries stay",
       {{"Brelvo.desktop", kOurs}, {"mail.desktop", Entry("mail %u")}, {"notes.txt", "x"}}, 0, false,
       {{"mail.desktop", Entry("mail %u")}, {"notes.txt", "x"}}},
  };
  for (const auto& c : cases) {
    // Starts each row without the folder, so nothing is left from the row before and switching on
    // has to create the folder itself.
    fs::remove_all(Dir());
    for (const auto& [name, text] : c.before) WriteAll(Dir() + "/" + name, text);
    if (c.change >= 0) FReg->SetAutoRun(c.change == 1);
    EXPECT_EQ(FReg->GetAutorun(), c.autorunAfter) << c.name;
    // Rows that change nothing leave their last column empty, even where an entry stays on disk,
    // so their files are not compared.
    if (c.change >= 0) {
  EXPECT_EQ(Files(), c.after) << c.name;
    }
  }
}

TEST_F(LoginItemsTest, AProgramPathWithALineBreakGetsNoEntry) {
  fs::remove_all(Dir());
  auto list = platform::TSharedFileList::Create(platform::TSharedFileListName::SessionLoginItems);
  ASSERT_TRUE(list);
  // Written raw, the break would end the Exec line and the rest would be read as a key of its own:
  // a second Exec in the first path, Hidden=true in the second.
  for (const char* path : {"/opt/x\nExec=/bin/other", "/opt/x\rHidden=true"}) {
    EXPECT_FALSE(list->InsertItemAtHead(path)) << path;
    EXPECT_EQ(Files(), TFiles{}) << path;
  }
}

TEST(DesktopExecLine, AQuotedProgramPathReadsBackAsItWas) {
  // The third path holds the characters that need a backslash inside quotes; the fourth holds a
  // percent sign, which otherwise starts a field code such as %u.
  for (const char* path : {"/opt/Brelvo/Brelvo", "/opt/My Apps/Brelvo", "/opt/a\"b$c`d\\e", "/opt/100%/Brelvo"})
    EXPECT_EQ(platform::DesktopExecProgram(platform::QuoteDesktopExec(path)), path);
  EXPECT_EQ(platform::DesktopExecProgram("  /usr/bin/mail %u"), "/usr/bin/mail");
  // A quote that is never closed gives no program at all, not the part read so far.
  EXPECT_EQ(platform::DesktopExecProgram("\"/unterminated"), "");
}

class FavoritesTest : public DesktopFixture {
 protected:
  std::string File() const { return Config() + "/gtk-3.0/bookmarks"; }
  platform::TLinuxAppPlatform FPlatform;
};

TEST_F(FavoritesTest, TheFolderIsAddedAtTheHeadAndRemovedWithoutTouchingOtherLines) {
  // The fourth line begins with the same text as the folder's address but goes on with "2", so a
  // plain prefix match would remove it. The last line has no line feed, which an edit must leave
  // so.
  const std::string user =
      "file:///home/u/Music Music\n"
      "sftp://host/srv\n"
      "\n"
      "file:///data/My%20Sync2 not ours\n"
      "file:///home/u/last-line-without-feed";
  struct {
    const char* name;
    std::string before;
    bool add;
    std::string after;
  } cases[] = {
      {"added at the head", user, true, "file:///data/My%20Sync\n" + user},
      {"added to a new file", "", true, "file:///data/My%20Sync\n"},
      {"already there with a label", user + "\nfile:///data/My%20Sync/ Sync", true, user + "\nfile:///data/My%20Sync/ Sync"},
      {"removed from the middle", "file:///a\nfile:///data/My%20Sync Sync\r\nfile:///b\n", false, "file:///a\nfile:///b\n"},
      {"removed everywhere", "file:///data/My%20Sync\n" + user + "\nfile:///data/My%20Sync", false, user + "\n"},
      {"not there: nothing changes", user, false, user},
  };
  for (const auto& c : cases) {
    fs::remove_all(fs::path(File()).parent_path());
    if (!c.before.empty()) WriteAll(File(), c.before);
    // Taken after the setup write; a file that does not exist gives 0.
    const ino_t inode = Inode(File());
    // Adding passes the path without a final slash and removing passes it with one, yet both find
    // the same bookmark lines.
    if (c.add)
      FPlatform.AddFavorite("/data/My Sync");
    else
      FPlatform.RemoveFavorite("/data/My Sync/");
    EXPECT_EQ(ReadAll(File()), c.after) << c.name;
    if (c.before == c.after) {
  EXPECT_EQ(Inode(File()), inode) << c.name << ": nothing is written";
    }
  }
}

TEST_F(FavoritesTest, ARewrittenFileKeepsItsMode) {
  WriteAll(File(), "file:///home/u/Music\n");
  // A newly created replacement would get default permissions; under the common umask 022, for
  // example, 0664 would come back as 0644. Each mode goes through two rewrites, one to add and one
  // to remove.
  for (const fs::perms mode : {fs::perms(0644), fs::perms(0600), fs::perms(0664)}) {
    fs::permissions(File(), mode);
    FPlatform.AddFavorite("/data/Sync");
    FPlatform.RemoveFavorite("/data/Sync");
    EXPECT_EQ(mode, fs::status(File()).permissions());
  }
}

TEST_F(FavoritesTest, ALinkedFileStaysLinkedAndAnUnreadableOneIsNotReplaced) {
  WriteAll(FHome.Str() + "/dotfiles/bookmarks", "file:///home/u/Music\n");
  fs::create_directories(fs::path(File()).parent_path());
  // Renaming a new file onto this path would replace the link and leave the target stale. Reading
  // through the link afterwards shows that the target got the new line.
  fs::create_symlink(FHome.Path() / "dotfiles/bookmarks", File());
  FPlatform.AddFavorite("/data/Sync");
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(ReadAll(File()), "file:///data/Sync\nfile:///home/u/Music\n");

  fs::remove(File());
  // A failed read must not be taken for an empty list, or the add would put a one-line file in its
  // place.
  fs::create_directory(File());  // cannot be read as a file
  FPlatform.AddFavorite("/data/Sync");
  EXPECT_TRUE(fs::is_directory(File()));
}

}  // namespace
