// TDownloadSegmentThread: fetches one byte range of a file that a
// TFileDownload (transfer/uDownloadFileThread.h) downloads, with a GET
// carrying a Range header, writing the bytes at their offset into the
// download's temporary file and resuming within the range after a cut
// connection.
//
// A reply is written only after it proved to be the range asked for: status
// 206, a Content-Length equal to the range's length and a Content-Range
// naming the range of a file of the task's size. A 200 (the whole file), a
// reply of another length or range, or one without a length is never
// written; it fails the attempt and is asked again (after a 200 the file
// download switches to whole-file mode). What arrived is recorded as a
// finished range of the task, at the end and every few MiB on the way.
//
// Owned by its file download, which starts it (or runs it on its own
// thread: Run) and joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Thread.h"
#include "transfer/uDownloadFileThread.h"

class TDownloadSegmentThread : public platform::TThread {
 public:
  TDownloadSegmentThread(TFileDownload& parent, TByteRange range);
  ~TDownloadSegmentThread() override;

  // The body: on this thread (Execute) or the caller's. Never raises: the
  // failure goes to the parent (SegmentFailed).
  void Run();

  const TByteRange Range;
  // Bytes in place from Range.Start on (read by the parent's hashing).
  std::atomic<int64_t> Written{0};
  // Run has returned on the thread (it may not be joined yet).
  std::atomic<bool> Done{false};

  // Recorded every this many bytes on the way (and at the end).
  static constexpr int64_t kRecordEvery = 32 << 20;
  // Received bytes are written to the file in pieces of at most this many.
  static constexpr int64_t kWriteBuffer = 1 << 20;

 protected:
  void Execute() override;

 private:
  // One request; raises on failure.
  void Attempt(int32_t attempt);
  // Whether a failed attempt is tried again (after its delay).
  bool Retry(const std::exception& e, int32_t attempt);
  void RecordWritten();

  TFileDownload& FParent;
  int64_t FRecorded = 0;  // bytes from Range.Start already recorded
};
