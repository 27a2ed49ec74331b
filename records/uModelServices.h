// What the records and the layers up to the model ask of the subsystems
// above them, as a few interfaces: the database object's rows (installed
// when the database is made), the engines' calls (when the engine is made),
// the account's calls (when the account is made), and three single calls:
// the service client pool, the transfer lists' local ids and the folder
// monitor maker of the interface controller.
//
// A call that is not installed reports "not available": a false result, no
// object, or an exception that the caller logs; never a success. The
// program checks at its start that the engine, account and monitor maker
// are there (MissingStartService). Tests put their own objects in a slot
// and call ResetModelServices afterwards, which puts back what the made
// objects installed.
//
// Threading: installed while the objects are made, before worker threads
// run; the calls themselves are made from any thread.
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

// How a row is written.
enum TRowWrite { rwAdd, rwUpdate, rwDelete };

// The rows the records read and write (the database object).
class IRowStore {
 public:
  virtual ~IRowStore() = default;
  // The sync task's row: rwAdd a new one (false when the service item is
  // held by another task); rwUpdate the chosen columns (a bit per
  // TSyncTaskParam ordinal; 0: all) of the row of oldId (0: the task's id);
  // rwDelete the row of the task's id.
  virtual bool WriteSTask(TRowWrite how, const TSyncTask& task, uint32_t columns, int64_t oldId) = 0;
  // The sync-task row of an id, or none (a folder's root task).
  virtual std::unique_ptr<TSyncTask> ReadSTask(bool isFile, int64_t id) = 0;
  // The transfer task's row: rwAdd a new one; rwUpdate the chosen columns (a
  // bit per TDownloadTaskParam ordinal; 0: all) of the row of oldId (0: the
  // task's id), so a partial copy of a task never blanks the others.
  virtual bool WriteDTask(TRowWrite how, const TDownloadTask& task, uint32_t columns, int64_t oldId) = 0;
  // The local item's row: added, updated or deleted.
  virtual bool WriteLocalItem(TRowWrite how, const TLocalItem& item) = 0;
  virtual bool AddSegmentOk(const TSegment& segment) = 0;
  virtual bool DeleteFileUploadInfo(int64_t DTaskId) = 0;
};

// What the records, the model, the desktop and the service client ask of
// the synchronisation and transfer engines.
class IEngineCalls {
 public:
  virtual ~IEngineCalls() = default;
  // The active synchronised folder; none without one.
  virtual std::shared_ptr<TSyncFolder> GetActiveSFolder() = 0;
  // The folders of the engine's list, in list order.
  virtual std::vector<std::shared_ptr<TSyncFolder>> EngineFolders() = 0;
  // A new item of the service or the disk; the first is false when the
  // engine refused the item.
  virtual bool OnAddSiteSTask(TSyncFolder* folder, TSyncTask& task) = 0;
  virtual void OnAddLocalSTask(TSyncFolder* folder, TSyncTask& task) = 0;

  // ---- the service queues' outcomes
  // Right before a deletion is sent: true when the engine keeps the item
  // instead (a folder got content, a file another version or place, since
  // the deletion was checked), and the deletion is dropped. Once the
  // deletion is settled, the engine forgets that check.
  virtual bool KeepQueuedDeletion(int64_t id, bool isFile) = 0;
  virtual void ForgetDeletionCheck(int64_t id, bool isFile) = 0;
  // Once the service answered a deletion, before its check is forgotten:
  // the engine brings back a version written elsewhere between the check
  // and the sending, which the deletion took along.
  virtual void RestoreVersionTakenByDeletion(int64_t id, bool isFile) = 0;
  // The service refused to move an item into a target folder: true when the
  // engine put the item back where the service holds it (the target is gone
  // there), so it is not excluded.
  virtual bool KeepRefusedMove(int64_t id, bool isFile, int64_t target) = 0;
  // A task the service refused an operation of is excluded with the text.
  virtual bool ExcludeSTask(TSyncTask& task, const std::string& text) = 0;

