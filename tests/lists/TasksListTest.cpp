// The tasks windows' logic: the one window per list kind, the rows built
// from snapshots of the engine's lists, failed tasks retried, and many rows
// refreshed while transfers finish beside the fills.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controllers/uTasksController.h"
#include "foundation/uObjects.h"
#include "platform/MainThread.h"
#include "records/uDownloadTask.h"
#include "records/uSyncTask.h"
#include "sync/uActiveTasks.h"
#include "sync/uSync.h"
#include "tests/support/SyncFixture.h"
#include "texts/uTranslation.h"

namespace {

class TFakeTaskForm : public ITaskForm {
 public:
  explicit TFakeTaskForm(TSyncHistoryTaskAction kind) : Kind(kind) {}
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override { ++Shown; }
  void Hide() override {}
  void UpdateList() override {}
  void SetForUpdate() override { ++Marked; }
  TSyncHistoryTaskAction Kind;
  int Shown = 0;
  std::atomic<int> Marked{0};
};

TEST(TasksController, UploadsAndDownloadsShareOneWindowMadeOnFirstUse) {
  std::vector<TFakeTaskForm*> made;
  TTasksController::SetTaskFormFactory([&](TSyncHistoryTaskAction kind) {
    auto f = std::make_unique<TFakeTaskForm>(kind);
    made.push_back(f.get());
    return f;
  });
  {
    TTasksController tasks;
    tasks.UpdateLists();  // no window yet: nothing to mark, nothing made
    EXPECT_TRUE(made.empty());
    ITaskForm* up = tasks.GetTasksForm(shtaUploaded);
    EXPECT_EQ(tasks.GetTasksForm(shtaDownloaded), up);
    ITaskForm* errors = tasks.GetErrorTasks();
    EXPECT_NE(errors, up);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->Kind, shtaDownloaded);
    EXPECT_EQ(made[1]->Kind, shtaNone);
    tasks.UpdateLists();
    EXPECT_EQ(made[0]->Marked, 1);
    EXPECT_EQ(made[1]->Marked, 1);
  }
  TTasksController::SetTaskFormFactory(nullptr);
}

// Records what the logic shows.
class TTaskView : public ITaskListView {
 public:
  void ShowRows(const std::vector<TTaskRow>& rows) override {
    Rows = rows;
    ++Fills;
  }
  void SetUpdateTimerEnabled(bool on) override { Timer = on; }
  void Processing(bool busy) override { Busy = busy; }
  int SelectedRow() override { return Selected; }
  std::vector<TTaskRow> Rows;
  int Fills = 0, Selected = -1;
  bool Timer = false, Busy = false;
};

class TasksListTest : public SyncFixture {
 protected:
  void AddError(int64_t id, const std::string& name, const std::string& text) {
    auto e = std::make_unique<TSTaskError>(name, text);
    e->STask_id = id;
    e->directory = Root();
    e->lastCheck = Now() - 1.0;
    Sync().ActiveTasks.AddError(std::move(e));
  }
  int ErrorCount() { return Sync().ActiveTasks.Error.Count(); }
  // Points the sync task of that id at a new transfer task row of the same
  // id (a new task when there is none); the transfer lists read such pairs.
  void LinkTransfer(TDownloadTask& d) {
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(d.isFile, d.id);
    const bool isNew = !task;
    if (isNew) {
      task = std::make_unique<TSyncTask>();
      task->id = d.id;
      task->isFile = d.isFile;
      task->name = d.name;
      task->directory = Root();
      task->SFolder_id = Folder()->ID;
      task->Action = d.Action;
    }
    task->DTask_id = d.id;
    ASSERT_TRUE(task->Save(0, isNew));
    ASSERT_TRUE(d.Save(ptSync, {}, true));
  }
  // Fills the list and waits for the rows.
  void Fill(TTaskListController& c, TTaskView& view) {
    const int before = view.Fills;
    c.UpdateList();
    ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return view.Fills > before; }, 30000));
  }
};

