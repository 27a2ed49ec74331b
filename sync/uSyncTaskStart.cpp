// Starting a task's synchronisation off the caller's thread (StartSync with
// its start-sync thread), telling the service which files finished
// (StartSyncFinished with the engine's sync-finished thread), the direct
// link worker, the bulk registration of a folder's contents on the other
// side and the unifying of a stored task with an item found on the other
// side.
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/uOverlayIconCommon.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "model/uItemWorkers.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "records/uLocalItem.h"
#include "records/uModelServices.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace {

void LogUnlessSilent(const char* place, const std::exception& e) {
  if (*e.what() != '\0') TLog::AddException(place, &e);
}

// ---- the start-sync thread ---------------------------------------------------------

class TStartSyncThread : public platform::TThread {
 public:
  TStartSyncThread(const TSyncTask& t, bool fromAnalysis)
      : sourceHandle(MainWindowHandle()),
        SFolder_id(t.SFolder_id),
        STask_id(t.id),
        isFile(t.isFile),
        fromAnalysis(fromAnalysis) {
    ++ThreadCount().StartSync;
    FreeOnTerminate = true;
  }
  ~TStartSyncThread() override { --ThreadCount().StartSync; }

  intptr_t sourceHandle;
  int64_t SFolder_id;
  int64_t STask_id;
  bool isFile;
  bool fromAnalysis;

 protected:
  void Execute() override {
    try {
      NameThreadForDebugging("TStartSyncThread");
      TSync* sync = SyncOrNull();
      if (!sync) return;
      std::shared_ptr<TSyncFolder> folder = sync->List.GetSFolder(SFolder_id);
      if (!folder) return;
      TFolderTaskLock lock(*folder);
      if (std::unique_ptr<TSyncTask> STask = GetSTaskByID(*folder, isFile, STask_id))
        ::Synchronize(*STask, -1, fromAnalysis);
    } catch (const std::exception& e) {
      LogUnlessSilent("TStartSyncThread.Execute", e);
    }
  }
};

// Makes the wait for a free start-sync thread and the start of the next one
// one step, so two callers never both find the slot free.
std::mutex GStartSyncLock;

}  // namespace

void StartSync(TSyncTask& t, bool fromAnalysis) {
  if (auto& standIn = TEST_EngineStandIns().StartSync) return standIn(t, fromAnalysis);
  if (t.stopType != sstNone) return;
  try {
    std::lock_guard<std::mutex> g(GStartSyncLock);
    while (ThreadCount().StartSync.load() >= 1) TMyProc::MySleep(500);
    (new TStartSyncThread(t, fromAnalysis))->Start();
  } catch (const std::exception& e) {
    LogUnlessSilent("TSyncTask.StartSync", e);
  }
}

namespace {

// ---- the sync-finished thread ------------------------------------------------------

// A failed report is tried again after this pause; an id the service refused
// this many times in a row is given up, so that no refusal keeps the thread
// calling the service for the rest of the run.
constexpr int64_t kFinishedRetryPauseMs = 10000;
constexpr int kFinishedAttempts = 3;

class TSyncFinishedThread : public platform::TThread {
 public:
  TSyncFinishedThread() { ++ThreadCount().SyncFinished; }
  ~TSyncFinishedThread() override {
    Terminate();
    if (Started()) WaitFor();
    --ThreadCount().SyncFinished;
  }

  void Add(int64_t id) {
    std::lock_guard<std::mutex> g(FLock);
    FileIDList.push_back(id);
  }
  size_t Pending() {
    std::lock_guard<std::mutex> g(FLock);
    return FileIDList.size();
  }

 protected:
  void Execute() override {
    NameThreadForDebugging("TSyncFinishedThread");
    int failures = 0;
    while (!Terminated()) {
      try {
        int64_t id = 0;
        {
          std::lock_guard<std::mutex> g(FLock);
          if (!FileIDList.empty()) id = FileIDList.front();
        }
        if (id == 0 || CheckStopProcess(false, false)) {
          // Woken by StartSyncFinished (a wake-up that comes first is kept)
          // or by the engine's end.
          SuspendSelf();
          continue;
        }
        bool gone = false;
        // A file the service no longer holds (deleted since) has nothing
        // left to report: its notice ends at once.
        if (FinishWeb().syncFinished(id, &gone) || gone) {
          failures = 0;
          Drop(id);
        } else if (++failures >= kFinishedAttempts) {
          failures = 0;
          Drop(id);
          TLog::AddText("syncFinished given up for " + std::to_string(id), "TSyncFinishedThread.Execute");
        } else {
          Pause();
        }
      } catch (const std::exception& e) {
        LogUnlessSilent("TSyncFinishedThread.Execute", e);
        if (Terminated() || CheckStopProcess(false, false)) return;
        Pause();
      }
    }
  }

 private:
  void Drop(int64_t id) {
    std::lock_guard<std::mutex> g(FLock);
    if (!FileIDList.empty() && FileIDList.front() == id) FileIDList.pop_front();
  }
  void Pause() {
    for (int64_t waited = 0; waited < kFinishedRetryPauseMs && !Terminated(); waited += 100) {
      CheckStopProcess(true, false);
      platform::Sleeper().SleepMs(100);
    }
  }
  static TMyWeb& FinishWeb() {
    TSync& sync = Sync();
    if (!sync.FinishMyWeb) throw TConnectException("No service client");
    return *sync.FinishMyWeb;
  }

