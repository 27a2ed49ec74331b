// Folders another user shares with the signed-in user, through the whole
// client: the invitation is asked about and accepted, the folder comes down
// into "Shared With Me", its files are read-only exactly while the user may
// only view them, and a withdrawn share takes the local copy out without
// losing what the user changed in it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "foundation/uDateTime.h"
#include "foundation/uHintManager.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "platform/Trash.h"
#include "records/uMyObjects.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncInvites.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/support/SyncFixture.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBob = "bob@example.org";

class SharingTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    const char* xdg = std::getenv("XDG_DATA_HOME");
    FOldXdg = xdg ? xdg : "";
    FHadXdg = xdg != nullptr;
    // The trash of this test's home.
    setenv("XDG_DATA_HOME", (FHome.Path() / "data").c_str(), 1);
    Account().SetEMail("ann@example.org");
    Options().General.ShowBalloonHint = true;
    HintManager().Clear();
    fakeservice::TFakeUser bob;
    bob.Login = kBob;
    bob.Password = "bob-pw";
    FBobRoot = Service().AddUser(bob);
    FProject = Service().AddFolder(FBobRoot, "Project");
    Service().AddFile(FProject, "plan.txt", "the plan");
    const int64_t docs = Service().AddFolder(FProject, "docs");
    Service().AddFile(docs, "notes.txt", "some notes");
  }
  void TearDown() override {
    SyncFixture::TearDown();
    if (FHadXdg) setenv("XDG_DATA_HOME", FOldXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }

  // One pass of the top-level folder that also looks at the invitations
  // (a new folder compares with the service), then the client until idle.
  ::testing::AssertionResult Analyse() {
    Start();
    Folder()->SetStatus(sfsNew);
    if (const ::testing::AssertionResult started = AnalyseFolder(); !started) return started;
    if (!RunUntilIdle()) return ::testing::AssertionFailure() << "the client did not become idle";
    return ::testing::AssertionSuccess();
  }
  // Runs the step as a pass of the change history does: once the folder's
  // event-queue worker is done, with the folder marked busy so that no
  // worker runs meanwhile.
  bool AsHistoryPass(const std::function<bool()>& step) {
    Start();
    EXPECT_TRUE(WaitUntil([&] { return !Folder()->QueueInProcess; }));
    Folder()->CheckHistoryInProcess = true;
    // On a thread of its own, as the change-history thread: the main thread
    // never takes a folder's task lock, and answers the questions meanwhile.
    std::atomic<bool> done{false};
    bool result = false;
    std::thread pass([&] {
      result = step();
      done = true;
    });
    while (!done) platform::CheckSynchronize(20);
    pass.join();
    Folder()->CheckHistoryInProcess = false;
    return result;
  }
  // The Project folder shared with the user and accepted, brought down.
  void ShareAndBringDown(const std::string& rights) {
    Service().AcceptMemberInvite(Service().InviteMember(FProject, "ann@example.org", rights));
    ASSERT_TRUE(Analyse());
    ASSERT_TRUE(SharedMatches());
  }

  std::string Shared(const std::string& rel = "") const {
    const std::string base = LocalPath(std::string(SharedWithMeName) + "/Project");
    return rel.empty() ? base : base + "/" + rel;
  }
  std::unique_ptr<TSyncTask> Task(bool isFile, const std::string& rel) const {
    const std::string path = rel.empty() ? Shared() : Shared(rel);
    return Sync().List.GetSTask(fs::path(path).filename().string(), fs::path(path).parent_path().string(), isFile,
                                satBoth);
  }

  // The local copy of the shared folder against the owner's folder.
  ::testing::AssertionResult SharedMatches() const {
    std::map<std::string, std::string> local, service;
    std::error_code ec;
    if (!fs::is_directory(Shared())) return ::testing::AssertionFailure() << "no local copy at " << Shared();
    for (auto it = fs::recursive_directory_iterator(Shared(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::string content = "<folder>";
      if (it->is_regular_file()) {
        std::ifstream in(it->path(), std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), {});
      }
      local[it->path().string().substr(Shared().size() + 1)] = content;
    }
    std::function<void(int64_t, const std::string&)> walk = [&](int64_t folder, const std::string& prefix) {
      for (const auto& item : FAccount->Children(folder)) {
        const std::string rel = prefix.empty() ? item.Name : prefix + "/" + item.Name;
        std::string content = "<folder>";
        if (item.Directory) {
          walk(item.Id, rel);
        } else {
          std::ifstream in(fs::path(FAccount->DataDir()) / "files" / std::to_string(item.Id), std::ios::binary);
          content.assign(std::istreambuf_iterator<char>(in), {});
        }
        service[rel] = content;
      }
    };
    walk(FProject, "");
    if (local == service) return ::testing::AssertionSuccess();
    auto out = ::testing::AssertionFailure() << "the shared folder differs:\n";
    for (const auto& [rel, c] : local) out << "  local:   " << rel << " = " << c << "\n";
    for (const auto& [rel, c] : service) out << "  service: " << rel << " = " << c << "\n";
    return out;
  }

  // The user's own folder equals the user's folder on the service; the
  // shared folders are the owners' and are compared with SharedMatches.
  ::testing::AssertionResult OwnTreesMatch() const {
    TTree local = LocalTree();
    std::erase_if(local, [](const auto& entry) { return entry.first.rfind(SharedWithMeName, 0) == 0; });
    if (local == ServiceTree()) return ::testing::AssertionSuccess();
    return TreesMatch();
  }
  static bool Writable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  }
  std::string InviteStatus() {
    for (const auto& i : Service().Invites())
      if (i.FolderId == FProject) return i.Status;
    return "";
  }

  TScopedUserInterface FUi;
  int64_t FBobRoot = 0, FProject = 0;
  std::string FOldXdg;
  bool FHadXdg = false;
};

