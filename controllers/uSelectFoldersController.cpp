/*
 * Fills a folder tree on one worker thread, lets the user change its check marks on the main
 * thread and writes the differences to the stored tasks on a second worker. Showing the dialog
 * starts the fill worker, whose end handler moves the tree into FTree and numbers it. OK copies
 * each node into a TNodeState at the same index, and the apply worker reports back by index.
 * FInProcess refuses edits while a worker runs, so those indexes still fit the tree. Both workers
 * share the FClosing flag and reach the controller through a weak pointer, so an end handler that
 * runs after the controller is gone does nothing.
 */
#include "controllers/uSelectFoldersController.h"

#include <algorithm>
#include <utility>

#include "controllers/uGUI.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uTypes.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "model/uGA.h"
#include "model/uMyDir.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncEngine.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "texts/uTranslation.h"

// ---- the tree

TFolderNode::TFolderNode() = default;
// Defined here because Task is a unique_ptr to a type the header only declares: destroying it
// needs the complete TSyncTask.
TFolderNode::~TFolderNode() = default;

// A node becomes expanded as soon as it gets a child. The returned pointer stays valid when
// Children grows, because the vector holds pointers and the nodes themselves do not move.
TFolderNode* TFolderNode::AddChild(const std::string& text) {
  auto node = std::make_unique<TFolderNode>();
  node->Text = text;
  node->Parent = this;
  Expanded = true;
  Children.push_back(std::move(node));
  return Children.back().get();
}

// Parent stays null, and the controller recognises the synchronised folder, whose mark is fixed,
// by just that.
TFolderNode* TFolderTree::AddTop(const std::string& text) {
  auto node = std::make_unique<TFolderNode>();
  node->Text = text;
  Items.push_back(std::move(node));
  return Items.back().get();
}

namespace {

// Counts each node once plus everything under it. For a root with children B and D, and C under B,
// the top-level list gives 4 and the root's own children give 3.
int CountBelow(const std::vector<std::unique_ptr<TFolderNode>>& nodes) {
  int n = 0;
  for (const auto& node : nodes) n += 1 + CountBelow(node->Children);
  return n;
}

// A node's index is the size of the array just before it is added, so a parent comes before its
// children and a sub-tree fills an unbroken run. In the tree A(B(C), D) the indexes are A 0, B 1,
// C 2, D 3.
void Number(const std::vector<std::unique_ptr<TFolderNode>>& nodes, std::vector<TFolderNode*>& out) {
  for (const auto& node : nodes) {
    node->AbsoluteIndex2 = static_cast<int>(out.size());
    out.push_back(node.get());
    Number(node->Children, out);
  }
}

// Moves only the owning pointers, so node addresses and Parent links survive. Indexes given out
// earlier no longer match the order, so numbering has to come after sorting.
void SortLevel(std::vector<std::unique_ptr<TFolderNode>>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const auto& a, const auto& b) { return CompareText(a->Text, b->Text) < 0; });
  for (auto& node : nodes) SortLevel(node->Children);
}

}  // namespace

int TFolderTree::TreeCount(const TFolderNode* node) const {
  return node ? CountBelow(node->Children) : CountBelow(Items);
}

// FItems holds bare pointers into Items. Call this again after nodes are added, removed or
// reordered, or the lookups by index answer for the old tree.
int TFolderTree::CreateItemsArray() {
  FItems.clear();
  Number(Items, FItems);
  return static_cast<int>(FItems.size());
}

// The null past the end also serves as the stop condition of the loop over the nodes in
// OnFillTerminate.
TFolderNode* TFolderTree::GetItemByAbsoluteIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(FItems.size())) return nullptr;
  return FItems[index];
}

int TFolderTree::GetItemAbsoluteIndex(const TFolderNode* node) { return node ? node->AbsoluteIndex2 : -1; }

// Counts the ancestors, so a top-level node and a null node both give 0.
int TFolderTree::GetNodeLevel(const TFolderNode* node) {
  int level = 0;
  for (const TFolderNode* p = node ? node->Parent : nullptr; p; p = p->Parent) ++level;
  return level;
}