TEST_F(TasksListTest, ErrorRowsShowTheirTextAndRetryRemovesTasksThatAreGone) {
  const int64_t id = SeedFile("a.txt", "aaa");
  {
    std::unique_ptr<TSyncTask> task = TSyncList::GetSTask(true, id);
    ASSERT_TRUE(task);
    task->stopType = sstError;
    ASSERT_TRUE(task->Save());
  }
  const std::string large = Translation()->Errors.uploadFileLarge;
  AddError(id, "a.txt", large);
  AddError(987654, "gone.txt", "Access denied");

  TTaskView view;
  TTaskListController c(&view);
  c.SetAction(shtaNone);
  c.OnShow();
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return view.Fills == 1; }, 30000));
  EXPECT_FALSE(view.Busy);
  EXPECT_TRUE(view.Timer);
  ASSERT_EQ(view.Rows.size(), 2u);
  EXPECT_EQ(view.Rows[0].Text, "a.txt");
  EXPECT_EQ(view.Rows[0].Size, large + ". " + Translation()->STaskPropertiesForm.buyPremium);
  EXPECT_EQ(view.Rows[0].Picture, tpError);
  EXPECT_EQ(view.Rows[1].Size, "Access denied");

  const TDateTime before = Now();
  c.OnRetryAllClick();
  EXPECT_TRUE(c.NeedUpdate());
  ASSERT_TRUE(platform::ProcessMainQueueUntil([] { return ThreadCount().RetryTask == 0; }, 30000));
  // The record of the task that no longer exists is gone; the stopped task
  // was checked now and analysed again (which may already have cleared it).
  bool goneLeft = false;
  Sync().ActiveTasks.WalkErrors([&](TSTaskError& e) {
    goneLeft = goneLeft || e.STask_id == 987654;
    if (e.STask_id == id) EXPECT_GE(e.lastCheck, before);
    return true;
  });
  EXPECT_FALSE(goneLeft);
  EXPECT_LE(ErrorCount(), 1);
  c.OnTimer();
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return view.Fills == 2; }, 30000));
  for (const TTaskRow& row : view.Rows) EXPECT_NE(row.Name, "gone.txt");
  EXPECT_TRUE(RunUntilIdle());
}

TEST_F(TasksListTest, FailedTransferRowIsStartedAgain) {
  const int64_t id = SeedFile("b.txt", "bbb");
  auto d = std::make_unique<TDownloadTask>();
  d->id = id;
  d->isFile = true;
  d->name = "b.txt";
  d->directory = Root();
  d->Action = staDownload;
  d->FileSize = 3;
  d->Status = dtsError;
  LinkTransfer(*d);

  TTaskView view;
  TTaskListController c(&view);
  c.SetAction(shtaDownloaded);
  Fill(c, view);
  ASSERT_EQ(view.Rows.size(), 1u);
  EXPECT_EQ(view.Rows[0].Picture, tpError);
  EXPECT_EQ(view.Rows[0].Speed, Translation()->TaskHint.Error);
  view.Selected = 0;
  c.OnRestartClick();
  ASSERT_TRUE(platform::ProcessMainQueueUntil([] { return ThreadCount().RetryTask == 0; }, 30000));
  std::unique_ptr<TDownloadTask> after = TSyncList::GetDTask(true, id);
  EXPECT_TRUE(!after || after->Status != dtsError);
}

TEST_F(TasksListTest, TenThousandRowsRefreshWhileTransfersFinish) {
  constexpr int kErrors = 10000, kTransfers = 150;
  for (int i = 0; i < kErrors; ++i) AddError(100000 + i, "e" + std::to_string(i), "failed");
  // Running uploads, each with its row in the database and its shared
  // object in the running list.
  std::vector<std::shared_ptr<TDownloadTask>> running;
  for (int i = 0; i < kTransfers; ++i) {
    auto t = std::make_shared<TDownloadTask>();
    t->id = 500000 + i;
    t->name = "u" + std::to_string(i);
    t->directory = Root();
    t->Action = staUpload;
    t->FileSize = 1000;
    t->Status = dtsLoading;
    t->Elapsed = 10;
    t->TimeNow = Now();
    LinkTransfer(*t);
    ASSERT_TRUE(Sync().ActiveTasks.AddDTask(shtaUploaded, t));
    running.push_back(t);
  }

  // Beside the fills: transfers move on and finish (their objects leave the
  // running list and are freed there), failed records come and go.
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    int i = 0;
    while (!stop) {
      if (!running.empty()) {
        std::shared_ptr<TDownloadTask> t = std::move(running.back());
        running.pop_back();
        {
          TLockGuard g(t->cs, ltLockForWrite);
          t->LoadSize = 1000;
          t->SizeNow += 100;
          t->Status = dtsLoaded;
        }
        Sync().ActiveTasks.DeleteDTaskById(shtaUploaded, true, t->id);
        t.reset();
      }
      Sync().ActiveTasks.DeleteErrorById(true, 100000 + i % kErrors);
      AddError(100000 + i % kErrors, "again", "failed");
      ++i;
      std::this_thread::yield();
    }
  });

  TTaskView errorsView, transfersView;
  TTaskListController errors(&errorsView), transfers(&transfersView);
  errors.SetAction(shtaNone);
  transfers.SetAction(shtaDownloaded);
  for (int round = 0; round < 5; ++round) {
    Fill(errors, errorsView);
    Fill(transfers, transfersView);
    EXPECT_GE(errorsView.Rows.size(), size_t(kErrors - 1));
    EXPECT_LE(errorsView.Rows.size(), size_t(kErrors));
    // At most a hundred transfers and the closing row.
    EXPECT_LE(transfersView.Rows.size(), size_t(TTaskListController::kFillLimit + 1));
  }
  stop = true;
  churn.join();
  Fill(transfers, transfersView);
  ASSERT_FALSE(transfersView.Rows.empty());
  EXPECT_TRUE(transfersView.Rows.back().More);
  EXPECT_EQ(transfersView.Rows[0].Picture, tpUpload);
  Sync().ActiveTasks.ClearLists();
}

}  // namespace
