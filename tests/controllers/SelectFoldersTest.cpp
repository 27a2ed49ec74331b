// The selective-sync dialog's controller on a fake view against the real
// engine and the stand-in: the rules of the check marks, the tree read from
// a folder, and the choice applied: an unchecked folder leaves this
// computer but stays on the service (local work the service lacks is kept),
// a folder checked again comes back, and in a folder not analysed yet the
// choice is stored as placeholders that the first analysis respects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uGUI.h"
#include "controllers/uSelectFoldersController.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "model/uMyDir.h"
#include "records/uMyItem.h"
#include "sync/uSync.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/support/SyncFixture.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

// The dialog as the controller sees it: it keeps what it is told; closing
// runs the close handlers as the window does.
class TFakeSelectFoldersForm : public ISelectFoldersForm {
 public:
  explicit TFakeSelectFoldersForm(TSelectFoldersController& c) : FController(c) {}
  void Close() override { CloseForm(); }
  int ShowModal() override { return 0; }
  void Show() override {}
  void Hide() override {}
  void DoFormCreate() override {}
  void SetFonts() override {}
  void SetTranslation() override {}
  void SetControls() override {}
  void Processing(bool busy, const std::string& text, bool okEnabled) override {
    Busy = busy;
    if (busy) StatusTexts.push_back(text);
    OkEnabled = !busy && okEnabled;
  }
  void SetOKEnabled(bool value) override { OkEnabled = value; }
  void TreeChanged() override { ++TreeDrawn; }
  void ChecksChanged() override {}
  TFolderNode* GetSelectedNode() override { return Selected; }
  void SetRBCheckedEnabled(bool v) override { RBEnabled = v; }
  void SetRBUncheckedEnabled(bool v) override { RBUncheckedEnabled = v; }
  void SetRBCheckedChecked(bool v) override { RBChecked = v; }
  void SetRBUncheckedChecked(bool v) override { RBUnchecked = v; }
  void CloseForm() override {
    bool canClose = true;
    FController.OnFormCloseQuery(canClose);
    if (!canClose) return;
    FController.OnFormClose();
    Closed = true;
  }
  // Selects the node as a click does.
  void Select(TFolderNode* node) {
    Selected = node;
    FController.OnNodeCheck(node);
  }

  bool Busy = false, OkEnabled = true, Closed = false;
  bool RBEnabled = true, RBUncheckedEnabled = true, RBChecked = false, RBUnchecked = false;
  int TreeDrawn = 0;
  std::vector<std::string> StatusTexts;
  TFolderNode* Selected = nullptr;

 private:
  TSelectFoldersController& FController;
};

