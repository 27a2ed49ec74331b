// A fault of one item (the disk full as its download writes, the service
// refusing its upload) stays that item's: the others sync on, the item is
// kept aside with its error and nothing recorded as done, and once the fault
// is gone, trying the item again brings both sides into step.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "sync/uSyncAnalysis.h"
#include "tests/support/SyncFixture.h"

namespace {

class OneItemFaultTest : public SyncFixture {};

TEST_F(OneItemFaultTest, OneItemsFaultLeavesTheOthersSyncingAndTheItemFollowsWhenTriedAgain) {
  struct TCase {
    const char* what;
    TSide side;  // where the three new files are written
    std::function<void(const std::string&)> fault;
    TSyncErrorType error;  // setNone: the error's text tells it
  };
  const TCase cases[] = {
      {"a full disk as one download writes", There,
       [this](const std::string& rel) { FailWriting(rel, ENOSPC); }, setLocalFreeSpace},
      {"the service refusing one upload", Here,
       [this](const std::string& rel) { RefuseOnService(rel, "Internal error"); }, setNone},
  };
  Start();
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "case" + std::to_string(++n);
    MakeDirOn(c.side, dir);
    ASSERT_TRUE(Synced());
    const std::string failing = dir + "/b.txt";
    c.fault(failing);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteOn(c.side, dir + "/" + name, std::string("new ") + name);
    ASSERT_TRUE(RunUntilIdle());

    for (const char* other : {"/a.txt", "/c.txt"}) {
      EXPECT_EQ(ReadLocal(dir + other), std::string("new ") + (other + 1));
      EXPECT_GT(RemoteId(dir + other), 0);
    }
    EXPECT_EQ(c.side == Here, !ReadLocal(failing).empty());
    EXPECT_EQ(c.side == There, RemoteId(failing) > 0);
    std::unique_ptr<TSyncTask> task = Sync().List.GetSTask("b.txt", LocalPath(dir), true, satBoth);
    ASSERT_TRUE(task);
    EXPECT_NE(stsSynced, task->Status);
    EXPECT_EQ(sstError, task->stopType);
    EXPECT_EQ(c.error, task->FErrorType);
    if (c.error == setNone) {
      EXPECT_NE("", task->FErrorText);
    }

    ClearFaults();
    StartAnalyze(*task);
    EXPECT_TRUE(Synced());
    EXPECT_EQ("new b.txt", ReadLocal(failing));
  }
}

}  // namespace
