// What the local appliers (uLocalAppliers.cpp) and the queue outcomes
// (uQueueOutcomes.cpp) share: small reads of the disk, the service and the
// tasks, and the stored check of a queued deletion. Engine-internal: only
// those two files include it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "localdb/uDB.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uMyWeb.h"

namespace appliers {

bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
bool Stopped(const TSyncTask& t);
// An item of a service listing that is really there: not in the recycle
// bin, not an upload still under way.
bool Present(const TMyItem& item);
// A download of the file, new or a new version, waits.
bool DownloadDue(const TSyncTask& t);

// The service client; raises when there is none.
IMyWeb Web();
// Waits until the item's row has left the queue (its change was sent);
// false when it is still there after 30 s: a queue without a connection
// keeps it for later.
bool SentFromQueue(TTableList queue, int64_t id, bool isFile);

// What a folder's check listed on the service, by kind and id: the
// deletion queue sends the folder's deletion later, when what the folder
// got since has to be told apart from what this computer deleted with it.
struct TListedItem {
  int64_t parentId = 0;
  std::string md5;
  bool opened = false;  // a folder whose content was listed too
  // A file: the change history (its folder, its last record applied) at
  // the check, which tells of a write of the same content since.
  std::pair<int64_t, int64_t> history{0, -1};
};
struct TListed {
  std::map<std::pair<bool, int64_t>, TListedItem> Items;
  bool Whole = true;  // false when a listing got no answer
};

// The check of a queued deletion, stored with it; LoadCheck is false when
// the item has no check.
void StoreCheck(int64_t id, bool isFile, const TListed& listed);
bool LoadCheck(int64_t id, bool isFile, TListed& listed);
// The service's file is not what its queued deletion's check saw.
bool ChangedSinceFileCheck(const TMyItem& item, const TListedItem& seen);
// The service's folder holds, at any depth, what its check did not list.
bool ChangedSinceCheck(int64_t folderId, const TListed& listed);
// The folder comes back here with what it got since its check; what the
// check listed is deleted item by item.
void BringCheckedFolderBack(TSyncFolder* folder, const TMyItem& item, const TListed& checked);

// The item of the service folder `parentId` other than `serviceId` that
// holds the name, without regard to letter case: {id, is a file}; {0, false}
// when none. `listed` tells whether the folder could be listed.
std::pair<int64_t, bool> NameHolderIn(int64_t parentId, int64_t serviceId, const std::string& name,
                                      bool* listed = nullptr);
// The same in the service's folder of the task.
std::pair<int64_t, bool> NameHolderOnService(const TSyncTask& t, int64_t serviceId, const std::string& name);
// Renames the task's item that stands here under `name` to a conflicted
// copy's name (after `basis` when given); the new name, or empty.
std::string TakeConflictedName(const TSyncTask& t, const std::string& name, const std::string& basis = {});

}  // namespace appliers
