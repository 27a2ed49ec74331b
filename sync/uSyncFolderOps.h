// The engine's operations on one synchronised folder (records/uSyncFolder.h
// holds the folder's identity, state, locks and cached root task). Defined in
// uSyncFolderOps.cpp unless said otherwise; engine code calls them directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/uSyncFolder.h"

namespace platform {
class TThread;
}

// ---- synchronisation and desktop integration
bool Synchronize(TSyncFolder& f, intptr_t progressHandle, bool newlyLinked, bool startSubAnalysis, bool noMonitor);
bool Embed(TSyncFolder& f, bool createReserved, bool addFavourite);
bool UnEmbed(TSyncFolder& f);
void CreatePremiumShortcut(TSyncFolder& f);
void StartMonitor(TSyncFolder& f);
// Pausing stops and releases the monitor; resuming starts a monitor and an
// analysis.
void SetPaused(TSyncFolder& f, bool value);
inline void Pause(TSyncFolder& f) { SetPaused(f, true); }
inline void Resume(TSyncFolder& f) { SetPaused(f, false); }
void StartQueue(TSyncFolder& f);
void StartDTasks(TSyncFolder& f, bool all);
// True when the local folder exists; a missing one is paused and reported,
// never broken or emptied.
bool CheckExist(TSyncFolder& f);
// Ends the folder's synchronisation for good: its rows and queued events go,
// it leaves the engine's list (its holders keep it alive).
void BreakSynchronization(TSyncFolder& f, bool silent);
void SetPath(TSyncFolder& f, const std::string& newPath, std::string& errorText);
bool HandleNewPath(TSyncFolder& f, const std::string& newPath);
// Moves the folder on the folder workers' move thread (uFolderWorkers.cpp).
void Move(TSyncFolder& f, const std::string& destination, std::function<void(platform::TThread*)> onTerminate);
// Raises TSyncException when the folder overlaps a synchronised one.
void CheckIfAlreadySync(TSyncFolder& f);
void CheckSTasksAnalyzing(TSyncFolder& f);
void WaitIfCheckHistory(TSyncFolder& f);
// Writes the row (a new one with newRow); a deleted folder's row is deleted.
bool SaveSFolder(TSyncFolder& f, bool newRow);

// ---- root task and relatives
// The root task marked updated (with its badge).
void SetRootUpdated(TSyncFolder& f);
// The root task's id of the first folder of the engine's list; -1 when there
// is none.
int64_t GetRootSTaskID();
std::shared_ptr<TSyncFolder> GetParent(TSyncFolder& f);
std::vector<std::shared_ptr<TSyncFolder>> GetSubSFolders(TSyncFolder& f);
void AddAsSHTask(TSyncFolder& f, TSyncHistoryTaskAction action);

// ---- the folder's rows
void ClearSTasks(TSyncFolder& f, bool deleteRoot);
void ClearDTasks(TSyncFolder& f);
bool DeleteSTaskById(TSyncFolder& f, bool isFile, int64_t id);
std::unique_ptr<TSyncTask> GetSTaskByID(TSyncFolder& f, bool isFile, int64_t id);
TSyncTaskList GetSTasks(TSyncFolder& f, const TSTaskFilter& filter);
std::vector<std::unique_ptr<TDownloadTask>> GetDTasks(TSyncFolder& f, const TDTaskFilter& filter);
bool MoveSTasksToParent(TSyncFolder& f);
