/*
 * Runs TLocalProc's create, rename, delete, move and copy operations on real folders, and checks
 * both the disk and the events each one registers. F1 watches S and F2 watches T, and an operation
 * enters the changes it is about to cause in the IgnoreEvents list of the folder concerned. The
 * operations return an empty string on success and an error text otherwise, apart from MyCopyFile,
 * which returns a truth value. After a failure the lists must be as they were, so registration and
 * withdrawal are tested together. Hooks stand in for the folder lookup by ID and for the progress
 * messages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/uLocalProc.h"
#include "platform/Trash.h"
#include "records/uSyncFolder.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

using TEvents = std::vector<std::pair<std::string, int>>;

TEvents Events(TSyncFolder& f) {
  TEvents out;
  // The lock is held for the whole copy so that the list cannot change between Count and GetItems.
  // Plain pairs are returned, so nothing points into the list after it is unlocked.
  f.IgnoreEvents->Lock();
  for (int i = 0; i < f.IgnoreEvents->Count(); ++i) {
    TIgnoreEvent* e = f.IgnoreEvents->GetItems(i);
    out.emplace_back(e->Path, static_cast<int>(e->Action));
  }
  f.IgnoreEvents->UnLock();
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  // A file that cannot be opened reads as an empty string, so comparing with non-empty content
  // also proves that the file exists.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LocalOpsTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    unsetenv("XDG_DATA_HOME");
    S = FHome.Str() + "/S";
    T = FHome.Str() + "/T";
    fs::create_directories(S);
    fs::create_directories(T);
    // Made after the runtime so they register as alive.
    FF1 = std::make_shared<TSyncFolder>();
    FF2 = std::make_shared<TSyncFolder>();
    F1 = FF1.get();
    F2 = FF2.get();
    F1->PCFolder = S;
    F2->PCFolder = T;
  }
  void TearDown() override {
    // Hooks go first: a lookup hook can hand out FF1, which is released right after.
    TLocalProc::SetHooks({});
    FF1.reset();
    FF2.reset();
    // One test points this variable at a regular file, and the setting would otherwise last for
    // the rest of the process.
    unsetenv("XDG_DATA_HOME");
    RuntimeFixture::TearDown();
  }
  std::string Make(const std::string& path, const std::string& content = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << content;
    return path;
  }
  std::string S, T;
  std::shared_ptr<TSyncFolder> FF1, FF2;
  TSyncFolder* F1 = nullptr;
  TSyncFolder* F2 = nullptr;
};

}  // namespace

TEST_F(LocalOpsTest, EachOperationRegistersItsExpectedEventsBeforeActing) {
  // inOld lists what F1 must hold after the run and inNew what F2 must hold. They are functions
  // because prepare and run must wait until the loop has rebuilt S and T.
  struct Row {
    const char* what;
    std::function<void()> prepare;
    std::function<std::string()> run;
    std::function<TEvents()> inOld;
    std::function<TEvents()> inNew;
  };
  // Order counts in the comparisons. A rename gives the old name and then the new one, while a
  // move gives a deletion in the source folder's list and an addition in the target's; with a null
  // target folder both land in F1. Moving onto an existing file first enters the deletion of T/a,
  // also in F1, then that of S/a. The path "/d/" is registered as "/d", without its slash.
  const std::vector<Row> rows = {
      {"create a folder", [] {}, [&] { return TLocalProc::MyCreateDir(S + "/new", F1); },
       [&] { return TEvents{{S + "/new", shtaAdded}}; }, [] { return TEvents{}; }},
      {"rename a file", [&] { Make(S + "/a"); }, [&] { return TLocalProc::MyRenameFile(S + "/a", S + "/b", F1); },
       [&] { return TEvents{{S + "/a", shtaRenamedOld}, {S + "/b", shtaRenamedNew}}; }, [] { return TEvents{}; }},
      {"rename a folder", [&] { fs::create_directory(S + "/d"); },
       [&] { return TLocalProc::MyRenameDir(S + "/d", S + "/e", F1); },
       [&] { return TEvents{{S + "/d", shtaRenamedOld}, {S + "/e", shtaRenamedNew}}; }, [] { return TEvents{}; }},
      {"delete a file for good", [&] { Make(S + "/a"); }, [&] { return TLocalProc::MyDeleteFile(S + "/a", F1, false); },
       [&] { return TEvents{{S + "/a", shtaDeleted}}; }, [] { return TEvents{}; }},
      {"delete a folder to the trash", [&] { Make(S + "/d/f"); },
       [&] { return TLocalProc::MyDeleteDir(S + "/d/", F1, true); },
       [&] { return TEvents{{S + "/d", shtaDeleted}}; }, [] { return TEvents{}; }},
      {"move a file between folders", [&] { Make(S + "/a"); },
       [&] { return TLocalProc::MyMoveFile(S + "/a", T + "/a", F1, F2); },
       [&] { return TEvents{{S + "/a", shtaDeleted}}; },
       [&] { return TEvents{{T + "/a", shtaAdded}}; }},
      {"move a file within one folder", [&] { Make(S + "/a"); fs::create_directory(S + "/sub"); },
       [&] { return TLocalProc::MyMoveFile(S + "/a", S + "/sub/a", F1, nullptr); },
       [&] { return TEvents{{S + "/a", shtaDeleted}, {S + "/sub/a", shtaAdded}}; },
       [] { return TEvents{}; }},
      {"move a file onto an existing one", [&] { Make(S + "/a", "new"); Make(T + "/a", "old"); },
       [&] { return TLocalProc::MyMoveFile(S + "/a", T + "/a", F1, F2); },
       [&] { return TEvents{{T + "/a", shtaDeleted}, {S + "/a", shtaDeleted}}; },
       [&] { return TEvents{{T + "/a", shtaAdded}}; }},
      {"move a folder", [&] { Make(S + "/d/f"); }, [&] { return TLocalProc::MyMoveDir(S + "/d", T + "/d", F1, F2); },
       [&] { return TEvents{{S + "/d", shtaDeleted}}; }, [&] { return TEvents{{T + "/d", shtaAdded}}; }},
      {"copy a file", [&] { Make(S + "/a"); },
       [&] { return TLocalProc::MyCopyFile(S + "/a", S + "/c", F1) ? std::string() : "copy failed"; },
       [&] { return TEvents{{S + "/c", shtaAdded}}; }, [] { return TEvents{}; }},
      {"copy a folder registers nothing", [&] { Make(S + "/d/f"); },
       [&] { return TLocalProc::MyCopyDir(S + "/d", S + "/e", 0, false, false); }, [] { return TEvents{}; },
       [] { return TEvents{}; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Files and events left by one row would change the next one's result. The trash is not
    // emptied, which the check after the loop relies on.
    fs::remove_all(S);
    fs::remove_all(T);
    fs::create_directories(S);
    fs::create_directories(T);
    F1->IgnoreEvents->ClearItems();
    F2->IgnoreEvents->ClearItems();
    r.prepare();
    EXPECT_EQ(r.run(), "");
    EXPECT_EQ(Events(*F1), r.inOld());
    EXPECT_EQ(Events(*F2), r.inNew());
  }
  // The replaced target went to the trash, not away.
  bool oldInTrash = false;
  // The original path is compared first, so the content is read just for entries that came from
  // T/a.
  for (const auto& e : platform::ListTrash()) oldInTrash |= e.OriginalPath == T + "/a" && ReadAll(e.FilesPath) == "old";
  EXPECT_TRUE(oldInTrash);
}

TEST_F(LocalOpsTest, FailuresReturnTheirTextAndLeaveNoExpectedEvents) {
  Make(S + "/a", "A");
  Make(S + "/b", "B");
  // The system's own rename would replace an existing file silently, so the target has to be
  // checked beforehand. The contents compared below show that neither file was touched.
  EXPECT_EQ(TLocalProc::MyRenameFile(S + "/a", S + "/b", F1), "Such file already exists");
  EXPECT_EQ(ReadAll(S + "/a"), "A");
  EXPECT_EQ(ReadAll(S + "/b"), "B");

  // Errors from the system carry their number in brackets, here 2 for a missing entry, while the
  // function's own refusals are plain text.
  EXPECT_EQ(TLocalProc::MyRenameFile(S + "/a", S + "/missing/a", F1), "[2]: No such file or directory");
  EXPECT_EQ(TLocalProc::MyRenameFile(S + "/none", S + "/c", F1), "Source file does not exist");
  fs::create_directory(S + "/d");
  fs::create_directory(S + "/e");
  EXPECT_EQ(TLocalProc::MyRenameDir(S + "/d", S + "/e", F1), "Such folder already exists");

  std::string text = TLocalProc::MyCreateDir(S + "/x/y/z", F1);
  EXPECT_NE(text, "");
  // Missing parents are not created, and no part of the path is left behind.
  EXPECT_FALSE(fs::exists(S + "/x"));

  // Deleting something that is already gone counts as success, since the wanted state is reached.
  // An empty name is an error instead.
  EXPECT_EQ(TLocalProc::MyDeleteFile(S + "/none", F1, true), "");
  EXPECT_EQ(TLocalProc::MyDeleteDir(S + "/none", F1, true), "");
  EXPECT_EQ(TLocalProc::MyDeleteDir("", F1, true), "Name is empty");
  EXPECT_EQ(TLocalProc::MyMoveDir(S + "/none", T + "/none", F1, F2), "Source folder does not exist");

  // A trash that cannot be made refuses the replacement: the source stays.
  Make(T + "/b", "old");
  setenv("XDG_DATA_HOME", (S + "/a").c_str(), 1);  // a file: no trash can live below it
  EXPECT_EQ(TLocalProc::MyMoveFile(S + "/b", T + "/b", F1, F2), "Unable to overwrite existing file");
  EXPECT_EQ(ReadAll(S + "/b"), "B");
  EXPECT_EQ(ReadAll(T + "/b"), "old");

  // One check at the end covers the whole sequence. An event left behind would stand for a change
  // that never happens.
  EXPECT_TRUE(Events(*F1).empty());
  EXPECT_TRUE(Events(*F2).empty());
}

TEST_F(LocalOpsTest, MovingAFolderOntoAnExistingOneMerges) {
  Make(S + "/d/sub/x.txt", "new x");
  Make(S + "/d/y.txt", "y");
  Make(S + "/d/.hidden/z", "z");  // hidden sub-folders are not listed, so they stay
  Make(T + "/d/sub/x.txt", "old x");
  // The call reports success although the source root survives with its hidden sub-folder.
  EXPECT_EQ(TLocalProc::MyMoveDir(S + "/d", T + "/d", F1, F2), "");
  EXPECT_EQ(ReadAll(T + "/d/sub/x.txt"), "new x");
  EXPECT_EQ(ReadAll(T + "/d/y.txt"), "y");
  EXPECT_FALSE(fs::exists(S + "/d/sub"));
  EXPECT_TRUE(fs::exists(S + "/d/.hidden/z"));
  // The emptied sub-folder is expected as deleted; the root stayed, so its
  // registration was withdrawn.
  EXPECT_EQ(Events(*F1), (TEvents{{S + "/d/sub", shtaDeleted}}));
  bool oldInTrash = false;
  for (const auto& e : platform::ListTrash()) oldInTrash |= ReadAll(e.FilesPath) == "old x";
  EXPECT_TRUE(oldInTrash);
}

TEST_F(LocalOpsTest, CopiedTreeWithASymlinkLoopFinishesAndNeverLeavesTheTree) {
  Make(S + "/src/a.txt", "a");
  Make(S + "/src/d/b.txt", "b");
  Make(FHome.Str() + "/outside/secret.txt", "s");
  // The link leads back to its own ancestor, so a copy that followed it would never reach the end.
  fs::create_directory_symlink(S + "/src", S + "/src/d/loop");
  fs::create_directory_symlink(FHome.Str() + "/outside", S + "/src/out");
  fs::create_symlink(FHome.Str() + "/outside/secret.txt", S + "/src/d/link.txt");

  std::vector<std::pair<int64_t, int64_t>> progress;
  TLocalProc::THooks hooks;
  hooks.PostMessage = [&](int64_t handle, int msg, int64_t hi, int64_t lo) {
    // The handle is the 77 given to MyCopyDir, and the two numbers are the items done and the
    // total.
    EXPECT_EQ(handle, 77);
    EXPECT_EQ(msg, MSG_SET_MOVE_PROGRESS);
    progress.emplace_back(hi, lo);
    return true;
  };
  TLocalProc::SetHooks(hooks);
  EXPECT_EQ(TLocalProc::MyCopyDir(S + "/src", T + "/copy", 77, false, false), "");
  EXPECT_EQ(ReadAll(T + "/copy/a.txt"), "a");
  EXPECT_EQ(ReadAll(T + "/copy/d/b.txt"), "b");
  // symlink_status looks at the link itself. A plain exists would follow it, and a copied link
  // with a missing target would go unnoticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(T + "/copy/d/loop")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(T + "/copy/out")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(T + "/copy/d/link.txt")));
  // n items (d, b.txt, a.txt) give n + 1 messages, the first with 0 done.
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  // The two bytes are the one-byte files a.txt and d/b.txt; links add nothing and are not
  // followed.
  EXPECT_EQ(TLocalProc::GetDirSize(S + "/src"), 2);
}

TEST_F(LocalOpsTest, IdFormsFindTheFolderAndUnknownIdsRegisterNothing) {
  F1->ID = 5;
  TLocalProc::THooks hooks;
  // Null stands for an unknown folder, and the operations have to cope with it.
  hooks.GetSFolder = [&](int64_t id) { return id == 5 ? FF1 : nullptr; };
  TLocalProc::SetHooks(hooks);
  // The explicit type selects the overload that takes IDs; a bare 0, as needed in the move below,
  // could equally mean a null folder pointer.
  EXPECT_EQ(TLocalProc::MyCreateDir(S + "/a", int64_t{5}), "");
  EXPECT_EQ(TLocalProc::MyCreateDir(S + "/b", int64_t{6}), "");
  Make(S + "/f");
  EXPECT_EQ(TLocalProc::MyMoveFile(S + "/f", S + "/g", int64_t{0}, int64_t{5}), "");
  // The folder b was created without an event, as ID 6 is unknown. The move leaves nothing either,
  // although its target ID 5 is known: the unknown source ID is enough to register neither side.
  EXPECT_EQ(Events(*F1), (TEvents{{S + "/a", shtaAdded}}));
  EXPECT_EQ(TLocalProc::MyDeleteDir("", int64_t{5}, false), "Name is empty");
}

TEST_F(LocalOpsTest, MoveAcrossFileSystemsCopiesSyncsAndRemovesTheSource) {
  struct stat shm {}, home {};
  // A rename works only within one device, so equal device numbers would not take the copying path
  // and the test would prove nothing.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(FHome.Str().c_str(), &home) != 0 || shm.st_dev == home.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  TTempDir other;  // beside FHome, so on the other file system than /dev/shm
  const std::string src = other.Str() + "/tree";
  Make(src + "/sub/f.txt", "f");
  // The relative target still resolves after the tree has moved, as link and file keep their
  // positions to each other.
  fs::create_symlink("sub/f.txt", src + "/link");
  const std::string dst = "/dev/shm/brelvo-move-" + std::to_string(::getpid());
  // A folder left by an earlier run with the same process number would turn the move into a merge.
  fs::remove_all(dst);
  EXPECT_EQ(TLocalProc::MyMoveDir2(src, dst), "");
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(ReadAll(dst + "/sub/f.txt"), "f");
  // A move keeps links as links, unlike MyCopyDir above, which leaves them out.
  EXPECT_TRUE(fs::is_symlink(dst + "/link"));
  fs::remove_all(dst);
}
