// The listing comparison: stored tasks against a service listing (items on
// one side only, both sides changed, a folder replaced by a file of its
// name, a mass deletion) and against the local listing.
#include <gtest/gtest.h>

#include <chrono>

#include "foundation/uLocalProc.h"
#include "foundation/uUserInterface.h"
#include "sync/uSyncCompare.h"
#include "sync/uSyncEngine.h"
#include "tests/support/CallPatches.h"
#include "tests/remote/RemoteFixture.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace {

class CompareTest : public RemoteFixture {
 protected:
  void SetUp() override {
    RemoteFixture::SetUp();
    // A new folder's contents come with its own analysis, built elsewhere.
    TEST_EngineStandIns().AnalyzeSubTasks = [](TSyncTask&, TSyncAnalysisType) { return true; };
  }
  // The comparison of a stored folder task (the root by default).
  TCompareScope Scope(TSyncTask& task) {
    TCompareScope s;
    s.Folder = FFolder.get();
    s.Task = &task;
    s.SetStatus = [this](TAnalyzeFolderStatus st) { FStatuses.push_back(st); };
    s.SetDone = [this](int32_t done) { FDone.push_back(done); };
    return s;
  }
  std::unique_ptr<TSyncTask> RootTask() { return Read(FFolder->ID); }
  std::unique_ptr<TSyncTask> FileWith(int64_t id, const std::string& name, const std::string& content,
                                      TSyncTaskStatus status = stsSynced, int64_t parentId = 0,
                                      const std::string& dir = "") {
    const std::string d = dir.empty() ? Root() : dir;
    WriteText(d + "/" + name, content);
    auto t = Stored(id, name, true, parentId, status, d);
    t->md5 = TLocalProc::GetStringMD5(content);
    t->size = static_cast<int64_t>(content.size());
    t->date = TDateTime(46000.5);
    t->dateLocal = TLocalProc::GetFileDateTime(d + "/" + name);
    EXPECT_TRUE(t->Save(SetOf({stpMD5, stpSize, stpDate, stpDateLocal})));
    return t;
  }
  static TMyList<TSyncTask> ListOf(std::vector<std::unique_ptr<TSyncTask>> items) {
    TMyList<TSyncTask> list;
    list.SetDuplicates(dupAccept);
    for (auto& i : items) list.Add(std::move(i));
    return list;
  }
  std::map<std::string, std::string> TrashByOrigin() {
    std::map<std::string, std::string> m;
    for (const auto& e : Trashed()) m[e.OriginalPath] = e.FilesPath;
    return m;
  }

  std::vector<TAnalyzeFolderStatus> FStatuses;
  std::vector<int32_t> FDone;
};

TEST_F(CompareTest, ItemsOnOneSideOnly) {
  auto gone = FileWith(10, "gone.txt", "was here");
  auto kept = FileWith(11, "kept.txt", "excluded");
  kept->stopType = sstManually;
  kept->Save(SetOf({stpStopType}));
  auto pending = FileWith(12, "pending.txt", "new here", stsNew);  // never on the service yet
  pending->Action = staUpload;
  pending->Save(SetOf({stpAction}));

  std::vector<std::unique_ptr<TSyncTask>> items;
  items.push_back(Listed(11, "kept.txt", true, 0, kept->md5, kept->size));
  items.push_back(Listed(20, "new folder", false));
  TMyList<TSyncTask> site = ListOf(std::move(items));
  auto root = RootTask();
  TCompareScope scope = Scope(*root);
  CompareSiteSTasks(scope, site);

  // Gone from the service: gone locally, into the trash.
  EXPECT_FALSE(Read(10));
  EXPECT_EQ(ReadText(TrashByOrigin().at(Root() + "/gone.txt")), "was here");
  // Excluded: neither deleted nor brought down again.
  ASSERT_TRUE(Read(11));
  EXPECT_EQ(Read(11)->stopType, sstManually);
  EXPECT_EQ(ReadText(Root() + "/kept.txt"), "excluded");
  // New locally: left for its upload.
  EXPECT_TRUE(Read(12));
  EXPECT_TRUE(fs::exists(Root() + "/pending.txt"));
  // New on the service: made locally.
  EXPECT_TRUE(fs::is_directory(Root() + "/new folder"));
  ASSERT_TRUE(Read(20));
  EXPECT_EQ(Read(20)->directory, Root());
  EXPECT_EQ(FStatuses, (std::vector<TAnalyzeFolderStatus>{afsIndexSiteItems, afsIndexSiteItems}));
  EXPECT_EQ(FDone, std::vector<int32_t>{100});
}

