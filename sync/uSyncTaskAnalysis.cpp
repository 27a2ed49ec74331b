// Analysis of a task: a folder task's subtree compared with fresh listings of
// both sides (AnalyzeSubTasks), one task re-examined against the service on a
// task analysis thread (StartAnalyze), and a file's MD5 on a thread of its
// own.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/uOverlayIconCommon.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadSimple.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "platform/Processes.h"
#include "records/uModelServices.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"
#include "sync/uEngineStandIns.h"

namespace fs = std::filesystem;

// The listing may be older than the user's own rename in letter case, which
// the event queue applied while the comparison waited for the folder's tasks.
bool SpeltSoOnDisk(const std::string& directory, const std::string& name) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(directory, ec))
    if (e.path().filename().string() == name) return true;
  return false;
}

namespace {

constexpr int32_t MaxTaskAnalyses = 30;
constexpr const char* DialogKey = "58F914A0-AEB3-48DA-A58F-B23724414E30";

bool SameMD5(const std::string& a, const std::string& b) {
  return a == b || (!a.empty() && !b.empty() && SameText(a, b));
}

// The comparison reports its step and progress to the folder's analysis.
TCompareScope CompareScopeOf(TSyncTask& t, TSyncFolder& folder) {
  std::shared_ptr<TSyncFolderAnalysis> analysis = FolderAnalysis(folder);
  TCompareScope scope;
  scope.Folder = &folder;
  scope.Task = &t;
  scope.AnalysisType = analysis->AnalysisType.load();
  scope.SetStatus = [analysis](TAnalyzeFolderStatus v) { analysis->SetStatus(v); };
  scope.SetDone = [analysis](int32_t v) { analysis->SetDone(v); };
  return scope;
}

TAnalysisSteps DefaultSteps() {
  TAnalysisSteps s;
  s.ListSite = [](TSyncTask& t, int32_t& errorCode, intptr_t handle) {
    return GetDirItemsAsSTasks(t.GetPath(), errorCode, t.id, handle);
  };
  s.CompareSite = [](TSyncTask& t, TMyList<TSyncTask>& siteList) {
    auto folder = GetSFolder(t);
    if (!folder) throw TSyncException("The task has no synchronised folder");
    TCompareScope scope = CompareScopeOf(t, *folder);
    CompareSiteSTasks(scope, siteList);
  };
  s.CompareLocal = [](TSyncTask& t) {
    auto folder = GetSFolder(t);
    if (!folder) throw TSyncException("The task has no synchronised folder");
    TCompareScope scope = CompareScopeOf(t, *folder);
    // Read before the transaction: the queue's file ranks before the main
    // database.
    const TPendingLocalEvents pending = TSyncQueue().PendingLocalEvents();
    if (!pending.Empty()) {
      scope.LocalEventPending = [&pending](const std::string& path, bool isFile) {
        return pending.Concern(path, isFile);
      };
      scope.LocalEventsOnlyArrivals = [&pending](const std::string& path, bool isFile) {
        return pending.OnlyArrivalsAt(path, isFile);
      };
      scope.LocalRenamedToInOtherCase = [&pending](const std::string& path, bool isFile) {
        return pending.RenamedToInOtherCase(path, isFile);
      };
    }
    CompareLocalSTasks(scope);
    // Each task is read again: a folder renamed before it changes the
    // directory of what it holds.
    for (const TCompareScope::TCaseRename& r : scope.CaseRenames)
      if (std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(r.IsFile, r.Id))
        if (task->name != r.Name && SameText(task->name, r.Name) && SpeltSoOnDisk(task->directory, r.Name))
          OnRenameLocalSTask(*task, r.Name);
    CompareMissingBelowCaseRenames(scope);
  };
  return s;
}

TAnalysisSteps& Steps() {
  static TAnalysisSteps steps = DefaultSteps();
  return steps;
}

// Whether the next comparison on this thread may wait for the monitor.
thread_local bool tUnlockedComparison = false;

}  // namespace

void CatchUpWithMonitor(TSyncFolder& folder) {
  std::shared_ptr<IFolderMonitor> monitor;
  {
    TLockGuard lock(folder.CS, ltLockForRead);
    monitor = folder.MonitorThread;
  }
  if (monitor && !monitor->CatchUp(10000))
    TLog::AddText("The folder monitor did not catch up: " + folder.PCFolder, "TSyncTask.AnalyzeSubTasks");
}

