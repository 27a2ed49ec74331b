#include "sync/uSync.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLockOrder.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uThreads.h"
#include "model/uUserOptions.h"
#include "model/uZQueue.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "records/uModelServices.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uEngineCalls.h"
#include "sync/uFolderWorkers.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncEngine.h"
#include "sync/uOldStateFiles.h"
#include "sync/uSyncSummary.h"
#include "texts/uTranslation.h"
#include "transfer/uDownloadTaskOps.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

// Lower case with a trailing "/": the form the overlap tests compare.
std::string DirKey(const std::string& path) {
  std::string p = Utf8LowerCase(path);
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

std::string StripSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Posts a processing status to a progress window (nothing for handle 0).
void PostProgress(intptr_t handle, int32_t code) {
  if (handle != 0) PostProcessingStatus(handle, code, true);
}

std::unique_ptr<TDownloadTask> CopyOf(const TDownloadTask& t) {
  auto c = std::make_unique<TDownloadTask>();
  c->id = t.id;
  c->isFile = t.isFile;
  c->name = t.name;
  c->URL = t.URL;
  c->directory = t.directory;
  c->TempFile = t.TempFile;
  c->uploadUrl = t.uploadUrl;
  c->updateFileName = t.updateFileName;
  c->ErrorText = t.ErrorText;
  c->md5 = t.md5;
  c->User = t.User;
  c->FileSize = t.FileSize;
  c->LoadSize = t.LoadSize;
  c->Elapsed = t.Elapsed;
  c->parentID = t.parentID;
  c->fileDataCenter = t.fileDataCenter;
  c->updateFileId = t.updateFileId;
  c->UploadId = t.UploadId;
  c->plannedLocalSize = t.plannedLocalSize;
  c->plannedLocalTime = t.plannedLocalTime;
  c->Status = t.Status.load();
  c->Action = t.Action;
  c->UrlType = t.UrlType;
  c->Modified = t.Modified;
  c->fromTolvane = t.fromTolvane;
  c->NeedUpdate = t.NeedUpdate;
  c->subLevel = t.subLevel;
  return c;
}

}  // namespace

// ==== TSyncList =====================================================================

TSyncList::TSyncList() = default;

TSyncList::~TSyncList() {
  try {
    Clear();
  } catch (...) {
    TLog::AddCurrentException("TSyncList.Destroy");
  }
}

TSyncFolders TSyncList::Folders() const {
  TLockGuard g(FWalkLock, ltLockForRead);
  return FFolders;
}

int TSyncList::Count() const {
  TLockGuard g(FWalkLock, ltLockForRead);
  return static_cast<int>(FFolders.size());
}

void TSyncList::Add(TSyncFolderPtr folder) {
  if (!folder) return;
  TLockGuard g(FWalkLock, ltLockForWrite);
  FFolders.push_back(std::move(folder));
}

TSyncFolderPtr TSyncList::Remove(const TSyncFolder& folder) {
  TLockGuard g(FWalkLock, ltLockForWrite);
  for (auto it = FFolders.end(); it != FFolders.begin();) {
    --it;
    if (it->get() == &folder || (*it)->ID == folder.ID) {
      TSyncFolderPtr gone = std::move(*it);
      FFolders.erase(it);
      return gone;
    }
  }
  return nullptr;
}

void TSyncList::Clear() {
  TSyncFolders gone;
  {
    TLockGuard g(FWalkLock, ltLockForWrite);
    gone.swap(FFolders);
  }
  // Freed (when nobody else holds them) outside the lock.
}

TSyncFolderPtr TSyncList::GetSFolder(const std::string& path) const {
  try {
    const std::string key = Utf8CaseFold(StripSlash(path));
    TLockGuard g(FWalkLock, ltLockForRead);
    TSyncFolderPtr found;
    for (const TSyncFolderPtr& f : FFolders) {
      if (f->IsDeleted()) continue;
      const std::string root = Utf8CaseFold(StripSlash(f->PCFolder));
      if (root.empty()) continue;
      if (key == root || (key.size() > root.size() && key.compare(0, root.size(), root) == 0 &&
                          (root.back() == '/' || key[root.size()] == '/')))
        found = f;
    }
    return found;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetSFolder");
    return nullptr;
  }
}

