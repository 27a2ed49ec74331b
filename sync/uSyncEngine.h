// The engine's parts behind the sync task and the synchronised folder, and
// the change appliers: the plain routines that carry one change of one item
// over to the other side. The operations on one task or folder are declared
// in sync/uSyncTaskOps.h and sync/uSyncFolderOps.h, defined in:
//
//   uSyncTaskStore.cpp        the task's storage and navigation, shortcuts
//   uSyncFolderOps.cpp        the synchronised folder
//   uSyncTaskSynchronize.cpp  synchronising a task
//   uSyncTaskOperations.cpp   cancelling, moving, renaming, splitting, badges
//   uSyncTaskSharing.cpp      sharing and properties
//   uSyncTaskExclusion.cpp    exclusion and errors
//   uSyncTaskAnalysis.cpp     analysis of a folder task's subtree
//   uSyncFolderAnalysis.cpp   analysis of a whole synchronised folder
//   uSyncQueueWorker.cpp      the event-queue worker of a folder
//   uSiteAppliers.cpp         changes made on the service, to the disk
//   uLocalAppliers.cpp        changes made on the disk, to the service
//   uQueueOutcomes.cpp        queued deletions and moves, checked and settled
//   uSyncListings.cpp         service and local listings as sync tasks
//   uSyncCompare.cpp          stored tasks against the listings
//
// Appliers and engine routines return a Boolean and let no exception out:
// they log it under their own name, count a retry on the task unless it is
// the silent exception, and return false.
//
// Threading: the appliers run on the caller's thread, mostly the event-queue
// worker or an analysis thread holding the folder's task lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uMyObjects.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "sync/uQueueOutcomes.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "transfer/uDownloadTaskOps.h"

class TMyItem;
class TLocalItem;
class TMyWeb;
struct TModelServices;

// Tests only: called with the file's path right after a conflicted file's
// local version was copied aside (an empty function: none).
void TEST_SetConflictCopiedHook(std::function<void(const std::string&)> hook);

// ---- Workers of a folder
// Starts the folder's analysis (TSyncFolderAnalysis.Start) for the window.
void StartFolderAnalysis(TSyncFolder& folder, intptr_t handle);
// Starts the event-queue worker of a top-level folder (TSyncQueueThread).
void StartSyncQueueThread(TSyncFolder& folder);

// ---- Listings into sync tasks (new tasks the caller owns)
// The whole service tree below folder `dirId`, its items placed under the
// local path; null on failure, with the listing's error code (>= 0).
std::unique_ptr<TMyList<TSyncTask>> GetDirItemsAsSTasks(const std::string& path, int32_t& errorCode,
                                                        int64_t dirId, intptr_t progressHandle);
std::unique_ptr<TMyList<TSyncTask>> GetDirItemsAsSTasks(const std::string& path, int64_t dirId);
// One new task per local item; null without a list or on failure.
std::unique_ptr<TMyList<TSyncTask>> LocalItemsToSTasks(const TMyList<TLocalItem>* items);

// ---- Changes made on the service (site appliers). `user` is the computer or
// user text the history shows.
bool OnAddSiteSTask(TSyncFolder* folder, TSyncTask& task, bool newTask, bool full, const std::string& user,
                    bool subItems);
bool OnCopySiteSTask(TSyncTask& source, TSyncTask& newTask, bool history, const std::string& user);
// `alsoKeep`: the file, or files below a folder, that the service lacks
// though their tasks are in step (a file is kept as a new one, files below a
// folder beside it, as unsent ones are); asked after the unsent files.
bool OnDeleteSiteSTask(TSyncTask& task, const std::string& user, const std::string& caller,
                       const std::function<std::vector<std::string>()>& alsoKeep = {});
bool OnRenameSiteSTask(TSyncTask& task, const std::string& newName, const std::string& oldName,
                       const std::string& user);
bool OnMoveSiteSTask(TSyncTask& task, const std::string& newDirectory, const std::string& oldDirectory,
                     const std::string& user, int64_t newParentId);
bool OnUpdateSiteSTask(TSyncTask& task, const std::string& md5, const std::string& user, int64_t size,
                       TDateTime date);
// The user's file at the place of a service file coming down, not this
// computer's version of it, takes a conflicted copy's name and is sent as a
// new file (a new file's upload waiting for it goes); the service's file
// then has the name. Raises when the file could not be renamed.
void SetLocalFileAside(TSyncFolder* folder, const std::string& directory, const std::string& name,
                       const std::string& caller);
// True when another task already holds the place and was dealt with; the
// name may change.
bool STaskExists(TSyncTask& task, std::string& name, const std::string& directory);
// The local name the task may take; raises on failure.
void CheckNameSiteSTask(TSyncFolder* folder, TSyncTask& task, const std::string& name,
                        const std::string& directory, std::string& resultName);
// A reserved local name ("CON", "desktop.ini", "Icon", ...), without regard
// to case.
bool IsAdvFile(const std::string& name);
bool ExistsFileDirName(const std::string& path, bool isFile);
// What to do with a local item whose service copy was deleted (main thread).
TSyncDeleteLocal GetActionForDeleteOnServer(TSyncTask& task);
std::unique_ptr<TMyItem> GetItemInfoFromBase(bool isFile, bool& isError, TMyWeb* web, int64_t id);

