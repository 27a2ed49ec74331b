#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "foundation/uFileType.h"
#include "foundation/uMyProcLinks.h"
#include "records/uMyItem.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "service/uZInetCheck.h"
#include "records/uSiteHistoryTask.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"

// The facade against the stand-in's account: changes made through one
// client appear in what another reads.
class AccountTest : public FrameFixture {
 protected:
  // The account is put behind the service before the pool of clients is made, and TearDown undoes
  // these steps in the opposite order.
  void SetUp() override {
    FrameFixture::SetUp();
    CreateFileTypes();
    FAccount = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
    InitMyWebPool(20);
  }
  void TearDown() override {
    DoneMyWebPool();
    // The service is stopped before its data folder is deleted, so no request is still being
    // served from it. FAccount itself lives until the fixture is destroyed and can still tell the
    // folder's path.
    FSoap.Stop();
    std::filesystem::remove_all(FAccount->DataDir());
    FreeFileTypes();
    FrameFixture::TearDown();
  }
  // Declared before the account that is made over it, so it is destroyed after the account.
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
};

TEST_F(AccountTest, FoldersAndFilesAreListedChangedAndTrashed) {
  IMyWeb web = CommonMyWeb();
  const int64_t docs = web->createNewFolder(FAccount->RootId(), "Docs");
  ASSERT_GT(docs, 0);
  const int64_t file = FAccount->AddFile(docs, "a.txt", "hello");
  auto items = web->getItems(docs);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->Count(), 1);
  EXPECT_EQ(items->GetItems(0)->name, "a.txt");
  // The MD5 of the five bytes "hello", in lower case as the listing carries it.
  EXPECT_EQ(items->GetItems(0)->md5, "5d41402abc4b2a76b9719d911017c592");
  EXPECT_TRUE(web->renameFile(file, "b.txt"));
  EXPECT_EQ(FAccount->Item(file)->Name, "b.txt");
  // No item has this id, so the rename is refused with false and raises nothing.
  EXPECT_FALSE(web->renameFile(file + 100, "c.txt"));
  EXPECT_TRUE(web->deleteFile(file));
  bool err = true;
  auto bin = web->getRecycleBinItems(err);
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->Count(), 1);
  // Restoring takes the file out of the bin in place: it keeps its id, which is used again on the
  // next line.
  EXPECT_TRUE(web->restoreFile(file));
  EXPECT_FALSE(FAccount->Item(file)->Removed);
  // A folder that is gone: one attempt, no items.
  EXPECT_TRUE(web->deleteFolder(docs));
  // A missing folder gives null, while an existing folder without items gives a list with a count
  // of zero.
  EXPECT_EQ(web->getItems(docs), nullptr);
}

TEST_F(AccountTest, AChangeThroughOneClientAppearsInTheHistoryAnotherReads) {
  const int64_t root = FAccount->RootId();
  int64_t folder;
  {
    // The first client is released at the end of this block, before the second one reads, so what
    // b sees must come from the service.
    IMyWeb a = CommonMyWeb();
    folder = a->createNewFolder(root, "Shared");
  }
  // Put straight into the account under another computer's name. The history now holds two
  // changes, the folder made by the client and this file, which is why the last id is 2.
  FAccount->AddFile(folder, "x.txt", "x", "bob-pc");
  IMyWeb b = CommonMyWeb();
  EXPECT_EQ(b->getHistoryLastIdEx(root), 2);
  std::vector<TSiteHistoryTask> seen;
  // Starts as true so that the EXPECT_FALSE after the call shows that the call itself cleared it.
  // Other tests here set their flags the same way.
  bool err = true;
  // Starting from id 0 hands over both changes, oldest first, and the result is the number handed
  // over. The callback returns true for each record.
  const int32_t n = b->getHistoryFromId(root, 0, err, [&](const TSiteHistoryTask& t) {
    seen.push_back(t);
    return true;
  });
  EXPECT_FALSE(err);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(seen[0].fileID, folder);
  EXPECT_EQ(seen[0].computerName, "ann-pc||" + Desktop().volumeSNMD5);  // our own change: the client can skip it
  EXPECT_EQ(seen[1].computerName, "bob-pc");
  EXPECT_EQ(seen[1].Operation, shtoNew);
  // Nothing new: the SOAP history is not asked.
  const size_t asked = FSoap.Received().size();
  EXPECT_EQ(b->getHistoryFromId(root, 2, err, [](const TSiteHistoryTask&) { return true; }), 0);
  for (size_t i = asked; i < FSoap.Received().size(); ++i)
    EXPECT_NE(FSoap.Received()[i].Operation, "getHistoryFromId");
  EXPECT_EQ(b->getHistoryLastId(root), 2);
}

TEST_F(AccountTest, PlainRequestsReachTheHostAndPortOfHostTxt) {
  // "host.txt" gives the host and the port on lines of their own.
  TDesktop& d = Desktop();
  d.Server = "127.0.0.1";
  d.Port = std::to_string(FSoap.Port());
  IMyWeb web = CommonMyWeb();
  // The account is new and has no changes, so 0 here is a real answer; a refused plain request
  // gives -1.
  EXPECT_EQ(web->getHistoryLastIdEx(FAccount->RootId()), 0);
  EXPECT_EQ(web->getDirectLinkEx("http://s/f"), "http://s/f?direct=1");
  // Desktop() is shared by the whole process, so the port set above is taken back.
  d.Port.clear();
}

TEST_F(AccountTest, PlainRequestsCarryCredentialsInTheBodyOnly) {
  IMyWeb web = CommonMyWeb();
  EXPECT_EQ(web->getDirectLinkEx("http://s/f"), "http://s/f?direct=1");
  web->getHistoryLastIdEx(FAccount->RootId());
  size_t plain = 0;
  for (const auto& r : FSoap.Received()) {
    // Requests without an operation are the plain ones. The password and the login are looked for
    // in the address of every request, SOAP calls included.
    if (r.Operation.empty()) ++plain;
    EXPECT_EQ(r.Target.find(TestPassword), std::string::npos) << r.Target;
    EXPECT_EQ(r.Target.find("login="), std::string::npos) << r.Target;
  }
  // One for the direct link and one for the last history id. Without this count the loop would
  // pass even if no plain request had been sent.
  EXPECT_EQ(plain, 2u);
}

TEST_F(AccountTest, InvitationsAndVersionsAreKept) {
  IMyWeb web = CommonMyWeb();
  const int64_t folder = web->createNewFolder(FAccount->RootId(), "Team");
  // Sharing returns an empty text on success and makes one invitation per address, so two are
  // expected below.
  EXPECT_EQ(web->startSharingForDir({"ann@example.org", "bob@example.org"}, "hi", folder), "");
  auto invites = web->findActiveInvitesForDirectory(folder);
  ASSERT_TRUE(invites);
  ASSERT_EQ(invites->size(), 2u);
  EXPECT_EQ(web->acceptInviteForDirectory((*invites)[0].ID), "");
  bool err = true;
  auto shared = web->getSharedWithMeItems(err);
  EXPECT_FALSE(err);
  ASSERT_EQ(shared->Count(), 1);
  EXPECT_EQ(shared->GetItems(0)->name, "Team");

  const int64_t file = FAccount->AddFile(folder, "v.txt", "one");
  // The update keeps the old content as a version. The current content is not counted, so the list
  // has one entry after one update.
  FAccount->Update(file, "two!");
  auto versions = web->getFileVersions(file);
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 1u);
  EXPECT_EQ(web->restoreFileFromVersion(file, 1, folder), file);
  // Version 1 is "one" with 3 bytes; the replaced "two!" had 4, so the size shows which content is
  // current.
  EXPECT_EQ(FAccount->Item(file)->Size, 3);
  EXPECT_EQ(web->getFileVersions(file + 1000), nullptr);
}

namespace {

// The default account again, with the fixture's password and one change.
std::function<void(fakeservice::TFakeUser&)> Fresh(std::function<void(fakeservice::TFakeUser&)> change) {
  // Captures the change by value, because the returned function is called after the argument of
  // Fresh is gone.
  return [change](fakeservice::TFakeUser& u) {
    // Starts from a default user and keeps only the login, so a change made by an earlier case,
    // such as Active = false, does not leak into the next one.
    fakeservice::TFakeUser fresh;
    fresh.Login = u.Login;
    fresh.Password = TestPassword;
    u = fresh;
    // The cases without a change pass nullptr, which makes an empty std::function; calling that
    // would throw.
    if (change) change(u);
  };
}

void SignInAs(const std::string& login, const std::string& password) {
  // Login and password are copied into the provider, so the caller's strings may go. The computer
  // name stays "ann-pc" for whichever user signs in.
  SetCredentialsProvider([login, password] { return RServiceCredentials{login, "ann-pc", password}; });
}

}  // namespace