// The question, its answer and an invitation accepted earlier (on the web
// or on another computer) decide whether the folder comes down.
// The invitation reaches the client through the analysis of the account
// (which walks every invitation) or through an invite record of the
// change history.
struct InviteRow {
  const char* name;
  bool acceptedBefore;
  bool fromHistory;
  int answer;
  bool asked, downloaded, notice;
  const char* statusAfter;
};

class InvitationTest : public SharingTest, public ::testing::WithParamInterface<InviteRow> {};

TEST_P(InvitationTest, BringsTheFolderDownOnlyWhenAccepted) {
  const InviteRow& r = GetParam();
  const int64_t invite = Service().InviteMember(FProject, "ann@example.org", "write");
  if (r.acceptedBefore) Service().AcceptMemberInvite(invite);
  FUi->Script(r.answer);
  if (r.fromHistory) {
    // The invitation's record in the user's change history, applied by the
    // client's history pass.
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Service().LastHistoryId(Folder()->ID), Folder()->siteSHId);
  } else {
    ASSERT_TRUE(Analyse());
  }
  const auto dialogs = FUi->Dialogs();
  ASSERT_EQ(r.asked ? 1u : 0u, dialogs.size());
  if (r.asked) {
    EXPECT_EQ("bob@example.org has shared 'Project' with you. Would you like to accept this folder?",
              dialogs[0].Text);
    EXPECT_EQ("58F914A0-AEB3-48DA-A58F-B23724414E30", dialogs[0].DontAskID);
    EXPECT_TRUE(FUi->DialogsOnMainThread()[0]);
  }
  EXPECT_EQ(r.statusAfter, InviteStatus());
  if (r.downloaded) EXPECT_TRUE(SharedMatches());
  else EXPECT_FALSE(fs::exists(Shared()));
  const std::vector<std::string> hints = Hints();
  const std::string notice = "bob@example.org has shared 'Project' with you again. Folder will be downloaded";
  EXPECT_EQ(r.notice, std::find(hints.begin(), hints.end(), notice) != hints.end());
  EXPECT_TRUE(OwnTreesMatch()) << "the user's own folder is untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InvitationTest,
    ::testing::Values(
        // A waiting invitation answered yes is accepted and downloaded.
        InviteRow{"AnsweredYes", false, false, mrYes, true, true, false, "ACCEPTED"},
        // Answered no it stays waiting, to be asked again; nothing comes down.
        InviteRow{"AnsweredNo", false, false, mrNo, true, false, false, "WAITING"},
        InviteRow{"InviteRecordAnsweredYes", false, true, mrYes, true, true, false, "ACCEPTED"},
        InviteRow{"InviteRecordAnsweredNo", false, true, mrNo, true, false, false, "WAITING"},
        // Accepted on the web or another computer: downloaded unasked.
        InviteRow{"AcceptedBefore", true, false, mrNone, false, true, false, "ACCEPTED"},
        // ... and an invite record of it tells the user first.
        InviteRow{"InviteRecordAcceptedBefore", true, true, mrNone, false, true, true, "ACCEPTED"}),
    [](const ::testing::TestParamInfo<InviteRow>& info) { return std::string(info.param.name); });

TEST_F(SharingTest, AnInvitationWithoutAnIdIsIgnored) {
  RSharedInvite invite;
  invite.ID = -1;
  invite.EntityID = FProject;
  invite.Name = "Project";
  invite.Status = seisWaiting;
  FUi->Script(mrYes);
  EXPECT_TRUE(AcceptInvite(invite));
  EXPECT_TRUE(FUi->Dialogs().empty());
  EXPECT_EQ(0, Calls("acceptInviteForDirectory"));
  EXPECT_FALSE(fs::exists(Shared()));
}