TSyncFolderPtr TSyncList::GetSFolder(int64_t id) const {
  try {
    TLockGuard g(FWalkLock, ltLockForRead);
    TSyncFolderPtr found;
    for (const TSyncFolderPtr& f : FFolders)
      if (f->ID == id && !f->IsDeleted()) found = f;
    return found;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetSFolder2");
    return nullptr;
  }
}

TSyncFolderPtr TSyncList::CreateSFolder(const std::string& name, const std::string& pcFolder, int64_t id,
                                        int64_t parentSiteId, intptr_t progressHandle, bool& localFolderCreated,
                                        int64_t parentSFolderId) {
  localFolderCreated = false;
  auto folder = std::make_shared<TSyncFolder>();
  try {
    if (parentSiteId == 0) parentSiteId = GetRootSTaskID();
    auto t = Translation();
    if (id == 0) {
      PostProgress(progressHandle, 14);
      IMyWeb web = CommonMyWeb();
      if (!web) throw TConnectException("No service client");
      id = web->createNewFolder(parentSiteId, name);
      if (id <= 0) throw TAccountCreateFolderException(t->Errors.createFolderOnSite + ": " + name);
    }
    PostProgress(progressHandle, 29);
    folder->Name = name;
    folder->ID = id;
    folder->PCFolder = StripSlash(pcFolder);
    folder->SetStatus(sfsNew);
    folder->ParentID = parentSFolderId;
    CheckIfAlreadySync(*folder);

    if (parentSFolderId == 0) {
      TSyncTask root;
      root.name = name;
      root.isFile = false;
      root.id = folder->ID;
      root.SFolder_id = folder->ID;
      root.directory = TMyProc::MyExtractFileDir(folder->PCFolder);
      root.Status = stsSynced;
      std::error_code ec;
      if (!fs::is_directory(folder->PCFolder, ec)) {
        if (!fs::create_directories(folder->PCFolder, ec) && !fs::is_directory(folder->PCFolder))
          throw TCreateFolderException(folder->PCFolder);
        localFolderCreated = true;
      }
      root.dateLocal = Now();
      {
        IMyWeb web = CommonMyWeb();
        if (!web || !web->markSynchronized(folder->ID)) throw TMyException(t->Errors.markSynced);
      }
      TSQLiteDB& db = DB();
      db.BeginTransaction(tlSFolder);
      try {
        if (!SaveSFolder(*folder, true)) throw TDBException(t->Errors.saveToDB);
        if (!root.Save(0, true)) throw TDBException(t->Errors.saveToDB);
      } catch (...) {
        db.CancelTransaction(tlSFolder);
        throw;
      }
      db.EndTransaction(tlSFolder);
    } else if (!SaveSFolder(*folder, true)) {
      throw TDBException(t->Errors.saveToDB);
    }
    Add(folder);
    return folder;
  } catch (const TEmptyException&) {
    throw;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.CreateSFolder",
                              TMyProc::Format2("Name: %s; pcFolder: %s [%d->%d]",
                                               {name, pcFolder, parentSiteId, id}));
    throw;
  }
}

TSyncFolderPtr TSyncList::CreateSFolder(const std::string& name, const std::string& pcFolder, int64_t id,
                                        int64_t parentSiteId, int64_t parentSFolderId) {
  bool created = false;
  return CreateSFolder(name, pcFolder, id, parentSiteId, 0, created, parentSFolderId);
}

void TSyncList::CreateSFolder(const std::string& name, const std::string& pcFolder, int64_t id,
                              intptr_t progressHandle, std::function<void(platform::TThread*)> onTerminate) {
  try {
    StartCreateSFolder(name, pcFolder, id, progressHandle, std::move(onTerminate));
  } catch (...) {
    TLog::AddCurrentException("TSyncList.CreateSFolder");
  }
}

