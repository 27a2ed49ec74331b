// The state files of earlier releases: "sync.xml" (the folder list),
// "sync.stasks.<id>.xml" and "sync.dtasks.<id>.xml" (a folder's sync and
// transfer tasks) and "shistory.xml" (the history), all in the account's
// data folder. They are read once, when a database without a version is
// made (TDesktop::ConvertDB), stored as rows and deleted. Nothing here
// writes XML.
//
// The files are read as the options file is: no document type and no
// external entity is ever processed; a damaged file is logged with its name
// and the place of the damage, and only what it held is lost. An element
// that cannot be read is dropped on its own.
//
// Threading: runs on the account-data loading thread, before the workers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/uDownloadTask.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"

class TSyncHistory;

using TDTaskList = std::vector<std::unique_ptr<TDownloadTask>>;

// The sync tasks of the folder's "sync.stasks.<ID>.xml" (tasks in
// stsDeleted skipped). Without any, a synced root task is made and the
// folder becomes sfsNew. Sets STasksPath and STasksFileName. Nothing (and a
// log line) when the file is damaged.
std::unique_ptr<TSyncTaskList> LoadSTasksXML(TSyncFolder& folder, const std::string& dataDir);
// The transfer tasks of "sync.dtasks.<ID>.xml" that still have work and
// whose sync task is among `stasks` and not a synced file; each is linked
// to it (DTask_id) and stopped. Nothing when the file is damaged.
std::unique_ptr<TDTaskList> LoadDTasksXML(TSyncFolder& folder, const std::string& dataDir, TSyncTaskList& stasks);
// Store every task as a new row; false (logged) on the first failure.
bool SaveSTasks(const TSyncTaskList& tasks, bool newRows);
bool SaveDTasks(TDTaskList& tasks, bool newRows, bool withSegments);

// The entries of "shistory.xml" into the history's Tasks; true when the file
// is missing or was read.
bool LoadSyncHistoryXML(TSyncHistory& history, const std::string& file);
// Stores every entry of the history's Tasks in one transaction.
bool SaveSyncHistory(TSyncHistory& history);

// The whole conversion of the old state files of `dataDir` into the empty
// database: folders, their tasks, the history; each file is deleted once
// its content is stored. Raises when the folders or tasks cannot be
// stored. Reached from below through the engine's calls (IEngineCalls).
void ConvertOldStateFiles(const std::string& dataDir);
