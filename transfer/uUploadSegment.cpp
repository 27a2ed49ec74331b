/*
 * Sends one byte range of a local file to the upload service and reports the outcome to the parent
 * upload. Run wraps Body, which takes a pooled HTTP client for an attempt, posts the range through
 * PostSegment and lets CheckResponse judge the reply or CheckException judge a failure. Two
 * counters drive the repeats: postRetries for refused replies within an attempt, attempt for
 * exceptions. loadedSize holds the bytes of the current post already added to the task's progress,
 * so that a failed post can be subtracted again. Task fields touched by several segments are read
 * and written under the task's lock, and a stop travels as the silent TEmptyException.
 */
#include "transfer/uUploadSegment.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "model/uUserOptions.h"
#include "platform/FileIO.h"
#include "service/uDesktop.h"
#include "service/uHTTPRIOEx.h"
#include "service/uIdHTTPEx.h"
#include "service/uMyWebJax.h"
#include "texts/uTranslation.h"
#include "transfer/uConnectionPool.h"
#include "transfer/uSpeedLimit.h"
#include "transfer/uUploadFile.h"
#include "transfer/uDownloadTaskOps.h"

namespace {

// Falls back to the English text both when no translation is loaded and when the translated entry
// is empty, so a message does not start blank.
std::string ErrorsText(std::string TErrorsTranslation::*field, const char* fallback) {
  auto t = Translation();
  return t && !(t->Errors.*field).empty() ? t->Errors.*field : std::string(fallback);
}

bool IsLoopbackHost(const std::string& url) {
  std::string host = HostPartOfURL(url);
  if (size_t scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  if (!host.empty() && host[0] == '[') host = host.substr(1, host.find(']') - 1);
  else host = host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
  host = Utf8LowerCase(host);
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

// Shared by the segments of the whole process and read at the start of an attempt, so a change
// takes effect from the next attempt, not for a post under way.
std::atomic<int32_t> TUploadSegmentThread::ReadTimeoutMs{60000};

// The segment counts as busy from construction, not from the start of its thread; otherwise the
// parent could see zero busy segments between creating a thread and its first instruction.
TUploadSegmentThread::TUploadSegmentThread(TUploadFileThread& parent, int64_t start, int64_t finish)
    : FParent(parent) {
  Segment.Start = start;
  Segment.Finish = finish;
  Segment.DTask_Id = parent.Task().id;
  ThreadCount().UploadSegment.fetch_add(1);
  FParent.SegmentsBusy.fetch_add(1);
  FreeOnTerminate = true;
}

// The busy count is given back here only when Run did not reach its end. After a finished Run the
// parent may already be destroyed, so FParent must not be touched then.
TUploadSegmentThread::~TUploadSegmentThread() {
  ThreadCount().UploadSegment.fetch_sub(1);
  // Last: the file thread may go on (and end) as soon as this falls.
  if (!FDone) FParent.SegmentsBusy.fetch_sub(1);
}

void TUploadSegmentThread::Execute() {
  int64_t session = 0;
  {
    // The content check may replace the session meanwhile.
    TLockGuard g(FParent.Task().cs, ltLockForRead);
    session = FParent.Task().UploadId;
  }
  NameThreadForDebugging("TUploadSegmentThread; fileName=" + FParent.Task().name +
                         "; fileId=" + std::to_string(session));
  Run();
}

// Turns the outcome of Body into a parent state and lets no exception out. A silent exception is a
// stop, or another segment's failure, and is not reported; other failures go to SegmentFailed,
// where the first one is kept.
void TUploadSegmentThread::Run() {
  try {
    Body();
  } catch (const TEmptyException&) {
  } catch (Exception& e) {
    // The class stays, so the task can still tell a network failure.
    TLog::AddException("TUploadSegmentThread.Execute", &e);
    // Changes the exception being handled, so the pointer taken on the next line carries both the
    // longer text and the original class.
    e.SetMessage(ErrorsText(&TErrorsTranslation::fileSegmentUpload, "File segment upload error") + ": " + e.Message());
    FParent.SegmentFailed(std::current_exception());
  } catch (const std::exception& e) {
    TLog::AddException("TUploadSegmentThread.Execute", &e);
    TUploadException failure(ErrorsText(&TErrorsTranslation::fileSegmentUpload, "File segment upload error") +
                             ": " + e.what());
    FParent.SegmentFailed(std::make_exception_ptr(failure));
  } catch (...) {
    TLog::AddCurrentException("TUploadSegmentThread.Execute");
    FParent.SegmentFailed(std::make_exception_ptr(TUploadException("File segment upload error")));
  }
  // Must be set before the count falls: from that moment the parent may end, and the destructor
  // reads FDone to decide whether to use it.
  FDone = true;
  FParent.SegmentsBusy.fetch_sub(1);
}

void TUploadSegmentThread::Body() {
  TDownloadTask& task = FParent.Task();
  attempt = 0;
  ServerNotRespond = true;
  // At least one attempt is made, even with a setting of 0 or less.
  const int32_t retries = std::max(1, Options().Upload.RetriesNumber);
  bool saved = false;
  do {
    CheckStopProcess(true);
    FParent.GetUTask().CheckStopped();
    // Another segment has already ended the upload; leaving silently keeps that first failure as
    // the one raised.
    if (FParent.Failed()) throw TEmptyException();
    ++attempt;
    loadedSize = 0;
    std::unique_ptr<TIdHTTPEx> http = transferpool::Take();
    try {
      // Clients come from a shared pool and may carry settings of an earlier transfer, so
      // timeouts, headers and proxy are set again for the attempt.
      http->ReadTimeout = ReadTimeoutMs.load();
      http->ConnectTimeout = 60000;
      http->Request.Connection = "keep-alive";
      http->Request.ContentType = "application/octet-stream";
      http->NoProtocolErrorException = false;
      http->HandleRedirects = false;  // the pool's clients also serve downloads
      TProxySettings proxy;
      const TProxyOptions& o = Options().Proxy;
      proxy.UseProxy = o.UseProxy;
      proxy.Server = o.Server;
      proxy.Port = o.Port;
      proxy.Authenticate = o.Authenticate;
      proxy.User = o.User;
      proxy.Password = o.Password;
      http->ApplyProxy(proxy);
      // The client reports a running total, so only the difference is added: totals of 65536 and
      // then 131072 add 65536 twice. Returning false asks for the post to end; a pause also marks
      // the task as stopping, so the later stop checks see it.
      http->OnWork = [this, &task](int64_t sent) {
        if (CheckStopProcess(false, false) || task.Stopped()) return false;
        if (Desktop().GetPaused()) {
          TLockGuard g(task.cs, ltLockForWrite);
          task.Status = dtsStoping;
          return false;
        }
        const int64_t delta = sent - loadedSize;
        if (delta > 0) {
          FParent.AddProgress(delta);
          loadedSize = sent;
        }
        return true;
      };
      FParent.GetUTask().CheckStopped();
      {
        TLockGuard g(task.cs, ltLockForWrite);
        // Only the getting-data status moves on to loading; a stop set meanwhile must not be
        // overwritten.
        if (task.Status == dtsGettingData) task.Status = dtsLoading;
      }
      postRetries = 0;
      // Refused replies are repeated here on the same client, up to five posts, without using up
      // an attempt. The fifth refusal raises in CheckResponse, so the loop is left normally only
      // once the range is saved.
      while (postRetries < 5 && !saved) {
        FParent.GetUTask().CheckStopped();
        ++postRetries;
        TakeBackProgress();
        // Stands outside the try: when it raises, no slot was taken and none may be released.
        FParent.TakeSlot();
        std::string reply;
        try {
          ServerNotRespond = true;
          try {
            CheckAllConnectionFlags(attempt, task.uploadUrl, true, false, false);
          } catch (const TEmptyException&) {
            throw;
          } catch (const std::exception& e) {
            // A failed connection check is only logged; the post that follows decides whether the
            // service can be reached.
            TLog::AddException("TUploadSegmentThread.Execute", &e, "CheckAllConnectionFlags");
          }
          ServerNotRespond = false;
          SetCurrentTimeAndSize();
          std::string url;
          {
            TLockGuard g(task.cs, ltLockForRead);
            // Built anew for each post, so a repeat uses the session id the task holds by then.
            url = SegmentURL(task.uploadUrl, task.UploadId, Segment.Start);
          }
          reply = PostSegment(*http, url);
        } catch (...) {
          FParent.ReleaseSlot();
          throw;
        }
        FParent.ReleaseSlot();
        CheckStopProcess(true);
        // Checked before the reply is judged: a stop at this point still finds loadedSize set, and
        // the handler below takes those bytes back.
        FParent.GetUTask().CheckStopped();
        saved = CheckResponse(reply);
      }
      transferpool::Give(std::move(http));
    } catch (const TEmptyException&) {
      if (http) transferpool::Give(std::move(http));
      TakeBackProgress();
      throw;
    } catch (const std::exception& e) {
      // A connection that failed is not reused.
      http.reset();
      if (CheckException(e)) throw;
    }
  } while (!saved && attempt < retries && !task.Stopped());
  if (task.Stopped()) TakeBackProgress();
}

std::string TUploadSegmentThread::PostSegment(TIdHTTPEx& http, const std::string& url) {
  TDownloadTask& task = FParent.Task();
  const std::string path = task.GetPath();
  const int fd = platform::OpenForReading(path);
  if (fd < 0) {
    if (errno == ENOENT) throw TFileExistsException(path);
    throw TUploadException(ErrorsText(&TErrorsTranslation::OpenFile, "Unable to open file") + ": " + path);
  }
  struct TCloser {
    int fd;
    ~TCloser() { platform::CloseFile(fd); }
  } closer{fd};
  int64_t at = Segment.Start;
  TSpeedLimit* limit = TSpeedLimit::ForProcess(FParent.processType);
  if (limit) limit->SetRate(Options().Upload.ToLimitSpeed ? Options().Upload.MaxSpeed : 0);
  bool shortRead = false;
  TIdHTTPEx::TBodySource body;
  // Finish is inclusive: 0 to 5242879 gives 5242880 bytes.
  body.Size = Segment.Finish - Segment.Start + 1;
  body.Read = [&](char* buffer, size_t size) -> size_t {
    // A stop while waiting for the limit also ends the body, but leaves shortRead false, so it is
    // not reported as a file problem.
    if (limit && !limit->Take(static_cast<int64_t>(size), [&] { return task.Stopped() || CheckStopProcess(false, false); }))
      return 0;
    const ssize_t n = platform::ReadAt(fd, buffer, size, at);
    if (n <= 0) {
      shortRead = true;  // the file became shorter: the post fails
      return 0;
    }
    at += n;
    return static_cast<size_t>(n);
  };
  // Reading has moved the position on, so a body sent again must return to the segment's first
  // byte.
  body.Rewind = [&] {
    at = Segment.Start;
    return true;
  };
  try {
    return http.Post(url, body);
  } catch (const EIdSocketError&) {
    if (!shortRead) throw;
    // The fault lies in the file, not the network. As a TUploadException it is final for
    // CheckException, which would otherwise see a socket error.
    throw TUploadException(ErrorsText(&TErrorsTranslation::getSegment, "Unable to get file segment") + ": " + path);
  }
}

// A duplicate counts as success: when a reply was lost and the range is sent again, the service
// already has it.
bool TUploadSegmentThread::IsSaved(const std::string& reply) {
  return reply.find("<upload-result") != std::string::npos &&
         (reply.find("savedFilesOrChunks=\"1\"") != std::string::npos ||
          reply.find("duplicate received at") != std::string::npos);
}

// Tries the alert field, then the cause comment, then gives the whole reply. For id="alert"
// value="Full"> the result is Full; without the end mark the rest of the reply is taken.
std::string TUploadSegmentThread::GetAlertText(const std::string& reply) {
  static const std::string alert = "id=\"alert\" value=\"";
  if (size_t at = reply.find(alert); at != std::string::npos) {
    const size_t from = at + alert.size();
    const size_t to = reply.find("\">", from);
    return reply.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  static const std::string cause = "<!-- cause=";
  if (size_t at = reply.find(cause); at != std::string::npos) {
    const size_t from = at + cause.size();
    const size_t to = reply.find("-->", from);
    return reply.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  return reply;
}

// Returns true when the range is saved and false when Body should post again; the last refusal
// raises instead.
bool TUploadSegmentThread::CheckResponse(const std::string& reply) {
  if (IsSaved(reply)) {
    loadedSize = 0;  // stays counted
    return true;
  }
  TakeBackProgress();
  TDownloadTask& task = FParent.Task();
  std::string reason = GetAlertText(reply);
  if (reason.find("cause=SkinFilterEx-JasperException-IOException") != std::string::npos) {
    reason = "Upload not allowed because of zero dc usability";
    postRetries = 5;
  }
  int64_t session = 0;
  {
    TLockGuard g(task.cs, ltLockForRead);
    session = task.UploadId;
  }
  TLog::AddText("File: " + task.name + "; File segment upload failed, fileID = " + std::to_string(session) +
                ": (" + std::to_string(postRetries) + "): " + reason);
  if (postRetries < 5) {
    auto t = Translation();
    {
      TLockGuard g(task.cs, ltLockForWrite);
      task.ErrorText = (t ? t->Errors.retryNumber : std::string("Retry number")) + ": " +
                       std::to_string(postRetries) + " " +
                       ErrorsText(&TErrorsTranslation::fileSegmentUpload, "File segment upload error") + ". " +
                       (t ? t->Errors.messageMy : std::string("Message")) + ": " + reason;
    }
    // Saved outside the task's lock: a deletion holds the database and then waits for that lock.
    task.Save(FParent.processType, {dtpErrorText}, false);
    return false;
  }
  // Uses up the attempts as well, so a final refusal is not followed by a new round of posts.
  attempt = std::max(1, Options().Upload.RetriesNumber);
  throw TUploadException(reason);
}

// True makes Body rethrow, false lets it try again. With RetriesNumber 3, an ordinary failure is
// retried after attempts 1 and 2 and ends the segment at 3. Upload and missing-file failures end
// it at once, as does a socket error other than a graceful close.
bool TUploadSegmentThread::CheckException(const std::exception& e) {
  const bool socket = dynamic_cast<const EIdSocketError*>(&e) != nullptr;
  ServerNotRespond = socket;
  if (!socket) TakeBackProgress();
  if (dynamic_cast<const TUploadException*>(&e) || dynamic_cast<const TFileExistsException*>(&e)) return true;
  try {
    CheckAPIException(const_cast<std::exception&>(e));
  } catch (...) {
  }
  // A connection closed by the other side is retried without delay and without an error text on
  // the task.
  if (Utf8LowerCase(e.what()).find("connection closed gracefully") != std::string::npos ||
      dynamic_cast<const EIdConnClosedGracefully*>(&e))
    return attempt >= std::max(1, Options().Upload.RetriesNumber);
  TDownloadTask& task = FParent.Task();
  if (Options().Upload.RetriesNumber > attempt && !socket) {
    TLog::AddException("TUploadSegmentThread.Execute", &e,
                       "File: " + task.name + "; uploadUrl=" + SafeURL(task.uploadUrl) +
                           "; attempt=" + std::to_string(attempt));
    auto t = Translation();
    {
      TLockGuard g(task.cs, ltLockForWrite);
      task.ErrorText = (t ? t->Errors.retryNumber : std::string("Retry number")) + ": " + std::to_string(attempt) +
                       " " + (t ? t->Errors.messageMy : std::string("Message")) + ": " + e.what();
    }
    task.Save(FParent.processType, {dtpErrorText}, false);
    TMyProc::MySleep(std::max(0, Options().Upload.RetryDelay) * 1000, 50);
    return false;
  }
  return true;
}

// Closes the current timing interval and opens a new one. Posts starting 300 ms and 500 ms after
// TimeStart add 300 and then 200, so overlapping segments do not count the same time twice.
void TUploadSegmentThread::SetCurrentTimeAndSize() {
  TDownloadTask& task = FParent.Task();
  const TDateTime now = Now();
  // Several segments of one file start posts at once.
  TLockGuard g(task.cs, ltLockForWrite);
  const int64_t ms = std::llround((now.Val - task.TimeStart.Val) / OneMillisecond);
  // A clock set back gives a negative difference, which is left out of Elapsed.
  if (ms > 0) std::atomic_ref<int64_t>(task.Elapsed).fetch_add(ms);
  std::atomic_ref<int64_t>(task.SizeNow).store(0);
  task.TimeNow = now;
  task.TimeStart = now;
}

// Clearing loadedSize makes a second call harmless, so several failure paths may call it for the
// same post.
void TUploadSegmentThread::TakeBackProgress() {
  if (loadedSize > 0) FParent.AddProgress(-loadedSize);
  loadedSize = 0;
}

// Keeps the query's values out of the log while still showing that there was one.
std::string TUploadSegmentThread::SafeURL(const std::string& url) {
  const size_t query = url.find('?');
  return query == std::string::npos ? url : url.substr(0, query) + "?...";
}

// The upload URL must already contain a query, since the parameters are joined with "&". Session 7
// and the second 5 MiB segment give "&resumableFileId=7&resumableFirstByte=5242880".
std::string TUploadSegmentThread::SegmentURL(const std::string& uploadUrl, int64_t uploadId, int64_t start) {
  return CheckSSL(uploadUrl, !IsLoopbackHost(uploadUrl)) + "&resumableFileId=" + std::to_string(uploadId) +
         "&resumableFirstByte=" + std::to_string(start);
}
