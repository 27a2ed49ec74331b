// The account's folder tree as the folder choices show it: TTreeView holds
// the items (a plain tree that a window draws once it is filled), and
// FillAccountTree fills it from the account's folder list. The filling may
// run on TFillAccountDirThread, which frees itself when it ends; the window
// reads the tree in the thread's end handler.
//
// Threading: a tree is filled by one thread and read after that thread has
// ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Thread.h"

struct TTreeViewItem {
  std::string Text;
  int64_t DirId = 0;
  bool Checked = false;
  bool Expanded = false;
  std::vector<std::unique_ptr<TTreeViewItem>> Items;
};

class TTreeView {
 public:
  std::vector<std::unique_ptr<TTreeViewItem>> Items;
  // Pre-order, depth first: the first item of that folder, or none.
  TTreeViewItem* GetMyNodeByID(int64_t dirId) const;
  void Clear() { Items.clear(); }
};

// Every folder of the account (the extra folders only when asked), each
// under its parent and checked; sorted by name at each level of the passes;
// a folder whose parent never appears is left out. The account's root
// (parent -1, or 0: no parent) is the top-level item.
void FillAccountTree(TTreeView& tree, bool showExtraFolders);

class TFillAccountDirThread : public platform::TThread {
 public:
  // Made to be started by its creator; frees itself when it ends.
  TFillAccountDirThread();
  ~TFillAccountDirThread() override;

  TTreeView* TreeView = nullptr;  // not owned
  bool showExtraFolders = false;

 protected:
  void Execute() override;
};
