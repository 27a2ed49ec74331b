/*
 * Plays the service's HTTP side for tests. SOAP posts go through Handle, which copies the request
 * into a record, has Answer choose and write the reply, and then appends the record to the shared
 * list. Answer validates the request first, then picks a canned reply, the test's handler or the
 * sample, waits out the delay, and renders and perhaps compresses the body. The other endpoints
 * are route lambdas that call a test's callback and append to the same list. Setters and server
 * threads meet at one mutex, which is not held while a callback runs or a reply is delayed.
 */
#include "tests/fakeservice/FakeService.h"

#include <httplib.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "tests/fakeservice/LoopbackServer.h"

namespace fakeservice {

namespace {

// Compresses in a single deflate call, which can finish only because the output buffer is sized
// for the worst case beforehand. Throws when zlib fails.
std::string Gzip(const std::string& data) {
  z_stream z{};
  // 15 is the largest window (32 KiB); adding 16 makes zlib write a gzip header and trailer
  // instead of its own, as "Content-Encoding: gzip" requires.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound depends on the stream's settings, so it has to come after deflateInit2.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  // The stream is released before rc is examined, so the throw below does not leak it.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace

// What the server's threads share with the test's thread. The server is declared first and so
// destroyed last, after the state its routes use; the threads must therefore have ended before
// destruction begins.
struct TFakeService::TImpl {
  TLoopbackServer server;

  mutable std::mutex mutex;
  // State below is protected by mutex.
  std::map<std::string, TCannedReply> replies;
  TFakeService::TOperationHandler handler;
  bool emptyVoid = true;
  bool gzip = false;
  bool checkSamples = false;
  std::vector<TReceived> received;
  std::vector<std::string> errors;
  TDownloadFaults downloadFaults;

  void Handle(const httplib::Request& req, httplib::Response& res);
  void Answer(const httplib::Request& req, httplib::Response& res, TReceived& rec);
};

// The record is appended before httplib sends the response, so a client that has its reply already
// finds its request in Received().
void TFakeService::TImpl::Handle(const httplib::Request& req, httplib::Response& res) {
  TReceived rec;
  rec.Target = req.target;
  // Only the record is cut short; Answer checks and passes on the whole req.body.
  rec.Body = req.body.substr(0, kRecordedBodyMax);
  rec.RemotePort = req.remote_port;
  // emplace keeps the first value when a header is repeated.
  for (const auto& [name, value] : req.headers) rec.Headers.emplace(Lower(name), value);
  // Called without the mutex: Answer locks it several times itself, and std::mutex is not
  // recursive.
  Answer(req, res, rec);
  std::lock_guard<std::mutex> lock(mutex);
  received.push_back(std::move(rec));
}

// Fills res, and in rec the fields known only here: the operation and whether the reply was
// compressed.
void TFakeService::TImpl::Answer(const httplib::Request& req, httplib::Response& res, TReceived& rec) {
  auto fault = [&res](const std::string& code, const std::string& text) {
    res.status = 500;
    res.set_content(FaultEnvelope(code, text, nullptr), "text/xml; charset=utf-8");
  };
  try {
    // The header's value must be two quote characters; a missing header reads as an empty string
    // and is refused as well.
    if (req.get_header_value("SOAPAction") != "\"\"")
      throw TWireError("SOAPAction must be \"\", is " + req.get_header_value("SOAPAction"));
    std::string type = Lower(req.get_header_value("Content-Type"));
    // The type was lowered first, so "Text/XML; charset=UTF-8" passes, while
    // "application/soap+xml" fails because rfind at 0 looks only at the start.
    if (type.rfind("text/xml", 0) != 0 || type.find("charset=utf-8") == std::string::npos)
      throw TWireError("content type must be text/xml; charset=utf-8, is " + type);
    bool samples;
    {
      std::lock_guard<std::mutex> lock(mutex);
      samples = checkSamples;
    }
    // If this throws, rec.Operation stays empty, which marks the request as unreadable in the
    // record.
    rec.Operation = CheckRequest(req.body, samples);
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mutex);
    errors.push_back(e.what());
    fault("S:Client", std::string("Malformed request: ") + e.what());
    return;
  }

  // Starts out as Kind Sample, so with neither a canned reply nor a handler the operation's sample
  // is sent.
  TCannedReply reply;
  bool emptyVoidNow, gzipNow;
  TFakeService::TOperationHandler account;
  bool canned = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = replies.find(rec.Operation);
    // A reply set for the operation itself wins over the one for "*".
    if (it == replies.end()) it = replies.find("*");
    canned = it != replies.end();
    if (canned) {
      // Copied before the countdown, since erase invalidates the iterator.
      reply = it->second;
      // With Times = 2 the first request leaves 1, the second reaches 0 and removes the entry, and
      // the third falls back to "*", the handler or the sample. Times = 0 is never counted down.
      if (it->second.Times > 0 && --it->second.Times == 0) replies.erase(it);
    }
    // The handler is copied so that it runs unlocked and may itself call SetReply and the like
    // without a deadlock.
    account = handler;
  }
  // The returned flag is not examined: a handler that leaves reply untouched gets the sample sent.
  if (!canned && account) account(rec.Operation, req.body, reply);
  {
    std::lock_guard<std::mutex> lock(mutex);
    emptyVoidNow = emptyVoid;
    gzipNow = gzip;
  }
  // No lock is held here, so one delayed reply does not hold up other requests or the setters.
  server.Pause(reply.DelayMs);

