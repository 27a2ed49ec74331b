// TLoadOptMan: the segment planner of one transfer direction and the budget
// its file and segment threads share. For a file size it answers how many
// byte-range segments run at once and how large each is; it keeps the
// segments reserved by the running file threads (SegmentsCount) and, for
// uploads, the bytes of segment data held in memory (SegmentsSize).
//
// Two instances live for the whole run: DownloadOptMan() and UploadOptMan().
// The main controller sets Enabled at start-up; with it off the file threads
// plan from the user's transfer options instead.
//
// Threading: the planning functions use no state. The counters change only
// through the Inc/Dec operations, each under CS, and never go below 0;
// readers read them without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/uRWLock.h"

namespace platform {
class TStream;
}

class TLoadOptMan {
 public:
  explicit TLoadOptMan(bool itIsUpload) : ItIsUpload(itIsUpload) {}
  TLoadOptMan(const TLoadOptMan&) = delete;
  TLoadOptMan& operator=(const TLoadOptMan&) = delete;

  // 5 MiB, 15 MiB, 45 MiB and 200 MiB.
  static constexpr int64_t MiB5 = 5242880;
  static constexpr int64_t MiB15 = 15728640;
  static constexpr int64_t MiB45 = 47185920;
  static constexpr int64_t MiB200 = 209715200;

  std::atomic<bool> Enabled{true};
  bool NewLoad = true;
  const bool ItIsUpload;
  std::atomic<int32_t> SegmentsCount{0};
  std::atomic<int64_t> SegmentsSize{0};
  TMyCriticalSection CS;

  // A size of 0 or below plans 0 segments of 0 bytes.
  static void GetDownloadParams(int64_t size, int32_t& count, int64_t& segmentSize);
  static void GetUploadParams(int64_t size, int32_t& count, int64_t& segmentSize);
  // The upload plan with at most maxCount segments (0 or below: no limit),
  // each at most 45 MiB.
  static void GetUploadParams2(int32_t maxCount, int64_t size, int32_t& count, int64_t& segmentSize);

  void IncSegmentsCount(int32_t amount);
  void DecSegmentsCount(int32_t amount);
  void IncSegmentsSize(int64_t amount);
  void DecSegmentsSize(int64_t amount);
  // Counts a memory stream's size (other streams count nothing).
  void IncSegmentsSize(const platform::TStream* stream);
  // Takes a memory stream's size back; with freeStream also empties and
  // frees the stream, clearing the reference.
  void DecSegmentsSize(std::unique_ptr<platform::TStream>& stream, bool freeStream);
};

TLoadOptMan& DownloadOptMan();
TLoadOptMan& UploadOptMan();

// How many transfer tasks the tasks window lists at most.
extern std::atomic<int32_t> MaxDTasksInList;
