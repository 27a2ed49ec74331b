/*
 * Exercises the path and name helpers of TMyProc, mostly through tables of inputs and expected
 * results. The first part is text work: joining, expanding and splitting paths, swapping
 * extensions and picking out temporary files. Then come a name check that reports refusals in a
 * dialog, the reserved folder names, and remote paths built by climbing parent links. After that,
 * names are joined to a root folder and must stay inside it even when links are followed. A short
 * test of the mobile client addresses closes the set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/uConfigs.h"
#include "foundation/uExceptions.h"
#include "foundation/uMyProc.h"
#include "foundation/uUtf8.h"
#include "platform/MainThread.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"

namespace fs = std::filesystem;

TEST(MyProcPaths, JoinsAndExpands) {
  // An empty folder stands for the current one, so that expected value has to be worked out at run
  // time.
  std::string cwd = fs::current_path().string();
  struct {
    std::string folder, name, expected;
  } cases[] = {
      {"/Users/x/Sync", "a", "/Users/x/Sync/a"},
      {"/Users/x/Sync/", "a", "/Users/x/Sync/a"},
      {"", "a", cwd + "/a"},
      {"/Users/x/Sync", "sub/", "/Users/x/Sync/sub/"},
      {"/Users/x//Sync/./", "b", "/Users/x/Sync/b"},
      {"/Users/x/Sync", "../y", "/Users/x/y"},
  };
  // The joined text is normalised: doubled slashes and single dots go and .. takes off a
  // component, while a slash at the end of the name is kept.
  for (const auto& c : cases)
    EXPECT_EQ(TMyProc::ToPath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

TEST(MyProcPaths, ExpandingNeverClimbsAboveTheRoot) {
  // The first .. takes off a, and the second finds nothing left to remove and is dropped.
  EXPECT_EQ(TMyProc::ExtFileName("/a/../.."), "/");
  EXPECT_EQ(TMyProc::ExtFileName("/../../etc"), "/etc");
  EXPECT_EQ(TMyProc::ExtFileName("/"), "/");
  // An empty name stays empty and is not turned into the current folder, unlike an empty folder
  // passed to ToPath.
  EXPECT_EQ(TMyProc::ExtFileName(""), "");
  // A relative path climbs from the current folder but stays absolute.
  std::string up = TMyProc::ExtFileName("a/../..");
  // The a and the first .. cancel out, so the second .. climbs one level from the current folder.
  EXPECT_EQ(up, fs::current_path().parent_path().string());
}

TEST(MyProcPaths, SplitsNames) {
  // A trailing slash makes the folder part the whole path without it, yet the last component is
  // still found: /a/b/c/ gives /a/b/c and c. The extension starts at the last dot of the last
  // component, so /x.y/plain has none and .bashrc is all extension.
  struct {
    std::string path, dir, dirName, ext;
  } cases[] = {
      {"/a/b/c", "/a/b", "c", ""},
      {"/a/b/c/", "/a/b/c", "c", ""},
      {"/a", "/", "a", ""},
      {"name.txt", "", "name.txt", ".txt"},
      {"/x/report.final.doc", "/x", "report.final.doc", ".doc"},
      {"/x.y/plain", "/x.y", "plain", ""},
      {"/x/.bashrc", "/x", ".bashrc", ".bashrc"},
      {"/x/a:b:/c", "/x", "c", ""},  // a folder part ending in ":" is cut further
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TMyProc::MyExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(TMyProc::ExtractDirName(c.path), c.dirName) << c.path;
    EXPECT_EQ(TMyProc::ExtractFileExt(c.path), c.ext) << c.path;
  }
}

TEST(MyProcPaths, ChangesTheLastExtensionOnly) {
  EXPECT_EQ(TMyProc::ChangeFileExt("report.final.doc", ".pdf"), "report.final.pdf");
  EXPECT_EQ(TMyProc::ChangeFileExt("README", ".md"), "README.md");
  EXPECT_EQ(TMyProc::ChangeFileExt("/a.b/README", ".md"), "/a.b/README.md");
  EXPECT_EQ(TMyProc::ChangeFileExt("song.mp3", ""), "song");
  // The leading dot starts the extension, so the whole name is replaced and nothing of it remains.
  EXPECT_EQ(TMyProc::ChangeFileExt(".bashrc", ".txt"), ".txt");
}

TEST(MyProcPaths, ReplacesOnlyTheFirstOccurrence) {
  EXPECT_EQ(TMyProc::ReplaceSubStr("a-b-c", "-", "+"), "a+b-c");
  EXPECT_EQ(TMyProc::ReplaceSubStr("abc", "x", "y"), "abc");
  // An empty search text matches nothing, so the text comes back unchanged instead of gaining a
  // prefix.
  EXPECT_EQ(TMyProc::ReplaceSubStr("abc", "", "y"), "abc");
}

TEST(MyProcPaths, TemporaryFileFilter) {
  // FSA9.TMP and x.DS_STORE match despite their capitals, while the folder test is exact. The .qvz
  // folder must be a whole component: /s/.qvz/deeper counts but /s/x.qvz/ does not. What follows
  // abletontmp- must read to its end as a signed 32-bit number, so -7 passes while 4x and 42.wav
  // fail.
  struct {
    const char* name;
    const char* path;
    bool ignored;
  } cases[] = {
      {".DS_Store", "/s", true},
      {"x.DS_STORE", "/s", true},
      {"movie.avi.qvz", "/s", true},
      {"notes.txt", "/s/.qvz/", true},
      {"notes.txt", "/s/.qvz/deeper", true},
      {"notes.txt", "/s/.qvz", true},
      {"notes.txt", "/s/.QVZ/", false},  // the path test is exact
      {"notes.txt", "/s/x.qvz/", false},
      {"notes.txt", "", false},
      {"~$Budget.xlsx", "", true},
      {"Book1~.tmp", "", true},
      {"Book1.tmp", "", false},
      {"fsa123.tmp", "", true},
      {"FSA9.TMP", "", true},
      {"Thumbs.db", "", true},
      {"Desktop.ini", "", true},
      {"100GB Storage.url", "", true},
      {"Getting Started with Brelvo.lnk", "", true},
      {"Getting Started with Brelvo.pdf", "", false},
      {"movie.mp4.part", "", true},
      {"setup.exe.crdownload", "", true},
      {"abletontmp-42", "", true},
      {"abletontmp--7", "", true},
      {"abletontmp-4x", "", false},
      {"abletontmp-42.wav", "", false},
      {"abletontmp-99999999999", "", false},  // not a 32-bit number
      {"song.mp3.partial", "", false},
      {"video.abcdefg.partial", "", true},  // a dot and seven characters
      {"video.abcdef.partial", "", false},
      {".hidden", "", true},
      {".", "", true},
      {"", "", false},
      {"report.pdf", "/home/u/Sync", false},
      {"Ärger.TXT", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMyProc::CheckIfTempFile(c.name, c.path), c.ignored)
        << "'" << c.name << "' in '" << c.path << "'";
}

TEST(MyProcPaths, IsFileHiddenIsAlwaysFalse) {
  TTempDir dir;
  fs::create_directory(dir.Path() / ".hidden");
  // False even for a name with a leading dot; it is CheckIfTempFile that picks out .hidden.
  EXPECT_FALSE(TMyProc::IsFileHidden((dir.Path() / ".hidden").string(), false));
  EXPECT_FALSE(TMyProc::IsFileHidden((dir.Path() / "missing").string(), true));
}

class MyProcNameCheck : public ::testing::Test {
 protected:
  // Refused names are reported in dialogs, which belong to the main thread, so that thread is set
  // up before the checks run.
  void SetUp() override { platform::InitMainThread(); }
  TScopedUserInterface Ui;
};

TEST_F(MyProcNameCheck, RefusesEmptyNamesAndForbiddenCharacters) {
  // A single space is refused as empty, while two spaces are accepted in the next test.
  EXPECT_FALSE(TMyProc::IsNameAllowed(" "));
  auto Shown = Ui->Dialogs();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].Text, "File or folder name cannot be empty");
  EXPECT_EQ(Shown[0].Caption, "Unallowed name");
  EXPECT_EQ(Shown[0].DlgType, mtError);
  EXPECT_EQ(Shown[0].Buttons, TMsgDlgButtons{mbOK});
  EXPECT_FALSE(Shown[0].ShowDontAsk);

  EXPECT_FALSE(TMyProc::IsNameAllowed("a:b"));
  Shown = Ui->Dialogs();
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[1].Text,
            "File or folder name cannot contain any of the following characters:\n"
            " \\ / : * ? \" < > |");

  for (const char* bad : {"", "a\"b", "a*", "a/b", "<", ">", "?", "a\\b", "|"})
    EXPECT_FALSE(TMyProc::IsNameAllowed(bad)) << bad;
  // One dialog per refusal: the two checked above plus the nine names in the loop.
  EXPECT_EQ(Ui->Dialogs().size(), 11u);
}

TEST_F(MyProcNameCheck, AllowsOrdinaryNames) {
  for (const char* good : {"  ", "report.pdf", "Ärger – été", "a~b#c"})
    EXPECT_TRUE(TMyProc::IsNameAllowed(good)) << good;
  EXPECT_TRUE(Ui->Dialogs().empty());
}

TEST(MyProcPaths, ReservedFolderNames) {
  EXPECT_EQ(AdvDirectoryNamesUpper()[adScreenshots], "MY SCREENSHOTS");
  // The two tables must agree index by index, so a name changed in just one of them fails here.
  for (size_t i = 0; i < AdvDirectoryCount; ++i)
    EXPECT_EQ(AdvDirectoryNamesUpper()[i], Utf8UpperCase(AdvDirectoryNames()[i]));
  EXPECT_EQ(AdvDirectoryName(adDropbox), "Dropbox files");

  // Without a sync folder the last component decides. It must match a reserved name as a whole, in
  // any letter case, and a trailing slash does not matter.
  EXPECT_TRUE(TMyProc::CheckIfAdvancedDir("/s/My Media"));
  EXPECT_TRUE(TMyProc::CheckIfAdvancedDir("/s/my media/"));
  EXPECT_TRUE(TMyProc::CheckIfAdvancedDir("/s/MY SCREENSHOTS"));
  EXPECT_FALSE(TMyProc::CheckIfAdvancedDir("/s/My Media/x"));
  EXPECT_FALSE(TMyProc::CheckIfAdvancedDir("/s/My Mediax"));
}

TEST(MyProcPaths, ReservedFoldersUnderASyncFolder) {
  const std::optional<std::string> sync = "/home/u/Sync";
  // With a sync folder given, the reserved folder must sit directly under it, so deep/My Music
  // does not count. Passing true as the last argument also accepts what lies inside such a folder,
  // as with My Music/a.mp3.
  EXPECT_TRUE(TMyProc::CheckIfAdvancedDir("/home/u/Sync/my music", sync, false));
  EXPECT_TRUE(TMyProc::CheckIfAdvancedDir("/home/u/Sync/My Music/", sync, false));
  EXPECT_FALSE(TMyProc::CheckIfAdvancedDir("/home/u/Sync/My Music/a.mp3", sync, false));
  EXPECT_TRUE(TMyProc::CheckIfAdvancedDir("/home/u/Sync/My Music/a.mp3", sync, true));
  EXPECT_FALSE(TMyProc::CheckIfAdvancedDir("/home/u/Sync/deep/My Music", sync, false));
  // Without a synchronised folder only the last component counts.
  EXPECT_TRUE(TMyProc::CheckIfAdvancedDir("/elsewhere/My Music", std::nullopt, false));

  uint8_t index = 255;
  EXPECT_TRUE(TMyProc::GetAdvancedDir("/home/u/Sync/My Screenshots", sync, index));
  EXPECT_EQ(index, adScreenshots);
  EXPECT_FALSE(TMyProc::GetAdvancedDir("/home/u/Sync/My Screenshots/x", sync, index));
  // GetAdvancedDir finds nothing without a sync folder, although CheckIfAdvancedDir accepts the
  // last component alone in that case.
  EXPECT_FALSE(TMyProc::GetAdvancedDir("/home/u/Sync/My Music", std::nullopt, index));
}

TEST(MyProcPaths, RemoteFolderPath) {
  // Root 1 (parent 0); 10 "Docs" in the root; 11 "Work" in 10; 20 and 21 loop.
  std::map<int64_t, RFolderLink> folders = {
      {1, {0, "root"}}, {10, {1, "Docs"}}, {11, {10, "Work"}}, {20, {21, "A"}}, {21, {20, "B"}},
  };
  // Looks up one link of the climb from a folder to its parent; an unknown id gives nullopt, which
  // ends the climb. Names are put in front as it goes: 20 gives A, its parent 21 gives B, and
  // meeting 20 again stops it with /B/A.
  auto find = [&](int64_t id) -> std::optional<RFolderLink> {
    auto it = folders.find(id);
    if (it == folders.end()) return std::nullopt;
    return it->second;
  };
  // The id equals the root passed as second argument, so the name comes back bare and without a
  // slash, although 0 is not in the map.
  EXPECT_EQ(TMyProc::GetTolvanePath(0, 0, find), "Brelvo");
  EXPECT_EQ(TMyProc::GetTolvanePath(-1, 0, find), "");
  EXPECT_EQ(TMyProc::GetTolvanePath(99, 0, find), "");
  EXPECT_EQ(TMyProc::GetTolvanePath(10, 1, find), "/Brelvo/Docs");
  // The climb goes from 11 to 10 to 1. As 1 is the given root, Brelvo takes the place of its own
  // name.
  EXPECT_EQ(TMyProc::GetTolvanePath(11, 1, find), "/Brelvo/Docs/Work");
  // A folder whose parent is unknown reads as its name alone.
  EXPECT_EQ(TMyProc::GetTolvanePath(11, 5, find), "/root/Docs/Work");
  // With no root given the climb goes on through 1, whose parent 0 is unknown, so its own name
  // starts the path.
  EXPECT_EQ(TMyProc::GetTolvanePath(10, std::nullopt, find), "/root/Docs");
  // Parents that loop end instead of recursing for ever.
  EXPECT_EQ(TMyProc::GetTolvanePath(20, 1, find), "/B/A");
}

TEST(MyProcSafePaths, RefusesHostileNames) {
  TTempDir root;
  // A name must be a single component, so a/b is refused although it would stay inside. The
  // explicit lengths keep the zero bytes in the strings; without them the first would shrink to
  // the ordinary name a.
  const std::string hostile[] = {
      "", ".", "..", "a/../../b", "../x", "a/b", "/etc/passwd", "/",
      std::string("a\0b", 3), std::string("..\0", 3),
  };
  for (const auto& name : hostile) {
    EXPECT_FALSE(TMyProc::IsSafeItemName(name)) << name;
    EXPECT_THROW(TMyProc::SafeToPath(root.Str(), name), TLocalException) << name;
  }
}

TEST(MyProcSafePaths, KeepsOrdinaryNamesInsideTheFolder) {
  TTempDir root;
  // Dots are refused just when . or .. is the whole name, so ..hidden and ... pass. A backslash is
  // an ordinary character here and not a separator.
  for (std::string name : {"file.txt", "..hidden", "...", " spaced ", "Ärger.pdf", "a\\b"}) {
    EXPECT_TRUE(TMyProc::IsSafeItemName(name)) << name;
    EXPECT_EQ(TMyProc::SafeToPath(root.Str(), name), root.Str() + "/" + name);
  }
  // An empty root is refused here, whereas ToPath takes it as the current folder.
  EXPECT_THROW(TMyProc::SafeToPath("", "file.txt"), TLocalException);
}

TEST(MyProcSafePaths, DoesNotFollowALinkOutOfTheFolder) {
  TTempDir root, outside;
  fs::create_directory_symlink(outside.Path(), root.Path() / "escape");
  fs::create_directory(root.Path() / "real");
  fs::create_directory_symlink(root.Path() / "real", root.Path() / "inner");
  EXPECT_THROW(TMyProc::SafeToPath(root.Str(), "escape"), TLocalException);
  // A link whose target stays inside is accepted, and the returned path names the link itself and
  // not the folder it points to.
  EXPECT_EQ(TMyProc::SafeToPath(root.Str(), "inner"), root.Str() + "/inner");
  // A dangling link is judged by where it points: creating the file through
  // it would write at the target.
  fs::create_symlink(outside.Path() / "not-yet.txt", root.Path() / "dangling-out");
  fs::create_symlink(root.Path() / "not-yet.txt", root.Path() / "dangling-in");
  fs::create_symlink("dangling-out", root.Path() / "chain-out");
  EXPECT_THROW(TMyProc::SafeToPath(root.Str(), "dangling-out"), TLocalException);
  // The first hop of chain-out ends at dangling-out, still inside the root. The links have to be
  // followed to the last target to see that it lies outside.
  EXPECT_THROW(TMyProc::SafeToPath(root.Str(), "chain-out"), TLocalException);
  EXPECT_EQ(TMyProc::SafeToPath(root.Str(), "dangling-in"), root.Str() + "/dangling-in");
  // The checks must find the target without creating anything there.
  EXPECT_FALSE(fs::exists(outside.Path() / "not-yet.txt"));
  // A root reached through a link of its own still works.
  fs::create_directory_symlink(root.Path(), outside.Path() / "via");
  // The root has to be resolved as well as the item, or the item's real location would seem to lie
  // outside it. The result still goes through the link as the caller gave it.
  EXPECT_EQ(TMyProc::SafeToPath((outside.Path() / "via").string(), "real"),
            (outside.Path() / "via" / "real").string());
}

TEST(MyProcSafePaths, ContainmentAfterNormalisation) {
  struct {
    const char* root;
    const char* path;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b/c", true},       {"/a/b", "/a/b", true},
      {"/a/b/", "/a/b/c/", true},     {"/a/b", "/a/bc", false},
      {"/a/b", "/a/b/../c", false},   {"/a/b", "/a/b/c/../../b2", false},
      {"/a/b", "/a/./b/x", true},     {"/a/b", "/etc/passwd", false},
      {"", "/a", false},              {"/", "/anything", true},
  };
  // Whole components are compared once . and .. are worked out: /a/bc merely shares text with
  // /a/b, and /a/b/c/../../b2 becomes /a/b2. A root contains itself, and an empty root contains
  // nothing.
  for (const auto& c : cases)
    EXPECT_EQ(TMyProc::IsPathInside(c.root, c.path), c.inside) << c.root << " / " << c.path;
}

TEST(Configs, MobileClientAddresses) {
  EXPECT_EQ(MobilePlatformName(0), "IPHONE");
  EXPECT_EQ(MobilePlatformName(3), "BLACKBERRY");
  SetMobileClientAddress(1, "https://example.invalid/android");
  EXPECT_EQ(MobileClientAddress(1), "https://example.invalid/android");
  // An index outside the table is ignored when set and reads back as empty.
  SetMobileClientAddress(7, "ignored");
  EXPECT_EQ(MobileClientAddress(7), "");
  // The address is kept outside the test, so it is emptied again to leave nothing behind for later
  // tests.
  SetMobileClientAddress(1, "");
}
