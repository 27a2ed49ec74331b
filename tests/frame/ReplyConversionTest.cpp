/*
 * Checks the conversions between the service's reply objects and the client's own records, in both
 * directions. The builders and the tests fill reply objects by hand, pass them to a converter and
 * compare the result field by field, so no service takes part. Converters that take a whole reply
 * array are expected to leave it empty, on success and on failure alike, which is why a test can
 * refill the same array for its next case. The fixture prepares the file types and the log before
 * each test, as some expectations read them.
 */
#include <gtest/gtest.h>

#include "foundation/uFileType.h"
#include "service/uMyWebConvert.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// Builds a reply item with every field the first test compares. The md5 is in capitals on purpose,
// so that a converter that merely copied it would be noticed, and the date 45000.5 has a half-day
// part, so that a lost time of day would show.
std::unique_ptr<accountItem> Item(int64_t id, const std::string& name, bool dir = false) {
  auto r = std::make_unique<accountItem>();
  r->id = id;
  r->name_ = name;
  r->directory = dir;
  r->md5 = "ABCDEF";
  r->date = TXSDateTime::FromUTC(TDateTime(45000.5));
  r->downloadCount = 7;
  r->smallImageLink = "https://p/1";
  return r;
}

// The two ids are optional because a reply may leave one out or send it as 0, and the history test
// needs both forms. Operation 4 is the number the test expects to come out as shtoMoveIn.
std::unique_ptr<dirHistoryDTO> History(int64_t id, std::optional<int64_t> fileId, std::optional<int64_t> dirId) {
  auto r = std::make_unique<dirHistoryDTO>();
  r->id = id;
  r->fileId = fileId;
  r->dirId = dirId;
  r->operation = 4;
  r->parentDirId = 9;
  r->compId = "pc-1";
  return r;
}

}  // namespace

// The base fixture is set up first and torn down last, so the file types live entirely within its
// lifetime. A test that needs a file type or reads log lines relies on this set-up.
class ReplyConversionTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    CreateFileTypes();
    OpenLog();
  }
  void TearDown() override {
    FreeFileTypes();
    RuntimeFixture::TearDown();
  }
};

// Single items are converted first, then lists. A refused item gives a null result, and one
// refused item makes the whole list null.
TEST_F(ReplyConversionTest, ItemsAndTheirListFailWhole) {
  auto file = Item(5, "Photo.JPG");
  file->removed = true;
  file->incomplete = true;  // the later setting wins
  auto item = ConvertToMyItem(file.get());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->md5, "abcdef");
  EXPECT_TRUE(item->isFile);
  EXPECT_EQ(item->FStatus, sIncomplete);
  EXPECT_EQ(item->downloadCount, 7);
  EXPECT_EQ(item->previewLink, "https://p/1");
  EXPECT_DOUBLE_EQ(item->date.Val, 45000.5);
  ASSERT_NE(item->fileType, nullptr);
  // The type is found whatever the letter case of the name: "Photo.JPG" gives ".jpg".
  EXPECT_EQ(item->fileType->ext, ".jpg");
  // A folder gets no file type, even when its name ends like a file's.
  EXPECT_EQ(ConvertToMyItem(Item(6, "Docs.txt", true).get())->fileType, nullptr);
  // An id of -1 is enough to have the item refused.
  EXPECT_EQ(ConvertToMyItem(Item(-1, "x").get()), nullptr);
  EXPECT_EQ(ConvertToMyItem(nullptr), nullptr);

  accountItemArray reply;
  reply.push_back(Item(1, "a"));
  reply.push_back(Item(2, "b"));
  auto list = ResponseToMyItems(reply);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_TRUE(reply.empty());

  reply.push_back(Item(1, "a"));
  // The first item is good, yet no partial list comes back, and the reply is emptied all the same.
  reply.push_back(Item(-1, "bad"));
  EXPECT_EQ(ResponseToMyItems(reply), nullptr);
  EXPECT_TRUE(reply.empty());
  // One line is expected for the refused list, although two single conversions also returned null
  // earlier in this test.
  EXPECT_EQ(CountLinesWith(LogLines(), "Cannot convert to TMyItem."), 1u);
}