  // ---- a folder's file-system monitor
  // Starts the analysis of the whole folder (as a resume does; also asked
  // when the monitor lost changes). False while there is no engine, so that
  // the caller asks again later.
  virtual bool StartSFolderAnalysis(TSyncFolder& folder) = 0;
  // Analyses the direct items of the folder task named `name` in
  // `directory` on the local side; a path that names no folder task is done
  // without effect. False while there is no engine.
  virtual bool AnalyzeLocalSubTasks(const std::string& name, const std::string& directory) = 0;
  // The folder's pause, the start of its event-queue worker, its root task
  // marked updated, and its synchronisation ended for good.
  virtual void PauseSFolder(TSyncFolder& folder, bool paused) = 0;
  virtual void StartSFolderQueue(TSyncFolder& folder) = 0;
  virtual void SetSFolderRootUpdated(TSyncFolder& folder) = 0;
  virtual void BreakSFolderSync(TSyncFolder& folder, bool silent) = 0;

  // ---- the account's unlink: empties the active-task lists and the sync
  // history; the name of the active synchronised root folder.
  virtual void ClearEngineTasks() = 0;
  // Waits, at most timeoutMs, until no engine thread that uses the
  // account's data runs (the caller has raised the stop flag); false when
  // some still run.
  virtual bool WaitForAccountThreads(int64_t timeoutMs) = 0;
  virtual void SetActiveRootName(const std::string& name) = 0;

  // ---- transfer tasks
  // Starts the file thread of a transfer task (the program update's
  // download, whose window is sourceHandle); false when it was not started.
  virtual bool StartDTaskLoad(TDownloadTask& task, TProcessType processType, intptr_t sourceHandle) = 0;
  // The save of a loaded or deleted transfer task: its rows go instead;
  // false when they are kept.
  virtual bool RemoveDTaskRows(TDownloadTask& task, TProcessType processType) = 0;

  // Converts the state files of earlier releases in the account's data
  // folder into the (new, empty) database; raises when they cannot be
  // stored.
  virtual void ConvertOldStateFiles(const std::string& dataDir) = 0;
};

// What the records, the service client and the engine ask of the account
// and its options.
class IAccountCalls {
 public:
  virtual ~IAccountCalls() = default;
  // The limits the service reported, recorded in the account's limit state
  // (a folder id only with lkOverInFolder).
  enum TLimitKind { lkOverFolderCount, lkOverFileCount, lkOverInFolder, lkOverSize };
  virtual void ReportLimit(TLimitKind kind, int64_t folderId) = 0;
  // Marks the account's folders for a new analysis.
  virtual void RequestReanalysis() = 0;
  // Adds a folder item to the account's folder list.
  virtual bool AddToAccountDirs(const TMyItem& folder, bool isDownloaded) = 0;
  // Whether new downloads start at once (the download options); raises the
  // silent exit without options.
  virtual bool StartDownloadsImmediately() = 0;
};

struct TModelServices {
  IRowStore* Rows = nullptr;          // the database object (InitGlobalDB)
  IEngineCalls* Engine = nullptr;     // the sync engine (TSync)
  IAccountCalls* Account = nullptr;   // the account (CreateGlobalAccount)
  // A client from the service pool (InitMyWebPool); none when no client
  // can be had.
  std::function<std::shared_ptr<IMyItemWeb>()> CommonMyWeb;
  // The download side's next local id (SetGlobalDownload). Without one, a
  // counter of this module hands out -3, -4...
  std::function<int64_t()> NextDownloadLocalID;
  // The file-system monitor of a folder (the interface controller).
  std::function<std::shared_ptr<IFolderMonitor>(TSyncFolder& folder)> CreateFolderMonitor;
};

// The slots as they are now (tests may have put their own objects in).
TModelServices& ModelServices();
// What a made object installs; ResetModelServices puts these back. Null
// takes an object's calls out again (it is being freed).
void InstallRowStore(IRowStore* rows);
void InstallEngineCalls(IEngineCalls* engine);
void InstallAccountCalls(IAccountCalls* account);
void InstallFolderMonitorMaker(std::function<std::shared_ptr<IFolderMonitor>(TSyncFolder&)> make);
// Back to what the made objects installed: what tests put in is dropped;
// the pool client and local-id calls are emptied, the stand-ins reset.
void ResetModelServices();
// The name of the first call the program cannot start without that is not
// installed (the engine's, the account's, the folder monitor maker); empty
// when all are.
std::string MissingStartService();

// The calls with their stand-ins.
int64_t NextDownloadLocalID();
// Whether the uploader's sign-in was done (the options' "UploaderLoggedIn").
bool GetUploaderLoggedIn();
void SetUploaderLoggedIn(bool value);
