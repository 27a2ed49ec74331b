// A sync task carrying out its pending action through the scheduler (with
// scripted transfers).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "localdb/uDB.h"
#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "tests/transfer/TransferFixture.h"
#include "sync/uSyncTaskOps.h"

namespace {

std::string Read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A conflict keeps both versions: the local one under the conflicted-copy
// name, the service's one then downloaded under the task's own name.
TEST_F(TransferTest, AConflictedFileKeepsItsLocalVersionAsACopyAndDownloadsTheServiceOne) {
  std::ofstream(FFolder->PCFolder + "/report.txt", std::ios::binary) << "local edit";
  auto task = MakeTask(*FFolder, 40, "report.txt");
  task->Status = stsConflicted;
  task->Action = staNone;
  ASSERT_TRUE(task->Save(SetOf({stpStatus, stpAction})));

  bool handedOn = false;
  OnWorker([&] { handedOn = Synchronize(*task, -1, false); });
  EXPECT_TRUE(handedOn);

  std::vector<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(FFolder->PCFolder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("report (conflicted by ", 0) == 0) copies.push_back(name);
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].substr(copies[0].size() - 5), ").txt");
  EXPECT_EQ(Read(FFolder->PCFolder + "/" + copies[0]), "local edit");
  EXPECT_EQ(Read(FFolder->PCFolder + "/report.txt"), "local edit");
  auto stored = TSyncList::GetSTask(true, 40);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Action, staDownload);
  // The download went through the scheduler and finished the task.
  EXPECT_TRUE(WaitUntil([this] {
    for (const std::string& r : Records())
      if (r == "synced:40") return true;
    return false;
  }));
}

}  // namespace
