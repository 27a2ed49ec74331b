// The file menu's commands and the links window's logic against the stand-in
// with a signed-in account and a synchronised folder: what each command does
// for each kind of selection, the four link forms, and the question before a
// private folder becomes public.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "controllers/uFileLinksController.h"
#include "foundation/uHintManager.h"
#include "foundation/uMyObjects.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "tests/controllers/StandInProgramFixture.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogin = kStandInLogin;

class FileMenuLinksTest : public StandInProgramFixture {
 protected:
  void SetUp() override {
    StandInProgramFixture::SetUp();
    FDocs = FStand->AddFolder(FStand->RootId(), "Docs");
    FA = FStand->AddFile(FDocs, "a.txt", "alpha");
    FB = FStand->AddFile(FDocs, "b.txt", "bravo");
    StartSignedIn();
    TMyProc::SetClipboardHandler([this](const std::string& text) { FClipboard.push_back(text); });
  }
  void TearDown() override {
    TMyProc::SetClipboardHandler(nullptr);
    StandInProgramFixture::TearDown();
  }

  std::vector<std::string> DrainHints() {
    std::vector<std::string> out;
    RHintItem h;
    while (HintManager().GetHint(h)) out.push_back(h.Mess);
    return out;
  }

  TScopedUserInterface FUi;
  int64_t FDocs = 0, FA = 0, FB = 0;
  std::vector<std::string> FClipboard;
};

// A links window's worth: the view records what it was told.
class TFakeLinksView : public ILinksForm {
 public:
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override {}
  void Hide() override {}
  void SetFonts() override {}
  void SetControls() override {}
  void SetTranslation() override {}
  void SetActivePageIndex(int v) override { Page = v; }
  int GetActivePageIndex() override { return Page; }
  void FillDirectLinksView(const std::vector<std::string>& l) override { Add(1, l); }
  void FillPlainLinksView(const std::vector<std::string>& l) override { Add(0, l); }
  void FillHTMLView(const std::vector<std::string>& l) override { Add(2, l); }
  void FillForumCodeView(const std::vector<std::string>& l) override { Add(3, l); }
  void CheckCopyLabels() override {}
  void Processing(bool on) override { Busy = on; }
  bool CheckAllSelect(TLinksView) override { return true; }
  void CopyListItems(TLinksView, bool) override {}
  void SelectAll(TLinksView) override {}
  TLinksView GetViewFromPage(int i) override { return i >= 0 && i < 4 ? &Rows[i] : nullptr; }
  void SetMenuItemStatus(TLinksView) override {}

  void Add(int page, const std::vector<std::string>& l) {
    ++Fills[page];
    Rows[page].insert(Rows[page].end(), l.begin(), l.end());
  }
  int Page = -1;
  bool Busy = false;
  std::vector<std::string> Rows[4];
  int Fills[4] = {0, 0, 0, 0};
};

struct TLinksWindow {
  TFakeLinksView View;
  TFileLinksController Controller;
  explicit TLinksWindow(std::vector<std::unique_ptr<TMyItem>> items) {
    Controller.OnFormCreate(&View);
    auto list = std::make_unique<TMyList<TMyItem>>();
    for (auto& i : items) list->Add(std::move(i));
    Controller.SetItems(std::move(list));
    Controller.OnFormShow();
  }
  ~TLinksWindow() { Controller.OnFormDestroy(); }
  bool Idle() { return platform::ProcessMainQueueUntil([this] { return Controller.InWork() == 0; }, 30000); }
};

std::unique_ptr<TMyItem> Item(int64_t id, const std::string& name, bool isFile, const std::string& link = "",
                              int64_t size = 5) {
  auto item = std::make_unique<TMyItem>();
  item->id = id;
  item->name = name;
  item->isFile = isFile;
  item->downloadLink = link;
  item->size = size;
  return item;
}

// A private folder followed by a picture: the folder becomes public only
// when the user says so; a folder left private gets no line anywhere.
TEST_F(FileMenuLinksTest, APrivateFolderIsMadePublicOnlyWhenTheUserAgrees) {
  auto t = Translation();
  for (const bool agree : {true, false}) {
    SCOPED_TRACE(agree ? "agreed" : "declined");
    const int64_t folder = FStand->AddFolder(FDocs, agree ? "Team" : "Private");
    const int64_t picture = FStand->AddFile(FDocs, agree ? "sea.jpg" : "lake.jpg", "pixels");
    const size_t dialogs = FUi->Dialogs().size();
    FUi->Script(agree ? mrYes : mrNo);
    if (agree) FUi->Script(mrOk);
    std::vector<std::unique_ptr<TMyItem>> items;
    items.push_back(Item(folder, agree ? "Team" : "Private", false, FStand->LinkOf(folder)));
    items.push_back(Item(picture, agree ? "sea.jpg" : "lake.jpg", true, FStand->LinkOf(picture)));
    TLinksWindow w(std::move(items));
    ASSERT_TRUE(w.Idle());

    const auto shown = FUi->Dialogs();
    ASSERT_EQ(dialogs + (agree ? 2 : 1), shown.size());
    EXPECT_EQ(TMyProc::Format2(t->LinksForm.toShareFolder, {agree ? "Team" : "Private"}), shown[dialogs].Text);
    EXPECT_EQ(agree, FStand->Item(folder)->Shared);
    if (agree) {
      EXPECT_EQ(TMyProc::Format2(t->LinksForm.folderisshared, {"Team"}), shown[dialogs + 1].Text);
      EXPECT_EQ((std::vector<std::string>{FStand->LinkOf(picture), FStand->LinkOf(folder)}), w.View.Rows[0]);
    } else {
      EXPECT_EQ(std::vector<std::string>{FStand->LinkOf(picture)}, w.View.Rows[0]);
    }
    w.Controller.OnPageChange(TFileLinksController::PageForum);
    w.View.Page = TFileLinksController::PageForum;
    ASSERT_TRUE(w.Idle());
    EXPECT_EQ(agree ? 2u : 1u, w.View.Rows[3].size());
    EXPECT_FALSE(w.View.Busy);
  }
}