namespace {

// The service folder of a folder's root task is gone: its synchronisation
// ends, after telling the user.
void RootFolderMissing(TSyncTask& t, TSyncFolder& folder, intptr_t handle) {
  auto tr = Translation();
  TMyProc::MessageBox(tr->Errors.syncFindFolderOnSite + ":\n" + folder.PCFolder + "\n" + tr->Infos.syncFolderStopped,
                      tr->Captions.syncErr, mtError, {mbOK}, false, DialogKey);
  // The login window is told which folder went (parameter 8, its path).
  if (t.shortcutTarget.empty() && handle != 0) {
    TLog::AddText("Synchronized folder not found on the server: " + folder.PCFolder, "TSyncTask.AnalyzeSubTasks");
    PostInterfaceMessage(mtgMainWindow, MSG_OPEN_LOGIN_FORM, 8, 0);
  }
  BreakSynchronization(folder, true);
}

// A comparison that ends early (a failed listing, a folder not on the disk,
// the program's stop) puts the task back to the status it had before, unless
// something else has changed it meanwhile. Left "being analysed", a folder
// still to come down was passed over by every later walk and never came.
class TAnalysingMark {
 public:
  TAnalysingMark(TSyncTask& t, TSyncFolder& folder) : FTask(t), FFolder(folder), FBefore(t.Status) {}
  ~TAnalysingMark() {
    if (FDone || FBefore == stsAnalyzing) return;
    try {
      TFolderTaskLock lock(FFolder);
      std::unique_ptr<TSyncTask> now = TSyncList::GetSTask(false, FTask.id);
      if (!now || now->Status != stsAnalyzing) return;
      now->Status = FBefore;
      now->Save(SetOf({stpStatus}));
      FTask.Status = FBefore;
    } catch (const std::exception& e) {
      if (*e.what() != '\0') TLog::AddException("TSyncTask.AnalyzeSubTasks", &e);
    }
  }
  void Done() { FDone = true; }
  TAnalysingMark(const TAnalysingMark&) = delete;
  TAnalysingMark& operator=(const TAnalysingMark&) = delete;

 private:
  TSyncTask& FTask;
  TSyncFolder& FFolder;
  const TSyncTaskStatus FBefore;
  bool FDone = false;
};

}  // namespace

bool AnalyzeSubTasks(TSyncTask& t, TSyncAnalysisType mode) {
  if (auto& standIn = TEST_EngineStandIns().AnalyzeSubTasks) return standIn(t, mode);
  const bool unlocked = std::exchange(tUnlockedComparison, false);
  try {
    CheckStopProcess();
    if (t.isFile || t.Status == stsDeleted) return false;
    // Held for the whole run, so the folder is not freed meanwhile.
    std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
    if (!folder) return false;
    std::shared_ptr<TSyncFolderAnalysis> analysis = FolderAnalysis(*folder);
    const intptr_t handle = analysis->ReceiverHandle.load();
    auto tr = Translation();
    TAnalysingMark mark(t, *folder);
    SetAnalyzing(t);
    if (mode == satSite || mode == satBoth) {
      analysis->SetStatus(afsGetSiteItems);
      int32_t code = -1;
      std::unique_ptr<TMyList<TSyncTask>> site = Steps().ListSite(t, code, handle);
      if (code >= 1) {
        if (t.id == folder->ID) {
          RootFolderMissing(t, *folder, handle);
          throw TEmptyException();
        }
        return false;
      }
      if (!site) throw TSyncException(tr->Errors.getFolderContent);
      // The listing of a whole synchronised folder was read on other threads:
      // what they freed would stay resident beside the comparison's memory.
      if (t.id == folder->ID) platform::ReleaseFreedMemory();
      CheckStopProcess();
      {
        TFolderTaskLock lock(*folder);
        TDBTransaction tx;
        TParentChecks checks;
        Steps().CompareSite(t, *site);
        checks.Settle();
        tx.Commit();
      }
      site.reset();
      if (t.id == folder->ID) platform::ReleaseFreedMemory();
    }
    CheckStopProcess();
    if (mode == satLocal || mode == satBoth) {
      analysis->SetStatus(afsGetLocalItems);
      if (!GetLocalItems(t, true)) throw TSyncException(tr->Errors.getFolderContent);
      CheckStopProcess();
      // An item moved as the disk was listed is missing from the listing
      // while the events of its move may still be on their way.
      if (unlocked) CatchUpWithMonitor(*folder);
      {
        TFolderTaskLock lock(*folder);
        TParentChecks checks;
        Steps().CompareLocal(t);
        TDBTransaction tx;
        checks.Settle();
        tx.Commit();
      }
      DB().ClearTable(tlLocalItem, 0);
      if (t.id == folder->ID) platform::ReleaseFreedMemory();
    }
    CheckStopProcess();
    analysis->SetStatus(afsNone);
    // The comparison may have deleted the task.
    std::unique_ptr<TSyncTask> now = TSyncList::GetSTask(false, t.id);
    mark.Done();
    if (!now) return false;
    CheckIfDirSynced(*now, true);
    now->CopyTo(t);
    return true;
  } catch (const TEmptyException&) {
    return false;
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.AnalyzeSubTasks", &e);
    return false;
  }
}

