#include "sync/uFolderWorkers.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/uMacRegistry.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "records/uModelServices.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "sync/uSyncFolderHistory.h"
#include "sync/uSyncTimerPass.h"
#include "texts/uTranslation.h"
#include "sync/uSyncFolderOps.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

// ---- the steps and the live workers --------------------------------------------------

std::mutex GStepsLock;
TFolderWorkerSteps GSteps;  // guarded by GStepsLock

TFolderWorkerSteps Steps() {
  std::lock_guard<std::mutex> g(GStepsLock);
  TFolderWorkerSteps s = GSteps;
  if (!s.CheckHistory) s.CheckHistory = CheckFolderHistory;
  if (!s.StartAnalyze) s.StartAnalyze = [](const TSyncTask& t) { StartAnalyze(t); };
  return s;
}

class TCheckSiteHistoryThread;

// Every live worker, so the engine can stop them before it goes. A worker is
// in the set from its constructor to the start of its destructor, so a
// thread that finds it here under the lock finds a whole object.
std::mutex GWorkersLock;
std::set<platform::TThread*> GWorkers;             // guarded by GWorkersLock
TCheckSiteHistoryThread* GHistoryThread = nullptr;  // guarded by GWorkersLock

void Register(platform::TThread* t) {
  std::lock_guard<std::mutex> g(GWorkersLock);
  GWorkers.insert(t);
}

void Unregister(platform::TThread* t) {
  {
    std::lock_guard<std::mutex> g(GWorkersLock);
    GWorkers.erase(t);
  }
  platform::WakeMainThread();
}

// Whole minutes from `from` to `to`.
int64_t MinutesBetween(TDateTime from, TDateTime to) {
  const int64_t ms = std::llround(std::fabs(to - from) * 86400000.0);
  return ms / 60000;
}

bool IsSilent(const std::exception& e) { return dynamic_cast<const TEmptyException*>(&e) != nullptr; }

void LogUnlessSilent(const char* place, const std::exception& e) {
  if (!IsSilent(e)) TLog::AddException(place, &e);
}

// The base of the four: counted, registered, freed when done. It leaves the
// count and the set as its destructor starts, so whoever waits for either
// finds the other settled too.
class TFolderWorker : public platform::TThread {
 public:
  explicit TFolderWorker(std::atomic<int32_t>& counter) : FCount(counter) {
    FreeOnTerminate = true;
    ++FCount;
    Register(this);
  }
  ~TFolderWorker() override {
    --FCount;
    Unregister(this);
  }

 private:
  std::atomic<int32_t>& FCount;
};

// ---- TCreateSFolderThread ------------------------------------------------------------

class TCreateSFolderThread : public TFolderWorker {
 public:
  TCreateSFolderThread() : TFolderWorker(ThreadCount().CreateSFolder) {}

  std::string pcFolder;
  std::string name;
  std::string resultText;
  intptr_t sourceHandle = 0;
  int64_t id = 0;
  bool localFolderCreated = false;
  TSyncFolderPtr SFolder;

 protected:
  void Execute() override {
    NameThreadForDebugging("TCreateSFolderThread");
    try {
      SFolder = Sync().List.CreateSFolder(name, pcFolder, id, 0, sourceHandle, localFolderCreated, 0);
    } catch (const std::exception& e) {
      LogUnlessSilent("TCreateSFolderThread.Execute", e);
      const auto* own = dynamic_cast<const TMyException*>(&e);
      resultText = own && !own->Message().empty() ? own->Message() : "error";
    } catch (...) {
      TLog::AddCurrentException("TCreateSFolderThread.Execute");
      resultText = "error";
    }
  }
};

// ---- TCheckSiteHistoryThread ---------------------------------------------------------

class TCheckSiteHistoryThread : public TFolderWorker {
 public:
  TCheckSiteHistoryThread() : TFolderWorker(ThreadCount().CheckSiteHistory) {}
  ~TCheckSiteHistoryThread() override {
    std::lock_guard<std::mutex> g(GWorkersLock);
    if (GHistoryThread == this) GHistoryThread = nullptr;
  }

  // Marks a pass as asked for; false while one is asked for or runs.
  bool AskPass() { return !FPassAsked.exchange(true); }

