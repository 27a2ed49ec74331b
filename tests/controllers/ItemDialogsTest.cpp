// The item dialogs and the diagnostic windows' logic, each with a view that
// records what it was told, against the stand-in with a signed-in account:
// file and folder properties, the history pages, the log window and the
// change of password.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controllers/uChangePasswordController.h"
#include "controllers/uFilePropertiesController.h"
#include "controllers/uFolderPropertiesController.h"
#include "controllers/uSHistoryController.h"
#include "controllers/uThreadStatController.h"
#include "controllers/uViewLogController.h"
#include "foundation/uLog.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "records/uMyItem.h"
#include "records/uSyncHistoryTask.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "tests/controllers/StandInProgramFixture.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogin = kStandInLogin;

// Signed in with a synchronised folder, as after a first run.
class ItemDialogsTest : public StandInProgramFixture {
 protected:
  void SetUp() override {
    StandInProgramFixture::SetUp();
    FDocs = FStand->AddFolder(FStand->RootId(), "Docs");
    StartSignedIn();
  }

  TScopedUserInterface FUi;
  int64_t FDocs = 0;
};

// ---- file properties

class TFileView : public IFilePropertiesForm {
 public:
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override {}
  void Hide() override {}
  // The text arrives as an in-out argument: left untouched it means "not changed", which is how a
  // save knows what to send.
  void GetTags(std::string& t) override { Changed(Tags, Loaded.Description.tags, t); }
  void GetDescription(std::string& d) override { Changed(Description, Loaded.Description.description, d); }
  // Follows the same rule as the tags: the flag is written, as "-1" or "0", only when it differs
  // from the loaded one.
  void GetPrivate(std::string& p) override {
    if (Private != Loaded.forPublisherOnly) p = Private ? "-1" : "0";
  }
  void OnBeforeRenameFile(std::string& n) override { n = NameField; }
  void OnAfterRenameFile(const std::string& n, bool ok) override { Renamed.emplace_back(n, ok); }
  void OnCancelRanameFile() override {}
  void SetEditDirectLink(const std::string& t) override { Link = t; }
  // Records the message and then empties the caller's string, so the same error is not handed over
  // twice.
  void OnSetError(std::string& e) override {
    Errors.push_back(e);
    e.clear();
  }
  void OnProcessing(int n) override { InWork = n; }
  void OnGetFileDescription(const TFileDescription&) override {}
  // Keeps the answer as the baseline for later comparison and fills the editable fields from it,
  // so a window nobody has edited has no changes to save.
  void OnGetFilePropertiesInfo(const RFilePropertiesInfo& i) override {
    Loaded = i;
    AnyLoaded = true;
    Tags = i.Description.tags;
    Description = i.Description.description;
    Private = i.forPublisherOnly;
  }
  void SetCharLeft() override {}
  void SetFonts() override {}
  void SetControls() override {}
  void SetTranslation() override {}
  void OnFormShow(const TMyItem& item) override { NameField = item.name; }
  uintptr_t GetHandle() override { return 0; }
  void OnGetMyItemPreview(const std::vector<uint8_t>& image) override { Preview = image; }
  // Plays the file chooser. An empty Chosen stands for a cancelled dialog, and a choice that
  // SameText finds equal to the old name is refused as well, though newName is set either way.
  bool OpenDialogExecute(const std::string& oldName, std::string& newName) override {
    newName = Chosen;
    return !Chosen.empty() && !SameText(Chosen, oldName);
  }
  std::string GetDescriptionText() override { return Description; }
  void SetDescriptionText(const std::string& t) override { Description = t; }
  TCaretPos GetDescriptionCaretPos() override { return Caret; }
  void SetDescriptionCaretPos(const TCaretPos& c) override { Caret = c; }
  void SetErrorFlag(bool) override {}

  // Leaves the comparison to the controller's own rule, so the fake cannot disagree with it about
  // what counts as a change. AnyLoaded tells that rule whether there is a baseline at all; out is
  // written only for a change, with the trimmed text.
  void Changed(const std::string& field, const std::string& loaded, std::string& out) {
    std::string trimmed;
    if (TFilePropertiesController::FileFieldChanged(field, loaded, AnyLoaded, trimmed)) out = trimmed;
  }

