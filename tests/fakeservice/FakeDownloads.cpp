/*
 * Serves a file from disk over HTTP, whole or by one byte range, and can spoil the reply in a
 * chosen way. Faults wait in a queue under a lock, and the one taken for a download is passed by
 * value into ServeFile, which turns it into a status, a length and a cut position. The body goes
 * out after ServeFile has returned, through a callback that reads the file piece by piece.
 */
#include "tests/fakeservice/FakeDownloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/fakeservice/LoopbackServer.h"

namespace fakeservice {

// Replaces whatever was queued; a fault of kind None just empties the queue.
void TDownloadFaults::Set(TDownloadFault fault) {
  std::lock_guard<std::mutex> g(FLock);
  FQueue.clear();
  if (fault.Kind != TDownloadFault::None) FQueue.push_back(fault);
}

// Unlike Set, this keeps a None entry, which lets downloads through unspoiled before the faults
// queued behind it.
void TDownloadFaults::Add(TDownloadFault fault) {
  std::lock_guard<std::mutex> g(FLock);
  FQueue.push_back(fault);
}

TDownloadFault TDownloadFaults::Take() {
  std::lock_guard<std::mutex> g(FLock);
  if (FQueue.empty()) return {};
  TDownloadFault f = FQueue.front();
  // With Times 2 the front entry serves two calls and is then dropped. With Times 0 or below it is
  // never dropped, so entries behind it are not reached until Set clears the queue.
  if (f.Times > 0 && --FQueue.front().Times == 0) FQueue.pop_front();
  return f;
}

namespace {

struct TFd {
  int fd = -1;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

// "bytes=a-b" or "bytes=a-": false when it is none of these.
bool ParseRange(const std::string& header, int64_t size, int64_t& first, int64_t& last) {
  if (header.rfind("bytes=", 0) != 0) return false;
  const std::string range = header.substr(6);
  const size_t dash = range.find('-');
  // Suffix ranges such as "bytes=-500" and lists of ranges are refused.
  if (dash == std::string::npos || dash == 0 || range.find(',') != std::string::npos) return false;
  try {
    first = std::stoll(range.substr(0, dash));
    last = dash + 1 < range.size() ? std::stoll(range.substr(dash + 1)) : size - 1;
  } catch (const std::exception&) {
    return false;
  }
  // For size 100, "90-500" becomes 90 to 99, while "100-" becomes 100 to 99, which the caller
  // answers with 416.
  last = std::min(last, size - 1);
  return first >= 0;
}

}  // namespace

void ServeFile(const httplib::Request& req, httplib::Response& res, const std::string& path,
               TDownloadFault fault, TLoopbackServer& server) {
  // The ranges are answered here, not by the server from a whole body: the
  // request the server made for this connection is its own object.
  const_cast<httplib::Request&>(req).ranges.clear();
  // Shared with the callback below, so the descriptor stays open until the last piece is sent.
  auto file = std::make_shared<TFd>();
  struct stat st {};
  if (!path.empty()) file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A directory can be opened for reading too, hence the check for a regular file.
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    res.status = 404;
    res.set_content("No such file", "text/plain");
    return;
  }
  const int64_t size = st.st_size;
  int64_t first = 0, last = size - 1;
  const std::string range = req.get_header_value("Range");
  res.status = 200;
  if (!range.empty() && fault.Kind != TDownloadFault::Whole200) {
    if (!ParseRange(range, size, first, last) || first > last) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content("", "text/plain");
      return;
    }
    res.status = 206;
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  }
  res.set_header("Accept-Ranges", "bytes");
  // Both ends are inclusive; an empty file has last = -1 and so length 0.
  const int64_t length = last - first + 1;
  const int64_t extra = fault.Kind == TDownloadFault::LongBody ? 1024 : 0;
  // Bytes sent before a cut or a stall.
  int64_t cutAt = -1;
  // Half of the requested range, not of the file: a range of 10 bytes stops after 5.
  if (fault.Kind == TDownloadFault::ShortBody || fault.Kind == TDownloadFault::Stall) cutAt = length / 2;
  if (fault.Kind == TDownloadFault::Close) cutAt = 0;
  const int stallMs = fault.Kind == TDownloadFault::Stall ? fault.StallMs : 0;

  // Sends the bytes from `offset` (of the reply) on, one piece per call.
  TLoopbackServer* srv = &server;
  auto piece = [file, first, length, cutAt, stallMs, srv](size_t offset, httplib::DataSink& sink) {
    const int64_t at = static_cast<int64_t>(offset);
    if (cutAt >= 0 && at >= cutAt) {
      if (stallMs > 0) srv->Pause(stallMs);
      return false;  // closes the connection
    }
    int64_t n = 1 << 20;
    if (cutAt >= 0) n = std::min(n, cutAt - at);
    std::vector<char> buf;
    if (at < length) {
      n = std::min(n, length - at);
      buf.resize(static_cast<size_t>(n));
      // Reads at an explicit position, as offset counts from the start of the range; a file that
      // shrank meanwhile ends the transfer.
      ssize_t got = ::pread(file->fd, buf.data(), buf.size(), first + at);
      if (got <= 0) return false;
      buf.resize(static_cast<size_t>(got));
    } else {
      buf.assign(static_cast<size_t>(n), '\0');  // the long body's surplus
    }
    return sink.write(buf.data(), buf.size());
  };
  // Chunked, so the client is not told the length in advance.
  if (fault.Kind == TDownloadFault::NoLength) {
    // The server counts the bytes written as the offset.
    res.set_chunked_content_provider("application/octet-stream",
                                     [piece, length](size_t offset, httplib::DataSink& sink) {
                                       if (static_cast<int64_t>(offset) >= length) {
                                         sink.done();
                                         return true;
                                       }
                                       return piece(offset, sink);
                                     });
    return;
  }
  if (length + extra == 0) {
    res.set_content("", "application/octet-stream");
    return;
  }
  res.set_content_provider(static_cast<size_t>(length + extra), "application/octet-stream",
                           [piece](size_t offset, size_t, httplib::DataSink& sink) { return piece(offset, sink); });
}

}  // namespace fakeservice
