// TLocalItem: a file or folder found on the local disk, kept as a row of the
// local-item table. Carries no lock, like every item.
#pragma once

#include <cstdint>
#include <string>

#include "records/uMyItem.h"

class TSyncFolder;

class TLocalItem : public TMyItem {
 public:
  int32_t subLevel = -1;  // level below the listed folder
  std::string directory;  // the local folder that holds the item

  // Inserts (isNew) or updates the row; false after a failure.
  bool Save(bool isNew);
  void Delete();
  // Hands the item to the sync engine as a new local item; always true.
  bool AddAsSTask(TSyncFolder* folder);
};