// Covers both forms of the history conversion: one returns a list of tasks, the other hands each
// task to a callback and returns how many were stored.
TEST_F(ReplyConversionTest, HistoryRecordsBecomeTasksAndStoredRows) {
  dirHistoryDTOArray reply;
  reply.push_back(History(1, 10, 20));             // both: a file record
  // Ids of 0 count as absent, just as missing ones do. The record is dropped without failing the
  // list, which is why two tasks come out of three records.
  reply.push_back(History(2, 0, 0));               // neither: dropped
  reply.push_back(History(3, std::nullopt, 30));   // a folder record
  auto list = ResponseToMyHistory(reply);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Count(), 2);
  // When a record names both a file and a folder, the file id is used: 10 here, not 20.
  EXPECT_EQ((*list)[0]->fileID, 10);
  EXPECT_TRUE((*list)[0]->IsFile);
  EXPECT_EQ((*list)[1]->fileID, 30);
  EXPECT_FALSE((*list)[1]->IsFile);
  EXPECT_EQ((*list)[1]->Operation, shtoMoveIn);
  EXPECT_EQ((*list)[1]->computerName, "pc-1");
  EXPECT_TRUE(reply.empty());
  // An empty reply gives null in the list form, not an empty list; the storing form returns 0 for
  // it.
  EXPECT_EQ(ResponseToMyHistory(reply), nullptr);

  // Operation numbers beyond a byte are unknown ones, never a known one cut
  // to a byte (259 would read as a new item).
  for (int32_t op : {259, -253, 1 << 20}) {
    reply.push_back(History(4, 10, std::nullopt));
    // Cut to a byte, 259 and -253 would both become 3 and 1 << 20 would become 0, so each number
    // tests a different way of losing the high bits.
    reply.back()->operation = op;
    auto unknown = ResponseToMyHistory(reply);
    ASSERT_TRUE(unknown);
    // Unknown operations must rank above shtoRepeatUpload, so comparing the enum's numeric value
    // is enough to tell them from the known ones.
    EXPECT_GT(static_cast<int>((*unknown)[0]->Operation), static_cast<int>(shtoRepeatUpload)) << op;
  }

  // The database form: the third of five fails; the two before stay stored.
  std::vector<int64_t> stored;
  // Stands in for the database: it notes the id of each task it accepts and throws a database
  // exception for id 3.
  auto store = [&](const TSiteHistoryTask& t) {
    if (t.ID == 3) throw TDBException("disk I/O error");
    stored.push_back(t.ID);
    return true;
  };
  for (int64_t i = 1; i <= 5; ++i) reply.push_back(History(i, i, std::nullopt));
  // The exception does not reach the caller. The result is 0 although tasks 1 and 2 were stored,
  // and 4 and 5 are not tried after the failure, so the return value alone does not tell that
  // nothing was written.
  EXPECT_EQ(ResponseToMyHistory(reply, store), 0);
  EXPECT_EQ(stored, (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(reply.empty());
  // Ids 11 and 12 keep clear of the id that makes the callback throw.
  for (int64_t i = 1; i <= 2; ++i) reply.push_back(History(i + 10, i, std::nullopt));
  EXPECT_EQ(ResponseToMyHistory(reply, store), 2);
  EXPECT_EQ(ResponseToMyHistory(reply, store), 0);
}

// Sharing properties come as a pair, the folder's at index 0 and the account's at index 1, and are
// merged into one record. The second half converts permissions, and the last part goes back from
// the client's record to the service's.
TEST_F(ReplyConversionTest, SharingPropertiesBothWays) {
  sharedFolderPropertiesArray reply;
  reply.push_back(std::make_unique<sharedFolderProperties>());
  reply.push_back(std::make_unique<sharedFolderProperties>());
  reply[0]->upload = true;  // allowed by the folder, not by the account
  reply[0]->delete_ = true;
  // Access needs the right from both elements. The folder grants delete_ and the account denies
  // it, so Access becomes 0.
  reply[1]->delete_ = false;
  reply[0]->password = "pw";
  reply[0]->subdomainName = "sub";
  // The sub-domain's name comes from the folder's element while the permission to use one comes
  // from the account's.
  reply[1]->subdomainAllowed = true;
  reply[0]->sharedMode = 1;
  auto p = ResponseToMyProperties(reply);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Access, 0);
  // The service's password text is never kept: only that one is set.
  EXPECT_TRUE(p->HasPassword);
  EXPECT_TRUE(p->Password.empty());
  EXPECT_EQ(p->SubDomain, "sub");
  EXPECT_EQ(p->ShareMode, 1);
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(ResponseToMyProperties(reply), nullptr);

  dirPermissionsInfo perm;
  perm.permission = "WRITE";
  perm.shareMode = 1;
  perm.invited = true;
  // The permission is matched without regard to letter case, and a word other than the known ones,
  // such as "owner" below, is refused.
  EXPECT_TRUE(HasCorrectRights(&perm));
  auto q = ResponseToMyPermissions(&perm);
  EXPECT_EQ(q->Access, 1);
  EXPECT_TRUE(q->HasInvites);
  perm.permission = "owner";
  EXPECT_FALSE(HasCorrectRights(&perm));
  EXPECT_FALSE(HasCorrectRights(nullptr));
  EXPECT_EQ(MakeDefaultInfo()->ShareMode, 0);

  TFolderProperties mine;
  mine.Access = 1;
  mine.SubDomain = "team";
  auto out = ConvertFromMyProperties(mine);
  // Going back, the single Access value of 1 turns on all five separate flags.
  EXPECT_TRUE(out->upload && out->delete_ && out->embed && out->webGrab && out->shared);
  EXPECT_TRUE(out->subdomainAllowed);
  mine.Access = 0;
  EXPECT_EQ(ConvertFromMyPermissions(mine)->permission, "read");
}