TEST_F(SharingTest, ANameFromTheServiceNeverLeavesTheSynchronisedFolder) {
  for (const char* name : {"..", "."}) {
    SCOPED_TRACE(name);
    const int64_t evil = Service().AddFolder(FBobRoot, name);
    ASSERT_GT(evil, 0);
    Service().AddFile(evil, "escaped.txt", "outside");
    Service().AcceptMemberInvite(Service().InviteMember(evil, "ann@example.org"));
    AddSiteSharedWithMeFolderOnLocal(evil);
    ASSERT_TRUE(RunUntilIdle());
    for (const fs::path& p : {fs::path(Root()).parent_path() / "escaped.txt", fs::path(Root()) / "escaped.txt",
                              fs::path(Root()) / SharedWithMeName / "escaped.txt"})
      EXPECT_FALSE(fs::exists(p)) << p;
  }
}

// Files of a view-only shared folder are read-only on the disk; when the
// owner turns the rights round, they follow.
class RightsTest : public SharingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RightsTest, EditRightsAndReadOnlyMarksFollowTheFolderPermission) {
  const bool edit = GetParam();
  ShareAndBringDown(edit ? "write" : "read");
  std::unique_ptr<TSyncTask> project = Task(false, "");
  std::unique_ptr<TSyncTask> plan = Task(true, "plan.txt");
  std::unique_ptr<TSyncTask> notes = Task(true, "docs/notes.txt");
  std::unique_ptr<TSyncTask> sharedWithMe = Sync().List.GetSharedWithMeSTask();
  ASSERT_TRUE(project && plan && notes && sharedWithMe);
  EXPECT_FALSE(HasEditRights(*project, false)) << "directly in Shared With Me: never";
  EXPECT_TRUE(HasEditRights(*sharedWithMe, false));
  EXPECT_EQ(edit, HasEditRights(*plan, true));
  EXPECT_EQ(edit, HasEditRights(*notes, true));
  EXPECT_TRUE(WaitUntil([&] { return Writable(Shared("plan.txt")) == edit; }));
  EXPECT_TRUE(WaitUntil([&] { return Writable(Shared("docs/notes.txt")) == edit; }));

  // Reading the new rights from the service marks the files again.
  Service().SetMemberRights(FProject, "ann@example.org", edit ? "read" : "write");
  std::unique_ptr<TFolderProperties> props = GetSharedFolderProperties(*project, true);
  ASSERT_TRUE(props);
  EXPECT_EQ(edit ? 0 : 1, props->Access);
  EXPECT_TRUE(WaitUntil([&] { return Writable(Shared("plan.txt")) == !edit; }));
  EXPECT_EQ(!edit, HasEditRights(*plan, true));
}

INSTANTIATE_TEST_SUITE_P(Rights, RightsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "MayEdit" : "ViewOnly");
                         });

// A view-only file that the owner changes is replaced by the new version
// although it is read-only, and is read-only again.
TEST_F(SharingTest, AReadOnlyFileStillTakesTheOwnersNewVersion) {
  ShareAndBringDown("read");
  ASSERT_TRUE(WaitUntil([&] { return !Writable(Shared("plan.txt")); }));
  int64_t plan = 0;
  for (const auto& i : Service().Children(FProject))
    if (i.Name == "plan.txt") plan = i.Id;
  ASSERT_TRUE(Service().Update(plan, "the new plan"));
  std::unique_ptr<TSyncTask> task = Task(true, "plan.txt");
  ASSERT_TRUE(task);
  ASSERT_TRUE(AsHistoryPass([&] { return OnUpdateSiteSTask(*task, fakeservice::Md5Hex("the new plan"), "", 12, Now()); }));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(SharedMatches());
  EXPECT_TRUE(WaitUntil([&] { return !Writable(Shared("plan.txt")); }));
}

