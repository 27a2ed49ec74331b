/*
 * Checks how TLocalProc finds names that are not taken: numbered names, conflicted copies, cleaned
 * names and temporary files. A name counts as taken when an item on disk has it or when it was
 * handed out earlier and is still reserved. Reservations outlive the call that made them, so the
 * tests either use a fresh folder per case or give names back with ReleaseName. The temporary file
 * test also checks folder rights and that links and names with path parts do not lead out of the
 * folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "records/uSyncFolder.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

class UniqueNamesTest : public RuntimeFixture {
 protected:
  void TearDown() override {
    // Hooks may refer to local variables of the test, which are gone by now, so they are dropped
    // before the rest is torn down.
    TLocalProc::SetHooks({});
    RuntimeFixture::TearDown();
  }
  // Creates the folder with the given one-byte files and subfolders in it and returns its path
  // without a trailing slash.
  std::string Dir(const std::string& rel, std::vector<std::string> files = {},
                  std::vector<std::string> folders = {}) {
    std::string d = FHome.Str() + "/" + rel;
    fs::create_directories(d);
    for (const auto& f : files) std::ofstream(d + "/" + f) << "x";
    for (const auto& f : folders) fs::create_directories(d + "/" + f);
    return d;
  }
  static int Mode(const std::string& path) {
    struct stat st {};
    // lstat looks at the item itself and not at what a link points to. -1 stands for an item that
    // cannot be read, so it matches no expected mode.
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
};

}  // namespace

TEST_F(UniqueNamesTest, NumberedNamesTable) {
  // `isFile` decides whether an extension is split off. As a folder, v1.2 becomes "v1.2 (2)";
  // split like a file name it would be "v1 (2).2". For .profile the part before the extension is
  // empty, so the result starts with the blank.
  struct {
    const char* what;
    std::vector<std::string> files, folders;
    const char* name;
    bool isFile, force;
    const char* expected;
  } rows[] = {
      {"taken name gets (2)", {"a.txt"}, {}, "a.txt", true, false, "a (2).txt"},
      {"(2) taken too gives (3)", {"a.txt", "a (2).txt"}, {}, "a.txt", true, false, "a (3).txt"},
      {"a counter is continued", {"a (2).txt"}, {}, "a (2).txt", true, false, "a (3).txt"},
      {"a counter without blank is continued", {"a(2).txt"}, {}, "a(2).txt", true, false, "a (3).txt"},
      {"no number in brackets is no counter", {"a (x).txt"}, {}, "a (x).txt", true, false, "a (x) (2).txt"},
      {"a free name stays", {}, {}, "free.txt", true, false, "free.txt"},
      {"forced numbering of a free name", {}, {}, "free.txt", true, true, "free (2).txt"},
      {"a folder blocks a file name", {}, {"a"}, "a", true, false, "a (2)"},
      {"a file blocks a folder name", {"b"}, {}, "b", false, false, "b (2)"},
      {"a dot file is all extension", {".profile"}, {}, ".profile", true, false, " (2).profile"},
      {"a folder keeps its dots", {}, {"v1.2"}, "v1.2", false, false, "v1.2 (2)"},
  };
  int n = 0;
  for (const auto& r : rows) {
    // A folder for each row, so that a name reserved by one row cannot push up the number in the
    // next.
    std::string d = Dir("case" + std::to_string(n++), r.files, r.folders);
    EXPECT_EQ(TLocalProc::RenameIfDuplicate(d, r.name, r.isFile, r.force), r.expected) << r.what;
  }
  std::string d = Dir("full", {"a.txt"});
  // The form that takes a whole path also tidies it: the "/./" is gone from the result.
  EXPECT_EQ(TLocalProc::RenameIfDuplicate(d + "/./a.txt", true, false), d + "/a (2).txt");
  std::string newName;
  // This form returns whether the name had to change and fills `newName` in either case.
  EXPECT_FALSE(TLocalProc::RenameIfDuplicate(d, "z.txt", newName, true, false));
  EXPECT_EQ(newName, "z.txt");
}

TEST_F(UniqueNamesTest, ThreadsAskingAtOnceAreNeverHandedTheSameName) {
  // The plain name is taken on disk, so each thread has to be given a numbered one.
  std::string d = Dir("race", {"report.pdf"});
  constexpr int kThreads = 8;
  // Sized in advance, so each thread writes only its own element and no lock is needed.
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { got[i] = TLocalProc::RenameIfDuplicate(d + "/report.pdf", true, false); });
  for (auto& t : threads) t.join();
  // The set drops duplicates, so a size of 8 means eight different names.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), static_cast<size_t>(kThreads));
  // A released name is handed out again.
  TLocalProc::ReleaseName(got[0]);
  // The seven other names are still reserved, which leaves the released one as the next to hand
  // out.
  EXPECT_EQ(TLocalProc::RenameIfDuplicate(d + "/report.pdf", true, false), got[0]);
}

// A reservation never outlives its use: once the name was taken (or given
// back), the same name is free again as soon as nothing is on disk there.
TEST_F(UniqueNamesTest, ReservedNamesAreFreeAgainOnceTakenOrDropped) {
  std::string d = Dir("reserve");
  const std::string path = d + "/a.txt";
  // Taken: the caller creates the item, which later goes away.
  EXPECT_EQ(TLocalProc::RenameIfDuplicate(path, true, false), path);
  std::ofstream(path) << "x";
  EXPECT_EQ(TLocalProc::RenameIfDuplicate(path, true, false), d + "/a (2).txt") << "a real clash on disk";
  // Only the numbered name is given back by hand. The reservation of `path` itself has to end
  // because its file was created.
  TLocalProc::ReleaseName(d + "/a (2).txt");
  fs::remove(path);
  EXPECT_EQ(TLocalProc::RenameIfDuplicate(path, true, false), path) << "no clash, no number";
  // Dropped: the holder gives the name back when it goes.
  {
    // The reservation object takes over the name just handed out and gives it back at the end of
    // this block.
    TNameReservation held(d, TLocalProc::RenameIfDuplicate(d, "b.txt", true, false));
    EXPECT_EQ(held.Path(), d + "/b.txt");
    EXPECT_EQ(TLocalProc::RenameIfDuplicate(d, "b.txt", true, false), "b (2).txt") << "held meanwhile";
    // The check above reserved this second name; releasing it leaves the one in `held` as the only
    // reservation.
    TLocalProc::ReleaseName(d + "/b (2).txt");
  }
  EXPECT_EQ(TLocalProc::RenameIfDuplicate(d, "b.txt", true, false), "b.txt");
  // The last checks reserved these names again without creating files, so they are given back by
  // hand.
  TLocalProc::ReleaseName(d + "/b.txt");
  TLocalProc::ReleaseName(path);
}

TEST_F(UniqueNamesTest, ConflictedCopyNameCarriesComputerAndDateOnly) {
  TLocalProc::THooks hooks;
  // A fixed computer name makes the expected tag the same on any machine.
  hooks.ComputerName = [] { return "Office"; };
  TLocalProc::SetHooks(hooks);
  const std::string today = FormatDateTime("dd.MM.yyyy", Date());
  const std::string tag = " (conflicted by Office " + today + ")";
  // The number goes after the tag and before a real extension; the date's
  // dots are never taken for one.
  struct {
    const char* what;
    std::string name;
    std::vector<std::string> present;
    bool isFile;
    std::string expected;
  } rows[] = {
      {"tag before the extension", "notes.txt", {}, true, "notes" + tag + ".txt"},
      {"taken tag is numbered", "notes.txt", {"notes" + tag + ".txt"}, true, "notes" + tag + " (2).txt"},
      {"no extension", "readme", {}, true, "readme" + tag},
      {"no extension, taken", "readme", {"readme" + tag}, true, "readme" + tag + " (2)"},
      {"no extension, (2) taken too", "readme", {"readme" + tag, "readme" + tag + " (2)"}, true,
       "readme" + tag + " (3)"},
      {"tagged already", "notes" + tag + ".txt", {}, true, "notes" + tag + " (2).txt"},
      {"tagged and numbered already", "notes" + tag + " (2).txt", {}, true, "notes" + tag + " (3).txt"},
      {"tagged already, no extension", "readme" + tag, {}, true, "readme" + tag + " (2)"},
      {"tagged on another day", "readme (conflicted by Office 01.01.2001)", {}, true,
       "readme (conflicted by Office 01.01.2001)" + tag},
      {"dotted name with a real extension", "v1.2.tar", {"v1.2" + tag + ".tar"}, true, "v1.2" + tag + " (2).tar"},
      {"a folder keeps its dots", "v1.2", {"v1.2" + tag}, false, "v1.2" + tag + " (2)"},
      // The service holds one item per name without regard to case.
      {"taken in another letter case", "A.txt", {"a" + tag + ".txt"}, true, "A" + tag + " (2).txt"},
  };
  int n = 0;
  for (const auto& r : rows) {
    std::string d = Dir("conflict" + std::to_string(n++), r.present);
    // Unlike the numbered form above, this one returns the whole path. A name that carries today's
    // tag gets only a number, (2) and then (3), while a tag with another date is treated as part
    // of the name and a new tag is added.
    EXPECT_EQ(TLocalProc::RenameToConflictedCopy(d, r.name, r.isFile), d + "/" + r.expected) << r.what;
  }
  // A plain numbered name whose dot text is no extension is numbered at its end.
  std::string d = Dir("plain", {"readme" + tag, "v1.2 (draft)"});
  // The last dot here belongs to the date, and the text after it ends in a bracket, so it is not
  // split off as an extension.
  EXPECT_EQ(TLocalProc::RenameIfDuplicate(d, "readme" + tag, true, false), "readme" + tag + " (2)");
  // Taking "2 (draft)" for an extension would give "v1 (2).2 (draft)".
  EXPECT_EQ(TLocalProc::RenameIfDuplicate(d, "v1.2 (draft)", true, false), "v1.2 (draft) (2)");
}

TEST_F(UniqueNamesTest, ShortFileNamesLoseForbiddenCharacters) {
  // This form changes the string in place and returns true when something was replaced.
  std::string name = "a:b?.txt";
  EXPECT_TRUE(TLocalProc::ValidateShortFileName(name));
  EXPECT_EQ(name, "a_b_.txt");
  std::string out;
  EXPECT_FALSE(TLocalProc::ValidateShortFileName("plain.txt", out));
  EXPECT_EQ(out, "plain.txt");
  // Nine forbidden characters give nine underscores: each is replaced on its own, and a run is not
  // merged.
  EXPECT_TRUE(TLocalProc::ValidateShortFileName("\"*/:<>?\\|", out));
  EXPECT_EQ(out, "_________");
}

