// TSyncHistoryTask: one entry of the user-visible sync history, stored as a
// row of the history table (the side that caused it is not stored).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/uDateTime.h"
#include "foundation/uIgnoreEvents.h"
#include "records/uSyncQueueTask.h"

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
  // Which side caused the operation.
  TSyncQueueSource Source = sqsLocal;
  std::string computerName;

  std::unique_ptr<TSyncHistoryTask> Clone() const { return std::make_unique<TSyncHistoryTask>(*this); }
};