namespace {

// ---- one task against the service

// The first failure of the checks below: their own message is recorded and
// they end with a silent exception.
struct TCheckFailure {
  std::string text;
  void Record(const std::exception& e, const char* place) {
    TLog::AddException(place, &e);
    if (text.empty()) text = e.what();
  }
};

int Ask(const std::string& text, const std::string& caption) {
  return TMyProc::MessageBox(text, caption, mtConfirmation, {mbOK, mbCancel}, false, DialogKey);
}

void CheckName(TSyncTask& t, const TMyItem& site, TCheckFailure& failure) {
  try {
    std::string expected = t.name;
    if (t.GetFileShortcut())
      expected = TMyProc::ChangeFileExt(t.name, TMyProc::ExtractFileExt(site.name));
    else if (t.GetFolderShortcut())
      expected = TMyProc::ChangeFileExt(t.name, "");
    if (site.name == expected) return;
    auto tr = Translation();
    const std::string text = tr->Infos.thisLocalItem + " " + t.GetPath() + "\n" + tr->Infos.syncItemRenamed2 + " '" +
                             site.name + "'.\n" + tr->Infos.syncItemRenamed3;
    if (Ask(text, tr->Captions.RenameItem) == mrOk) {
      if (!OnRenameSiteSTask(t, site.name, t.name, std::string())) {
        if (t.isFile) throw TRenameFileException(site.name);
        throw TRenameFolderException(site.name);
      }
    } else if (!OnRenameLocalSTask(t, t.name)) {
      if (t.isFile) throw TAccountRenameFileException(tr->Errors.renameFileOnSite + ": " + t.name);
      throw TAccountRenameFolderException(tr->Errors.renameFolderOnSite + ": " + t.name);
    }
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    failure.Record(e, "TAnalyzeSTaskThread.CheckName");
    throw TEmptyException();
  }
}

void CheckParent(TSyncTask& t, const TMyItem& site, TCheckFailure& failure) {
  try {
    if (site.parentId == t.parentId) return;
    auto tr = Translation();
    auto moveError = [&] {
      return TSyncException((t.isFile ? tr->Errors.moveFile : tr->Errors.moveFolder) + ": " + t.name);
    };
    std::unique_ptr<TSyncTask> newParent = TSyncList::GetSTask(false, site.parentId);
    if (!newParent) {
      if (site.shared && IsSharedForCurrentUser(t)) {
        if (!OnDeleteSiteSTask(t, std::string(), "CheckParent"))
          throw TSyncException((t.isFile ? tr->Errors.DeleteFile : tr->Errors.DeleteFolder) + ": " + t.name);
        return;
      }
      throw TParentNotFoundException(site.parentId);
    }
    const std::string text = tr->Infos.thisLocalItem + " " + t.GetPath() + "\n" + tr->Infos.syncItemMoved2 + " '" +
                             newParent->name + "'.\n" + tr->Infos.syncItemMoved3;
    if (Ask(text, tr->Captions.moveItems) == mrOk) {
      if (!OnMoveSiteSTask(t, newParent->GetPath(), t.directory, std::string(), newParent->id)) throw moveError();
    } else if (!OnMoveLocalSTask(t, t.directory, t.parentId)) {
      throw moveError();
    }
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    failure.Record(e, "TAnalyzeSTaskThread.CheckParent");
    throw TEmptyException();
  }
}

void CheckUpdate(TSyncTask& t, const TMyItem& site, TCheckFailure& failure) {
  if (!t.isFile) return;
  try {
    const std::string path = t.GetPath();
    const std::string local = TLocalProc::GetFileMD5(path, 0);
    if (local.empty()) throw TCalcMd5Exception(path);
    if (!site.md5.empty() && site.md5 != local && !SameText(site.md5, local)) {
      t.Status = stsConflicted;
      t.Action = staNone;
      t.Save(SetOf({stpStatus, stpAction}));
      TLog::AddText("Set stsConflicted: " + t.name, "AnalyzeSTask");
      return;
    }
    if (SameMD5(site.md5, local)) {
      t.md5 = site.md5;
      t.size = site.size;
      t.date = site.date;
      t.Save(SetOf({stpMD5, stpSize, stpDate}));
      SetSynced(t, true);
    }
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    failure.Record(e, "TAnalyzeSTaskThread.CheckUpdate");
    throw TEmptyException();
  }
}

// The error text of the task's analysis; empty when it succeeded.
// `listContents`: a folder brought down again whose contents the caller
// lists once its transaction has ended (the listing threads need the
// database, which the caller's transaction holds).
std::string AnalyzeSTask(TSyncTask& t, bool& listContents) {
  TCheckFailure failure;
  try {
    auto tr = Translation();
    SetIcon(t, oitLoading, true, std::string(), false);
    std::unique_ptr<TMyItem> site;
    if (t.id > 0) {
      IMyWeb web = CommonMyWeb();
      bool failed = !web;
      if (web) site = web->getItemInfo(t.id, t.isFile, failed);
      if (failed) throw TSyncException(tr->Errors.getItemInfo);
      if (site && site->GetRemoved()) site.reset();
    }
    std::error_code ec;
    const std::string localPath = TMyProc::SafeToPath(t.directory, t.name);
    const bool local = t.isFile ? fs::is_regular_file(localPath, ec) : fs::exists(localPath, ec);
    if (!site) {
      if (!local) {
        SetDeleted(t);
      } else if (t.id > 0 && (!t.isFile || !t.GetNewOnLocal())) {
        if (!OnDeleteSiteSTask(t, std::string(), "AnalyzeSTask"))
          throw TSyncException((t.isFile ? tr->Errors.DeleteFile : tr->Errors.DeleteFolder) + ": " + t.name);
      } else {
        std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
        if (!OnAddLocalSTask(folder.get(), t, true, false))
          throw TSyncException(tr->Errors.createItemOnSite + ": " + t.name);
      }
    } else if (!local) {
      if (!SameMD5(site->md5, t.md5)) {
        if (!OnUpdateSiteSTask(t, site->md5, std::string(), site->size, site->date))
          throw TSyncException(tr->Errors.UpdateFile);
      } else {
        std::shared_ptr<TSyncFolder> folder = GetSFolder(t);
        if (!OnAddSiteSTask(folder.get(), t, false, true, std::string(), false))
          throw TSyncException(tr->Errors.createItemOnSite + ": " + t.name);
        listContents = !t.isFile && t.stopType == sstNone;
      }
    } else if (site->GetIncomplete()) {
      SetNewOnLocal(t, true);
      Synchronize(t, -1, false);
    } else {
      CheckName(t, *site, failure);
      CheckParent(t, *site, failure);
      if (t.Status != stsDeleted) CheckUpdate(t, *site, failure);
    }
    if (!t.isFile && t.Status == stsSynced)
      CheckIfDirSynced(t, true);
    else if (t.Status == stsNew || t.Status == stsUpdated || t.Status == stsConflicted)
      SetParentUpdated(t, true);
  } catch (const TEmptyException&) {
    if (failure.text.empty()) throw;
  } catch (const std::exception& e) {
    failure.Record(e, "TAnalyzeSTaskThread.AnalyzeSTask");
  }
  return failure.text;
}

// ---- threads

class TAnalyzeSTaskThread : public platform::TThread {
 public:
  TAnalyzeSTaskThread(int64_t id, bool isFile, int64_t folderId) : FId(id), FIsFile(isFile), FSFolder_Id(folderId) {
    ++ThreadCount().AnalyzeSTask;
    FreeOnTerminate = true;
  }
  ~TAnalyzeSTaskThread() override { --ThreadCount().AnalyzeSTask; }

