// The change-history records beyond items made, changed, moved and deleted:
// permission and property changes, changed rights of a shared folder, the
// service's request to re-analyse, the progress of a long pass, and a copy
// met again by a pass that did not end. Each goes through the whole client
// (history pass, appliers, analyses, transfers, monitor and the stand-in).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/uHintManager.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uWindowMessages.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/Trash.h"
#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncFolderHistory.h"
#include "tests/support/SyncFixture.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

// History operations as the service numbers them.
constexpr int32_t kPermissionUpdate = 12;
constexpr int32_t kFileProperties = 13;
constexpr int32_t kInvitePermission = 14;
constexpr int32_t kReanalyse = 15;
constexpr int32_t kRepeatUpload = 16;

constexpr const char* kAnn = "ann@example.org";

class HistoryRecordsTest : public SyncFixture {
 public:
  using SyncFixture::RemoteId;
  using SyncFixture::SeedFile;
  using SyncFixture::SeedFolder;

 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    Options().Sync.DeleteOnLocal = sdlYes;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    FOldXdg = xdg ? xdg : "";
    FHadXdg = xdg != nullptr;
    // The trash of this test's home.
    setenv("XDG_DATA_HOME", (FHome.Path() / "data").c_str(), 1);
    Account().SetEMail(kAnn);
    Options().General.ShowBalloonHint = true;
    HintManager().Clear();
  }
  void TearDown() override {
    SyncFixture::TearDown();
    if (FHadXdg) setenv("XDG_DATA_HOME", FOldXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }


  // ---- A folder "Project" of another user, bob, shared with the user and
  // brought down into "Shared With Me" by an analysis of the account.
  void ShareProject(const std::string& rights) {
    fakeservice::TFakeUser bob;
    bob.Login = "bob@example.org";
    bob.Password = "bob-pw";
    const int64_t bobRoot = Service().AddUser(bob);
    FProject = Service().AddFolder(bobRoot, "Project");
    FPlan = Service().AddFile(FProject, "plan.txt", "the plan");
    FDocs = Service().AddFolder(FProject, "docs");
    Service().AddFile(FDocs, "notes.txt", "some notes");
    Service().AcceptMemberInvite(Service().InviteMember(FProject, kAnn, rights));
    Start();
    Folder()->SetStatus(sfsNew);
    ASSERT_TRUE(AnalyseFolder());
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(fs::exists(Shared("docs/notes.txt")));
  }
  // A change of the shared folder as the user's own history shows it.
  void RecordForUser(int32_t operation, int64_t item) {
    ASSERT_GT(Service().AddHistoryRecord(operation, item, Service().RootId()), 0);
  }
  std::string Shared(const std::string& rel = "") const {
    const std::string base = LocalPath(std::string(SharedWithMeName) + "/Project");
    return rel.empty() ? base : base + "/" + rel;
  }
  std::unique_ptr<TSyncTask> SharedTask(bool isFile, const std::string& rel) const {
    const fs::path path = rel.empty() ? Shared() : Shared(rel);
    return Sync().List.GetSTask(path.filename().string(), path.parent_path().string(), isFile, satBoth);
  }

  int64_t FProject = 0, FPlan = 0, FDocs = 0;
  std::string FOldXdg;
  bool FHadXdg = false;
};

}  // namespace

// ---- Permission updates

// The owner shares a folder by its link on the web, and stops sharing it:
// the folder's sharing state is read again and kept for later.
TEST_F(HistoryRecordsTest, APermissionUpdateOfAnOwnFolderRefreshesItsSharingState) {
  const int64_t id = SeedFolder("pub");
  Start();
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "no longer shared");
    ASSERT_TRUE(Service().SetSharedByLink(id, shared));
    ASSERT_GT(Service().AddHistoryRecord(kPermissionUpdate, id), 0);
    const int asked = Calls("getFolderSharingProperties");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(asked + 1, Calls("getFolderSharingProperties")) << "read again from the service";
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(false, id);
    ASSERT_TRUE(task);
    std::unique_ptr<TFolderProperties> cached = GetFolderProperties(*task, false);
    ASSERT_TRUE(cached);
    EXPECT_EQ(shared ? 1 : 0, cached->ShareMode);
    EXPECT_EQ(asked + 1, Calls("getFolderSharingProperties")) << "kept in the cache";
    EXPECT_TRUE(fs::is_directory(LocalPath("pub")));
  }
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