TEST_F(AccountTest, SignInTellsWrongPasswordRemovedAndUnverifiedAccountsApart) {
  using fakeservice::TFakeUser;
  struct Case {
    const char* what;
    std::function<void(TFakeUser&)> change;
    std::string login, password;
    std::string expected;
  };
  // Sent in place of the password in the second case, which expects the service to take either
  // form.
  const std::string digest = TMyProcLinks::passwordToMD5(TestPassword);
  const Case cases[] = {
      {"the right password signs in", nullptr, "ann@example.org", TestPassword, ""},
      {"the client's digest of it signs in too", nullptr, "ann@example.org", digest, ""},
      {"the login is compared without regard to case", nullptr, "Ann@Example.ORG", TestPassword, ""},
      {"a wrong password is refused", nullptr, "ann@example.org", "wrong", fakeservice::kWrongLoginText},
      {"an empty password is refused", nullptr, "ann@example.org", "", fakeservice::kWrongLoginText},
      {"an unknown login is refused", nullptr, "nobody@example.org", TestPassword, fakeservice::kWrongLoginText},
      {"a removed account is refused", [](TFakeUser& u) { u.Active = false; }, "ann@example.org", TestPassword,
       fakeservice::kInactiveText},
      {"a wrong password on a removed account says only that", [](TFakeUser& u) { u.Active = false; },
       "ann@example.org", "wrong", fakeservice::kWrongLoginText},
      {"an unverified address is refused", [](TFakeUser& u) { u.Verified = false; }, "ann@example.org",
       TestPassword, fakeservice::kNotVerifiedText},
      {"an unverified address within its grace signs in",
       [](TFakeUser& u) { u.Verified = false; u.AllowUnverified = true; }, "ann@example.org", TestPassword, ""},
      {"a banned account signs in; its state says the rest", [](TFakeUser& u) { u.Banned = true; },
       "ann@example.org", TestPassword, ""},
  };
  IMyWeb web = CommonMyWeb();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The user is rebuilt before each sign-in, so the rows do not depend on their order.
    ASSERT_TRUE(FAccount->ModifyUser("ann@example.org", Fresh(c.change)));
    SignInAs(c.login, c.password);
    const size_t before = FSoap.Received().size();
    EXPECT_EQ(web->login(), c.expected);
    // One request per row, whatever the answer: a retry after a refusal would raise the count by
    // more than one.
    EXPECT_EQ(FSoap.Received().size(), before + 1);  // refusals are not retried
  }
  EXPECT_TRUE(FSoap.Errors().empty());
}

TEST_F(AccountTest, AccountStateAndQuotasAreWhatTheServiceKeeps) {
  FAccount->AddFile(FAccount->RootId(), "big.bin", std::string(1000, 'x'));
  // The numbers differ from field to field, 11 and 12 for the two size limits for example, so two
  // fields swapped on the way would show.
  FAccount->ModifyUser("ann@example.org", [](fakeservice::TFakeUser& u) {
    u.Premium = true;
    u.Locked = true;
    u.SpaceLimit = 5000;
    u.MaxFileSize = 700;
    u.OwnedSizeLimit = 11;
    u.NotOwnedSizeLimit = 12;
    u.AccountType = 3;
    u.Email = "ann@mail.example.org";
    u.ExpirationDate = "2027-01-31T00:00:00.000Z";
  });
  IMyWeb web = CommonMyWeb();
  EXPECT_EQ(web->login(), "");
  // The same record is filled again further down, so the second call must overwrite what the first
  // one left.
  TAccountInfo info;
  ASSERT_TRUE(web->GetAccountInfo(info));
  EXPECT_TRUE(info.AccountPremium);
  EXPECT_TRUE(info.ActiveUser);
  EXPECT_FALSE(info.BanUser);
  EXPECT_TRUE(info.Locked);
  EXPECT_EQ(info.SpaceLimit, 5000);
  EXPECT_EQ(info.FreeSpace, 4000);  // less the file's bytes
  EXPECT_EQ(info.MaxFileSize, 700);
  EXPECT_EQ(info.OwnedSizeLimit, 11);
  EXPECT_EQ(info.NotOwnedSizeLimit, 12);
  EXPECT_EQ(info.AccountType, 3);
  EXPECT_EQ(info.Email, "ann@mail.example.org");
  EXPECT_EQ(info.Name, "Ann");
  EXPECT_TRUE(info.SyncUser);
  EXPECT_TRUE(info.Verified);
  EXPECT_GT(info.LastLogin.Val, 0.0);  // set by the sign-in
  EXPECT_GT(info.ExpirationDate.Val, 0.0);
  // The single getters must agree with the values of the combined record above.
  EXPECT_EQ(web->getSpaceLimit(), 5000);
  EXPECT_EQ(web->getFreeSpace(), 4000);
  EXPECT_EQ(web->getMaxFileSize(), 700);
  bool err = true;
  EXPECT_TRUE(web->isAccountPremium(err));
  EXPECT_FALSE(err);

  // A removed or banned account still gets its state, so the client can say why.
  FAccount->ModifyUser("ann@example.org", [](fakeservice::TFakeUser& u) {
    u.Active = false;
    u.Banned = true;
    // An explicit value takes the place of the computed one: with 1,000 bytes stored under a limit
    // of 5,000 the result would be 4,000, but 1 is expected below.
    u.FreeSpace = 1;
  });
  ASSERT_TRUE(web->GetAccountInfo(info));
  EXPECT_FALSE(info.ActiveUser);
  EXPECT_TRUE(info.BanUser);
  EXPECT_EQ(info.FreeSpace, 1);
  EXPECT_FALSE(web->isAccountActive(err));
  EXPECT_TRUE(web->isAccountBanned(err));
  // Compares login and password alone, so it stays true for an account that is inactive and
  // banned.
  EXPECT_TRUE(web->isExistsLoginPassword(err));
  SignInAs("ann@example.org", "wrong");
  EXPECT_FALSE(web->isExistsLoginPassword(err));
  // A wrong pair is an answer and not a failure of the call: the result is false and the error
  // flag is clear.
  EXPECT_FALSE(err);
}