 protected:
  void Execute() override;

 private:
  std::string errorText;
  const int64_t FId;
  const bool FIsFile;
  const int64_t FSFolder_Id;
};

}  // namespace


TUnlockedComparison::TUnlockedComparison() { tUnlockedComparison = true; }
TUnlockedComparison::~TUnlockedComparison() { tUnlockedComparison = false; }

namespace {

void TAnalyzeSTaskThread::Execute() {
  NameThreadForDebugging("TAnalyzeSTaskThread");
  std::shared_ptr<TSyncFolder> folder;
  try {
    TSync* sync = SyncOrNull();
    folder = sync ? sync->List.GetSFolder(FSFolder_Id) : nullptr;
    if (!folder) return;
    std::shared_ptr<TSyncFolderAnalysis> analysis = FolderAnalysis(*folder);
    TAnalysisRun run(*analysis);
    const TSyncFolderStatus before = folder->GetStatus();
    folder->SetStatus(sfsAnalyzing);
    bool syncAfter = false;
    try {
      std::unique_ptr<TSyncTask> task;
      bool listContents = false;
      {
        TFolderTaskLock lock(*folder);
        TDBTransaction tx;
        task = TSyncList::GetSTask(FIsFile, FId);
        if (!task) throw TEmptyException();
        SetDoNotSync(*task, sstNone, false, false);
        if (task->id != SharedWithMeID) {
          errorText = AnalyzeSTask(*task, listContents);
          if (!errorText.empty()) {
            tx.Commit();
            throw TSyncException(errorText);
          }
        }
        tx.Commit();
      }
      TUserOptions* options = OptionsOrNull();
      if (options && options->Sync.AutomaticSync && !task->isFile && task->stopType == sstNone &&
          task->Status != stsDeleted) {
        if (task->id == SharedWithMeID) {
          CheckSharedWithMeFolder();
        } else {
          TUnlockedComparison unlocked;
          if (!AnalyzeSubTasks(*task, satBoth)) throw TEmptyException();
        }
        syncAfter = true;
      } else if (listContents) {
        // The folder came down again: its contents follow.
        SetAnalyzing(*task);
        if (!AnalyzeSubTasks(*task, satSite)) throw TSyncException("AddSiteSubItemsOnLocal: " + task->name);
        CheckIfDirSynced(*task, folder->GetStatus() == sfsAnalyzed);
      } else if (options && options->Sync.AutomaticSync && task->isFile && task->stopType == sstNone) {
        // A file the analysis left to transfer (appliers start nothing
        // while the folder reads as analysing) is synchronised below.
        syncAfter = true;
      }
    } catch (const TEmptyException&) {
    } catch (const std::exception& e) {
      if (std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(FIsFile, FId)) {
        TFolderTaskLock lock(*folder);
        SetDoNotSync(*task, e, false);
      }
    }
    // Only a folder that was analysed before reads as analysed afterwards: a
    // folder still to be compared as a whole keeps its status, so that its
    // own pass runs. A status another analysis set meanwhile stays.
    if (run.Last() && folder->GetStatus() == sfsAnalyzing)
      folder->SetStatus(before == sfsAnalyzed || before == sfsSynced ? sfsAnalyzed : before);
    // What the comparison left to come down (the contents of a folder
    // included again are new on the service) is synchronised now; not
    // before the folder is out of analysis, which synchronising waits for.
    // Another comparison of the task running meanwhile (the monitor's local
    // one) shows it "being analysed": its pending children are walked all
    // the same, or nothing would start them.
    if (syncAfter && folder->GetStatus() != sfsAnalyzing)
      if (std::unique_ptr<TSyncTask> now = TSyncList::GetSTask(FIsFile, FId);
          now && (now->Status == stsNew || now->Status == stsUpdated || now->Status == stsConflicted ||
                  (!now->isFile && now->Status == stsAnalyzing)))
        StartSync(*now, true);
  } catch (const TEmptyException&) {
  } catch (const std::exception& e) {
    TLog::AddException("TAnalyzeSTaskThread.Execute", &e);
  }
}

class TGetSTaskMD5Thread : public platform::TThread {
 public:
  explicit TGetSTaskMD5Thread(std::unique_ptr<TSyncTask> task) : FTask(std::move(task)) {
    ++ThreadCount().GetDTaskMD5;
    FreeOnTerminate = true;
  }
  ~TGetSTaskMD5Thread() override { --ThreadCount().GetDTaskMD5; }

