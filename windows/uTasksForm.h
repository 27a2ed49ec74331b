// TfTasks: the window of one kind of task list: the active transfers
// (uploads and downloads with size, progress and speed), the failed tasks
// (with their error), or the moving tasks. Its rows are filled on a worker
// and refilled on a 500 ms timer when the list was marked for update. The
// tasks controller makes one per kind and keeps it; closing only hides it.
//
// Threading: main thread only, except SetForUpdate (any thread).
#pragma once

#include <QWidget>

#include <memory>

#include "controllers/uTasksController.h"

class QAction;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class TWindowMessages;

class TfTasks : public QWidget, public ITaskForm, public ITaskListView {
 public:
  explicit TfTasks(QWidget* parent = nullptr);
  ~TfTasks() override;

  // Stores the kind and titles the window.
  void SetAction(TSyncHistoryTaskAction kind);
  TTaskListController& Logic() { return *FLogic; }
  void SetTranslation();
  void SetFonts();

  // ---- ITaskForm
  void Close() override { close(); }
  int ShowModal() override;
  void Show() override;
  void Hide() override { hide(); }
  void UpdateList() override { FLogic->UpdateList(); }
  void SetForUpdate() override { FLogic->SetForUpdate(); }
  // ---- ITaskListView
  void ShowRows(const std::vector<TTaskRow>& rows) override;
  void SetUpdateTimerEnabled(bool on) override;
  void Processing(bool busy) override;
  int SelectedRow() override;

  // For pictures and tests: showing the window does not fill it.
  bool FillOnShow = true;

  QListWidget* tvTasks = nullptr;
  QMenu* pmTasks = nullptr;
  QAction* miRestart = nullptr;
  QAction* miRetryAll = nullptr;
  QAction* miOpenFolder = nullptr;
  QPushButton* bOK = nullptr;
  QTimer* tmrUpdateList = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<TTaskListController> FLogic;
  std::unique_ptr<TWindowMessages> FMessages;
};