  std::mutex FLock;
  std::deque<int64_t> FileIDList;  // guarded by FLock
};

// One lock for the whole program, used only to feed the sync-finished thread.
std::mutex GSyncFinishedLock;

}  // namespace

void StartSyncFinished(TSyncTask& t) {
  if (!t.isFile || t.id <= 0) return;
  TSync* sync = SyncOrNull();
  if (!sync) return;
  std::lock_guard<std::mutex> g(GSyncFinishedLock);
  try {
    if (!sync->FinishMyWeb) sync->FinishMyWeb = CreateMyWeb(false);
    if (!sync->SyncFinishedThrd) sync->SyncFinishedThrd = std::make_unique<TSyncFinishedThread>();
    auto* thread = static_cast<TSyncFinishedThread*>(sync->SyncFinishedThrd.get());
    thread->Add(t.id);
    thread->Resume();
  } catch (const std::exception& e) {
    sync->SyncFinishedThrd.reset();
    LogUnlessSilent("TSyncTask.StartSyncFinished", e);
  }
}

namespace {

// ---- bulk registration on the other side ------------------------------------------

}  // namespace

bool AddLocalSubltemsOnSite(TSyncTask& t) {
  try {
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    if (!folder) return true;
    std::unique_ptr<TMyList<TLocalItem>> local =
        TLocalProc::GetAllFiles(t.GetPath(), false, false, 0, "*.*", false);
    if (!local || local->Count() == 0) return true;
    std::unique_ptr<TMyList<TSyncTask>> tasks = LocalItemsToSTasks(local.get());
    if (!tasks) return true;
    for (int i = 0; i < tasks->Count(); ++i) {
      TSyncTask& sub = *tasks->GetItems(i);
      const std::string path = sub.GetPath();
      if (sub.isFile) {
        if (TLocalProc::GetFileSizeByName(path) >= 0) {
          sub.dateLocal = TLocalProc::GetFileDateTime(path);
          sub.size = TLocalProc::GetFileSizeByName(path);
        }
      } else {
        sub.dateLocal = t.dateLocal;
      }
      OnAddLocalSTask(folder.get(), sub, true, false);
    }
    return true;
  } catch (const std::exception& e) {
    LogUnlessSilent("TSyncTask.AddLocalSubltemsOnSite", e);
    return false;
  }
}

bool AddSiteSubItemsOnLocal(TSyncTask& t) {
  try {
    const std::string path = t.isFile ? t.directory : t.GetPath();
    std::unique_ptr<TMyList<TSyncTask>> items = GetDirItemsAsSTasks(path, t.id);
    if (!items) throw TSyncException(Translation()->Errors.getFolderContent);
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    TSQLiteDB& db = DB();
    db.BeginTransaction(tlSTask);
    try {
      for (int i = 0; i < items->Count(); ++i)
        OnAddSiteSTask(folder.get(), *items->GetItems(i), true, true, std::string(), false);
      db.EndTransaction(tlSTask);
    } catch (...) {
      db.CancelTransaction(tlSTask);
      throw;
    }
    return true;
  } catch (const std::exception& e) {
    LogUnlessSilent("TSyncTask.AddSiteSubItemsOnLocal", e);
    return false;
  }
}

namespace {

// ---- unifying a stored task with the other side -----------------------------------

}  // namespace

bool UnifyWithLocal(TSyncTask& t, TSyncTask& local) {
  try {
    if (t.GetNewOnLocal()) return true;
    if (t.directory.empty()) t.directory = local.directory;
    t.dateLocal = local.dateLocal;
    t.md5 = local.md5;
    t.Save(SetOf({stpMD5, stpDateLocal, stpDirectory}));
    SetSynced(t, true);
    if (t.stopType == sstManually) SetIcon(t, oitDisabled, true, t.GetPath(), false);
    local.Status = stsDeleted;
    if (local.id > 0) OnAddSiteSTask(GetSFolder(local).get(), local, true, true, std::string(), false);
    if (t.isFile && t.md5.empty()) GetMD5InBackground(t);
    return true;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') TLog::AddException(std::string("TSyncTask.UnifyWithLocal: ") + e.what(), &e);
    return false;
  }
}

bool UnifyWithSite(TSyncTask& t, TSyncTask& site) {
  try {
    if (t.GetNewOnSite()) return false;
    const int64_t oldId = t.id;
    t.id = site.id;
    t.parentId = site.parentId;
    t.date = site.date;
    t.Status = stsSynced;
    t.Action = staNone;
    if (t.isFile) t.syncedMd5 = site.md5.empty() ? t.md5 : site.md5;
    SetDeleted(site);
    AddSiteSubItemsOnLocal(site);
    t.Save(SetOf({stpParentId, stpStatus, stpId, stpDate, stpAction, stpSyncedMD5}), false, oldId);
    RemoveIcon(t, oitLoading, true, t.GetPath());
    site.id = 0;
    OnAddLocalSTask(GetSFolder(t).get(), site, true, false);
    return true;
  } catch (const std::exception& e) {
    LogUnlessSilent("TSyncTask.UnifyWithSite", e);
    return false;
  }
}

void StartGetDirectLink(TSyncTask& t) { t.StartGetDirectLink(ptSync, true, nullptr); }
