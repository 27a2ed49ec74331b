// The clean-up of the stored change-history records before a pass applies
// them, and the batched prefetch of the information of the items they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "localdb/uDB.h"
#include "records/uSiteHistoryTask.h"
#include "sync/uSyncFolderHistory.h"
#include "tests/localdb/DBSchemaFixture.h"

namespace {

// One history record in short form. The defaults describe a file changed by computer "A", so a
// case spells out only what differs.
struct TRec {
  int64_t Id;
  int64_t Item;
  TSiteHistoryTaskOperation Op;
  std::string Computer = "A";
  bool IsFile = true;
};

// Gives each test a new database and helpers to fill the history table and read it back. The code
// under test works on the stored rows, not on objects handed to it.
class HistoryCleanUpTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
    Desktop().SetLoggedIn(true);  // the walks end when the account goes
  }
  // A failed insert ends only this helper, not the calling test, because the assertion returns
  // from the function it stands in. The test is still marked failed.
  void Store(const std::vector<TRec>& records) {
    for (const TRec& r : records) {
      TSiteHistoryTask t;
      t.ID = r.Id;
      t.fileID = r.Item;
      t.IsFile = r.IsFile;
      t.Operation = r.Op;
      t.computerName = r.Computer;
      ASSERT_TRUE(DB().AddItem(t));
    }
  }
  // Reads the table the way a pass would, each step asking for the record after the last id. The
  // ids come back in ascending order, which the expected lists rely on.
  std::vector<int64_t> Remaining() {
    std::vector<int64_t> ids;
    for (auto t = DB().GetSHTFirst("", 0); t; t = DB().GetSHTNextOfID(t->ID, "", 0)) ids.push_back(t->ID);
    return ids;
  }
  // Counts the rows still carrying the mark that the clean-up sets while it works.
  int Checked() { return DB().SLDB(tlSiteTask).ExecInt("SELECT count(*) FROM SiteTask WHERE SiteTask_Checked <> 0"); }
};

TEST_F(HistoryCleanUpTest, EachItemKeepsItsNetChangeOnly) {
  struct TCase {
    const char* name;
    std::vector<TRec> records;
    std::vector<int64_t> remaining;
  };
  // Records are grouped by item. In the last case item 1 keeps its newer rename 63, item 2 keeps
  // only its deletion 62, and item 3 keeps 64, so 62, 63 and 64 remain. A new item deleted again
  // vanishes altogether only if the same computer did both; otherwise the deletion has to stay.
  const TCase cases[] = {
      {"only the newest rename and update stay",
       {{10, 1, shtoRename}, {11, 1, shtoUpdate}, {12, 1, shtoRename}, {13, 1, shtoUpdate}},
       {12, 13}},
      {"made and deleted by one client: nothing left", {{20, 1, shtoNew}, {25, 1, shtoDelete}}, {}},
      {"deleted by another client: the deletion stays", {{20, 1, shtoNew}, {25, 1, shtoDelete, "B"}}, {25}},
      {"everything before a deletion goes", {{30, 1, shtoUpdate}, {31, 1, shtoRename}, {32, 1, shtoDelete}}, {32}},
      {"an invitation withdrawn and given again: the last invitation",
       {{40, 7, shtoInvite, "A", false}, {41, 7, shtoUnInvite, "A", false}, {42, 7, shtoInvite, "A", false}},
       {42}},
      {"permission changes: the newest",
       {{50, 7, shtoPermissionUpdate, "A", false}, {51, 7, shtoPermissionUpdate, "A", false}},
       {51}},
      {"items do not touch each other",
       {{60, 1, shtoRename}, {61, 2, shtoRename}, {62, 2, shtoDelete}, {63, 1, shtoRename}, {64, 3, shtoNew}},
       {62, 63, 64}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ids and items recur between cases, so the table must be empty before each one.
    ASSERT_TRUE(DB().ClearTable(tlSiteTask, 0));
    Store(c.records);
    RemoveMultiplyEvents();
    EXPECT_EQ(c.remaining, Remaining());
    EXPECT_EQ(0, Checked()) << "a complete clean-up leaves no record marked";
  }
}

// The callback stands in for the request to the service and notes the ids of each call, so both
// the batch sizes and the choice of ids can be checked.
TEST_F(HistoryCleanUpTest, ItemsAreFetchedInBatchesOfAHundredFilesAndFolders) {
  std::vector<TRec> records;
  int64_t id = 1;
  // The files get the item ids 1000 to 1249 and the folders 5000 to 5029, ranges far enough apart
  // to tell them from the extra records below.
  for (int64_t f = 0; f < 250; ++f) records.push_back({id++, 1000 + f, shtoUpdate});
  for (int64_t d = 0; d < 30; ++d) records.push_back({id++, 5000 + d, shtoNew, "A", false});
  // Named twice, made here, or deleted: fetched once or not at all.
  records.push_back({id++, 1000, shtoRename});
  // The computer name differs from the one passed below only in letter case, so this record still
  // counts as made here.
  records.push_back({id++, 9000, shtoNew, "ME||dev"});
  records.push_back({id++, 9001, shtoDelete});
  Store(records);

  std::vector<std::pair<std::vector<int64_t>, std::vector<int64_t>>> calls;
  GetItemInfoMultiBase("me||DEV", [&](const std::vector<int64_t>& files, const std::vector<int64_t>& folders) {
    calls.emplace_back(files, folders);
  });
  // Files and folders are limited to a hundred each, not together: the first call carries 100
  // files and all 30 folders, and the remaining 150 files need two more calls, of 100 and 50.
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(100u, calls[0].first.size());
  EXPECT_EQ(30u, calls[0].second.size());
  EXPECT_EQ(100u, calls[1].first.size());
  EXPECT_EQ(0u, calls[1].second.size());
  EXPECT_EQ(50u, calls[2].first.size());
  EXPECT_EQ(0u, calls[2].second.size());
  EXPECT_EQ(1000, calls[0].first.front());
  // Item 1000 is named again by a later record, yet the last id is still 1249, as a repeated item
  // is not fetched twice.
  EXPECT_EQ(1249, calls[2].first.back());
  std::vector<int64_t> all;
  for (const auto& c : calls) all.insert(all.end(), c.first.begin(), c.first.end());
  EXPECT_EQ(0, std::count(all.begin(), all.end(), 9000));
  EXPECT_EQ(0, std::count(all.begin(), all.end(), 9001));

  // Few enough for one call; none at all for nothing to fetch.
  ASSERT_TRUE(DB().ClearTable(tlSiteTask, 0));
  Store({{1, 1, shtoRename}, {2, 7, shtoNew, "A", false}});
  calls.clear();
  GetItemInfoMultiBase("me||DEV", [&](const auto& files, const auto& folders) { calls.emplace_back(files, folders); });
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(std::vector<int64_t>{1}, calls[0].first);
  EXPECT_EQ(std::vector<int64_t>{7}, calls[0].second);
  ASSERT_TRUE(DB().ClearTable(tlSiteTask, 0));
  // A deleted item needs no information, so with only this record the callback must not run, not
  // even with empty lists.
  Store({{1, 1, shtoDelete}});
  calls.clear();
  GetItemInfoMultiBase("me||DEV", [&](const auto& files, const auto& folders) { calls.emplace_back(files, folders); });
  EXPECT_TRUE(calls.empty());
}

}  // namespace
