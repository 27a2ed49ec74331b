/*
 * Registers each folder object for as long as it lives, and lets the sync list give up ownership
 * of a folder.
 */
#include "sync/uSyncFolder.h"

#include "foundation/uObjects.h"
#include "sync/uSync.h"

TSyncFolder::TSyncFolder() : IgnoreEvents(std::make_unique<TIgnoreEvents>()) { RegObject(this); }

TSyncFolder::~TSyncFolder() { UnRegObject(this); }

std::unique_ptr<TSyncFolder> TSyncFolder::BreakSynchronization(bool /*deleteFolder*/) {
  if (TSync* sync = SyncOrNull()) return sync->List.Extract(this);
  return nullptr;
}