// Each block converts one kind of reply into a record that may already hold values, so several
// checks are about what is overwritten and what is left alone.
TEST_F(ReplyConversionTest, InvitationsAccountAndFileFacts) {
  sharedInvite inv;
  inv.id = 4;
  inv.name_ = "a/b";
  inv.status = sharedEntityInviteStatus::UNINVITED;
  inv.entityType = 1;
  RSharedInvite mine;
  ToMySharedInvite(&inv, mine);
  EXPECT_EQ(mine.ID, 4);
  // A slash would read as a path separator in a local name, so it must not survive the conversion.
  EXPECT_EQ(mine.Name.find('/'), std::string::npos);
  EXPECT_EQ(mine.Status, seisUninvited);
  EXPECT_EQ(mine.EntityType, etFile);
  // The record still holds id 4 from the call before, so -1 shows that a null invitation resets
  // it.
  ToMySharedInvite(nullptr, mine);
  EXPECT_EQ(mine.ID, -1);

  invitedMember m;
  RInvitedMember member;
  // 1 stands for write, 0 for read, and 255 for rights that are not recognised.
  for (auto [rights, access] : {std::pair{"WRITE", 1}, {"read", 0}, {"owner", 255}}) {
    m.userRights = rights;
    ToMyInvitedMember(&m, member);
    EXPECT_EQ(member.Access, access) << rights;
  }
  invitedMemberArray sent;
  // The member still has Access 255 from the last turn of the loop. Sent back, the unknown value
  // becomes "read", the lesser right.
  ASSERT_TRUE(ConvertFromMyInvitedMember({member}, sent));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(*sent[0]->userRights, "read");

  accountInfo info;
  info.spaceLimit = 100;
  info.lockUser = true;
  info.accountType = 3;
  TAccountInfo acc;
  acc.ExpirationDate = TDateTime(1.0);
  ConvertToMyAccountInfo(info, acc);
  EXPECT_EQ(acc.SpaceLimit, 100);
  EXPECT_TRUE(acc.Locked);
  EXPECT_EQ(acc.AccountType, 3);
  EXPECT_DOUBLE_EQ(acc.ExpirationDate.Val, 1.0);  // unchanged without a date

  TFileDescription d;
  // A single string is taken for an error message and not for a title.
  ConvertToMyFileDescription({"error text"}, d);
  EXPECT_EQ(d.error, "error text");
  EXPECT_EQ(d.title, "");
  TFileDescription d2;
  // With two strings the second is taken for the tags, and the description stays empty.
  ConvertToMyFileDescription({"t", "tags"}, d2);
  EXPECT_EQ(d2.tags, "tags");
  EXPECT_EQ(d2.description, "");

  filePropertiesInfo fp;
  fp.tags = "x";
  fp.mp3Info = std::make_unique<mp3Info>();
  fp.mp3Info->artist = "band";
  RFilePropertiesInfo props;
  ConvertToMyFilePropertiesInfo(fp, props);
  EXPECT_EQ(props.mp3Info.artist, "band");
  EXPECT_DOUBLE_EQ(props.lastDownloadTime.Val, 0.0);
  EXPECT_EQ(ConvertToMyExifInfo(nullptr), nullptr);

  fileUploadInfo up;
  up.uploadUrl = "https://u";
  up.maxFileSize = 99;
  auto u = ConvertToMyFileUploadInfo(&up);
  EXPECT_EQ(u->uploadUrl, "https://u");
  EXPECT_EQ(u->maxFileSize, -1);  // keeps its default
}

// Settings go to the client's form and back, then string lists and the state of resumable
// transfers are converted.
TEST_F(ReplyConversionTest, SettingsListsAndResumableState) {
  userSettingsArray all;
  all.push_back(std::make_unique<userSettings>());
  all[0]->settingsGroup = std::make_unique<settingsGroup>();
  all[0]->settingsGroup->groupName = "g";
  all[0]->settings.push_back(std::make_unique<userSetting>());
  all[0]->settings[0]->name_ = "lang";
  all[0]->settings[0]->possibleValues = {"en", "de"};
  auto list = ConvertToMyList(all);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_TRUE(all.empty());
  TMyUserSettings* s = (*list)[0];
  EXPECT_EQ(s->settingsGroup->groupName, "g");
  EXPECT_EQ((*s->settings)[0]->possibleValues, (std::vector<std::string>{"en", "de"}));
  auto back = ConvertFromMyUserSettings(s);
  EXPECT_EQ(*back->settings[0]->name_, "lang");
  EXPECT_EQ(*back->settingsGroup->groupName, "g");

  // The two converters differ on empty input: this one returns null, the next an empty list.
  EXPECT_EQ(ResponseToMyDescr({}), nullptr);
  EXPECT_TRUE(ConvertToStringList({})->empty());

  resumableEntityArray res;
  res.push_back(std::make_unique<resumableEntity>());
  res[0]->start = 1000;
  res[0]->length = 500;
  auto segs = ConvertResumeToMyList(res, 77);
  ASSERT_EQ(segs->Count(), 1);
  EXPECT_EQ((*segs)[0]->Start, 1000);
  // Finish is the last position inside the segment, not the one after it: 1000 + 500 - 1 = 1499.
  EXPECT_EQ((*segs)[0]->Finish, 1499);
  EXPECT_EQ((*segs)[0]->DTask_Id, 77);
}