TFolderNode* TFolderTree::GetNodeSibling(const TFolderNode* node) const {
  if (!node) return nullptr;
  const auto& list = node->Parent ? node->Parent->Children : Items;
  // The bound is written as i + 1 so that an empty list cannot wrap below zero. The last node is
  // never compared and falls through to null.
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i].get() == node) return list[i + 1].get();
  return nullptr;
}

// Climbs until some ancestor has a next sibling. In A(B(C), D), C has none but its parent B has D,
// so the answer for C is D; for D and for A it is null.
TFolderNode* TFolderTree::GetNextExceptChild(const TFolderNode* node) const {
  for (const TFolderNode* n = node; n; n = n->Parent)
    if (TFolderNode* next = GetNodeSibling(n)) return next;
  return nullptr;
}

// The climb passes down as false, so siblings of the ancestors keep their marks, and the descent
// passes up as false, so it does not climb back. Checking C in an unchecked A(B(C), D) checks C, B
// and A but not D. Unchecking leaves the ancestors as they are.
void TFolderTree::SetNodeChecked(TFolderNode* node, bool checked, bool down, bool up) {
  if (!node) return;
  node->Checked = checked;
  if (checked && up && node->Parent) SetNodeChecked(node->Parent, true, false, true);
  if (down)
    for (auto& child : node->Children) SetNodeChecked(child.get(), checked, true, false);
}

// A partly checked child settles the answer at once, so the state rises from any depth as long as
// the nodes between have data. Children that are all unchecked under a checked node do not count
// as partial, because their marks agree with each other.
bool TFolderTree::GetNodePartiallyChecked(const TFolderNode* node) {
  if (!node || !node->HasData() || node->Children.empty()) return false;
  bool someChecked = false, someUnchecked = false;
  for (const auto& child : node->Children) {
    if (GetNodePartiallyChecked(child.get())) return true;
    (child->Checked ? someChecked : someUnchecked) = true;
    if (someChecked && someUnchecked) return true;
  }
  return false;
}

void TFolderTree::SortTree() { SortLevel(Items); }

// The numbering points into Items, so the two must be emptied together.
void TFolderTree::Clear() {
  FItems.clear();
  Items.clear();
}

// ---- the workers

namespace {

// Reads the tree of the dialog's folder into a tree of its own, which the
// end handler hands to the controller.
class TFillFolderTreeThread : public platform::TThread {
 public:
  // The thread object frees itself after its end handler. The starter must not keep the pointer,
  // and the handler must take what it needs before it returns. The count follows the life of the
  // object, not the time Execute runs.
  TFillFolderTreeThread() {
    FreeOnTerminate = true;
    ++ThreadCount().FillAccountDir;
  }
  ~TFillFolderTreeThread() override { --ThreadCount().FillAccountDir; }

  std::shared_ptr<TSyncFolder> SFolder;
  bool NewFolder = false;
  // Shared with the controller, so the flag can still be read after the controller has been
  // destroyed.
  std::shared_ptr<std::atomic<bool>> Closing;
  TFolderTree Tree;
  // Stays false when the read was cut short or failed; the end handler then leaves the
  // controller's tree untouched instead of taking half of one.
  bool Filled = false;

 protected:
  void Execute() override {
    NameThreadForDebugging("TFillFolderTreeThread");
    try {
      if (!SFolder) return;
      if (NewFolder) FillAccountFolders();
      else FillTasks();
      Filled = true;
    } catch (const TEmptyException&) {
    } catch (...) {
      TLog::AddCurrentException("TFillFolderTreeThread.Execute");
    }
  }

 private:
  // Throwing lets a stop leave nested recursion in one step. Execute swallows this exception type
  // without logging, so closing the dialog is not reported as an error.
  void CheckClosing() const {
    if (Closing->load()) throw TEmptyException();
  }

