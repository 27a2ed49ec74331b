// The tasks windows: one window per kind of task list (the active
// transfers, the failed tasks, the moving tasks), made on first use and kept
// until the program ends.
//
// TTasksController keeps the windows and tells them when their lists have
// changed. TTaskListController is the logic of one window: it fills the
// rows on a worker from snapshots of the engine's lists, refreshes them on
// the window's timer when marked, and retries failed tasks.
//
// The rows are plain copies: a live transfer or error record is read under
// its list's lock (and a transfer's own lock) on the worker and never
// afterwards, so a row never points at a task that a worker may free.
//
// Threading: UpdateLists and SetForUpdate may be called from any thread
// (they set a flag); everything else runs on the main thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controllers/uMainController.h"  // IForm
#include "foundation/uIgnoreEvents.h"     // TSyncHistoryTaskAction

// A tasks window as the tasks controller sees it.
class ITaskForm : public IForm {
 public:
  // Refills the list now.
  virtual void UpdateList() = 0;
  // Marks the list for refilling at the window's next timer tick; any thread.
  virtual void SetForUpdate() = 0;
};

// Makes the window of a kind; installed by the window layer.
using TTaskFormFactory = std::function<std::unique_ptr<ITaskForm>(TSyncHistoryTaskAction kind)>;

class TTasksController {
 public:
  TTasksController() = default;
  virtual ~TTasksController();
  TTasksController(const TTasksController&) = delete;
  TTasksController& operator=(const TTasksController&) = delete;

  // Marks every window made so far for refilling; any thread.
  virtual void UpdateLists();
  // The window of the kind, made when missing (none without a factory).
  // Uploads and downloads share one window (shtaDownloaded); shtaNone is
  // the window of the failed tasks.
  virtual ITaskForm* GetTasksForm(TSyncHistoryTaskAction kind);
  ITaskForm* GetDownloadTasks() { return GetTasksForm(shtaDownloaded); }
  ITaskForm* GetUploadTasks() { return GetTasksForm(shtaDownloaded); }
  ITaskForm* GetErrorTasks() { return GetTasksForm(shtaNone); }
  // Frees the windows (before the window system goes).
  void FreeForms();

  static void SetTaskFormFactory(TTaskFormFactory factory);

 private:
  std::unique_ptr<ITaskForm> CreateTasksForm(TSyncHistoryTaskAction kind);

  std::mutex FLock;
  // Guarded by FLock; indexed by kind.
  std::array<std::unique_ptr<ITaskForm>, shtaRestored + 1> FTaskFormList;
};

// ---- one window's rows

// Row pictures.
enum TTaskPicture : int { tpNone = 0, tpBusy = 1, tpWaiting = 2, tpError = 3, tpUpload = 7, tpDownload = 8 };

// One row of a tasks window: what it shows and whose it is.
struct TTaskRow {
  std::string Text, Size, Percent, Speed;
  TTaskPicture Picture = tpNone;
  // The closing "..." row: more tasks than one fill reads.
  bool More = false;
  // Whose row: a failed task's record (the sync task's id), or a transfer
  // task (its id); both with the item's folder and name.
  bool IsError = false;
  int64_t Id = 0;
  bool IsFile = true;
  std::string Directory, Name;
};

// What the logic asks of a tasks window.
class ITaskListView {
 public:
  virtual ~ITaskListView() = default;
  // Rebuilds the rows, in order.
  virtual void ShowRows(const std::vector<TTaskRow>& rows) = 0;
  virtual void SetUpdateTimerEnabled(bool on) = 0;
  // Disables the list and the retry commands while busy.
  virtual void Processing(bool busy) = 0;
  // The selected row's index; -1 for none.
  virtual int SelectedRow() = 0;
};

class TTaskListController {
 public:
  // The most transfer tasks one fill reads.
  static constexpr int kFillLimit = 100;

  explicit TTaskListController(ITaskListView* view);
  ~TTaskListController();
  TTaskListController(const TTaskListController&) = delete;
  TTaskListController& operator=(const TTaskListController&) = delete;

  // The kind of list; a change forgets the rows.
  void SetAction(TSyncHistoryTaskAction kind);
  TSyncHistoryTaskAction Action() const { return FAction; }
  static bool IsTransferKind(TSyncHistoryTaskAction kind) { return kind == shtaUploaded || kind == shtaDownloaded; }

  // ---- events of the window
  void OnShow();
  void OnClose();
  void OnTimer();
  void OnRestartClick();
  void OnRetryAllClick();
  void OnOpenFolderClick();

  // Any thread.
  void SetForUpdate() { FNeedUpdateList = true; }
  bool NeedUpdate() const { return FNeedUpdateList; }
  // Starts a fill on a worker.
  void UpdateList();
  // Takes the rows of a fill (main thread).
  void FillList(std::vector<TTaskRow> rows);
  void Processing(bool busy);

  const std::vector<TTaskRow>& Rows() const { return FRows; }
  bool MoreTasksExists = true;
  bool ProcessingFlag = false;

  // ---- the work of the workers, public for tests
  // The rows of the kind from snapshots of the engine's lists; `stale` is
  // set when a row's transfer has ended meanwhile (the list wants a refill).
  static std::vector<TTaskRow> BuildRows(TSyncHistoryTaskAction kind, bool& stale);
  // Retries the row's task: a failed task gone from the database leaves the
  // failed list; one stopped after its failures is analysed again; a failed
  // transfer (of the task, or the row's own) is started again.
  static void RetryTask(const TTaskRow& row);

 private:
  using TLife = std::weak_ptr<TTaskListController*>;
  const TTaskRow* Selected();
  void StartRetry(const TTaskRow& row);

  ITaskListView* FView;
  TSyncHistoryTaskAction FAction = shtaNone;
  std::atomic<bool> FNeedUpdateList{false};
  bool FClosed = false;
  std::vector<TTaskRow> FRows;
  std::shared_ptr<TTaskListController*> FLife;
};
