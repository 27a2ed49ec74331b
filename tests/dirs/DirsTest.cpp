/*
 * Exercises the in-memory folder model: how folders are built from service items, looked up,
 * replaced by a new listing and marked as synced, and how a buffer of picked items is pasted.
 * Items built by a helper go into the account's folder list either one by one or as a whole
 * service answer handed to the listing update. The tests then read the list back by index, by
 * lookup or through a snapshot. Folders are held by shared pointers, so one dropped from the list
 * stays readable for whoever still holds it, which the listing and threading tests rely on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uAccountBuffer.h"
#include "model/uAccountList.h"
#include "model/uMyDir.h"
#include "records/uMyItem.h"
#include "tests/model/ModelFixture.h"

namespace {

// The caller owns the result. Tests that pass `*Item(...)` hand over a temporary that dies at the
// end of the statement, so the callee has to take what it needs during the call.
std::unique_ptr<TMyItem> Item(int64_t id, int64_t parentId, const std::string& name, bool isFile = false,
                              TMyItemStatus status = sNormal) {
  auto item = std::make_unique<TMyItem>();
  item->id = id;
  item->parentId = parentId;
  item->name = name;
  item->isFile = isFile;
  item->FStatus = status;
  return item;
}

// A service answer: a list that owns its items.
struct TAnswer {
  TMyList<TMyItem> List;
  // Takes ownership of the item and returns the answer itself, so calls can be chained.
  TAnswer& Add(std::unique_ptr<TMyItem> item) {
    List.Add(std::move(item));
    return *this;
  }
};

// Walks a snapshot and returns the ids in list order, so expected vectors depend on order too.
std::vector<int64_t> ChildIds(TAccountList& list, int64_t parentId) {
  std::vector<int64_t> ids;
  for (const TMyDirPtr& d : list.Dirs.Snapshot())
    if (d->parentId == parentId) ids.push_back(d->id);
  return ids;
}

}  // namespace

class DirsTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    // A new account for each test, so folders and buffer entries don't carry over from the one
    // before.
    Runtime().Account.Set(std::make_unique<TAccount>());
  }
  TAccountList& List() { return *Account().List; }
};

TEST_F(DirsTest, AFolderTakesItsItemOrTheDefaults) {
  TMyDir bare;
  EXPECT_EQ(bare.id, 0);
  EXPECT_EQ(bare.parentId, 0);
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.page, 1);
  EXPECT_TRUE(bare.sortAsc);
  EXPECT_EQ(bare.sortBy, sbNone);
  // The atomic flags are loaded explicitly because the braced list must deduce one element type,
  // bool.
  for (bool flag : {bare.downloadDuplicated, bare.isDownloaded.load(), bare.extraFolder, bare.removed.load(),
                    bare.Synced.load(), bare.SyncedDB, bare.shared.load()})
    EXPECT_FALSE(flag);

  auto item = Item(7, 3, "Docs", false, sTrashed);
  item->shared = true;
  TMyDir dir(item.get());
  EXPECT_EQ(dir.id, 7);
  EXPECT_EQ(dir.parentId, 3);
  EXPECT_EQ(dir.name, "Docs");
  // Follows from the sTrashed status; the item has no removed flag set here.
  EXPECT_TRUE(dir.removed);
  EXPECT_TRUE(dir.shared);
  EXPECT_FALSE(dir.isDownloaded);
}

TEST_F(DirsTest, DuplicateNamesGetACounterBeforeTheExtension) {
  TMyDir dir;
  const struct {
    const char* name;
    const char* renamed;
  } cases[] = {{"a.txt", "a(1).txt"}, {"report", "report(1)"}, {"archive.tar.gz", "archive.tar(1).gz"},
               {".profile", "(1).profile"}};
  // The counter goes before the last dot, so "archive.tar.gz" keeps just ".gz" behind it. In
  // ".profile" that dot comes first, which leaves the counter at the very start.
  for (const auto& c : cases) EXPECT_EQ(dir.RenameDuplicateItem(c.name, true), c.renamed) << c.name;
}

TEST_F(DirsTest, TheItemModelAddsFoldersToTheAccountsList) {
  auto folder = Item(5, 1, "Photos");
  auto file = Item(6, 1, "a.jpg", true);
  EXPECT_TRUE(folder->AddToMyItems(true));
  // A file also reports success, yet adds nothing to the folder list: the count below stays at 1.
  EXPECT_TRUE(file->AddToMyItems(false));
  ASSERT_EQ(List().Dirs.Count(), 1);
  EXPECT_EQ(List().Dirs[0]->name, "Photos");
  EXPECT_TRUE(List().Dirs[0]->isDownloaded);
}

TEST_F(DirsTest, LookupsByIdAndMoves) {
  for (auto id : {10, 11, 10}) List().AddDir(*Item(id, 1, "d" + std::to_string(id)), false);
  // Starts at a value no lookup here yields, so the 0 for a hit and the -1 for a miss must have
  // been written by the call.
  int listId = 99;
  // The plain lookup never finds a folder; the indexed one finds the first.
  EXPECT_EQ(List().GetMyDirById(11), nullptr);
  TMyDirPtr found = List().GetMyDirById(10, listId);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(listId, 0);
  EXPECT_EQ(found, List().Dirs[0]);
  EXPECT_EQ(List().GetMyDirById(12, listId), nullptr);
  EXPECT_EQ(listId, -1);
  EXPECT_EQ(List().GetMyItemById(10, false), nullptr);

  TAnswer items;
  items.Add(Item(20, 1, "x", true)).Add(Item(21, 2, "y"));
  TMyRefList<TMyItem> picked;
  // The picked list refers to the same item objects, which is why the move shows in `items`
  // afterwards.
  items.List.CopyTo(&picked);
  EXPECT_TRUE(List().MoveItems(picked, 30));
  EXPECT_EQ(items.List[0]->parentId, 30);
  EXPECT_EQ(items.List[1]->parentId, 30);
}

TEST_F(DirsTest, AListingReplacesTheSubfoldersOfTheListedFolder) {
  TMyDir root(Item(1, 0, "Brelvo").get());
  // A folder under another parent, which both listings of folder 1 must leave alone.
  List().AddDir(*Item(50, 99, "elsewhere"), false);
  TAnswer first;
  first.Add(Item(2, 1, "A")).Add(Item(3, 1, "B")).Add(Item(4, 1, "file.txt", true));
  TUpdateDirThread::UpdateMyDirs(List(), root, first.List);
  EXPECT_EQ(ChildIds(List(), 1), (std::vector<int64_t>{2, 3}));
  int index = -1;
  // Holds the first A across the next listing, which puts a new object with the same id 2 in its
  // place.
  const TMyDirPtr oldA = List().GetMyDirById(2, index);
  ASSERT_NE(oldA, nullptr);

  // The service no longer has B, and reports C as removed.
  TAnswer second;
  second.Add(Item(2, 1, "A")).Add(Item(5, 1, "C", false, sDeleted));
  TUpdateDirThread::UpdateMyDirs(List(), root, second.List);
  EXPECT_EQ(ChildIds(List(), 1), (std::vector<int64_t>{2}));
  EXPECT_EQ(ChildIds(List(), 99), (std::vector<int64_t>{50}));
  // The new A and folder 50; B and C are not there.
  EXPECT_EQ(List().Dirs.Count(), 2);
  // Whoever held the old A still reads it, marked as gone.
  EXPECT_EQ(oldA->name, "A");
  EXPECT_TRUE(oldA->removed);
}

TEST_F(DirsTest, SyncedFollowsTheLoadedSubtree) {
  // Pairs of id and parent: 1, 2 and 3 form a chain, 4 stands apart and 5 is its own parent.
  // Marking folder 1 therefore reaches 2 and 3 but neither 4 nor 5.
  for (auto [id, parent] : std::vector<std::pair<int64_t, int64_t>>{{1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 5}})
    List().AddDir(*Item(id, parent, "d"), false);
  ASSERT_TRUE(List().Dirs[0]->SetSynced(true));
  std::vector<bool> synced;
  for (const auto& d : List().Dirs.Snapshot()) synced.push_back(d->Synced);
  EXPECT_EQ(synced, (std::vector<bool>{true, true, true, false, false}));
  // A folder that names itself as its parent ends the walk.
  EXPECT_TRUE(List().Dirs[4]->SetSynced(true));
  EXPECT_TRUE(List().Dirs[4]->Synced);
}

TEST_F(DirsTest, ReadersKeepTheirFoldersWhileTheListIsRefilled) {
  TMyDir root(Item(1, 0, "Brelvo").get());
  std::atomic<bool> stop{false};
  // Sums name lengths, not passes: a snapshot of the full list adds 10 * 15 + 10 * 16 = 310, so
  // the loop's bound of 1000 takes more than three of them.
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      while (!stop) {
        if (r == 0) {
          for (const TMyDirPtr& d : List().Dirs.Snapshot()) reads += static_cast<long>(d->name.size());
        } else {
          try {
            const int n = List().Dirs.Count();
            // The index may be stale by now, in which case the list throws. Otherwise the returned
            // pointer keeps the folder alive until its name has been measured, even if a refill
            // drops it meanwhile.
            if (n > 0) reads += static_cast<long>(List().Dirs[n - 1]->name.size());
          } catch (const EListError&) {
            // The list shrank between the count and the read.
          }
        }
      }
    });
  }
  // Refills until every reader has read a few times.
  for (int round = 0; round < 300 || reads.load() < 1000; ++round) {
    // Emptied before a refill, so the last round always leaves it full.
    if (round % 50 == 0) List().Dirs.Clear();
    TAnswer answer;
    for (int k = 0; k < 20; ++k) answer.Add(Item(100 + k, 1, "folder number " + std::to_string(k)));
    TUpdateDirThread::UpdateMyDirs(List(), root, answer.List);
  }
  // The readers use this function's locals by reference, so they are stopped and joined before it
  // returns.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(ChildIds(List(), 1).size(), 20u);
  EXPECT_GT(reads.load(), 0);
}

TEST_F(DirsTest, TheBufferHoldsIdsAndAMoveIntoItsOwnFolderStartsNothing) {
  TAccountBuffer& buffer = *Account().Buffer;
  buffer.Add(*Item(3, 1, "a.txt", true));
  buffer.Add(*Item(4, 1, "B"));
  ASSERT_EQ(buffer.Items.Count(), 2);
  EXPECT_TRUE(buffer.Items[0]->isFile);
  EXPECT_FALSE(buffer.Items[1]->isFile);
  EXPECT_EQ(buffer.Items[1]->id, 4);

  auto from = std::make_shared<TMyDir>(Item(1, 0, "root").get());
  // A different object with the same id 1, so the match has to be made by id and not by pointer.
  auto sameId = std::make_shared<TMyDir>(Item(1, 0, "root again").get());
  buffer.FromDir = from;
  bool ended = false;
  // Paste returns false and the end callback isn't run, but the target folder is recorded all the
  // same.
  EXPECT_FALSE(buffer.Paste(sameId, [&](platform::TThread*) { ended = true; }));
  EXPECT_EQ(buffer.ToDir, sameId);
  EXPECT_FALSE(ended);
  buffer.Clear();
  EXPECT_EQ(buffer.Items.Count(), 0);
}