  // The account's folders, each under its parent, in name order; a folder
  // with a stopped placeholder task of this folder is unchecked.
  void FillAccountFolders() {
    TAccount& account = Account();
    if (!account.List) return;
    std::vector<TMyDirPtr> dirs = account.List->Dirs.Snapshot();
    // Right after signing in the account's list may hold its root alone:
    // the folders below come from the service then.
    if (std::none_of(dirs.begin(), dirs.end(), [](const TMyDirPtr& d) { return d && d->parentId > 0; })) {
      std::unique_ptr<TMyList<TSyncTask>> listed = GetDirItemsAsSTasks(SFolder->PCFolder, SFolder->ID);
      if (listed)
        for (std::unique_ptr<TSyncTask>& item : listed->TakeAll()) {
          CheckClosing();
          int at = 0;
          // Files are passed over, and so are folders the list already knows, which keeps a folder
          // from being added twice.
          if (item && !item->isFile && !account.List->GetMyDirById(item->id, at)) account.List->AddDir(*item, false);
        }
      // The first snapshot was taken before the additions, so a new one is needed to see them.
      dirs = account.List->Dirs.Snapshot();
    }
    // Null entries must go here, since the sort and the steps after it use each entry without a
    // check.
    std::erase_if(dirs, [](const TMyDirPtr& d) { return !d || d->extraFolder; });
    std::stable_sort(dirs.begin(), dirs.end(),
                     [](const TMyDirPtr& a, const TMyDirPtr& b) { return CompareText(a->name, b->name) < 0; });
    std::vector<std::pair<int64_t, TFolderNode*>> byId;
    auto find = [&](int64_t id) -> TFolderNode* {
      for (auto& [key, node] : byId)
        if (key == id) return node;
      return nullptr;
    };
    // Returns false when the parent is not in the tree yet, so the caller can try again later. A
    // parent id of -1 or 0 marks a top-level folder.
    auto add = [&](const TMyDirPtr& d) -> bool {
      TFolderNode* node = nullptr;
      if (d->parentId == -1 || d->parentId == 0) {
        node = Tree.AddTop(d->name.empty() ? "Brelvo" : d->name);
      } else {
        TFolderNode* parent = Tree.Items.empty() ? nullptr : find(d->parentId);
        if (!parent) return false;
        node = parent->AddChild(d->name);
      }
      node->Dir = d;
      node->Checked = true;
      byId.emplace_back(d->id, node);
      return true;
    };
    std::vector<TMyDirPtr> pending;
    for (const TMyDirPtr& d : dirs) {
      CheckClosing();
      if (!add(d)) pending.push_back(d);
    }
    // Repeats until a whole pass adds nothing. Given the order root, a (under b), b (under c), c
    // (under root), the first loop leaves a and b pending; pass one here places b and pass two
    // places a. Folders whose ancestor is not listed stay out, and the loop still ends.
    for (bool added = true; added && !pending.empty();) {
      added = false;
      for (auto it = pending.begin(); it != pending.end();) {
        if (add(*it)) {
          it = pending.erase(it);
          added = true;
        } else {
          ++it;
        }
      }
    }
    // The choice made before: the stopped placeholders of this folder.
    for (auto& [id, node] : byId) {
      CheckClosing();
      // Top-level folders have no stored choice to look up and keep their check mark.
      if (!node->Parent) continue;
      std::unique_ptr<TSyncTask> task = GetSTaskByID(*SFolder, false, id);
      if (task && task->stopType == sstManually) node->Checked = false;
    }
    if (!Tree.Items.empty()) {
      Tree.Items.front()->Expanded = true;
      Tree.Items.front()->Checked = true;
    }
  }

  // A folder without a root task ends the read quietly, with Filled still false.
  void FillTasks() {
    std::unique_ptr<TSyncTask> root = SFolder->GetRoot();
    if (!root) throw TEmptyException();
    TFolderNode* node = Tree.AddTop(root->name.empty() ? SFolder->Name : root->name);
    node->Checked = true;
    node->Expanded = true;
    // The reference is taken before ownership moves to the node. The task object itself stays
    // where it is, so the reference remains good for the recursion.
    TSyncTask& task = *root;
    node->Task = std::move(root);
    AddSubFolders(task, node);
    Tree.SortTree();
  }

