// The selective-sync dialog on Qt's offscreen platform: a click on a check
// box reaches the controller's rules and every item shows the result; the
// root's box stays ticked; the choices follow the selection; Cancel closes
// and frees the dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "controllers/uSelectFoldersController.h"
#include "model/uMyDir.h"
#include "tests/windows/TestApp.h"
#include "windows/uSelectFoldersForm.h"

namespace {

// Each test gets a new dialog over a small tree, Brelvo with a/x/deep and b. The tests act on the
// widgets and then check both the items and the controller's nodes.
class SelectFoldersForm : public ::testing::Test {
 protected:
  SelectFoldersForm() {
    TestApp();
    W = new TfSelectFolders();
    W->TEST_SkipFill();
    TFolderTree& tree = W->Controller().Tree();
    Root = tree.AddTop("Brelvo");
    A = Add(Root, "a");
    Deep = Add(Add(A, "x"), "deep");
    B = Add(Root, "b");
    // The comma operator rebuilds the flat array before each lookup; the loop ends at the first
    // index without a node. Only the root is ticked afterwards.
    for (int i = 0; TFolderNode* n = (tree.CreateItemsArray(), tree.GetItemByAbsoluteIndex(i)); ++i) n->Checked = false;
    Root->Checked = true;
    Root->Dir = std::make_shared<TMyDir>();
    // The nodes were changed directly, so the widgets have to be told before ItemOf can be used.
    W->TreeChanged();
  }
  // W is null when the dialog has freed itself, and deleting null does nothing.
  ~SelectFoldersForm() override { delete W.data(); }
  static TFolderNode* Add(TFolderNode* parent, const char* name) {
    TFolderNode* n = parent->AddChild(name);
    n->Dir = std::make_shared<TMyDir>();
    return n;
  }
  // Reads the item on screen, not the node, so a missing refresh would show.
  bool Ticked(TFolderNode* n) { return W->ItemOf(n)->checkState(0) == Qt::Checked; }

  QPointer<TfSelectFolders> W;
  TFolderNode *Root, *A, *Deep, *B;
};

TEST_F(SelectFoldersForm, ATickSpreadsThroughTheControllerToEveryItem) {
  EXPECT_FALSE(W->bOk->isEnabled());
  // Changing the item's state emits the same signal as a user's click.
  W->ItemOf(Deep)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(Ticked(A)) << "the ancestors are ticked";
  EXPECT_TRUE(Deep->Checked);
  EXPECT_FALSE(Ticked(B));
  EXPECT_TRUE(W->bOk->isEnabled());
  W->ItemOf(A)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(Ticked(Deep)) << "the sub-tree follows";
  EXPECT_TRUE(Ticked(Root));
  W->ItemOf(Root)->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(Ticked(Root)) << "the synchronised folder itself always stays";
}

TEST_F(SelectFoldersForm, TheChoicesFollowTheSelectedFolder) {
  // The root can't be unticked, so it offers no choice.
  W->ctAccount->setCurrentItem(W->ItemOf(Root));
  EXPECT_FALSE(W->RBChecked->isEnabled());
  EXPECT_FALSE(W->RBUnchecked->isEnabled());
  W->ctAccount->setCurrentItem(W->ItemOf(B));
  ASSERT_TRUE(W->RBChecked->isEnabled());
  EXPECT_TRUE(W->RBUnchecked->isChecked());
  W->RBChecked->click();
  EXPECT_TRUE(Ticked(B));
  // Ticking b leaves its sibling's branch alone.
  EXPECT_FALSE(Ticked(Deep)) << "the choice is for that folder alone";
  EXPECT_TRUE(W->bOk->isEnabled());
}

TEST_F(SelectFoldersForm, CancelClosesAndFreesTheDialog) {
  W->show();
  W->Processing(true, "Updating folder synchronization rules...", true);
  // OK is off while work is in progress, whatever is ticked.
  EXPECT_FALSE(W->bOk->isEnabled());
  EXPECT_FALSE(W->lProcessingStatus->isHidden());
  W->Processing(false, "", false);
  W->bCancel->click();
  // Bounded, and stops as soon as the dialog is gone.
  for (int i = 0; i < 20 && W; ++i) QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(W) << "a closed dialog frees itself";
}

}  // namespace
