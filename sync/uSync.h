// TSync: the synchronisation engine, one object for the whole run, reached
// through Sync() (foundation/uObjects.h). It owns the list of synchronised
// folders (TSyncList), the sync transfer scheduler, the user-visible history,
// the active-task lists, the analysis-job counter, the paused transfer tasks
// and the operation-queue managers it makes on first use.
//
// TSyncList holds the synchronised folders in memory, one shared object per
// folder, and answers the look-ups of sync tasks and transfer tasks in the
// database (every look-up reads the database and returns a new object for the
// caller). It loads and saves the folder rows, creates synchronised folders
// and hands out the negative local ids of items the service does not know
// yet.
//
// Threading: the folder list is guarded by its walk lock (a re-entrant
// read/write lock: walks read, changes write); the folders themselves are
// shared and guard themselves. Local ids come from an atomic counter. The
// engine's members live as long as the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uMyObjects.h"
#include "foundation/uRWLock.h"
#include "model/uAccount.h"  // TFolderWay
#include "records/uDownloadTask.h"
#include "records/uSyncFolder.h"
#include "records/uSyncHistoryTask.h"
#include "records/uSyncTask.h"
#include "sync/uActiveTasks.h"
#include "sync/uSyncHistory.h"
#include "transfer/uLoadProcess.h"

class TDeleteQueueMan;
class TMoveQueueMan;
class TIconQueueMan;
class TAttribQueueMan;
class TMyWeb;
class TShowSyncSummaryThread;
namespace platform {
class TThread;
}

using TSyncFolderPtr = std::shared_ptr<TSyncFolder>;
using TSyncFolders = std::vector<TSyncFolderPtr>;

// The synchronised folders and the task look-ups.
class TSyncList {
 public:
  TSyncList();
  ~TSyncList();
  TSyncList(const TSyncList&) = delete;
  TSyncList& operator=(const TSyncList&) = delete;

  // ---- The folders
  // The folders in list order (load order, then creation order).
  TSyncFolders Folders() const;
  int Count() const;
  void Add(TSyncFolderPtr folder);
  // Takes the folder's entry out (found from the end by its ID); the object
  // lives on with its holders. None when it was not in the list.
  TSyncFolderPtr Remove(const TSyncFolder& folder);
  // Empties the list (the folders live on with their holders).
  void Clear();
  // The walk lock: a caller that walks or changes the list in several steps
  // holds it (for reading or writing) around them.
  TMyCriticalSection& WalkLock() const { return FWalkLock; }

  // The last folder in list order, not deleted, whose PCFolder is the path
  // or holds it (compared without regard to case), so a nested folder wins.
  TSyncFolderPtr GetSFolder(const std::string& path) const;
  // The last folder in list order, not deleted, of that ID.
  TSyncFolderPtr GetSFolder(int64_t id) const;

  // Creates a synchronised folder: on the service when id is 0 (under
  // parentSiteId, 0: the first folder's root task), then the local folder
  // when missing (top-level), its row and, for a top-level folder, its root
  // task in one transaction; appends it to the list. Raises on failure
  // (logged, unless silent), leaving nothing behind.
  TSyncFolderPtr CreateSFolder(const std::string& name, const std::string& pcFolder, int64_t id,
                               int64_t parentSiteId, intptr_t progressHandle, bool& localFolderCreated,
                               int64_t parentSFolderId);
  TSyncFolderPtr CreateSFolder(const std::string& name, const std::string& pcFolder, int64_t id,
                               int64_t parentSiteId, int64_t parentSFolderId);
  // On a folder-creation thread of its own.
  void CreateSFolder(const std::string& name, const std::string& pcFolder, int64_t id, intptr_t progressHandle,
                     std::function<void(platform::TThread*)> onTerminate);
  // Starts or resumes the change-history pass.
  void CheckSiteHistory(intptr_t handle, std::function<void(platform::TThread*)> onFinished);

  // The service id of a local folder: a synchronised folder's, else the
  // folder task's; 0 when none.
  int64_t FindDir(const std::string& path) const;
  // ---- Sync tasks (new objects, or none)
  static std::unique_ptr<TSyncTask> GetSTask(bool isFile, int64_t id);
  static std::unique_ptr<TSyncTask> GetSTaskByMD5(const std::string& md5);
  // By name and folder in the whole table, with the filter of the
  // analysis type; a ".lnk" file may stand for a folder and the other way
  // round.
  std::unique_ptr<TSyncTask> GetSTask(const std::string& name, const std::string& directory, bool isFile,
                                      TSyncAnalysisType filter) const;
  // Deletes the task's row and those of its whole subtree.
  bool DeleteSTaskWithSubs(const TSyncTask* task);

  // ---- Transfer tasks (new objects, or none)
  static std::unique_ptr<TDownloadTask> GetDTask(bool isFile, int64_t id);
  // The first task of the filter, read under the transfer-task table lock.
  static std::unique_ptr<TDownloadTask> GetDTask(const TDTaskFilter& filter);
  static std::unique_ptr<TDownloadTask> GetDTaskByUploadId(TDTPSet params, int64_t uploadId);
  // Up to n transfer tasks of files for the tasks window: running ones,
  // then waiting ones, then failed ones.
  static std::vector<std::unique_ptr<TDownloadTask>> GetActiveDTasksEx(int n);

