// The account item caches: listings, lookups, local changes and preview data.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>

#include "foundation/uFileType.h"
#include "records/uMyItem.h"
#include "platform/Stream.h"
#include "records/uSyncTask.h"
#include "tests/localdb/DBSchemaFixture.h"

namespace {

// The defaults let a row be written as short as its test allows: {3, true, 10} is file 3 in folder
// 10, with an empty name, not removed and not highlighted.
struct TItemRow {
  int64_t id;
  bool isFile;
  int64_t parent;
  const char* name = "";
  bool removed = false;
  bool highlighted = false;
};

// The caller owns the result. Store lends it to AddItem for a single statement, while tests that
// fill a TMyList hand it over through Add.
std::unique_ptr<TMyItem> MakeItem(const TItemRow& s) {
  auto i = std::make_unique<TMyItem>();
  i->id = s.id;
  i->isFile = s.isFile;
  i->parentId = s.parent;
  i->name = s.name;
  i->SetRemoved(s.removed);
  i->Highlighted = s.highlighted;
  return i;
}

// The list's own order is kept, so comparing the result also checks the order of a listing. Tests
// that promise no order sort it first.
std::vector<int64_t> Ids(TMyList<TMyItem>& l) {
  std::vector<int64_t> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l[i]->id);
  return r;
}

class ItemCacheTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
  }

  // ASSERT_TRUE leaves the enclosing function, so it needs a void one. A failed insert ends Store
  // and marks the test as failed, but the test body goes on with the rows stored so far.
  void Store(TTableList kind, std::initializer_list<TItemRow> rows) {
    for (const auto& s : rows) ASSERT_TRUE(DB().AddItem(kind, *MakeItem(s)));
  }
  // Reads the stored text with plain SQL, past the methods under test. The row is chosen by ID
  // alone, so a table holding a file and a folder of the same id would be ambiguous here.
  std::string Column(TTableList kind, const char* column, int64_t id) {
    return RawValue(SyncDB(), std::string("SELECT ") + column + " FROM " + TableName(kind) +
                                  " WHERE ID = " + std::to_string(id));
  }
  // The default condition "1" is true for every row, so a call without a condition counts the
  // whole table, removed rows included.
  int Count(TTableList kind, const std::string& where = "1") {
    return RawCount(SyncDB(), std::string("SELECT count(*) FROM ") + TableName(kind) + " WHERE " + where);
  }
};

TEST_F(ItemCacheTest, FolderIdsChooseTheirCache) {
  // Ids without a cache of their own, here -1, 0 and 77, fall to tlFiles. The last one,
  // 0x1FFFFFFFC, has the low 32 bits 0xFFFFFFFC, which is -4 as a signed number and so chooses the
  // same cache as -4.
  const std::pair<int64_t, TTableList> cases[] = {
      {-4, tlSearched}, {-3, tlFavourites}, {-2, tlRecycled}, {-1, tlFiles}, {0, tlFiles}, {77, tlFiles},
      {0x1FFFFFFFCLL, tlSearched},  // only the low 32 bits count
  };
  for (auto [id, kind] : cases) EXPECT_EQ(kind, TSQLiteDB::GetDirTable(id)) << id;
}

