// The program's HTTP client, TIdHTTPEx, over libcurl, with its TLS handler
// and the proxy settings that the user options fill.
//
// One client keeps one configured connection handle: requests made one after
// the other on the same client reuse the kept-alive connection and set again
// only the options that changed since the last request. TLS certificates and
// host names are always verified; nothing here can turn that off.
//
// Failures are exceptions of the EIdException family:
//   EIdHTTPProtocolException  an HTTP error status (>= 400), unless the
//                             client has hoNoProtocolErrorException;
//   EIdConnectTimeout         no connection within ConnectTimeout;
//   EIdReadTimeout            no byte received for ReadTimeout once connected;
//   EIdConnClosedGracefully   the peer closed the connection before the
//                             reply was complete (or sent nothing);
//   EIdSocketError            any other network failure (refused, unknown
//                             host, TLS or certificate failure, reset);
//   EIdResponseTooLarge       a reply body above MaxResponseSize.
// Messages never carry the address's query (it may hold credentials).
//
// Threading: a client is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/uExceptions.h"

// The proxy of the user options, as the transport applies it.
struct TProxySettings {
  bool UseProxy = false;
  std::string Server;  // host name or address, without scheme
  int Port = 0;
  bool Authenticate = false;  // basic authentication with User and Password
  std::string User;
  std::string Password;
};

class EIdException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EIdException"; }
};
BRELVO_DECLARE_EXCEPTION(EIdConnectTimeout, EIdException);
BRELVO_DECLARE_EXCEPTION(EIdReadTimeout, EIdException);
BRELVO_DECLARE_EXCEPTION(EIdConnClosedGracefully, EIdException);
BRELVO_DECLARE_EXCEPTION(EIdSocketError, EIdException);
// The reply's body was larger than the client's MaxResponseSize.
BRELVO_DECLARE_EXCEPTION(EIdResponseTooLarge, EIdException);

class EIdHTTPProtocolException : public EIdException {
 public:
  EIdHTTPProtocolException(int code, std::string message, std::string body)
      : EIdException(std::move(message)), ErrorCode(code), ErrorMessage(std::move(body)) {}
  const char* ClassName() const noexcept override { return "EIdHTTPProtocolException"; }
  int ErrorCode;             // the HTTP status
  std::string ErrorMessage;  // the reply body
};

// TLS settings of a client. Verification of certificates and host names is
// always on; CAFile only chooses the trusted authorities (empty: the system's).
class TIdSSLIOHandlerSocketOpenSSLEx {
 public:
  std::string CAFile;
  // Kept for the shape of callers that close the handler; failures of a
  // close are never passed on.
  void Close() noexcept {}
};

enum class THTTPOption : uint8_t { hoKeepOrigProtocol, hoNoProtocolErrorException };

class TIdHTTPEx {
 public:
  TIdHTTPEx();
  ~TIdHTTPEx();
  TIdHTTPEx(const TIdHTTPEx&) = delete;
  TIdHTTPEx& operator=(const TIdHTTPEx&) = delete;

  // Time-outs in milliseconds (0: none).
  int ReadTimeout = 30000;
  int ConnectTimeout = 60000;
  bool HandleRedirects = false;
  bool NoProtocolErrorException = false;  // hoNoProtocolErrorException
  bool KeepOrigProtocol = false;          // hoKeepOrigProtocol (always HTTP/1.1 here)
  // Ask for gzip and unpack gzip replies ("Accept-Encoding: gzip").
  bool AcceptGzip = false;
  // The largest reply body taken, in bytes (0: no limit); a larger one is
  // refused with EIdResponseTooLarge, before or while it arrives.
  int64_t MaxResponseSize = 0;
  // Downloads: the reply body goes to BodySink as it arrives instead of
  // into the result; ResponseCode and ResponseHeader already tell the
  // reply's status and headers when it is first called. False from it cuts
  // the connection (EIdSocketError). MaxRecvSpeed limits the bytes per
  // second received (0: none).
  std::function<bool(const char* data, size_t size)> BodySink;
  int64_t MaxRecvSpeed = 0;

  struct TRequest {
    std::string Connection;   // "keep-alive", "close" or empty
    std::string ContentType;  // of a POST body
    std::string UserAgent;
    std::vector<std::pair<std::string, std::string>> CustomHeaders;
  } Request;

  // Proxy: empty server means a direct connection (environment proxies are
  // never used).
  struct TProxyParams {
    std::string ProxyServer;
    int ProxyPort = 0;
    bool BasicAuthentication = false;
    std::string ProxyUsername;
    std::string ProxyPassword;
  } ProxyParams;
  void ApplyProxy(const TProxySettings& proxy);

  std::unique_ptr<TIdSSLIOHandlerSocketOpenSSLEx> IOHandler;  // null: default TLS settings

  // Requests; the result is the reply body (unpacked when gzip).
  std::string Get(const std::string& url);
  std::string Post(const std::string& url, const std::string& body);
  void Head(const std::string& url);

  // A body that is read while it is sent: Read fills at most `size` bytes
  // and answers how many (0 before Size bytes: the body failed; the request
  // ends with EIdSocketError). It may block, e.g. to hold a send rate.
  // Rewind starts it again (false: it cannot), for a resend.
  struct TBodySource {
    int64_t Size = 0;
    std::function<size_t(char* buffer, size_t size)> Read;
    std::function<bool()> Rewind;
  };
  std::string Post(const std::string& url, const TBodySource& body);

  // Progress of the current request: bytes of the body sent so far. Called
  // on the requesting thread while the request runs; false cuts the
  // connection (the request ends with EIdConnClosedGracefully).
  std::function<bool(int64_t sent)> OnWork;

  // Of the last request: -1 when no reply was received.
  int ResponseCode() const { return FResponseCode; }
  // A header of the last reply (first occurrence, name without regard to
  // case); empty when absent.
  std::string ResponseHeader(const std::string& name) const;

 private:
  std::string Perform(const std::string& method, const std::string& url, const std::string* body,
                      const TBodySource* source = nullptr);

  struct TCurl;
  std::unique_ptr<TCurl> FCurl;
  int FResponseCode = -1;
  std::vector<std::pair<std::string, std::string>> FResponseHeaders;
};

// The address with its scheme text before "://" only (for messages).
std::string HostPartOfURL(const std::string& url);