 protected:
  void Execute() override {
    NameThreadForDebugging("TGetSTaskMD5Thread");
    try {
      FTask->GetMD5();
    } catch (const std::exception& e) {
      TLog::AddException("TGetSTaskMD5Thread.Execute", &e);
    }
  }

 private:
  std::unique_ptr<TSyncTask> FTask;
};

}  // namespace

void StartAnalyze(const TSyncTask& task) {
  try {
    CheckStopProcess();
    while (ThreadCount().AnalyzeSTask.load() >= MaxTaskAnalyses) TMyProc::MySleep(100, 50, true);
    auto* thread = new TAnalyzeSTaskThread(task.id, task.isFile, task.SFolder_id);
    thread->Start();
  } catch (const TEmptyException&) {
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.StartAnalyze", &e);
  }
}

TAnalysisSteps& AnalysisSteps() { return Steps(); }
void ResetAnalysisSteps() { Steps() = DefaultSteps(); }

void GetMD5InBackground(const TSyncTask& t) {
  try {
    auto copy = std::make_unique<TSyncTask>();
    copy->Assign(t);
    (new TGetSTaskMD5Thread(std::move(copy)))->Start();
  } catch (const std::exception& e) {
    TLog::AddException("TSyncTask.GetMD5", &e);
  }
}