// "a/b" in the tree under its root; null when not there.
TFolderNode* Find(TFolderTree& tree, const std::string& path) {
  if (tree.Items.empty()) return nullptr;
  TFolderNode* node = tree.Items.front().get();
  size_t from = 0;
  while (from <= path.size() && node) {
    const size_t slash = path.find('/', from);
    const std::string name = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    TFolderNode* next = nullptr;
    for (auto& child : node->Children)
      if (child->Text == name) next = child.get();
    node = next;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return node;
}

// ---- the rules of the check marks, on a plain tree

struct TTreeCase {
  const char* Name;
  std::function<void(TFolderTree&)> Act;
  // Marks afterwards, pre-order: root, a, a/x, a/y, a/y/z, b.
  std::string Marks;
};

TEST(FolderTreeRules, CheckMarksSpreadDownAlwaysAndUpOnlyWhenChecking) {
  auto build = [](TFolderTree& t) {
    TFolderNode* root = t.AddTop("root");
    TFolderNode* a = root->AddChild("a");
    a->AddChild("x");
    a->AddChild("y")->AddChild("z");
    root->AddChild("b");
    t.CreateItemsArray();
    for (int i = 0; TFolderNode* n = t.GetItemByAbsoluteIndex(i); ++i) n->Checked = false;
  };
  auto at = [](TFolderTree& t, int i) { return t.GetItemByAbsoluteIndex(i); };
  const std::vector<TTreeCase> cases = {
      {"checking deep checks every ancestor and the sub-tree",
       [&](TFolderTree& t) { TFolderTree::SetNodeChecked(at(t, 3), true, true, true); }, "110110"},
      {"unchecking leaves the ancestors checked",
       [&](TFolderTree& t) {
         TFolderTree::SetNodeChecked(at(t, 0), true, true, true);
         TFolderTree::SetNodeChecked(at(t, 3), false, true, true);
       },
       "111001"},
      {"checking a leaf checks no sibling", [&](TFolderTree& t) { TFolderTree::SetNodeChecked(at(t, 2), true, true, true); },
       "111000"},
  };
  for (const TTreeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolderTree tree;
    build(tree);
    c.Act(tree);
    std::string marks;
    for (int i = 0; TFolderNode* n = tree.GetItemByAbsoluteIndex(i); ++i) marks += n->Checked ? '1' : '0';
    EXPECT_EQ(c.Marks, marks);
  }
}

TEST(FolderTreeRules, PartlyCheckedFollowsTheChildrenNotTheNodesOwnMark) {
  TFolderTree tree;
  TFolderNode* root = tree.AddTop("root");
  TFolderNode* a = root->AddChild("a");
  TFolderNode* x = a->AddChild("x");
  TFolderNode* y = a->AddChild("y");
  for (TFolderNode* n : {root, a, x, y}) n->Dir = std::make_shared<TMyDir>();
  a->Checked = true;
  x->Checked = true;
  y->Checked = false;
  EXPECT_TRUE(TFolderTree::GetNodePartiallyChecked(a));
  EXPECT_TRUE(TFolderTree::GetNodePartiallyChecked(root)) << "a partly checked child makes its parent so";
  x->Checked = false;
  EXPECT_FALSE(TFolderTree::GetNodePartiallyChecked(a)) << "all children unchecked, whatever a's own mark";
  x->Checked = y->Checked = true;
  EXPECT_FALSE(TFolderTree::GetNodePartiallyChecked(a));
  a->Dir.reset();
  x->Checked = false;
  EXPECT_FALSE(TFolderTree::GetNodePartiallyChecked(a)) << "a node without data never is";

  EXPECT_EQ(4, tree.CreateItemsArray());
  EXPECT_EQ(nullptr, tree.GetItemByAbsoluteIndex(4));
  EXPECT_EQ(nullptr, tree.GetItemByAbsoluteIndex(-1));
  EXPECT_EQ(y, tree.GetItemByAbsoluteIndex(3));
  EXPECT_EQ(nullptr, tree.GetNextExceptChild(a)) << "the end of the tree after a's sub-tree";
  EXPECT_EQ(y, tree.GetNextExceptChild(x));
}

// ---- the dialog on a synchronised folder

class SelectFoldersTest : public SyncFixture {
 protected:
  void TearDown() override {
    CloseDialog();
    SyncFixture::TearDown();
  }
  // Opens the dialog on the folder and waits for its tree.
  void OpenDialog() {
    CloseDialog();
    Dialog = std::make_unique<TSelectFoldersController>();
    View = std::make_unique<TFakeSelectFoldersForm>(*Dialog);
    Dialog->SFolder = Folder();
    Dialog->OnFormCreate(View.get());
    Dialog->OnFormShow();
    ASSERT_TRUE(WaitUntil([&] { return !Dialog->InProcess(); }));
  }
  void CloseDialog() {
    if (!Dialog) return;
    View->CloseForm();
    Dialog->OnFormDestroy();
    Dialog.reset();
    View.reset();
  }
  TFolderNode* Node(const std::string& path) { return Find(Dialog->Tree(), path); }
  void Tick(const std::string& path, bool checked) {
    TFolderNode* node = Node(path);
    ASSERT_NE(nullptr, node) << path;
    Dialog->OnChangeCheck(node, checked);
  }
  // OK, the confirmation answered; waits for the apply to end.
  void PressOK(int answer = mrOk) {
    Ui->Script(answer);
    Dialog->OnbOKClick();
    ASSERT_TRUE(WaitUntil([&] { return !Dialog->InProcess(); }));
  }
  std::unique_ptr<TSyncTask> Task(const std::string& rel) {
    const int64_t id = RemoteId(rel);
    return id ? GetSTaskByID(*Folder(), false, id) : nullptr;
  }

  TScopedUserInterface Ui;
  std::unique_ptr<TSelectFoldersController> Dialog;
  std::unique_ptr<TFakeSelectFoldersForm> View;
};

TEST_F(SelectFoldersTest, TheTreeShowsTheFoldersWithTheUsersEarlierChoice) {
  SeedFolder("docs");
  SeedFolder("docs/sub");
  const int64_t photos = SeedFolder("photos");
  {
    auto task = GetSTaskByID(*Folder(), false, photos);
    task->stopType = sstManually;
    ASSERT_TRUE(task->Save(0));
  }
  OpenDialog();
  EXPECT_EQ(1, View->TreeDrawn);
  ASSERT_EQ(1u, View->StatusTexts.size());
  EXPECT_EQ(0u, View->StatusTexts[0].find(Translation()->ProcessingStatus.fillFolderTree)) << View->StatusTexts[0];
  ASSERT_EQ(4, Dialog->Tree().CreateItemsArray());
  EXPECT_TRUE(Node("docs")->Checked);
  EXPECT_TRUE(Node("docs/sub")->Checked);
  EXPECT_FALSE(Node("photos")->Checked) << "stopped by the user before";
  EXPECT_FALSE(View->OkEnabled) << "nothing changed yet";

  // The choices follow the selection; the root has none.
  View->Select(Dialog->Tree().Items.front().get());
  EXPECT_FALSE(View->RBEnabled);
  View->Select(Node("photos"));
  EXPECT_TRUE(View->RBEnabled);
  EXPECT_FALSE(View->RBChecked);
  EXPECT_TRUE(View->RBUnchecked);

  // The root cannot be unchecked; that is no change.
  Dialog->OnChangeCheck(Dialog->Tree().Items.front().get(), false);
  EXPECT_TRUE(Dialog->Tree().Items.front()->Checked);
  EXPECT_FALSE(View->OkEnabled);
  // "Synchronize" on the selected folder alone.
  Dialog->OnRBCheckClick(true, true);
  EXPECT_TRUE(Node("photos")->Checked);
  EXPECT_TRUE(View->OkEnabled);
}

TEST_F(SelectFoldersTest, AnUncheckedFolderLeavesTheDiskKeepsItsUnsentWorkAndStaysOnTheService) {
  const int64_t docs = SeedFolder("docs");
  SeedFile("docs/a.txt", "on both sides");
  SeedFolder("docs/sub");
  SeedFile("docs/sub/b.txt", "deeper");
  SeedFile("top.txt", "stays");
  // Written before the choice, its upload still to come.
  std::ofstream(LocalPath("docs/draft.txt")) << "not uploaded yet";
  TSyncTask draft;
  UnsentTask(draft, "draft.txt", LocalPath("docs"), docs, true);
  ASSERT_TRUE(draft.Save(0, true));
  ASSERT_TRUE(RunUntilIdle());
  const TTree serviceBefore = ServiceTree();

  OpenDialog();
  // OK without a change asks nothing.
  Dialog->OnbOKClick();
  EXPECT_TRUE(Ui->Dialogs().empty());
  Tick("docs", false);
  EXPECT_FALSE(Node("docs/sub")->Checked) << "the sub-tree follows";
  // Cancel in the confirmation leaves everything as it was.
  PressOK(mrCancel);
  EXPECT_FALSE(View->Closed);
  EXPECT_EQ(sstNone, Task("docs")->stopType);

  PressOK();
  EXPECT_TRUE(View->Closed);
  EXPECT_EQ(sstManually, Task("docs")->stopType);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_FALSE(fs::exists(LocalPath("docs")));
  EXPECT_EQ("stays", ReadLocal("top.txt"));
  TTree service = ServiceTree();
  for (const auto& [path, entry] : serviceBefore) EXPECT_EQ(1u, service.count(path)) << path << " left the service";
  // The draft: kept beside the folder under a conflict name, and uploaded.
  int kept = 0;
  for (const auto& e : fs::directory_iterator(Root()))
    if (e.path().filename().string().find("draft") != std::string::npos) {
      ++kept;
      EXPECT_EQ("not uploaded yet", ReadLocal(e.path().filename().string()));
      EXPECT_NE(0, RemoteId(e.path().filename().string()));
    }
  EXPECT_EQ(1, kept);
}

TEST_F(SelectFoldersTest, ACheckedFolderComesBackAndItsUncheckedSubFolderStaysOut) {
  SeedFolder("docs");
  SeedFile("docs/a.txt", "first");
  SeedFolder("docs/sub");
  SeedFile("docs/sub/b.txt", "second");
  SeedFolder("docs/other");
  SeedFile("docs/other/c.txt", "third");
  ASSERT_TRUE(RunUntilIdle());
  OpenDialog();
  Tick("docs", false);
  PressOK();
  ASSERT_TRUE(RunUntilIdle());
  ASSERT_FALSE(fs::exists(LocalPath("docs")));

  OpenDialog();
  EXPECT_FALSE(Node("docs")->Checked) << "the tree shows the stored choice";
  EXPECT_FALSE(Node("docs/sub")->Checked);
  Tick("docs/other", true);  // checks docs as well, sub stays unchecked
  EXPECT_TRUE(Node("docs")->Checked);
  EXPECT_TRUE(TFolderTree::GetNodePartiallyChecked(Node("docs")));
  PressOK();
  EXPECT_TRUE(View->Closed);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("first", ReadLocal("docs/a.txt"));
  EXPECT_EQ("third", ReadLocal("docs/other/c.txt"));
  EXPECT_FALSE(fs::exists(LocalPath("docs/sub")));
  EXPECT_EQ(sstManually, Task("docs/sub")->stopType);
  EXPECT_NE(0, RemoteId("docs/sub/b.txt")) << "the service keeps it";
  EXPECT_EQ(sstNone, Task("docs")->stopType);
}

TEST_F(SelectFoldersTest, ClosingDuringTheFillDropsTheTree) {
  SeedFolder("docs");
  Dialog = std::make_unique<TSelectFoldersController>();
  View = std::make_unique<TFakeSelectFoldersForm>(*Dialog);
  Dialog->SFolder = Folder();
  Dialog->OnFormCreate(View.get());
  Dialog->OnFormShow();
  // Closing is refused while busy; a closed dialog drops the late result.
  View->CloseForm();
  EXPECT_FALSE(View->Closed);
  Dialog->OnFormClose();
  ASSERT_TRUE(WaitUntil([] { return ThreadCount().FillAccountDir.load() == 0; }));
  EXPECT_EQ(0, View->TreeDrawn);
  EXPECT_TRUE(Dialog->Tree().Items.empty());
}

TEST_F(SelectFoldersTest, ThePreferencesOpenItOnTheActiveFolderUnlessThatIsBeingAnalysed) {
  SetGlobalGUI(std::make_unique<TGUI>());
  std::vector<std::shared_ptr<TSyncFolder>> opened;
  GUI().Openers.SelectFolders = [&](std::shared_ptr<TSyncFolder> f) { opened.push_back(std::move(f)); };
  Folder()->SetStatus(sfsAnalyzing);
  EXPECT_FALSE(TSelectFoldersController::OpenForActiveFolder());
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(1u, Ui->Dialogs().size());
  EXPECT_EQ(Translation()->SyncTranslation.mesBox3, Ui->Dialogs()[0].Text);
  Folder()->SetStatus(sfsAnalyzed);
  EXPECT_TRUE(TSelectFoldersController::OpenForActiveFolder());
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(Folder(), opened[0]);
  SetGlobalGUI(nullptr);
}

// A folder linked now: the account's folders are shown and the choice is
// stored as stopped placeholders, which its first analysis respects.
class SelectFoldersNewTest : public SelectFoldersTest {
 protected:
  void SetUp() override {
    SelectFoldersTest::SetUp();
    Folder()->SetStatus(sfsNew);
    ASSERT_TRUE(SaveSFolder(*Folder(), false));
  }
  // The account's folder list as a listing leaves it.
  void ListDir(int64_t id, int64_t parent, const std::string& name) {
    TMyItem item;
    item.id = id;
    item.parentId = parent;
    item.name = name;
    item.isFile = false;
    ASSERT_TRUE(Account().List->AddDir(item, false));
  }
  static bool DirSynced(int64_t id) {
    int at = 0;
    TMyDirPtr dir = Account().List->GetMyDirById(id, at);
    EXPECT_TRUE(dir) << id;
    return dir && dir->Synced;
  }
};

TEST_F(SelectFoldersNewTest, UncheckedFoldersAreStoppedPlaceholdersAndStayOnTheService) {
  const int64_t a = RemoteAddFolder("a");
  RemoteAddFile("a/in-a.txt", "comes down");
  const int64_t x = RemoteAddFolder("a/x");
  RemoteAddFile("a/x/in-x.txt", "stays up");
  const int64_t b = RemoteAddFolder("b");
  RemoteAddFile("b/in-b.txt", "stays up too");
  ListDir(Folder()->ID, -1, "");
  ListDir(b, Folder()->ID, "b");
  ListDir(a, Folder()->ID, "a");
  ListDir(x, a, "x");

  OpenDialog();
  ASSERT_NE(nullptr, Node("a/x"));
  EXPECT_TRUE(Node("b")->Checked);
  Tick("a/x", false);
  Tick("b", false);
  PressOK();
  EXPECT_TRUE(View->Closed);
  for (const char* rel : {"a/x", "b"}) {
    SCOPED_TRACE(rel);
    auto task = Task(rel);
    ASSERT_TRUE(task);
    EXPECT_EQ(sstManually, task->stopType);
  }
  EXPECT_FALSE(Task("a")) << "a checked folder gets no placeholder";
  EXPECT_FALSE(DirSynced(b));

  // Checked again: the placeholder goes.
  OpenDialog();
  EXPECT_FALSE(Node("b")->Checked) << "the tree shows the stored choice";
  EXPECT_FALSE(Node("a/x")->Checked);
  Tick("b", true);
  PressOK();
  EXPECT_FALSE(Task("b"));
  EXPECT_TRUE(DirSynced(b));
  ASSERT_TRUE(Task("a/x"));

  const TTree serviceBefore = ServiceTree();
  Start();
  ASSERT_TRUE(AnalyseFolder());
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("comes down", ReadLocal("a/in-a.txt"));
  EXPECT_EQ("stays up too", ReadLocal("b/in-b.txt"));
  EXPECT_FALSE(fs::exists(LocalPath("a/x"))) << "the choice holds through the first analysis";
  EXPECT_EQ(serviceBefore, ServiceTree());
}

}  // namespace

namespace {

// Right after signing in the account's list holds only its root: the tree
// then comes from the service.
TEST_F(SelectFoldersNewTest, WithOnlyTheRootListedTheFoldersComeFromTheService) {
  RemoteAddFolder("a");
  RemoteAddFolder("a/x");
  RemoteAddFile("a/file.txt", "a file is no folder");
  ListDir(Folder()->ID, 0, "root");
  OpenDialog();
  EXPECT_NE(nullptr, Node("a"));
  EXPECT_NE(nullptr, Node("a/x"));
  EXPECT_EQ(3, Dialog->Tree().CreateItemsArray());
}

}  // namespace