  RFilePropertiesInfo Loaded;
  bool AnyLoaded = false;
  std::string Tags, Description, NameField, Link, Chosen;
  bool Private = false;
  int InWork = 0;
  TCaretPos Caret;
  std::vector<std::string> Errors;
  std::vector<std::pair<std::string, bool>> Renamed;
  std::vector<uint8_t> Preview;
};

// Sets no more than the id, the name and the file flag; the other fields keep their defaults.
std::unique_ptr<TMyItem> FileItem(int64_t id, const std::string& name) {
  auto item = std::make_unique<TMyItem>();
  item->id = id;
  item->name = name;
  item->isFile = true;
  return item;
}

// A window's worth: the controller shown over the view, its fetches done.
struct TFileWindow {
  // View is declared before Controller and so destroyed after it, which keeps the controller's
  // pointer to the view valid to the end.
  TFileView View;
  TFilePropertiesController Controller;
  TFileWindow(int64_t id, const std::string& name, const std::string& dir) {
    // The order matters: the view has to be attached and the item set before DoFormShow starts the
    // fetches for them.
    Controller.OnFormCreate(&View);
    Controller.SetMyItem(FileItem(id, name), dir);
    Controller.DoFormShow();
  }
  // Results come back through the main queue, so the wait has to run that queue; just sleeping
  // would never bring InWork to 0. Returns false if the limit runs out first.
  bool Idle() { return platform::ProcessMainQueueUntil([this] { return Controller.InWork() == 0; }, 20000); }
};

TEST_F(ItemDialogsTest, FilePropertiesRoundTripThroughTheService) {
  const int64_t id = FStand->AddFile(FDocs, "notes.txt", "hello");
  ASSERT_TRUE(FStand->SetDescription(id, "old words", "a,b"));
  {
    // The inner block ends the first window before the second one opens, so the second cannot be
    // served from the first one's state.
    TFileWindow w(id, "notes.txt", (FFolder / "Docs").string());
    ASSERT_TRUE(w.Idle());
    EXPECT_EQ("a,b", w.View.Tags);
    EXPECT_EQ("old words", w.View.Description);
    EXPECT_FALSE(w.View.Private);
    EXPECT_TRUE(w.View.Errors.empty());

    // The outer spaces must go and the inner one stay: "  red, green " is stored as "red, green".
    w.View.Tags = "  red, green ";
    w.View.Description = "new words";
    w.View.Private = true;
    w.Controller.OnButtonSaveClick();
    ASSERT_TRUE(w.Idle());
    EXPECT_TRUE(w.View.Errors.empty());
  }
  EXPECT_EQ("red, green", FStand->Item(id)->Tags);
  EXPECT_EQ("new words", FStand->Item(id)->Description);
  EXPECT_TRUE(FStand->Item(id)->ForPublisherOnly);

  // A second window reads back what the first one saved; saving without a
  // change sends nothing, so a change made on the web meanwhile stays.
  TFileWindow again(id, "notes.txt", (FFolder / "Docs").string());
  ASSERT_TRUE(again.Idle());
  EXPECT_EQ("red, green", again.View.Tags);
  EXPECT_EQ("new words", again.View.Description);
  EXPECT_TRUE(again.View.Private);
  // Changes the item behind the open window, whose fields still hold the older values. If the save
  // sent them anyway, they would overwrite these.
  ASSERT_TRUE(FStand->SetDescription(id, "web words", "web"));
  again.Controller.OnButtonSaveClick();
  ASSERT_TRUE(again.Idle());
  EXPECT_EQ("web words", FStand->Item(id)->Description);
  EXPECT_EQ("web", FStand->Item(id)->Tags);
}

TEST_F(ItemDialogsTest, APremiumAccountSeesTheDirectLinkWithoutItsQuery) {
  const int64_t id = FStand->AddFile(FDocs, "photo.txt", "pixels");
  // Set before the window opens, because the fetches start in its constructor.
  Account().premium = true;
  TFileWindow w(id, "photo.txt", (FFolder / "Docs").string());
  ASSERT_TRUE(w.Idle());
  // Put back before the link is checked, so a failing check cannot leave the account premium.
  Account().premium = false;
  // Needed before the search below, which an empty link would pass as well.
  ASSERT_FALSE(w.View.Link.empty());
  EXPECT_EQ(std::string::npos, w.View.Link.find('?')) << w.View.Link;
}