  std::atomic<intptr_t> sourceHandle{0};
  bool runManually = false;
  // Read and written on the main thread only.
  std::function<void(platform::TThread*)> OnFinishedEvent;

 protected:
  void Execute() override;

 private:
  void Pass();
  void OnFinished();

  // A pass was asked for and has not told its end yet.
  std::atomic<bool> FPassAsked{false};
};

void TCheckSiteHistoryThread::Pass() {
  TSync& sync = Sync();
  const TFolderWorkerSteps steps = Steps();
  // The folders as the pass starts, walked from the last: the list may
  // change meanwhile (a broken folder leaves it), the objects stay alive.
  const TSyncFolders folders = sync.List.Folders();
  for (size_t i = folders.size(); i-- > 0;) {
    CheckStopProcess();
    if (Terminated()) throw TEmptyException();
    TSyncFolder& f = *folders[i];
    if (f.GetPaused()) continue;
    const TSyncFolderStatus status = f.GetStatus();
    if (status == sfsNew || status == sfsAnalyzing || status == sfsDeleted || status == sfsMoving) continue;
    if (!runManually && status != sfsAnalyzed) continue;
    if (!CheckExist(f)) {
      // A missing sub-folder was paused and reported by the check; a
      // missing top-level folder ends its synchronisation, and the login
      // window offers to choose the folder again.
      if (f.IsTopLevel()) {
        BreakSynchronization(f, true);
        PostInterfaceMessage(mtgMainWindow, MSG_OPEN_LOGIN_FORM, 8, 0);
      }
      continue;
    }
    CheckStopProcess();
    bool changed = false;
    steps.CheckHistory(f, changed);
    CheckStopProcess();
    TUserOptions* options = OptionsOrNull();
    const bool automatic = options && options->Sync.AutomaticSync;
    if (automatic && !f.IsDeleted() && !f.startSyncActive && !sync.Process->GetActive()) {
      std::unique_ptr<TSyncTask> root = f.GetRoot();
      if (root && (root->Status == stsNew || root->Status == stsSynced)) StartSync(*root, false);
    }
    if (automatic) StartDTasks(f, false);
  }
}

void TCheckSiteHistoryThread::OnFinished() {
  FPassAsked = false;
  if (OnFinishedEvent) OnFinishedEvent(this);
}

void TCheckSiteHistoryThread::Execute() {
  NameThreadForDebugging("TCheckSiteHistoryThread");
  try {
    while (!Terminated() && !CheckStopProcess(false, true)) {
      try {
        Pass();
      } catch (const std::exception& e) {
        LogUnlessSilent("TCheckSiteHistoryThread.Execute", e);
      }
      // The engine going does not wait for the end of the pass.
      if (!Terminated()) Synchronize([this] { OnFinished(); });
      if (!Terminated() && !CheckStopProcess(false, false)) SuspendSelf();
    }
  } catch (const std::exception& e) {
    LogUnlessSilent("TCheckSiteHistoryThread.Execute (2)", e);
  }
  {
    // From here on a request makes a new thread.
    std::lock_guard<std::mutex> g(GWorkersLock);
    if (GHistoryThread == this) GHistoryThread = nullptr;
  }
  // A request that woke the thread as the account was being unlinked still
  // gets its end, so the timer that asked is re-armed; when the program or
  // the engine stops, nobody waits for it.
  if (FPassAsked && !Terminated() && !CheckStopProcess(false, false)) {
    try {
      Synchronize([this] { OnFinished(); });
    } catch (const std::exception& e) {
      LogUnlessSilent("TCheckSiteHistoryThread.Execute (2)", e);
    }
  }
}

// ---- TRestartErrorsThread ------------------------------------------------------------

class TRestartErrorsThread : public TFolderWorker {
 public:
  TRestartErrorsThread() : TFolderWorker(ThreadCount().RestartErrors) {}

 protected:
  void Execute() override;

 private:
  bool Stopped() { return Terminated() || CheckStopProcess(false, true); }
};