  void AddSubFolders(const TSyncTask& task, TFolderNode* node) {
    CheckClosing();
    TSyncTaskList subs = GetSubFolders(task);
    for (auto& sub : subs) {
      CheckClosing();
      if (!sub) continue;
      std::string text = sub->name;
      // Only the shown text loses the extension, so "Plans.ext" appears as "Plans"; the task keeps
      // its name.
      if (sub->GetFolderShortcut()) text = TMyProc::ChangeFileExt(text, "");
      TFolderNode* child = node->AddChild(text);
      // An unchecked parent makes its whole sub-tree unchecked, whatever stop state the tasks
      // below it have.
      child->Checked = node->Checked && sub->stopType != sstManually;
      const TSyncTask& subTask = *sub;
      child->Task = std::move(sub);
      AddSubFolders(subTask, child);
    }
  }
};

// What the apply worker needs of one node, copied on the main thread.
struct TNodeState {
  // Nodes that follow with a greater level belong to this node's sub-tree; ApplyAnalysed uses that
  // to find where the sub-tree ends.
  int Level = 0;
  bool Checked = false;
  bool Partial = false;
  int NextExceptChild = 0;  // the index after the node's sub-tree
  // new folder
  int64_t DirId = 0, DirParentId = 0;
  std::string DirName, Directory;
  // The choice stored so far. Comparing it with Checked tells which folders the user really
  // changed.
  bool DirSynced = false;
  bool HasDir = false;
  // analysed folder
  int64_t TaskId = 0;
  bool HasTask = false;
};

// Works only on its own copy of the tree, so it needs no access to nodes that the main thread
// owns.
class TAcceptChangesThread : public platform::TThread {
 public:
  TAcceptChangesThread() { FreeOnTerminate = true; }

  std::shared_ptr<TSyncFolder> SFolder;
  bool NewFolder = false;
  std::shared_ptr<std::atomic<bool>> Closing;
  std::vector<TNodeState> Nodes;
  // The result, put into the tree on the main thread.
  std::vector<std::pair<int, bool>> SyncedChanges;  // new folder: index, Synced
  // Filled as the work goes on, so after a failure it still names the nodes already dealt with.
  std::vector<int> Reanalysed;                      // analysed: nodes whose task is out of date
  std::string resultText;

 protected:
  void Execute() override {
    NameThreadForDebugging("TAcceptChangesThread");
    bool changed = false;
    try {
      if (!SFolder) return;
      changed = NewFolder ? ApplyNewFolder() : ApplyAnalysed();
    } catch (const TEmptyException&) {
    } catch (...) {
      TLog::AddCurrentException("TAcceptChangesThread.Execute");
    }
    if (changed) TGALog::SendEvent(gacEvent, gaaFeature, "Custom sync");
  }

 private:
  void CheckClosing() const {
    if (Closing->load()) throw TEmptyException();
  }