// A folder the client has no task of (its own records, made before the
// user could see it, were passed) comes down with what it holds.
TEST_F(HistoryRecordsTest, APermissionUpdateOfAnUnknownFolderBringsItDown) {
  Start();
  const int64_t seen = Service().AddFolder(Folder()->ID, "seen", ThisComputerId());
  Service().AddFile(seen, "in.txt", "inside", ThisComputerId());
  const int64_t sub = Service().AddFolder(seen, "sub", ThisComputerId());
  Service().AddFile(sub, "deep.txt", "deeper", ThisComputerId());
  Folder()->siteSHId = ServiceLastId();
  ASSERT_GT(Service().AddHistoryRecord(kPermissionUpdate, seen), 0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("inside", ReadLocal("seen/in.txt"));
  EXPECT_EQ("deeper", ReadLocal("seen/sub/deep.txt"));
  EXPECT_TRUE(TreesMatch());
}

// A shared folder the user may still read stays; once the owner withdrew
// it (the service then denies access), the same record takes it out as a
// withdrawn share: to the trash, with a notice.
TEST_F(HistoryRecordsTest, APermissionUpdateOfASharedFolderTakesItOutOnlyWhenAccessIsGone) {
  ShareProject("read");
  RecordForUser(kPermissionUpdate, FProject);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_TRUE(fs::exists(Shared("plan.txt"))) << "still readable: kept";
  EXPECT_TRUE(SharedTask(false, ""));

  ASSERT_TRUE(Service().UnInviteMember(FProject, kAnn));
  RecordForUser(kPermissionUpdate, FProject);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(fs::exists(Shared()));
  EXPECT_FALSE(SharedTask(false, ""));
  const std::vector<std::string> hints = Hints();
  EXPECT_NE(hints.end(), std::find(hints.begin(), hints.end(), "'Project' was unshared with you. Folder will be deleted"));
  bool trashed = false;
  for (const platform::TTrashEntry& e : platform::ListTrash()) trashed = trashed || e.OriginalPath == Shared();
  EXPECT_TRUE(trashed) << "the local copy went to the trash";
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

// ---- File properties

// A file of the user's own that the history had not brought (its records
// were skipped): a property record shows it once the user may see it, and
// never while it is its publisher's only.
TEST_F(HistoryRecordsTest, AFilePropertyRecordBringsDownAFileThatBecameVisible) {
  Start();
  const int64_t shown = Service().AddFile(Folder()->ID, "shown.txt", "now visible", ThisComputerId());
  const int64_t hidden = Service().AddFile(Folder()->ID, "hidden.txt", "publisher only", ThisComputerId());
  ASSERT_TRUE(Service().SetForPublisherOnly(hidden, true));
  ASSERT_GT(Service().AddHistoryRecord(kFileProperties, shown), 0);
  ASSERT_GT(Service().AddHistoryRecord(kFileProperties, hidden), 0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("now visible", ReadLocal("shown.txt"));
  EXPECT_TRUE(TSyncList::GetSTask(true, shown));
  EXPECT_FALSE(fs::exists(LocalPath("hidden.txt")));
  EXPECT_FALSE(TSyncList::GetSTask(true, hidden));
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

// A file of a folder shared with the user that its owner keeps to himself
// from now on leaves the disk; a file of the user's own stays as it is.
TEST_F(HistoryRecordsTest, AFileMadePublisherOnlyLeavesTheSharedFolder) {
  const int64_t own = SeedFile("own.txt", "mine");
  ShareProject("write");
  ASSERT_TRUE(Service().SetForPublisherOnly(FPlan, true));
  RecordForUser(kFileProperties, FPlan);
  ASSERT_TRUE(Service().SetForPublisherOnly(own, true));
  ASSERT_GT(Service().AddHistoryRecord(kFileProperties, own), 0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(fs::exists(Shared("plan.txt")));
  EXPECT_FALSE(SharedTask(true, "plan.txt"));
  EXPECT_TRUE(fs::exists(Shared("docs/notes.txt")));
  EXPECT_EQ("mine", ReadLocal("own.txt"));
  EXPECT_TRUE(TSyncList::GetSTask(true, own));
  EXPECT_TRUE(Service().Item(FPlan).has_value() && !Service().Item(FPlan)->Removed) << "the owner's file stays";
}

// ---- Changed rights of a shared folder

// A sub-folder excluded for want of rights is taken in again when the owner
// lets the user edit, with what was added to it meanwhile; with read rights
// it stays out.
class InvitePermissionTest : public HistoryRecordsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InvitePermissionTest, ExcludedItemsComeBackOnlyWithEditRights) {
  const bool write = GetParam();
  ShareProject("read");
  std::unique_ptr<TSyncTask> docs = SharedTask(false, "docs");
  ASSERT_TRUE(docs);
  docs->stopType = sstPermission;
  ASSERT_TRUE(docs->Save(SetOf({stpStopType})));
  Service().AddFile(FDocs, "later.txt", "added meanwhile");
  ASSERT_TRUE(Service().SetMemberRights(FProject, kAnn, write ? "write" : "read"));
  RecordForUser(kInvitePermission, FProject);
  ASSERT_TRUE(RunUntilIdle());
  docs = SharedTask(false, "docs");
  ASSERT_TRUE(docs);
  EXPECT_EQ(write ? sstNone : sstPermission, docs->stopType);
  EXPECT_EQ(write, fs::exists(Shared("docs/later.txt")));
  if (write) {
    std::ifstream in(Shared("docs/later.txt"), std::ios::binary);
    EXPECT_EQ("added meanwhile", std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

INSTANTIATE_TEST_SUITE_P(Rights, InvitePermissionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Write" : "Read");
                         });

// ---- Re-analysis

// The service asks for the folder to be compared again: what its history
// never told (here a change recorded as this computer's) comes down. The
// request is then done with: a file that later vanishes from the service
// unannounced is deleted locally by the next comparison of both sides, not
// uploaded again as the re-analysis would.
TEST_F(HistoryRecordsTest, AReanalyseRecordComparesTheFolderAgainOnce) {
  const int64_t gone = SeedFile("a.txt", "a");
  Start();
  Service().AddFile(Folder()->ID, "missed.txt", "never told", ThisComputerId());
  ASSERT_GT(Service().AddHistoryRecord(kReanalyse, Folder()->ID), 0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(Account().reAnalyze.load());
  EXPECT_EQ("never told", ReadLocal("missed.txt"));
  EXPECT_EQ(sfsAnalyzed, Folder()->GetStatus());
  EXPECT_TRUE(TreesMatch());

  ASSERT_TRUE(Service().Delete(gone, ThisComputerId()));
  Folder()->SetStatus(sfsNew);
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(fs::exists(LocalPath("a.txt")));
  EXPECT_EQ(0, RemoteId("a.txt"));
  EXPECT_TRUE(TreesMatch());
}

// ---- Repeated upload

// The service lost a file (its removal is recorded as this computer's, so
// the client keeps its copy) and asks for it again: it is uploaded anew.
TEST_F(HistoryRecordsTest, ARepeatUploadRecordSendsTheLocalFileAgain) {
  const int64_t id = SeedFile("kept.txt", "only here now");
  Start();
  ASSERT_TRUE(Service().Delete(id, ThisComputerId()));
  ASSERT_GT(Service().AddHistoryRecord(kRepeatUpload, id), 0);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_GT(RemoteId("kept.txt"), 0) << "on the service again";
  EXPECT_EQ("only here now", ReadLocal("kept.txt"));
  EXPECT_TRUE(TreesMatch());
}

// ---- Progress of a long pass

// The pass shows its progress through the folder's analysis status only
// when more than 30 records of others are to be applied; it runs from 0 to
// 100 and is cleared at the end.
class HistoryProgressTest : public HistoryRecordsTest, public ::testing::WithParamInterface<int> {
 protected:
  struct TSample {
    TAnalyzeFolderStatus Status;
    int32_t Done;
  };
  void SetUp() override {
    HistoryRecordsTest::SetUp();
    // Posted on the poster's thread: the values are read as they were posted.
    std::shared_ptr<TSyncFolderAnalysis> analysis = FolderAnalysis(*Folder());
    SetInterfaceMessageRouter([this, analysis](TMessageTarget, int msg, int64_t, int64_t) {
      if (msg != MSG_UPDATE_ANALYSIS_STATUS) return;
      std::lock_guard<std::mutex> g(FLock);
      FSamples.push_back({analysis->FStatus.load(), analysis->FDone.load()});
    });
  }
  void TearDown() override {
    SetInterfaceMessageRouter(nullptr);
    HistoryRecordsTest::TearDown();
  }
  std::vector<int32_t> Shown() {
    std::lock_guard<std::mutex> g(FLock);
    std::vector<int32_t> done;
    for (const TSample& s : FSamples)
      if (s.Status == afsProcessSiteQueue) done.push_back(s.Done);
    return done;
  }
  std::mutex FLock;
  std::vector<TSample> FSamples;
};

TEST_P(HistoryProgressTest, IsShownAboveThirtyRecords) {
  const int records = GetParam();
  Start();
  // This computer's own records count for nothing.
  for (int i = 0; i < 5; ++i) Service().AddFile(Folder()->ID, "own" + std::to_string(i), "o", ThisComputerId());
  for (int i = 0; i < records; ++i) Service().AddFile(Folder()->ID, "f" + std::to_string(i), std::to_string(i));
  bool progressed = false;
  ASSERT_TRUE(RunHistoryPass(&progressed));
  ASSERT_TRUE(progressed);
  const std::vector<int32_t> shown = Shown();
  if (records <= 30) {
    EXPECT_TRUE(shown.empty());
  } else {
    ASSERT_EQ(static_cast<size_t>(records) + 1, shown.size()) << "each record, after the step's start at 0";
    EXPECT_EQ(0, shown.front());
    EXPECT_EQ(100, shown.back());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  }
  EXPECT_EQ(afsNone, FolderAnalysis(*Folder())->FStatus.load()) << "cleared at the end of the pass";
  ASSERT_TRUE(RunUntilIdle());
  for (int i = 0; i < records; ++i) EXPECT_TRUE(fs::exists(LocalPath("f" + std::to_string(i))));
}

INSTANTIATE_TEST_SUITE_P(Records, HistoryProgressTest, ::testing::Values(30, 31, 45));

// ---- A copy met again

// A pass that ended while it applied a copy (the program was killed, say)
// left the copy's task stored but its content not on the disk, and did not
// save the record as applied: the next pass meets the copy again, with its
// task known, and the analysis it starts must also bring the content down.
struct TCopyCase {
  const char* name;
  std::function<void(HistoryRecordsTest&)> seed;
  const char* source;   // what was copied
  const char* into;     // where to
  bool isFile;
  std::vector<std::string> expected;  // on the disk afterwards
};

void PrintTo(const TCopyCase& c, std::ostream* os) { *os << c.name; }

class CopyMetAgainTest : public HistoryRecordsTest, public ::testing::WithParamInterface<TCopyCase> {};

TEST_P(CopyMetAgainTest, BringsTheCopysContentDown) {
  const TCopyCase& c = GetParam();
  c.seed(*this);
  const int64_t copy = Service().Copy(RemoteId(c.source), RemoteId(c.into));
  ASSERT_GT(copy, 0);
  const std::optional<fakeservice::TFakeAccount::TItem> item = Service().Item(copy);
  ASSERT_TRUE(item);
  // What the first application stored before it stopped.
  TSyncTask t;
  t.id = copy;
  t.parentId = RemoteId(c.into);
  t.SFolder_id = Folder()->ID;
  t.name = item->Name;
  t.isFile = c.isFile;
  t.directory = LocalPath(c.into);
  if (c.isFile) {
    t.Status = stsNew;
    t.Action = staDownload;
    t.size = item->Size;
    t.md5 = item->Md5;
  } else {
    fs::create_directories(LocalPath(std::string(c.into) + "/" + item->Name));
    t.Status = stsSynced;
    t.Action = staNone;
    t.dateLocal = Now();
  }
  ASSERT_TRUE(t.Save(0, true));
  ASSERT_LT(Folder()->siteSHId, ServiceLastId()) << "the copy record is still to be applied";
  ASSERT_TRUE(RunUntilIdle());
  for (const std::string& rel : c.expected) EXPECT_TRUE(fs::exists(LocalPath(rel))) << rel;
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(ServiceLastId(), Folder()->siteSHId);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CopyMetAgainTest,
    ::testing::Values(TCopyCase{"File",
                                [](HistoryRecordsTest& t) {
                                  t.SeedFolder("d");
                                  t.SeedFile("a.txt", "copied");
                                },
                                "a.txt", "d", true, {"a.txt", "d/a.txt"}},
                      TCopyCase{"Folder",
                                [](HistoryRecordsTest& t) {
                                  t.SeedFolder("src");
                                  t.SeedFile("src/f.txt", "f");
                                  t.SeedFolder("src/sub");
                                  t.SeedFile("src/sub/g.txt", "g");
                                  t.SeedFolder("dst");
                                },
                                "src", "dst", false, {"dst/src/f.txt", "dst/src/sub/g.txt"}}),
    [](const ::testing::TestParamInfo<TCopyCase>& i) { return std::string(i.param.name); });
