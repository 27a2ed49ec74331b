// Downloads queued to the sync scheduler and run by their file threads
// against the stand-in, with the maker the transfer engine installs: a
// finished one is in place and its task gone; one whose replies stay
// spoiled ends failed, with no file.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/uObjects.h"
#include "tests/download/DownloadFixture.h"
#include "transfer/uDownloadTaskOps.h"

namespace {

using fakeservice::TDownloadFault;

class ScheduledDownloadTest : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    if (HasFatalFailure()) return;
    Sync().Process->DownloadFinishedQueue().SetSender([this](int64_t id) {
      std::lock_guard<std::mutex> g(FLock);
      FFinished.push_back(id);
    });
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return ThreadCount().DownloadFile == 0 && ThreadCount().SyncProcess == 0; }));
    Sync().Process->DownloadFinishedQueue().WaitIdle();
    DownloadFixture::TearDown();
  }

  // Waits (real time, at most 60 s) until the condition holds.
  static bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // A new service file whose transfer task is started as the sync task
  // starts it: from stopped to ready, for the scheduler to take.
  int64_t Queue(const std::string& name, const std::string& content) {
    auto task = NewDownload(name, content);
    task->Status = dtsStoped;
    StartDTask(*task, ptSync);
    return task->id;
  }
  static int RowStatus(int64_t id) {
    auto row = DB().GetDTaskById(id, true);
    return row ? static_cast<int>(row->Status.load()) : -1;
  }
  // The scheduler has ended with nothing running and no restart planned.
  static bool SchedulerDone() {
    TSyncProcess& p = *Sync().Process;
    return !p.GetActive() && ThreadCount().SyncProcess == 0 && ThreadCount().DownloadFile == 0 &&
           p.PlannedRetries() == 0;
  }
  std::vector<int64_t> Finished() {
    std::lock_guard<std::mutex> g(FLock);
    return FFinished;
  }

  std::mutex FLock;
  std::vector<int64_t> FFinished;  // guarded by FLock
};

TEST_F(ScheduledDownloadTest, AQueuedDownloadEndsInPlaceAndFinished) {
  // Three segments, so the process's slots are taken and given back.
  const std::string content = RandomBytes(2 * TLoadOptMan::MiB5 + 77, 41);
  const int64_t id = Queue("queued.bin", content);
  ASSERT_TRUE(WaitUntil([&] { return RowStatus(id) == -1 && SchedulerDone(); }));
  EXPECT_TRUE(ReadFile(FFolder->PCFolder + "/queued.bin") == content) << "content differs";
  EXPECT_EQ(PartFiles(), 0u);
  EXPECT_EQ(SegmentRows(id), 0);
  ASSERT_TRUE(WaitUntil([&] { return Finished() == std::vector<int64_t>{id}; }));
  ASSERT_EQ(1, Sync().History.Tasks.Count());
  EXPECT_EQ("queued.bin", Sync().History.Tasks.GetItems(0)->name);
  EXPECT_EQ(shtaDownloaded, Sync().History.Tasks.GetItems(0)->Action);
  // The bytes were counted by the sync process, and its slots are free.
  EXPECT_EQ(static_cast<int64_t>(content.size()), Sync().Process->DLoadSize.load());
  EXPECT_EQ(0, Sync().Process->DSegmentsInLoad.load());
  EXPECT_EQ(0, Sync().Process->busyDJobs.load());
  EXPECT_EQ(0, Sync().ActiveTasks.DActive.Count());
}

TEST_F(ScheduledDownloadTest, RepliesThatStaySpoiledLeaveTheTaskFailed) {
  Options().Download.RetriesNumber = 2;
  FSoap.SetDownloadFault({TDownloadFault::LongBody, -1});
  const int64_t id = Queue("spoiled.bin", RandomBytes(1 << 20, 42));
  // The third failure excludes the sync task, which drops its transfer task.
  auto excluded = [&] {
    auto stask = TSyncList::GetSTask(true, id);
    return stask && stask->stopType == sstError;
  };
  ASSERT_TRUE(WaitUntil([&] { return excluded() && RowStatus(id) == -1 && SchedulerDone(); }));
  const std::string text = TSyncList::GetSTask(true, id)->FErrorText;
  EXPECT_NE(text.find("Wrong file received"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(FFolder->PCFolder + "/spoiled.bin"));
  EXPECT_TRUE(Finished().empty());
  EXPECT_EQ(0, Sync().History.Tasks.Count());
  EXPECT_EQ(0, Sync().Process->DSegmentsInLoad.load());
  EXPECT_EQ(0, Sync().Process->busyDJobs.load());
  FSoap.SetDownloadFault({});
}

}  // namespace
