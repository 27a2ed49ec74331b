// Listings into sync tasks: the service tree through the listing threads
// and the stand-in, its cache, its failures; removed items and local items.
#include <gtest/gtest.h>

#include <set>

#include "records/uLocalItem.h"
#include "sync/uSyncListings.h"
#include "tests/remote/RemoteFixture.h"

namespace {

class ListingsTest : public RemoteFixture {
 protected:
  // "path|kind" of every task, as a set (the threads append in any order).
  static std::set<std::string> Shape(TMyList<TSyncTask>& list) {
    std::set<std::string> s;
    for (const auto& t : list.List()) s.insert(t->directory + "/" + t->name + (t->isFile ? "|file" : "|folder"));
    return s;
  }
};

TEST_F(ListingsTest, AServiceTreeBecomesTasksWithTheirLocalFolders) {
  const int64_t root = FAccount->RootId();
  FAccount->AddFile(root, "a.txt", "a");
  const int64_t f = FAccount->AddFolder(root, "f");
  FAccount->AddFile(f, "c.txt", "c");
  const int64_t g = FAccount->AddFolder(f, "g");
  FAccount->AddFile(g, "d.txt", "d");
  FAccount->AddFolder(g, "empty");

  int32_t error = 99;
  auto list = GetDirItemsAsSTasks(Root(), error, root, 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(error, kListNoError);
  EXPECT_EQ(Shape(*list), (std::set<std::string>{
                              Root() + "/a.txt|file", Root() + "/f|folder", Root() + "/f/c.txt|file",
                              Root() + "/f/g|folder", Root() + "/f/g/d.txt|file", Root() + "/f/g/empty|folder"}));
  // Only folders count in the progress.
  EXPECT_EQ(TGetDirItemsAsSTaskThread::DoneCount.load(), 3);
  EXPECT_EQ(TGetDirItemsAsSTaskThread::LiveCount(), 0);
  // Listed whole: nothing is left in the cache.
  std::unique_ptr<TMyList<TMyItem>> cached;
  EXPECT_FALSE(DB().GetSiteDirItems(root, cached) && cached && cached->Count() > 0);
  EXPECT_FALSE(DB().GetSiteDirItems(g, cached) && cached && cached->Count() > 0);
}

TEST_F(ListingsTest, ANegativeFolderIdGivesAnEmptyListWithoutAsking) {
  const size_t before = FSoap.Received().size();
  auto list = GetDirItemsAsSTasks(Root(), -5);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(FSoap.Received().size(), before);
}

TEST_F(ListingsTest, AMissingFolderFailsTheWholeListingAndTheCacheKeepsWhatWasListed) {
  const int64_t root = FAccount->RootId();
  FAccount->AddFile(root, "a.txt", "a");
  const int64_t kept = FAccount->AddFolder(root, "kept");
  FAccount->AddFile(kept, "b.txt", "b");
  const int64_t f = FAccount->AddFolder(root, "f");
  FAccount->AddFile(f, "c.txt", "c");
  // The service's folder f disappears between the listing of the root and
  // its own listing: the root's listing is cached with it, and "kept" is
  // fetched from the service before f fails.
  {
    TMyList<TMyItem> items;
    for (auto [id, name] : {std::pair<int64_t, const char*>{kept, "kept"}, {f, "f"}}) {
      auto m = std::make_unique<TMyItem>();
      m->id = id;
      m->parentId = root;
      m->name = name;
      m->isFile = false;
      items.Add(std::move(m));
    }
    DB().AddSiteDirItems(root, &items);
  }
  FAccount->Delete(f);

  int32_t error = -1;
  EXPECT_FALSE(GetDirItemsAsSTasks(Root(), error, root, 0));
  EXPECT_EQ(error, kListNoSuchDir);
  std::unique_ptr<TMyList<TMyItem>> cached;
  EXPECT_TRUE(DB().GetSiteDirItems(root, cached));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->Count(), 2);
  // What was fetched from the service before the failure is cached too.
  EXPECT_TRUE(DB().GetSiteDirItems(kept, cached));
  ASSERT_TRUE(cached);
  ASSERT_EQ(cached->Count(), 1);
  EXPECT_EQ(cached->GetItems(0)->name, "b.txt");
}

TEST_F(ListingsTest, RemovedServiceItemsAndLocalItemsBecomeTasksAsTheyShould) {
  TMyList<TMyItem> items;
  auto kept = std::make_unique<TMyItem>();
  kept->id = 7;
  kept->name = "kept.txt";
  kept->isFile = true;
  kept->size = 3;
  items.Add(std::move(kept));
  auto removed = std::make_unique<TMyItem>();
  removed->id = 8;
  removed->name = "removed.txt";
  removed->isFile = true;
  removed->SetRemoved(true);
  items.Add(std::move(removed));
  auto tasks = DirItemsToSTasks(items, Root() + "/sub");
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->Count(), 1);
  EXPECT_EQ(tasks->GetItems(0)->id, 7);
  EXPECT_EQ(tasks->GetItems(0)->directory, Root() + "/sub");
  EXPECT_EQ(tasks->GetItems(0)->size, 3);

  EXPECT_FALSE(LocalItemsToSTasks(nullptr));
  TMyList<TLocalItem> local;
  auto li = std::make_unique<TLocalItem>();
  li->name = "l.txt";
  li->directory = Root();
  li->isFile = true;
  li->size = 5;
  li->date = TDateTime(46001.25);
  local.Add(std::move(li));
  auto fromLocal = LocalItemsToSTasks(&local);
  ASSERT_TRUE(fromLocal);
  ASSERT_EQ(fromLocal->Count(), 1);
  const TSyncTask* t = fromLocal->GetItems(0);
  EXPECT_EQ(t->name, "l.txt");
  EXPECT_EQ(t->directory, Root());
  EXPECT_TRUE(t->isFile);
  EXPECT_EQ(t->size, 5);
  EXPECT_EQ(t->dateLocal, TDateTime(46001.25));
}

TEST_F(ListingsTest, AWideTreeIsListedWholeBeyondTheThreadLimit) {
  const int64_t root = FAccount->RootId();
  constexpr int kFolders = 130;  // more than the listing threads allowed at once
  for (int i = 0; i < kFolders; ++i) {
    const int64_t f = FAccount->AddFolder(root, "f" + std::to_string(i));
    FAccount->AddFile(f, "x.txt", std::to_string(i));
  }
  auto list = GetDirItemsAsSTasks(Root(), root);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 2 * kFolders);
  std::set<std::string> paths;
  for (const auto& t : list->List()) paths.insert(t->directory + "/" + t->name);
  EXPECT_EQ(paths.size(), static_cast<size_t>(2 * kFolders));
  EXPECT_TRUE(paths.count(Root() + "/f129/x.txt"));
  EXPECT_EQ(TGetDirItemsAsSTaskThread::DoneCount.load(), kFolders);
  EXPECT_EQ(TGetDirItemsAsSTaskThread::LiveCount(), 0);
}

}  // namespace
