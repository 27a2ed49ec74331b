/*
 * Sizes a file's transfer segments by pure arithmetic and keeps running totals for each direction.
 * The plans give how many segments run at once, up to four, so count times size may fall short of
 * a large file. Callers pair each Inc with a Dec of the same amount, or the totals drift.
 */
#include "transfer/uLoadOptMan.h"

#include <algorithm>

#include "platform/Stream.h"

namespace {

// Integer division rounded up (the sizes' quotients are whole-byte exact).
int64_t CeilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

std::atomic<int32_t> MaxDTasksInList{100};

void TLoadOptMan::GetDownloadParams(int64_t size, int32_t& count, int64_t& segmentSize) {
  count = 0;
  segmentSize = 0;
  if (size <= 0) return;
  // 12 MiB gives three segments of 4 MiB; above 800 MiB the size stays at 200 MiB.
  const int64_t n = std::min<int64_t>(CeilDiv(size, MiB5), 4);
  count = static_cast<int32_t>(n);
  segmentSize = CeilDiv(size, n);
  if (segmentSize > MiB200) {
    segmentSize = MiB200;
    count = 4;
  }
}

void TLoadOptMan::GetUploadParams(int64_t size, int32_t& count, int64_t& segmentSize) {
  count = 0;
  segmentSize = 0;
  if (size <= 0) return;
  int64_t s = CeilDiv(size, 100);
  s = std::min(s, MiB15);
  s = std::max(s, MiB5);
  // The cap by file size comes last, so a 3 MiB file gets one 3 MiB segment, not 5 MiB.
  s = std::min(s, size);
  segmentSize = s;
  count = static_cast<int32_t>(std::clamp<int64_t>(CeilDiv(size, s), 1, 4));
}

void TLoadOptMan::GetUploadParams2(int32_t maxCount, int64_t size, int32_t& count, int64_t& segmentSize) {
  GetUploadParams(size, count, segmentSize);
  if (maxCount > 0 && maxCount < count) count = maxCount;
  // Fewer segments grow larger: 100 MiB with maxCount 2 gives 50 MiB each, cut to 45. A zero count
  // must not reach the division.
  if (count != 0) segmentSize = std::min(CeilDiv(size, count), MiB45);
}

void TLoadOptMan::IncSegmentsCount(int32_t amount) {
  // Load, clamp and store are separate steps; without the lock, concurrent changes could be lost.
  TLockGuard g(CS, ltLockForWrite);
  SegmentsCount = std::max(SegmentsCount.load() + amount, 0);
}

void TLoadOptMan::DecSegmentsCount(int32_t amount) {
  TLockGuard g(CS, ltLockForWrite);
  SegmentsCount = std::max(SegmentsCount.load() - amount, 0);
}

void TLoadOptMan::IncSegmentsSize(int64_t amount) {
  TLockGuard g(CS, ltLockForWrite);
  SegmentsSize = std::max<int64_t>(SegmentsSize.load() + amount, 0);
}

void TLoadOptMan::DecSegmentsSize(int64_t amount) {
  TLockGuard g(CS, ltLockForWrite);
  SegmentsSize = std::max<int64_t>(SegmentsSize.load() - amount, 0);
}

void TLoadOptMan::IncSegmentsSize(const platform::TStream* stream) {
  if (auto* memory = dynamic_cast<const platform::TMemoryStream*>(stream))
    IncSegmentsSize(static_cast<int64_t>(memory->Data().size()));
}

void TLoadOptMan::DecSegmentsSize(std::unique_ptr<platform::TStream>& stream, bool freeStream) {
  // A null or non-memory stream is left untouched, even with freeStream. The size is read before
  // Clear empties it.
  auto* memory = dynamic_cast<platform::TMemoryStream*>(stream.get());
  if (!memory) return;
  DecSegmentsSize(static_cast<int64_t>(memory->Data().size()));
  if (freeStream) {
    memory->Clear();
    stream.reset();
  }
}

TLoadOptMan& DownloadOptMan() {
  static TLoadOptMan instance(false);
  return instance;
}

TLoadOptMan& UploadOptMan() {
  static TLoadOptMan instance(true);
  return instance;
}
