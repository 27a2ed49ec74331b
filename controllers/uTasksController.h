// TTasksController: the controller of the tasks windows, one per list kind,
// each made on first use. The windows are not built yet: the lists have
// nothing to refresh.
//
// Threading: main thread.
#pragma once

#include "foundation/uIgnoreEvents.h"  // TSyncHistoryTaskAction

class IForm;

class TTasksController {
 public:
  TTasksController() = default;
  virtual ~TTasksController() = default;
  TTasksController(const TTasksController&) = delete;
  TTasksController& operator=(const TTasksController&) = delete;

  // Asks the open tasks windows to refresh their download, upload and error
  // lists.
  virtual void UpdateLists() {}
  // The tasks window of a list kind (shtaNone: the failed tasks); none
  // while the windows are not built.
  virtual IForm* GetTasksForm(TSyncHistoryTaskAction /*kind*/) { return nullptr; }
};