  // ---- Rows and paths
  // Saves every folder's row; false without a signed-in account's database.
  bool Save(bool flag);
  // False when the path and a synchronised folder (only sub-folders unless
  // all) would overlap.
  bool ValidateDirectory(const std::string& path, bool all) const;
  // Reads the folder list from the database, gives a folder without a root
  // task a new one, and sets the local-id counter below the lowest stored
  // id.
  bool Load();
  bool LoadXML();
  // The "Shared With Me" folder task, made locally when missing; none
  // without an active folder.
  std::unique_ptr<TSyncTask> GetSharedWithMeSTask();
  // -3, -4, ... after a fresh start; after Load, below the lowest stored id.
  int64_t getNextCurLocalID() { return curLocalID.fetch_sub(1) - 1; }

 private:
  std::atomic<int64_t> curLocalID{-2};
  mutable TMyCriticalSection FWalkLock;
  TSyncFolders FFolders;  // guarded by FWalkLock
};


// How many folder analyses run at once.
class TAnalyzeProcess {
 public:
  std::atomic<int32_t> busyJobs{0};
  TMyCriticalSection cs;
};

class TSync {
 public:
  TSync();
  ~TSync();
  TSync(const TSync&) = delete;
  TSync& operator=(const TSync&) = delete;

  // Made on first use, freed with the engine.
  TDeleteQueueMan& DeleteQueueMan();
  TMoveQueueMan& MoveQueueMan();
  TIconQueueMan& IconQueueMan();
  TAttribQueueMan& AttribQueueMan();
  // The first folder of the list, remembered on the first call.
  TSyncFolderPtr GetActiveSFolder();
  // Forgets the active folder (its synchronisation ended).
  void ClearActiveSFolder(const TSyncFolder* folder);
  void SetActiveSFolder(TSyncFolderPtr folder);
  void ShowSummary();
  // One tick of the synchronisation timer (sync/uSyncTimerPass.cpp): starts
  // the folders' analyses and event queues, a change-history pass whose end
  // calls onFinished on the main thread, and the restart of failed tasks.
  void CheckSiteHistoryTick(intptr_t handle, std::function<void()> onFinished);
  // A change-history pass started by the timer has not ended yet.
  std::atomic<bool> HistoryPassRunning{false};
  // Re-arms the synchronisation timer (installed by the main controller;
  // any thread): called when a top-level folder's analysis ends.
  std::function<void()> OnCheckSiteHistoryFinished;

  // Copies of transfer tasks that were paused.
  void AddToPausedTasks(const TDownloadTask& task);
  bool IsInPausedTasks(const TDownloadTask& task);
  bool RemoveFromPausedTasks(const TDownloadTask& task);

  TSyncList List;
  TSyncHistory History;
  TActiveTasks ActiveTasks;
  const std::unique_ptr<TSyncProcess> Process;
  TAnalyzeProcess Analyze;
  TFolderWay FolderWay{std::vector<int64_t>(1), -1, true};
  std::atomic<bool> TreeInUpdate{false};
  // The error "Files limit exceeded in the directory" has been told since
  // the engine started.
  std::atomic<bool> FilesLimitTold{false};
  // The service id of the folder most recently set up (Embed).
  std::atomic<int64_t> currentDirID{0};
  // The name of the active synchronised root folder.
  std::string activeRootName = "Brelvo";
  // Dedicated clients of the end-of-transfer work and of the history passes
  // (made by their users).
  std::unique_ptr<TMyWeb> FinishMyWeb;
  std::unique_ptr<TMyWeb> HistoryMyWeb;
  // Tells the service which files finished synchronising; made on first use.
  std::unique_ptr<platform::TThread> SyncFinishedThrd;

 private:
  TMyCriticalSection FLock;  // the active folder and the queue managers
  TSyncFolderPtr FActiveSFolder;
  std::unique_ptr<TDeleteQueueMan> FDeleteQueueMan;
  std::unique_ptr<TMoveQueueMan> FMoveQueueMan;
  std::unique_ptr<TIconQueueMan> FIconQueueMan;
  std::unique_ptr<TAttribQueueMan> FAttribQueueMan;
  // Made on the first summary request, stopped with the engine.
  std::unique_ptr<TShowSyncSummaryThread> showSyncSummaryThread;
  TMyCriticalSection csPTasks;
  std::vector<std::unique_ptr<TDownloadTask>> PausedTasks;  // guarded by csPTasks
};

// The engine's part of the start-up clean-up (TDesktop.OnClearSFolderCaches,
// installed while the engine exists): each folder's temporary caches go
// unless transfers of it are left; true while every top-level folder's root
// task is synced.
bool ClearSFolderCaches();

// Waits, at most timeoutMs, until no engine thread that reads or writes the
// signed-in account's data runs; the caller has raised the stop flag. On the
// main thread the wait serves the main queue. False, logged with the threads
// left, when some still run.
bool WaitForAccountThreads(int64_t timeoutMs);

// Ends the running synchronisation of the signed-in account before another
// account's data takes its place: its transfers and engine threads stopped
// and waited for, its folders out of the engine's lists. What the account
// stored stays as it is. Runs on the main thread; sourceHandle is the window
// that shows the progress.
void EndAccountSync(intptr_t sourceHandle);