TEST_F(AccountTest, SignUpMakesAnAccountOfItsOwnAndRefusesTakenOrBadLogins) {
  IMyWeb web = CommonMyWeb();
  // Gives the default account a folder that the new account must not see when its folders are
  // listed below.
  FAccount->AddFolder(FAccount->RootId(), "Ann's");
  struct Case {
    const char* what;
    std::string login;
    std::string expected;
  };
  // The order matters: the second row finds its address taken because the first one signed it up,
  // and it differs in letter case to show that case does not count.
  const Case cases[] = {
      {"a new address signs up", "bob@example.org", ""},
      {"the same address again is taken", "BOB@example.org", fakeservice::kUserExistsText},
      {"the default account's address is taken", "ann@example.org", fakeservice::kUserExistsText},
      {"a login that is no address is refused", "bob", fakeservice::kEmailAsLoginText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Signs up with the digest, not the plain password; the sign-in below sends the same digest.
    EXPECT_EQ(web->signUp(c.login, TMyProcLinks::passwordToMD5("bob-pw")), c.expected);
  }
  EXPECT_EQ(web->signUpWithName("cy@example.org", "cy-pw", "Cy", "Young"), "");
  // First and last name are kept as one name with a space between them.
  EXPECT_EQ(FAccount->User("cy@example.org")->Name, "Cy Young");

  // The new account signs in with what it signed up with, is not verified
  // yet, and sees none of the other account's folders.
  SignInAs("bob@example.org", TMyProcLinks::passwordToMD5("bob-pw"));
  EXPECT_EQ(web->login(), "");
  TAccountInfo info;
  ASSERT_TRUE(web->GetAccountInfo(info));
  EXPECT_FALSE(info.Verified);
  EXPECT_TRUE(web->verifyEmail());
  auto folders = web->getAllFolders();
  ASSERT_TRUE(folders);
  std::unique_ptr<TMyItem> root = web->getRoot();
  ASSERT_TRUE(root);
  // The new account has a root folder of its own, separate from the one the default account uses.
  EXPECT_NE(root->id, FAccount->RootId());
  // Its own root only.
  ASSERT_EQ(folders->Count(), 1);
  EXPECT_EQ(folders->GetItems(0)->id, root->id);
  EXPECT_EQ(web->changePassword(TMyProcLinks::passwordToMD5("new-pw")), "");
  // The service already holds the new password, while the provider still hands out the old digest,
  // so this sign-in is refused until SignInAs replaces it.
  EXPECT_EQ(web->login(), fakeservice::kWrongLoginText);
  SignInAs("bob@example.org", TMyProcLinks::passwordToMD5("new-pw"));
  EXPECT_EQ(web->login(), "");
}

TEST_F(AccountTest, AWrongPasswordHoldsEveryCallUntilTheUserSignsInAgain) {
  IMyWeb web = CommonMyWeb();
  SignInAs("ann@example.org", "wrong");
  std::atomic<int64_t> result{0};
  // Runs on a thread of its own because the call does not return while a new sign-in is needed; on
  // the test's thread it would block before OnReLoginDone could be reached.
  std::thread caller([&] { result = web->getSpaceLimit(); });
  // Polls for up to 2,000 rounds of at least one millisecond, so the loop ends even if the state
  // is never set and the check below then fails.
  for (int i = 0; i < 2000 && !IsNeededReLogin(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(IsNeededReLogin());
  EXPECT_EQ(CountMessages(MSG_NEED_RELOGIN, 0, rlRelogin), 1u);
  // Still the initial 0: the caller is held and has not come back with a default or an error.
  EXPECT_EQ(result.load(), 0);
  // The right credentials must be in place before OnReLoginDone lets the caller go on, or its next
  // attempt would be refused again.
  SignInAs("ann@example.org", TestPassword);
  OnReLoginDone();
  // The result is read after the join, when the released call has surely finished.
  caller.join();
  // The limit of a default account, 10 GiB, or 10,737,418,240 bytes.
  EXPECT_EQ(result.load(), 10LL << 30);
  // The plain endpoints refuse in the same words.
  SignInAs("ann@example.org", "wrong");
  // This call is made on the test's own thread and returns -1 instead of waiting, yet it sets the
  // same need for a new sign-in.
  EXPECT_EQ(web->getHistoryLastIdEx(FAccount->RootId()), -1);
  EXPECT_TRUE(IsNeededReLogin());
  // Clears that need again, so it does not outlast the test.
  OnReLoginDone();
}

TEST_F(AccountTest, DescriptionsTagsAndPropertiesAreKeptPerItem) {
  IMyWeb web = CommonMyWeb();
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "Photos");
  const int64_t sub = FAccount->AddFolder(folder, "2026");
  const int64_t file = FAccount->AddFile(folder, "a.jpg", "jpeg");
  // The description contains "<", ">" and "&", which have to be escaped in the SOAP message and
  // come back unchanged.
  EXPECT_EQ(web->setFileDescription(file, {"Sea", "blue, water", "At the <sea> & sun", ""}, false, false), "");
  TFileDescription d = web->getFileDescription(file);
  EXPECT_EQ(d.title, "Sea");
  EXPECT_EQ(d.tags, "blue, water");
  EXPECT_EQ(d.description, "At the <sea> & sun");
  // Each of the next calls changes one part. Tags and description are read back together below, to
  // show that neither setter wipes what the other one wrote.
  EXPECT_EQ(web->setFileTags(file, "sun"), "");  // the service echoes what it kept
  EXPECT_EQ(web->setFileDescriptionOnly(file, "Evening"), "");
  EXPECT_EQ(web->setForPublisherOnly(file, true), "");
  // Reporting a finished download is what raises the counter to 1 and sets the time checked below.
  web->downloadFinished(file);
  RFilePropertiesInfo info;
  web->getFilePropertiesInfo(file, info);
  EXPECT_EQ(info.fileID, file);
  EXPECT_EQ(info.Description.tags, "sun");
  EXPECT_EQ(info.Description.description, "Evening");
  EXPECT_TRUE(info.forPublisherOnly);
  EXPECT_EQ(info.timesDownload, 1);
  EXPECT_GT(info.lastDownloadTime.Val, 0.0);

  EXPECT_EQ(web->setDirDescription(folder, "Holidays", false, false), "");
  EXPECT_EQ(web->getDirDescription(folder), "Holidays");
  EXPECT_EQ(web->getDirDescription(sub), "");
  // The last argument carries the text down to subfolders. With false, three lines up, the
  // subfolder's description stayed empty.
  EXPECT_EQ(web->setDirDescription(folder, "All", false, true), "");  // and the folders below
  EXPECT_EQ(web->getDirDescription(sub), "All");

  // An item that does not exist is a final fault: defaults, no retries.
  auto asked = [&] {
    size_t n = 0;
    for (const auto& r : FSoap.Received())
      n += r.Operation == "getFileDescription" || r.Operation == "getFilePropertiesInfo";
    return n;
  };
  const size_t before = asked();
  EXPECT_EQ(web->getFileDescription(file + 100).description, "");
  web->getFilePropertiesInfo(file + 100, info);
  // The record still held the data of the existing file, so -1 shows that a failed call resets it.
  EXPECT_EQ(info.fileID, -1);
  // Two calls, two requests: a fault that says the item does not exist is not tried again.
  EXPECT_EQ(asked(), before + 2);
}

TEST_F(AccountTest, FavouritesAndTheRecycleBinFollowWhatTheUserDoes) {
  IMyWeb web = CommonMyWeb();
  const int64_t root = FAccount->RootId();
  const int64_t a = FAccount->AddFile(root, "a.txt", "a");
  const int64_t b = FAccount->AddFile(root, "b.txt", "b");
  const int64_t dir = FAccount->AddFolder(root, "D");
  const int64_t inner = FAccount->AddFile(dir, "c.txt", "c");
  bool err = true;
  EXPECT_EQ(web->addToFavorites(a), 0);
  EXPECT_EQ(web->addToFavorites(b), 0);
  // Both files were added and one is taken off again, so the list must hold exactly the other one.
  EXPECT_EQ(web->removeFromFavorites(a), 0);
  auto favs = web->getFavorites(err);
  EXPECT_FALSE(err);
  ASSERT_TRUE(favs);
  ASSERT_EQ(favs->Count(), 1);
  EXPECT_EQ(favs->GetItems(0)->id, b);

  EXPECT_TRUE(web->deleteFiles({a, b}));
  EXPECT_TRUE(web->deleteFolder(dir));
  // Takes one of the two deleted files back; a.txt stays in the bin for the count at the end.
  EXPECT_TRUE(web->restoreFiles({b}));
  EXPECT_FALSE(FAccount->Item(b)->Removed);
  EXPECT_TRUE(web->restoreFolders({dir}));
  EXPECT_FALSE(FAccount->Item(dir)->Removed);
  EXPECT_TRUE(web->deleteFolder(dir));
  // The folder has to be in the recycle bin first; the final deletion then removes it together
  // with its contents.
  EXPECT_TRUE(web->deleteFolderFinal(dir));
  EXPECT_FALSE(FAccount->Item(inner));  // gone with its folder
  // Returns how many items were removed. b.txt was restored and the folder is already gone for
  // good, which leaves one.
  EXPECT_EQ(web->emptyRecycleBin(err), 1);  // a.txt
  EXPECT_FALSE(FAccount->Item(a));
  // An empty bin gives 0 and no error.
  EXPECT_EQ(web->emptyRecycleBin(err), 0);
  EXPECT_FALSE(err);
}

// The service holds one item per name in a folder without regard to letter
// case: another computer's new item, move or copy onto a name taken in
// another case is refused as one onto the exact name is.
TEST_F(AccountTest, ANameTakenInAnotherLetterCaseIsRefusedToNewMovedAndCopiedItems) {
  IMyWeb web = CommonMyWeb();
  const int64_t root = FAccount->RootId();
  const int64_t dir = FAccount->AddFolder(root, "D");
  ASSERT_GT(FAccount->AddFile(dir, "a.txt", "here"), 0);
  ASSERT_GT(FAccount->AddFolder(dir, "Sub"), 0);
  // "A.txt" and "sub" are allowed here because the root does not hold these names; the clash
  // arises on the way into dir, which has "a.txt" and "Sub".
  const int64_t file = FAccount->AddFile(root, "A.txt", "moved");
  const int64_t folder = FAccount->AddFolder(root, "sub");
  // A refused addition or copy gives a negative id, a refused move gives false.
  EXPECT_LT(FAccount->AddFile(dir, "A.TXT", "new"), 0);
  EXPECT_LT(FAccount->AddFolder(dir, "SUB"), 0);
  EXPECT_FALSE(FAccount->Move(file, dir));
  EXPECT_FALSE(FAccount->Move(folder, dir));
  EXPECT_LT(FAccount->Copy(file, dir), 0);
  // A computer's move is refused as a rename onto the name is, and so are
  // two items of one name moved together: nothing of the call moves.
  EXPECT_EQ(web->pasteFilesDirs(dir, false, {file}, {}), "Such file already exists");
  EXPECT_EQ(web->pasteFilesDirs(dir, false, {}, {folder}), "Such folder already exists");
  const int64_t other = FAccount->AddFolder(root, "E");
  const int64_t free = FAccount->AddFile(root, "c.txt", "free");
  const int64_t twin = FAccount->AddFile(other, "C.TXT", "twin");
  // "c.txt" and "C.TXT" are both free in the target and clash only with each other. The whole call
  // is refused, so neither file moves, not even the first.
  EXPECT_EQ(web->pasteFilesDirs(dir, false, {free, twin}, {}), "Such file already exists");
  EXPECT_EQ(FAccount->Item(free)->ParentId, root);
  EXPECT_EQ(FAccount->Item(twin)->ParentId, other);
  EXPECT_EQ(FAccount->Item(file)->ParentId, root);
  // Still just "a.txt" and "Sub": none of the refused calls left anything behind.
  EXPECT_EQ(FAccount->Children(dir).size(), 2u);
  // A free name is taken.
  ASSERT_TRUE(web->renameFile(file, "b.txt"));
  // The same item that was refused as "A.txt" goes in under its new name, so the name was the only
  // obstacle.
  EXPECT_TRUE(FAccount->Move(file, dir));
}

// A folder below a deleted one is in the recycle bin with it: nothing is
// moved, made or sent into it.
TEST_F(AccountTest, NothingIsMovedOrMadeInAFolderInTheRecycleBin) {
  IMyWeb web = CommonMyWeb();
  const int64_t root = FAccount->RootId();
  const int64_t file = FAccount->AddFile(root, "a.txt", "a");
  const int64_t dir = FAccount->AddFolder(root, "D");
  const int64_t inner = FAccount->AddFolder(dir, "E");
  EXPECT_TRUE(web->deleteFolder(dir));
  // The inner folder was not deleted itself; it counts as being in the bin because its parent is.
  for (int64_t target : {dir, inner}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(web->pasteFilesDirs(target, false, {file}, {}), "NoSuchDirException");
    EXPECT_EQ(FAccount->Item(file)->ParentId, root);
    EXPECT_LE(web->createNewFolder(target, "F"), 0);
    auto slot = web->simpleUploadStart(target, "n.txt", 3);
    // A refused start still returns a slot; the reason is in its message, so callers must look at
    // that and not only for null.
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->message_, "NoSuchDirException");
  }
  EXPECT_TRUE(FAccount->Children(inner).empty());
  // Restoring the outer folder is enough to make the inner one usable again.
  EXPECT_TRUE(web->restoreFolder(dir));
  EXPECT_EQ(web->pasteFilesDirs(inner, false, {file}, {}), "");
  EXPECT_EQ(FAccount->Item(file)->ParentId, inner);
  EXPECT_GT(web->createNewFolder(inner, "F"), 0);
}

TEST_F(AccountTest, SettingsAreCheckedAppliedAndReadBack) {
  IMyWeb web = CommonMyWeb();
  auto groups = web->getSettingGroups();
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->Count(), 2);
  // The id comes from the first group; the settings below are asked for by that id.
  const int32_t general = groups->GetItems(0)->groupId;
  auto all = web->getAllSettings();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->Count(), 2);

  auto settings = web->getSettings(general);
  ASSERT_TRUE(settings && settings->settings);
  // Both pointers lead into the list owned by settings. The values are changed in place there, and
  // settings is then sent as a whole.
  TMyUserSetting* language = nullptr;
  TMyUserSetting* fixed = nullptr;
  for (int i = 0; i < settings->settings->Count(); ++i) {
    TMyUserSetting* s = settings->settings->GetItems(i);
    if (s->name_ == "language") language = s;
    if (!s->editable) fixed = s;
  }
  ASSERT_TRUE(language && fixed);
  EXPECT_EQ(language->value, "en");
  EXPECT_EQ(language->possibleValues.size(), 3u);

  struct Case {
    const char* what;
    std::string language, fixed;
    size_t errors;
  };
  // Kept aside because the loop overwrites the setting's value, and the rows and the steps after
  // the loop need the original.
  const std::string fixedValue = fixed->value;
  const Case cases[] = {
      {"a value outside the possible ones is refused", "xx", fixedValue, 1},
      {"a setting that cannot be edited keeps its value", "en", fixedValue + "1", 1},
      {"valid values pass", "de", fixedValue, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    language->value = c.language;
    fixed->value = c.fixed;
    auto checked = web->checkSettings(*settings);
    ASSERT_TRUE(checked);
    // The result lists the values that were refused: an empty list means valid, null would mean
    // that the call failed.
    EXPECT_EQ(checked->size(), c.errors);
  }
  // Checking changes nothing; applying does, and only when all is valid.
  EXPECT_EQ(web->getSettings(general)->settings->GetItems(0)->value, "en");
  language->value = "fr";
  fixed->value = fixedValue + "1";
  // "fr" is a possible value, but the other setting is invalid, so the language must stay "en" on
  // the next line: either everything is applied or nothing.
  EXPECT_EQ(web->applySettings(*settings)->size(), 1u);
  EXPECT_EQ(web->getSettings(general)->settings->GetItems(0)->value, "en");
  fixed->value = fixedValue;
  EXPECT_EQ(web->applySettings(*settings)->size(), 0u);
  EXPECT_EQ(web->getSettings(general)->settings->GetItems(0)->value, "fr");
}

