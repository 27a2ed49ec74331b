// TSyncQueueTask: one queued local file-system event, an in-memory copy of a
// row of the event queue (localdb/uSyncQueue.h reads and changes the rows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uIgnoreEvents.h"

// Stored as the ordinal (SQ_Source).
enum TSyncQueueSource : uint8_t { sqsLocal = 0, sqsSite = 1 };

class TSyncQueueTask {
 public:
  int64_t Id = 0;  // the row id, given by the database on insert
  int64_t STask_Id = 0;
  int64_t SFolderID = 0;
  std::string Name;
  std::string Directory;  // no trailing "/"
  std::string NewValue;
  bool isFile = true;
  bool isTempFile = false;
  bool Unknown = false;  // a removal: the kind cannot be checked on disk
  bool isHidden = false;
  TSyncHistoryTaskAction Action = shtaNone;
  TSyncHistoryTaskAction FirstAction = shtaNone;
  TDateTime Time{};  // kept in whole seconds
  TDateTime DB_TimeOfAdd{};  // in memory only
  TSyncQueueSource Source = sqsLocal;

  // A copy with Id, Name, Directory, isFile, Action, Time, NewValue, Source,
  // STask_Id, isTempFile, Unknown and SFolderID; isHidden, FirstAction and
  // DB_TimeOfAdd keep their initial values.
  std::unique_ptr<TSyncQueueTask> CopyTo() const;
  // Directory joined with Name.
  std::string GetPath() const;
};

using TSyncQueueTaskList = std::vector<std::unique_ptr<TSyncQueueTask>>;

inline std::unique_ptr<TSyncQueueTask> TSyncQueueTask::CopyTo() const {
  auto c = std::make_unique<TSyncQueueTask>();
  c->Id = Id;
  c->Name = Name;
  c->Directory = Directory;
  c->isFile = isFile;
  c->Action = Action;
  c->Time = Time;
  c->NewValue = NewValue;
  c->Source = Source;
  c->STask_Id = STask_Id;
  c->isTempFile = isTempFile;
  c->Unknown = Unknown;
  c->SFolderID = SFolderID;
  return c;
}

inline std::string TSyncQueueTask::GetPath() const {
  if (Directory.empty() || Directory.back() == '/') return Directory + Name;
  return Directory + "/" + Name;
}
