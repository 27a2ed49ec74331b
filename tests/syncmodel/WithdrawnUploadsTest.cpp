// The uploads a deletion here withdrew are kept with the deletion queue: a
// restart meanwhile still knows them, so that their files, should they end on
// the service after all, are deleted there rather than brought back.
#include <gtest/gtest.h>

#include "localdb/uDB.h"
#include "tests/syncmodel/SyncModelFixture.h"

namespace {

class WithdrawnUploadsTest : public SyncModelTest {};

TEST_F(WithdrawnUploadsTest, AreKeptAcrossARestartAndGoWithTheQueue) {
  TSQLiteDB::TDeletionCheckItem a;
  a.Id = 501;
  a.ParentId = 7;
  a.Md5 = "0123456789abcdef0123456789abcdef";
  a.HistoryFolder = 3;
  a.HistoryFrom = 42;
  TSQLiteDB::TDeletionCheckItem b = a;
  b.Id = 502;
  ASSERT_TRUE(DB().SetWithdrawnUpload(a));
  ASSERT_TRUE(DB().SetWithdrawnUpload(b));
  // A file check of the same id is another row, and dropping a file from
  // the checks leaves the withdrawn upload alone.
  ASSERT_TRUE(DB().SetDeletionCheck(501, true, {}));
  ASSERT_TRUE(DB().DropFromDeletionChecks(501, true));

  FreeGlobalDB();
  DBResetAll();
  InitGlobalDB(FUserDir + "/sync.db");
  DB().CreateDB();
  const auto kept = DB().GetWithdrawnUploads(501);
  ASSERT_EQ(1u, kept.size());
  EXPECT_EQ(7, kept[0].ParentId);
  EXPECT_EQ(a.Md5, kept[0].Md5);
  EXPECT_EQ(3, kept[0].HistoryFolder);
  EXPECT_EQ(42, kept[0].HistoryFrom);
  EXPECT_EQ(2u, DB().GetWithdrawnUploads().size());
  std::vector<TSQLiteDB::TDeletionCheckItem> check;
  EXPECT_TRUE(DB().GetDeletionCheck(501, true, check));

  ASSERT_TRUE(DB().ForgetWithdrawnUpload(501));
  EXPECT_TRUE(DB().GetWithdrawnUploads(501).empty());
  ASSERT_TRUE(DB().ClearTable(tlDeleteQueue, 0));
  EXPECT_TRUE(DB().GetWithdrawnUploads().empty());
}

}  // namespace