namespace {

// Posts one segment the way the upload threads do: the bytes as the body.
std::string PostSegment(const std::string& uploadUrl, int64_t id, int64_t first, const std::string& bytes) {
  const size_t slash = uploadUrl.find('/', uploadUrl.find("://") + 3);
  httplib::Client http(uploadUrl.substr(0, slash));
  // Joined with "&", so the upload address must already carry a query of its own.
  auto res = http.Post(uploadUrl.substr(slash) + "&resumableFileId=" + std::to_string(id) +
                           "&resumableFirstByte=" + std::to_string(first),
                       bytes, "application/octet-stream");
  // Without a reply the text lacks the mark that tests look for, so it reads as a segment that was
  // not stored.
  return res ? res->body : "no reply";
}

}  // namespace

TEST_F(AccountTest, AnUploadIsCompleteOnceEveryByteHasArrivedAndTheFinishGivesItsMd5) {
  IMyWeb web = CommonMyWeb();
  const int64_t root = FAccount->RootId();
  // Announces 10 bytes. They are sent below in two halves, the second half first, to show that the
  // order of segments does not matter.
  auto slot = web->simpleUploadStart(root, "n.txt", 10);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->message_, "");
  const int64_t id = slot->fileId;
  ASSERT_GT(id, 0);
  EXPECT_TRUE(web->uploadStartedFileExists(id));
  EXPECT_EQ(web->getItems(root)->Count(), 0);  // not listed while incomplete
  bool failed = true;
  auto pending = web->getItemInfo(id, true, failed);
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->GetIncomplete());

  EXPECT_NE(PostSegment(slot->uploadUrl, id, 5, "56789").find("savedFilesOrChunks=\"1\""), std::string::npos);
  // Bytes 5 to 9 have arrived, so the gap begins at byte 0 and 5 of the 10 bytes are missing. The
  // MD5 is right, yet the finish is refused for the gap.
  EXPECT_EQ(web->uploadFinishFile(id, "", fakeservice::Md5Hex("0123456789")),
            "File part not transfered at byte 0 totalMissingBytes=5 ");
  auto received = web->getResumableInfo(id);
  ASSERT_TRUE(received);
  ASSERT_EQ(received->Count(), 1);
  EXPECT_EQ(received->GetItems(0)->Start, 5);
  // Start and Finish are both inclusive: five bytes from 5 end at 9.
  EXPECT_EQ(received->GetItems(0)->Finish, 9);
  // Bytes beyond the announced size and unknown uploads are refused.
  EXPECT_EQ(PostSegment(slot->uploadUrl, id, 8, "xyz").find("savedFilesOrChunks=\"1\""), std::string::npos);
  EXPECT_EQ(PostSegment(slot->uploadUrl, id + 50, 0, "x").find("savedFilesOrChunks=\"1\""), std::string::npos);

  PostSegment(slot->uploadUrl, id, 0, "01234");
  // Every byte is there, but only a finish with the content's MD5 ends it.
  EXPECT_TRUE(web->uploadStartedFileExists(id));
  EXPECT_EQ(web->uploadFinishFile(id, "", fakeservice::Md5Hex("other")), "md5 check failed");
  // A finish with the wrong MD5 leaves the upload open, so the right one can still complete it on
  // the next line.
  EXPECT_TRUE(FAccount->Item(id)->Incomplete);
  EXPECT_EQ(web->uploadFinishFile(id, "", fakeservice::Md5Hex("0123456789")), "");
  EXPECT_FALSE(web->uploadStartedFileExists(id));
  EXPECT_EQ(FAccount->Item(id)->Md5, fakeservice::Md5Hex("0123456789"));
  // Finishing a complete file again still compares the MD5; it is not waved through because the
  // file is done.
  EXPECT_EQ(web->uploadFinishFile(id, "", fakeservice::Md5Hex("other")), "md5 check failed");
  auto listed = web->getItems(root);
  ASSERT_EQ(listed->Count(), 1);
  EXPECT_EQ(listed->GetItems(0)->size, 10);
  EXPECT_EQ(FAccount->History().back().Operation, 3);
  // The change is recorded under this client's computer, with the same "name||digest" text that
  // the client can use to skip its own changes.
  EXPECT_EQ(FAccount->History().back().CompId, "ann-pc||" + Desktop().volumeSNMD5);
}