void TSyncList::CheckSiteHistory(intptr_t handle, std::function<void(platform::TThread*)> onFinished) {
  try {
    StartCheckSiteHistory(handle, std::move(onFinished));
  } catch (...) {
    TLog::AddCurrentException("TSyncList.CheckSiteHistory");
  }
}

int64_t TSyncList::FindDir(const std::string& path) const {
  try {
    const std::string dir = StripSlash(path);
    const std::string key = Utf8LowerCase(dir);
    for (const TSyncFolderPtr& f : Folders())
      if (Utf8LowerCase(StripSlash(f->PCFolder)) == key) return f->ID;
    std::unique_ptr<TSyncTask> task =
        GetSTask(TMyProc::ExtractFileName(dir), TMyProc::MyExtractFileDir(dir), false, satBoth);
    return task ? task->id : 0;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.FindDir");
    return 0;
  }
}

std::unique_ptr<TSyncTask> TSyncList::GetSTask(bool isFile, int64_t id) {
  try {
    return DB().GetSTaskById(0, id, isFile);
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetSTask");
    return nullptr;
  }
}

std::unique_ptr<TSyncTask> TSyncList::GetSTaskByMD5(const std::string& md5) {
  try {
    return DB().GetSTaskByMD5(md5);
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetSTask");
    return nullptr;
  }
}

std::unique_ptr<TSyncTask> TSyncList::GetSTask(const std::string& name, const std::string& directory, bool isFile,
                                               TSyncAnalysisType filter) const {
  try {
    TSQLiteDB& db = DB();
    std::unique_ptr<TSyncTask> task = db.GetSTaskByName(name, directory, isFile, nullptr, filter);
    if (!task && isFile && Utf8LowerCase(TMyProc::ExtractFileExt(name)) == ".lnk")
      task = db.GetSTaskByName(name, directory, false, nullptr, filter);
    if (!task && !isFile && Count() >= 2) task = db.GetSTaskByName(name + ".lnk", directory, false, nullptr, filter);
    return task;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetSTask2");
    return nullptr;
  }
}

bool TSyncList::DeleteSTaskWithSubs(const TSyncTask* task) {
  try {
    if (!task) return false;
    std::vector<int64_t> files;
    for (const auto& child : GetSubTasks(*task, false)) {
      if (child->isFile)
        files.push_back(child->id);
      else
        DeleteSTaskWithSubs(child.get());
    }
    TSQLiteDB& db = DB();
    db.DeleteItemsByIds(tlSTask, files, true);
    db.DeleteItemById(tlSTask, task->id, task->isFile, 0);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.DeleteSTask");
    return false;
  }
}

std::unique_ptr<TDownloadTask> TSyncList::GetDTask(bool isFile, int64_t id) {
  try {
    return DB().GetDTaskById(id, isFile);
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetDTask");
    return nullptr;
  }
}

std::unique_ptr<TDownloadTask> TSyncList::GetDTask(const TDTaskFilter& filter) {
  try {
    TSQLiteDB& db = DB();
    TDTaskTableHold hold(db);
    auto list = db.GetDTasksEx(0, filter.Params, filter.ParentId, filter.Statuses, filter.IsFile, filter.Action,
                               filter.Limit, filter.DoNotOrder);
    return list.Count() == 0 ? nullptr : list.Extract(list.GetItems(0));
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetDTask2");
    return nullptr;
  }
}

std::unique_ptr<TDownloadTask> TSyncList::GetDTaskByUploadId(TDTPSet params, int64_t uploadId) {
  try {
    if (!InSet(params, dtpUploadId)) return nullptr;
    TSQLiteDB& db = DB();
    TDTaskTableHold hold(db);
    return db.GetDTaskByUploadId(uploadId);
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetDTask3");
    return nullptr;
  }
}

