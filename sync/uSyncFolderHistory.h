// The change-history pass of one top-level synchronised folder: the records
// the service keeps of changes made elsewhere (the web, other computers,
// other members of a shared folder) are fetched, cleaned and applied to the
// local side one by one, the folder's last applied id saved after each.
//
// Threading: the change-history thread only; one pass per folder at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TSyncFolder;

class TSyncFolderHistory {
 public:
  explicit TSyncFolderHistory(TSyncFolder* parent) : Parent(parent) {}

  // One pass. True when it ran to its end (or the service had nothing new);
  // Changed is set (never reset) when a record gave the transfer side work.
  bool Check(bool& Changed);

  TSyncFolder* Parent;  // not owned
};

// The pass for a folder, through its own history object.
bool CheckFolderHistory(TSyncFolder& folder, bool& Changed);

// How long the folder's pass still waits before it tries again a record
// whose place here was missing (0: it does not wait). Such a pass ends at
// once, unsuccessful, while it waits.
int64_t HistoryPlaceWaitMs(const TSyncFolder& folder);

// ---- The stored history records of a pass (one table for the whole
// program, filled by the pass that runs)

// This computer as history records name it: the options' computer name,
// "||" and the device id.
std::string ThisComputerId();

// Drops the records that a later record of the same item makes pointless
// (everything before a deletion, older renames, updates and permission
// changes, invitations undone by a later withdrawal; an item created and
// deleted by one client goes altogether). Logs its failure; the records are
// then applied as they are.
void RemoveMultiplyEvents();

// Fetches the current information of the items that the records name
// (others' records, deletions left out) in batches of at most 100 files and
// 100 folders, into the local item-information table, through the engine's
// history client. Raises what fails.
void GetItemInfoMultiBase();

// The same with the fetch given: called once per batch.
using TItemInfoFetch = std::function<void(const std::vector<int64_t>& fileIds, const std::vector<int64_t>& folderIds)>;
void GetItemInfoMultiBase(const std::string& thisComputer, const TItemInfoFetch& fetch);