  // One transaction: a failure leaves the stored choice as it was.
  bool ApplyNewFolder() {
    bool changed = false;
    std::vector<std::pair<int, bool>> changes;
    {
      // Locals are destroyed in reverse order, so the transaction ends before the task lock is
      // released.
      TFolderTaskLock lock(*SFolder);
      TDBTransaction tx;
      // Starts at 1 because index 0 is the synchronised folder itself, which cannot be left out.
      for (int i = 1; i < static_cast<int>(Nodes.size()); ++i) {
        CheckClosing();
        const TNodeState& n = Nodes[i];
        if (!n.HasDir) continue;
        // Only differences are written. A folder that was synchronised and is now unchecked gets a
        // placeholder, one checked again loses its placeholder, and one whose mark agrees with the
        // stored choice is passed over.
        if (!n.Checked && n.DirSynced) {
          TSyncTask t;
          t.isFile = false;
          t.id = n.DirId;
          t.parentId = n.DirParentId;
          t.name = n.DirName;
          t.directory = n.Directory;
          t.stopType = sstManually;
          t.SetErrorText(Translation()->Infos.manuallyByUser);
          // Below a folder that has no task yet the placeholder is stored
          // as it is: the engine would take the missing parent for an error
          // and bring the folder down after all.
          std::unique_ptr<TSyncTask> parent = GetParent(t);
          if (parent) {
            // A false result is accepted as long as the task still carries the manual stop.
            // Otherwise the exception leaves before the commit, and none of the choices is stored.
            if (!OnAddSiteSTask(SFolder.get(), t, true, false, std::string(), false) && t.stopType != sstManually)
              throw TEmptyException();
          } else {
            t.SFolder_id = SFolder->ID;
            t.Status = stsNew;
            t.Action = staDownload;
            t.Save(0, true);
          }
          changes.emplace_back(i, false);
          changed = true;
        } else if (n.Checked && !n.DirSynced) {
          // The folder counts as left out because of this task, so deleting it brings the folder
          // back. A failed delete gives up the whole transaction.
          if (!DeleteSTaskById(*SFolder, false, n.DirId)) throw TEmptyException();
          changes.emplace_back(i, true);
          changed = true;
        }
      }
      tx.Commit();
    }
    // Reached only after the commit, so the tree's Synced flags are not changed for a choice that
    // was not stored.
    SyncedChanges = std::move(changes);
    return changed;
  }

  // Task by task, each under the folder's task lock; what is done before a
  // failure stays done.
  bool ApplyAnalysed() {
    bool changed = false;
    const int count = static_cast<int>(Nodes.size());
    // Reads the task afresh, because the copied node holds only its id. A node without a task, or
    // whose task no longer exists, gives null and is passed over.
    auto current = [&](int i) -> std::unique_ptr<TSyncTask> {
      return Nodes[i].HasTask ? GetSTaskByID(*SFolder, false, Nodes[i].TaskId) : nullptr;
    };
    int i = 1;
    while (i < count) {
      CheckClosing();
      const TNodeState& n = Nodes[i];
      std::unique_ptr<TSyncTask> task = current(i);
      if (!task) {
        ++i;
        continue;
      }
      if ((n.Checked || n.Partial) && task->stopType == sstManually) {
        if (n.Partial) {
          // The sub-folders left unchecked stay out on their own.
          for (int j = i + 1; j < count && Nodes[j].Level > n.Level;) {
            CheckClosing();
            if (!Nodes[j].Checked) {
              if (std::unique_ptr<TSyncTask> sub = current(j)) {
                TFolderTaskLock lock(*SFolder);
                SetDoNotSync(*sub, sstManually, false, false);
              }
              // An unchecked folder is handled once and its sub-tree skipped; a checked one is
              // entered, as there may be unchecked folders deeper down.
              j = Nodes[j].NextExceptChild;
            } else {
              ++j;
            }
          }
        }
        // Comes after the unchecked sub-folders were marked, so they already carry their own stop
        // when the analysis of this folder starts.
        StartAnalyze(*task);
        Reanalysed.push_back(i);
        changed = true;
        // Goes on into the sub-tree, where a folder may need starting or stopping in its own
        // right.
        ++i;
      } else if (!n.Checked && (task->stopType == sstNone || task->stopType == sstError)) {
        {
          TFolderTaskLock lock(*SFolder);
          SetDoNotSync(*task, sstManually, false, false);
        }
        Reanalysed.push_back(i);
        changed = true;
        // Jumps over the sub-tree, which goes with its folder. With B at 1, C below it at 2 and D
        // at 3, unchecking B continues at 3.
        i = n.NextExceptChild;
      } else {
        ++i;
      }
    }
    return changed;
  }
};

// The node's folders below the root, as a path under the local folder.
std::string NodeDirectory(const TSyncFolder& folder, const TFolderNode* node) {
  // Collected from the nearest parent upwards, then joined in reverse. The node's own name and the
  // root's are left out: for the node Notes under root, Work, Old the result is the local folder
  // followed by Work and Old, and for a direct child of the root it is the local folder alone.
  std::vector<std::string> names;
  for (const TFolderNode* p = node->Parent; p && p->Parent; p = p->Parent) names.push_back(p->Text);
  std::string path = folder.PCFolder;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path = TMyProc::SafeToPath(path, *it);
  return path;
}

}  // namespace

