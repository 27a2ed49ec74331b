// TAccountList: the account's loaded remote folders in one flat list, Dirs,
// filled at sign-in from the service's folder list, read to draw the tree of
// account folders, refilled by listings and emptied when the account is
// unlinked.
//
// Dirs holds its folders by shared reference: whatever a reader took from it
// stays valid while the reader holds it, even after a listing or an unlink
// has dropped the folder from the list.
//
// Threading: every operation of Dirs takes its lock; a walk in several steps
// holds Lock (re-entrant) around the whole of it, or reads a Snapshot.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/uMyObjects.h"
#include "foundation/uRWLock.h"
#include "model/uMyDir.h"

class TMyItem;

// A folder already held adds nothing and gives its index. Clear drops every
// folder; readers keep those they hold.
using TMyDirList = TGuardedList<TMyDir, TMyDirPtr>;

class TAccountList {
 public:
  // Installs the item model's hook that adds folders to the account's list.
  TAccountList();
  TAccountList(const TAccountList&) = delete;
  TAccountList& operator=(const TAccountList&) = delete;

  TMyDirList Dirs;

  // Gives no folder for any id: callers treat the folder as not loaded.
  TMyDirPtr GetMyDirById(int64_t id) const;
  // The first folder with that id and its index, or none and -1.
  TMyDirPtr GetMyDirById(int64_t id, int& listId) const;
  // The account keeps no loaded items: always none.
  TMyItem* GetMyItemById(int64_t id, bool isFile) const;
  // Sets parentId of every item to toParentId; false after a failure.
  bool MoveItems(TMyRefList<TMyItem>& MyItems, int64_t toParentId);
  // A new folder made from item, marked as listed or not, added to Dirs.
  bool AddDir(const TMyItem& item, bool isDownloaded);
};

// The signed-in account's folder list (Account().List); raises the silent
// exit exception when there is no account.
TAccountList& AccountDirList();
// The signed-in account's currentDirId.
int64_t AccountCurrentDirId();
