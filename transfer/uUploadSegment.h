// TUploadSegmentThread: sends one byte range (segment) of a file that a
// TUploadFileThread uploads: posts the range, read straight from the file
// while it goes out, to the task's upload address with its position in the
// query, judges the reply, retries within limits, keeps the task's progress
// current and holds the process's bandwidth limit.
//
// Connections: each post takes a kept-alive client from a pool shared by
// all uploads, so consecutive segments and files reuse connections. An
// upload address goes over https unless its host is a loopback address.
// Upload addresses (which carry the session key) are logged without their
// query.
//
// Lifetime: Run sends the segment on the calling thread; Start runs it on a
// thread of its own that frees itself. Either way the file thread's
// SegmentsBusy is raised on creation and lowered when the segment is done,
// and the file thread waits for it to fall to 0 before it goes on, so the
// file thread and the task outlive every segment.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Thread.h"
#include "records/uSegment.h"

class TUploadFileThread;
class TIdHTTPEx;

class TUploadSegmentThread : public platform::TThread {
 public:
  TUploadSegmentThread(TUploadFileThread& parent, int64_t start, int64_t finish);
  ~TUploadSegmentThread() override;

  // Sends the segment on the calling thread; raises nothing (failures go to
  // the task as the thread body would hand them).
  void Run();

  // The reason a failed reply gives: the value of the "alert" input, else
  // the text of a "<!-- cause=" comment, else the whole reply.
  static std::string GetAlertText(const std::string& reply);
  // Whether a reply reports the segment saved.
  static bool IsSaved(const std::string& reply);
  // The upload address without its query, for logs.
  static std::string SafeURL(const std::string& url);
  // The address a segment goes to: https unless the host is a loopback
  // address, then "&resumableFileId=" and "&resumableFirstByte=".
  static std::string SegmentURL(const std::string& uploadUrl, int64_t uploadId, int64_t start);

  TSegment Segment;
  // The read time-out of a post (60000 ms); tests shorten it.
  static std::atomic<int32_t> ReadTimeoutMs;

 protected:
  void Execute() override;

 private:
  // One post of the range; the reply body.
  std::string PostSegment(TIdHTTPEx& http, const std::string& url);
  // Judges the reply: true when the segment is saved; raises when the post
  // loop is to end with a failure.
  bool CheckResponse(const std::string& reply);
  // true passes the error on; false tries again (after the retry delay).
  bool CheckException(const std::exception& e);
  void TakeBackProgress();
  // Before each post: the task's speed sample restarts and the time since
  // the last one is added to its transfer time.
  void SetCurrentTimeAndSize();
  void Body();

  TUploadFileThread& FParent;
  int32_t attempt = 0;
  int32_t postRetries = 0;
  int64_t loadedSize = 0;  // bytes of this segment counted in the task's progress
  bool ServerNotRespond = true;
  bool FDone = false;
};