TEST_F(ItemCacheTest, ListingsByCache) {
  // The rows go in out of id order to make the order of the listing visible. Of folder 10, item 4
  // is removed and item 1 belongs to folder 11, which leaves 2 and 3.
  Store(tlFiles, {{3, true, 10}, {2, false, 10}, {4, false, 10, "", true}, {1, false, 11}});
  // The bin lists what the other caches leave out: 9 and 6 are marked removed and appear, while 7
  // is not marked and stays out, although it is in the same table.
  Store(tlRecycled, {{9, true, 50, "", true}, {6, false, 51, "", true}, {7, true, 50}});
  Store(tlFavourites, {{8, true, 1}, {5, true, 2}, {4, true, 2, "", true}});

  struct Case {
    const char* what;
    TTableList kind;
    int64_t folder;
    bool subDirsOnly;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {"a folder's items that are not removed", tlFiles, 10, false, {2, 3}},
      {"only its sub-folders", tlFiles, 10, true, {2}},
      {"the recycle bin whole, whatever the folder", tlRecycled, 12345, false, {6, 9}},
      {"the favourites whole, without removed ones", tlFavourites, 0, false, {5, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TMyList<TMyItem>> items;
    ASSERT_TRUE(DB().GetMyItems(c.kind, c.folder, items, c.subDirsOnly));
    ASSERT_TRUE(items);
    // The ids are compared unsorted: 8 was stored before 5, yet the favourites must come back as
    // 5, 8.
    EXPECT_EQ(c.ids, Ids(*items));
  }

  // Search hits are no listing: the caller's list stays.
  auto mine = std::make_unique<TMyList<TMyItem>>();
  // The raw address is kept because a refused call must neither empty nor replace the caller's
  // list; a check for non-null alone would miss a replacement.
  TMyList<TMyItem>* before = mine.get();
  EXPECT_FALSE(DB().GetMyItems(tlSearched, -4, mine, false));
  EXPECT_EQ(before, mine.get());
}

TEST_F(ItemCacheTest, FolderListingSetsKindsAndClearsStoredHighlights) {
  CreateFileTypes();
  // The upper-case extension must still lead to the kind ".jpg". Item 2 has a matching extension
  // too but is a folder, so its missing kind comes from isFile and not from the name.
  Store(tlFiles, {{1, true, 10, "photo.JPG", false, true}, {2, false, 10, "dir.jpg", false, true}, {3, true, 10}});
  std::unique_ptr<TMyList<TMyItem>> items;
  ASSERT_TRUE(DB().GetDirItems(10, false, items));
  ASSERT_EQ(3, items->Count());
  EXPECT_EQ(".jpg", (*items)[0]->fileType->ext);
  EXPECT_EQ(nullptr, (*items)[1]->fileType) << "folders keep no kind";
  // The list shows the highlight once; the table no longer holds it.
  EXPECT_TRUE((*items)[0]->Highlighted);
  // The condition spans the whole table, so the highlight of folder 2 must be gone as well as that
  // of the photo.
  EXPECT_EQ(0, Count(tlFiles, "Highlighted <> 0"));
  ASSERT_TRUE(DB().GetDirItems(10, false, items));
  // This list is read afresh from the table, so it shows the state after the first listing cleared
  // the highlights.
  EXPECT_FALSE((*items)[0]->Highlighted);
  FreeFileTypes();

  // The search pseudo-folder has no listing here.
  EXPECT_FALSE(DB().GetDirItems(-4, false, items));
  // The list from the previous call is dropped when GetDirItems fails. GetMyItems differs: for
  // tlSearched it leaves the caller's list alone.
  EXPECT_EQ(nullptr, items);
}

TEST_F(ItemCacheTest, SynchronisedFolderListsItsDirectSubTasks) {
  // Builds a task of synchronised folder 1. The parent link and the status are what the listing
  // selects by, so those are the values the calls below vary.
  auto task = [](int64_t id, bool isFile, int64_t parent, TSyncTaskStatus st = stsSynced) {
    TSyncTask t;
    t.id = id;
    t.isFile = isFile;
    t.parentId = parent;
    t.SFolder_id = 1;
    t.Status = st;
    ASSERT_TRUE(DB().AddItem(t));
  };
  task(20, false, 0);
  task(21, true, 20);
  task(22, false, 20);
  task(23, true, 22);                 // a grandchild
  task(24, true, 20, stsDeleted);      // deleted
  std::unique_ptr<TMyList<TMyItem>> items;
  // The second argument, true, takes the listing from the sync tasks instead of the item caches.
  // Of the five tasks, 21 and 22 have parent 20 and are not deleted.
  ASSERT_TRUE(DB().GetDirItems(20, true, items));
  std::vector<int64_t> ids = Ids(*items);
  // No order is promised for this listing, hence the sort before the comparison.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<int64_t>{21, 22}), ids);
  // The elements are real TSyncTask objects behind TMyItem pointers, so a caller can cast them to
  // reach the task's own fields.
  EXPECT_TRUE(dynamic_cast<TSyncTask*>((*items)[0]));

  EXPECT_FALSE(DB().GetDirItems(99, true, items)) << "a folder the engine does not know";
  EXPECT_EQ(nullptr, items);
}

TEST_F(ItemCacheTest, SearchPages) {
  auto hit = [](int64_t id, int page) {
    auto h = std::make_unique<TSearchResultItem>();
    h->id = id;
    h->Page = page;
    h->name = "song.mp3";
    h->user = "someone";
    return h;
  };
  ASSERT_TRUE(DB().AddItem(tlSearched, *hit(1, 2)));
  ASSERT_TRUE(DB().AddItem(tlSearched, *hit(2, 2)));
  std::unique_ptr<TMyList<TMyItem>> items;
  ASSERT_TRUE(DB().GetSearchItems(2, items));
  ASSERT_EQ(2, items->Count());
  // The list is typed for TMyItem, and the user belongs to the derived class. The cast shows that
  // the reader creates full search hits and not plain items.
  auto* first = dynamic_cast<TSearchResultItem*>((*items)[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ("someone", first->user);
  EXPECT_TRUE(DB().SearchPageExists(2));

  // An empty page is a success with an empty list, so the result of GetSearchItems can't tell
  // whether a page is stored. SearchPageExists answers that.
  EXPECT_TRUE(DB().GetSearchItems(3, items)) << "a page without hits";
  ASSERT_TRUE(items);
  EXPECT_EQ(0, items->Count());
  EXPECT_FALSE(DB().SearchPageExists(3));
}

TEST_F(ItemCacheTest, LookupsByIdAndName) {
  Store(tlFiles, {{5, true, 10, "Report.TXT"}, {6, false, 11, "Émile"}});
  struct Case {
    const char* what;
    bool byName;
    int64_t id;
    const char* name;
    bool isFile;
    int64_t folder;
    int64_t found;  // 0: none
  };
  // Folder 0 means any folder: item 5 lies in folder 10 and is found with both 0 and 10, but not
  // with 11. The "Émile" rows matter because SQLite's built-in case folding covers ASCII letters
  // only.
  const Case cases[] = {
      {"by id", false, 5, "", true, 0, 5},
      {"by id in its folder", false, 5, "", true, 10, 5},
      {"by id in another folder", false, 5, "", true, 11, 0},
      {"by id of the other kind", false, 5, "", false, 0, 0},
      {"by name in any case", true, 0, "report.txt", true, 0, 5},
      {"by a non-ASCII name in any case", true, 0, "éMILE", false, 11, 6},
      {"by name in another folder", true, 0, "émile", false, 10, 0},
      {"by name of the other kind", true, 0, "report.txt", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The id -1 matches no stored row, so a kept object can be told from a found one after the
    // call.
    auto item = MakeItem({-1, true, 0});  // what the caller held before
    bool ok = c.byName ? DB().GetMyItemByName(tlFiles, c.name, c.isFile, item, c.folder)
                       : DB().GetMyItemByID(tlFiles, c.id, c.isFile, item, c.folder);
    EXPECT_EQ(c.found != 0, ok);
    // The two lookups treat the caller's pointer differently on a miss: the one by name leaves the
    // old object in place, the one by id empties the pointer. Code that uses the item after a
    // failed call depends on this.
    if (c.found) {
      EXPECT_EQ(c.found, item->id);
    } else if (c.byName) {
      ASSERT_TRUE(item);
      EXPECT_EQ(-1, item->id) << "kept when nothing is found";
    } else {
      EXPECT_EQ(nullptr, item);
    }
  }
}

TEST_F(ItemCacheTest, ListingRunCache) {
  std::unique_ptr<TMyList<TMyItem>> items;
  EXPECT_FALSE(DB().GetSiteDirItems(30, items));
  EXPECT_EQ(nullptr, items);

  TMyList<TMyItem> listing;
  listing.Add(MakeItem({31, true, 30}));
  listing.Add(MakeItem({32, false, 30}));
  // The listing is stored with 999 but read back with 30, the parentId of its items. The lookup
  // therefore goes by the items' own parent and not by this argument.
  DB().AddSiteDirItems(999, &listing);
  ASSERT_TRUE(DB().GetSiteDirItems(30, items));
  std::vector<int64_t> ids = Ids(*items);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<int64_t>{31, 32}), ids);

  DB().ClearSiteDirItems();
  // The same folder was found just before, so the miss shows that clearing really removed the
  // stored listing.
  EXPECT_FALSE(DB().GetSiteDirItems(30, items));
}

TEST_F(ItemCacheTest, ListingWorkersStoreAndReadAtTheSameTime) {
  // A writer holds its transaction while a reader holds the query lock: if
  // the two took the locks in different orders they would wait for each
  // other for good.
  constexpr int Folders = 40, PerFolder = 5;
  // std::launch::async forces a real thread. A deferred task would run only at get(), its wait_for
  // would never report ready, and the lock order would not be tested.
  auto writer = std::async(std::launch::async, [] {
    for (int folder = 1; folder <= Folders; ++folder) {
      TMyList<TMyItem> listing;
      // Ids are folder * 100 + i with i below 5, so folder 1 has 100 to 104 and folder 2 has 200
      // to 204. No two folders share an id, which the row total at the end relies on.
      for (int i = 0; i < PerFolder; ++i) listing.Add(MakeItem({folder * 100 + i, i % 2 == 0, folder}));
      DB().AddSiteDirItems(folder, &listing);
    }
  });
  auto reader = std::async(std::launch::async, [] {
    int partial = 0;
    // 160 rounds ask for folders 1 to 40 in turn, four times over, while the writer is filling
    // them.
    for (int round = 0; round < 4 * Folders; ++round) {
      std::unique_ptr<TMyList<TMyItem>> items;
      // A miss is fine, as the folder may not be written yet. What counts as an error is a
      // successful read with a number of items other than five.
      if (DB().GetSiteDirItems(round % Folders + 1, items) && items->Count() != PerFolder) ++partial;
    }
    return partial;
  });
  if (writer.wait_for(std::chrono::seconds(20)) != std::future_status::ready ||
      reader.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the listing workers block each other";
    // Returning from the test would hang as well, because the destructor of a future made by
    // std::async waits for its thread. _Exit runs no destructors and ends the process with a
    // failing code.
    std::_Exit(1);  // the blocked threads can never be joined
  }
  // get() also rethrows an exception that ended the writer, which waiting alone would hide.
  writer.get();
  EXPECT_EQ(0, reader.get()) << "a listing is seen whole or not at all";
  EXPECT_EQ(Folders * PerFolder, Count(tlGetDirItems));
}

TEST_F(ItemCacheTest, HighlightClearingNeedsAList) {
  EXPECT_FALSE(DB().ClearMyItemsHighlighting(tlFiles, nullptr));
  TMyList<TMyItem> none;
  // Item 1 is not in the table. Having no row to update is still a success; only the missing list
  // is an error.
  none.Add(MakeItem({1, true, 0}));
  EXPECT_TRUE(DB().ClearMyItemsHighlighting(tlFiles, &none));
}

TEST_F(ItemCacheTest, AddingItems) {
  TMyList<TMyItem> list;
  list.Add(MakeItem({1, true, 0}));
  EXPECT_FALSE(DB().AddMyItems(tlFiles, nullptr));
  // This batch method refuses the search cache, while the single AddItem accepts it. The count
  // below confirms that the refusal comes before anything is written.
  EXPECT_FALSE(DB().AddMyItems(tlSearched, &list));
  EXPECT_EQ(0, Count(tlSearched));
  TMyList<TMyItem> empty;
  EXPECT_TRUE(DB().AddMyItems(tlFiles, &empty));
  EXPECT_TRUE(DB().AddMyItems(tlFavourites, &list));
  EXPECT_EQ(1, Count(tlFavourites));
}

TEST_F(ItemCacheTest, ColumnChangesReachEveryStoredTableOfTheItemOnly) {
  Store(tlFiles, {{5, true, 0, "old"}});
  Store(tlFavourites, {{5, true, 0, "old"}});
  Store(tlRecycled, {{5, false, 0, "folder"}});  // same id, the other kind
  // Only the id and the kind are filled in, since these two together pick the rows to change. The
  // folder with id 5 in the bin must stay untouched for that reason.
  const auto file = MakeItem({5, true, 0});

  struct Case {
    const char* column;
    std::function<bool()> change;
  };
  // The calls differ in the column they write and share the same value, whose quotes would break a
  // statement that pasted it in unescaped. The lambdas hold `file` by reference and run while it
  // is alive.
  const Case cases[] = {
      {"Name", [&] { return DB().RenameMyItem(file.get(), "new 'name'"); }},
      {"DirectLink", [&] { return DB().AddMyItemDirectLink(file.get(), "new 'name'"); }},
      {"PreviewLink", [&] { return DB().AddMyItemPreviewLink(file.get(), "new 'name'"); }},
      {"DownloadLink", [&] { return DB().AddMyItemDownloadLink(file.get(), "new 'name'"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    ASSERT_TRUE(c.change());
    EXPECT_EQ("new 'name'", Column(tlFiles, c.column, 5));
    EXPECT_EQ("new 'name'", Column(tlFavourites, c.column, 5));
    EXPECT_NE("new 'name'", Column(tlRecycled, c.column, 5));
  }
  EXPECT_FALSE(DB().RenameMyItem(nullptr, "x"));
  EXPECT_FALSE(DB().AddMyItemDirectLink(nullptr, "x"));

  // Unlike the changes above, the shared flag goes to the files table alone; the favourites row
  // keeps 0. True is stored as -1, so SQL on this column should test for non-zero rather than for
  // 1.
  EXPECT_TRUE(DB().SetFileShared(file.get(), true));
  EXPECT_EQ("-1", Column(tlFiles, "Shared", 5));
  EXPECT_EQ("0", Column(tlFavourites, "Shared", 5));

  file->name = "from the service";
  file->size = 1234;
  // The new values are taken from the object, so it must be changed before the call. Name is
  // checked in one table and Size in the other to show that both rows are updated.
  ASSERT_TRUE(DB().UpdateMyItemInfo(*file));
  EXPECT_EQ("from the service", Column(tlFavourites, "Name", 5));
  EXPECT_EQ("1234", Column(tlFiles, "Size", 5));
  EXPECT_EQ("folder", Column(tlRecycled, "Name", 5));
}

TEST_F(ItemCacheTest, MoveToRecycleBin) {
  Store(tlFiles, {{5, true, 10, "a.txt"}});
  Store(tlFavourites, {{5, true, 10, "a.txt"}});
  auto item = MakeItem({5, true, 10, "a.txt"});
  // Only the files cache feeds the bin here. A refusal leaves the row in its table and the
  // caller's object unmarked.
  EXPECT_FALSE(DB().DeleteMyItemToRecycled(tlFavourites, item.get()));
  EXPECT_EQ(1, Count(tlFavourites));
  EXPECT_FALSE(item->GetRemoved());

  ASSERT_TRUE(DB().DeleteMyItemToRecycled(tlFiles, item.get()));
  // The call changes the caller's object as well as the tables, so the item in memory agrees with
  // its row in the bin.
  EXPECT_TRUE(item->GetRemoved());
  EXPECT_EQ(0, Count(tlFiles));
  std::unique_ptr<TMyList<TMyItem>> bin;
  ASSERT_TRUE(DB().GetMyItems(tlRecycled, -2, bin, false));
  EXPECT_EQ(std::vector<int64_t>{5}, Ids(*bin));

  TMyList<TMyItem> many;
  Store(tlFiles, {{6, true, 10}, {7, false, 10}});
  many.Add(MakeItem({6, true, 10}));
  many.Add(MakeItem({7, false, 10}));
  ASSERT_TRUE(DB().DeleteMyItemsToRecycled(tlFiles, &many));
  EXPECT_EQ(0, Count(tlFiles));
  // Item 5 from the single move plus 6 and 7 from the list make three, and each must carry the
  // removed mark that the bin's listing selects by.
  EXPECT_EQ(3, Count(tlRecycled, "Removed <> 0"));
}

TEST_F(ItemCacheTest, FinalDeletes) {
  Store(tlFiles, {{1, true, 10}, {2, false, 10, "", true}, {3, true, 11}});
  // DeleteMyItemsFinal takes either a folder id or a list of items. The typed literal states that
  // 10 is a folder id.
  ASSERT_TRUE(DB().DeleteMyItemsFinal(tlFiles, int64_t{10}));
  EXPECT_EQ(1, Count(tlFiles)) << "removed or not, files and folders alike";

  // Item 3 is still in tlFiles from the first Store, so the file now stands in three tables, with
  // a folder of the same id in a fourth.
  Store(tlFavourites, {{3, true, 11}});
  Store(tlGetDirItems, {{3, true, 11}});
  Store(tlRecycled, {{3, false, 11}});
  // No table is named: the id and the kind select the rows in whichever cache holds them.
  ASSERT_TRUE(DB().DeleteMyItemFinal(3, true));
  EXPECT_EQ(0, Count(tlFiles) + Count(tlFavourites) + Count(tlGetDirItems));
  EXPECT_EQ(1, Count(tlRecycled)) << "the folder of the same id stays";

  Store(tlFiles, {{4, true, 0}, {5, true, 0}, {6, true, 0}});
  TMyList<TMyItem> two;
  two.Add(MakeItem({4, true, 0}));
  two.Add(MakeItem({6, true, 0}));
  // The files table was empty before these three rows, so removing 4 and 6 leaves exactly item 5.
  ASSERT_TRUE(DB().DeleteMyItemsFinal(tlFiles, &two));
  EXPECT_EQ(1, Count(tlFiles));
  EXPECT_FALSE(DB().DeleteMyItemsFinal(tlFiles, nullptr));
}

TEST_F(ItemCacheTest, PreviewData) {
  Store(tlFavourites, {{5, true, 0}});
  auto item = MakeItem({5, true, 0});
  std::unique_ptr<platform::TMemoryStream> data;
  // An odd starting value shows whether a failed read writes to the output: it must still be 77
  // afterwards.
  uint8_t kind = 77;
  EXPECT_FALSE(DB().GetFileData(tlFavourites, *item, data, kind)) << "never given preview data";
  EXPECT_EQ(77, kind);

  platform::TMemoryStream bytes;
  // Zero bytes at the start and in the middle would cut the data short if it were handled as text,
  // and 255 is not valid UTF-8.
  const uint8_t ten[10] = {0, 1, 2, 3, 0, 255, 6, 7, 8, 9};
  bytes.Write(ten, 10);
  ASSERT_TRUE(DB().SetFileData(tlFavourites, item.get(), &bytes, 3));
  // Emptied first, so that the bytes compared below can only come from this read.
  data.reset();
  ASSERT_TRUE(DB().GetFileData(tlFavourites, *item, data, kind));
  ASSERT_TRUE(data);
  EXPECT_EQ(bytes.Data(), data->Data());
  EXPECT_EQ(3, kind);

  TTableList where = tlUnknown;
  // The table is reported through `where`, which is written only on success; the search for item 6
  // below leaves it at tlUnknown.
  ASSERT_TRUE(DB().FileDataExists(*item, where));
  EXPECT_EQ(tlFavourites, where);
  auto other = MakeItem({6, true, 0});
  where = tlUnknown;
  EXPECT_FALSE(DB().FileDataExists(*other, where));
  EXPECT_EQ(tlUnknown, where);

  // The cache of the listing run takes no preview data in either direction, and a missing stream
  // is refused even for a table that does.
  EXPECT_FALSE(DB().GetFileData(tlGetDirItems, *item, data, kind));
  EXPECT_FALSE(DB().SetFileData(tlGetDirItems, item.get(), &bytes, 3));
  EXPECT_FALSE(DB().SetFileData(tlFavourites, item.get(), nullptr, 3));

  // Search hits are found by their preview link, which may hold a quote.
  auto hit = std::make_unique<TSearchResultItem>();
  hit->id = 9;
  hit->previewLink = "http://p/it's.png";
  ASSERT_TRUE(DB().AddItem(tlSearched, *hit));
  ASSERT_TRUE(DB().SetFileData(tlSearched, hit.get(), &bytes, 4));
  ASSERT_TRUE(DB().GetFileData(tlSearched, *hit, data, kind));
  // The kind 4 differs from the 3 stored with the favourite, so the answer must come from the
  // search hit's own row.
  EXPECT_EQ(4, kind);
  EXPECT_EQ(10u, data->Data().size());
}

}  // namespace
