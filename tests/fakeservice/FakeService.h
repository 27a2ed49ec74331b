// The loopback stand-in of the service: a real HTTP server on 127.0.0.1
// that answers the SOAP operations of the interface.
//
// A test starts it on a free port and points the client at SoapURL(). Every
// request is checked against the stand-in's own description of the wire
// (FakeWire.h); a request that is not well-formed is recorded in Errors() and
// answered with a fault. Replies come from a table: by default the sample
// of the operation's result (operations without a result answer with an
// empty body), or what a test set for the operation, or for "*" (any
// operation): a return, a fault, an HTTP error, a malformed body, a delay,
// a dropped connection.
//
// Threading: the server answers on its own threads; every public method is
// safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakeservice/FakeDownloads.h"
#include "tests/fakeservice/FakeWire.h"

namespace fakeservice {

// What the stand-in answers to one operation.
struct TCannedReply {
  enum TKind { Sample, Return, NoReturn, Fault, HttpStatus, RawBody, Drop };
  TKind Kind = Sample;
  std::string ReturnXml;    // Return: the inner XML of "return"
  std::string FaultString;  // Fault
  bool WithBean = true;     // Fault: with the fault record in the detail
  TFaultBean Bean;          // Fault
  int Status = 200;         // HttpStatus, RawBody (Fault: 500)
  std::string Body;         // HttpStatus, RawBody
  std::string ContentType = "text/xml; charset=utf-8";
  int DelayMs = 0;          // wait before answering (cut short by Stop)
  int Times = 0;            // answers given before it lapses (0: until cleared)

  static TCannedReply Returning(const std::string& returnXml) {
    TCannedReply r;
    r.Kind = Return;
    r.ReturnXml = returnXml;
    return r;
  }
  static TCannedReply Faulting(const std::string& faultString) {
    TCannedReply r;
    r.Kind = Fault;
    r.FaultString = faultString;
    return r;
  }
};

// How much of a request body a TReceived keeps, so that large posts do not
// pile up in memory.
constexpr size_t kRecordedBodyMax = 64 * 1024;

// One request as received.
struct TReceived {
  std::string Method;     // of file requests (AddFileGet): "GET" or "HEAD"
  std::string Operation;  // empty when the request could not be read
  std::string Target;     // the request target as sent (absolute through a proxy)
  std::string Body;       // at most kRecordedBodyMax bytes of it
  std::map<std::string, std::string> Headers;  // names in lower case
  int RemotePort = 0;     // the client's port: equal ports, one connection
  bool ReplyGzipped = false;
};

class TFakeService {
 public:
  TFakeService();
  ~TFakeService();
  TFakeService(const TFakeService&) = delete;
  TFakeService& operator=(const TFakeService&) = delete;

  // The most server threads at once (TLoopbackServer::SetWorkers): each
  // kept-alive connection holds one. REQUIRES: before Start.
  void SetWorkers(int workers);
  // Listens on 127.0.0.1 on a free port; Stop ends waits and the server.
  void Start();
  // Listens on the given port (the stand-in run as a program).
  void StartOn(int port);
  void Stop();
  int Port() const;
  std::string BaseURL() const;  // "http://127.0.0.1:<port>"
  std::string SoapURL() const;  // BaseURL() + "/jax3/DesktopApp"

  // The reply of one operation, or of every operation for "*".
  void SetReply(const std::string& op, TCannedReply reply);
  void SetReturn(const std::string& op, const std::string& returnXml);
  void SetFault(const std::string& op, const std::string& faultString, TFaultBean bean = {});
  void ClearReplies();
  // Operations without a result answer with an empty body (default) or with
  // their empty reply element.
  void SetEmptyVoidReplies(bool empty);
  // Replies are gzip-compressed when the request accepts gzip.
  void SetGzip(bool gzip);
  // Every value of a request must equal the sample of its kind.
  void SetCheckSamples(bool check);

  // A stateful account answering the operations that have no canned
  // reply: true when it answered (reply filled).
  using TOperationHandler =
      std::function<bool(const std::string& op, const std::string& body, TCannedReply& reply)>;
  void SetHandler(TOperationHandler handler);
  // A plain POST endpoint (a regular expression over the path), added
  // before Start: status and body from the path and the form fields.
  using TPlainHandler = std::function<std::pair<int, std::string>(
      const std::string& path, const std::map<std::string, std::string>& form)>;
  void AddPlainPost(const std::string& pattern, TPlainHandler handler);
  // A POST endpoint whose body is raw bytes: status and reply from the path,
  // the query fields and the body.
  using TRawHandler = std::function<std::pair<int, std::string>(
      const std::string& path, const std::map<std::string, std::string>& query, const std::string& body)>;
  void AddRawPost(const std::string& pattern, TRawHandler handler);
  // A POST endpoint that reads its body as it arrives: the handler gets the
  // path, the query fields, the declared body length (-1 when not declared)
  // and a reader that hands the body over in pieces (false from the sink
  // stops it; false from the reader: the body did not arrive whole). The
  // body is not recorded.
  using TBodySink = std::function<bool(const char* data, size_t size)>;
  using TBodyReader = std::function<bool(const TBodySink& sink)>;
  struct TStreamReply {
    int Status = 200;
    std::string Body;
    bool Drop = false;  // close the connection without a reply
  };
  using TStreamHandler = std::function<TStreamReply(const std::string& path,
                                                    const std::map<std::string, std::string>& query,
                                                    int64_t length, const TBodyReader& read)>;
  void AddStreamPost(const std::string& pattern, TStreamHandler handler);
  // Waits ms milliseconds, or until Stop begins (for handlers that answer late).
  void Pause(int ms);
  // A GET endpoint (HEAD and byte ranges answered by the server from the
  // whole body): status and body from the path.
  using TGetHandler = std::function<std::pair<int, std::string>(const std::string& path)>;
  void AddGet(const std::string& pattern, TGetHandler handler);

  // A GET endpoint serving a file from disk (FakeDownloads.h): resolve
  // gives the file's path for the request's path, empty for none (404).
  using TFileResolver = std::function<std::string(const std::string& path)>;
  void AddFileGet(const std::string& pattern, TFileResolver resolve);
  // Spoils the next GETs of the file endpoints (HEAD stays sound): Set
  // replaces what is queued (None clears it), Add queues after it (None:
  // that many sound replies first).
  void SetDownloadFault(TDownloadFault fault);
  void AddDownloadFault(TDownloadFault fault);

  std::vector<TReceived> Received() const;
  std::vector<std::string> Errors() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace fakeservice
