#include "transfer/uDownloadSegmentThread.h"
#include "transfer/uSpeedLimit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "model/uUserOptions.h"
#include "service/uIdHTTPEx.h"
#include "service/uMyWebJax.h"
#include "service/uServerSettings.h"
#include "transfer/uConnectionPool.h"
#include "texts/uTranslation.h"

namespace {

// A reply is judged before its first byte is written; what was wrong with it.
struct TVerdict {
  std::string Text;
  bool Final = false;  // the service's own error page: not asked again
  std::string Addon;   // "whole": the server sent the whole file
};

// The text of the last "<!--" comment of a page, up to "-->".
std::string LastComment(const std::string& page) {
  size_t open = page.rfind("<!--");
  if (open == std::string::npos) return {};
  size_t start = open + 4;
  size_t close = page.find("-->", start);
  return page.substr(start, close == std::string::npos ? std::string::npos : close - start);
}

int64_t ToInt(const std::string& s, int64_t fallback) {
  try {
    size_t used = 0;
    int64_t v = std::stoll(s, &used);
    return used == s.size() ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

TDownloadSegmentThread::TDownloadSegmentThread(TFileDownload& parent, TByteRange range)
    : Range(range), FParent(parent) {
  ++ThreadCount().DownloadSegment;
}

TDownloadSegmentThread::~TDownloadSegmentThread() {
  WaitFor();
  --ThreadCount().DownloadSegment;
}

void TDownloadSegmentThread::Execute() {
  NameThreadForDebugging("TDownloadSegmentThread; fileID=" + std::to_string(FParent.Task().id));
  Run();
  Done = true;
  FParent.SegmentEnded();
}

void TDownloadSegmentThread::Run() {
  TDownloadTask& task = FParent.Task();
  int32_t attempt = 0;
  try {
    const int32_t retries = std::max(1, Options().Download.RetriesNumber);
    for (;;) {
      CheckStopProcess(true, false);
      ++attempt;
      try {
        Attempt(attempt);
        break;
      } catch (const TEmptyException&) {
        throw;
      } catch (const TDownloadException& e) {
        // The whole file instead of the range: the file download asks for
        // the whole file when this thread has ended.
        if (e.Addon == "whole") break;
        if (FParent.Failed() || task.Stopped()) throw TEmptyException();
        if (attempt >= retries || !Retry(e, attempt)) throw;
      } catch (const std::exception& e) {
        if (FParent.Failed() || task.Stopped()) throw TEmptyException();
        if (attempt >= retries || !Retry(e, attempt)) throw;
      }
    }
    if (!FParent.SinglePiece() || Written.load() != Range.Length()) RecordWritten();
  } catch (const TEmptyException&) {
    RecordWritten();
    FParent.SegmentFailed(std::current_exception());
  } catch (Exception& e) {
    RecordWritten();
    TLog::AddException("TDownloadSegmentThread.Execute", &e,
                       "File: " + std::to_string(task.id) + "; attempt=" + std::to_string(attempt));
    // The class stays: the task's error handling goes by it.
    if (!CheckStopProcess(false, false)) e.SetMessage(Translation()->Errors.fileSegmentDownload + ": " + e.Message());
    FParent.SegmentFailed(std::current_exception());
  } catch (...) {
    RecordWritten();
    FParent.SegmentFailed(std::current_exception());
  }
}

bool TDownloadSegmentThread::Retry(const std::exception& e, int32_t attempt) {
  // A cut connection is asked again at once, from where it stopped.
  if (dynamic_cast<const EIdConnClosedGracefully*>(&e)) return true;
  // No answer in time or no network: the task fails and is started again
  // later, from what is on disk.
  if (dynamic_cast<const EIdReadTimeout*>(&e) || dynamic_cast<const EIdSocketError*>(&e) ||
      dynamic_cast<const EIdConnectTimeout*>(&e))
    return false;
  if (const auto* d = dynamic_cast<const TDownloadException*>(&e); d && d->Addon == "final") return false;
  TLog::AddException("TDownloadSegmentThread.Execute", &e,
                     "File: " + std::to_string(FParent.Task().id) + "; attempt=" + std::to_string(attempt));
  TDownloadTask& task = FParent.Task();
  const auto& t = *Translation();
  {
    TLockGuard g(task.cs, ltLockForWrite);
    task.ErrorText = t.Errors.retryNumber + ": " + std::to_string(attempt) + " " + t.Errors.fileSegmentDownload +
                     ". " + t.Errors.messageMy + ": " + e.what();
  }
  task.Save(FParent.ProcessType(), {dtpErrorText}, false);
  TMyProc::MySleep(Options().Download.RetryDelay * 1000, 50);
  return true;
}

void TDownloadSegmentThread::Attempt(int32_t attempt) {
  TDownloadTask& task = FParent.Task();
  const TProcessType p = FParent.ProcessType();
  const int64_t fileSize = task.FileSize;
  if (FParent.WholeFile()) Written = 0;
  const int64_t from = Range.Start + Written.load();
  if (from > Range.Finish) return;  // all of it is there

  const TDownloadEnv& env = FParent.Env();
  if (env.TakeSlot) env.TakeSlot();
  struct TSlot {
    const TDownloadEnv& env;
    ~TSlot() {
      if (env.ReleaseSlot) env.ReleaseSlot();
    }
  } slot{env};
  task.CheckStopped();
  if (FParent.Failed()) throw TEmptyException();

  const std::string url = FParent.SegmentURL();
  CheckAllConnectionFlags(attempt, ExtractServerFromUrl(url), true, p == ptUpdate, false);

  // A kept-alive client of the transfers' pool: the next request, of this
  // file or the next, reuses its connection.
  std::unique_ptr<TIdHTTPEx> client = transferpool::Take();
  TIdHTTPEx& http = *client;
  const TUserOptions& options = Options();
  http.ApplyProxy(CurrentProxy());
  http.ReadTimeout = options.Proxy.UseProxy ? DownloadTimeouts().ProxyReadMs : DownloadTimeouts().ReadMs;
  http.ConnectTimeout = DownloadTimeouts().ConnectMs;
  http.HandleRedirects = true;
  http.NoProtocolErrorException = false;
  // The limit is shared by all segments of the kind and read for every
  // piece received, so a changed limit holds for running downloads at once.
  TSpeedLimit* limit = TSpeedLimit::ForDownload(p);
  if (limit) limit->SetRate(options.Download.ToLimitSpeed ? options.Download.MaxSpeed : 0);
  if (!FParent.Cookies().empty()) http.Request.CustomHeaders.emplace_back("Cookie", FParent.Cookies());
  http.Request.CustomHeaders.emplace_back(
      "Range", "bytes=" + std::to_string(from) + "-" + std::to_string(Range.Finish));
  http.Request.Connection = "keep-alive";

  TVerdict verdict;
  bool judged = false;
  bool noLength = false;
  std::string page;  // a reply without a length: kept for its error comment
  int64_t pos = from;
  int64_t sinceRecord = 0;
  platform::TPartFile& part = FParent.PartFile();
  // The reply comes in pieces of a few KiB: gathered into writes of up to
  // 1 MiB, each of which takes the file's lock once instead of once per piece.
  // Written counts what is in the file.
  std::vector<char> pending;
  pending.reserve(static_cast<size_t>(std::min<int64_t>(kWriteBuffer, Range.Finish - from + 1)));
  int64_t pendingAt = from;
  const auto flush = [&]() -> int {
    if (pending.empty()) return 0;
    const int64_t n = static_cast<int64_t>(pending.size());
    if (int err = part.PWrite(pendingAt, pending.data(), n); err != 0) return err;
    pendingAt += n;
    Written += n;
    pending.clear();
    sinceRecord += n;
    if (sinceRecord >= kRecordEvery) {
      sinceRecord = 0;
      RecordWritten();
    }
    return 0;
  };
  http.BodySink = [&](const char* data, size_t size) -> bool {
    if (!judged) {
      judged = true;
      const int code = http.ResponseCode();
      const std::string lengthText = http.ResponseHeader("Content-Length");
      const int64_t length = lengthText.empty() ? -1 : ToInt(lengthText, -2);
      const int64_t want = Range.Finish - from + 1;
      if (code == 200 && !(FParent.WholeFile() && from == 0 && length == fileSize)) {
        FParent.ResponseResult = dtrNoPartitialContent;
        verdict.Text = "Partitial download not supported";
        verdict.Addon = "whole";
        return false;
      }
      if (code != 200 && code != 206) {
        FParent.ResponseResult = dtrWrongFile;
        verdict.Text = TMyProc::Format2("%s (%d)", {std::string("Wrong file received"), code});
        return false;
      }
      if (length == -1) {
        noLength = true;
      } else if (length != want) {
        FParent.ResponseResult = dtrWrongFile;
        verdict.Text = "Wrong file received (Different size)";
        return false;
      } else if (code == 206) {
        const std::string expect = "bytes " + std::to_string(from) + "-" + std::to_string(Range.Finish) + "/" +
                                   std::to_string(fileSize);
        if (http.ResponseHeader("Content-Range") != expect) {
          FParent.ResponseResult = dtrWrongFile;
          verdict.Text = "Wrong file received (Different range)";
          return false;
        }
      }
    }
    if (task.Stopped() || FParent.Failed() || CheckStopProcess(false, false)) return false;
    if (noLength) {
      // Never stored: at most a page's worth is kept to read its error.
      if (page.size() < 65536) page.append(data, std::min<size_t>(size, 65536 - page.size()));
      return true;
    }
    const int64_t n = static_cast<int64_t>(size);
    if (pos + n > Range.Finish + 1) {
      verdict.Text = "Wrong file received (Different size)";
      return false;
    }
    pending.insert(pending.end(), data, data + n);
    if (pending.size() >= pending.capacity()) {
      if (int err = flush(); err != 0) {
        verdict.Text = Translation()->Errors.fileSegmentDownload + ": " + std::strerror(err);
        verdict.Final = true;
        return false;
      }
    }
    pos += n;
    if (limit && !limit->Take(n, [&] { return task.Stopped() || FParent.Failed() || CheckStopProcess(false, false); }))
      return false;
    FParent.AddProgress(n);
    if (env.CountLoaded) env.CountLoaded(n);
    return true;
  };

  try {
    http.Get(url);
    // The whole reply came: the connection stands for the next request.
    transferpool::Give(std::move(client));
    if (int err = flush(); err != 0)
      throw TDownloadException(Translation()->Errors.fileSegmentDownload + ": " + std::strerror(err), "final");
  } catch (const TDownloadException&) {
    throw;
  } catch (const std::exception&) {
    // What came before the failure stays: a new attempt resumes after it.
    flush();
    if (task.Stopped() || FParent.Failed()) throw TEmptyException();
    CheckStopProcess(true, false);
    if (!verdict.Text.empty()) throw TDownloadException(verdict.Text, verdict.Final ? "final" : verdict.Addon);
    throw;
  }
  if (!verdict.Text.empty()) throw TDownloadException(verdict.Text, verdict.Final ? "final" : verdict.Addon);
  if (noLength) {
    const std::string comment = LastComment(page);
    if (!comment.empty() && comment.find("cause") != std::string::npos) throw TDownloadException(comment, "final");
    throw TDownloadException("Wrong file received (Response size = 0)");
  }
  if (Range.Start + Written.load() <= Range.Finish)
    throw TDownloadException("Wrong file received (Different size)");
}

void TDownloadSegmentThread::RecordWritten() {
  const int64_t written = Written.load();
  if (written <= FRecorded) return;
  try {
    FParent.RecordDone(Range.Start + FRecorded, Range.Start + written - 1);
    FRecorded = written;
  } catch (const std::exception& e) {
    TLog::AddException("TDownloadSegmentThread.SaveToFile", &e);
  }
}