std::vector<std::unique_ptr<TDownloadTask>> TSyncList::GetActiveDTasksEx(int n) {
  std::vector<std::unique_ptr<TDownloadTask>> result;
  try {
    const TDTSSet steps[] = {SetOf({dtsLoading, dtsStoping, dtsCheckingMD5, dtsChanging}),
                             SetOf({dtsReady, dtsStoped, dtsGettingData}), SetOf({dtsError})};
    TSQLiteDB& db = DB();
    for (TDTSSet statuses : steps) {
      const int missing = n - static_cast<int>(result.size());
      if (missing <= 0) break;
      for (auto& t : db.GetDTasksEx(0, SetOf({dtpStatus, dtpIsFile}), 0, statuses, true, staNone, missing, false))
        result.push_back(std::move(t));
    }
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetActiveDTasks");
  }
  return result;
}

bool TSyncList::Save(bool flag) {
  try {
    TRunState* state = RunStateOrNull();
    if (!state || state->Path.userDir.empty()) return false;
    std::error_code ec;
    if (!fs::exists(TMyProc::ToPath(state->Path.myUserDir, "sync.db"), ec)) return false;
    const TSyncFolders folders = Folders();
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
      if (!SaveSFolder(**it, flag)) throw TDBException(Translation()->Errors.saveToDBs);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.Save");
    return false;
  }
}