TEST_F(ItemDialogsTest, FilePropertiesOfAFileTheServiceDoesNotKnowShowTheError) {
  TFileWindow w(987654, "gone.txt", FFolder.string());
  ASSERT_TRUE(w.Idle());
  ASSERT_EQ(1u, w.View.Errors.size());
  EXPECT_FALSE(w.View.Errors[0].empty());
  EXPECT_FALSE(w.View.AnyLoaded);

  // A refused save shows the refusal.
  w.View.Tags = "x";
  w.Controller.OnButtonSaveClick();
  ASSERT_TRUE(w.Idle());
  // One error from the failed load and one from the refused save.
  EXPECT_EQ(2u, w.View.Errors.size());
}

TEST_F(ItemDialogsTest, DescriptionIsKeptToItsLimitAndTheCaretGoesBack) {
  TFileView view;
  TFilePropertiesController c;
  c.OnFormCreate(&view);
  view.Description = std::string(254, 'x') + "\xC3\xA9";  // 255 characters, 256 bytes
  view.Caret = {0, 255};
  c.DoDescKeyPress();
  // The limit counts characters, not bytes: 254 x's and one two-byte letter make 255, which leaves
  // exactly 0. Counting bytes would give 256 and cut the text.
  EXPECT_EQ(0, c.CharLeft());
  view.Description += "y";
  // The state just after typing y: 256 characters, with the caret behind the last one.
  view.Caret = {0, 256};
  c.DoDescKeyPress();
  EXPECT_EQ(255u, Utf8Length(view.Description));
  EXPECT_EQ(std::string(254, 'x') + "\xC3\xA9", view.Description);
  // The caret moves back by the one character that was cut, from 256 to 255, so it does not point
  // past the end of the text.
  EXPECT_EQ((TCaretPos{0, 255}), view.Caret);
  EXPECT_EQ(0, c.CharLeft());
}

TEST_F(ItemDialogsTest, RenameMovesOnlyTheLocalFileAndNeverOverAnother) {
  const fs::path dir = FHome.Path() / "plain";
  fs::create_directories(dir);
  std::ofstream(dir / "a.txt") << "A";
  std::ofstream(dir / "taken.txt") << "T";
  TFileView view;
  TFilePropertiesController c;
  c.OnFormCreate(&view);
  c.SetMyItem(FileItem(5, "a.txt"), dir.string());

  // The cases run in order on one controller, and each starts from the name the one before it
  // left. The four first ones leave a.txt in place, so "b.txt" renames a.txt, and "B.txt" then
  // renames b.txt. Reordering them changes what they test.
  struct {
    const char* NewName;
    bool Ok;
    const char* NameAfter;
  } cases[] = {
      {"a.txt", true, "a.txt"},         // the same name: nothing to do
      {"taken.txt", false, "a.txt"},    // another file is there
      {"../out.txt", false, "a.txt"},   // outside the folder
      {"..", false, "a.txt"},
      {"b.txt", true, "b.txt"},
      {"B.txt", true, "B.txt"},         // letter case only
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.NewName);
    view.NameField = k.NewName;
    // Emptied for each case, so the size check below proves exactly one report per rename, for
    // refusals and for the unchanged name too.
    view.Renamed.clear();
    c.DoRenameFile();
    ASSERT_EQ(1u, view.Renamed.size());
    EXPECT_EQ(k.Ok, view.Renamed[0].second);
    EXPECT_EQ(k.NameAfter, c.MyItem()->name);
    EXPECT_TRUE(fs::exists(dir / k.NameAfter));
  }
  // The contents show what moved: taken.txt was not overwritten, and the text of a.txt ended up in
  // B.txt after two renames.
  EXPECT_EQ("T", ReadFile(dir / "taken.txt"));
  EXPECT_EQ("A", ReadFile(dir / "B.txt"));
  // This is where "../out.txt" would have landed, one level above dir.
  EXPECT_FALSE(fs::exists(FHome.Path() / "out.txt"));
}

