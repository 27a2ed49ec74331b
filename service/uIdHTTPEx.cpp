#include "service/uIdHTTPEx.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Network time-outs run on the real clock: they bound real waits on sockets.
int64_t SteadyMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void GlobalInit() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// State of one request, reached from curl's callbacks.
struct TTransfer {
  std::string body;
  int64_t maxBody = 0;  // 0: no limit
  bool tooLarge = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string statusLine;
  bool connected = false;
  int64_t lastActivity = 0;
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  std::function<bool(const char*, size_t)> sink;  // set: the body goes here

  void Touch() { lastActivity = SteadyMsNow(); }
};

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  if (t->sink) {
    t->Touch();
    return t->sink(data, size * n) ? size * n : 0;
  }
  if (t->maxBody > 0 && static_cast<int64_t>(t->body.size() + size * n) > t->maxBody) {
    t->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body.append(data, size * n);
  t->Touch();
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  std::string line(data, size * n);
  t->Touch();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new reply (after a redirect or an interim 1xx): start afresh.
    t->statusLine = Trim(line);
    t->headers.clear();
  } else if (size_t colon = line.find(':'); colon != std::string::npos) {
    t->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size * n;
}

int OnPrereq(void* user, char*, char*, int, int) {
  auto* t = static_cast<TTransfer*>(user);
  t->connected = true;
  t->Touch();
  return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<TTransfer*>(user);
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->Touch();
  }
  return 0;
}

[[noreturn]] void RaiseCurlError(CURLcode code, const char* errbuf, const std::string& host) {
  std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      throw EIdConnectTimeout("Connect timed out: " + host + " (" + detail + ")");
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      throw EIdConnClosedGracefully("Connection closed by the peer: " + host + " (" + detail + ")");
    default: throw EIdSocketError("Socket error: " + host + " (" + detail + ")");
  }
}

}  // namespace

std::string HostPartOfURL(const std::string& url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(0, end);
  // Never show credentials written into the address.
  if (size_t at = host.find('@', start); at != std::string::npos) host.erase(start, at + 1 - start);
  return host;
}

struct TIdHTTPEx::TCurl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  TCurl() {
    GlobalInit();
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy) throw EIdSocketError("Cannot create an HTTP client");
  }
  ~TCurl() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

TIdHTTPEx::TIdHTTPEx() : FCurl(std::make_unique<TCurl>()) {}

// The curl handles release their parts whether or not a reply was received.
TIdHTTPEx::~TIdHTTPEx() = default;

void TIdHTTPEx::ApplyProxy(const TProxySettings& proxy) {
  ProxyParams = TProxyParams{};
  if (!proxy.UseProxy) return;
  ProxyParams.ProxyServer = proxy.Server;
  ProxyParams.ProxyPort = proxy.Port;
  ProxyParams.BasicAuthentication = proxy.Authenticate;
  if (proxy.Authenticate) {
    ProxyParams.ProxyUsername = proxy.User;
    ProxyParams.ProxyPassword = proxy.Password;
  }
}

std::string TIdHTTPEx::Get(const std::string& url) { return Perform("GET", url, nullptr); }

std::string TIdHTTPEx::Post(const std::string& url, const std::string& body) {
  return Perform("POST", url, &body);
}

void TIdHTTPEx::Head(const std::string& url) { Perform("HEAD", url, nullptr); }

std::string TIdHTTPEx::ResponseHeader(const std::string& name) const {
  std::string key = Lower(name);
  for (const auto& [n, v] : FResponseHeaders)
    if (Lower(n) == key) return v;
  return {};
}

