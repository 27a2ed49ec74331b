// What the settings and item model asks of subsystems that stand on top of
// it: the local database's row writes, the service client's item
// operations, the sync engine's hand-over of new items, the transfer lists'
// local ids, the account's folder list and the pending program update.
//
// Each of those subsystems installs its calls here when it starts (the
// database object when it opens, the service client when its pool exists,
// and so on). Until a call is installed, it reports "not available": a
// false result, no object, or an exception that the caller logs; never a
// success. Tests install fakes and call ResetModelServices afterwards.
//
// Threading: install at start-up (or in a test) before worker threads run;
// the calls themselves are made from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/uDownloadTask.h"

template <class T>
class TMyList;
class TMyItem;
class TLocalItem;
class TSegment;
class TDownloadTask;
class TSyncTask;
class TSyncFolder;
class TFolderProperties;
class IFolderMonitor;
struct RFilePropertiesInfo;

// The operations of the pooled service client that items use; the service
// client's TMyWeb implements them (names and meanings as its operations).
class IMyItemWeb {
 public:
  virtual ~IMyItemWeb() = default;
  // None when the service knows no such item or answered with an error;
  // `failed` set when no answer came after the retries.
  virtual std::unique_ptr<TMyItem> getItemInfo(int64_t id, bool isFile, bool& failed) = 0;
  virtual std::string getFileDownloadLink(int64_t id) = 0;
  // Raises after the last failed attempt.
  virtual std::string getDirectLink(const std::string& downloadLink) = 0;
  virtual std::string getDirectLinkEx(const std::string& downloadLink) = 0;
  // None when the service gave no answer.
  virtual std::unique_ptr<TFolderProperties> getFolderSharingProperties(int64_t folderId) = 0;
  // `error` is empty on success, the service's message otherwise.
  virtual void setFolderSharingProperties(int64_t folderId, const TFolderProperties& props,
                                          std::string& error) = 0;
  // 0 read, 1 write, 255 not known.
  virtual uint8_t getInvitePermission(int64_t folderId) = 0;
  virtual void getFilePropertiesInfo(int64_t fileId, RFilePropertiesInfo& info) = 0;
};

struct TModelServices {
  // ---- local database (the database object's AddItem, UpdateItem,
  // DeleteItemById and DeleteFileUploadInfo for these table kinds)
  std::function<bool(int64_t DTaskId)> DeleteFileUploadInfo;
  std::function<bool(const TSegment&)> AddSegmentOk;                // tlSegmentOk
  std::function<bool(const TLocalItem&)> AddLocalItem;              // tlLocalItem
  std::function<bool(const TLocalItem&)> UpdateLocalItem;           // tlLocalItem
  std::function<void(bool isFile, int64_t id)> DeleteLocalItem;     // tlLocalItem
  std::function<bool(const TDownloadTask&)> AddDTask;               // tlDTask, new row
  std::function<bool(const TDownloadTask&, int64_t oldId)> UpdateDTask;  // tlDTask
  // Writes only the chosen columns (a bit per TDownloadTaskParam ordinal), so
  // a partial copy of a task never blanks the others.
  std::function<bool(const TDownloadTask&, uint32_t params, int64_t oldId)> UpdateDTaskEx;
  // The sync-task row's chosen columns (a bit per TSyncTaskParam ordinal).
  std::function<bool(const TSyncTask&, uint32_t params, int64_t oldId)> UpdateSTaskEx;
  // The whole sync-task row: a new one, or the row of oldId (0: the task's
  // id); and the deletion of the row of an id.
  std::function<bool(const TSyncTask&)> AddSTask;
  std::function<bool(const TSyncTask&, int64_t oldId)> UpdateSTask;
  std::function<void(bool isFile, int64_t id)> DeleteSTask;
  // The sync-task row of an id, or none (a folder's root task).
  std::function<std::unique_ptr<TSyncTask>(bool isFile, int64_t id)> ReadSTask;
  // The save of a loaded or deleted transfer task: its rows go instead
  // (the transfer engine's RemoveRows); false when they are kept.
  std::function<bool(TDownloadTask&, TProcessType)> RemoveDTaskRows;

  // ---- service client: a client from the pool (CommonMyWeb); none when
  // no client can be had.
  std::function<std::shared_ptr<IMyItemWeb>()> CommonMyWeb;