TEST_F(SharingTest, FolderPropertiesAreReadOnceAndThenComeFromTheCache) {
  ShareAndBringDown("read");
  std::unique_ptr<TSyncTask> project = Task(false, "");
  ASSERT_TRUE(project);
  DB().DeleteItemById(tlFolderPermission, project->id, false, project->SFolder_id);
  const int before = Calls("getInvitePermission");
  std::unique_ptr<TFolderProperties> first = GetSharedFolderProperties(*project, false);
  std::unique_ptr<TFolderProperties> second = GetSharedFolderProperties(*project, false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(0, first->Access);
  EXPECT_EQ(0, second->Access);
  EXPECT_TRUE(second->SharedWithMe);
  EXPECT_EQ(before + 1, Calls("getInvitePermission")) << "the second answer comes from the cache";
  EXPECT_TRUE(GetSharedFolderProperties(*project, true));
  EXPECT_EQ(before + 2, Calls("getInvitePermission")) << "asked for the service's answer";
}

// A folder of the user's own, shared by its link: the share mode decides.
TEST_F(SharingTest, OwnFolderPropertiesAreSentAndCached) {
  const int64_t own = SeedFolder("Own");
  std::unique_ptr<TSyncTask> ownTask = Sync().List.GetSTask("Own", Root(), false, satBoth);
  ASSERT_TRUE(ownTask);
  std::unique_ptr<TFolderProperties> first = GetFolderProperties(*ownTask, false);
  ASSERT_TRUE(first) << "read from the service";
  EXPECT_EQ(0, first->ShareMode);
  TFolderProperties shared;
  shared.ShareMode = 1;
  shared.Access = 0;
  EXPECT_TRUE(SetFolderProperties(*ownTask, shared));
  EXPECT_TRUE(Service().Item(own)->Shared);
  EXPECT_TRUE(ownTask->shared);
  const int before = Calls("getFolderSharingProperties");
  std::unique_ptr<TFolderProperties> cached = GetFolderProperties(*ownTask, false);
  ASSERT_TRUE(cached);
  EXPECT_EQ(1, cached->ShareMode);
  EXPECT_EQ(before, Calls("getFolderSharingProperties"));
}

TEST_F(SharingTest, LeavingASharedFolderTakesOnlyTheUsersOwnAddressOff) {
  ShareAndBringDown("write");
  Service().AcceptMemberInvite(Service().InviteMember(FProject, "cy@example.org"));
  std::unique_ptr<TSyncTask> sharedWithMe = Sync().List.GetSharedWithMeSTask();
  ASSERT_TRUE(sharedWithMe);
  EXPECT_TRUE(UnsubscribeSubTasks(*sharedWithMe));
  std::map<std::string, std::string> status;
  for (const auto& i : Service().Invites()) status[i.Email] = i.Status;
  EXPECT_EQ("UNINVITED", status["ann@example.org"]);
  EXPECT_EQ("ACCEPTED", status["cy@example.org"]);
  const std::vector<std::string> hints = Hints();
  EXPECT_NE(hints.end(), std::find_if(hints.begin(), hints.end(), [](const std::string& h) {
              return h.find("Project") != std::string::npos;
            }));
}

// The fault this guards against: a withdrawn share deleted the local copy
// for good, with a change the user had made and not yet uploaded.
TEST_F(SharingTest, AWithdrawnShareGoesToTheTrashWithTheUsersChange) {
  ShareAndBringDown("write");
  Service().UnInviteMember(FProject, "ann@example.org");
  WriteLocal(std::string(SharedWithMeName) + "/Project/plan.txt", "my unsent change");
  ASSERT_TRUE(WaitForMonitor());
  // Its upload not made yet (whether it has been depends on timing).
  std::unique_ptr<TSyncTask> plan = Task(true, "plan.txt");
  ASSERT_TRUE(plan);
  plan->Action = staUpload;
  ASSERT_TRUE(plan->Save(SetOf({stpAction})));
  std::unique_ptr<TSyncTask> project = Task(false, "");
  ASSERT_TRUE(project);
  EXPECT_TRUE(AsHistoryPass([&] { return OnUnInviteSTask(*project); }));
  EXPECT_FALSE(fs::exists(Shared()));
  const std::vector<std::string> hints = Hints();
  EXPECT_NE(hints.end(),
            std::find(hints.begin(), hints.end(), "'Project' was unshared with you. Folder will be deleted"));
  ASSERT_TRUE(RunUntilIdle());
  bool kept = false;
  for (const platform::TTrashEntry& e : platform::ListTrash()) {
    if (e.OriginalPath != Shared()) continue;
    std::ifstream in(fs::path(e.FilesPath) / "plan.txt", std::ios::binary);
    kept = std::string(std::istreambuf_iterator<char>(in), {}) == "my unsent change";
  }
  EXPECT_TRUE(kept) << "the changed file is in the trash";
  EXPECT_FALSE(Task(false, "")) << "the task went with it";
  EXPECT_TRUE(OwnTreesMatch());
}

// A folder that was excluded because its share had gone, shared again while
// the account is analysed, is taken in again with its content.
TEST_F(SharingTest, AFolderSharedAgainAfterAPermissionExclusionIsIncludedAgain) {
  ShareAndBringDown("read");
  std::unique_ptr<TSyncTask> project = Task(false, "");
  ASSERT_TRUE(project);
  project->stopType = sstPermission;
  ASSERT_TRUE(project->Save(SetOf({stpStopType})));
  Service().AddFile(FProject, "later.txt", "added while excluded");
  ASSERT_TRUE(Analyse());
  project = Task(false, "");
  ASSERT_TRUE(project);
  EXPECT_EQ(sstNone, project->stopType);
  EXPECT_TRUE(SharedMatches());
}

}  // namespace
