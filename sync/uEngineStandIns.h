// Tests only: stand-ins for a few of the engine's operations, so that a test
// of one part (the transfers, the comparison, the folder workers, the
// service appliers) can record what that part asks of the others instead of
// running them, and points at which a test may hold a transfer to stage a
// race. Every entry is empty in the program; an operation with a stand-in
// set calls it instead of doing its own work.
//
// Threading: set before the engine's threads run, cleared by
// TEST_ResetEngineStandIns (every fixture's tear-down).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "records/uDownloadTask.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"

struct TEngineStandIns {
  std::function<void(TSyncTask&, bool badge)> SetSynced;
  std::function<bool(TSyncTask&, TSyncStopType, TSyncErrorType, const std::string&, bool deleteLocal, bool noBreak,
                     bool silent)>
      SetDoNotSync;
  std::function<void(TSyncTask&)> CheckIfReadOnly;
  std::function<void(TSyncTask&, bool badge)> CheckIfDirSynced;
  std::function<void(TSyncTask&, int64_t newId)> SetId;
  std::function<void(TSyncTask&, bool add, TSyncHistoryTaskAction, bool notify)> AddActiveStatus;
  std::function<void(TSyncTask&)> CancelUpdate;
  std::function<bool(TSyncTask&, TSyncAnalysisType)> AnalyzeSubTasks;
  std::function<void(TSyncTask&, bool fromAnalysis)> StartSync;
  std::function<bool(TSyncTask&)> RestoreOnServer;
  std::function<bool(TSyncTask&, int32_t depth)> AddAsDTask;
  std::function<void(TSyncFolder&, bool all)> StartDTasks;
  std::function<void(TSyncFolder&)> StartFolderAnalysis;

  // Points a test may hold or watch; the operation goes on after them.
  std::function<void(TSyncTask&, bool listed)> AfterLocalItemsListed;
  std::function<void(TDownloadTask&, TProcessType)> BeforeDTaskLoaded;
  std::function<void(TDownloadTask&, TProcessType)> BeforeDTaskDirMade;
  // A failed sync transfer whose sync task was found, before the failure is
  // applied to that task.
  std::function<void(TDownloadTask&)> BeforeSyncFailureHandled;
};

TEngineStandIns& TEST_EngineStandIns();
void TEST_ResetEngineStandIns();