// ---- the controller

TSelectFoldersController::TSelectFoldersController()
    : FClosing(std::make_shared<std::atomic<bool>>(false)), FSelf(std::make_shared<TSelectFoldersController*>(this)) {}

// Tells a running worker to stop at its next check. FSelf goes with the controller, so the
// worker's end handler can no longer reach it.
TSelectFoldersController::~TSelectFoldersController() { FClosing->store(true); }

bool TSelectFoldersController::NewFolder() const { return SFolder && SFolder->GetStatus() == sfsNew; }

void TSelectFoldersController::OnFormCreate(ISelectFoldersForm* AForm) {
  try {
    Form = AForm;
    Form->DoFormCreate();
    Form->SetFonts();
    Form->SetTranslation();
    Form->SetControls();
  } catch (...) {
    TLog::AddCurrentException("TSelectFoldersController.OnFormCreate");
  }
}

// The status code is read only when busy, which is why callers pass 0 when ending. Leaving the
// busy state also sets the radio buttons again for the selected node.
void TSelectFoldersController::Processing(bool busy, int statusCode) {
  FInProcess = busy;
  if (!Form) return;
  std::string text;
  if (busy) text = TMyProc::GetStatusText(static_cast<TProcessingFormStatus>(statusCode));
  Form->Processing(busy, text, FModified);
  if (!busy) OnNodeCheck(Form->GetSelectedNode());
}

void TSelectFoldersController::OnFormShow() {
  try {
    if (!Form) return;
    Form->SetTranslation();
    Form->SetControls();
    Processing(true, pfsFillFolderTree);
    try {
      // Kept for the whole dialog, so reading, the end handler and OK treat the folder as the same
      // kind even if its status changes meanwhile.
      FNewFolder = NewFolder();
      auto* worker = new TFillFolderTreeThread();
      worker->SFolder = SFolder;
      worker->NewFolder = FNewFolder;
      worker->Closing = FClosing;
      std::weak_ptr<TSelectFoldersController*> self = FSelf;
      worker->OnTerminate = [self](platform::TThread* sender) {
        if (auto c = self.lock()) (*c)->OnFillTerminate(sender);
      };
      // Started last, when all fields and the end handler are set. The worker may free itself at
      // any time after this, so it must not be touched again here.
      worker->Start();
    } catch (...) {
      // Without a started worker no end handler would come to end the busy state, and
      // OnFormCloseQuery would keep refusing to close the dialog.
      Processing(false, 0);
      throw;
    }
    TGALog::SendEvent(gacEvent, gaaForm, "Custom sync");
  } catch (...) {
    TLog::AddCurrentException("TSelectFoldersController.FormShow");
  }
}

void TSelectFoldersController::OnFillTerminate(platform::TThread* sender) {
  try {
    // The dialog may be closed while the controller still exists; the weak pointer alone does not
    // cover that case.
    if (FClosing->load()) return;
    auto* worker = static_cast<TFillFolderTreeThread*>(sender);
    if (worker->Filled) {
      // Moving the vector hands over ownership without moving the nodes, so their Parent pointers
      // stay right.
      FTree.Items = std::move(worker->Tree.Items);
      for (auto& top : FTree.Items) top->Parent = nullptr;
      FTree.CreateItemsArray();
      // The account's folders follow what is stored for this folder.
      if (FNewFolder)
        for (int i = 1; TFolderNode* node = FTree.GetItemByAbsoluteIndex(i); ++i)
          if (node->Dir) node->Dir->Synced = node->Checked;
    }
    if (Form) Form->TreeChanged();
    // Cleared before Processing, which passes it to the form as the state of the OK button.
    FModified = false;
    Processing(false, 0);
    if (Form) Form->SetOKEnabled(false);
  } catch (...) {
    TLog::AddCurrentException("TSelectFoldersController.OnFillAccountTreeTerminate");
  }
}