TEST_F(ItemDialogsTest, UpdateFromALocalFileCopiesItOverTheSynchronisedOne) {
  const fs::path dir = FHome.Path() / "plain";
  fs::create_directories(dir);
  std::ofstream(dir / "doc.txt") << "old";
  std::ofstream(FHome.Path() / "new.txt") << "new content";
  TFileView view;
  TFilePropertiesController c;
  c.OnFormCreate(&view);
  c.SetMyItem(FileItem(5, "doc.txt"), dir.string());

  view.Chosen = (dir / "DOC.TXT").string();  // the file itself: nothing happens
  c.OnUpdateSaveClick();
  EXPECT_EQ(0, c.InWork());

  view.Chosen = (FHome.Path() / "new.txt").string();
  c.OnUpdateSaveClick();
  // The copy goes on after the click returns, so the result can be read only once InWork is back
  // at 0.
  ASSERT_TRUE(WaitFor([&] { return c.InWork() == 0; }));
  EXPECT_EQ("new content", ReadFile(dir / "doc.txt"));
  // A single dialog also proves that choosing the file itself showed none.
  ASSERT_EQ(1u, FUi->Dialogs().size());
  EXPECT_EQ(Translation()->FilePropertiesForm.UpdateFileOK, FUi->Dialogs()[0].Text);

  fs::remove(dir / "doc.txt");  // gone meanwhile: said so, nothing copied
  // Chosen still names new.txt, which exists, so the missing target is the sole reason for the
  // error.
  c.OnUpdateSaveClick();
  // Checked without a wait: the refusal comes before any work is started.
  EXPECT_EQ(0, c.InWork());
  ASSERT_EQ(2u, FUi->Dialogs().size());
  EXPECT_EQ(mtError, FUi->Dialogs()[1].DlgType);
  EXPECT_FALSE(fs::exists(dir / "doc.txt"));
}

// ---- folder properties

class TFolderView : public IFolderPropertiesForm {
 public:
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override { Shown = true; }
  void Hide() override {}
  void SetFonts() override {}
  void SetControls() override {}
  void SetTranslation() override {}
  void DoFormShow() override {}
  void OnProcessing(bool on) override { Busy = on; }
  std::string GetDescriptionText() override { return Description; }
  void SetDescriptionText(const std::string& t) override { Description = t; }
  // Drops the text without recording it; the test below looks for errors among the dialogs in FUi
  // instead.
  void OnSetError(std::string& e) override { e.clear(); }
  void BringToFront() override {}
  bool Shown = false, Busy = false;
  std::string Description;
};

TEST_F(ItemDialogsTest, FolderPropertiesShowTheServiceDescription) {
  ASSERT_TRUE(FStand->SetDescription(FDocs, "team papers"));
  auto folder = [](int64_t id) {
    auto item = std::make_unique<TMyItem>();
    item->id = id;
    item->name = "Docs";
    item->isFile = false;
    return item;
  };
  struct {
    int64_t Id;
    const char* Shows;
    size_t Dialogs;
  } cases[] = {
      {FDocs, "team papers", 0},
      {0, "", 0},          // no id: the service is not asked
      {424242, "", 1},     // unknown folder: the error dialog, nothing in the field
  };
  // FUi keeps its dialogs across the cases, so the expected number is a running total: 0, 0, then
  // 1.
  size_t dialogs = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Id);
    TFolderView view;
    TFolderPropertiesController c;
    c.OnFormCreate(&view);
    c.Show(folder(k.Id), FFolder.string(), ptSync);
    EXPECT_TRUE(view.Shown);
    // Show returns before the answer is there, so the description and the busy flag are checked
    // after the wait.
    ASSERT_TRUE(WaitFor([&] { return c.InProcess() == 0; }));
    EXPECT_FALSE(view.Busy);
    EXPECT_EQ(k.Shows, view.Description);
    dialogs += k.Dialogs;
    EXPECT_EQ(dialogs, FUi->Dialogs().size());
  }
  EXPECT_EQ(mtError, FUi->Dialogs().back().DlgType);
}

// ---- synchronisation history

class THistoryView : public ISHistoryView {
 public:
  void SetBusy(bool on) override { Busy = on; }
  void SetListUpdating(bool) override {}
  // Rows thus holds what the list shows now, not what it was ever given, as long as the controller
  // clears it before filling it again.
  void ClearHistoryList() override { Rows.clear(); }
  void AddHistoryRow(const RHistoryRow& r) override { Rows.push_back(r); }
  void SetPaging(bool l, bool r, bool c, const std::string& counter) override {
    Left = l;
    Right = r;
    Control = c;
    Counter = counter;
  }
  void ShowDetails(const std::vector<std::pair<std::string, std::string>>& rows, bool) override { Details = rows; }
  bool Busy = false, Left = false, Right = false, Control = false;
  std::string Counter;
  std::vector<RHistoryRow> Rows;
  std::vector<std::pair<std::string, std::string>> Details;
};

