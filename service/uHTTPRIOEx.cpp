/*
 * Carries the service's SOAP operations over HTTP. The macros generate one method per operation;
 * each goes through Call to Invoke, which builds the request, posts it to URL and parses the reply
 * into the caller's result. GetDesktopAppJax2 fills in the address and proxy beforehand, and
 * Invoke reads them again at each call. Calls on one object run one at a time because they share
 * its HTTP client.
 */
#include "service/uHTTPRIOEx.h"

#include "foundation/uLockOrder.h"
#include "foundation/uUtf8.h"

const char* const DesktopAppJax2DefaultURL = "http://api.brelvo.com:80/jax3/DesktopApp";
const char* const DesktopAppJax2DefaultWSDL = "http://api.brelvo.com/jax3/DesktopApp?wsdl";

THTTPRIO::THTTPRIO() = default;
THTTPRIO::~THTTPRIO() = default;

// Runs under FCallLock, which is not recursive, so an override must not call an operation of the
// same object.
void THTTPRIO::OnBeforePost(TIdHTTPEx&) {}

template <class R>
R THTTPRIO::Call(const char* operation, std::initializer_list<TSoapArg> args) {
  if constexpr (std::is_void_v<R>) {
    Invoke(operation, args, nullptr, nullptr);
  } else {
    R result{};
    Invoke(operation, args, &SoapTypeOf<R>(), &result);
    return result;
  }
}

void THTTPRIO::Invoke(const char* operation, std::initializer_list<TSoapArg> args,
                      const TSoapType* resultType, void* result) {
  // Built before the lock is taken, so that other calls do not wait for it.
  const std::string request = BuildSoapRequest(operation, args.begin(), args.size());
  // The innermost lock of the program: nothing of the lock order is taken
  // under it.
  struct TRank {
    const void* lock;
    explicit TRank(const void* l) : lock(l) { LockRankEnter(lrConverter, lock); }
    ~TRank() { LockRankLeave(lrConverter, lock); }
  } rank(&FCallLock);
  // Declared after rank, so the mutex is released before the rank is left, also when an exception
  // passes through.
  std::lock_guard<std::mutex> lock(FCallLock);
  if (URL.empty()) throw EIdSocketError("Socket error: no service address for " + std::string(operation));
  if (!FHTTP) FHTTP = std::make_unique<TIdHTTPEx>();
  TIdHTTPEx& http = *FHTTP;
  http.Request.ContentType = "text/xml; charset=utf-8";
  http.Request.CustomHeaders = {{"SOAPAction", "\"\""}};
  // The client outlives the call; without this reset a proxy since removed would stay in use.
  http.ProxyParams = TIdHTTPEx::TProxyParams{};
  if (!HTTPWebNode.Proxy.empty()) {
    const std::string& p = HTTPWebNode.Proxy;
    // The last colon separates the port: "proxy:3128" gives server "proxy" and port 3128. Without
    // a colon the whole text is the server and the port keeps its default.
    size_t colon = p.rfind(':');
    http.ProxyParams.ProxyServer = colon == std::string::npos ? p : p.substr(0, colon);
    if (colon != std::string::npos) http.ProxyParams.ProxyPort = std::atoi(p.c_str() + colon + 1);
    http.ProxyParams.BasicAuthentication = !HTTPWebNode.UserName.empty();
    http.ProxyParams.ProxyUsername = HTTPWebNode.UserName;
    http.ProxyParams.ProxyPassword = HTTPWebNode.Password;
  }
  OnBeforePost(http);
  const std::string reply = http.Post(URL, request);
  ParseSoapReply(operation, reply, http.ResponseCode(), resultType, result);
}

// The method's name, turned into text, is also the operation name in the request.
#define BRELVO_SOAP_DEFINE(name, result, params)                                        \
  BRELVO_SOAP_RESULT(result) THTTPRIO::name(BRELVO_SOAP_PARAMS params) {                \
    return Call<BRELVO_SOAP_RESULT(result)>(#name, {BRELVO_SOAP_ARGS params});          \
  }
#define BRELVO_SOAP_ARGS(...) BRELVO_SOAP_WRAP(BRELVO_SOAP_NAMES(__VA_ARGS__))
// The names push the list to the right, so the eleventh argument is the macro for their count:
// with two names it is BRELVO_SA2. No names give an empty argument list. An eleventh parameter
// needs a longer chain here.
#define BRELVO_SOAP_WRAP(...) __VA_OPT__(BRELVO_SOAP_NTH(__VA_ARGS__, BRELVO_SA10, BRELVO_SA9, \
    BRELVO_SA8, BRELVO_SA7, BRELVO_SA6, BRELVO_SA5, BRELVO_SA4, BRELVO_SA3, BRELVO_SA2,         \
    BRELVO_SA1)(__VA_ARGS__))
