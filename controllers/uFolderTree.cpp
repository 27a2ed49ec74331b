/*
 * Turns the account's flat folder list into a tree by looking up each folder's parent among the
 * items already placed. Folders whose parent is not there yet wait in a list that is gone through
 * again until a pass places none. The thread class runs the same fill on a worker, in a tree lent
 * by its creator.
 */
#include "controllers/uFolderTree.h"

#include <algorithm>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "model/uMyDir.h"

namespace {

TTreeViewItem* FindIn(const std::vector<std::unique_ptr<TTreeViewItem>>& items, int64_t dirId) {
  for (const auto& item : items) {
    if (item->DirId == dirId) return item.get();
    if (TTreeViewItem* found = FindIn(item->Items, dirId)) return found;
  }
  return nullptr;
}

// The folder's item under its parent; none while the parent is not there.
TTreeViewItem* AddAsNode(TTreeView& tree, const TMyDir& dir) {
  try {
    auto item = std::make_unique<TTreeViewItem>();
    item->DirId = dir.id;
    item->Checked = true;
    if (dir.parentId == -1 || dir.parentId == 0) {
      item->Text = dir.name.empty() ? "Brelvo" : dir.name;
      tree.Items.push_back(std::move(item));
      return tree.Items.back().get();
    }
    if (tree.Items.empty()) return nullptr;
    TTreeViewItem* parent = tree.GetMyNodeByID(dir.parentId);
    if (!parent) return nullptr;
    item->Text = dir.name;
    // Items are held by pointer, so the returned address stays good when a later push_back moves
    // the vector's storage.
    parent->Items.push_back(std::move(item));
    return parent->Items.back().get();
  } catch (...) {
    TLog::AddCurrentException("TMyDir.AddAsNode");
    return nullptr;
  }
}

}  // namespace

TTreeViewItem* TTreeView::GetMyNodeByID(int64_t dirId) const {
  try {
    return FindIn(Items, dirId);
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.GetMyNodeByID");
    return nullptr;
  }
}

// Nothing is cleared here: a second fill needs Clear() first, or the root is added again beside
// the old one.
void FillAccountTree(TTreeView& tree, bool showExtraFolders) {
  try {
    TAccount& account = Account();
    if (!account.List) return;
    std::vector<TMyDirPtr> dirs = account.List->Dirs.Snapshot();
    std::erase_if(dirs, [&](const TMyDirPtr& d) { return !d || (d->extraFolder && !showExtraFolders); });
    std::stable_sort(dirs.begin(), dirs.end(), [](const TMyDirPtr& a, const TMyDirPtr& b) { return a->name < b->name; });
    std::vector<TMyDirPtr> pending;
    for (const TMyDirPtr& d : dirs)
      if (!AddAsNode(tree, *d)) pending.push_back(d);
    // A folder listed before its parent comes in a later pass.
    for (bool added = true; added && !pending.empty();) {
      // Another pass runs only if this one placed something, so a missing parent or a cycle of
      // parents ends the loop. With M under the root and A and Z under M, the first pass places M
      // and Z, and the next one places A.
      added = false;
      for (auto it = pending.begin(); it != pending.end();) {
        if (AddAsNode(tree, **it)) {
          it = pending.erase(it);
          added = true;
        } else {
          ++it;
        }
      }
    }
    if (!tree.Items.empty()) tree.Items.front()->Expanded = true;
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.FillAccountTree");
  }
}

TFillAccountDirThread::TFillAccountDirThread() {
  // Counted from construction to destruction, so a thread that was made but not started counts
  // too.
  ++ThreadCount().FillAccountDir;
  FreeOnTerminate = true;
}

TFillAccountDirThread::~TFillAccountDirThread() { --ThreadCount().FillAccountDir; }

void TFillAccountDirThread::Execute() {
  NameThreadForDebugging("TFillAccountDirThread");
  try {
    if (TreeView) FillAccountTree(*TreeView, showExtraFolders);
  } catch (...) {
    TLog::AddCurrentException("TFillAccountDirThread.Execute");
  }
}
