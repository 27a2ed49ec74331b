// The folder workers: the threads that do the long work on synchronised
// folders away from the main thread.
//
//   TCreateSFolderThread     creates a synchronised folder for the login
//                            wizard (TSyncList::CreateSFolder, the
//                            asynchronous form).
//   TCheckSiteHistoryThread  the change-history thread: each request runs one
//                            pass over the folders (existence, the service's
//                            change history, the start of pending transfers)
//                            and then it waits for the next request
//                            (TSyncList::CheckSiteHistory).
//   TRestartErrorsThread     restarts the sync tasks that failed more than 20
//                            minutes ago (TActiveTasks::RestartErrors).
//   TMoveSFolderThread       moves a folder's local folder to another place
//                            (TSyncFolder::Move).
//
// Every worker counts itself in its thread counter while it lives and frees
// itself when done; its end handler runs on the main thread first. The engine
// stops them all before it goes (StopFolderWorkers).
//
// Threading: the starters are called on the main thread (the timer tick, the
// windows); the history thread's end-of-pass handler runs there too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TSyncFolder;
class TSyncTask;
struct TModelServices;
namespace platform {
class TThread;
}

// The steps the workers call outside themselves; a test replaces them with
// SetFolderWorkerSteps (an empty member stands for the engine's own).
struct TFolderWorkerSteps {
  // One folder's change-history pass (CheckFolderHistory); its change flag
  // is not used by the history thread.
  std::function<bool(TSyncFolder&, bool& changed)> CheckHistory;
  // Starts the analysis of a failed task (StartAnalyze).
  std::function<void(const TSyncTask&)> StartAnalyze;
};
void SetFolderWorkerSteps(TFolderWorkerSteps steps);

// Starts a TCreateSFolderThread. The end handler (main thread) reads the
// thread's outcome with CreateSFolderResult.
void StartCreateSFolder(const std::string& name, const std::string& pcFolder, int64_t id, intptr_t progressHandle,
                        std::function<void(platform::TThread*)> onTerminate);
struct TCreateSFolderResult {
  std::string resultText;  // empty on success
  std::shared_ptr<TSyncFolder> SFolder;  // none on failure
  bool localFolderCreated = false;
};
// The outcome of a creation thread; empty for any other thread.
TCreateSFolderResult CreateSFolderResult(platform::TThread* thread);

// Starts or resumes the change-history pass. A request while a pass runs is
// dropped: that pass ends with its own handler.
void StartCheckSiteHistory(intptr_t handle, std::function<void(platform::TThread*)> onFinished);

// At the program's stop: wakes the change-history thread, if one lives, so
// that it sees the stop flag and ends (it frees itself), and forgets it; the
// next request makes a new thread.
void ReleaseCheckSiteHistory();

// Starts a TRestartErrorsThread unless one lives.
void StartRestartErrors();
// Starts the analysis of a failed task, through the test's step when set.
void StartAnalyzeStep(const TSyncTask& task);

// Starts a TMoveSFolderThread for the folder. The end handler (main thread)
// reads the error text with MoveSFolderResult (empty on success).
void StartMoveSFolder(TSyncFolder& folder, const std::string& newDir,
                      std::function<void(platform::TThread*)> onTerminate);
std::string MoveSFolderResult(platform::TThread* thread);

// Asks every folder worker to stop and waits for them (bounded); on the main
// thread it runs queued main-thread work meanwhile. Called when the engine
// goes.
void StopFolderWorkers();