// A chain of numbered macros, since a macro cannot expand itself again.
#define BRELVO_SA1(a) SoapArg(a)
#define BRELVO_SA2(a, ...) SoapArg(a), BRELVO_SA1(__VA_ARGS__)
#define BRELVO_SA3(a, ...) SoapArg(a), BRELVO_SA2(__VA_ARGS__)
#define BRELVO_SA4(a, ...) SoapArg(a), BRELVO_SA3(__VA_ARGS__)
#define BRELVO_SA5(a, ...) SoapArg(a), BRELVO_SA4(__VA_ARGS__)
#define BRELVO_SA6(a, ...) SoapArg(a), BRELVO_SA5(__VA_ARGS__)
#define BRELVO_SA7(a, ...) SoapArg(a), BRELVO_SA6(__VA_ARGS__)
#define BRELVO_SA8(a, ...) SoapArg(a), BRELVO_SA7(__VA_ARGS__)
#define BRELVO_SA9(a, ...) SoapArg(a), BRELVO_SA8(__VA_ARGS__)
#define BRELVO_SA10(a, ...) SoapArg(a), BRELVO_SA9(__VA_ARGS__)
BRELVO_DESKTOPAPPJAX2_OPERATIONS(BRELVO_SOAP_DEFINE)

void THTTPRIOEx::OnBeforePost(TIdHTTPEx& client) {
  client.KeepOrigProtocol = true;
  // An error status reaches the SOAP layer as a reply: a fault sent with
  // status 500 is read as the fault, an error page fails as an invalid reply.
  client.NoProtocolErrorException = true;
  client.Request.Connection = "keep-alive";
  client.AcceptGzip = true;
  client.ReadTimeout = FReadTimeout;
  client.ConnectTimeout = FConnectTimeout;
  if (!FCAFile.empty()) {
    if (!client.IOHandler) client.IOHandler = std::make_unique<TIdSSLIOHandlerSocketOpenSSLEx>();
    client.IOHandler->CAFile = FCAFile;
  }
}

std::string CheckSSL(const std::string& url, bool secure) {
  size_t sep = url.find("://");
  if (sep == std::string::npos) return url;
  std::string scheme = url.substr(0, sep);
  if (!SameText(scheme, "http") && !SameText(scheme, "https")) return url;
  return (secure ? "https" : "http") + url.substr(sep);
}

std::shared_ptr<THTTPRIO> GetDesktopAppJax2(bool useWSDL, const std::string& addr,
                                            std::shared_ptr<THTTPRIO> rio, bool allowSSL,
                                            const TProxySettings& proxy) {
  std::string address = addr;
  if (address.empty()) address = useWSDL ? DesktopAppJax2DefaultWSDL : DesktopAppJax2DefaultURL;
  address = CheckSSL(address, allowSSL);
  // A plain THTTPRIO leaves OnBeforePost empty; the timeouts and CA file need a THTTPRIOEx passed
  // in.
  if (!rio) rio = std::make_shared<THTTPRIO>();
  if (useWSDL) {
    rio->WSDLLocation = address;
    rio->Service = "DesktopAppJax2Service";
    rio->Port = "DesktopAppJax2Port";
    // No description is fetched: the port's address is the description's.
    rio->URL = address.substr(0, address.find('?'));
  } else {
    rio->URL = address;
  }
  // Clears the proxy and credentials a reused object still holds from an earlier setup.
  rio->HTTPWebNode = THTTPRIO::THTTPWebNode{};
  if (proxy.UseProxy) {
    rio->HTTPWebNode.Proxy = proxy.Server + ":" + std::to_string(proxy.Port);
    if (proxy.Authenticate) {
      rio->HTTPWebNode.UserName = proxy.User;
      rio->HTTPWebNode.Password = proxy.Password;
    }
  }
  return rio;
}
