// The transfer engine's operations on one transfer task (records/uDownloadTask.h
// holds the task's data and its row), defined in uDownloadTaskOps.cpp. Engine
// code calls them directly; `p` is the process the task belongs to (the
// synchronisation, the downloads or the uploads window).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "records/uDownloadTask.h"

class IFileTransfer;
class TSyncTask;

// Ready and the sync scheduler woken; loaded and deleted tasks stay.
void StartDTask(TDownloadTask& t, TProcessType p);
// Starts the sync scheduler when idle; inside a transaction of the main
// database, once that is committed.
void WakeSyncScheduler();
// Waiting tasks become stopped, running ones stopping.
void StopDTask(TDownloadTask& t, TProcessType p);
// Logs its own failure.
void SetDTaskStatus(TDownloadTask& t, TProcessType p, TDownloadTaskStatus status);
// False when the task already failed or is deleted.
bool SetDTaskError(TDownloadTask& t, TProcessType p, const std::string& text);
// A failed transfer: error status, then what it means for the sync task
// (flag: the upload ran out of space on a free account). Raises the silent
// exit exception when the program stops.
void HandleDTaskError(TDownloadTask& t, TProcessType p, const std::exception& e, intptr_t handle, bool flag);
// The transfer is done; the row goes.
void SetDTaskLoaded(TDownloadTask& t, TProcessType p, intptr_t handle);
// Deletes the task (stopping it when it runs).
bool DeleteDTask(TDownloadTask& t, TProcessType p);
// Starts the file thread, which shares the task; false (nothing started) at
// the file thread limits or for a task not held by a shared_ptr.
bool StartDTaskLoad(TDownloadTask& t, TProcessType p, intptr_t sourceHandle = 0);
// A folder task: creates the folder on the other side, then completes.
void CreateDTaskDir(TDownloadTask& t, TProcessType p);
void AddActiveStatus(TDownloadTask& t, TProcessType p, bool add);
void AddAsHTask(TDownloadTask& t, TProcessType p);
void DownloadFinished(TDownloadTask& t, TProcessType p);
// Queues the withdrawal of the upload session on the service.
void CancelUpload(TDownloadTask& t);
// The save of a loaded or deleted task: its rows go instead (a folder that
// still has children is written); false when the rows were kept.
bool RemoveRows(TDownloadTask& t, TProcessType p);
// The sync task of the transfer (the task's id for 0).
std::unique_ptr<TSyncTask> GetSTask(const TDownloadTask& t, int64_t id = 0);
// The upload's or the download's transfer of a task, by its Action.
std::unique_ptr<IFileTransfer> MakeFileTransfer(const TDownloadTask& task, TProcessType p);

// At the start, before any transfer runs: the part files in the service
// folder of the synchronised folder at folderPath that no recorded range of
// a download task names go. A run ended by a kill left one, which the next
// run starts over under the name the file has then, or never looks for.
void RemoveStrayPartFiles(const std::string& folderPath);

// Files the synchronisation has finished sending since the start: a reader
// that notes the figure can tell later whether an upload ended since.
uint64_t SyncUploadsEnded();
