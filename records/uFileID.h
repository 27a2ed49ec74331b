// TFileID: one pending deletion or move of an item on the service, stored as
// a row of "DeleteQueue" or "MoveQueue" and held by the operation queues.
#pragma once

#include <cstdint>

// One pending deletion or move of an item on the service, stored as a row of
// "DeleteQueue" or "MoveQueue".
class TFileID {
 public:
  int64_t FileID = 0;       // id of the item on the service
  bool IsFile = true;
  int64_t ParentDirID = 0;  // target folder of a move; 0 for a deletion
};