void TRestartErrorsThread::Execute() {
  NameThreadForDebugging("TRestartErrorsThread");
  try {
    TSync& sync = Sync();
    TActiveTasks& active = sync.ActiveTasks;
    const TDateTime now = Now();
    active.lastRestart = now;

    // The entries due, from the last to the first. The tasks are read after
    // the walk: the database ranks before the active-task lists.
    struct TDue {
      int64_t id;
      bool isFile;
    };
    std::vector<TDue> due;
    bool stopped = false;
    active.WalkErrors([&](TSTaskError& e) {
      if (Stopped()) {
        stopped = true;
        return false;
      }
      e.prevText = e.text;
      if (MinutesBetween(e.lastCheck, now) > kRestartErrorsMinutes) due.push_back({e.STask_id, e.isFile});
      return true;
    });
    if (stopped) return;

    std::vector<std::unique_ptr<TSyncTask>> restart;
    for (const TDue& d : due) {
      if (Stopped()) return;
      std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(d.isFile, d.id);
      if (!task) {
        active.DeleteErrorById(d.isFile, d.id);
        continue;
      }
      active.SetErrorChecked(d.isFile, d.id, now);
      if (task->stopType != sstNone) restart.push_back(std::move(task));
    }

    if (!restart.empty()) {
      if (TAccount* account = AccountOrNull(); account && account->LimitStatus) account->LimitStatus->Reset();
      const TFolderWorkerSteps steps = Steps();
      for (const auto& task : restart) {
        steps.StartAnalyze(*task);
        TMyProc::MySleep(50, 50);
      }
    }
    restart.clear();

    while (ThreadCount().AnalyzeSTask.load() > 0 && !Terminated()) TMyProc::MySleep(100, 50);
    active.ShowErrorsInfo();
  } catch (const std::exception& e) {
    LogUnlessSilent("TRestartErrorsThread.Execute", e);
  }
}

// ---- TMoveSFolderThread --------------------------------------------------------------

class TMoveSFolderThread : public TFolderWorker {
 public:
  TMoveSFolderThread() : TFolderWorker(ThreadCount().MoveSFolder) {}

  TSyncFolderPtr SFolder;
  std::string resultText;
  std::string newDir;

 protected:
  void Execute() override;

 private:
  void Move(TSyncFolder& f);
};

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool IsEmptyDir(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && fs::is_empty(path, ec) && !ec;
}

