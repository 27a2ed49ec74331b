// Listings turned into new sync tasks. Not built yet: the service listing
// (GetDirItemsAsSTasks) reports it and answers no list.
#include "foundation/uLog.h"
#include "records/uLocalItem.h"
#include "records/uSyncHooks.h"
#include "sync/uSyncEngine.h"

std::unique_ptr<TMyList<TSyncTask>> GetDirItemsAsSTasks(const std::string&, int32_t& errorCode, int64_t,
                                                        intptr_t) {
  ReportNotBuilt("GetDirItemsAsSTasks");
  errorCode = 0;
  return nullptr;
}

std::unique_ptr<TMyList<TSyncTask>> GetDirItemsAsSTasks(const std::string& path, int64_t dirId) {
  int32_t errorCode = -1;
  return GetDirItemsAsSTasks(path, errorCode, dirId, 0);
}

std::unique_ptr<TMyList<TSyncTask>> LocalItemsToSTasks(const TMyList<TLocalItem>* items) {
  if (!items) return nullptr;
  auto tasks = std::make_unique<TMyList<TSyncTask>>();
  try {
    for (int i = 0; i < items->Count(); ++i) {
      const TLocalItem& item = *items->GetItems(i);
      auto t = std::make_unique<TSyncTask>();
      t->name = item.name;
      t->directory = item.directory;
      t->isFile = item.isFile;
      t->size = item.size;
      t->dateLocal = item.date;
      tasks->Add(std::move(t));
    }
    return tasks;
  } catch (const std::exception& e) {
    TLog::AddException("LocalItemsToSTasks", &e);
    return nullptr;
  }
}