TEST_F(CompareTest, BothSidesChangedAndOnlyTheDateChanged) {
  auto both = FileWith(30, "both.txt", "base", stsUpdated);
  both->Action = staUpload;
  both->Save(SetOf({stpAction}));
  WriteText(Root() + "/both.txt", "mine");
  auto dated = FileWith(31, "dated.txt", "same");

  std::vector<std::unique_ptr<TSyncTask>> items;
  items.push_back(Listed(30, "both.txt", true, 0, TLocalProc::GetStringMD5("theirs"), 6));
  auto later = Listed(31, "dated.txt", true, 0, dated->md5, 4);
  later->date = dated->date + 5.0 / 86400.0;
  items.push_back(std::move(later));
  TMyList<TSyncTask> site = ListOf(std::move(items));
  auto root = RootTask();
  TCompareScope scope = Scope(*root);
  CompareSiteSTasks(scope, site);

  // Both changed: the local version stays as a conflicted copy, the
  // service's comes down under the name.
  std::vector<std::string> copies;
  for (const auto& name : Entries(Root()))
    if (name.find("(conflicted by ") != std::string::npos) copies.push_back(name);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadText(Root() + "/" + copies[0]), "mine");
  EXPECT_EQ(Read(30)->Action, staDownload);
  EXPECT_EQ(Read(30)->md5, TLocalProc::GetStringMD5("theirs"));
  // Only the date moved: stored, nothing transferred.
  EXPECT_NEAR((Read(31)->date - dated->date) * 86400.0, 5.0, 0.01);
  EXPECT_EQ(Read(31)->Status, stsSynced);
  EXPECT_EQ(Transfers(), std::vector<int64_t>{30});
}

TEST_F(CompareTest, AFolderReplacedByAFileOfTheSameName) {
  fs::create_directories(Root() + "/docs");
  auto folder = Stored(40, "docs", false);
  auto inner = FileWith(41, "inner.txt", "inside", stsSynced, 40, Root() + "/docs");

  std::vector<std::unique_ptr<TSyncTask>> items;
  items.push_back(Listed(42, "docs", true, 0, TLocalProc::GetStringMD5("a file now"), 10));
  TMyList<TSyncTask> site = ListOf(std::move(items));
  auto root = RootTask();
  TCompareScope scope = Scope(*root);
  CompareSiteSTasks(scope, site);

  // The folder went to the trash with what it held; the file takes its
  // name and comes down.
  EXPECT_FALSE(fs::exists(Root() + "/docs"));
  EXPECT_FALSE(Read(40));
  EXPECT_FALSE(Read(41));
  auto trash = TrashByOrigin();
  ASSERT_TRUE(trash.count(Root() + "/docs"));
  EXPECT_EQ(ReadText(trash.count(Root() + "/docs/inner.txt") ? trash.at(Root() + "/docs/inner.txt")
                                                              : trash.at(Root() + "/docs") + "/inner.txt"),
            "inside");
  auto file = Read(42);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->isFile);
  EXPECT_EQ(file->name, "docs");
  EXPECT_EQ(file->Action, staDownload);
  EXPECT_EQ(Transfers(), std::vector<int64_t>{42});
}