TEST_F(ItemDialogsTest, HistoryPagesThroughAThousandEntriesNewestFirst) {
  // Removes what the first synchronisation may have recorded, so the page count rests on the 1000
  // entries below alone.
  Sync().History.Clear();
  // One transaction around the loop spares the database a commit for each of the 1000 inserts.
  DB().BeginTransaction(tlSHistory);
  for (int i = 1; i <= 1000; ++i) {
    TSyncHistoryTask t;
    t.id = i;
    t.name = "file" + std::to_string(i) + ".txt";
    t.directory = "/Docs";
    t.Action = shtaDownloaded;
    t.size = 2048;
    t.Elapsed = 1000;
    t.computerName = "pc";
    // The same time for each entry, so "newest first" cannot come from the time here: the highest
    // id has to lead.
    t.TimeFinish = EncodeDateTime(2026, 1, 2, 3, 4, 5);
    ASSERT_TRUE(DB().AddItem(t));
  }
  DB().EndTransaction(tlSHistory);

  THistoryView view;
  TSHistoryController c;
  c.SetView(&view);
  // Pages are filled in the background; Filling() turns false when the rows and the counter can be
  // read.
  auto settle = [&] { return WaitFor([&] { return !c.Filling(); }); };
  c.FormShow();
  ASSERT_TRUE(settle());
  EXPECT_FALSE(view.Busy);
  // A page holds 50 rows, so 1000 entries make 20 pages. The first runs from 1000 down to 951 and
  // the last from 50 down to 1.
  ASSERT_EQ(50u, view.Rows.size());
  EXPECT_EQ("file1000.txt", view.Rows.front().Text);
  EXPECT_EQ("file951.txt", view.Rows.back().Text);
  EXPECT_EQ(Translation()->HistoryForm.fileDownloaded, view.Rows.front().Action);
  EXPECT_EQ("1/20", view.Counter);
  EXPECT_TRUE(view.Right);
  EXPECT_FALSE(view.Left);

  for (int page = 2; page <= 20; ++page) {
    c.NextPage();
    // Waits for each page, so that no step is asked for while the one before it is still being
    // read.
    ASSERT_TRUE(settle());
  }
  EXPECT_EQ("20/20", view.Counter);
  EXPECT_TRUE(view.Left);
  EXPECT_FALSE(view.Right);
  ASSERT_EQ(50u, view.Rows.size());
  EXPECT_EQ("file50.txt", view.Rows.front().Text);
  EXPECT_EQ("file1.txt", view.Rows.back().Text);

  // Details of the selected row; speed 2 KB in 1 s.
  c.SelectionChanged(0);
  ASSERT_FALSE(view.Details.empty());
  // The speed is the last row but one, before the completion time: 2048 bytes in 1000 ms give 2 KB
  // a second.
  EXPECT_EQ("2 " + Translation()->SyncTranslation.kbsec, view.Details[view.Details.size() - 2].second);
  // An index of -1 stands for no selection and must empty the details.
  c.SelectionChanged(-1);
  EXPECT_TRUE(view.Details.empty());

  // Pressed on the first page, the left arrow reads page one again.
  for (int page = 0; page < 25; ++page) c.PrevPage();
  ASSERT_TRUE(settle());
  EXPECT_EQ(0, c.First());
  EXPECT_EQ("1/20", view.Counter);
  EXPECT_EQ("file1000.txt", view.Rows.front().Text);

  // Clear asks first; No keeps everything, Yes empties the history.
  FUi->Script(mrNo);
  c.Clear();
  ASSERT_TRUE(settle());
  EXPECT_EQ(1000, Sync().History.Count());
  FUi->Script(mrYes);
  c.Clear();
  ASSERT_TRUE(settle());
  EXPECT_EQ(0, Sync().History.Count());
  EXPECT_TRUE(view.Rows.empty());
  // An empty history still counts as one page, so the counter does not read "1/0".
  EXPECT_EQ("1/1", view.Counter);
  EXPECT_FALSE(view.Left || view.Right || view.Control);
  c.Clear();  // nothing to clear: not even asked
  // The No and the Yes above are the two dialogs; the third Clear added none.
  EXPECT_EQ(2u, FUi->Dialogs().size());
}

