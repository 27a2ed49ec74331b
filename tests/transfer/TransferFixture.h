// A signed-in run with the sync engine, one synchronised folder, simulated
// time and scripted file transfers: each transfer succeeds, fails, stalls
// until its task is stopped, hangs until the test lets it go, or stops its
// own task, as the script says for its task id. The lock order is checked
// throughout and every violation fails the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/uLockOrder.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "model/uUserOptions.h"
#include "platform/Clock.h"
#include "records/uModelServices.h"
#include "service/uIdHTTPEx.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "transfer/uFileThread.h"
#include "transfer/uLoadOptMan.h"
#include "transfer/uLoadProcess.h"
#include "transfer/uDownloadTaskOps.h"
#include "sync/uEngineStandIns.h"

enum class TScripted { Succeed, Fail, NetworkFail, Stall, Hang, StopItself };

class TTransferScript {
 public:
  void Set(int64_t id, std::vector<TScripted> runs) {
    std::lock_guard<std::mutex> g(FLock);
    FRuns[id] = std::move(runs);
  }
  // The next behaviour of the task (the last one repeats; Succeed by
  // default).
  TScripted Next(int64_t id) {
    std::lock_guard<std::mutex> g(FLock);
    ++FCalls[id];
    auto it = FRuns.find(id);
    if (it == FRuns.end() || it->second.empty()) return TScripted::Succeed;
    TScripted k = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return k;
  }
  int Calls(int64_t id) {
    std::lock_guard<std::mutex> g(FLock);
    return FCalls[id];
  }
  // Lets every hanging or stalled transfer go.
  void ReleaseAll() {
    std::lock_guard<std::mutex> g(FLock);
    FReleased = true;
    FChanged.notify_all();
  }
  // Waits (real time, bounded) until released or `stop` holds.
  void Hold(const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> g(FLock);
    while (!FReleased && !(stop && stop())) FChanged.wait_for(g, std::chrono::milliseconds(2));
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::map<int64_t, std::vector<TScripted>> FRuns;
  std::map<int64_t, int> FCalls;
  bool FReleased = false;
};

class TScriptedTransfer : public IFileTransfer {
 public:
  explicit TScriptedTransfer(TTransferScript& script) : FScript(script) {}
  void Run(TFileThread& thread) override {
    TDownloadTask& task = thread.Task();
    switch (FScript.Next(task.id)) {
      case TScripted::Succeed:
        if (task.Action == staUpload) task.UploadId = 0;
        return;
      case TScripted::Fail:
        throw TUploadException("segment refused");
      case TScripted::NetworkFail:
        throw EIdSocketError("connection reset");
      case TScripted::Stall:
        FScript.Hold([&] { return task.Stopped(); });
        return;
      case TScripted::Hang:
        FScript.Hold(nullptr);
        return;
      case TScripted::StopItself:
        StopDTask(task, thread.ProcessType());
        return;
    }
  }

 private:
  TTransferScript& FScript;
};

class TransferTest : public SyncModelTest {
 protected:
  void SetUp() override {
    SyncModelTest::SetUp();
    Runtime().Options.Set(std::make_unique<TUserOptions>());
    FWasChecking = LockOrderChecking();
    SetLockOrderChecking(true);
    SetLockOrderViolationHandler([this](const std::string& text) {
      std::lock_guard<std::mutex> g(FViolationLock);
      FViolations.push_back(text);
    });
    SetFileTransferMaker([this](const TDownloadTask&, TProcessType) {
      return std::make_unique<TScriptedTransfer>(FScript);
    });
    // Recorded sync-task consequences (the engine's parts for them are
    // built elsewhere).
    auto& h = TEST_EngineStandIns();
    h.SetSynced = [this](TSyncTask& t, bool) { Record("synced", t.id); };
    h.SetDoNotSync = [this](TSyncTask& t, TSyncStopType stop, TSyncErrorType, const std::string&, bool, bool,
                            bool) {
      t.stopType = stop == sstNone ? sstError : stop;
      t.Save(SetOf({stpStopType}));
      Record("excluded", t.id);
      return true;
    };
    h.CheckIfReadOnly = [](TSyncTask&) {};
    h.CheckIfDirSynced = [this](TSyncTask& t, bool) { Record("dirsynced", t.id); };
    h.SetId = [](TSyncTask& t, int64_t id) { t.id = id; };
    h.AddActiveStatus = [](TSyncTask&, bool, TSyncHistoryTaskAction, bool) {};
    h.CancelUpdate = [this](TSyncTask& t) { Record("cancelupdate", t.id); };
    Sync().Process->CancelUploadFileQueue().SetSender([this](int64_t id) { Record("cancel", id); });
    Sync().Process->DownloadFinishedQueue().SetSender([this](int64_t id) { Record("finished", id); });
    FFolder = MakeFolder(100, "Sync", sfsSynced);
  }