TEST_F(AccountTest, UploadsWithoutSegmentsTakeSuppliedContentOrTheAnnouncedSizeAndMd5) {
  IMyWeb web = CommonMyWeb();
  const int64_t root = FAccount->RootId();
  // A new version whose content a test supplies.
  const int64_t file = FAccount->AddFile(root, "v.txt", "one");
  // Updating an existing file returns that file's own id rather than a new one.
  EXPECT_EQ(web->uploadStartFileUpdate(file, "", 3), file);
  // Four bytes against the announced three are refused, and the upload stays open for the content
  // supplied next.
  EXPECT_FALSE(FAccount->SupplyUploadContent(file, "four"));  // not the announced size
  EXPECT_TRUE(FAccount->SupplyUploadContent(file, "two"));
  EXPECT_EQ(FAccount->Item(file)->Md5, fakeservice::Md5Hex("two"));
  // The former content "one" became a version when the new one was complete.
  EXPECT_EQ(FAccount->Versions(file).size(), 1u);
  // Nothing sent at all: the finish gives the MD5, the start the size.
  const int64_t blind = web->uploadStartFile(root, "b.bin", 1000);
  ASSERT_GT(blind, 0);
  // The MD5 is sent in upper case and kept in lower case, as the comparison two lines below shows.
  EXPECT_EQ(web->uploadFinishFile(blind, "", "0CC175B9C0F1B6A831C399E269772661"), "");
  EXPECT_EQ(FAccount->Item(blind)->Size, 1000);
  EXPECT_EQ(FAccount->Item(blind)->Md5, "0cc175b9c0f1b6a831c399e269772661");
  // A cancelled upload leaves nothing behind.
  const int64_t gone = web->uploadStartFile(root, "c.bin", 5);
  EXPECT_TRUE(web->uploadCancelFile(gone));
  EXPECT_FALSE(FAccount->Item(gone));
  // The first cancel removed the item, so a second one finds nothing and returns false.
  EXPECT_FALSE(web->uploadCancelFile(gone));
}

TEST_F(AccountTest, AnUploadThatCannotFitIsRefusedWithTheServiceMessage) {
  IMyWeb web = CommonMyWeb();
  const int64_t root = FAccount->RootId();
  FAccount->AddFile(root, "taken.txt", "x");
  FAccount->ModifyUser("ann@example.org", [](fakeservice::TFakeUser& u) {
    // "taken.txt" uses one byte, so 999 of the 1,000 are free. The row with 1,000 bytes breaks
    // both limits and gets the message about the largest size, so that limit is checked first.
    u.SpaceLimit = 1000;
    u.MaxFileSize = 500;
  });
  struct Case {
    const char* what;
    int64_t folder;
    std::string name;
    int64_t size;
    std::string message;
  };
  const Case cases[] = {
      {"a file larger than the largest allowed", root, "a", 600, "Maximum file size exceeded"},
      {"a file larger than the free space", root, "a", 1000, "Maximum file size exceeded"},
      {"a folder that does not exist", root + 999, "a", 1, "NoSuchDirException"},
      {"a name already taken", root, "TAKEN.txt", 1, "Such file already exists"},
      {"a file that fits", root, "a", 500, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto slot = web->simpleUploadStart(c.folder, c.name, c.size);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->message_, c.message);
    // A refused start has a message and no address to send to; an accepted one has an address and
    // no message.
    EXPECT_EQ(slot->uploadUrl.empty(), !c.message.empty());
  }
  FAccount->ModifyUser("ann@example.org", [](fakeservice::TFakeUser& u) { u.MaxFileSize = 5000; });
  // 600 bytes would fit into the 999 left by "taken.txt". The refusal comes from the last row's
  // upload: its 500 bytes count from the start although nothing was sent, which leaves 499.
  EXPECT_EQ(web->simpleUploadStart(root, "b", 600)->message_, "Specified folder doesn't have enough free space");
}

TEST_F(AccountTest, AFileIsDownloadedWholeOrInRangesFromItsLink) {
  IMyWeb web = CommonMyWeb();
  const int64_t file = FAccount->AddFile(FAccount->RootId(), "d.txt", "0123456789");
  // The page link, as listings carry it, leads to the direct address of the bytes.
  const std::string page = web->getFileDownloadLink(file);
  auto listed = web->getItems(FAccount->RootId());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->Count(), 1);
  // The listing and the separate call must give the same link.
  EXPECT_EQ(listed->GetItems(0)->downloadLink, page);
  const std::string link = web->getDirectLink(page);
  // Splits the link into host part and path as PostSegment does, skipping the two slashes of the
  // scheme.
  const size_t slash = link.find('/', link.find("://") + 3);
  ASSERT_NE(slash, std::string::npos);
  httplib::Client http(link.substr(0, slash));
  const std::string path = link.substr(slash) + "&dd=0";
  auto head = http.Head(path.c_str());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), "10");
  // Both ends of a range are inclusive, so 2-5 asks for the four bytes "2345", and status 206
  // marks a partial answer.
  auto part = http.Get(path.c_str(), {{"Range", "bytes=2-5"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "2345");
  EXPECT_EQ(http.Get(path.c_str())->body, "0123456789");
  // A file still uploading has no content to give.
  const int64_t pending = web->uploadStartFile(FAccount->RootId(), "p.txt", 3);
  EXPECT_EQ(http.Get(("/download/" + std::to_string(pending)).c_str())->status, 404);
}

TEST_F(AccountTest, SharingAFolderOrAFileGivesMembersRightsAndInvitations) {
  IMyWeb web = CommonMyWeb();
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "Team");
  FAccount->AddFile(folder, "a.txt", "12345");
  const int64_t file = FAccount->AddFile(FAccount->RootId(), "f.txt", "x");
  // The last argument grants write rights; the plain form on the next line grants read rights. The
  // two members below show the difference in Access.
  EXPECT_EQ(web->startSharingForDirEx({"bob@example.org"}, "hi", folder, true), "");
  EXPECT_EQ(web->startSharingForDir({"cy@example.org"}, "hi", folder), "");
  EXPECT_EQ(web->startSharingForFile({"bob@example.org"}, "see", file), "");
  auto members = web->findInvitedMembersForDirectory(folder);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].email, "bob@example.org");
  EXPECT_EQ((*members)[0].Access, 1);  // write
  EXPECT_EQ((*members)[1].Access, 0);  // read
  auto fileInvites = web->findActiveInvitesForFile(file);
  ASSERT_TRUE(fileInvites);
  ASSERT_EQ(fileInvites->size(), 1u);
  EXPECT_EQ((*fileInvites)[0].EntityType, etFile);
  // The invitation exists, but it is addressed to another user than the one signed in, so the
  // answer is the same as for an unknown one.
  EXPECT_EQ(web->acceptInviteForFile((*fileInvites)[0].ID), "Invite not found");  // Bob's to accept
  EXPECT_EQ(web->getSharedDirSize(folder), 5);
  EXPECT_EQ(web->getInvitePermission(folder), 1);  // the owner writes

  // Bob sees the folder with the rights he was given once he accepts.
  FAccount->AddUser([] {
    fakeservice::TFakeUser bob;
    bob.Login = "bob@example.org";
    bob.Password = "bob-pw";
    return bob;
  }());
  SignInAs("bob@example.org", "bob-pw");
  EXPECT_EQ(web->getInvitePermission(folder), 2);  // not accepted yet: access denied
  auto mine = web->getActiveInvitesForUser();
  ASSERT_TRUE(mine);
  for (const RSharedInvite& i : *mine)
    EXPECT_EQ(i.EntityType == etFolder ? web->acceptInviteForDirectory(i.ID) : web->acceptInviteForFile(i.ID), "");
  EXPECT_EQ(web->getInvitePermission(folder), 1);
  SignInAs("ann@example.org", TestPassword);
  // The address is given in another letter case and still matches. The second member is left,
  // hence one below.
  EXPECT_EQ(web->unInviteDirectory({"BOB@example.org"}, folder), "");
  EXPECT_EQ(web->findInvitedMembersForDirectory(folder)->size(), 1u);
}

