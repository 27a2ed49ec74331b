#include "sync/uSyncFolder.h"

#include "foundation/uObjects.h"
#include "sync/uSync.h"

TSyncFolder::TSyncFolder() : IgnoreEvents(std::make_unique<TIgnoreEvents>()) { RegObject(this); }

TSyncFolder::~TSyncFolder() { UnRegObject(this); }

void TSyncFolder::BreakSynchronization(bool /*deleteFolder*/) {
  if (TSync* sync = SyncOrNull()) sync->List.Remove(this);
}
