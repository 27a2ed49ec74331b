#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uFileType.h"
#include "localdb/uDB.h"
#include "records/uMyItem.h"
#include "records/uMyObjects.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/localdb/DBSchemaFixture.h"
#include "tests/support/FrameFixture.h"

// Operations whose replies land in the local database rather than in the
// caller's hands.
class StoredRepliesTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    CreateFileTypes();
    // The account keeps its data in a directory of its own, apart from the user directory that
    // holds the local database.
    FAccount = StandInAccount(FSoap, FDataDir + "/service");
    FUserDir = FDataDir + "/account";
    std::filesystem::create_directories(FUserDir);
    Desktop().Path.myUserDir = FUserDir;
    InitGlobalDB(FUserDir + "/sync.db");
    DB().CreateDB();
  }
  // The database is closed before the base fixture goes, as its file lies under the data
  // directory.
  void TearDown() override {
    FreeGlobalDB();
    DBResetAll();
    FSoap.Stop();
    FreeFileTypes();
    FrameFixture::TearDown();
  }
  // Reads the file by path rather than through DB(), so a test sees what was really stored.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    return DBSchemaFixture::Raw(FUserDir + "/sync.db", sql);
  }
  size_t Requests(const std::string& op) {
    size_t n = 0;
    for (const auto& r : FSoap.Received())
      if (r.Operation == op) ++n;
    return n;
  }
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  std::string FUserDir;
};

TEST_F(StoredRepliesTest, ItemInfosReplaceTheCachedRowsAllOrNone) {
  const int64_t docs = FAccount->AddFolder(FAccount->RootId(), "Docs");
  const int64_t a = FAccount->AddFile(docs, "a.txt", "hello");
  const int64_t b = FAccount->AddFile(docs, "b.txt", "bye");
  auto web = CreateMyWeb();
  // Comparing with 0 turns the stored flag into exactly "0" or "1", whatever nonzero value stands
  // for a file.
  const std::string byId = "SELECT HI_ID, HI_IsFile <> 0, HI_Name FROM HistoryItem ORDER BY HI_ID";

  // A stale row of a file is replaced, not doubled.
  TMyItem stale;
  stale.id = a;
  stale.isFile = true;
  stale.name = "old.txt";
  ASSERT_TRUE(DB().AddItem(tlHistoryItem, stale));
  ASSERT_TRUE(web->GetItemInfos({a}, {docs}));
  using R = std::vector<std::string>;
  std::vector<R> expected = {R{std::to_string(docs), "0", "Docs"}, R{std::to_string(a), "1", "a.txt"}};
  // The account hands out the ids, so the expected rows are sorted the way the query sorts them,
  // by number and not as text.
  std::sort(expected.begin(), expected.end(), [](const R& x, const R& y) { return std::stoll(x[0]) < std::stoll(y[0]); });
  EXPECT_EQ(Rows(byId), expected);

  // A row that cannot be written undoes the whole reply: b is not added and
  // a keeps its row although it was deleted first.
  TMyItem clash;
  clash.id = b;
  // The row has b's id but is marked as a folder, so it is not replaced like an old file row and
  // gets in the way of adding b.
  clash.isFile = false;
  clash.name = "clash";
  ASSERT_TRUE(DB().AddItem(tlHistoryItem, clash));
  // The new name makes the rollback visible: "a2.txt" in the table would mean that part of the
  // reply was kept.
  FAccount->Rename(a, "a2.txt");
  EXPECT_FALSE(web->GetItemInfos({a, b}, {}));
  EXPECT_EQ(Rows("SELECT HI_Name FROM HistoryItem WHERE HI_IsFile <> 0"), std::vector<R>{R{"a.txt"}});
  // One request for each of the two calls so far, so a reply that could not be stored is not
  // fetched again.
  EXPECT_EQ(Requests("getFiles"), 2u);

  // A failed reply stores nothing, not even the files that came first.
  FSoap.SetFault("getDirs", "No such thing");
  EXPECT_FALSE(web->GetItemInfos({a}, {docs}));
  EXPECT_EQ(Rows("SELECT HI_Name FROM HistoryItem WHERE HI_IsFile <> 0"), std::vector<R>{R{"a.txt"}});
}

TEST_F(StoredRepliesTest, AnnouncedUploadsAreStoredOnePerAnsweredEntry) {
  auto web = CreateMyWeb();
  const int64_t root = FAccount->RootId();
  const std::vector<TFileUploadParam> params = {{0, root, "a.txt", 10, 7}, {0, root, "b.txt", 20, 8}};
  ASSERT_TRUE(web->SimpleUploadStarts(params));
  const std::string maxSize = std::to_string(FAccount->User("ann@example.org")->MaxFileSize);
  const auto rows = Rows(
      "SELECT FUI_ParentID, FUI_UpdateFileName, FUI_FullSize, FUI_MaxFileSize, FUI_DTaskID, FUI_FileId > 0, "
      "FUI_UploadUrl <> '' FROM FileUploadInfo ORDER BY FUI_DTaskID");
  using R = std::vector<std::string>;
  EXPECT_EQ(rows, (std::vector<R>{R{std::to_string(root), "a.txt", "10", maxSize, "7", "1", "1"},
                                  R{std::to_string(root), "b.txt", "20", maxSize, "8", "1", "1"}}));

  // Only empty entries: every attempt fails, nothing is stored.
  FSoap.SetReturn("simpleUploadStarts", "<ns2:item xsi:nil=\"true\"/><ns2:item xsi:nil=\"true\"/>");
  EXPECT_THROW(web->SimpleUploadStarts(params), TExecuteException);
  // The first call made one request, so the failing call made five before it threw.
  EXPECT_EQ(Requests("simpleUploadStarts"), 6u);
  EXPECT_EQ(Rows("SELECT count(*) FROM FileUploadInfo"), std::vector<R>{R{"2"}});
}
