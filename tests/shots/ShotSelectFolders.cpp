// The selective-sync dialog: a folder's tree with a choice being made, and
// the dialog busy applying it.
#include <QTreeWidget>

#include <memory>

#include "controllers/uSelectFoldersController.h"
#include "model/uMyDir.h"
#include "tests/shots/Shots.h"
#include "windows/uSelectFoldersForm.h"

namespace {

// Brelvo / Documents (Contracts, Minutes) / Music / Photos (2025, 2026) /
// Projects; Music and Photos/2025 left out.
TfSelectFolders* Dialog() {
  auto* w = new TfSelectFolders();
  w->TEST_SkipFill();
  TFolderTree& tree = w->Controller().Tree();
  TFolderNode* root = tree.AddTop("Brelvo");
  auto folder = [](TFolderNode* parent, const char* name, bool checked) {
    TFolderNode* n = parent->AddChild(name);
    n->Dir = std::make_shared<TMyDir>();
    n->Checked = checked;
    return n;
  };
  root->Dir = std::make_shared<TMyDir>();
  root->Checked = true;
  TFolderNode* docs = folder(root, "Documents", true);
  folder(docs, "Contracts", true);
  folder(docs, "Minutes", true);
  folder(root, "Music", false);
  TFolderNode* photos = folder(root, "Photos", true);
  folder(photos, "2025", false);
  folder(photos, "2026", true);
  folder(root, "Projects", true);
  tree.CreateItemsArray();
  w->TreeChanged();
  w->SetRBCheckedEnabled(false);
  w->SetRBUncheckedEnabled(false);
  return w;
}

}  // namespace

BRELVO_SHOT("selectfolders", "tree") {
  TfSelectFolders* w = Dialog();
  TFolderNode* music = w->Controller().Tree().GetItemByAbsoluteIndex(4);
  w->ctAccount->setCurrentItem(w->ItemOf(music));
  w->Controller().OnChangeCheck(music, false);  // a change: OK enabled
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("selectfolders", "busy") {
  TfSelectFolders* w = Dialog();
  w->Processing(true, "Updating folder synchronization rules...", true);
  SaveWidget(w, file);
  delete w;
}
