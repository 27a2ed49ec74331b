/*
 * Runs the context menu controller against real files in a temporary directory and checks which
 * items a selection gets and which command character reaches FoundationServices().MenuCommand. A
 * recording view stands in for the menu: it notes the inserted items and answers ShowMenu with the
 * item whose caption was set beforehand. Init takes the paths, and MakeContextMenu then fills the
 * view and passes on the choice, so the choice has to be set before that call. The last test takes
 * the route through ShowContextMenuForPaths and a real Qt popup instead. The service callbacks
 * refer to the fixture, so TearDown removes them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "desktop/uContextMenuController.h"
#include "foundation/uFoundationServices.h"
#include "windows/qt/uMacContextMenuManager.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "texts/uTranslation.h"
#include "tests/support/CallPatches.h"
#include "tests/tray/TrayFixture.h"

namespace fs = std::filesystem;

namespace {

// The menu side: records the items and chooses the item with a given caption.
class TRecordingMenu : public IContextMenuView {
 public:
  // Clears the rows alone; tags and bitmaps stay, so the tests use a new view for each menu.
  void DoInit() override { FRows.clear(); }
  // A row is written as "number:caption", so one string comparison checks both the numbering and
  // the order of the items.
  void InsertItem(int AID, const std::string& caption, TMenuBitmap bmp) override {
    FRows.push_back(std::to_string(AID) + ":" + caption);
    FTags[caption] = AID;
    FBitmaps.push_back(bmp);
  }
  void InsertSeparator() override { FRows.push_back("-"); }
  // Finds the number of the preset caption. A caption that was not inserted, such as the empty
  // default, gives -1, which stands for a menu closed without a choice.
  int ShowMenu() override {
    ++FShown;
    auto it = FTags.find(FChoose);
    return it == FTags.end() ? -1 : it->second;
  }
  std::vector<std::string> FRows;
  std::vector<TMenuBitmap> FBitmaps;
  std::map<std::string, int> FTags;
  std::string FChoose;
  int FShown = 0;
};

class ContextMenuTest : public TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    FSync = FRoot.Path() / "Brelvo";
    fs::create_directories(FSync / "Docs");
    std::ofstream(FSync / "report.txt") << "x";
    std::ofstream(FSync / "a|b.txt") << "x";
    std::ofstream(FSync / "~$temp.doc") << "x";
    // This file's presence decides whether the storage offer appears in the menu; the premium case
    // removes it.
    std::ofstream(FSync / TContextMenuController::PremiumShortcutName) << "x";
    // The name begins with the synchronised folder's name, which would fool a plain prefix
    // comparison of the paths.
    fs::create_directories(FRoot.Path() / "Brelvo2");
    fs::create_directories(FRoot.Path() / "Outside");
    std::ofstream(FRoot.Path() / "Outside" / "note.txt") << "x";
    auto folder = std::make_shared<TSyncFolder>();
    folder->PCFolder = FSync.string();
    FFolder = folder;
    FEngine = std::make_unique<TEnginePatch>();
    // Reads FFolder at the time of the call, so a test can reset the pointer later and the
    // controller then gets no folder.
    FEngine->OnGetActiveSFolder = [this] { return FFolder; };
    FoundationServices().MainFormHandle = [] { return uintptr_t(1); };
    FoundationServices().MenuCommand = [this](const std::vector<std::string>& paths, char c) {
      FPaths = paths;
      FCommand = c;
    };
  }
  // Both callbacks go before the fixture does, because MenuCommand holds its address and would
  // otherwise write into a destroyed object.
  void TearDown() override {
    FoundationServices().MainFormHandle = nullptr;
    FoundationServices().MenuCommand = nullptr;
    FEngine.reset();
    ResetModelServices();
    TrayFixture::TearDown();
  }
  std::string In(const std::string& name) { return (FSync / name).string(); }
  std::string Out(const std::string& name) { return (FRoot.Path() / name).string(); }

  TTempDir FRoot;
  std::unique_ptr<TEnginePatch> FEngine;
  fs::path FSync;
  std::shared_ptr<TSyncFolder> FFolder;
  std::vector<std::string> FPaths;
  char FCommand = 0;
};

// Separators use up a number too: the first item is 0, the separator after it takes 1, and "Share"
// is therefore 2.
const std::vector<std::string> kFileMenu = {
    "0:Copy URL to clipboard", "-", "2:Share", "3:Get links", "4:Tweet it",
    "5:Share to facebook", "-", "7:Get 100GB storage", "8:Help", "-", "10:File versions",
    "11:Properties"};

TEST_F(ContextMenuTest, EachSelectionGetsItsMenuAndTheChosenItemItsCommand) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    bool premium;  // the premium shortcut removed
    // Left empty where the rows are not compared and only the command counts.
    std::vector<std::string> rows;
    std::string choose;
    char command;
  };
  // Without the storage offer the later items move up by one: "Help" goes from 8 to 7 and
  // "Properties" from 11 to 10. The command stays '3' in both cases, so it does not depend on the
  // item's number.
  const std::vector<Case> cases = {
      {"one file inside", {In("report.txt")}, false, kFileMenu, "Properties", '3'},
      {"one file inside, premium account",
       {In("report.txt")},
       true,
       {"0:Copy URL to clipboard", "-", "2:Share", "3:Get links", "4:Tweet it",
        "5:Share to facebook", "-", "7:Help", "-", "9:File versions", "10:Properties"},
       "Properties",
       '3'},
      {"two files inside",
       {In("report.txt"), In("a|b.txt")},
       false,
       {"0:Copy URL to clipboard", "-", "2:Get links", "-", "4:Get 100GB storage", "5:Help"},
       "Copy URL to clipboard",
       'a'},
      {"a folder inside, its name in capitals",
       {In("Docs")},
       false,
       {"0:Copy URL to clipboard", "-", "2:Share", "3:Tweet it", "4:Share to facebook", "-",
        "6:Get 100GB storage", "7:Help", "-", "9:Properties"},
       "Properties",
       '.'},
      {"the synchronised folder itself", {FSync.string()}, false, {}, "Share", '7'},
      {"a folder outside", {Out("Outside")}, false, {"0:Copy to Brelvo", "1:Sync this folder"},
       "Sync this folder", 'z'},
      {"a folder outside, copied", {Out("Outside")}, false, {}, "Copy to Brelvo", '0'},
      {"a file outside", {Out("Outside/note.txt")}, false, {"0:Copy to Brelvo"},
       "Copy to Brelvo", '0'},
      {"the path in other letter case counts as inside",
       {Out("BRELVO/report.txt")}, false, kFileMenu, "File versions", 'j'},
      {"a sibling whose name extends the folder's is outside",
       {Out("Brelvo2")}, false, {"0:Copy to Brelvo", "1:Sync this folder"}, "", 0},
      {"a temporary file alone", {In("~$temp.doc")}, false, {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set up anew on each pass, because a premium case deletes the file and the case after it
    // needs it back.
    fs::path shortcut = FSync / TContextMenuController::PremiumShortcutName;
    if (c.premium) fs::remove(shortcut);
    else std::ofstream(shortcut) << "x";
    // Without this reset, a case that sends nothing would still see the command of the case before
    // it.
    FCommand = 0;
    FPaths.clear();
    TRecordingMenu view;
    view.FChoose = c.choose;
    TContextMenuController menu(view);
    menu.Init(c.paths);
    menu.MakeContextMenu(Translation()->SyncMenuLang);
    if (!c.rows.empty()) { EXPECT_EQ(view.FRows, c.rows); }
    EXPECT_EQ(FCommand, c.command);
    if (c.command) { EXPECT_EQ(FPaths, c.paths) << "the paths go on as a list, \"|\" and all"; }
    if (view.FRows.empty()) {
      EXPECT_EQ(view.FShown, 0) << "a menu without items is not shown";
    }
  }
}

TEST_F(ContextMenuTest, WithoutSynchronisedFolderOrCommandEntryNothingBreaks) {
  // The engine patch now returns a null folder, and the menu must stay empty.
  FFolder.reset();
  {
    TRecordingMenu view;
    TContextMenuController menu(view);
    menu.Init({Out("Outside/note.txt")});
    menu.MakeContextMenu(Translation()->SyncMenuLang);
    EXPECT_TRUE(view.FRows.empty());
  }
  TRecordingMenu view;
  view.FChoose = "Help";
  TContextMenuController menu(view);
  menu.Init({Out("Outside/note.txt"), Out("Outside")});
  // Removed after Init but before the menu runs, so "Help" is chosen with nobody to receive it.
  // The rows must still be complete.
  FoundationServices().MenuCommand = nullptr;
  menu.MakeContextMenu(Translation()->SyncMenuLang);
  EXPECT_EQ(view.FRows, (std::vector<std::string>{"0:Copy URL to clipboard", "-", "2:Get links",
                                                  "-", "4:Get 100GB storage", "5:Help"}));
}

TEST_F(ContextMenuTest, TheQtMenuCarriesTagsAndPicturesAndReturnsTheChosenItem) {
  std::vector<TMenuBitmap> asked;
  // Pick "Properties" with the keyboard once the menu is up.
  QTimer picker;
  // The popup holds up the call below until an item is chosen, so the choice has to come from a
  // timer that fires in the popup's own event loop.
  QObject::connect(&picker, &QTimer::timeout, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Ticks that come before the popup is open do nothing; the next one tries again 10 ms later.
    if (!popup) return;
    for (QAction* a : popup->actions())
      if (a->text() == "Properties") popup->setActiveAction(a);
    // Return triggers the active action, which closes the popup and lets ShowContextMenuForPaths
    // return.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &press);
  });
  picker.start(10);
  ShowContextMenuForPaths({In("report.txt")},
                          [&](TContextMenuManager*, TMenuBitmap b, QPixmap& bmp, bool& has) {
                            asked.push_back(b);
                            // Covers both answers of the callback: two kinds report that there is
                            // no picture, the others get a red one.
                            if (b == bmpContext || b == bmpPremium) has = false;
                            else bmp.fill(Qt::red);
                          });
  picker.stop();
  EXPECT_EQ(FCommand, '3');
  EXPECT_EQ(FPaths, std::vector<std::string>{In("report.txt")});
  // kFileMenu has twelve rows, three of them separators, which leaves nine items with a picture
  // request each.
  EXPECT_EQ(asked.size(), 9u) << "one picture asked per item";
}

}  // namespace
