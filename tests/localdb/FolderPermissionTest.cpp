// The cached sharing properties of folders and the stored queue of upload
// cancellations.
#include <gtest/gtest.h>

#include <algorithm>

#include "records/uMyObjects.h"
#include "platform/SecretStore.h"
#include "tests/localdb/DBSchemaFixture.h"

namespace {

// Checks how the sharing properties of a folder and the queue of cancelled uploads are stored in
// the sync database and read back. The first fixture puts a secret store held in memory in place
// of the system's, so tests can see what is left in it without touching the real one. Properties
// are written with SetFolderProperties and read with GetFolderProperties, which also asks whether
// the folder is shared with the user; raw SQL shows the column values that the read hides. The
// second fixture needs only the database, which it closes and opens again to show that entries
// last.
class FolderPermissionTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    FSecrets = std::make_shared<platform::TMemorySecretStore>();
    // The store is installed before the database is created, so that no database call can reach
    // the system's own store. TearDown puts the system's back first and then lets the base class
    // clean up.
    platform::SetSystemSecretStore(FSecrets);
    DB().CreateDB();
  }
  void TearDown() override {
    platform::ResetSystemSecretStore();
    DBSchemaFixture::TearDown();
  }

  static TFolderProperties Props(uint8_t share, uint8_t access, const std::string& password, bool sharedWithMe,
                                 bool invites = false, const std::string& subdomain = "") {
    // HasPassword is left at its default. The tests that read it back thus show that the stored
    // flag comes from the text in Password, not from the caller's flag.
    TFolderProperties p;
    p.ShareMode = share;
    p.Access = access;
    p.Password = password;
    p.SubDomain = subdomain;
    p.SharedWithMe = sharedWithMe;
    p.HasInvites = invites;
    return p;
  }
  int Rows(int64_t folder) {
    // Counts rows of either kind, shared with the user or not, so a second row for the same folder
    // cannot hide behind the kind filter of GetFolderProperties.
    return RawCount(SyncDB(), "SELECT count(*) FROM FolderPermission WHERE FP_FolderID = " + std::to_string(folder));
  }

  std::shared_ptr<platform::TMemorySecretStore> FSecrets;
};

TEST_F(FolderPermissionTest, PropertiesComeBackAsStored) {
  struct Case {
    const char* what;
    TFolderProperties props;
    const char* storedShareMode;
  };
  const Case cases[] = {
      {"unknown share mode and access are kept as -1 and read as 255", Props(255, 255, "", false), "-1"},
      {"a shared folder with write access, sub-domain and invitations", Props(1, 1, "", false, true, "team"), "1"},
      {"a folder with a password", Props(1, 0, "", false), "1"},
      {"a folder shared with the user", Props(0, 1, "", true), "0"},
  };
  int64_t folder = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, from 101 on, so no case reads or updates the row of the
    // one before.
    ++folder;
    TFolderProperties in = c.props;
    in.FolderID = 999;  // not used: the argument names the folder
    ASSERT_TRUE(DB().SetFolderProperties(folder, in));
    // The second argument has to agree with the stored SharedWithMe. The last check in the loop
    // asks for the opposite kind and must get nothing, although the folder has a row.
    auto out = DB().GetFolderProperties(folder, in.SharedWithMe);
    ASSERT_TRUE(out);
    EXPECT_EQ(folder, out->FolderID);
    EXPECT_EQ(in.ShareMode, out->ShareMode);
    EXPECT_EQ(in.Access, out->Access);
    // The text of a password is not given back; a caller can learn only from HasPassword that
    // there is one.
    EXPECT_EQ("", out->Password);
    EXPECT_EQ(in.SubDomain, out->SubDomain);
    EXPECT_EQ(in.SharedWithMe, out->SharedWithMe);
    EXPECT_EQ(in.HasInvites, out->HasInvites);
    EXPECT_EQ(c.storedShareMode,
              RawValue(SyncDB(), "SELECT FP_ShareMode FROM FolderPermission WHERE FP_FolderID = " +
                                     std::to_string(folder)));
    EXPECT_FALSE(DB().GetFolderProperties(folder, !in.SharedWithMe)) << "the other kind of row";
  }
}

