// Local changes the user may not make, through the whole client: in a folder
// another user shares with the user for viewing only, a deleted item comes
// back (from the trash or from the service) and a changed file is kept
// beside the owner's version, which comes back; the service is never
// touched, and the user is told.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "foundation/uHintManager.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/Trash.h"
#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/support/SyncFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kViewOnly = "This is a view only folder. You do not have permissions to edit folder content.";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ViewOnlyChangesTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    const char* xdg = std::getenv("XDG_DATA_HOME");
    FHadXdg = xdg != nullptr;
    FOldXdg = xdg ? xdg : "";
    // The trash of this test's home.
    setenv("XDG_DATA_HOME", (FHome.Path() / "data").c_str(), 1);
    Account().SetEMail("ann@example.org");
    Options().General.ShowBalloonHint = true;
    HintManager().Clear();
    fakeservice::TFakeUser bob;
    bob.Login = "bob@example.org";
    bob.Password = "bob-pw";
    const int64_t bobRoot = Service().AddUser(bob);
    FProject = Service().AddFolder(bobRoot, "Project");
    Service().AddFile(FProject, "plan.txt", "the plan");
    const int64_t docs = Service().AddFolder(FProject, "docs");
    Service().AddFile(docs, "notes.txt", "some notes");
    // Shared for viewing and accepted on the web: it comes down unasked.
    Service().AcceptMemberInvite(Service().InviteMember(FProject, "ann@example.org", "read"));
    Start();
    Folder()->SetStatus(sfsNew);
    ASSERT_TRUE(AnalyseFolder());
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(SharedMatches());
    FBefore = OwnerTree();
  }
  void TearDown() override {
    SyncFixture::TearDown();
    if (FHadXdg)
      setenv("XDG_DATA_HOME", FOldXdg.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }

  std::string Shared(const std::string& rel) const {
    return LocalPath(std::string(SharedWithMeName) + "/Project/" + rel);
  }
  // The owner's folder on the service: relative path -> content ("<folder>"
  // for a folder).
  std::map<std::string, std::string> OwnerTree() const {
    std::map<std::string, std::string> tree;
    std::function<void(int64_t, const std::string&)> walk = [&](int64_t folder, const std::string& prefix) {
      for (const auto& item : FAccount->Children(folder)) {
        if (item.Removed || item.Incomplete) continue;
        const std::string rel = prefix.empty() ? item.Name : prefix + "/" + item.Name;
        if (item.Directory) {
          tree[rel] = "<folder>";
          walk(item.Id, rel);
        } else {
          tree[rel] = ReadAll((fs::path(FAccount->DataDir()) / "files" / std::to_string(item.Id)).string());
        }
      }
    };
    walk(FProject, "");
    return tree;
  }
  // The local copy, without the conflicted copies the user keeps.
  std::map<std::string, std::string> LocalCopy(std::vector<std::string>* kept = nullptr) const {
    std::map<std::string, std::string> tree;
    const std::string base = LocalPath(std::string(SharedWithMeName) + "/Project");
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string rel = it->path().string().substr(base.size() + 1);
      if (rel.find(" (conflicted by ") != std::string::npos) {
        if (kept) kept->push_back(rel);
        continue;
      }
      tree[rel] = it->is_directory() ? "<folder>" : ReadAll(it->path().string());
    }
    return tree;
  }
  ::testing::AssertionResult SharedMatches() const {
    const auto local = LocalCopy(), owner = OwnerTree();
    if (local == owner) return ::testing::AssertionSuccess();
    auto out = ::testing::AssertionFailure() << "the local copy differs from the owner's folder:\n";
    for (const auto& [rel, c] : local) out << "  local:   " << rel << " = " << c << "\n";
    for (const auto& [rel, c] : owner) out << "  service: " << rel << " = " << c << "\n";
    return out;
  }
  size_t ViewOnlyNotices() {
    size_t n = 0;
    RHintItem hint;
    while (HintManager().GetHint(hint)) n += hint.Mess == kViewOnly;
    return n;
  }
  static void MakeWritable(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  }
  // Trashed under its own name: the content found there now.
  static std::string TrashedFile(const std::string& name) {
    return platform::TrashDir() + "/files/" + name;
  }

  TScopedUserInterface FUi;
  int64_t FProject = 0;
  std::map<std::string, std::string> FBefore;
  std::string FOldXdg;
  bool FHadXdg = false;
};

}  // namespace

// A deleted item comes back, whatever way it went; the owner's folder stays
// as it was.
TEST_F(ViewOnlyChangesTest, ADeletedItemComesBackAndTheServiceKeepsIt) {
  struct TCase {
    const char* Name;
    const char* Rel;
    bool ToTrash;
    const char* ChangedInTrash;  // nullptr: left as it was
  };
  const TCase cases[] = {
      // Gone for good: the owner's version comes down again.
      {"FileRemoved", "plan.txt", false, nullptr},
      // In the trash as it was: put back from there.
      {"FileTrashed", "plan.txt", true, nullptr},
      // In the trash but changed there: back to the trash, the owner's
      // version comes down.
      {"FileTrashedAndChanged", "plan.txt", true, "changed in the trash"},
      {"FolderRemoved", "docs", false, nullptr},
      {"FolderTrashed", "docs", true, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Shared(c.Rel);
    std::string trashed;
    if (c.ToTrash) {
      ASSERT_TRUE(platform::MoveToTrash(path, &trashed));
      if (c.ChangedInTrash) {
        MakeWritable(TrashedFile(trashed));
        std::ofstream(TrashedFile(trashed), std::ios::binary | std::ios::trunc) << c.ChangedInTrash;
      }
    } else {
      RemoveLocal(std::string(SharedWithMeName) + "/Project/" + c.Rel);
    }
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(SharedMatches());
    EXPECT_EQ(FBefore, OwnerTree()) << "nothing is deleted on the service";
    EXPECT_LE(1u, ViewOnlyNotices());
    if (c.ToTrash) {
      const bool leftInTrash = fs::exists(TrashedFile(trashed));
      EXPECT_EQ(c.ChangedInTrash != nullptr, leftInTrash);
      if (leftInTrash) {
        EXPECT_EQ(c.ChangedInTrash, ReadAll(TrashedFile(trashed))) << "the changed file is not lost";
        fs::remove_all(TrashedFile(trashed));
      }
    }
  }
}

// A changed file is kept under its conflict name beside the owner's version,
// which comes back; the kept copy is never uploaded into the owner's folder.
TEST_F(ViewOnlyChangesTest, AChangedFileIsKeptAsACopyAndTheOwnersVersionComesBack) {
  // Edited a while after it came down: what the download left expected of
  // the monitor has aged out by then.
  FClock->Advance(6 * 60 * 1000);
  MakeWritable(Shared("plan.txt"));
  WriteLocal(std::string(SharedWithMeName) + "/Project/plan.txt", "my change");
  ASSERT_TRUE(RunUntilIdle());
  std::vector<std::string> kept;
  const auto local = LocalCopy(&kept);
  EXPECT_EQ(FBefore, local) << "the owner's version is back";
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ(0u, kept.front().find("plan (conflicted by ")) << kept.front();
  EXPECT_EQ("my change", ReadAll(Shared(kept.front())));
  EXPECT_EQ(FBefore, OwnerTree()) << "neither the change nor the copy reaches the service";
  EXPECT_LE(1u, ViewOnlyNotices());
}
