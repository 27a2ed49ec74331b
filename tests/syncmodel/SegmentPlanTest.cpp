// Segment plans of both directions for sizes around every boundary of the
// rules, and the process-wide counters under concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Stream.h"
#include "transfer/uLoadOptMan.h"

namespace {

constexpr int64_t MiB = 1048576;

// A plan as a count of segments and the size of one. The size is rounded up, so the last segment
// may be shorter; both values are 0 when there is nothing to transfer.
struct TPlan {
  int32_t count;
  int64_t size;
};

}  // namespace

TEST(SegmentPlanTest, PlansForEveryBoundary) {
  // Up to 20 MiB a new segment is added for each 5 MiB begun, with four at most: 5 MiB + 1 gives 2
  // segments of 2621441 bytes. From there only the size grows, up to 200 MiB for a download and 45
  // MiB for an upload. At 1024 MiB the four download segments therefore cover just the first 800
  // MiB.
  struct {
    int64_t size;
    TPlan download, upload;  // upload: GetUploadParams2 with at most 8
  } rows[] = {
      {-1, {0, 0}, {0, 0}},
      {0, {0, 0}, {0, 0}},
      {1, {1, 1}, {1, 1}},
      {MiB, {1, MiB}, {1, MiB}},
      {5 * MiB - 1, {1, 5 * MiB - 1}, {1, 5 * MiB - 1}},
      {5 * MiB, {1, 5 * MiB}, {1, 5 * MiB}},
      {5 * MiB + 1, {2, 2621441}, {2, 2621441}},
      {10 * MiB, {2, 5 * MiB}, {2, 5 * MiB}},
      {10 * MiB + 1, {3, 3495254}, {3, 3495254}},
      {15 * MiB + 1, {4, 3932161}, {4, 3932161}},
      {20 * MiB, {4, 5 * MiB}, {4, 5 * MiB}},
      {20 * MiB + 1, {4, 5242881}, {4, 5242881}},
      {100 * MiB, {4, 25 * MiB}, {4, 25 * MiB}},
      {180 * MiB, {4, 45 * MiB}, {4, 45 * MiB}},
      {180 * MiB + 1, {4, 47185921}, {4, 45 * MiB}},
      {800 * MiB, {4, 200 * MiB}, {4, 45 * MiB}},
      {800 * MiB + 1, {4, 200 * MiB}, {4, 45 * MiB}},
      {1024 * MiB, {4, 200 * MiB}, {4, 45 * MiB}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size);
    // Both start at -1, a value no row expects, so a call that leaves them unset fails even in the
    // rows that expect 0.
    int32_t count = -1;
    int64_t size = -1;
    TLoadOptMan::GetDownloadParams(r.size, count, size);
    EXPECT_EQ(r.download.count, count);
    EXPECT_EQ(r.download.size, size);
    TLoadOptMan::GetUploadParams2(8, r.size, count, size);
    EXPECT_EQ(r.upload.count, count);
    EXPECT_EQ(r.upload.size, size);
  }
}

TEST(SegmentPlanTest, BaseUploadPlanAndTheLargestCount) {
  // base is the plan of GetUploadParams, which knows no largest count; limited is that of
  // GetUploadParams2. For 500 MiB + 100 bytes a hundredth is 5242881, while 1500 MiB + 100 bytes
  // would exceed 15 MiB and is capped there.
  struct {
    int64_t size;
    int32_t maxCount;
    TPlan base, limited;
  } rows[] = {
      // The segment is a hundredth of the file, between 5 and 15 MiB.
      {500 * MiB, 8, {4, 5 * MiB}, {4, 45 * MiB}},
      {500 * MiB + 100, 8, {4, 5242881}, {4, 45 * MiB}},
      {1500 * MiB, 8, {4, 15 * MiB}, {4, 45 * MiB}},
      {1500 * MiB + 100, 8, {4, 15 * MiB}, {4, 45 * MiB}},
      // A largest count of 0 or below changes nothing; below the count it
      // cuts the count, and the segments grow.
      {20 * MiB, 0, {4, 5 * MiB}, {4, 5 * MiB}},
      {20 * MiB, -3, {4, 5 * MiB}, {4, 5 * MiB}},
      {20 * MiB, 2, {4, 5 * MiB}, {2, 10 * MiB}},
      {20 * MiB, 1, {4, 5 * MiB}, {1, 20 * MiB}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.size) + " at most " + std::to_string(r.maxCount));
    int32_t count = -1;
    int64_t size = -1;
    TLoadOptMan::GetUploadParams(r.size, count, size);
    EXPECT_EQ(r.base.count, count);
    EXPECT_EQ(r.base.size, size);
    TLoadOptMan::GetUploadParams2(r.maxCount, r.size, count, size);
    EXPECT_EQ(r.limited.count, count);
    EXPECT_EQ(r.limited.size, size);
  }
}

TEST(SegmentPlanTest, CountersNeverGoBelowZeroUnderEightThreads) {
  TLoadOptMan man(true);
  // Taking from counters that are still 0 leaves them at 0.
  man.DecSegmentsCount(3);
  man.DecSegmentsSize(100);
  EXPECT_EQ(0, man.SegmentsCount.load());
  EXPECT_EQ(0, man.SegmentsSize.load());

  std::atomic<bool> negative{false};
  // Holds the threads back until all eight exist, so that their updates really overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 500; ++i) {
        man.IncSegmentsCount(2);
        man.IncSegmentsSize(4096);
        // Every other thread takes back more than it added.
        man.DecSegmentsCount(t % 2 ? 3 : 2);
        man.DecSegmentsSize(t % 2 ? 8192 : 4096);
        // Checked in every round, because a value that dips below zero for a moment could be
        // hidden by another thread's addition before the end.
        if (man.SegmentsCount.load() < 0 || man.SegmentsSize.load() < 0) negative = true;
      }
    });
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_FALSE(negative.load());
  // No exact total can be expected: how much is cut off at zero depends on how the threads
  // interleave.
  EXPECT_GE(man.SegmentsCount.load(), 0);
  EXPECT_GE(man.SegmentsSize.load(), 0);

  // Memory streams count their size; taking it back can free the stream.
  TLoadOptMan upload(true);
  auto buffer = std::make_unique<platform::TMemoryStream>();
  buffer->Write("12345", 5);
  upload.IncSegmentsSize(buffer.get());
  EXPECT_EQ(5, upload.SegmentsSize.load());
  // DecSegmentsSize takes the owning pointer itself, here as the base type, and with true it frees
  // the stream and leaves the pointer empty.
  std::unique_ptr<platform::TStream> held = std::move(buffer);
  upload.DecSegmentsSize(held, true);
  EXPECT_EQ(0, upload.SegmentsSize.load());
  EXPECT_FALSE(held);
}