TEST_F(FolderPermissionTest, OnlyWhetherAFolderHasAPasswordIsKept) {
  // An earlier release kept the text in the secret store: the next write clears it.
  ASSERT_TRUE(FSecrets->Store("folder password 5", "hunter2"));
  Raw(SyncDB(), "INSERT INTO FolderPermission VALUES (5, 1, 1, 'folder password 5', '', 0, 0)");
  TFolderProperties typed = Props(1, 1, "hunter2", false);
  ASSERT_TRUE(DB().SetFolderProperties(5, typed));
  // The column is read with raw SQL because GetFolderProperties leaves Password empty in any case,
  // and so could not show that the text had been written to the table.
  const std::string column = RawValue(SyncDB(), "SELECT FP_Password FROM FolderPermission WHERE FP_FolderID = 5");
  EXPECT_EQ(std::string::npos, column.find("hunter2"));
  std::string kept;
  EXPECT_FALSE(FSecrets->Lookup("folder password 5", kept));
  auto read = DB().GetFolderProperties(5, false);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->HasPassword);
  EXPECT_EQ("", read->Password);

  // Writing an empty password takes the mark away again, so a folder whose password was removed
  // does not go on looking protected.
  TFolderProperties none = Props(1, 1, "", false);
  ASSERT_TRUE(DB().SetFolderProperties(5, none));
  EXPECT_FALSE(DB().GetFolderProperties(5, false)->HasPassword);
}

TEST_F(FolderPermissionTest, PasswordOfAnOlderReleaseCountsAsSetAndIsNotReadBack) {
  // Here the password column holds plain text. Any such text counts only as a sign that a password
  // is set: HasPassword is true and Password stays empty.
  Raw(SyncDB(), "INSERT INTO FolderPermission VALUES (8, 1, 0, 'plain', '', 0, 0)");
  auto p = DB().GetFolderProperties(8, false);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->HasPassword);
  EXPECT_EQ("", p->Password);
}

TEST_F(FolderPermissionTest, SecondWriteUpdatesTheFolderRowWhateverItsKind) {
  // A folder has one row, found by its id alone when writing. The second write turns that row from
  // the user's own folder into one shared with the user; a second row would leave the old kind
  // readable, which the last check rules out.
  ASSERT_TRUE(DB().SetFolderProperties(7, Props(0, 0, "", false)));
  EXPECT_FALSE(DB().GetFolderProperties(7, true));
  ASSERT_TRUE(DB().SetFolderProperties(7, Props(1, 1, "", true, true)));
  EXPECT_EQ(1, Rows(7));
  auto p = DB().GetFolderProperties(7, true);
  ASSERT_TRUE(p);
  EXPECT_EQ(1, p->ShareMode);
  EXPECT_TRUE(p->HasInvites);
  EXPECT_FALSE(DB().GetFolderProperties(7, false));
}

class CancelQueueTest : public DBSchemaFixture {
 protected:
  void SetUp() override {
    DBSchemaFixture::SetUp();
    DB().CreateDB();
  }
  static std::vector<std::pair<int64_t, std::string>> Entries(const std::vector<RCancelQueueItem>& list) {
    std::vector<std::pair<int64_t, std::string>> r;
    for (const auto& e : list) r.emplace_back(e.FileID, e.Name);
    // Sorting makes the comparison independent of the order in which the queue returns its
    // entries. Pairs sort by file id and then by name, so the expected list must be written in
    // that order too: -3 first, then 42 twice, with "O" before "a" because capitals come first in
    // byte order.
    std::sort(r.begin(), r.end());
    return r;
  }
};

// An empty queue gives a null pointer, not an empty list, so callers must test the result before
// going through it.
TEST_F(CancelQueueTest, EmptyQueueGivesNone) { EXPECT_EQ(nullptr, DB().GetCancelQueue()); }

TEST_F(CancelQueueTest, EntriesSurviveAReopenOfTheDatabase) {
  ASSERT_TRUE(DB().AddCancelQueueItem(42, "O'Brien.txt"));
  // The file id is not a unique key: the second entry for 42 neither replaces the first nor fails,
  // and both are expected back.
  ASSERT_TRUE(DB().AddCancelQueueItem(42, "again.txt"));  // the same file twice
  ASSERT_TRUE(DB().AddCancelQueueItem(-3, "local.bin"));

  // The global database object goes first, then the connections are closed, and only then is it
  // made again on the same file. Without the close, the entries might come from a connection that
  // was open all along.
  FreeGlobalDB();
  DBResetAll();  // closes the files
  InitGlobalDB(SyncDB());

  auto queue = DB().GetCancelQueue();
  ASSERT_TRUE(queue);
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {-3, "local.bin"}, {42, "O'Brien.txt"}, {42, "again.txt"}};
  EXPECT_EQ(expected, Entries(*queue));
}

}  // namespace