TEST_F(ItemDialogsTest, HistoryTextsOfActionsAndDetails) {
  const auto& h = Translation()->HistoryForm;
  // The address carries a query so the last check can show that it is cut. Elapsed is not set,
  // which makes these entries the zero case for the speed.
  auto entry = [](TSyncHistoryTaskAction a, bool file, const std::string& opt = "") {
    TSyncHistoryTask t;
    t.Action = a;
    t.isFile = file;
    t.optionalStr = opt;
    t.directory = "/Docs";
    t.url = "https://x.example/f?sig=1";
    t.size = 1024;
    return t;
  };
  // The captions depend on the action and on the kind of item. A deleted file and a moved folder
  // have no address and no size, while the upload is the one case here with a duration and a
  // speed. Restored has no action text, yet its details are listed.
  struct {
    TSyncHistoryTask Entry;
    std::string Action;
    std::vector<std::string> Captions;
  } cases[] = {
      {entry(shtaRenamedOld, true, "old.txt"), h.fileRenamed + " 'old.txt'", {h.URL, h.Location, h.FileSize, h.completionTime}},
      {entry(shtaUpdated, true, "/tmp/x"), h.fileUpdated + " /tmp/x", {h.URL, h.Location, h.FileSize, h.completionTime}},
      {entry(shtaDeleted, true), h.fileDeleted, {h.Location, h.completionTime}},
      {entry(shtaMoved, false, "/A"), h.folderMoved + " '/A'", {h.Location, h.completionTime}},
      {entry(shtaUploaded, true), h.fileUploaded,
       {h.URL, h.Location, h.FileSize, h.elapsedTime, h.averangeSpeed, h.completionTime}},
      {entry(shtaRestored, true), "", {h.URL, h.Location, h.FileSize, h.completionTime}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Action);
    EXPECT_EQ(k.Action, TSHistoryController::ActionText(k.Entry));
    std::vector<std::string> captions;
    for (const auto& [caption, value] : TSHistoryController::DetailRows(k.Entry)) captions.push_back(caption);
    EXPECT_EQ(k.Captions, captions);
  }
  // Elapsed 0: the speed is 0 and its unit.
  EXPECT_EQ("0 " + Translation()->SyncTranslation.kbsec, TSHistoryController::DetailRows(entry(shtaUploaded, true))[4].second);
  EXPECT_EQ("https://x.example/f", TSHistoryController::DetailRows(entry(shtaUploaded, true))[0].second);
}

// ---- log window

class TLogView : public IViewLogView {
 public:
  void SetBusy(bool on) override { Busy = on; }
  void SetLines(std::vector<std::string> lines) override {
    // The counters let a test tell a new fill with the same lines from no fill at all.
    Lines = std::move(lines);
    ++Fills;
  }
  void ClearList() override {
    Lines.clear();
    ++Clears;
  }
  bool Busy = false;
  int Fills = 0, Clears = 0;
  std::vector<std::string> Lines;
};

TEST_F(ItemDialogsTest, LogIsListedNewestFirstWithoutSecretsAndTrimmed) {
  // Waits until pending log writes are done, so they cannot land among the lines added below.
  ASSERT_TRUE(Log().TEST_WaitIdle());
  const std::string file = Log().LogFileName();
  Log().Clear(false);
  {
    // The inner block closes the stream, which writes the lines out before the controller reads
    // the file.
    std::ofstream out(file, std::ios::app);
    out << "line A\nline B -password=hunter2 &x\nline C md5:0123456789abcdef0123456789abcdef sessionId=abc\n";
  }
  TLogView view;
  TViewLogController c;
  c.SetView(&view);
  c.Fill();
  ASSERT_TRUE(WaitFor([&] { return view.Fills == 1; }));
  EXPECT_FALSE(view.Busy);
  // Asks for at least three because the log may hold older lines of the program; the three added
  // last come first in the list.
  ASSERT_GE(view.Lines.size(), 3u);
  EXPECT_EQ("line C md5:*** sessionId=***", view.Lines[0]);
  // Masking ends with the value: the space and "&x" after the password stay.
  EXPECT_EQ("line B -password=*** &x", view.Lines[1]);
  EXPECT_EQ("line A", view.Lines[2]);
  EXPECT_EQ(FDataDir + "/", c.LogFolder());

  c.Clear();
  ASSERT_TRUE(WaitFor([&] { return view.Clears == 1; }));
  EXPECT_TRUE(view.Lines.empty());
  EXPECT_EQ(1, view.Fills) << "the list is not read again after a trim";
  // Looks in the file itself, because an emptied list alone would not prove that the log was
  // trimmed.
  EXPECT_EQ(std::string::npos, ReadFile(file).find("line A"));

  c.Fill();  // Refresh shows what the trimming kept
  ASSERT_TRUE(WaitFor([&] { return view.Fills == 2; }));
  for (const std::string& line : view.Lines) EXPECT_EQ(std::string::npos, line.find("line A"));

  // A window that closed takes nothing more.
  c.Fill();
  c.FormClose();
  // Waits on the controller, not on the view: after FormClose the view is told nothing, so its own
  // flags could not show that the reading has ended.
  ASSERT_TRUE(WaitFor([&] { return !c.Busy(); }));
  EXPECT_EQ(2, view.Fills);
}

