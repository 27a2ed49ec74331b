/*
 * Checks TMyItem, the record of a file or folder, together with the tasks and link codes made from
 * it. The fixture puts a scripted service behind ModelServices().CommonMyWeb and patches the row
 * store and the sync engine, so items run their real code against canned answers. Tests set an
 * answer, call the item, then look at its fields, at the requests the fake noted or at the task
 * ids that would have been saved. An item filled by Item() already has a download link and does
 * not need the service for it; a bare TMyItem does.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CallPatches.h"
#include "foundation/uFileType.h"
#include "foundation/uObjects.h"
#include "records/uLocalItem.h"
#include "records/uMyItem.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "records/uSyncTask.h"
#include "tests/model/ModelFixture.h"

namespace {

// The service as far as items ask it; records every call.
class TFakeItemWeb : public IMyItemWeb {
 public:
  // Entries are the method name, a blank and the argument, in call order, so comparing the whole
  // vector also proves that no further request was made. getInvitePermission and
  // getFilePropertiesInfo add no entry.
  std::vector<std::string> Calls;
  std::map<int64_t, std::string> Links;  // id -> download link
  std::string DirectLink = "https://dl.example/download/abc/photo.jpg?sig=1";
  bool InfoFails = false;
  // Handed out as the error of setFolderSharingProperties; empty means the change was accepted.
  std::string SetError;

  // Has three outcomes: failed set and null when the request fails, failed clear and null for an
  // id not in Links, or a filled item. Callers must check failed before reading null as "unknown".
  std::unique_ptr<TMyItem> getItemInfo(int64_t id, bool isFile, bool& failed) override {
    Calls.push_back("getItemInfo " + std::to_string(id));
    failed = InfoFails;
    // Uses count first because operator[] on the map would insert the id and make it known from
    // then on.
    if (failed || !Links.count(id)) return nullptr;
    auto info = std::make_unique<TMyItem>();
    info->id = id;
    info->isFile = isFile;
    info->name = "from service";
    info->size = 77;
    info->downloadLink = Links[id];
    // Deliberately not sTrashed: an item that copied the status would end as sDeleted, while one
    // that goes through SetRemoved ends as sTrashed.
    info->FStatus = sDeleted;
    return info;
  }
  std::string getFileDownloadLink(int64_t id) override {
    Calls.push_back("getFileDownloadLink " + std::to_string(id));
    return Links.count(id) ? Links[id] : "";
  }
  std::string getDirectLink(const std::string& link) override {
    Calls.push_back("getDirectLink " + link);
    return DirectLink;
  }
  // The answer is no link at all, which makes the caller fall back to the item's download link.
  std::string getDirectLinkEx(const std::string& link) override {
    Calls.push_back("getDirectLinkEx " + link);
    return "err-link-fmt";
  }
  std::unique_ptr<TFolderProperties> getFolderSharingProperties(int64_t id) override {
    Calls.push_back("getFolderSharingProperties " + std::to_string(id));
    auto p = std::make_unique<TFolderProperties>();
    p->ShareMode = 1;
    return p;
  }
  void setFolderSharingProperties(int64_t id, const TFolderProperties&, std::string& error) override {
    Calls.push_back("setFolderSharingProperties " + std::to_string(id));
    error = SetError;
  }
  uint8_t getInvitePermission(int64_t) override { return 1; }
  void getFilePropertiesInfo(int64_t id, RFilePropertiesInfo& info) override { info.fileID = id; }
};

class MyItemTest : public ModelFixture {
 protected:
  // The base set-up resets the model services, so it has to run before anything is installed in
  // them.
  void SetUp() override {
    ModelFixture::SetUp();
    CreateFileTypes();
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    FWeb = std::make_shared<TFakeItemWeb>();
    // FWeb is read at each call. The lambda holds the fixture pointer, so it must be gone before
    // the fixture is; the reset in the base TearDown takes care of that.
    ModelServices().CommonMyWeb = [this] { return FWeb; };
    FRows = std::make_unique<TRowsPatch>();
    // Intercepts added tasks only: their ids are noted and the write is reported as done without a
    // database. Other kinds of write pass on to the handler that was there before.
    FRows->OnWriteDTask = [this](TRowWrite how, const TDownloadTask& t, uint32_t columns, int64_t oldId) {
      if (how != rwAdd) return FRows->Prev().WriteDTask(how, t, columns, oldId);
      FSavedTasks.push_back(t.id);
      return true;
    };
    FEngine = std::make_unique<TEnginePatch>();
    // The options answer whether downloads start at once.
    ModelServices().Account = &AccountCalls();
  }
  // Undoes SetUp backwards: the patches are released, newest first, before the base class resets
  // the services they were installed over.
  void TearDown() override {
    FEngine.reset();
    FRows.reset();
    FreeFileTypes();
    ModelFixture::TearDown();
  }
  static std::unique_ptr<TMyItem> Item(const std::string& name, int64_t id = 5, bool isFile = true) {
    auto i = std::make_unique<TMyItem>();
    i->name = name;
    i->id = id;
    i->isFile = isFile;
    i->downloadLink = "https://site.example/file/" + std::to_string(id);
    return i;
  }
  std::shared_ptr<TFakeItemWeb> FWeb;
  std::vector<int64_t> FSavedTasks;
  std::unique_ptr<TRowsPatch> FRows;
  std::unique_ptr<TEnginePatch> FEngine;
};

}  // namespace

TEST_F(MyItemTest, NewItemAndStatusFlags) {
  TMyItem item;
  EXPECT_EQ(item.size, -1);
  EXPECT_EQ(item.status(), sUnknown);
  EXPECT_TRUE(item.isFile);

  // Each row gives a starting status, what the two getters say about it, and the status after each
  // setter is called with true. The setters run one after the other on the same item, so the last
  // column starts from sTrashed and not from the first.
  struct {
    TMyItemStatus before;
    bool removed, incomplete;
    TMyItemStatus afterRemovedTrue, afterIncompleteTrue;
  } cases[] = {
      {sUnknown, false, false, sTrashed, sIncomplete},
      {sDeleted, true, false, sTrashed, sIncomplete},
      {sTrashed, true, false, sTrashed, sIncomplete},
      {sIncomplete, false, true, sTrashed, sIncomplete},
      {sConflicted, false, false, sTrashed, sIncomplete},
  };
  for (const auto& c : cases) {
    TMyItem i;
    i.FStatus = c.before;
    EXPECT_EQ(i.GetRemoved(), c.removed) << c.before;
    EXPECT_EQ(i.GetIncomplete(), c.incomplete) << c.before;
    // Passing false is no reset: an sDeleted item stays sDeleted and still counts as removed.
    i.SetRemoved(false);
    i.SetIncomplete(false);
    EXPECT_EQ(i.status(), c.before) << "clearing a flag never changes the status";
    // Also moves sDeleted to sTrashed, although that item already counted as removed.
    i.SetRemoved(true);
    EXPECT_EQ(i.status(), c.afterRemovedTrue);
    i.SetIncomplete(true);
    EXPECT_EQ(i.status(), c.afterIncompleteTrue);
  }
  EXPECT_TRUE(Item("Link.LNK")->IsShortcut());
  // The name is "lnk" without a dot, so it has no extension to match.
  EXPECT_FALSE(Item("lnk")->IsShortcut());
}

TEST_F(MyItemTest, LinkCodesForPicturesAndOtherFiles) {
  auto photo = Item("photo.JPG");
  photo->directLink = "https://dl.example/download/a/photo.JPG?key=1&x=2";
  const std::string d = photo->downloadLink;
  // The picture address comes from the direct link: the query is cut off and "/download/" becomes
  // "/img/".
  const std::string img = "https://dl.example/img/a/photo.JPG";
  EXPECT_EQ(photo->GetHTMLCode(), "<a href=\"" + d + "\" target=_blank><img src=\"" + img + "\" border=\"0\"></a>");
  // Building the code changes the item. The shortened link stays in directLink, and the forum code
  // below starts from it.
  EXPECT_EQ(photo->directLink, "https://dl.example/download/a/photo.JPG") << "stored without its query part";
  EXPECT_EQ(photo->name, "photo.JPG");
  EXPECT_EQ(photo->GetForumCode(), "[URL=" + d + "][IMG]" + img + "[/IMG][/URL]");

  auto notes = Item("notes.txt");
  EXPECT_EQ(notes->GetForumCode2(), "[url=" + notes->downloadLink + "]notes.txt[/url]");
  EXPECT_EQ(notes->GetHTMLCode(), "<a href=\"" + notes->downloadLink + "\" target=_blank>notes.txt</a>");

  auto bare = Item("pic.png");
  // With no direct link the picture address stays empty. The item does not fetch one, as the empty
  // call list confirms.
  EXPECT_EQ(bare->GetForumCode2(), "[url=" + bare->downloadLink + "][img=][/url]");
  EXPECT_TRUE(FWeb->Calls.empty());

  // A name or link that would end the code early is escaped.
  auto hostile = Item("<script>x</script>[/URL].txt");
  hostile->downloadLink = "https://site.example/file/\"onclick=\"x";
  EXPECT_EQ(hostile->GetHTMLCode(),
            "<a href=\"https://site.example/file/%22onclick=%22x\" target=_blank>&lt;script&gt;x&lt;/script&gt;"
            "[/URL].txt</a>");
  EXPECT_EQ(hostile->GetForumCode(),
            "[URL=https://site.example/file/%22onclick=%22x]<script>x</script>(/URL).txt[/URL]");
}

TEST_F(MyItemTest, LinksAreAskedOnceAndKept) {
  TMyItem none;
  EXPECT_EQ(none.GetDownloadLink(), "");
  EXPECT_TRUE(FWeb->Calls.empty()) << "an item without id never asks the service";

  FWeb->Links[9] = "https://site.example/file/9";
  FWeb->Links[10] = "https://site.example/folder/10";
  TMyItem file, folder;
  file.id = 9;
  folder.id = 10;
  folder.isFile = false;
  EXPECT_EQ(file.GetDownloadLink(), "https://site.example/file/9");
  EXPECT_EQ(file.GetDownloadLink(), "https://site.example/file/9");
  EXPECT_EQ(folder.GetDownloadLink(), "https://site.example/folder/10");
  // Three getter calls led to two requests: the repeated one was answered from the stored link.
  // Files and folders use different service methods.
  EXPECT_EQ(FWeb->Calls, (std::vector<std::string>{"getFileDownloadLink 9", "getItemInfo 10"}));

  EXPECT_EQ(file.GetDirectLink(), FWeb->DirectLink);
  EXPECT_EQ(file.directLink, "") << "the direct link is not stored";
  EXPECT_EQ(none.GetDirectLink(), "");

  // The setters return whether the field changed. An empty link is never taken, so "p1" survives
  // the second empty call, and setting an equal link returns false.
  EXPECT_FALSE(file.SetPreviewLink(""));
  EXPECT_TRUE(file.SetPreviewLink("p1"));
  EXPECT_FALSE(file.SetPreviewLink(""));
  EXPECT_EQ(file.previewLink, "p1");
  EXPECT_TRUE(file.SetDirectLink("d1"));
  EXPECT_FALSE(file.SetDirectLink("d1"));
  EXPECT_FALSE(file.SetDownloadLink("https://site.example/file/9"));
}

TEST_F(MyItemTest, InformationFromTheService) {
  auto item = Item("mine.txt", 21);
  item->previewLink = "keep";
  // UpdateInfo returns false when the request fails, but true when it succeeds without finding the
  // item. The item is unchanged in both cases, so true does not mean that new data arrived.
  FWeb->InfoFails = true;
  EXPECT_FALSE(item->UpdateInfo());
  EXPECT_EQ(item->name, "mine.txt");
  FWeb->InfoFails = false;
  EXPECT_TRUE(item->UpdateInfo()) << "an item the service does not know is left alone";
  EXPECT_EQ(item->name, "mine.txt");
  FWeb->Links[21] = "L21";
  EXPECT_TRUE(item->UpdateInfo());
  EXPECT_EQ(item->name, "from service");
  EXPECT_EQ(item->size, 77);
  EXPECT_EQ(item->status(), sTrashed) << "removed taken over through its setter";
  // The fake's answer has an empty preview link, which does not wipe the one already held.
  EXPECT_EQ(item->previewLink, "keep");

  // An empty function stands for having no client. The update then returns false and writes one
  // log line.
  ModelServices().CommonMyWeb = nullptr;
  OpenLog();
  EXPECT_FALSE(item->UpdateInfo()) << "no service client";
  EXPECT_EQ(CountLinesWith(LogLines(), "TMyItem.UpdateInfo"), 1u);
}

TEST_F(MyItemTest, SharingProperties) {
  auto folder = Item("Shared", 30, false);
  EXPECT_TRUE(folder->SetSharedMode(1));
  EXPECT_TRUE(folder->shared);
  // Of the modes tried here, 1 sets shared and 2 clears it.
  folder->SetSharedMode(2);
  EXPECT_FALSE(folder->shared);

  // The fake answers with ShareMode 1, so merely asking turns shared on again.
  auto props = folder->GetFolderProperties();
  ASSERT_TRUE(props);
  EXPECT_TRUE(folder->shared);
  EXPECT_FALSE(Item("f.txt")->GetFolderProperties());

  auto mine = folder->GetSharedFolderProperties();
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->SharedWithMe);
  EXPECT_EQ(mine->FolderID, 30);
  EXPECT_EQ(mine->Access, 1);

  OpenLog();
  TFolderProperties off;
  off.ShareMode = 0;
  FWeb->SetError = "Permission denied";
  // shared follows the new mode only after the service has accepted it; the refusal is logged
  // once.
  EXPECT_FALSE(folder->SetFolderProperties(off));
  EXPECT_TRUE(folder->shared) << "a refused change keeps the old state";
  FWeb->SetError.clear();
  EXPECT_TRUE(folder->SetFolderProperties(off));
  EXPECT_FALSE(folder->shared);
  EXPECT_EQ(CountLinesWith(LogLines(), "Permission denied"), 1u);

  RFilePropertiesInfo info;
  Item("x", 0)->GetFileProperties(info);
  // The fake would have written 0 here, so -1 shows that an item without an id is not looked up.
  EXPECT_EQ(info.fileID, -1);
  Item("x", 8)->GetFileProperties(info);
  EXPECT_EQ(info.fileID, 8);
}

TEST_F(MyItemTest, DownloadTasksFromItems) {
  auto fresh = Item("new.bin", 0);
  auto t1 = fresh->AddAsDTask("/tmp/in", -1, false, utNone, ptDownload);
  auto t2 = Item("new2.bin", 0)->AddAsDTask("/tmp/in", -1, false, utNone, ptDownload);
  ASSERT_TRUE(t1 && t2);
  // An item without a service id gets a negative one, which keeps it apart from the positive ids
  // used by the service items here.
  EXPECT_LT(t1->id, 0);
  EXPECT_EQ(t2->id, t1->id - 1) << "the next local id, one below the last";
  EXPECT_EQ(t1->Status, dtsReady);
  EXPECT_EQ(t1->Action, staDownload);
  EXPECT_TRUE(t1->NeedUpdate);
  ASSERT_TRUE(t1->SegmentsOK);
  EXPECT_EQ(FSavedTasks, (std::vector<int64_t>{t1->id, t2->id}));

  Options().Download.StartDownload = sdManually;
  auto folder = Item("Dir", 40, false)->AddAsDTask("/tmp/in", 1, false, utNone, ptDownload);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->Status, dtsFolder) << "whatever the options say";
  // Under the same manual setting a file waits as dtsStoped, where the earlier ones were dtsReady.
  EXPECT_EQ(Item("later.bin", 41)->AddAsDTask("/tmp", 0, false, utNone, ptDownload)->Status, dtsStoped);

  auto update = Item("", 43)->AddAsDTask("/tmp", -1, true, utUrlDownload, ptUpdate);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->URL, FWeb->DirectLink);
  // The item has no name, so the last path part of the direct link is used without "?sig=1".
  EXPECT_EQ(update->name, "photo.jpg") << "named after the link";
  auto helper = Item("h.bin", 44)->AddAsDTask("/tmp", -1, true, utDownloadHelper, ptUpdate);
  EXPECT_EQ(helper->URL, "https://site.example/file/44") << "a bad answer falls back to the download link";
  // The four are t1, t2, the folder and later.bin. The two ptUpdate tasks are returned to the
  // caller but not saved.
  EXPECT_EQ(FSavedTasks.size(), 4u) << "the update's own download stores nothing";
}

TEST_F(MyItemTest, HandOverToTheSyncEngine) {
  OpenLog();
  std::vector<std::string> got;
  bool accept = false;
  // The item still reaches OnAddSite when there is no active folder.
  FEngine->OnGetActiveSFolder = [] { return nullptr; };
  // These handlers refer to locals of this test, so the engine must not be called once the test
  // body has ended.
  FEngine->OnAddSite = [&](TSyncFolder*, TSyncTask& t) {
    got.push_back(t.name + ":" + std::to_string(t.id) + ":" + t.downloadLink);
    return accept;
  };
  auto item = Item("a.txt", 50);
  EXPECT_FALSE(item->AddAsSTask()) << "refused";
  accept = true;
  EXPECT_TRUE(item->AddAsSTask());
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "a.txt:50:https://site.example/file/50");

  TLocalItem local;
  local.name = "b.txt";
  local.directory = "/home/me/Brelvo";
  local.size = 3;
  local.date = TDateTime(45000.5);
  TSyncTask seen;
  // The task arrives by reference, so it is copied for the checks after the call.
  FEngine->OnAddLocal = [&](TSyncFolder*, TSyncTask& t) { t.CopyTo(seen); };
  EXPECT_TRUE(local.AddAsSTask(nullptr));
  EXPECT_EQ(seen.directory, "/home/me/Brelvo");
  EXPECT_EQ(seen.dateLocal, TDateTime(45000.5));
  EXPECT_EQ(seen.size, 3);
  EXPECT_EQ(CountLinesWith(LogLines(), "TMyItem.AddAsSTask"), 0u) << "a refusal is silent";

  EXPECT_FALSE(local.Save(true)) << "no database yet";
  // Until this handler is set, the write finds no database and Save returns false.
  FRows->OnWriteLocalItem = [](TRowWrite, const TLocalItem&) { return true; };
  EXPECT_TRUE(local.Save(true));
}