// ---- Local files the service lacks
// The local files that would be lost with the item's local copy: the file
// itself, or every file below the folder that has a pending change or that
// no stored task knows.
std::vector<std::string> UnsentLocalFiles(const TSyncTask& t);
// Moves each file beside the item under its conflict name, to be uploaded
// as new; false when one could not be moved (the local copy must stay).
bool KeepUnsentFiles(const TSyncTask& t, const std::vector<std::string>& files);

// A new file's upload that ended on the service while its end is not
// recorded here: the task takes the service's file (`md5` its content) as
// the end would have, and the transfer goes (its session is over).
void TakeUploadedFile(TSyncTask& t, TDownloadTask& dtask, int64_t fileId, const std::string& md5);
// The new file's task whose upload may have ended on the service as the
// file `fileId` while the end is not recorded here, with its transfer; an
// empty task when there is none.
struct TUnrecordedUpload {
  std::unique_ptr<TSyncTask> Task;
  TDTaskRef Transfer;
};
TUnrecordedUpload UnrecordedUploadOf(int64_t fileId);
// A new file deleted here while its upload was on its way, whose upload
// then ended on the service as `fileId` (its cancellation found nothing to
// end): the file is this computer's, and its deletion is queued, checked
// as any file's deletion is. False when fileId is no such upload; raises
// when the service cannot tell.
bool DeleteWithdrawnUpload(int64_t fileId);
// The new file `t` set aside under a conflicted copy's name, which is sent
// as a new file, while its upload was on its way: that upload, should it end
// on the service, is withdrawn as a deletion's is. Its service file's id, or
// 0 when the upload has none yet.
int64_t RememberUploadWithdrawnBySettingAside(const TSyncTask& t);
// The task of this computer's file `item` follows the service's place (the
// folder `parentId`), name and, with `later`, its later version.
void FollowServiceFile(TSyncTask& t, const TMyItem& item, int64_t parentId, bool later);
// The new file's upload ended as the service file `fileId` while another
// task holds that id: one made from a listing of the file before the end
// was recorded, whose download has put nothing in place yet. That task goes
// and t takes the id; true when it did.
bool TakeFromListedTwin(TSyncTask& t, int64_t fileId);
// Once t took its file that way: it follows where the service keeps the
// file now, and its later version when written elsewhere (`sent`: the MD5
// sent).
void FollowTakenFile(TSyncTask& t, const std::string& sent);

// Whether the disk has an entry of exactly that name (in this letter case)
// in the directory.
bool SpeltSoOnDisk(const std::string& directory, const std::string& name);

// ---- Changes made on the disk (local appliers). An item whose name
// differs only in case from another item beside it, here or still to come
// down, takes a conflicted copy's name.
bool OnAddLocalSTask(TSyncFolder* folder, TSyncTask& task, bool shortcut, bool subItems);
bool OnDeleteLocalSTask(TSyncTask& task, const std::string& caller, bool reload);
// The file was deleted here with its change not sent: the change went with
// it, and the service's version (item) comes down in its place.
void DownloadInstead(TSyncTask& t, const TMyItem& item);
bool OnRenameLocalSTask(TSyncTask& task, const std::string& newName);
bool OnMoveLocalSTask(TSyncTask& task, const std::string& newDirectory, int64_t newParentId);
bool OnUpdateLocalSTask(TSyncTask& task, const std::string& md5, TDateTime date, int64_t size);
// A new file here whose upload the service refused because it holds an item
// of the file's name:
// - in another letter case (this disk told the two apart): the file takes a
//   conflicted copy's name, renamed as the user would, whose events carry
//   its task and upload along (Renamed);
// - of the very same name: a file of the same content becomes the task's
//   (Joined: the upload is done); otherwise the file here takes a
//   conflicted copy's name and is sent as a new file, and the service's item
//   comes down under the name (SetAside: the task and its upload are gone).
// None when the service holds no such item now or the file could not be
// renamed.
enum class TRefusedName { None, Renamed, Joined, SetAside };
TRefusedName SettleRefusedNewFile(TSyncTask& task);
// What a folder holds that its queued events will not bring, because they
// named another place (the folder was renamed or moved before they were
// handled): a file whose upload never started starts, a missed edit is
// queued, an item no task knows and no queued event names is added.
void CatchUpWithFolderContent(TSyncTask& folder);
// Returns once the changes made below the folder until now are queued (or
// dropped as the program's own); logs when the monitor did not catch up.
void CatchUpWithMonitor(TSyncFolder& folder);

// ---- Names that differ only in case
// This file system tells "a.txt" and "A.txt" apart; the service and the
// database do not. Of such names in one folder one is synchronised and every
// other takes a conflicted copy's name (never merged, renamed over or
// deleted); one that cannot be renamed stays on disk untouched, reported as
// a task error that names the clash.

// The text of the task error of `name`, which clashes with `kept`.
std::string CaseClashText(const std::string& name, const std::string& kept);
// Adds the task error for `name` in `directory` to the engine's error list
// (once per name and folder) and logs it.
void ReportCaseClash(const std::string& directory, const std::string& name, const std::string& kept, bool isFile);
// True, after reporting it, when `name` in `directory` is not the
// synchronised one of names on disk that differ only in case: another such
// name is stored as a task, or (none stored) precedes it in byte order.
bool CaseClashWithSynced(const std::string& directory, const std::string& name, bool isFile);
