// The stand-in's file downloads: a file on disk answered to HEAD, to a GET
// of the whole file and to a GET of one byte range ("Range: bytes=a-b" or
// "bytes=a-"), reading only the bytes it sends, and the faults a test can
// put into those replies.
//
// Threading: ServeFile runs on the server's request threads; the fault
// queue (TDownloadFaults) is safe from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace fakeservice {

class TLoopbackServer;

// One spoiled reply to a GET of a file endpoint.
struct TDownloadFault {
  enum TKind {
    None,
    Whole200,   // a range request answered with 200 and the whole file
    ShortBody,  // the length announced, half the bytes sent, then closed
    LongBody,   // a length 1024 bytes above what the range holds, and as many bytes
    NoLength,   // no Content-Length: the body in chunks
    Stall,      // half the bytes, then silence for StallMs, then closed
    Close       // the headers, then closed without a byte
  };
  TKind Kind = None;
  int Times = 1;        // replies it spoils; -1: every one until cleared
  int StallMs = 10000;  // Stall: cut short when the server stops
};

class TDownloadFaults {
 public:
  // Replaces what is queued; a fault of Kind None clears the queue.
  void Set(TDownloadFault fault);
  // Queues a fault after those queued (None: that many sound replies).
  void Add(TDownloadFault fault);
  // The fault of the next GET (None when nothing is queued).
  TDownloadFault Take();

 private:
  std::mutex FLock;
  std::deque<TDownloadFault> FQueue;  // guarded by FLock
};

// Answers req with the file at path (404 when it cannot be opened), spoiled
// by fault; server is paused through for a stall.
void ServeFile(const httplib::Request& req, httplib::Response& res, const std::string& path,
               TDownloadFault fault, TLoopbackServer& server);

}  // namespace fakeservice