namespace {

// Fetches an address of the stand-in; status -1 when nothing answered.
std::pair<int, std::string> Fetch(const std::string& url, bool head = false) {
  const size_t slash = url.find('/', url.find("://") + 3);
  httplib::Client http(url.substr(0, slash));
  auto r = head ? http.Head(url.substr(slash)) : http.Get(url.substr(slash));
  if (!r) return {-1, ""};
  // An answer to HEAD has no body, so the announced length is returned in its place, as text.
  return {r->status, head ? r->get_header_value("Content-Length") : r->body};
}

// Links decode through the client as they would in the program.
class LinkDecoding {
 public:
  // Sets a decoder for the whole process. It fetches a client at each call, so it uses the
  // credentials valid at that moment.
  LinkDecoding() {
    TMyProcLinks::SetLinkCodeDecoder([](const std::string& code) { return CommonMyWeb()->decodeId(code); });
  }
  // Runs even when an ASSERT leaves the test early, so a later test does not find a decoder that
  // calls a pool already closed.
  ~LinkDecoding() { TMyProcLinks::SetLinkCodeDecoder(nullptr); }
};

}  // namespace

TEST_F(AccountTest, LinksDecodeCopyIntoAnAccountAndShowPreviewsAndMediaInformation) {
  LinkDecoding decoding;
  IMyWeb web = CommonMyWeb();
  const int64_t root = FAccount->RootId();
  const int64_t album = FAccount->AddFolder(root, "Album");
  const int64_t pic = FAccount->AddFile(album, "sun set.jpg", "JPEG-BYTES");
  const int64_t song = FAccount->AddFile(album, "song.mp3", "ID3");
  const int64_t inbox = FAccount->AddFolder(root, "Inbox");
  const std::string picLink = FAccount->LinkOf(pic), albumLink = FAccount->LinkOf(album);
  std::string damaged = picLink;
  // "/file/" has six characters, so offset 7 is the second character of the code. Flipping the
  // lowest bit turns a digit into its neighbour, '4' into '5', and keeps the link's form intact.
  damaged[damaged.find("/file/") + 7] ^= 1;  // one digit of the code changed

  struct Decode {
    const char* what;
    std::string link;
    bool file;
    int64_t id;  // 0: not decoded
    const char* name;
  };
  const std::vector<Decode> decodes = {
      {"a file link gives the file and its name", picLink, true, pic, "sun set.jpg"},
      {"a folder link gives the folder", albumLink, false, album, "Album"},
      {"a file link read as a folder link has no folder marker", picLink, false, 0, ""},
      {"a damaged code decodes to nothing", damaged, true, 0, ""},
      {"a code of no item decodes to nothing", FAccount->LinkOf(pic + 1000), true, 0, ""},
  };
  for (const Decode& d : decodes) {
    SCOPED_TRACE(d.what);
    int64_t id = 0;
    std::string name, linkName;
    // The result says whether the link was decoded, so id and name are compared only for the rows
    // that expect an item.
    EXPECT_EQ(TMyProcLinks::DecodeURL(d.link, d.file, id, name, linkName), d.id != 0);
    if (d.id) {
      EXPECT_EQ(id, d.id);
      EXPECT_EQ(name, d.name);
    }
  }

  // A linked file or folder is copied into the caller's folder.
  const std::string fileCopy = web->addToMyAccount(inbox, picLink);
  ASSERT_EQ(FAccount->Children(inbox).size(), 1u);
  // On success the answer is the id of the new copy as text; "0" stands for each of the refusals
  // below.
  EXPECT_EQ(fileCopy, std::to_string(FAccount->Children(inbox)[0].Id));
  const std::string folderCopy = web->addToMyAccount(inbox, albumLink);
  ASSERT_NE(folderCopy, "0");
  // The folder is copied with its contents, here the picture and the song.
  EXPECT_EQ(FAccount->Children(std::stoll(folderCopy)).size(), 2u);
  EXPECT_EQ(web->addToMyAccount(inbox, damaged), "0");
  EXPECT_EQ(web->addToMyAccount(inbox, picLink), "0");       // the name is taken now
  EXPECT_EQ(web->addToMyAccount(album + 1000, picLink), "0");  // no such folder
  EXPECT_EQ(web->addToMyAccount(pic, picLink), "0");         // a file is no folder

  // Previews: a picture shows itself, another file a small picture.
  EXPECT_EQ(Fetch(web->getPreviewLink(pic)), std::make_pair(200, std::string("JPEG-BYTES")));
  const std::string other = Fetch(web->getPreviewLink(song)).second;
  // A PNG file starts with one byte followed by the letters "PNG", so the check begins at position
  // 1.
  EXPECT_EQ(other.substr(1, 3), "PNG");
  EXPECT_EQ(web->getPreviewLink(album), "");  // folders and missing files have none
  EXPECT_EQ(web->getPreviewLink(pic + 1000), "");
  // The link is taken while the file exists, because a missing file no longer gets one. It must
  // stop working once the file is deleted.
  std::string gone = web->getPreviewLink(song);
  FAccount->Delete(song);
  EXPECT_EQ(Fetch(gone).first, 404);
  // "/preview/" has nine characters, so this changes the first character after it; the altered
  // link must not lead to another item.
  gone[gone.find("/preview/") + 9] ^= 1;
  EXPECT_EQ(Fetch(gone).first, 404);

  // Media information as seeded; a file without it is empty.
  FAccount->SetExifInfo(pic, {"2026:12:01 10:00:00", "Cam", "X1", "600", "800"});
  fakeservice::TFakeAccount::TMp3 tune;
  tune.Artist = "Band";
  tune.Length = 181;
  tune.PreciseLength = 180.5f;
  // Stored on the picture too: the service keeps what was seeded and does not go by the file's
  // type, so one item can serve both checks.
  FAccount->SetMp3Info(pic, tune);
  auto exif = web->getExifFileInfo(picLink);
  ASSERT_TRUE(exif);
  EXPECT_FALSE(exif->empty);
  EXPECT_EQ(exif->fileId, pic);
  // The seed lists 600 before 800, and the text puts the width first, so 800x600 shows that the
  // two were not swapped.
  EXPECT_EQ(exif->make + "/" + exif->model + "/" + exif->width + "x" + exif->heigth, "Cam/X1/800x600");
  auto mp3 = web->getMp3FileInfo(picLink);
  ASSERT_TRUE(mp3);
  EXPECT_EQ(mp3->artist, "Band");
  EXPECT_FLOAT_EQ(mp3->preciseLength, 180.5f);
  auto none = web->getExifFileInfo(FAccount->LinkOf(FAccount->AddFile(root, "plain.txt", "x")));
  ASSERT_TRUE(none);
  // A file without information gives a record marked as empty, whereas a link that cannot be
  // decoded gives null.
  EXPECT_TRUE(none->empty);
  EXPECT_EQ(web->getMp3FileInfo(damaged), nullptr);
  RFilePropertiesInfo info;
  web->getFilePropertiesInfo(pic, info);
  EXPECT_EQ(info.exifInfo.make, "Cam");
  EXPECT_EQ(info.mp3Info.length, 181);

  TReportAbuse report;
  report.isAbuse = true;
  report.link = picLink;
  report.description = "not mine";
  EXPECT_EQ(web->reportAbuse(report), "");
  const auto reports = FAccount->AbuseReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].IsAbuse);
  EXPECT_EQ(reports[0].Link, picLink);
  EXPECT_EQ(reports[0].Description, "not mine");
  // The report does not name its sender; the service takes the login from the credentials of the
  // call.
  EXPECT_EQ(reports[0].Login, "ann@example.org");
}

