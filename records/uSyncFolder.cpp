#include "records/uSyncFolder.h"

#include "foundation/uFoundationServices.h"
#include "foundation/uObjects.h"
#include "records/uModelServices.h"

TSyncFolder::TSyncFolder() : IgnoreEvents(std::make_unique<TIgnoreEvents>()) { RegObject(this); }

TSyncFolder::~TSyncFolder() { UnRegObject(this); }

std::unique_ptr<TSyncFolder> TSyncFolder::BreakSynchronization(bool /*deleteFolder*/) {
  if (auto& extract = ModelServices().ExtractSyncFolder) return extract(this);
  return nullptr;
}

// ---- what the local file operations touch of a folder

namespace {
const bool GFoundationFolderInstalled = [] {
  TFoundationServices& s = FoundationServices();
  s.ExpectedEvents = [](TSyncFolder* f) { return f->IgnoreEvents.get(); };
  s.FolderPath = [](TSyncFolder* f) { return f->PCFolder; };
  return true;
}();
}  // namespace
