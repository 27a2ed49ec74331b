// The change-history pass of one top-level synchronised folder: the records
// the service keeps of changes made elsewhere (the web, other computers,
// other members of a shared folder) are fetched, cleaned and applied to the
// local side one by one, the folder's last applied id saved after each.
//
// Threading: the change-history thread only; one pass per folder at a time.
#pragma once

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