void TSelectFoldersController::OnNodeCheck(TFolderNode* node) {
  try {
    if (!Form) return;
    if (node && node->HasData() && node->Parent) {
      // Setting a radio button from code can raise its click event. The flag makes OnRBCheckClick
      // ignore that, so showing a node does not count as a change by the user.
      FCheckingFlag = true;
      Form->SetRBCheckedEnabled(true);
      Form->SetRBUncheckedEnabled(true);
      Form->SetRBCheckedChecked(node->Checked);
      Form->SetRBUncheckedChecked(!node->Checked);
      FCheckingFlag = false;
    } else {
      Form->SetRBCheckedEnabled(false);
      Form->SetRBUncheckedEnabled(false);
    }
  } catch (...) {
    // An exception in between would otherwise leave the flag set, and later clicks on the radio
    // buttons would be ignored.
    FCheckingFlag = false;
    TLog::AddCurrentException("TSelectFoldersController.OnNodeCheck");
  }
}

// Only the first change enables OK. Setting a mark back does not clear the flag; it is reset when
// a tree has been read.
void TSelectFoldersController::SetModified() {
  if (FModified) return;
  FModified = true;
  if (Form) Form->SetOKEnabled(true);
}

void TSelectFoldersController::OnChangeCheck(TFolderNode* node, bool checked) {
  try {
    if (!node || FInProcess) {
      // The check box on screen may already have switched, so the view is told to show the tree's
      // unchanged marks again.
      if (Form) Form->ChecksChanged();
      return;
    }
    if (!node->Parent) {
      // The synchronised folder itself always stays.
      node->Checked = true;
    } else {
      TFolderTree::SetNodeChecked(node, checked, true, true);
      SetModified();
    }
    if (Form) Form->ChecksChanged();
    OnNodeCheck(node);
  } catch (...) {
    TLog::AddCurrentException("TfSelectFolders.SetNodeChecked");
  }
}

void TSelectFoldersController::OnRBCheckClick(bool isSynchronize, bool buttonChecked) {
  try {
    if (FCheckingFlag || !Form || FInProcess) return;
    TFolderNode* node = Form->GetSelectedNode();
    if (!node || !node->Parent) return;
    // Only the button that became checked counts, so a report from the one that was switched off
    // changes nothing.
    if (buttonChecked && isSynchronize != node->Checked) SetModified();
    if (buttonChecked) node->Checked = isSynchronize;
    Form->ChecksChanged();
    OnNodeCheck(node);
  } catch (...) {
    TLog::AddCurrentException("TSelectFoldersController.OnRBCheckClick");
  }
}

void TSelectFoldersController::OnbOKClick() {
  try {
    if (!FModified || FInProcess || !Form) return;
    if (TMyProc::MessageBox(Translation()->SelectFolderForm.mess1, "Brelvo", mtConfirmation, {mbOK, mbCancel}) !=
        mrOk)
      return;
    Processing(true, pfsUpdateFolderSyncRules);
    try {
      // The worker sees a copy of the tree: the tree stays the main thread's.
      auto* worker = new TAcceptChangesThread();
      worker->SFolder = SFolder;
      worker->NewFolder = FNewFolder;
      worker->Closing = FClosing;
      // Numbers the tree right before copying, so a position in Nodes is also the index by which
      // the end handler finds the node again.
      const int count = FTree.CreateItemsArray();
      worker->Nodes.resize(count);
      for (int i = 0; i < count; ++i) {
        const TFolderNode* node = FTree.GetItemByAbsoluteIndex(i);
        TNodeState& s = worker->Nodes[i];
        s.Level = TFolderTree::GetNodeLevel(node);
        s.Checked = node->Checked;
        s.Partial = TFolderTree::GetNodePartiallyChecked(node);
        const TFolderNode* next = FTree.GetNextExceptChild(node);
        // At the end of the tree there is no next node. The node count stands in for it and ends
        // the worker's loops: in a tree of 4, the last node gets 4.
        s.NextExceptChild = next ? next->AbsoluteIndex2 : count;
        if (node->Dir) {
          s.HasDir = true;
          s.DirId = node->Dir->id;
          s.DirParentId = node->Dir->parentId;
          s.DirName = node->Dir->name;
          s.DirSynced = node->Dir->Synced;
          if (SFolder) s.Directory = NodeDirectory(*SFolder, node);
        }
        if (node->Task) {
          s.HasTask = true;
          s.TaskId = node->Task->id;
        }
      }
      std::weak_ptr<TSelectFoldersController*> self = FSelf;
      worker->OnTerminate = [self](platform::TThread* sender) {
        if (auto c = self.lock()) (*c)->OnAcceptChangesTerminate(sender);
      };
      worker->Start();
    } catch (...) {
      Processing(false, 0);
      throw;
    }
  } catch (...) {
    TLog::AddCurrentException("TSelectFoldersController.OnbOKClick");
  }
}