TEST_F(CompareTest, AMassDeletionIsAskedAboutFirst) {
  struct TCase {
    int stored, vanished;
    int answer;  // mrNone: no question expected
  };
  const std::vector<TCase> cases = {
      {100, 60, mrNo},     // more than half and at least 50: asked, "Restore"
      {100, 60, mrYes},    // asked, "Delete"
      {100, 50, mrNone},   // exactly half: not more than half
      {60, 49, mrNone},    // most of them, but fewer than 50
  };
  int64_t nextId = 1000;
  for (size_t c = 0; c < cases.size(); ++c) {
    const TCase& k = cases[c];
    SCOPED_TRACE("case " + std::to_string(c));
    TScopedUserInterface ui;
    if (k.answer != mrNone) ui->Script(k.answer);
    const std::string dir = Root() + "/case" + std::to_string(c);
    fs::create_directories(dir);
    auto folder = Stored(nextId++, "case" + std::to_string(c), false);
    std::vector<std::unique_ptr<TSyncTask>> items;
    for (int i = 0; i < k.stored; ++i) {
      auto t = FileWith(nextId++, "f" + std::to_string(i), "x", stsSynced, folder->id, dir);
      if (i >= k.vanished) items.push_back(Listed(t->id, t->name, true, folder->id, t->md5, t->size));
      if (i >= k.vanished) items.back()->date = t->date;
    }
    const size_t trashedBefore = Trashed().size();
    const size_t restoredBefore = Restored().size();
    TMyList<TSyncTask> site = ListOf(std::move(items));
    TCompareScope scope = Scope(*folder);
    CompareSiteSTasks(scope, site);

    EXPECT_EQ(ui->Dialogs().size(), k.answer == mrNone ? 0u : 1u);
    const size_t left = Entries(dir).size();
    if (k.answer == mrNo) {
      EXPECT_EQ(left, static_cast<size_t>(k.stored));
      EXPECT_EQ(Restored().size() - restoredBefore, static_cast<size_t>(k.vanished));
      EXPECT_EQ(Trashed().size(), trashedBefore);
    } else {
      EXPECT_EQ(left, static_cast<size_t>(k.stored - k.vanished));
      EXPECT_EQ(Trashed().size() - trashedBefore, static_cast<size_t>(k.vanished));
    }
  }
  // The option was not changed by the batch's answer.
  EXPECT_EQ(Options().Sync.DeleteOnLocal, sdlYes);
}

TEST_F(CompareTest, ALocalFileMeetsAServiceFileAboutToComeDown) {
  auto same = FileWith(50, "same.txt", "equal", stsNew);
  same->Action = staDownload;
  same->Save(SetOf({stpAction}));
  auto differs = FileWith(51, "differs.txt", "service's", stsNew);
  differs->Action = staDownload;
  differs->Save(SetOf({stpAction}));
  WriteText(Root() + "/differs.txt", "a local one");
  auto root = RootTask();
  ASSERT_TRUE(GetLocalItems(*root, true));
  TCompareScope scope = Scope(*root);
  CompareLocalSTasks(scope);

  // Equal: synced without a transfer.
  EXPECT_EQ(Read(50)->Status, stsSynced);
  // Different: the local file moves aside under its conflict name; the
  // service's file is still to come down under its own.
  EXPECT_FALSE(fs::exists(Root() + "/differs.txt"));
  std::vector<std::string> copies;
  for (const auto& name : Entries(Root()))
    if (name.find("(conflicted by ") != std::string::npos) copies.push_back(name);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadText(Root() + "/" + copies[0]), "a local one");
  EXPECT_TRUE(Read(51)->GetNewOnSite());
  // Neither service file was transferred here; the copy is a new local item.
  for (int64_t id : Transfers()) EXPECT_TRUE(id != 50 && id != 51) << id;
}

// Moves a file's time on at every sleep: a file someone keeps writing.
class TWritingSleeper : public platform::ISleeper {
 public:
  explicit TWritingSleeper(std::string path) : FPath(std::move(path)) {}
  void SleepMs(int64_t) override {
    std::error_code ec;
    fs::last_write_time(FPath, fs::last_write_time(FPath, ec) + std::chrono::seconds(3), ec);
  }

 private:
  std::string FPath;
};

TEST_F(CompareTest, NewLocalFilesAreRegisteredUnlessStillBeingWritten) {
  std::vector<std::string> added;
  TEnginePatch engine;
  engine.OnAddLocal = [&](TSyncFolder*, TSyncTask& t) { added.push_back(t.name); };
  WriteText(Root() + "/settled.txt", "old");
  fs::last_write_time(Root() + "/settled.txt", fs::file_time_type::clock::now() - std::chrono::hours(3));
  WriteText(Root() + "/quiet.txt", "just written, done");
  WriteText(Root() + "/busy.txt", "being written");
  auto root = RootTask();
  ASSERT_TRUE(GetLocalItems(*root, true));
  platform::SetSleeper(std::make_shared<TWritingSleeper>(Root() + "/busy.txt"));
  TCompareScope scope = Scope(*root);
  CompareLocalSTasks(scope);
  platform::SetSleeper(nullptr);

  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{"quiet.txt", "settled.txt"}));
  EXPECT_EQ(FStatuses, (std::vector<TAnalyzeFolderStatus>{afsIndexLocalItems, afsProcessLocalQueue}));
}

}  // namespace
