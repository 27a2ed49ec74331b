// The folder's copy of its root task is read and dropped by several
// threads at once: the folder monitor at the end of a pass, and an analysis
// that saves the root task inside a database transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "localdb/uDB.h"
#include "records/uModelServices.h"
#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "tests/support/CallPatches.h"
#include "tests/support/SyncFixture.h"

namespace {

using RootTaskLockTest = SyncFixture;

// The fault: the reader held the folder's lock while it waited for the
// database, which a transaction that was saving the root task held while it
// waited for the folder's lock; neither thread went on.
TEST_F(RootTaskLockTest, ReadingTheRootWhileATransactionSavesItGoesOn) {
  auto rows = std::make_unique<TRowsPatch>();
  std::atomic<bool> reading{false}, read{false}, saved{false};
  rows->OnReadSTask = [&, &patch = *rows](bool isFile, int64_t id) {
    reading = true;
    return patch.Prev().ReadSTask(isFile, id);
  };
  Folder()->UpdateRootSTask();  // no copy kept: the next GetRoot reads
  std::thread worker([&] {
    TDBTransaction tx;  // holds the database until its end
    std::thread reader([&] {
      Folder()->GetRoot();
      read = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reading && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::unique_ptr<TSyncTask> root = TSyncList::GetSTask(false, Folder()->ID);
    root->Save(SetOf({stpStatus}));  // drops the folder's copy
    tx.Commit();
    saved = true;
    reader.join();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(saved && read) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  rows.reset();
  if (!(saved && read)) {
    ADD_FAILURE() << "the save and the read wait for each other";
    std::_Exit(1);  // the two threads never end
  }
  worker.join();
  EXPECT_TRUE(Folder()->GetRoot());
}

}  // namespace