TEST_F(AccountTest, ToolsAndDescriptionsComeFromTheServiceSettings) {
  // Needed by GetFileId below, which has to decode the tool's link through the client.
  LinkDecoding decoding;
  IMyWeb web = CommonMyWeb();
  // Nothing offered yet: the update check reads an empty version.
  EXPECT_EQ(web->getToolVersion("MAC", "UPDATER_SYNC"), "");
  EXPECT_EQ(web->getToolUrl("MAC", "UPDATER_SYNC"), "");
  EXPECT_EQ(web->getOperationDescriptions(), nullptr);
  EXPECT_EQ(web->getCurrentUploaderVersion(), 0);

  const std::string archive(3000, 'z');
  const int64_t id = FAccount->SetTool("MAC", "UPDATER_SYNC", "2.1.0", archive);
  FAccount->SetUploaderVersion(42);
  FAccount->SetOperationDescriptions({"upload", "download"});
  EXPECT_EQ(web->getToolVersion("MAC", "UPDATER_SYNC"), "2.1.0");
  // Tools are kept per platform, so the one stored for "MAC" is not found under "WIN".
  EXPECT_EQ(web->getToolVersion("WIN", "UPDATER_SYNC"), "");
  const std::string url = web->getToolUrl("MAC", "UPDATER_SYNC");
  EXPECT_EQ(TMyProcLinks::GetFileId(url), id);
  // The HEAD request reports the 3,000 bytes of the archive, and the GET after it must return the
  // same bytes in full.
  EXPECT_EQ(Fetch(url, true), std::make_pair(200, std::string("3000")));
  EXPECT_EQ(Fetch(url), std::make_pair(200, archive));
  // The archive's size and MD5 as the service reports them for its id.
  bool err = true;
  auto item = web->getFileInfo(id, err);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->size, 3000);
  EXPECT_EQ(item->md5, fakeservice::Md5Hex(archive));
  // The archive is no user's: it shows in no listing and no history.
  EXPECT_EQ(FAccount->History().size(), 0u);
  auto folders = web->getAllFolders();
  ASSERT_TRUE(folders);
  ASSERT_EQ(folders->Count(), 1);
  // The single folder is the user's root, so storing a tool made no folder visible to the user.
  EXPECT_EQ(folders->GetItems(0)->id, FAccount->RootId());

  auto tools = web->getToolList();
  ASSERT_TRUE(tools);
  EXPECT_EQ(*tools, std::vector<std::string>{"UPDATER_SYNC"});
  EXPECT_EQ(web->getCurrentUploaderVersion(), 42);
  auto descriptions = web->getOperationDescriptions();
  ASSERT_TRUE(descriptions);
  EXPECT_EQ(*descriptions, (std::vector<std::string>{"upload", "download"}));
}

TEST_F(AccountTest, SyncMarksAreKeptPerUserAndTheHistoryOfAFolderReachesIntoItsSubFolders) {
  IMyWeb web = CommonMyWeb();
  const int64_t root = FAccount->RootId();
  const int64_t work = FAccount->AddFolder(root, "Work");
  const int64_t sub = FAccount->AddFolder(work, "Sub");
  const int64_t file = FAccount->AddFile(sub, "a.txt", "a");
  // Lies beside the folder whose history is asked for, so it must be missing from the four entries
  // counted below.
  FAccount->AddFile(root, "elsewhere.txt", "b");
  fakeservice::TFakeUser bob;
  bob.Login = "bob@example.org";
  bob.Password = "bob-pw";
  const int64_t bobRoot = FAccount->AddUser(bob);
  const int64_t bobFile = FAccount->AddFile(bobRoot, "b.txt", "b");

  // Calls are kept as functions and run in the loop, so they act in the order of the rows; the
  // second row relies on the first.
  struct Mark {
    const char* what;
    std::function<bool()> call;
    bool ok;
  };
  const std::vector<Mark> marks = {
      {"an own folder is marked", [&] { return web->markSynchronized(work); }, true},
      {"marking it again keeps one mark", [&] { return web->markSynchronized(work); }, true},
      {"another user's folder is refused", [&] { return web->markSynchronized(bobRoot); }, false},
      {"a file is no folder", [&] { return web->markSynchronized(file); }, false},
      {"an own file's sync is reported", [&] { return web->syncFinished(file); }, true},
      {"another user's file is refused", [&] { return web->syncFinished(bobFile); }, false},
      {"an unknown file is refused", [&] { return web->syncFinished(file + 1000); }, false},
  };
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.what);
    EXPECT_EQ(m.call(), m.ok);
  }
  const auto ann = FAccount->User("ann@example.org");
  // One entry although the folder was marked twice, and none for the refused rows.
  EXPECT_EQ(ann->SynchronizedFolders, std::vector<int64_t>{work});
  EXPECT_EQ(ann->FinishedSyncs, std::vector<int64_t>{file});
  EXPECT_TRUE(FAccount->User("bob@example.org")->SynchronizedFolders.empty());

  // Done directly in the account, after the marks, so the rename is the last of the four changes.
  FAccount->Rename(file, "b.txt");
  bool err = true;
  auto history = web->getHistory(work, err);
  EXPECT_FALSE(err);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->Count(), 4);  // Work, Sub and a.txt made, a.txt renamed; not what lies beside Work
  EXPECT_EQ(history->GetItems(0)->fileID, work);
  EXPECT_EQ(history->GetItems(1)->fileID, sub);
  EXPECT_EQ(history->GetItems(3)->fileID, file);
  EXPECT_EQ(history->GetItems(3)->Operation, shtoRename);
  // Another user's folder gives null with a clear error flag: the refusal is a final answer, not a
  // failed call.
  EXPECT_EQ(web->getHistory(bobRoot, err), nullptr);
  EXPECT_FALSE(err);  // refused by the service: no retries
}

namespace {

// What a call gave back, or the text of the fault it raised.
std::string Outcome(const std::function<std::string()>& call) {
  // Some refusals come back as a value and others are raised by the client. Turning both into text
  // lets one table compare them.
  try {
    return call();
  } catch (const std::exception& e) {
    // The prefix keeps a raised fault apart from a call that returned the same words.
    return std::string("raised: ") + e.what();
  }
}

std::string Str(bool v) { return v ? "true" : "false"; }
std::string Some(bool present) { return present ? "some" : "none"; }

void AddBob(fakeservice::TFakeAccount& account) {
  fakeservice::TFakeUser bob;
  bob.Login = "bob@example.org";
  bob.Password = "bob-pw";
  account.AddUser(bob);
}

// Takes the list over and frees it on return. Null gives "none" and an empty list gives an empty
// text, so a refused listing cannot pass for an empty folder.
std::string Names(std::unique_ptr<TMyList<TMyItem>> items) {
  if (!items) return "none";
  std::string out;
  for (int i = 0; i < items->Count(); ++i)
    out += (out.empty() ? "" : ",") + items->GetItems(i)->name + (items->GetItems(i)->shared ? "(shared)" : "");
  return out;
}

}  // namespace