std::string TIdHTTPEx::Perform(const std::string& method, const std::string& url,
                               const std::string* body) {
  CURL* c = FCurl->easy;
  curl_easy_reset(c);  // keeps the live connections
  FResponseCode = -1;
  FResponseHeaders.clear();
  const std::string host = HostPartOfURL(url);

  TTransfer t;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(ConnectTimeout, 0)));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, HandleRedirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (IOHandler && !IOHandler->CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, IOHandler->CAFile.c_str());
  if (AcceptGzip) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (MaxResponseSize > 0) {
    t.maxBody = MaxResponseSize;
    // Refuses a declared length at once; the write callback counts the rest.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxResponseSize));
  }

  std::string proxy;
  if (!ProxyParams.ProxyServer.empty()) {
    proxy = ProxyParams.ProxyServer;
    if (ProxyParams.ProxyPort > 0) proxy += ":" + std::to_string(ProxyParams.ProxyPort);
  }
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());  // "" keeps environment proxies out
  if (!proxy.empty() && ProxyParams.BasicAuthentication && !ProxyParams.ProxyUsername.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, ProxyParams.ProxyUsername.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, ProxyParams.ProxyPassword.c_str());
  }

  curl_slist* headers = nullptr;
  auto add = [&headers](const std::string& h) { headers = curl_slist_append(headers, h.c_str()); };
  if (!Request.Connection.empty()) add("Connection: " + Request.Connection);
  if (body && !Request.ContentType.empty()) add("Content-Type: " + Request.ContentType);
  for (const auto& [n, v] : Request.CustomHeaders) add(v.empty() ? n + ";" : n + ": " + v);
  add("Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (!Request.UserAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, Request.UserAgent.c_str());

  if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  if (BodySink) {
    // Larger pieces: fewer calls of the sink for large bodies.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);
    // The sink sees the reply's status and headers before its first byte.
    t.sink = [this, &t, c](const char* data, size_t size) {
      if (FResponseCode < 0) {
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        FResponseCode = static_cast<int>(code);
        FResponseHeaders = t.headers;
      }
      return BodySink(data, size);
    };
  }
  if (MaxRecvSpeed > 0) curl_easy_setopt(c, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(MaxRecvSpeed));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnPrereq);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  struct TCleanup {
    CURLM* multi;
    CURL* easy;
    curl_slist* headers;
    ~TCleanup() {
      curl_multi_remove_handle(multi, easy);
      curl_slist_free_all(headers);
    }
  } cleanup{FCurl->multi, c, headers};

  t.Touch();
  curl_multi_add_handle(FCurl->multi, c);
  // The read time-out counts from the last byte moved once the connection
  // stands; before that the connect time-out applies (curl's own).
  for (;;) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(FCurl->multi, &running); mc != CURLM_OK)
      throw EIdSocketError("Socket error: " + host + " (" + curl_multi_strerror(mc) + ")");
    if (!running) break;
    int waitMs = 100;
    if (ReadTimeout > 0 && t.connected) {
      int64_t idle = SteadyMsNow() - t.lastActivity;
      if (idle >= ReadTimeout)
        throw EIdReadTimeout("Read timed out after " + std::to_string(ReadTimeout) + " ms: " + host);
      waitMs = static_cast<int>(std::min<int64_t>(waitMs, ReadTimeout - idle));
    }
    curl_multi_poll(FCurl->multi, nullptr, 0, std::max(waitMs, 1), nullptr);
  }
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(FCurl->multi, &left))
    if (m->msg == CURLMSG_DONE && m->easy_handle == c) result = m->data.result;

  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    if (status > 0) FResponseCode = static_cast<int>(status);
    if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
      throw EIdResponseTooLarge("Reply larger than " + std::to_string(MaxResponseSize) + " bytes: " + host);
    RaiseCurlError(result, errbuf, host);
  }
  FResponseCode = static_cast<int>(status);
  FResponseHeaders = std::move(t.headers);
  if (FResponseCode >= 400 && !NoProtocolErrorException) {
    std::string line = t.statusLine.empty() ? "HTTP " + std::to_string(FResponseCode) : t.statusLine;
    throw EIdHTTPProtocolException(FResponseCode, line, std::move(t.body));
  }
  return std::move(t.body);
}