TEST_F(ItemDialogsTest, LogCopyTakesTheListsOrderAfterTheVersion) {
  const std::vector<std::string> lines{"C", "B", "A"};
  // Selected runs parallel to lines. The text is the version and a separator, then each copied
  // line with a separator before it, so six bars stand between the version and the first line: B
  // and A give "v1.2.3||||||B|||A". All copies the unselected lines too, but still needs one
  // selected.
  struct {
    std::vector<bool> Selected;
    bool All;
    std::string Text;
  } cases[] = {
      {{false, true, true}, false, "v1.2.3|||" "|||B|||A"},
      {{false, true, false}, true, "v1.2.3|||" "|||C|||B|||A"},
      {{false, false, false}, true, ""},  // Copy All without a selection copies nothing
  };
  for (const auto& k : cases) EXPECT_EQ(k.Text, TViewLogController::CopyText(lines, k.Selected, k.All, "v1.2.3"));
  // The word after "token:" is masked, and the text around it stays.
  EXPECT_EQ("Session started; token: *** ok", TViewLogController::MaskSecrets("Session started; token: t0k ok"));
}

// ---- thread statistics

TEST_F(ItemDialogsTest, ThreadStatisticsListLiveKindsInReverseOrder) {
  const RThreadStatTable before = ReadThreadStat();
  // Raises the shared counters by hand, so the kinds show up in the table without real threads.
  ThreadCount().FillTaskList += 2;
  ThreadCount().RetryTask += 1;
  const RThreadStatTable t = ReadThreadStat();
  // Taken back right after the snapshot and before the checks, so a failing one cannot leave false
  // counts for later tests.
  ThreadCount().FillTaskList -= 2;
  ThreadCount().RetryTask -= 1;
  // Other kinds come and go with the fixture's own threads meanwhile.
  const auto countOf = [](const RThreadStatTable& table, const std::string& kind) -> int32_t {
    for (const auto& [name, count] : table.Rows)
      if (name == kind) return count;
    // A kind that is not listed counts as 0, since the table holds only kinds with a count above
    // 0.
    return 0;
  };
  // Compared with the snapshot from before, as such threads may already be running.
  EXPECT_EQ(countOf(before, "RetryTask") + 1, countOf(t, "RetryTask"));
  int64_t sum = 0;
  for (const auto& row : t.Rows) sum += row.second;
  EXPECT_EQ(sum, t.Total);
  // Starting at the size marks a kind as not found, because no row has that index.
  size_t fill = t.Rows.size(), retry = t.Rows.size();
  for (size_t i = 0; i < t.Rows.size(); ++i) {
    if (t.Rows[i].first == "FillTaskList") fill = i;
    if (t.Rows[i].first == "RetryTask") retry = i;
    EXPECT_GT(t.Rows[i].second, 0);
  }
  ASSERT_LT(retry, fill) << "the later counter comes first";
  EXPECT_EQ(2, t.Rows[fill].second);
  EXPECT_EQ("Total Threads: " + std::to_string(t.Total), t.TotalText());
}

// ---- change of password

class TPasswordView : public IChangePasswordView {
 public:
  std::string GetCurrentPassword() override { return Current; }
  std::string GetNewPassword() override { return New; }
  std::string GetNewPasswordConfirmation() override { return Conf; }
  void SetError(const std::string& t) override { Error = t; }
  void SetOKEnabled(bool v) override { OK = v; }
  void SetBusy(bool on) override { Busy = on; }
  void CloseSheet() override { Closed = true; }
  std::string Current, New, Conf, Error;
  // OK starts as true, so a refused check shows up as a change to false.
  bool OK = true, Busy = false, Closed = false;
};

