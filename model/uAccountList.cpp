/*
 * Keeps the flat folder list: adds folders, finds one by id in a snapshot, and changes the parent
 * of given items. Only the lookup that also reports an index searches; the others find nothing, so
 * callers must handle null.
 */
#include "model/uAccountList.h"

#include <memory>

#include "foundation/uLog.h"
#include "records/uModelServices.h"
#include "records/uMyItem.h"

// ---- TAccountList ------------------------------------------------------------------

TAccountList::TAccountList() = default;

TMyDirPtr TAccountList::GetMyDirById(int64_t id) const {
  (void)id;
  return nullptr;
}

TMyDirPtr TAccountList::GetMyDirById(int64_t id, int& listId) const {
  listId = -1;
  try {
    // The index is the position in this snapshot and may no longer fit Dirs once the list changes.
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

// A failure midway leaves the earlier items with their new parent.
bool TAccountList::MoveItems(TMyRefList<TMyItem>& MyItems, int64_t toParentId) {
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
  // Set before Add, so no reader of Dirs meets the folder without its mark.
  dir->isDownloaded = isDownloaded;
  Dirs.Add(std::move(dir));
  return true;
}