TEST_F(UniqueNamesTest, TemporaryFilesGoToAPrivateFolderWithoutFollowingLinks) {
  EXPECT_EQ(TLocalProc::GetOSTempDirectory(), "/tmp");
  // The folder lies in the shared /tmp, so a random name keeps two runs of the test apart.
  const std::string tmpDir = ".qvz-test-" + std::to_string(std::random_device()());
  // No active synchronised folder: the user's private folder under /tmp.
  std::string folder = TLocalProc::ToBrelvoTemp("/x", "", tmpDir, false, false);
  // The user id in the name keeps the folders of different users apart.
  EXPECT_EQ(folder, "/tmp/Brelvo-" + std::to_string(::geteuid()) + "/" + tmpDir);
  // Only the owner may enter, and the check on the parent shows that this holds for both levels.
  EXPECT_EQ(Mode(folder), 0700);
  EXPECT_EQ(Mode(fs::path(folder).parent_path()), 0700);
  // Removes only this test's own subfolder; the parent may hold temporary files of the same user.
  fs::remove_all(folder);

  auto active = std::make_shared<TSyncFolder>();
  active->PCFolder = Dir("Sync");
  TLocalProc::THooks hooks;
  hooks.GetActiveSFolder = [&] { return active; };
  TLocalProc::SetHooks(hooks);

  std::string part = TLocalProc::ToBrelvoTemp("/x", "part.qvz", ".qvz", false, false);
  // With an active folder set, the file goes into a service folder inside it instead of /tmp.
  EXPECT_EQ(part, active->PCFolder + "/.qvz/part.qvz");
  EXPECT_EQ(Mode(active->PCFolder + "/.qvz"), 0700);
  // The call creates the empty file itself and does not merely return a path.
  EXPECT_TRUE(fs::is_regular_file(part));
  // The flag asks for another name when this one exists: part.qvz is there, so one underscore is
  // appended.
  EXPECT_EQ(TLocalProc::ToBrelvoTemp("/x", "part.qvz", ".qvz", true, false), part + "_");
  EXPECT_EQ(fs::file_size(part + "_"), 0u);

  // A link planted at the next name is neither followed nor used.
  const std::string victim = Dir("victim") + "/keep.txt";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, part + "__");
  // part.qvz_ exists and part.qvz__ is the link, so the third underscore is the first free name.
  EXPECT_EQ(TLocalProc::ToBrelvoTemp("/x", "part.qvz", ".qvz", true, false), part + "___");
  // Still the 4 bytes of "keep": opening the link for writing would have emptied the file behind
  // it.
  EXPECT_EQ(fs::file_size(victim), 4u);

  // A name that is not one safe name never leaves the folder.
  for (const char* hostile : {"../../x", "../part.qvz", "a/b", "..", "."}) {
    EXPECT_THROW(TLocalProc::ToBrelvoTemp("/x", hostile, ".qvz", false, false), TLocalException) << hostile;
    // Asking for a new name must not get round the check either, so each bad name is tried with
    // both settings.
    EXPECT_THROW(TLocalProc::ToBrelvoTemp("/x", hostile, ".qvz", true, true), TLocalException) << hostile;
  }
  EXPECT_FALSE(fs::exists(active->PCFolder + "/x"));
  // From Sync/.qvz, the name ../../x would land here in the home folder.
  EXPECT_FALSE(fs::exists(FHome.Str() + "/x"));

  // A service folder that is a link is not followed: the private /tmp
  // folder is used instead.
  fs::create_directory_symlink(Dir("elsewhere"), active->PCFolder + "/.lnk");
  // An empty file name asks for the folder alone.
  std::string p = TLocalProc::ToBrelvoTemp("/x", "", ".lnk", false, false);
  EXPECT_EQ(p, "/tmp/Brelvo-" + std::to_string(::geteuid()) + "/.lnk");
  // Not inside the test's home folder, so it has to be removed by hand.
  fs::remove_all(p);
}