TEST_F(AccountTest, FolderSharingRoundTripsAndWhatAMemberSees) {
  IMyWeb web = CommonMyWeb();
  const int64_t root = FAccount->RootId();
  const int64_t team = FAccount->AddFolder(root, "Team");
  const int64_t other = FAccount->AddFolder(root, "Other");
  const int64_t file = FAccount->AddFile(team, "a.txt", "12345");
  AddBob(*FAccount);

  // Never set: unshared defaults.
  auto props = web->getFolderSharingProperties(team);
  ASSERT_TRUE(props);
  EXPECT_EQ(props->ShareMode, 0);
  EXPECT_EQ(props->Access, 0);
  auto perms = web->getFolderPermissions(team);
  ASSERT_TRUE(perms);
  EXPECT_EQ(perms->FolderID, team);
  EXPECT_FALSE(perms->HasInvites);

  // Shared by its link, visitors writing, with a password and a subdomain.
  TFolderProperties link;
  link.ShareMode = 1;
  link.Access = 1;
  link.Password = "open-sesame";
  link.SubDomain = "team";
  std::string error = "x";
  // The result comes back through error, which was set to "x" before so that the empty text must
  // have been written by the call.
  web->setFolderSharingProperties(team, link, error);
  EXPECT_EQ(error, "");
  props = web->getFolderSharingProperties(team);
  ASSERT_TRUE(props);
  EXPECT_EQ(props->ShareMode, 1);
  EXPECT_EQ(props->Access, 1);
  EXPECT_TRUE(props->HasPassword);
  EXPECT_EQ(props->Password, "") << "the password's text is not kept";
  EXPECT_EQ(props->SubDomain, "team");
  // The mark follows the sharing by link: it appears on this folder only and is gone again once
  // the folder is private.
  EXPECT_EQ(Names(web->getItems(root)), "Team(shared),Other");

  // Subdomains: free, this folder's own, another folder's, not a host label.
  const struct {
    int64_t folder;
    std::string name;
    bool free;
  } names[] = {{other, "docs", true}, {team, "TEAM", true}, {other, "team", false}, {other, "-team", false},
               {other, "a.b", false}, {other, std::string(64, 'a'), false}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(web->checkSubdomain(n.folder, n.name).empty(), n.free);
  }
  TFolderProperties taken;
  taken.ShareMode = 1;
  taken.SubDomain = "Team";
  web->setFolderSharingProperties(other, taken, error);
  // "Team" collides with "team" because subdomains are compared without regard to case. The next
  // call is refused for the same reason but answers with a plain "Error".
  EXPECT_EQ(error, "Subdomain is already in use");
  EXPECT_EQ(web->setFolderPermissions(other, taken), "Error");
  EXPECT_FALSE(FAccount->Item(other)->Shared);

  // A stranger reaches the folder only through its link, password and subdomain.
  SignInAs("bob@example.org", "bob-pw");
  EXPECT_EQ(web->getItems(team), nullptr);
  EXPECT_EQ(web->getFolderSharingProperties(team), nullptr);  // the owner's only
  EXPECT_EQ(web->setFolderPermissions(team, TFolderProperties()), "Error");
  // The results are 2 for no access, 1 for write and 0 for read.
  EXPECT_EQ(web->checkSharedDirAccess(team, "", ""), 2);
  EXPECT_EQ(web->checkSharedDirAccess(team, "wrong", ""), 2);
  // A subdomain that is given must match even when the password is right. An empty one is not held
  // against the visitor, as the listing below with the password alone shows.
  EXPECT_EQ(web->checkSharedDirAccess(team, "open-sesame", "elsewhere"), 2);
  EXPECT_EQ(web->checkSharedDirAccess(team, "open-sesame", "team"), 1);
  EXPECT_EQ(web->getSharedDirItems(team, "wrong", ""), nullptr);
  EXPECT_EQ(Names(web->getSharedDirItems(team, "open-sesame", "")), "a.txt");

  // The owner makes it private and invites Bob to read.
  SignInAs("ann@example.org", TestPassword);
  TFolderProperties closed;
  closed.ShareMode = 0;
  closed.Access = 0;
  // Making the folder private also drops its password and frees its subdomain, which the checks
  // below confirm.
  EXPECT_EQ(web->setFolderPermissions(team, closed), "");
  EXPECT_EQ(web->startSharingForDir({"bob@example.org"}, "hi", team), "");
  perms = web->getFolderPermissions(team);
  ASSERT_TRUE(perms);
  EXPECT_EQ(perms->ShareMode, 0);
  EXPECT_EQ(perms->Access, 0);
  EXPECT_EQ(perms->Password, "");
  EXPECT_TRUE(perms->HasInvites);
  EXPECT_EQ(Names(web->getItems(root)), "Team,Other");
  EXPECT_EQ(web->checkSubdomain(other, "team"), "");  // released

  SignInAs("bob@example.org", "bob-pw");
  // The old password no longer opens the folder, and an invitation grants nothing before it is
  // accepted.
  EXPECT_EQ(web->checkSharedDirAccess(team, "open-sesame", ""), 2);  // not until he accepts
  auto mine = web->getActiveInvitesForUser();
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ(web->acceptInviteForDirectory((*mine)[0].ID), "");
  EXPECT_EQ(Names(web->getItems(team)), "a.txt");
  EXPECT_EQ(web->checkSharedDirAccess(team, "", ""), 0);
  // A member who may read but not write gets a raised fault, unlike a stranger, for whom the item
  // is simply not found.
  EXPECT_EQ(Outcome([&] { return std::to_string(web->renameFile(file, "b.txt")); }), "raised: Permission denied");

  // Write rights let him change what the folder holds, never the folder itself.
  SignInAs("ann@example.org", TestPassword);
  auto members = web->findInvitedMembersForDirectory(team);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 1u);
  (*members)[0].Access = 1;
  // Sends the edited list back. The same list is used again further down to withdraw the member,
  // so it must stay alive until then.
  EXPECT_TRUE(web->setInvitesPermissions(team, members.get()));
  std::vector<RInvitedMember> unknown(1);
  unknown[0].email = "eve@example.org";
  // An address that was never invited is refused; this call changes rights but does not invite.
  EXPECT_FALSE(web->setInvitesPermissions(team, &unknown));
  SignInAs("bob@example.org", "bob-pw");
  EXPECT_EQ(web->checkSharedDirAccess(team, "", ""), 1);
  EXPECT_TRUE(web->renameFile(file, "b.txt"));
  EXPECT_GT(web->createNewFolder(team, "Bob's"), 0);
  EXPECT_EQ(Outcome([&] { return std::to_string(web->renameFolder(team, "Mine")); }), "raised: Permission denied");
  // Write rights do not include inviting others; that stays with the owner.
  EXPECT_EQ(web->startSharingForDir({"cy@example.org"}, "hi", team), "Access denied");

  // Withdrawn through the members' rights: gone for him again.
  SignInAs("ann@example.org", TestPassword);
  (*members)[0].status = seisUninvited;
  EXPECT_TRUE(web->setInvitesPermissions(team, members.get()));
  SignInAs("bob@example.org", "bob-pw");
  EXPECT_EQ(web->getItems(team), nullptr);
  // The owner's name is still there, so the refused rename by the member had no effect.
  EXPECT_EQ(FAccount->Item(team)->Name, "Team");
  EXPECT_TRUE(FSoap.Errors().empty());
}

TEST_F(AccountTest, ItemsByIdAreRefusedToWhoeverMayNotReachThem) {
  IMyWeb web = CommonMyWeb();
  const int64_t team = FAccount->AddFolder(FAccount->RootId(), "Team");
  const int64_t file = FAccount->AddFile(team, "a.txt", "12345");
  const int64_t secret = FAccount->AddFile(FAccount->RootId(), "secret.txt", "x");
  AddBob(*FAccount);
  EXPECT_EQ(web->startSharingForDir({"bob@example.org"}, "read only", team), "");
  SignInAs("bob@example.org", "bob-pw");
  const int64_t bobRoot = FAccount->User("bob@example.org")->RootId;
  const int64_t bobs = FAccount->AddFile(bobRoot, "bob.txt", "b");
  // Read before the table runs, while the invitation is still open; its id is needed for the
  // switch from stranger to reader.
  auto invites = web->getActiveInvitesForUser();
  ASSERT_TRUE(invites && invites->size() == 1u);
  const int64_t inviteId = (*invites)[0].ID;

  // One call with two expected outcomes, since the loop below runs the table twice. Strangers are
  // told that the item does not exist, readers that they lack the rights.
  struct Row {
    const char* what;
    std::function<std::string()> call;
    std::string stranger;  // before Bob accepts
    std::string reader;    // once he accepted read rights
  };
  // Declared outside the rows because their lambdas capture it by reference as the output flag of
  // getItemInfo.
  bool failed = false;
  const Row rows[] = {
      {"read an item", [&] { return Some(web->getItemInfo(file, true, failed) != nullptr); }, "none", "some"},
      {"list a folder", [&] { return Names(web->getItems(team)); }, "none", "a.txt"},
      {"read a file of the owner's own", [&] { return Some(web->getItemInfo(secret, true, failed) != nullptr); },
       "none", "none"},
      {"rename", [&] { return Str(web->renameFile(file, "b.txt")); }, "false", "raised: Permission denied"},
      {"delete", [&] { return Str(web->deleteFile(file)); }, "false", "raised: Permission denied"},
      {"move into his own root", [&] { return web->pasteFilesDirs(bobRoot, false, {file}, {}); }, "File not found",
       "raised: Permission denied"},
      {"move his own into the folder", [&] { return web->pasteFilesDirs(team, false, {bobs}, {}); },
       "NoSuchDirException", "raised: Permission denied"},
      {"start an upload into the folder",
       [&] { return web->simpleUploadStart(team, "n.txt", 3)->message_; }, "NoSuchDirException",
       "You don't have rights to upload to specified folder"},
      {"describe the file", [&] { return web->setFileDescriptionOnly(file, "mine"); }, "File not found",
       "Access denied"},
  };
  // The stranger's round comes first, because accepting changes the account for the rest of the
  // test. The rows can be repeated since no call in them may change anything.
  for (bool accepted : {false, true}) {
    if (accepted) {
      EXPECT_EQ(web->acceptInviteForDirectory(inviteId), "");
    }
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + (accepted ? " (reader)" : " (stranger)"));
      EXPECT_EQ(Outcome(r.call), accepted ? r.reader : r.stranger);
    }
  }
  // Nothing was changed by the refused calls.
  EXPECT_EQ(FAccount->Item(file)->Name, "a.txt");
  EXPECT_EQ(FAccount->Item(file)->ParentId, team);
  EXPECT_FALSE(FAccount->Item(file)->Removed);
  // Counts what the folder holds, so a moved file or a started upload that slipped through would
  // show here.
  EXPECT_EQ(FAccount->Children(team).size(), 1u);
  EXPECT_EQ(FAccount->Item(file)->Description, "");
  EXPECT_TRUE(FSoap.Errors().empty());
}
