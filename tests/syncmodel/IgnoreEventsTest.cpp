// The program's own file events: each expected event is consumed by exactly
// one report, also when two threads report it at once, and one that never
// came is dropped after five minutes, so a later report is the user's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/uIgnoreEvents.h"
#include "platform/Clock.h"
#include "tests/support/RuntimeFixture.h"

namespace {

class IgnoreEventsTest : public RuntimeFixture {};

}  // namespace

TEST_F(IgnoreEventsTest, EachExpectedEventIsConsumedOnce) {
  TIgnoreEvents events;
  events.AddEvent("/a/X.txt", shtaDeleted);
  events.AddEvent("/a/X.txt", shtaDeleted);
  events.AddEvent("/a/new", shtaAdded);
  EXPECT_FALSE(events.DeleteEvent("/a/X.txt", shtaAdded)) << "another kind of change is the user's";
  EXPECT_FALSE(events.DeleteEvent("/a/x.txt", shtaDeleted, true)) << "exactly: another spelling is another path";
  EXPECT_TRUE(events.DeleteEvent("/a/x.txt", shtaDeleted)) << "paths compare without regard to case";
  EXPECT_TRUE(events.DeleteEvent("/A/X.TXT", shtaDeleted)) << "registered twice, consumed twice";
  EXPECT_FALSE(events.DeleteEvent("/a/X.txt", shtaDeleted));
  EXPECT_TRUE(events.DeleteEvent("/a/new", shtaAdded));
  EXPECT_EQ(0, events.Count());
}

TEST_F(IgnoreEventsTest, TwoThreadsReportingOneEventConsumeItOnce) {
  constexpr int kRounds = 200;
  TIgnoreEvents events;
  for (int round = 0; round < kRounds; ++round) {
    events.AddEvent("/f/" + std::to_string(round), shtaUpdated);
    std::atomic<int> consumed{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([&, round] {
        while (!go) std::this_thread::yield();
        if (events.DeleteEvent("/f/" + std::to_string(round), shtaUpdated)) ++consumed;
      });
    go = true;
    for (auto& t : threads) t.join();
    ASSERT_EQ(1, consumed.load()) << "round " << round;
  }
}

TEST_F(IgnoreEventsTest, AnEventThatNeverCameIsDroppedAfterFiveMinutes) {
  platform::TScopedFakeClock clock;
  TIgnoreEvents events;
  events.AddEvent("/a/kept", shtaAdded);
  events.AddEvent("/a/stale", shtaAdded);
  clock->Advance(5 * 60 * 1000);
  EXPECT_TRUE(events.DeleteEvent("/a/kept", shtaAdded)) << "exactly five minutes old still counts";
  clock->Advance(1000);
  EXPECT_FALSE(events.DeleteEvent("/a/stale", shtaAdded)) << "older: the report is the user's change";
  EXPECT_EQ(0, events.Count()) << "and the stale entry is gone";
  // A registration drops stale entries too, so the list does not grow.
  events.AddEvent("/a/old", shtaRenamedOld);
  clock->Advance(6 * 60 * 1000);
  events.AddEvent("/a/fresh", shtaRenamedNew);
  EXPECT_EQ(1, events.Count());
}
