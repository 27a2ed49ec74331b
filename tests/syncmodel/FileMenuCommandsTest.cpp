// The file menu's commands as the main controller carries them out: for each
// kind of selection (one file, several files, a folder, a mix, an item
// outside the synchronised folder) what opens, what goes to the clipboard or
// the browser, and what the user is told; and the retry of failed items.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "controllers/uGUI.h"
#include "controllers/uMainController.h"
#include "foundation/uHintManager.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "platform/MainThread.h"
#include "records/uMyItem.h"
#include "sync/uActiveTasks.h"
#include "sync/uFolderWorkers.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

class FileMenuCommandsTest : public SyncModelTest {
 protected:
  void SetUp() override {
    SyncModelTest::SetUp();
    Runtime().Account.Set(std::make_unique<TAccount>());
    SetGlobalGUI(std::make_unique<TGUI>());
    FFolder = MakeFolder(100, "Brelvo", sfsSynced);
    Sync().SetActiveSFolder(FFolder);
    auto docs = MakeTask(*FFolder, 300, "Docs", false);
    Linked(MakeTask(*FFolder, 201, "a.txt"), "https://files.example/file/201/a.txt");
    Linked(MakeTask(*FFolder, 202, "b c.txt"), "https://files.example/file/202/b c.txt");
    fs::create_directories(In("Docs"));
    std::ofstream(In("a.txt")) << "alpha";
    std::ofstream(In("b c.txt")) << "bravo";
    TMyProc::SetClipboardHandler([this](const std::string& text) { FClipboard.push_back(text); });
    InstallOpeners();
  }
  void TearDown() override {
    TMyProc::SetClipboardHandler(nullptr);
    platform::ProcessMainQueueUntil([] { return ThreadCount().Menu.load() == 0; }, 30000);
    SetGlobalGUI(nullptr);
    Runtime().Account.Set(nullptr);
    SyncModelTest::TearDown();
  }
  static void Linked(std::unique_ptr<TSyncTask> t, const std::string& link) { t->SetDownloadLink(link); }
  std::string In(const std::string& name) const { return FFolder->PCFolder + "/" + name; }

  // What the window openers were asked to open: "<window>:<names>".
  void InstallOpeners() {
    TWindowOpeners& o = GUI().Openers;
    auto one = [this](const char* w) {
      return [this, w](std::unique_ptr<TMyItem> item, auto&&...) { FOpened.push_back(std::string(w) + ":" + item->name); };
    };
    o.FileProperties = one("fileprops");
    o.FolderProperties = one("folderprops");
    o.FileVersions = one("versions");
    o.FileShare = one("fileshare");
    o.FolderSharing = one("foldersharing");
    o.Links = [this](std::unique_ptr<TMyList<TMyItem>> items) {
      std::string names;
      for (int i = 0; i < items->Count(); ++i) names += (i ? "," : "") + items->GetItems(i)->name;
      FOpened.push_back("links:" + names);
    };
  }

  // Runs a command the way the menu hands it over: each path followed by
  // "|", the key last; what came of it, in one list.
  std::vector<std::string> Run(const std::vector<std::string>& paths, char key) {
    FOpened.clear();
    FClipboard.clear();
    RHintItem h;
    while (HintManager().GetHint(h)) {
    }
    const size_t urls = FUi->OpenedUrls().size();
    std::string command;
    for (const std::string& p : paths) command += p + "|";
    GUI().Main->OnMenuProc(command + key);
    EXPECT_TRUE(platform::ProcessMainQueueUntil([] { return ThreadCount().Menu.load() == 0; }, 30000));
    platform::ProcessMainQueueUntil([] { return false; }, 20);
    std::vector<std::string> got = FOpened;
    for (const std::string& c : FClipboard) got.push_back("clip:" + c);
    while (HintManager().GetHint(h)) got.push_back("hint:" + h.Mess);
    const auto u = FUi->OpenedUrls();
    for (size_t i = urls; i < u.size(); ++i) got.push_back("url:" + u[i]);
    return got;
  }

  std::shared_ptr<TSyncFolder> FFolder;
  TScopedUserInterface FUi;
  std::vector<std::string> FOpened, FClipboard;
};

