// The SOAP proxy of the service interface and its factory.
//
// THTTPRIO implements DesktopAppJax2: each call builds the request envelope
// (service/soap/uSoapTypes.h), posts it to URL with the content type
// "text/xml; charset=utf-8" and the header SOAPAction "", and reads the
// reply or the fault. A plain THTTPRIO leaves its HTTP client as it comes:
// an HTTP error status raises EIdHTTPProtocolException before any SOAP
// reading. THTTPRIOEx prepares every post (OnBeforePost): HTTP/1.1 with
// "Connection: keep-alive", "Accept-Encoding: gzip" with unpacking, error
// statuses handed to the SOAP layer as replies, read time-out 30000 ms and
// connect time-out 60000 ms.
//
// Reading replies shares no state between calls, so no program-wide lock
// serialises it; the network exchange and the reading run on the caller's
// thread.
//
// Threading: one call at a time per proxy (further callers wait on its
// lock); different proxies run in parallel. Each proxy keeps its own HTTP
// client, so consecutive calls reuse one kept-alive connection.
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "service/soap/uDesktopAppJax2.h"
#include "service/uIdHTTPEx.h"

// The address used when the factory is given none.
extern const char* const DesktopAppJax2DefaultURL;
extern const char* const DesktopAppJax2DefaultWSDL;

class THTTPRIO : public DesktopAppJax2 {
 public:
  THTTPRIO();
  ~THTTPRIO() override;
  THTTPRIO(const THTTPRIO&) = delete;
  THTTPRIO& operator=(const THTTPRIO&) = delete;

  // Where calls go. With a service description, its location and names.
  std::string URL;
  std::string WSDLLocation;
  std::string Service;
  std::string Port;

  // The transport's proxy: "host:port" (empty: direct), and the basic
  // authentication of the proxy (empty user: none).
  struct THTTPWebNode {
    std::string Proxy;
    std::string UserName;
    std::string Password;
  } HTTPWebNode;

#define BRELVO_SOAP_OVERRIDE(name, result, params) \
  BRELVO_SOAP_RESULT(result) name(BRELVO_SOAP_PARAMS params) override;
  BRELVO_DESKTOPAPPJAX2_OPERATIONS(BRELVO_SOAP_OVERRIDE)
#undef BRELVO_SOAP_OVERRIDE

 protected:
  // Runs right before every request is posted, on the client that carries it.
  virtual void OnBeforePost(TIdHTTPEx& client);

 private:
  template <class R>
  R Call(const char* operation, std::initializer_list<TSoapArg> args);
  void Invoke(const char* operation, std::initializer_list<TSoapArg> args,
              const TSoapType* resultType, void* result);

  std::mutex FCallLock;  // one call at a time on FHTTP
  // State below is protected by FCallLock.
  std::unique_ptr<TIdHTTPEx> FHTTP;
};

class THTTPRIOEx : public THTTPRIO {
 public:
  THTTPRIOEx() = default;

  // Test hooks: the time-outs that OnBeforePost applies (30000 and 60000 ms).
  void TEST_SetTimeouts(int readMs, int connectMs) {
    FReadTimeout = readMs;
    FConnectTimeout = connectMs;
  }
  // Trust this CA file for https (verification stays on).
  void TEST_SetCAFile(const std::string& file) { FCAFile = file; }

 protected:
  void OnBeforePost(TIdHTTPEx& client) override;

 private:
  int FReadTimeout = 30000;
  int FConnectTimeout = 60000;
  std::string FCAFile;
};

// The address with the scheme "https://" (secure) or "http://" (not). An
// address without either scheme is returned as it stands.
std::string CheckSSL(const std::string& url, bool secure);

// The proxy factory. An empty address takes the default service address (or
// description address); the scheme follows allowSSL; the transport's proxy
// follows the user options' proxy (cleared when it is off). rio is
// re-targeted when given; otherwise a new plain THTTPRIO is made.
std::shared_ptr<THTTPRIO> GetDesktopAppJax2(bool useWSDL, const std::string& addr,
                                            std::shared_ptr<THTTPRIO> rio, bool allowSSL,
                                            const TProxySettings& proxy);