  // ---- sync engine
  // The active synchronised folder (TSync.GetActiveSFolder); none without one.
  std::function<std::shared_ptr<TSyncFolder>()> GetActiveSFolder;
  // False when the engine refused the item.
  std::function<bool(TSyncFolder* folder, TSyncTask& task)> OnAddSiteSTask;
  std::function<void(TSyncFolder* folder, TSyncTask& task)> OnAddLocalSTask;
  // The deletion queue, right before it sends a deletion: true when the
  // engine keeps the item instead (a folder got content, a file another
  // version or place, since the deletion was checked), and the deletion is
  // dropped. Then, once the deletion is settled, the engine forgets that
  // check.
  std::function<bool(int64_t id, bool isFile)> KeepQueuedDeletion;
  std::function<void(int64_t id, bool isFile)> ForgetDeletionCheck;
  // The deletion queue, once the service answered a deletion, before its
  // check is forgotten: the engine brings back a version written elsewhere
  // between the check and the sending, which the deletion took along.
  std::function<void(int64_t id, bool isFile)> RestoreVersionTakenByDeletion;
  // The move queue, when the service refused to move an item into a target
  // folder: true when the engine put the item back where the service holds
  // it (the target is gone there), so it is not excluded.
  std::function<bool(int64_t id, bool isFile, int64_t target)> KeepRefusedMove;
  // The folders of the engine's list, in list order; empty without an
  // engine.
  std::function<std::vector<std::shared_ptr<TSyncFolder>>()> EngineFolders;
  // Empties the active-task lists and the sync history (at an unlink).
  std::function<void()> ClearEngineTasks;
  // The name of the active synchronised root folder (TSync.activeRootName).
  std::function<void(const std::string& name)> SetActiveRootName;
  // ---- sync engine, for a folder's file-system monitor
  // Starts the analysis of the whole folder (as a resume does; also asked
  // when the monitor lost changes). False while there is no engine, so that
  // the caller asks again later.
  std::function<bool(TSyncFolder& folder)> StartSFolderAnalysis;
  // Analyses the direct items of the folder task named `name` in
  // `directory` on the local side (TSyncList.GetSTask with satBoth, then
  // TSyncTask.AnalyzeSubTasks with satLocal); a path that names no folder
  // task is done without effect. False while there is no engine, so that the
  // caller asks again later.
  std::function<bool(const std::string& name, const std::string& directory)> AnalyzeLocalSubTasks;

  // The folder's pause (the engine's SetPaused), the start of its event-queue
  // worker, its root task marked updated, and its synchronisation ended for
  // good (BreakSynchronization).
  std::function<void(TSyncFolder& folder, bool paused)> PauseSFolder;
  std::function<void(TSyncFolder& folder)> StartSFolderQueue;
  std::function<void(TSyncFolder& folder)> SetSFolderRootUpdated;
  std::function<void(TSyncFolder& folder, bool silent)> BreakSFolderSync;
  // A task the service refused an operation of is excluded with the text
  // (the engine's SetDoNotSync).
  std::function<bool(TSyncTask& task, const std::string& text)> ExcludeSTask;
  // ---- transfer engine: starts the file thread of a transfer task (the
  // program update's download); false when it was not started.
  std::function<bool(TDownloadTask& task, TProcessType processType, intptr_t sourceHandle)> StartDTaskLoad;

  // ---- interface controller: the file-system monitor of a folder
  // (TInterfaceController.CreateFolderMonitorInstance).
  std::function<std::shared_ptr<IFolderMonitor>(TSyncFolder& folder)> CreateFolderMonitor;
  // ---- user options: whether new downloads start at once (the download
  // options' StartDownload); true without options.
  std::function<bool()> StartDownloadsImmediately;

  // ---- transfer lists: the download side's next local id (curLocalID
  // lowered by one). Without one, a counter of this module hands out -3, -4…
  std::function<int64_t()> NextDownloadLocalID;

  // ---- account: the limits the service reported, recorded in the account's
  // limit state (a folder id only with lkOverInFolder).
  enum TLimitKind { lkOverFolderCount, lkOverFileCount, lkOverInFolder, lkOverSize };
  std::function<void(TLimitKind kind, int64_t folderId)> ReportLimit;
  // Marks the account's folders for a new analysis (its reAnalyze flag).
  std::function<void()> RequestReanalysis;
  // ---- account: adds a folder item to the account's folder list.
  std::function<bool(const TMyItem& folder, bool isDownloaded)> AddToAccountDirs;
  // The account's UploaderLoggedIn flag; without these, a flag of this
  // module stands in.
  std::function<bool()> GetUploaderLoggedIn;
  std::function<void(bool)> SetUploaderLoggedIn;

  // ---- sync engine: converts the state files of earlier releases in the
  // account's data folder into the (new, empty) database; raises when they
  // cannot be stored.
  std::function<void(const std::string& dataDir)> ConvertOldStateFiles;
};

TModelServices& ModelServices();
// A module installs its calls once, at static initialisation (before main);
// they stay installed and ResetModelServices installs them again.
bool InstallModelServices(void (*install)(TModelServices&));
// Back to the modules' own calls: what tests installed is dropped.
void ResetModelServices();

// The calls with their stand-ins.
int64_t NextDownloadLocalID();
bool GetUploaderLoggedIn();
void SetUploaderLoggedIn(bool value);
