#include "model/uAccountList.h"

#include <algorithm>

#include "foundation/uLog.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"

// ---- TMyDirList -------------------------------------------------------------------

int TMyDirList::Add(TMyDirPtr dir) {
  TLockGuard g(FLock, ltLockForWrite);
  auto it = std::find(FList.begin(), FList.end(), dir);
  if (it != FList.end()) return static_cast<int>(it - FList.begin());
  FList.push_back(std::move(dir));
  return static_cast<int>(FList.size()) - 1;
}

void TMyDirList::Delete(int Index) {
  TLockGuard g(FLock, ltLockForWrite);
  if (Index < 0 || Index >= static_cast<int>(FList.size())) RaiseListIndexError(Index);
  FList.erase(FList.begin() + Index);
}

TMyDirPtr TMyDirList::GetItems(int Index) const {
  TLockGuard g(FLock, ltLockForRead);
  if (Index < 0 || Index >= static_cast<int>(FList.size())) RaiseListIndexError(Index);
  return FList[Index];
}

int TMyDirList::Count() const {
  TLockGuard g(FLock, ltLockForRead);
  return static_cast<int>(FList.size());
}

void TMyDirList::ClearItems() {
  std::vector<TMyDirPtr> dropped;
  {
    TLockGuard g(FLock, ltLockForWrite);
    dropped.swap(FList);
  }
  // The last references go outside the lock.
}

std::vector<TMyDirPtr> TMyDirList::Snapshot() const {
  TLockGuard g(FLock, ltLockForRead);
  return FList;
}

// ---- TAccountList ------------------------------------------------------------------

TAccountList::TAccountList() { InstallModelHooks(); }

TAccountList::~TAccountList() { Dirs.ClearItems(); }

void TAccountList::InstallModelHooks() {
  ModelServices().AddToAccountDirs = [](const TMyItem& folder, bool isDownloaded) {
    return AccountDirList().AddDir(folder, isDownloaded);
  };
}

TMyDirPtr TAccountList::GetMyDirById(int64_t id) const {
  (void)id;
  return nullptr;
}

TMyDirPtr TAccountList::GetMyDirById(int64_t id, int& listId) const {
  listId = -1;
  try {
    const std::vector<TMyDirPtr> dirs = Dirs.Snapshot();
    for (size_t i = 0; i < dirs.size(); ++i) {
      if (dirs[i]->id == id) {
        listId = static_cast<int>(i);
        return dirs[i];
      }
    }
  } catch (...) {
    TLog::AddCurrentException("TAccountList.GetMyDirById2");
  }
  return nullptr;
}

TMyItem* TAccountList::GetMyItemById(int64_t id, bool isFile) const {
  (void)id;
  (void)isFile;
  return nullptr;
}

bool TAccountList::MoveItems(TMyList<TMyItem>& MyItems, int64_t toParentId) {
  try {
    for (int i = 0; i < MyItems.Count(); ++i)
      if (TMyItem* item = MyItems.GetItems(i)) item->parentId = toParentId;
    return true;
  } catch (...) {
    TLog::AddCurrentException("TAccountList.MoveItems");
    return false;
  }
}

bool TAccountList::AddDir(const TMyItem& item, bool isDownloaded) {
  auto dir = std::make_shared<TMyDir>(&item);
  dir->isDownloaded = isDownloaded;
  Dirs.Add(std::move(dir));
  return true;
}
