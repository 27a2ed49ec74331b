#include "sync/uSyncFolder.h"

#include "foundation/uObjects.h"

TSyncFolder::TSyncFolder() : IgnoreEvents(std::make_unique<TIgnoreEvents>()) { RegObject(this); }

TSyncFolder::~TSyncFolder() { UnRegObject(this); }