  void TearDown() override {
    FScript.ReleaseAll();
    EXPECT_TRUE(WaitUntil([] {
      return ThreadCount().UploadFile == 0 && ThreadCount().DownloadFile == 0 && ThreadCount().SyncProcess == 0;
    }));
    if (TSync* sync = SyncOrNull()) {
      sync->Process->CancelUploadFileQueue().WaitIdle();
      sync->Process->DownloadFinishedQueue().WaitIdle();
    }
    SetFileTransferMaker(nullptr);
    TEST_ResetEngineStandIns();
    EXPECT_TRUE(Violations().empty()) << (Violations().empty() ? "" : Violations().front());
    SetLockOrderViolationHandler(nullptr);
    SetLockOrderChecking(FWasChecking);
    SyncModelTest::TearDown();
  }

  // Waits (real time, at most 20 s) until the condition holds.
  static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // A sync task of the folder waiting for its transfer task (same id),
  // which is stored stopped, as the sync task makes it.
  std::unique_ptr<TDownloadTask> MakeTransfer(int64_t id, TSyncTaskAction action, bool isFile = true,
                                              int64_t size = 1000) {
    auto st = MakeTask(*FFolder, id, "file" + std::to_string(id) + ".bin", isFile);
    st->Status = stsNew;
    st->Action = action;
    st->DTask_id = id;
    EXPECT_TRUE(st->Save(SetOf({stpStatus, stpAction, stpDTaskId})));
    auto t = std::make_unique<TDownloadTask>();
    t->id = id;
    t->isFile = isFile;
    t->name = st->name;
    t->directory = FFolder->PCFolder;
    t->Action = action;
    t->FileSize = size;
    t->parentID = FFolder->ID;
    t->Status = dtsStoped;
    EXPECT_TRUE(t->Save(ptSync, {}, true));
    return t;
  }

  // The stored status of a transfer task; -1 when its row is gone.
  static int RowStatus(int64_t id, bool isFile = true) {
    auto row = DB().GetDTaskById(id, isFile);
    return row ? static_cast<int>(row->Status.load()) : -1;
  }

  void Record(const std::string& what, int64_t id) {
    std::lock_guard<std::mutex> g(FRecordLock);
    FRecords.push_back(what + ":" + std::to_string(id));
  }
  std::vector<std::string> Records() {
    std::lock_guard<std::mutex> g(FRecordLock);
    return FRecords;
  }
  size_t CountRecords(const std::string& entry) {
    size_t n = 0;
    for (const auto& r : Records())
      if (r == entry) ++n;
    return n;
  }
  std::vector<std::string> Violations() {
    std::lock_guard<std::mutex> g(FViolationLock);
    return FViolations;
  }

  TTransferScript FScript;
  std::shared_ptr<TSyncFolder> FFolder;
  bool FWasChecking = false;
  std::mutex FViolationLock;
  std::vector<std::string> FViolations;
  std::mutex FRecordLock;
  std::vector<std::string> FRecords;
};