TEST_F(ItemDialogsTest, FieldsAreCheckedBeforeTheServiceIsAsked) {
  const auto& t = Translation()->ChangePasswordForm;
  // The order of the checks shows in the table: first the current password, then the confirmation,
  // then emptiness. An empty new password with "n2" as confirmation is therefore reported as a
  // mismatch, and newpswEmpty needs both fields empty.
  struct {
    const char *Current, *New, *Conf;
    std::string Error;
  } cases[] = {
      {"wrong", "n1", "n1", t.curMismatch},
      {TestPassword, "n1", "n2", t.confMismatch},
      {TestPassword, "", "n2", t.confMismatch},
      {TestPassword, "", "", t.newpswEmpty},
  };
  int calls = 0;
  FStand->SetAfterAnswer([&calls](const std::string& op) { calls += op == "changePassword"; });
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Error);
    TPasswordView view;
    TChangePasswordController c;
    c.SetView(&view);
    view.Current = k.Current;
    view.New = k.New;
    view.Conf = k.Conf;
    c.OKClick();
    EXPECT_EQ(k.Error, view.Error);
    EXPECT_FALSE(view.OK);
    EXPECT_FALSE(c.Busy());
    // The next key press takes the error away and allows OK again, so the user is not stuck after
    // a refusal.
    c.KeyDown();
    EXPECT_TRUE(view.Error.empty());
    EXPECT_TRUE(view.OK);
  }
  EXPECT_EQ(0, calls);
  // The callback refers to the local calls, so it must be removed before that variable goes.
  FStand->SetAfterAnswer(nullptr);
}

TEST_F(ItemDialogsTest, AChangedPasswordSignsInAtTheNextStart) {
  const std::string newPassword = "n3w-Pa55";
  TPasswordView view;
  TChangePasswordController c;
  c.SetView(&view);
  view.Current = TestPassword;
  view.New = view.Conf = newPassword;
  c.OKClick();
  EXPECT_TRUE(c.Busy());
  ASSERT_TRUE(WaitFor([&] { return view.Closed; })) << view.Error;
  // An empty result means success.
  EXPECT_EQ("", c.ChangeResult());
  // The running account switches to the new password at once, held as its hash and not as typed.
  EXPECT_EQ(TMyProcLinks::passwordToMD5(newPassword), Account().GetPassword());
  ASSERT_EQ(1u, FUi->Dialogs().size());
  EXPECT_EQ(Translation()->ChangePasswordForm.pswChanged, FUi->Dialogs()[0].Text);
  std::string stored;
  ASSERT_TRUE(TMyProcLinks::LoadStoredPassword(kLogin, stored));
  EXPECT_EQ(TMyProcLinks::passwordToMD5(newPassword), stored);
  // Not even the hash may stand in the options file.
  EXPECT_EQ(std::string::npos, ReadFile(FDataDir + "/options.xml").find(stored));

  // A second change in this run must give the new password as the current one.
  TPasswordView again;
  TChangePasswordController c2;
  c2.SetView(&again);
  again.Current = TestPassword;
  again.New = again.Conf = "other";
  c2.OKClick();
  // Read without a wait, since the old password is refused by the local check before a request is
  // made.
  EXPECT_EQ(Translation()->ChangePasswordForm.curMismatch, again.Error);

  // The next start signs in by itself with the new password.
  StopControllers();
  FreeGlobalDB();
  DBResetAll();
  Desktop().SetLoggedIn(false);
  // Emptied so that the sign-in below has to get its password from the store and cannot reuse the
  // one in memory.
  Account().SetPassword("");
  Platform->Args.clear();  // a start without switches
  StartControllers();
  ASSERT_TRUE(RunStartUp({}));
  // Signed in is not enough: the list must also hold its one entry, which shows that
  // synchronisation has started again with the account.
  ASSERT_TRUE(WaitFor([] { return Desktop().loggedIn() && SyncOrNull() && Sync().List.Count() == 1; }))
      << ReadFile(FDataDir + "/errors.log");
  EXPECT_EQ(TMyProcLinks::passwordToMD5(newPassword), Account().GetPassword());
  // The typed password must not turn up in the log after the change or the new start.
  for (const std::string& line : LogLines()) EXPECT_EQ(std::string::npos, line.find(newPassword)) << line;
}

}  // namespace
