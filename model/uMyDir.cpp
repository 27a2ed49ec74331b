/*
 * Keeps the loaded remote folders in step with the service. A TMyDir starts a worker thread to
 * list its content or to create a folder in it, and either waits for that thread or leaves it to
 * free itself. The listing thread swaps the subfolders in the account's folder list under that
 * list's lock, while the creating thread adds its new folder through the item the service returns.
 * The workers reach the main window through Synchronize and posted messages, and failures are
 * logged rather than thrown at the caller.
 */
#include "model/uMyDir.h"

#include <set>

#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadSimple.h"
#include "foundation/uTypes.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "service/uZInetCheck.h"
#include "texts/uTranslation.h"

namespace {

// The upper bound of the counter of RenameDuplicateItem; past it the name
// is given back as it is.
constexpr int MaxDuplicateCounter = 100000;

}  // namespace

// Rethrows the exception in flight to learn its type, so a call outside a catch block would end
// the program through std::terminate. An exception not derived from std::exception is logged but
// gives an empty text.
std::string ResultTextOfCurrentException(const std::string& place) {
  try {
    throw;
  } catch (const std::exception& e) {
    if (!e.what() || !*e.what()) return std::string();
    TLog::AddException(place, &e);
    return e.what();
  } catch (...) {
    TLog::AddCurrentException(place);
    return std::string();
  }
}

// ---- TMyDir -----------------------------------------------------------------------

TMyDir::TMyDir(const TMyItem* item) {
  if (!item) return;
  parentId = item->parentId;
  id = item->id;
  name = item->name;
  removed = item->GetRemoved();
  shared = item->shared;
}

void TMyDir::Update(bool silent, bool wait) {
  std::unique_ptr<TUpdateDirThread> thread;
  try {
    thread = std::make_unique<TUpdateDirThread>(shared_from_this());
    thread->silent = silent;
    // Exactly one side frees the thread. With wait it is the unique_ptr, after WaitFor; without
    // wait it is the thread itself, so the pointer must be released and the object not touched
    // again after Start. If Start throws, the unique_ptr still owns it.
    thread->FreeOnTerminate = !wait;
    thread->Start();
    if (!wait) {
      (void)thread.release();  // frees itself
      return;
    }
    thread->WaitFor();
  } catch (...) {
    TLog::AddCurrentException("TMyDir.Update");
  }
}

int64_t TMyDir::StartCreateFolder(const std::string& FName, bool FShared, bool FWaitFor,
                                  const TThreadEndHandler& FOnTerminate) {
  // lock() gives null for a folder that no TMyDirPtr holds, where shared_from_this would throw, so
  // this case can be logged with a clear text.
  TMyDirPtr self = weak_from_this().lock();
  if (!self) {
    TLog::AddException("TMyDir.StartCreateFolder", nullptr, "the folder is not in a folder list");
    return 0;
  }
  return StartCreateFolder(self, FName, FShared, FWaitFor, FOnTerminate);
}

int64_t TMyDir::StartCreateFolder(const TMyDirPtr& parent, const std::string& FName, bool FShared,
                                  bool FWaitFor, const TThreadEndHandler& FOnTerminate) {
  (void)FOnTerminate;  // the creation reports through its result only
  std::unique_ptr<TCreateFolderThread> thread;
  try {
    thread = std::make_unique<TCreateFolderThread>(parent);
    thread->dirName = FName;
    thread->shared = FShared;
    thread->FreeOnTerminate = !FWaitFor;
    thread->Start();
    if (!FWaitFor) {
      (void)thread.release();  // frees itself
      return 0;
    }
    thread->WaitFor();
    // The id is set as soon as the service answers, before the item is fetched and added. A
    // positive result therefore says that the folder was created, not that the later steps
    // succeeded; those report in resultText.
    return thread->id;
  } catch (...) {
    TLog::AddCurrentException("TMyDir.StartCreateFolder");
    return 0;
  }
}

int64_t TMyDir::MyItemNameExists(const std::string& itemName, bool isFile) const {
  (void)itemName;
  (void)isFile;
  return 0;
}

void TMyDir::IncFilesCount(int64_t Count) {
  try {
    if (TMyItem* item = GetMyItem()) item->size += Count;
    if (TMyDirPtr parent = AccountDirList().GetMyDirById(parentId)) parent->IncFilesCount(Count);
  } catch (...) {
    TLog::AddCurrentException("TMyDir.IncFilesCount");
  }
}

