/*
 * Runs the client's folder model against a fake service that holds a real account in a temporary
 * directory. Tests prepare folders and files through FAccount, act through TMyDir or the paste
 * buffer, and then compare both sides: the service's items and the folders loaded in the account's
 * list. Work runs on threads whose end handlers arrive through the main queue, so a test either
 * asks the call to wait or pumps that queue. Error boxes and status messages are recorded and
 * checked as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "foundation/uFileType.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uTypes.h"
#include "model/uAccount.h"
#include "model/uAccountBuffer.h"
#include "model/uAccountList.h"
#include "model/uMyDir.h"
#include "records/uMyItem.h"
#include "platform/MainThread.h"
#include "service/uMyWeb.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/ScriptedUserInterface.h"

// The folder model against the stand-in's account.
class DirsServiceTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    CreateFileTypes();
    FAccount = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
    InitMyWebPool(20);
    Runtime().Account.Set(std::make_unique<TAccount>());
  }
  void TearDown() override {
    // Takes down what SetUp built, the web pool first. The data directory is removed only after
    // the service that uses it has stopped.
    DoneMyWebPool();
    FSoap.Stop();
    std::filesystem::remove_all(FAccount->DataDir());
    FreeFileTypes();
    FrameFixture::TearDown();
  }

  TAccountList& List() { return *Account().List; }
  // The loaded folder of an id (the first one), or none.
  TMyDirPtr Dir(int64_t id) {
    int index = -1;
    return List().GetMyDirById(id, index);
  }
  // Puts a bare root folder into the loaded list, with an id but no name and nothing listed yet.
  // Each call adds one more entry, which the tests that count Dirs rely on.
  TMyDirPtr Root() {
    auto root = std::make_shared<TMyDir>();
    root->id = FAccount->RootId();
    List().Dirs.Add(root);
    return root;
  }
  // Looks only at loaded folders, so files never appear, and sorts the names because the order in
  // the list is not what the tests are about.
  std::vector<std::string> ChildNames(int64_t parentId) {
    std::vector<std::string> names;
    for (const TMyDirPtr& d : List().Dirs.Snapshot())
      if (d->parentId == parentId) names.push_back(d->name);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Pastes the buffer into target and waits for the end handler; the paste's result text.
  std::string PasteAndWait(const TMyDirPtr& target) {
    bool ended = false;
    std::string result;
    // The end handler runs while the queue is pumped below. It writes to locals of this function,
    // so the function must not return before the handler has run, and it copies the text while the
    // thread object is at hand.
    EXPECT_TRUE(Account().Buffer->Paste(target, [&](platform::TThread* t) {
      result = static_cast<TPasteItemsThread*>(t)->resultText;
      ended = true;
    }));
    EXPECT_TRUE(platform::ProcessMainQueueUntil([&] { return ended; }));
    return result;
  }

  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    for (const RMessageDlg& box : FUi->Dialogs()) boxes.push_back(box.Caption + "|" + box.Text);
    return boxes;
  }

  TScopedUserInterface FUi;
};

TEST_F(DirsServiceTest, ListingAFolderTwiceKeepsOneEntryPerSubfolder) {
  const int64_t root = FAccount->RootId();
  FAccount->AddFolder(root, "Docs");
  const int64_t photos = FAccount->AddFolder(root, "Photos");
  FAccount->AddFile(root, "notes.txt", "n");
  TMyDirPtr dir = Root();
  // Set to something other than sbNone, so the check below can see that the listing resets it.
  dir->sortBy = sbName;

  dir->Update(true, true);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Docs", "Photos"}));
  EXPECT_TRUE(dir->isDownloaded);
  EXPECT_EQ(dir->sortBy, sbNone);

  // One folder goes and one comes between the listings. The second listing must drop Photos and
  // add Music while Docs stays a single entry.
  FAccount->Delete(photos);
  FAccount->AddFolder(root, "Music");
  dir->Update(true, true);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Docs", "Music"}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(CountMessages(MSG_SET_PROCESSING_STATUS, pfsGetFolderItems, 1), 0u);  // silent
}

TEST_F(DirsServiceTest, ListingTheBinOrTheFavouritesLeavesTheLoadedFolders) {
  const int64_t trashed = FAccount->AddFolder(FAccount->RootId(), "Old");
  // The deleted folder lies in the bin, so listing the bin returns a folder that could wrongly
  // join the loaded ones.
  FAccount->Delete(trashed);
  Root();
  for (int64_t special : {RecycleBinDirId, FavoritesDirId}) {
    auto dir = std::make_shared<TMyDir>();
    dir->id = special;
    dir->Update(true, true);
    EXPECT_TRUE(dir->isDownloaded) << special;
    // The one entry is the folder added by Root(); neither listing may add to it or remove it.
    EXPECT_EQ(List().Dirs.Count(), 1) << special;
  }
}

TEST_F(DirsServiceTest, AFailedListingShowsItsErrorAndTheStatusComesAndGoes) {
  const int64_t gone = FAccount->AddFolder(FAccount->RootId(), "Gone");
  FAccount->Delete(gone);
  auto dir = std::make_shared<TMyDir>();
  dir->id = gone;
  // Makes the failing folder the shown one. Page 4 is set so that the return to page 1 can be
  // seen.
  Account().currentDirId = gone;
  dir->page = 4;

  dir->Update(false, true);
  EXPECT_FALSE(dir->isDownloaded);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Update folder error|Unable to get folder content"}));
  EXPECT_EQ(CountMessages(MSG_SET_PROCESSING_STATUS, pfsGetFolderItems, 1), 1u);
  EXPECT_EQ(CountMessages(MSG_SET_PROCESSING_STATUS, 0, 0), 1u);
  EXPECT_EQ(dir->page, 1);  // the shown folder starts again at its first page
}

TEST_F(DirsServiceTest, CreatingAFolder) {
  const int64_t root = FAccount->RootId();
  TMyDirPtr parent = Root();

  // The second argument asks for a shared folder and the third makes the call wait. Only a waiting
  // call can return the new id.
  const int64_t id = parent->StartCreateFolder("New", false, true);
  ASSERT_GT(id, 0);
  EXPECT_EQ(FAccount->Item(id)->Name, "New");
  TMyDirPtr made = Dir(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->parentId, root);
  EXPECT_TRUE(made->isDownloaded);

  // Without waiting the result is 0 though the folder comes.
  EXPECT_EQ(parent->StartCreateFolder("Later", false, false), 0);
  // The count of running create threads falls to 0 once the folder has been made, and pumping the
  // main queue meanwhile lets its end handler run.
  EXPECT_TRUE(platform::ProcessMainQueueUntil([] { return ThreadCount().CreateFolder == 0; }));
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Later", "New"}));
  // A caller without a folder gets 0 and nothing is made.
  EXPECT_EQ(TMyDir::StartCreateFolder(nullptr, "Orphan", false, true), 0);
  EXPECT_EQ(FAccount->Children(root).size(), 2u);

  // A shared folder: the loaded folder shows it once the service took it.
  FSoap.SetReturn("setFolderSharingProperties", "");
  const int64_t sharedId = parent->StartCreateFolder("Team", true, true);
  ASSERT_GT(sharedId, 0);
  ASSERT_NE(Dir(sharedId), nullptr);
  EXPECT_TRUE(Dir(sharedId)->shared);
  // The text returned is the service's refusal, where an empty one meant success. The folder
  // itself has been created by then, so the call still gives its id and only the shared mark is
  // missing.
  FSoap.SetReturn("setFolderSharingProperties", "Not allowed");
  const int64_t refusedId = parent->StartCreateFolder("Closed", true, true);
  ASSERT_GT(refusedId, 0);
  EXPECT_FALSE(Dir(refusedId)->shared);
}

TEST_F(DirsServiceTest, AFolderTheServiceRefusesLeavesItsReason) {
  const struct {
    bool withParent;
    const char* name;
    const char* resultText;
  } cases[] = {{true, "Twice", "Unable to create folder on server"}, {false, "Orphan", ""}};
  TMyDirPtr parent = Root();
  FAccount->AddFolder(FAccount->RootId(), "Twice");
  for (const auto& c : cases) {
    // Runs the thread object directly instead of through StartCreateFolder, so its result text and
    // id can be read after WaitFor. A name already taken gives a message, while a missing parent
    // leaves the text empty; neither gives an id.
    TCreateFolderThread thread(c.withParent ? parent : nullptr);
    thread.dirName = c.name;
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.resultText, c.resultText) << c.name;
    EXPECT_LE(thread.id, 0) << c.name;
  }
  EXPECT_EQ(List().Dirs.Count(), 1);
}

TEST_F(DirsServiceTest, PastingMovesOrCopiesTheBuffersItems) {
  const int64_t root = FAccount->RootId();
  const int64_t from = FAccount->AddFolder(root, "From");
  const int64_t to = FAccount->AddFolder(root, "To");
  const int64_t file = FAccount->AddFile(from, "a.txt", "alpha");
  const int64_t sub = FAccount->AddFolder(from, "Sub");
  FAccount->AddFile(sub, "b.txt", "beta");
  TMyDirPtr root_ = Root();
  root_->Update(true, true);
  TAccountBuffer& buffer = *Account().Buffer;

  // Copy: the originals stay, the copies (with the folder's content) come,
  // the target is listed and the buffer is kept.
  for (const auto& [id, isFile] : {std::pair<int64_t, bool>{file, true}, {sub, false}}) {
    TMyItem item;
    item.id = id;
    item.isFile = isFile;
    buffer.Add(item);
  }
  buffer.FromDir = Dir(from);
  buffer.makeCopy = true;
  EXPECT_EQ(PasteAndWait(Dir(to)), "");
  std::vector<std::string> copied;
  for (const auto& i : FAccount->Children(to)) copied.push_back(i.Name);
  std::sort(copied.begin(), copied.end());
  // The sort goes by character code, which puts the capital S before the small a.
  EXPECT_EQ(copied, (std::vector<std::string>{"Sub", "a.txt"}));
  EXPECT_EQ(FAccount->Children(from).size(), 2u);
  // Only the folder shows up here, as a.txt is a file and the loaded list holds folders.
  EXPECT_EQ(ChildNames(to), (std::vector<std::string>{"Sub"}));
  EXPECT_TRUE(Dir(to)->isDownloaded);
  EXPECT_EQ(buffer.Items.Count(), 2);

  // Cut: the items move on the service and the buffer empties.
  const int64_t elsewhere = FAccount->AddFolder(root, "Elsewhere");
  // Lists the root again so that the new folder is loaded; Dir(elsewhere) would find nothing
  // otherwise.
  root_->Update(true, true);
  // The copy left both items in the buffer, so the same two are now moved from their original
  // folder without being added again.
  buffer.makeCopy = false;
  EXPECT_EQ(PasteAndWait(Dir(elsewhere)), "");
  EXPECT_EQ(FAccount->Item(file)->ParentId, elsewhere);
  EXPECT_EQ(FAccount->Item(sub)->ParentId, elsewhere);
  EXPECT_TRUE(FAccount->Children(from).empty());
  EXPECT_EQ(buffer.Items.Count(), 0);
  EXPECT_EQ(CountMessages(MSG_SET_PROCESSING_STATUS, pfsCopyItems, 1), 1u);
  EXPECT_EQ(CountMessages(MSG_SET_PROCESSING_STATUS, pfsMoveItems, 1), 1u);
}

TEST_F(DirsServiceTest, APasteTheServiceRefusesReportsWhy) {
  const int64_t file = FAccount->AddFile(FAccount->RootId(), "a.txt", "alpha");
  TMyItem item;
  item.id = file;
  Account().Buffer->Add(item);
  Account().Buffer->makeCopy = false;
  FSoap.SetFault("pasteFilesDirs", "Permission denied");
  auto target = std::make_shared<TMyDir>();
  // An id that this test neither creates on the service nor loads into the list.
  target->id = 12345;
  EXPECT_NE(PasteAndWait(target), "");
  EXPECT_EQ(FAccount->Item(file)->ParentId, FAccount->RootId());
  // After a refused move the item is still in the buffer, unlike after a successful one, which
  // empties it.
  EXPECT_EQ(Account().Buffer->Items.Count(), 1);
}