void TSelectFoldersController::OnAcceptChangesTerminate(platform::TThread* sender) {
  try {
    if (FClosing->load()) return;
    auto* worker = static_cast<TAcceptChangesThread*>(sender);
    // Dir is shared with the account's list, so its flag is changed here on the main thread and
    // not by the worker.
    for (const auto& [index, synced] : worker->SyncedChanges)
      if (TFolderNode* node = FTree.GetItemByAbsoluteIndex(index); node && node->Dir) node->Dir->Synced = synced;
    // The node's copy of the task is out of date after the change. Dropping it leaves the node
    // without data, so its radio buttons are disabled.
    for (int index : worker->Reanalysed)
      if (TFolderNode* node = FTree.GetItemByAbsoluteIndex(index)) node->Task.reset();
    // Must come before CloseForm, because OnFormCloseQuery refuses to close while the dialog is
    // busy.
    Processing(false, 0);
    if (worker->resultText.empty() && Form) Form->CloseForm();
  } catch (...) {
    TLog::AddCurrentException("TSelectFoldersController.OnAcceptChangesTerminate");
  }
}

void TSelectFoldersController::OnbCancelClick() {
  if (Form) Form->CloseForm();
}

// Keeps the dialog open while either worker runs, so closing cannot cut off changes that are half
// applied.
void TSelectFoldersController::OnFormCloseQuery(bool& canClose) { canClose = !FInProcess; }

void TSelectFoldersController::OnFormClose() { FClosing->store(true); }

// Handlers that arrive later find a null Form, which they check for before using it.
void TSelectFoldersController::OnFormDestroy() {
  try {
    FClosing->store(true);
    FTree.Clear();
    Form = nullptr;
  } catch (...) {
    TLog::AddCurrentException("TSelectFoldersController.OnFormDestroy");
  }
}

bool TSelectFoldersController::OpenForActiveFolder() {
  try {
    TSync* sync = SyncOrNull();
    std::shared_ptr<TSyncFolder> folder = sync ? sync->GetActiveSFolder() : nullptr;
    if (!folder) return false;
    // While an analysis is running the user gets a message instead of the dialog, and the caller
    // sees false as for any case where nothing opened.
    if (folder->GetStatus() == sfsAnalyzing) {
      TMyProc::MessageBox(Translation()->SyncTranslation.mesBox3, "Brelvo", mtInformation, {mbOK});
      return false;
    }
    return OpenForFolder(folder);
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnSelectFoldersClick");
    return false;
  }
}

bool TSelectFoldersController::OpenForFolder(std::shared_ptr<TSyncFolder> folder) {
  try {
    TGUI* gui = GUIOrNull();
    if (!folder || !gui) return false;
    // The opener is supplied by the window layer, so it can be empty; that is logged and reported
    // as false.
    if (!gui->Openers.SelectFolders) {
      TLog::AddText("Interface 'SelectFolders' not supported", "TSelectFoldersController.OpenForFolder");
      return false;
    }
    gui->Openers.SelectFolders(std::move(folder));
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSelectFoldersController.OpenForFolder");
    return false;
  }
}
