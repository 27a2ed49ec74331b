#include "sync/uActiveTasks.h"

#include <utility>

#include "foundation/uObjects.h"

TSTaskError::TSTaskError(std::string aName, std::string aText)
    : name(std::move(aName)), text(std::move(aText)) {
  RegObject(this);
}

TSTaskError::~TSTaskError() { UnRegObject(this); }

void TActiveTasks::ClearLists() {
  for (auto* list : {&Restore, &Rename, &Delete, &Move, &Add}) list->Clear();
  Error.Clear();
  DActive.Clear();
  UActive.Clear();
}