// The four forms of a picture, a file whose name holds HTML's own
// characters and a public folder; the direct links are fetched once, each
// code is filled once however the tabs are visited.
TEST_F(FileMenuLinksTest, TheFourLinkFormsOfAPremiumAccount) {
  Account().premium = true;
  const int64_t picture = FStand->AddFile(FDocs, "sea.jpg", "pixels");
  const int64_t notes = FStand->AddFile(FDocs, "notes & <draft>.txt", "words");
  const int64_t folder = FStand->AddFolder(FDocs, "Open");
  ASSERT_TRUE(FStand->SetSharedByLink(folder, true));
  std::vector<std::unique_ptr<TMyItem>> items;
  items.push_back(Item(picture, "sea.jpg", true, FStand->LinkOf(picture)));
  items.push_back(Item(notes, "notes & <draft>.txt", true, FStand->LinkOf(notes)));
  items.push_back(Item(folder, "Open", false, FStand->LinkOf(folder)));
  TLinksWindow w(std::move(items));
  ASSERT_TRUE(w.Idle());
  const std::string pic = FStand->LinkOf(picture), note = FStand->LinkOf(notes), dir = FStand->LinkOf(folder);
  EXPECT_EQ((std::vector<std::string>{dir, note, pic}), w.View.Rows[0]);
  for (const std::string& l : w.View.Rows[0]) EXPECT_EQ(std::string::npos, l.find_first_of(" <>\"&")) << l;

  for (int page : {2, 3, 2, 1}) {
    w.View.Page = page;
    w.Controller.OnPageChange(page);
    ASSERT_TRUE(w.Idle());
  }
  EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), std::vector<int>(std::begin(w.View.Fills), std::end(w.View.Fills)));
  ASSERT_EQ(2u, w.View.Rows[1].size());
  const std::string direct = w.View.Rows[1][1];  // the picture's: the files go last to first
  EXPECT_NE(std::string::npos, direct.find("/download/" + std::to_string(picture) + "/sea.jpg")) << direct;
  EXPECT_EQ(std::string::npos, direct.find('?')) << "no query part: " << direct;
  const std::string image = TMyProc::ReplaceSubStr(direct, "/download/", "/img/");
  EXPECT_EQ((std::vector<std::string>{
                "<a href=\"" + pic + "\" target=_blank><img src=\"" + image + "\" border=\"0\"></a>",
                "<a href=\"" + note + "\" target=_blank>notes &amp; &lt;draft&gt;.txt</a>",
                "<a href=\"" + dir + "\" target=_blank>Open</a>"}),
            w.View.Rows[2]);
  EXPECT_EQ((std::vector<std::string>{"[URL=" + pic + "][IMG]" + image + "[/IMG][/URL]",
                                      "[URL=" + note + "]notes & <draft>.txt[/URL]", "[URL=" + dir + "]Open[/URL]"}),
            w.View.Rows[3]);
}

// A free account: the direct-links tab is refused with the premium text and
// the tab shown before comes back; a file above the size limit gets the
// reason in place of its direct link, one exactly at the limit its link.
TEST_F(FileMenuLinksTest, AFreeAccountGetsNoDirectLinksOfBigFiles) {
  Account().premium = false;
  Account().OwnedSizeLimit = 5;
  auto t = Translation();
  const int64_t small = FStand->AddFile(FDocs, "five.txt", "12345");
  const int64_t big = FStand->AddFile(FDocs, "six.jpg", "123456");
  std::vector<std::unique_ptr<TMyItem>> items;
  items.push_back(Item(small, "five.txt", true, FStand->LinkOf(small), 5));
  items.push_back(Item(big, "six.jpg", true, FStand->LinkOf(big), 6));
  TLinksWindow w(std::move(items));
  ASSERT_TRUE(w.Idle());
  const size_t dialogs = FUi->Dialogs().size();
  w.View.Page = 1;
  w.Controller.OnPageChange(1);
  ASSERT_EQ(dialogs + 1, FUi->Dialogs().size());
  EXPECT_EQ(t->Common.onlyPremiumUsers, FUi->Dialogs().back().Text);
  EXPECT_EQ(0, w.View.Page);
  EXPECT_EQ(0, w.View.Fills[1]);

  w.View.Page = 2;
  w.Controller.OnPageChange(2);
  ASSERT_TRUE(w.Idle());
  ASSERT_EQ(2u, w.View.Rows[1].size());
  EXPECT_EQ(t->Errors.directLinkForBigFile1 + " " + TMyProc::BytesToText(5) + ". " + t->Errors.directLinkForBigFile2,
            w.View.Rows[1][0]);
  EXPECT_NE(std::string::npos, w.View.Rows[1][1].find("/download/" + std::to_string(small) + "/five.txt"));
  // The big picture has no direct link, so its image address is empty.
  ASSERT_EQ(2u, w.View.Rows[2].size());
  EXPECT_NE(std::string::npos, w.View.Rows[2][1].find("<img src=\"\"")) << w.View.Rows[2][1];
}
}  // namespace