bool TSyncList::ValidateDirectory(const std::string& path, bool all) const {
  try {
    const std::string key = DirKey(path);
    for (const TSyncFolderPtr& f : Folders()) {
      if (f->IsDeleted() || (!all && f->ParentID == 0)) continue;
      const std::string other = DirKey(f->PCFolder);
      if (key.compare(0, other.size(), other) == 0 || other.compare(0, key.size(), key) == 0) return false;
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.ValidateDirectory");
    return false;
  }
}

bool TSyncList::Load() {
  try {
    Clear();
    // The active folder was one of the folders just dropped.
    if (TSync* sync = SyncOrNull(); sync && &sync->List == this) sync->ClearActiveSFolder(nullptr);
    TSQLiteDB& db = DB();
    TSyncFolders loaded;
    {
      // The folder rows are read as they come, without a transaction.
      for (auto& f : db.GetSFolders()) loaded.push_back(TSyncFolderPtr(std::move(f)));
    }
    {
      TLockGuard g(FWalkLock, ltLockForWrite);
      FFolders = loaded;
    }
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
      TSyncFolder& f = **it;
      if (!f.GetRoot()) {
        TSyncTask root;
        root.name = f.Name;
        root.isFile = false;
        root.id = f.ID;
        root.SFolder_id = f.ID;
        root.directory = TMyProc::MyExtractFileDir(f.PCFolder);
        root.Status = stsSynced;
        root.Save(0, true);
        f.SetStatus(sfsNew);
      }
      if (f.GetStatus() == sfsNewReanalize) {
        f.SetStatus(sfsNew);
        if (TAccount* a = AccountOrNull()) a->reAnalyze = true;
      }
    }
    // Below every local id in use: an upload's transfer task has one of its
    // own, and one the last run left unfinished is taken up again.
    const int64_t transfers = db.GetTaskLowestID(staNone);  // -1: none (local ids start below -2)
    const int64_t lowest = std::min(db.GetLowestSTaskID(), transfers < -1 ? transfers : 0);
    curLocalID = lowest < 0 ? lowest : -2;
    // No transfer runs yet: what the last run left waiting, running or
    // stopping rests as stopped, so that the folders' start takes it up
    // again.
    {
      TDTaskTableHold hold(db);
      db.StopDTasks();
    }
    // Deletions and moves the last run queued and never sent: their workers,
    // made on first use, take them up now rather than at the first new one,
    // which may never come.
    if (TSync* sync = SyncOrNull(); sync && &sync->List == this) {
      if (db.CheckQItems(tlDeleteQueue, 0, 0, false)) sync->DeleteQueueMan();
      if (db.CheckQItems(tlMoveQueue, 0, 0, false)) sync->MoveQueueMan();
      // No download runs yet either: a part file that no recorded range
      // names was left by a run ended by a kill, and no later run takes it
      // up (the file's name may change before one starts).
      for (const TSyncFolderPtr& f : loaded)
        if (f->IsTopLevel()) RemoveStrayPartFiles(f->PCFolder);
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.Load");
    return false;
  }
}

std::unique_ptr<TSyncTask> TSyncList::GetSharedWithMeSTask() {
  try {
    if (std::unique_ptr<TSyncTask> task = GetSTask(false, SharedWithMeID)) {
      std::error_code ec;
      if (fs::is_directory(TMyProc::ToPath(task->directory, task->name), ec)) return task;
    }
    auto task = std::make_unique<TSyncTask>();
    task->name = SharedWithMeName;
    task->id = SharedWithMeID;
    task->isFile = false;
    TSync* sync = SyncOrNull();
    TSyncFolderPtr active = sync ? sync->GetActiveSFolder() : nullptr;
    if (!active) throw TEmptyException();
    task->SFolder_id = active->ID;
    task->parentId = active->ID;
    task->directory = StripSlash(active->PCFolder);
    if (!OnAddSiteSTask(active.get(), *task, true, false, std::string(), false))
      throw TSyncException("Can't add 'Shared with me' folder");
    TLocalProc::SetFolderIcon(TMyProc::ToPath(active->PCFolder, SharedWithMeName), -4015, -4015, false, "");
    return task;
  } catch (...) {
    TLog::AddCurrentException("TSyncList.GetSharedWithMeSTask");
    return nullptr;
  }
}

// ==== TSync =========================================================================

TSync::TSync() : Process(std::make_unique<TSyncProcess>()) {
  ClearFolderAnalyses();
  InstallEngineCalls(&EngineCalls());
  // The local file procedures find a folder by its id through the engine.
  TLocalProc::THooks hooks = TLocalProc::GetHooks();
  hooks.GetSFolder = [](int64_t id) -> TSyncFolderPtr {
    TSync* sync = SyncOrNull();
    return sync ? sync->List.GetSFolder(id) : nullptr;
  };
  hooks.GetActiveSFolder = []() -> TSyncFolderPtr {
    TSync* sync = SyncOrNull();
    return sync ? sync->GetActiveSFolder() : nullptr;
  };
  // Conflicted copies carry the name the user gave this computer, which
  // tells two computers' copies apart even where both hosts share a name.
  hooks.ComputerName = []() -> std::string {
    TUserOptions* options = OptionsOrNull();
    return options ? options->ComputerName() : std::string();
  };
  TLocalProc::SetHooks(std::move(hooks));
  if (TDesktop* d = DesktopOrNull()) {
    d->OnClearSFolderCaches = [] { return ClearSFolderCaches(); };
    TDesktop::TFinishSteps steps;
    steps.ReleaseHistoryThread = [] { ReleaseCheckSiteHistory(); };
    steps.FinishTransfers = [] {
      if (TSync* sync = SyncOrNull()) sync->Process->Finish();
    };
    steps.ActiveTransfers = [](int& uploads, int& downloads) {
      TSync* sync = SyncOrNull();
      uploads = sync ? sync->ActiveTasks.UActive.Count() : 0;
      downloads = sync ? sync->ActiveTasks.DActive.Count() : 0;
    };
    d->SetFinishSteps(std::move(steps));
  }
}

TSync::~TSync() {
  try {
    if (TDesktop* d = DesktopOrNull()) {
      d->OnClearSFolderCaches = nullptr;
      d->SetFinishSteps({});
    }
    // The folder workers use the engine: they end before it goes.
    StopFolderWorkers();
    // The free-running workers that use the engine (a folder's analysis,
    // a task's analysis and its checksum, the start of a task's transfers)
    // end before it goes, each at its next stop check: one still inside
    // would call into the queue managers as they are freed. The main
    // thread's work is served meanwhile, as a worker may wait for it.
    auto& counts = ThreadCount();
    const auto running = [&] {
      return counts.AnalyzeSFolder.load() > 0 || counts.AnalyzeSTask.load() > 0 || counts.GetDTaskMD5.load() > 0 ||
             counts.StartSync.load() > 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running() && std::chrono::steady_clock::now() < deadline) {
      if (platform::IsMainThread() && !platform::MainQueueShutDown())
        platform::CheckSynchronize(10);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The scheduler may still show a summary: the pointer is read under the
    // lock it is set under, and the stopped thread stays in place (freed with
    // this object) so that no new one is made meanwhile.
    TShowSyncSummaryThread* summary = nullptr;
    {
      TLockGuard g(FLock, ltLockForWrite);
      summary = showSyncSummaryThread.get();
      if (summary) summary->Stop();
    }
    if (summary) summary->WaitFor();
    SafeFreeAndNil(FDeleteQueueMan);
    SafeFreeAndNil(FMoveQueueMan);
    SafeFreeAndNil(FIconQueueMan);
    SafeFreeAndNil(FAttribQueueMan);
  } catch (...) {
    TLog::AddCurrentException("TSync.Destroy");
  }
}

namespace {

// A queue manager is made on first use, and making one reads the database:
// FLock is not held meanwhile, or a thread inside a transaction that asks
// for another manager would wait for FLock while the maker waits for the
// database. One maker at a time per kind of manager.
template <class T>
T& MadeOnFirstUse(TMyCriticalSection& lock, std::unique_ptr<T>& slot) {
  {
    TLockGuard g(lock, ltLockForWrite);
    if (slot) return *slot;
  }
  static std::mutex making;
  std::lock_guard<std::mutex> one(making);
  {
    TLockGuard g(lock, ltLockForWrite);
    if (slot) return *slot;
  }
  std::unique_ptr<T> made = std::make_unique<T>();
  TLockGuard g(lock, ltLockForWrite);
  slot = std::move(made);
  return *slot;
}

}  // namespace

TDeleteQueueMan& TSync::DeleteQueueMan() { return MadeOnFirstUse(FLock, FDeleteQueueMan); }

TMoveQueueMan& TSync::MoveQueueMan() { return MadeOnFirstUse(FLock, FMoveQueueMan); }

TIconQueueMan& TSync::IconQueueMan() { return MadeOnFirstUse(FLock, FIconQueueMan); }

TAttribQueueMan& TSync::AttribQueueMan() { return MadeOnFirstUse(FLock, FAttribQueueMan); }

TSyncFolderPtr TSync::GetActiveSFolder() {
  TLockGuard g(FLock, ltLockForWrite);
  if (!FActiveSFolder) {
    TSyncFolders folders = List.Folders();
    if (!folders.empty()) FActiveSFolder = folders.front();
  }
  return FActiveSFolder;
}

void TSync::ClearActiveSFolder(const TSyncFolder* folder) {
  TLockGuard g(FLock, ltLockForWrite);
  if (!folder || FActiveSFolder.get() == folder) FActiveSFolder.reset();
}

void TSync::SetActiveSFolder(TSyncFolderPtr folder) {
  TLockGuard g(FLock, ltLockForWrite);
  FActiveSFolder = std::move(folder);
}

void TSync::ShowSummary() {
  try {
    if (CheckStopProcess(false, true)) return;
    TLockGuard g(FLock, ltLockForWrite);
    if (!showSyncSummaryThread) {
      showSyncSummaryThread = std::make_unique<TShowSyncSummaryThread>();
      showSyncSummaryThread->Start();
    }
    showSyncSummaryThread->ShowSummary();
  } catch (...) {
    TLog::AddCurrentException("TSync.ShowSummary");
  }
}

void TSync::AddToPausedTasks(const TDownloadTask& task) {
  TLockGuard g(csPTasks, ltLockForWrite);
  PausedTasks.push_back(CopyOf(task));
}

bool TSync::IsInPausedTasks(const TDownloadTask& task) {
  TLockGuard g(csPTasks, ltLockForWrite);
  return std::any_of(PausedTasks.begin(), PausedTasks.end(), [&](const auto& p) {
    return p->id == task.id && p->isFile == task.isFile && p->Action == task.Action;
  });
}

bool TSync::RemoveFromPausedTasks(const TDownloadTask& task) {
  TLockGuard g(csPTasks, ltLockForWrite);
  for (auto it = PausedTasks.begin(); it != PausedTasks.end(); ++it)
    if ((*it)->id == task.id && (*it)->isFile == task.isFile) {
      PausedTasks.erase(it);
      return true;
    }
  return false;
}

// ---- what the layers below ask of the engine

TEngineCalls& EngineCalls() {
  static TEngineCalls calls;
  return calls;
}

TSyncFolders TEngineCalls::EngineFolders() {
  TSync* sync = SyncOrNull();
  return sync ? sync->List.Folders() : TSyncFolders();
}

bool TEngineCalls::StartSFolderAnalysis(TSyncFolder& folder) {
  if (!SyncOrNull()) return false;
  StartFolderAnalysis(folder, 0);
  return true;
}

bool TEngineCalls::AnalyzeLocalSubTasks(const std::string& name, const std::string& directory) {
  TSync* sync = SyncOrNull();
  if (!sync) return false;
  // A folder no longer on the disk has nothing to compare on the local
  // side (a folder excluded or deleted meanwhile).
  std::error_code ec;
  std::unique_ptr<TSyncTask> task = sync->List.GetSTask(name, directory, false, satBoth);
  if (!task || !std::filesystem::is_directory(task->GetPath(), ec) || !AnalyzeSubTasks(*task, satLocal)) return true;
  // A walk of the folder's tasks that met the folder while it was being
  // analysed passed it by (a folder the program made, such as one brought
  // back with what the service holds in it, is analysed as the walk at the
  // end of the folder's analysis runs): what is left to do starts here. A
  // folder not made on the service yet waits for its own creation.
  TUserOptions* options = OptionsOrNull();
  if (options && options->Sync.AutomaticSync && task->id > 0 &&
      (task->Status == stsNew || task->Status == stsUpdated || task->Status == stsConflicted))
    Synchronize(*task, -1, false);
  return true;
}

namespace {

// The engine's threads that read or write the signed-in account's data
// (the monitor's and the history's live with the program).
constexpr TThreadCount::TCounter TThreadCount::*kAccountThreads[] = {
    &TThreadCount::AnalyzeSFolder,   &TThreadCount::AnalyzeSTask,    &TThreadCount::GetDTaskMD5,
    &TThreadCount::StartSync,        &TThreadCount::SyncFinished,    &TThreadCount::SyncQueue,
    &TThreadCount::CreateSFolder,    &TThreadCount::RestartErrors,   &TThreadCount::MoveSFolder,
    &TThreadCount::UploadFile,       &TThreadCount::DownloadFile,    &TThreadCount::UploadSegment,
    &TThreadCount::DownloadSegment,  &TThreadCount::CheckDTaskSha1};

std::string RunningAccountThreads() {
  std::string names;
  for (auto field : kAccountThreads) {
    const int32_t n = (ThreadCount().*field).load();
    if (n <= 0) continue;
    for (const TThreadCount::TEntry& e : TThreadCount::Entries())
      if (e.Field == field) names += (names.empty() ? "" : ", ") + std::string(e.Name) + " " + std::to_string(n);
  }
  return names;
}

}  // namespace

bool WaitForAccountThreads(int64_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::string running = RunningAccountThreads();
    if (running.empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      TLog::AddText("Threads still running: " + running, "WaitForAccountThreads");
      return false;
    }
    // A thread's end handler runs on the main thread.
    if (platform::IsMainThread() && !platform::MainQueueShutDown())
      platform::CheckSynchronize(10);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TEngineCalls::WaitForAccountThreads(int64_t timeoutMs) { return ::WaitForAccountThreads(timeoutMs); }

void EndAccountSync(intptr_t sourceHandle) {
  TDesktop* d = DesktopOrNull();
  TSync* sync = SyncOrNull();
  if (!d || !sync) return;
  // Each thread ends at its next stop check.
  const bool stopping = d->stopProcess.exchange(true);
  try {
    d->FinishProcesses(false, false, true, sourceHandle, nullptr);
    WaitForAccountThreads(TUnlinkAccountThread::AccountThreadsWaitMs);
    sync->ClearActiveSFolder(nullptr);
    sync->List.Clear();
    sync->ActiveTasks.ClearLists();
    sync->History.LastUpdates.Clear();
    ClearFolderAnalyses();
    d->SetLinked(false);
  } catch (...) {
    TLog::AddCurrentException("EndAccountSync");
  }
  d->stopProcess = stopping;
}

void TEngineCalls::ClearEngineTasks() {
  TSync& sync = Sync();
  sync.ActiveTasks.ClearLists();
  sync.History.Clear();
}

void TEngineCalls::SetActiveRootName(const std::string& name) { Sync().activeRootName = name; }

TSyncFolderPtr TEngineCalls::GetActiveSFolder() {
  TSync* sync = SyncOrNull();
  return sync ? sync->GetActiveSFolder() : nullptr;
}

bool TEngineCalls::OnAddSiteSTask(TSyncFolder* folder, TSyncTask& task) {
  return ::OnAddSiteSTask(folder, task, true, false, std::string(), false);
}
void TEngineCalls::OnAddLocalSTask(TSyncFolder* folder, TSyncTask& task) {
  ::OnAddLocalSTask(folder, task, true, false);
}
bool TEngineCalls::KeepQueuedDeletion(int64_t id, bool isFile) { return ::KeepQueuedDeletion(id, isFile); }
void TEngineCalls::ForgetDeletionCheck(int64_t id, bool isFile) { ::ForgetDeletionCheck(id, isFile); }
void TEngineCalls::RestoreVersionTakenByDeletion(int64_t id, bool isFile) {
  ::RestoreVersionTakenByDeletion(id, isFile);
}
bool TEngineCalls::KeepRefusedMove(int64_t id, bool isFile, int64_t target) {
  return ::KeepRefusedMove(id, isFile, target);
}
bool TEngineCalls::RemoveDTaskRows(TDownloadTask& task, TProcessType processType) {
  return RemoveRows(task, processType);
}
void TEngineCalls::PauseSFolder(TSyncFolder& f, bool paused) { SetPaused(f, paused); }
void TEngineCalls::StartSFolderQueue(TSyncFolder& f) { StartQueue(f); }
void TEngineCalls::SetSFolderRootUpdated(TSyncFolder& f) { SetRootUpdated(f); }
void TEngineCalls::BreakSFolderSync(TSyncFolder& f, bool silent) { BreakSynchronization(f, silent); }
bool TEngineCalls::ExcludeSTask(TSyncTask& t, const std::string& text) { return SetDoNotSync(t, text); }
bool TEngineCalls::StartDTaskLoad(TDownloadTask& t, TProcessType p, intptr_t h) { return ::StartDTaskLoad(t, p, h); }
void TEngineCalls::ConvertOldStateFiles(const std::string& dataDir) { ::ConvertOldStateFiles(dataDir); }

// ---- start-up clean-up

bool ClearSFolderCaches() {
  bool allSynced = true;
  TSync* sync = SyncOrNull();
  if (!sync) return allSynced;
  for (const TSyncFolderPtr& folder : sync->List.Folders()) {
    if (!folder) continue;
    try {
      // Caches of a folder with transfers left are what those transfers resume from.
      if (DB().GetItemsCount(tlDTask, folder->ID) == 0) folder->ClearTempCacheDirs();
      if (folder->IsTopLevel())
        if (std::unique_ptr<TSyncTask> root = folder->GetRoot(); root && root->Status != stsSynced) allSynced = false;
    } catch (...) {
      TLog::AddCurrentException("TDesktop.ClearTables");
    }
  }
  return allSynced;
}
