// TSelectFoldersController: the selective-sync dialog's logic. The dialog
// shows the folders of a synchronised folder in a tree with check marks;
// on OK the folders left unchecked stop synchronising and those checked
// again come back.
//
// The tree itself (TFolderNode) is plain data that the controller owns and
// the window draws, so that the rules of the check marks (a checked folder
// checks its ancestors and its sub-folders, the root stays checked, a
// folder is partly checked from its children) hold for any view.
//
// Two kinds of folder: a new folder (not analysed yet) shows the account's
// folders, and an unchecked one is recorded as a stopped placeholder task;
// an analysed folder shows its sub-folder tasks, and an unchecked one gets
// the do-not-sync state (its local copy goes, its files stay on the
// service, and local changes the service lacks are kept beside it).
//
// Threading: the controller and the tree live on the main thread. The tree
// is read on a worker and handed over in its end handler; the apply worker
// works on a snapshot of the tree taken on the main thread and its result
// is put into the tree (and the account's folders) in its end handler. A
// worker's late result is dropped once the dialog has closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uMainController.h"  // IForm

class TSyncFolder;
class TSyncTask;
class TMyDir;
namespace platform {
class TThread;
}

// One folder of the tree. Data: in a new folder the account's folder
// (shared with the account's list), in an analysed folder the sub-folder's
// task (owned). The root is the synchronised folder itself.
struct TFolderNode {
  TFolderNode();
  ~TFolderNode();
  TFolderNode(const TFolderNode&) = delete;
  TFolderNode& operator=(const TFolderNode&) = delete;

  std::string Text;
  bool Checked = false;
  bool Expanded = false;
  std::shared_ptr<TMyDir> Dir;
  std::unique_ptr<TSyncTask> Task;
  TFolderNode* Parent = nullptr;  // none for a top-level node
  std::vector<std::unique_ptr<TFolderNode>> Children;
  int AbsoluteIndex2 = -1;  // position in the last depth-first numbering

  bool HasData() const { return Dir != nullptr || Task != nullptr; }
  TFolderNode* AddChild(const std::string& text);
};

// A tree of folders and its helpers by absolute index: the position in a
// depth-first, parents-before-children walk over all nodes, root = 0.
class TFolderTree {
 public:
  std::vector<std::unique_ptr<TFolderNode>> Items;  // top-level nodes

  TFolderNode* AddTop(const std::string& text);
  // Number of nodes in the whole tree (node null) or below the node.
  int TreeCount(const TFolderNode* node = nullptr) const;
  // Numbers every node (AbsoluteIndex2) and keeps them in order.
  int CreateItemsArray();
  // Through the array of the last numbering; null outside it.
  TFolderNode* GetItemByAbsoluteIndex(int index) const;
  // -1 for null or a node not numbered.
  static int GetItemAbsoluteIndex(const TFolderNode* node);
  static int GetNodeLevel(const TFolderNode* node);
  // The next node with the same parent; null after the last.
  TFolderNode* GetNodeSibling(const TFolderNode* node) const;
  // The node after the node's sub-tree: its next sibling, else that of its
  // nearest ancestor that has one; null at the end of the tree.
  TFolderNode* GetNextExceptChild(const TFolderNode* node) const;
  // Sets the mark; with up, a checked node checks its ancestors; with
  // down, the whole sub-tree takes the mark.
  static void SetNodeChecked(TFolderNode* node, bool checked, bool down, bool up);
  // A node with data and children: some child is partly checked, or one
  // child is checked and another is not. The node's own mark does not count.
  static bool GetNodePartiallyChecked(const TFolderNode* node);
  // Each level in name order.
  void SortTree();
  void Clear();

 private:
  std::vector<TFolderNode*> FItems;  // the last numbering
};

class ISelectFoldersForm : public IForm {
 public:
  virtual void DoFormCreate() = 0;
  virtual void SetFonts() = 0;
  virtual void SetTranslation() = 0;
  virtual void SetControls() = 0;
  // Busy: the status text shows, OK is disabled and the busy overlay covers
  // the dialog; not busy: the text hides, OK follows `okEnabled`.
  virtual void Processing(bool busy, const std::string& statusText, bool okEnabled) = 0;
  virtual void SetOKEnabled(bool value) = 0;
  // The tree was replaced: draw it anew (check marks and expansion too).
  virtual void TreeChanged() = 0;
  // Check marks changed: show them again.
  virtual void ChecksChanged() = 0;
  virtual TFolderNode* GetSelectedNode() = 0;
  virtual void SetRBCheckedEnabled(bool value) = 0;
  virtual void SetRBUncheckedEnabled(bool value) = 0;
  virtual void SetRBCheckedChecked(bool value) = 0;
  virtual void SetRBUncheckedChecked(bool value) = 0;
  // Closes the dialog (its close handlers then run).
  virtual void CloseForm() = 0;
};

class TSelectFoldersController {
 public:
  TSelectFoldersController();
  virtual ~TSelectFoldersController();
  TSelectFoldersController(const TSelectFoldersController&) = delete;
  TSelectFoldersController& operator=(const TSelectFoldersController&) = delete;

  // The folder the dialog works on; set by the opener before showing it.
  std::shared_ptr<TSyncFolder> SFolder;

  void OnFormCreate(ISelectFoldersForm* AForm);
  // Starts reading the tree (busy meanwhile).
  void OnFormShow();
  // The selection changed: the radio buttons follow the selected node.
  void OnNodeCheck(TFolderNode* node);
  // The user changed a node's check box.
  void OnChangeCheck(TFolderNode* node, bool checked);
  // A click on "Synchronize" (isSynchronize) or "Don't synchronize".
  void OnRBCheckClick(bool isSynchronize, bool buttonChecked);
  void OnbOKClick();
  void OnbCancelClick();
  void OnFormCloseQuery(bool& canClose);
  void OnFormClose();
  void OnFormDestroy();

  // ---- state, for the window and tests
  TFolderTree& Tree() { return FTree; }
  bool InProcess() const { return FInProcess; }
  bool Modified() const { return FModified; }
  bool IsClosing() const { return FClosing->load(); }
  // The folder is new (its account folders are shown).
  bool NewFolder() const;

  // Opens the dialog modally on the folder, through the window layer's
  // opener (TGUI::Openers.SelectFolders); false (logged) without one. The
  // wizard's folder choice calls it.
  static bool OpenForFolder(std::shared_ptr<TSyncFolder> folder);
  // The preferences' "Select folders": while the active folder is being
  // analysed, asks the user to wait; else opens the dialog on it. False when
  // nothing opened.
  static bool OpenForActiveFolder();

 private:
  void Processing(bool busy, int statusCode);
  void SetModified();
  void OnFillTerminate(platform::TThread* sender);
  void OnAcceptChangesTerminate(platform::TThread* sender);

  ISelectFoldersForm* Form = nullptr;
  TFolderTree FTree;
  bool FInProcess = false;
  bool FCheckingFlag = false;
  bool FModified = false;
  bool FNewFolder = false;
  std::shared_ptr<std::atomic<bool>> FClosing;
  std::shared_ptr<TSelectFoldersController*> FSelf;
};