bool TMyDir::SetSynced(bool FSynced) {
  try {
    // Walks the loaded subtree breadth first; a folder is set once, so a
    // loop in the parent ids ends.
    const std::vector<TMyDirPtr> dirs = AccountDirList().Dirs.Snapshot();
    std::set<const TMyDir*> done{this};
    std::vector<int64_t> parents{id};
    Synced = FSynced;
    while (!parents.empty()) {
      // The id found last is taken first, so one branch is followed down before its siblings. With
      // children 7 and 8 found in that order, the folders below 8 are set before those below 7;
      // the final result is the same.
      const int64_t parent = parents.back();
      parents.pop_back();
      for (const TMyDirPtr& d : dirs) {
        // The set holds objects, not ids, so two loaded objects with the same id are both set.
        if (d->parentId != parent || !done.insert(d.get()).second) continue;
        d->Synced = FSynced;
        parents.push_back(d->id);
      }
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TMyDir.SetSynced");
    return false;
  }
}

std::string TMyDir::RenameDuplicateItem(const std::string& oldName, bool isFile) {
  try {
    const std::string ext = TMyProc::ExtractFileExt(oldName);
    // The counter goes between the base and the extension: "report.txt" splits into "report" and
    // ".txt" and gives "report(1).txt". As MyItemNameExists answers 0 for every name, the first
    // candidate is the one returned.
    const std::string base = oldName.substr(0, oldName.size() - ext.size());
    for (int counter = 1; counter <= MaxDuplicateCounter; ++counter) {
      std::string candidate = base + "(" + std::to_string(counter) + ")" + ext;
      if (MyItemNameExists(candidate, isFile) == 0) return candidate;
    }
    throw TMyException("No free name for " + oldName);
  } catch (...) {
    TLog::AddCurrentException("TMyDir.RenameDuplicateItem");
    return oldName;
  }
}

// ---- TUpdateDirThread --------------------------------------------------------------

TUpdateDirThread::TUpdateDirThread(TMyDirPtr dir) : FMyDir(std::move(dir)) {
  OnTerminate = [this](platform::TThread*) { Thread_OnTerminate(); };
}

// The wait belongs in this destructor, because Execute uses members of this class that are gone by
// the time the base destructor runs.
TUpdateDirThread::~TUpdateDirThread() { WaitForRunningBody(*this); }

void TUpdateDirThread::Execute() {
  NameThreadForDebugging("TUpdateDirThread");
  try {
    Synchronize([this] {
      // A failure to show the status is caught here, so that it does not stop the listing.
      try {
        if (!silent) PostToMainWindow(MSG_SET_PROCESSING_STATUS, pfsGetFolderItems, 1);
      } catch (...) {
        TLog::AddCurrentException("TUpdateDirThread.OnBegin");
      }
    });
    bool ok = false;
    {
      std::unique_ptr<TMyList<TMyItem>> items;
      // Three of the listings report failure through this flag, while getItems does so by
      // returning nothing. The result therefore counts only when the flag is clear and a list has
      // come.
      bool isError = false;
      IMyWeb web = CommonMyWeb();
      if (web && FMyDir) {
        const int64_t dirId = FMyDir->id;
        if (dirId == RecycleBinDirId)
          items = web->getRecycleBinItems(isError);
        else if (dirId == FavoritesDirId)
          items = web->getFavorites(isError);
        else if (dirId == SharedWithMeDirId)
          items = web->getSharedWithMeItems(isError);
        else
          items = web->getItems(dirId);  // none after an error
        web.reset();
        ok = !isError && items;
        if (ok) {
          // The recycle bin and the favourites leave the loaded folders as they are; the shared
          // items refresh them as an ordinary folder does.
          if (dirId != RecycleBinDirId && dirId != FavoritesDirId) UpdateMyDirs(AccountDirList(), *FMyDir, *items);
          FMyDir->isDownloaded = true;
          FMyDir->sortBy = sbNone;
        }
      }
    }
    if (!ok && !silent) {
      auto t = Translation();
      TMyProc::MessageBox(t->Errors.getFolderContent, t->Captions.updateFolderErr, mtError, {mbOK});
    }
  } catch (...) {
    TLog::AddCurrentException("TUpdateDirThread.Execute");
  }
  // A block of its own, so the status is cleared even when the listing above ended in an
  // exception.
  try {
    Synchronize([this] {
      if (!silent) PostToMainWindow(MSG_SET_PROCESSING_STATUS, 0, 0);
    });
  } catch (...) {
    TLog::AddCurrentException("TUpdateDirThread.Execute");
  }
}

void TUpdateDirThread::Thread_OnTerminate() {
  try {
    // Checked when the listing ends, not when it starts: if another folder has become the current
    // one meanwhile, the listed folder keeps its page.
    if (!silent && FMyDir && FMyDir->id == AccountCurrentDirId()) FMyDir->page = 1;
  } catch (...) {
    TLog::AddCurrentException("TUpdateDirThread.Thread_OnTerminate");
  }
}

// Works by mark and sweep: the old subfolders are marked removed, the listed ones are added as new
// objects, then everything marked is deleted. Whoever still holds an old reference keeps a valid
// object with removed set.
void TUpdateDirThread::UpdateMyDirs(TAccountList& list, const TMyDir& listed, TMyList<TMyItem>& items) {
  try {
    // One locked walk: a reader sees the old subfolders or the new ones,
    // never half of each.
    list.Dirs.Lock();
    struct TUnlock {
      TMyDirList& l;
      ~TUnlock() { l.UnLock(); }
    } unlock{list.Dirs};
    std::vector<TMyDirPtr>& dirs = list.Dirs.List();
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
      if ((*it)->parentId == listed.id) (*it)->removed = true;
    for (int i = 0; i < items.Count(); ++i) {
      TMyItem* item = items.GetItems(i);
      if (!item || item->isFile) continue;
      try {
        (void)list.GetMyDirById(item->id);
        // The new object starts with isDownloaded and Synced false, even if the same folder was
        // loaded before. It takes removed from the item, so a folder reported as removed goes
        // again in the sweep below.
        list.Dirs.Add(std::make_shared<TMyDir>(item));
      } catch (...) {
        // The folder is left out; the others still come.
      }
    }
    // Runs from the end, so that a deletion does not shift the entries still to be visited. It
    // covers the whole list, not only the children of the listed folder.
    for (size_t i = dirs.size(); i-- > 0;)
      if (dirs[i]->removed) list.Dirs.Delete(static_cast<int>(i));
  } catch (...) {
    TLog::AddCurrentException("TUpdateDirThread.UpdateMyDirs");
  }
}

// ---- TCreateFolderThread -----------------------------------------------------------

TCreateFolderThread::TCreateFolderThread(TMyDirPtr parent) : FParent(std::move(parent)) {
  ++ThreadCount().CreateFolder;
}

TCreateFolderThread::~TCreateFolderThread() {
  WaitForRunningBody(*this);
  --ThreadCount().CreateFolder;
}

void TCreateFolderThread::Execute() {
  NameThreadForDebugging("TCreateFolderThread");
  try {
    if (!FParent) throw TEmptyException();
    IMyWeb web = CommonMyWeb();
    if (!web) throw TEmptyException();
    id = web->createNewFolder(FParent->id, dirName);
    if (id <= 0) throw TAccountCreateFolderException(Translation()->Errors.createFolderOnSite);
    bool failed = false;
    FMyItem = web->getItemInfo(id, false, failed);
    if (!FMyItem || FMyItem->GetRemoved()) throw TMyException(Translation()->Errors.getFolderInfo);
    FMyItem->AddToMyItems(true);
    if (shared) {
      std::unique_ptr<TFolderProperties> props = web->getFolderSharingProperties(FMyItem->id);
      if (props) {
        props->ShareMode = 1;
        std::string error;
        web->setFolderSharingProperties(FMyItem->id, *props, error);
        // A sharing error leaves the new folder unshared but does not undo it, and resultText
        // stays empty.
        if (error.empty()) {
          FMyItem->shared = true;
          // The loaded folder was made before the sharing; it follows.
          int listId = -1;
          if (TMyDirPtr dir = AccountDirList().GetMyDirById(FMyItem->id, listId)) dir->shared = true;
        }
      }
    }
  } catch (...) {
    resultText = ResultTextOfCurrentException("TCreateFolderThread.Execute");
  }
}