void TMoveSFolderThread::Move(TSyncFolder& f) {
  auto t = Translation();
  const std::string oldPath = f.PCFolder;
  const std::string name = TMyProc::ExtractFileName(oldPath);
  const std::string newPath = TMyProc::ToPath(newDir, name);

  // Paths carry no drive part here: the move is always the same-volume one,
  // and the move itself copies across file systems when it must.
  if (Exists(newPath)) {
    // The folder's own place is never cleared for it.
    bool cleared = false;
    if (newPath != oldPath && IsEmptyDir(newPath))
      cleared = TLocalProc::MyDeleteDir(newPath, static_cast<TSyncFolder*>(nullptr), false).empty() &&
                !Exists(newPath);
    if (!cleared) throw TSyncException(TMyProc::Format2(t->Errors.newFolderExists, {name}));
  }

  f.prevStatus = f.GetStatus();
  f.SetStatus(sfsMoving);
  Pause(f);
  auto restore = [&f] {
    f.SetStatus(f.prevStatus);
    ::Resume(f);
  };
  try {
    while ((f.QueueInProcess || f.CheckHistoryInProcess) && !Terminated()) TMyProc::MySleep(500, 50, false);
    if (Terminated()) throw TEmptyException();
    UnEmbed(f);
    if (!TLocalProc::MyMoveDir3(oldPath, newPath).empty()) {
      if (auto registry = UserInterface()->GetRegistry()) registry->SetSyncFolderPath(f.ID, oldPath);
      throw TMoveFolderException(oldPath);
    }
    std::string error;
    SetPath(f, newPath, error);
    if (!error.empty()) throw TSyncException(error);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TMoveSFolderThread::Execute() {
  NameThreadForDebugging("TMoveSFolderThread");
  try {
    resultText.clear();
    if (!SFolder) throw TSyncException("No synchronised folder to move");
    Move(*SFolder);
  } catch (const std::exception& e) {
    resultText = e.what();
    LogUnlessSilent("TMoveSFolderThread.Execute", e);
  }
}

// Waits (bounded, in real time) until no worker lives.
bool WaitForNoWorkers(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(GWorkersLock);
      if (GWorkers.empty()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (platform::IsMainThread() && !platform::MainQueueShutDown())
      platform::CheckSynchronize(10);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void SetFolderWorkerSteps(TFolderWorkerSteps steps) {
  std::lock_guard<std::mutex> g(GStepsLock);
  GSteps = std::move(steps);
}

void StartCreateSFolder(const std::string& name, const std::string& pcFolder, int64_t id, intptr_t progressHandle,
                        std::function<void(platform::TThread*)> onTerminate) {
  auto* thread = new TCreateSFolderThread();
  thread->name = name;
  thread->pcFolder = pcFolder;
  thread->id = id;
  thread->sourceHandle = progressHandle;
  thread->OnTerminate = std::move(onTerminate);
  try {
    thread->Start();
  } catch (...) {
    delete thread;
    throw;
  }
}

TCreateSFolderResult CreateSFolderResult(platform::TThread* thread) {
  TCreateSFolderResult result;
  if (auto* t = dynamic_cast<TCreateSFolderThread*>(thread)) {
    result.resultText = t->resultText;
    result.SFolder = t->SFolder;
    result.localFolderCreated = t->localFolderCreated;
  }
  return result;
}

void StartCheckSiteHistory(intptr_t handle, std::function<void(platform::TThread*)> onFinished) {
  {
    std::lock_guard<std::mutex> g(GWorkersLock);
    if (TCheckSiteHistoryThread* thread = GHistoryThread) {
      // A pass runs or is about to: it tells its own end.
      if (!thread->AskPass()) return;
      thread->sourceHandle = handle;
      thread->OnFinishedEvent = std::move(onFinished);
      thread->Resume();
      return;
    }
  }
  // Only the main thread asks for passes, so no other request makes a
  // second thread meanwhile.
  auto* thread = new TCheckSiteHistoryThread();
  thread->runManually = false;
  thread->sourceHandle = handle;
  thread->OnFinishedEvent = std::move(onFinished);
  thread->AskPass();
  {
    std::lock_guard<std::mutex> g(GWorkersLock);
    GHistoryThread = thread;
  }
  try {
    thread->Start();
  } catch (...) {
    delete thread;  // its destructor unpublishes it
    throw;
  }
}

void ReleaseCheckSiteHistory() {
  std::lock_guard<std::mutex> g(GWorkersLock);
  if (TCheckSiteHistoryThread* thread = GHistoryThread) {
    GHistoryThread = nullptr;
    thread->Resume();
  }
}

void StartRestartErrors() {
  auto* thread = new TRestartErrorsThread();
  try {
    thread->Start();
  } catch (...) {
    delete thread;
    throw;
  }
}

void StartAnalyzeStep(const TSyncTask& task) { Steps().StartAnalyze(task); }

void StartMoveSFolder(TSyncFolder& folder, const std::string& newDir,
                      std::function<void(platform::TThread*)> onTerminate) {
  auto* thread = new TMoveSFolderThread();
  TSync* sync = SyncOrNull();
  thread->SFolder = sync ? sync->List.GetSFolder(folder.ID) : nullptr;
  thread->newDir = newDir;
  thread->OnTerminate = std::move(onTerminate);
  try {
    thread->Start();
  } catch (...) {
    delete thread;
    throw;
  }
}

std::string MoveSFolderResult(platform::TThread* thread) {
  auto* t = dynamic_cast<TMoveSFolderThread*>(thread);
  return t ? t->resultText : std::string();
}

void StopFolderWorkers() {
  {
    std::lock_guard<std::mutex> g(GWorkersLock);
    for (platform::TThread* t : GWorkers) t->Terminate();
  }
  if (!WaitForNoWorkers(std::chrono::seconds(30)))
    TLog::AddText("Folder workers still running as the engine goes", "StopFolderWorkers");
}

void Move(TSyncFolder& f, const std::string& destination, std::function<void(platform::TThread*)> onTerminate) {
  try {
    StartMoveSFolder(f, destination, std::move(onTerminate));
  } catch (const std::exception& e) {
    TLog::AddException("TSyncFolder.Move", &e);
  }
}
