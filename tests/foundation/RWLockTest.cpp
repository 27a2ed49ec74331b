/*
 * Drives one reader-writer lock from several threads and checks who gets in, who is held back and
 * in which order. A held thread cannot report on itself, so the tests combine two signals: a flag
 * the thread sets right after Enter, polled by Eventually, and the lock's own count of held
 * threads, polled by Blocked. Waiting on that count before the next step fixes the order of
 * arrival, which makes a check that a flag is still false meaningful.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/uRWLock.h"

using namespace std::chrono_literals;

namespace {

// Waits (briefly) until the flag turns true; false when it did not.
bool Eventually(const std::atomic<bool>& flag) {
  // At least two seconds in all (2000 rounds of 1 ms). The return reads the flag afresh, so one
  // set during the last sleep still counts.
  for (int i = 0; i < 2000 && !flag; ++i) std::this_thread::sleep_for(1ms);
  return flag;
}

// Waits (briefly) until `count` threads are held at the lock and not woken
// since: a thread that wrongly gets through never counts.
bool Blocked(TMyCriticalSection& cs, int count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The count must match exactly: with 1 expected and 2 threads held, this waits out the deadline
  // and gives false.
  while (cs.TEST_Blocked() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(RWLock, WriteThenReadOnOneThreadIsReentrant) {
  TMyCriticalSection cs;
  cs.Enter(ltLockForWrite);
  // The thread already holds the write entry, so a lock that did not recognise its owner would
  // hang here.
  cs.Enter(ltLockForRead);
  cs.Enter(ltLockForWrite);
  cs.Leave(ltLockForWrite);
  cs.Leave(ltLockForRead);
  cs.Leave(ltLockForWrite);
  // The other thread can enter only if the three calls to Leave have undone all three entries.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    cs.Enter(ltLockForWrite);
    entered = true;
    cs.Leave(ltLockForWrite);
  });
  EXPECT_TRUE(Eventually(entered));
  other.join();
}

TEST(RWLock, ReaderAfterAWaitingWriterWaitsForIt) {
  TMyCriticalSection cs;
  cs.Enter(ltLockForRead);  // A
  std::atomic<bool> writerIn{false}, writerOut{false}, readerIn{false};
  std::atomic<bool> readerSawWriterDone{false};
  std::thread writer([&] {  // B
    cs.Enter(ltLockForWrite);
    writerIn = true;
    // Leaves time between the two flags, so a reader let in beside the writer would find writerOut
    // still false.
    std::this_thread::sleep_for(5ms);
    writerOut = true;
    cs.Leave(ltLockForWrite);
  });
  // Must come before the reader is started: it proves that B queued first.
  EXPECT_TRUE(Blocked(cs, 1));
  EXPECT_FALSE(writerIn);
  std::thread reader([&] {  // C arrives while A still reads
    cs.Enter(ltLockForRead);
    readerSawWriterDone = writerOut.load();
    readerIn = true;
    cs.Leave(ltLockForRead);
  });
  EXPECT_TRUE(Blocked(cs, 2));
  // Read access alone would be compatible with A, so C is held here only because of the waiting B.
  EXPECT_FALSE(readerIn);
  EXPECT_FALSE(writerIn);
  cs.Leave(ltLockForRead);  // A leaves: B, then C
  writer.join();
  reader.join();
  EXPECT_TRUE(readerSawWriterDone);
}

TEST(RWLock, WriterWaitsUntilEveryEntryIsLeft) {
  TMyCriticalSection cs;
  cs.Enter(ltLockForRead);
  cs.Enter(ltLockForRead);
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    cs.Enter(ltLockForWrite);
    writerIn = true;
    cs.Leave(ltLockForWrite);
  });
  // Takes back one of two entries. Whether the writer arrives before or after this, one read entry
  // remains and holds it.
  cs.Leave(ltLockForRead);
  EXPECT_TRUE(Blocked(cs, 1));
  EXPECT_FALSE(writerIn);
  cs.Leave(ltLockForRead);
  EXPECT_TRUE(Eventually(writerIn));
  writer.join();
}

TEST(RWLock, ReadersTogether) {
  TMyCriticalSection cs;
  cs.Enter(ltLockForRead);
  std::atomic<bool> in{false};
  std::thread r([&] {
    cs.Enter(ltLockForRead);
    in = true;
    cs.Leave(ltLockForRead);
  });
  // The main thread still holds its read entry here, so the flag can turn true only if both
  // readers are in together.
  EXPECT_TRUE(Eventually(in));
  r.join();
  cs.Leave(ltLockForRead);
}

TEST(RWLock, LeaveWithoutEntryAndUnknownModeChangeNothing) {
  TMyCriticalSection cs;
  std::thread stranger([&] { cs.Leave(ltLockForWrite); });
  stranger.join();
  cs.Enter(7);  // not a lock type: takes nothing
  cs.Enter(ltLockForRead);
  std::thread stranger2([&] { cs.Leave(ltLockForRead); });  // not its entry
  stranger2.join();
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    cs.Enter(ltLockForWrite);
    writerIn = true;
    cs.Leave(ltLockForWrite);
  });
  // Had either stranger removed our read entry, the writer would get through and this count would
  // not be reached.
  EXPECT_TRUE(Blocked(cs, 1));
  EXPECT_FALSE(writerIn);  // our read still holds
  cs.Leave(ltLockForRead);
  // One Leave is enough to let the writer in, which also shows that the unknown mode left no entry
  // behind.
  EXPECT_TRUE(Eventually(writerIn));
  writer.join();
}

TEST(RWLock, UpgradeOfTheFirstReaderWaitsForLaterReaders) {
  TMyCriticalSection cs;
  cs.Enter(ltLockForRead);  // our node is first
  std::atomic<bool> otherReading{false}, release{false}, upgraded{false};
  std::thread other([&] {
    cs.Enter(ltLockForRead);
    otherReading = true;
    while (!release) std::this_thread::sleep_for(1ms);
    cs.Leave(ltLockForRead);
  });
  // The second reader must be in before the upgrade starts, or the upgrade would have nobody to
  // wait for.
  ASSERT_TRUE(Eventually(otherReading));
  std::thread releaser([&] {
    // The one held thread is the main thread, stuck in its upgrade below. That is why a separate
    // thread has to do the releasing.
    EXPECT_TRUE(Blocked(cs, 1));
    EXPECT_FALSE(upgraded);  // no write under another thread's read
    // Reached even when a check above fails, since EXPECT goes on; otherwise the main thread and
    // the other reader would wait for ever.
    release = true;
  });
  cs.Enter(ltLockForWrite);
  upgraded = true;
  cs.Leave(ltLockForWrite);
  cs.Leave(ltLockForRead);
  releaser.join();
  other.join();
}

TEST(RWLock, MutualExclusionUnderContention) {
  TMyCriticalSection cs;
  // A plain int on purpose: only the lock keeps the increments apart, and a lost one shows as a
  // total below 4 * 2000 = 8000.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // The guard lives for one round, so the threads compete for the lock anew at each
        // increment.
        TLockGuard g(cs, ltLockForWrite);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
}
