#include "sync/uActiveTasks.h"

#include <utility>

#include "foundation/uObjects.h"

TSTaskError::TSTaskError(std::string aName, std::string aText)
    : name(std::move(aName)), text(std::move(aText)) {
  RegObject(this);
}

TSTaskError::~TSTaskError() { UnRegObject(this); }

std::unique_ptr<TSTaskError> TSTaskError::Clone() const {
  auto c = std::make_unique<TSTaskError>(name, text);
  c->STask_id = STask_id;
  c->directory = directory;
  c->isFile = isFile;
  c->lastCheck = lastCheck;
  c->showMsg = showMsg;
  c->Status = Status;
  return c;
}

void TActiveTasks::ClearLists() {
  for (auto* list : {&Restore, &Rename, &Delete, &Move, &Add}) list->Clear();
  Error.Clear();
  DActive.Clear();
  UActive.Clear();
}

TActiveTasks::~TActiveTasks() { Error.Clear(); }

void TActiveTasks::AddError(std::unique_ptr<TSTaskError> record) {
  if (!record) return;
  std::lock_guard<std::mutex> g(FOwnedLock);
  Error.Add(record.get());
  FOwnedErrors.push_back(std::move(record));
}
