// TSyncHistoryTask: one entry of the user-visible sync history, stored as a
// row of the history table. The sync history grows it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/uDateTime.h"
#include "foundation/uIgnoreEvents.h"

class TSyncHistoryTask {
 public:
  int64_t id = 0;
  std::string name;
  std::string url;
  std::string directory;
  bool isFile = true;
  TSyncHistoryTaskAction Action = shtaNone;
  int64_t size = 0;
  int32_t Elapsed = 0;
  TDateTime TimeFinish{};
  std::string optionalStr;
  std::string computerName;
};