TEST_F(FileMenuCommandsTest, EachCommandForEachKindOfSelection) {
  const std::string a = In("a.txt"), b = In("b c.txt"), docs = In("Docs");
  const std::string outside = FHome.Str() + "/elsewhere.txt";
  std::ofstream(outside) << "x";
  const std::string linkA = "https://files.example/file/201/a.txt";
  const std::string linkB = "https://files.example/file/202/b%20c.txt";

  auto t = Translation();
  auto wait = [](const std::string& text) { return "hint:" + TMyProc::Format2(text, {"Brelvo"}); };
  struct TRow {
    const char* Kind;
    std::vector<std::string> Paths;
    char Key;
    std::vector<std::string> Expected;
  };
  const std::vector<TRow> rows = {
      // the links window takes every item
      {"one file", {a}, '4', {"links:a.txt"}},
      {"several files", {a, b}, '4', {"links:a.txt,b c.txt"}},
      {"a folder", {docs}, '5', {"links:Docs"}},
      {"a mix", {docs, a}, '4', {"links:Docs,a.txt"}},
      {"outside", {outside}, '4', {wait(t->SyncTranslation.mes9_)}},
      // copied links: one line each, every line ending in CR LF, encoded
      {"one file", {a}, '8', {"clip:" + linkA + "\r\n"}},
      {"several files", {a, b}, 'a', {"clip:" + linkA + "\r\n" + linkB + "\r\n"}},
      {"outside", {outside}, 'a', {wait(t->SyncTranslation.mes14_)}},
      // the sharing pages get every value percent-encoded
      {"one file",
       {b},
       'c',
       {"url:" + TMainController::TweetPageURL() + "?original_referer=" + TMyProcLinks::EncodeLinkPart(linkB) +
        "&source=tweetbutton&text=b%20c.txt%20-%20&url=" + TMyProcLinks::EncodeLinkPart(linkB) +
        "&via=Brelvo%20for%20Linux"}},
      {"one file", {a}, 'd', {"url:" + TMainController::SharerPageURL() + "?u=" + TMyProcLinks::EncodeLinkPart(linkA)}},
      // the item windows take the first item
      {"one file", {a}, '3', {"fileprops:a.txt"}},
      {"several files", {b, a}, '=', {"fileshare:b c.txt"}},
      {"one file", {a}, 'j', {"versions:a.txt"}},
      {"a folder", {docs}, '.', {"folderprops:Docs"}},
      {"a mix", {docs, a}, '7', {"foldersharing:Docs"}},
      {"outside", {outside}, '3', {wait(t->SyncTranslation.mes8_)}},
      {"outside", {outside}, '7', {wait(t->SyncTranslation.mes11_)}},
      // pages of the product
      {"one file", {a}, 'f', {"url:" + TMyProc::HelpPageURL()}},
      // retries of items that did not fail change nothing
      {"one file", {a}, 'h', {}},
      {"a folder", {docs}, 'k', {}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Kind) + ", key " + row.Key);
    EXPECT_EQ(row.Expected, Run(row.Paths, row.Key));
  }

  // A locked account gets no links, and is told so.
  Account().Locked = true;
  EXPECT_EQ(std::vector<std::string>{"hint:" + t->Infos.accountLocked}, Run({a}, '4'));
  EXPECT_EQ(std::vector<std::string>{"hint:" + t->Infos.accountLocked}, Run({a}, '8'));
}

// The retry of failed items: a file's path restarts that one file, a
// folder's path everything below it but not a sibling whose name merely
// begins the same, and a record whose task is gone is dropped.
TEST_F(FileMenuCommandsTest, RetryRestartsTheFailedItemsAtThePath) {
  auto task = [&](int64_t id, const std::string& dir, const std::string& name) {
    TSyncTask t;
    t.id = id;
    t.SFolder_id = FFolder->ID;
    t.parentId = 300;
    t.name = name;
    t.directory = dir;
    t.Status = stsSynced;
    EXPECT_TRUE(t.Save(0, true));
  };
  task(210, In("Docs"), "x.txt");
  task(211, In("Docs"), "y.txt");
  task(212, In("Docs2"), "z.txt");
  std::vector<int64_t> started;
  TFolderWorkerSteps steps;
  steps.StartAnalyze = [&](const TSyncTask& task) { started.push_back(task.id); };
  SetFolderWorkerSteps(steps);
  TActiveTasks& active = Sync().ActiveTasks;
  auto fail = [&](int64_t id, const std::string& dir, const std::string& name) {
    auto e = std::make_unique<TSTaskError>(name, "failed");
    e->STask_id = id;
    e->directory = dir;
    active.AddError(std::move(e));
  };
  fail(210, In("Docs"), "x.txt");
  fail(211, In("Docs"), "y.txt");
  fail(212, In("Docs2"), "z.txt");
  fail(299, In("Docs"), "gone.txt");

  EXPECT_TRUE(Run({In("Docs/y.txt")}, 'h').empty());
  EXPECT_EQ(std::vector<int64_t>{211}, started);

  started.clear();
  Run({In("Docs") + "/"}, 'k');
  std::sort(started.begin(), started.end());
  EXPECT_EQ((std::vector<int64_t>{210, 211}), started);
  int left = 0;
  bool goneKept = false;
  active.WalkErrors([&](TSTaskError& e) {
    ++left;
    goneKept |= e.STask_id == 299;
    return true;
  });
  EXPECT_EQ(3, left);
  EXPECT_FALSE(goneKept);
  SetFolderWorkerSteps({});
}

}  // namespace