  const std::string& op = rec.Operation;
  const TOpSpec* opDef = FindOperation(op);
  std::string body;
  res.status = 200;
  std::string contentType = "text/xml; charset=utf-8";
  switch (reply.Kind) {
    // An empty result string marks an operation without a result; with emptyVoidNow its body stays
    // empty.
    case TCannedReply::Sample:
      if (*opDef->result)
        body = ReplyEnvelope(op, true, SampleReturnXml(op));
      else if (!emptyVoidNow)
        body = ReplyEnvelope(op, false, "");
      break;
    case TCannedReply::Return: body = ReplyEnvelope(op, true, reply.ReturnXml); break;
    case TCannedReply::NoReturn: body = ReplyEnvelope(op, false, ""); break;
    case TCannedReply::Fault:
      res.status = 500;
      body = FaultEnvelope("S:Server", reply.FaultString, reply.WithBean ? &reply.Bean : nullptr);
      break;
    case TCannedReply::HttpStatus:
    case TCannedReply::RawBody:
      res.status = reply.Status;
      body = reply.Body;
      contentType = reply.ContentType;
      break;
    case TCannedReply::Drop:
      // Promise a body, then close the connection without sending it.
      res.set_content_provider(
          1000, contentType, [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
  }
  // An empty body is left alone, since compressing it would yield a gzip header and trailer and so
  // no longer an empty reply.
  if (gzipNow && !body.empty() &&
      req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
    body = Gzip(body);
    res.set_header("Content-Encoding", "gzip");
    rec.ReplyGzipped = true;
  }
  // The server compresses a plain body again on its own when the client
  // accepts gzip; a body handed over by a provider of known length it sends
  // as it stands, so a reply is compressed once, by the stand-in or not at all.
  if (body.empty()) return res.set_content(body, contentType.c_str());
  // The provider runs after Answer has returned, so the lambda must share ownership of the body.
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(shared->size(), contentType,
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

TFakeService::TFakeService() : FImpl(std::make_unique<TImpl>()) {
  httplib::Server& routes = FImpl->server.Routes();
  routes.set_keep_alive_max_count(1000);
  routes.set_tcp_nodelay(true);
  // Idle connections are dropped after one second, which frees the worker thread each of them
  // holds.
  routes.set_keep_alive_timeout(1);
  // Matches /jax2/DesktopApp and /jax3/DesktopApp behind any prefix. The lambda keeps this, which
  // is one reason the class must not be copied.
  routes.Post(R"(.*/jax[23]/DesktopApp)", [this](const httplib::Request& req, httplib::Response& res) {
    FImpl->Handle(req, res);
  });
}

// The route lambdas use FImpl, so the server has to stop before the state goes away.
TFakeService::~TFakeService() { Stop(); }

void TFakeService::SetWorkers(int workers) { FImpl->server.SetWorkers(workers); }

// Port 0 lets the system pick a free port, which Port() then tells.
void TFakeService::Start() { StartOn(0); }

void TFakeService::StartOn(int port) { FImpl->server.Start(port); }

void TFakeService::Stop() { FImpl->server.Stop(); }

// A request that has already copied the old handler still calls it.
void TFakeService::SetHandler(TOperationHandler handler) {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  FImpl->handler = std::move(handler);
}

void TFakeService::AddPlainPost(const std::string& pattern, TPlainHandler handler) {
  AddRawPost(pattern, [handler](const std::string& path, const std::map<std::string, std::string>& form,
                                const std::string&) { return handler(path, form); });
}

void TFakeService::AddRawPost(const std::string& pattern, TRawHandler handler) {
  FImpl->server.Routes().Post(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
    TReceived rec;
    rec.Target = req.target;
    rec.Body = req.body.substr(0, kRecordedBodyMax);
    rec.RemotePort = req.remote_port;
    for (const auto& [name, value] : req.headers) rec.Headers.emplace(Lower(name), value);
    std::map<std::string, std::string> form;
    // The last value wins for a repeated field: "a=1&a=2" gives a = 2, unlike the headers above,
    // where the first stays.
    for (const auto& [name, value] : req.params) form[name] = value;
    auto [status, body] = handler(req.path, form, req.body);
    res.status = status;
    res.set_content(body, "text/plain; charset=utf-8");
    std::lock_guard<std::mutex> lock(FImpl->mutex);
    FImpl->received.push_back(std::move(rec));
  });
}

void TFakeService::AddStreamPost(const std::string& pattern, TStreamHandler handler) {
  FImpl->server.Routes().Post(pattern, [this, handler](const httplib::Request& req, httplib::Response& res,
                                                      const httplib::ContentReader& content) {
    TReceived rec;
    rec.Target = req.target;
    rec.RemotePort = req.remote_port;
    for (const auto& [name, value] : req.headers) rec.Headers.emplace(Lower(name), value);
    std::map<std::string, std::string> query;
    for (const auto& [name, value] : req.params) query[name] = value;
    // Stays -1 unless the header is a whole non-negative number: "12" gives 12, "12x" and "-5"
    // give -1.
    int64_t length = -1;
    if (req.has_header("Content-Length")) {
      const std::string text = req.get_header_value("Content-Length");
      // strtoll sets errno on overflow but never clears it, so an old value would look like a
      // failure.
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(text.c_str(), &end, 10);
      // The empty text needs its own test: strtoll stops at its end with 0, which would pass as a
      // declared length of zero.
      if (errno == 0 && end && *end == 0 && !text.empty() && n >= 0) length = n;
    }
    bool consumed = false;
    // Captures locals by reference, so the handler must not keep the reader after it returns.
    TBodyReader read = [&content, &consumed](const TBodySink& sink) {
      consumed = true;
      return content([&sink](const char* data, size_t size) { return sink(data, size); });
    };
    TStreamReply reply = handler(req.path, query, length, read);
    // A body the handler left unread is drained, so that the connection stays
    // usable for the next request.
    if (!consumed && !reply.Drop) content([](const char*, size_t) { return true; });
    if (reply.Drop) {
      res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
    } else {
      res.status = reply.Status;
      res.set_content(reply.Body, "text/xml; charset=utf-8");
    }
    std::lock_guard<std::mutex> lock(FImpl->mutex);
    FImpl->received.push_back(std::move(rec));
  });
}

void TFakeService::Pause(int ms) { FImpl->server.Pause(ms); }

void TFakeService::AddGet(const std::string& pattern, TGetHandler handler) {
  FImpl->server.Routes().Get(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
    TReceived rec;
    rec.Target = req.target;
    rec.RemotePort = req.remote_port;
    for (const auto& [name, value] : req.headers) rec.Headers.emplace(Lower(name), value);
    auto [status, body] = handler(req.path);
    // Left unset on success, so that the server answers a byte range with 206.
    if (status != 200) res.status = status;
    res.set_content(body, "application/octet-stream");
    std::lock_guard<std::mutex> lock(FImpl->mutex);
    FImpl->received.push_back(std::move(rec));
  });
}

void TFakeService::AddFileGet(const std::string& pattern, TFileResolver resolve) {
  FImpl->server.Routes().Get(pattern, [this, resolve](const httplib::Request& req, httplib::Response& res) {
    TReceived rec;
    // httplib also sends HEAD requests to Get routes, so the method is what tells the two apart.
    rec.Method = req.method;
    rec.Target = req.target;
    rec.RemotePort = req.remote_port;
    for (const auto& [name, value] : req.headers) rec.Headers.emplace(Lower(name), value);
    {
      // Recorded before the file is served, so the request is listed even while ServeFile is still
      // at work.
      std::lock_guard<std::mutex> lock(FImpl->mutex);
      FImpl->received.push_back(std::move(rec));
    }
    // A HEAD takes nothing from the queue. A GET takes its fault before the path is resolved, so
    // one for an unknown file uses up a fault too.
    const TDownloadFault fault = req.method == "GET" ? FImpl->downloadFaults.Take() : TDownloadFault{};
    ServeFile(req, res, resolve(req.path), fault, FImpl->server);
  });
}

void TFakeService::SetDownloadFault(TDownloadFault fault) { FImpl->downloadFaults.Set(fault); }
void TFakeService::AddDownloadFault(TDownloadFault fault) { FImpl->downloadFaults.Add(fault); }

int TFakeService::Port() const { return FImpl->server.Port(); }
std::string TFakeService::BaseURL() const { return FImpl->server.BaseURL(); }
std::string TFakeService::SoapURL() const { return BaseURL() + "/jax3/DesktopApp"; }

// Replaces the earlier entry together with what was left of its Times.
void TFakeService::SetReply(const std::string& op, TCannedReply reply) {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  FImpl->replies[op] = std::move(reply);
}

void TFakeService::SetReturn(const std::string& op, const std::string& returnXml) {
  TCannedReply r;
  r.Kind = TCannedReply::Return;
  r.ReturnXml = returnXml;
  SetReply(op, std::move(r));
}

void TFakeService::SetFault(const std::string& op, const std::string& faultString, TFaultBean bean) {
  TCannedReply r;
  r.Kind = TCannedReply::Fault;
  r.FaultString = faultString;
  r.Bean = std::move(bean);
  SetReply(op, std::move(r));
}

// Also drops the "*" entry; the handler and the flags stay as set.
void TFakeService::ClearReplies() {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  FImpl->replies.clear();
}

void TFakeService::SetEmptyVoidReplies(bool empty) {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  FImpl->emptyVoid = empty;
}

void TFakeService::SetGzip(bool gzip) {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  FImpl->gzip = gzip;
}

void TFakeService::SetCheckSamples(bool check) {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  FImpl->checkSamples = check;
}

// Returns a copy, so the caller can walk it while server threads append.
std::vector<TReceived> TFakeService::Received() const {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  return FImpl->received;
}

std::vector<std::string> TFakeService::Errors() const {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  return FImpl->errors;
}

}  // namespace fakeservice
