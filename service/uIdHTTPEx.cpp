/*
 * Runs HTTP requests over one libcurl handle per client, which stays configured between requests.
 * Each public request goes through Perform, which resets the per-request TTransfer, applies the
 * options that differ from the last-applied values in TCurl and blocks in curl_easy_perform.
 * Meanwhile curl calls the callbacks below on the same thread; they collect the reply in the
 * TTransfer, or set a flag there that says why they stopped the transfer. Perform then turns the
 * flags, curl's result code and the HTTP status into a reply body or an exception.
 */
#include "service/uIdHTTPEx.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Network time-outs run on the real clock: they bound real waits on sockets.
int64_t SteadyMsNow() {
  // The steady clock does not follow changes of the system time, so setting the clock can neither
  // trigger nor delay a read time-out.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void GlobalInit() {
  // The local static runs curl's global set-up once, also when several threads create their first
  // client at the same moment.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

std::string Lower(std::string s) {
  // The parameter is unsigned because tolower is undefined for negative values, which bytes above
  // 127 would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Trim(const std::string& s) {
  // Header lines arrive from curl with their line end, so " text/xml\r\n" must become "text/xml".
  // Text made of blanks alone gives an empty string.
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
  int readTimeout = 0;  // ms; 0: none
  bool timedOut = false;
  bool cut = false;           // OnWork asked to cut the connection
  bool sourceFailed = false;  // the body source gave out early
  // Borrowed from the caller of Post; it is valid because Perform does not return before the
  // transfer has ended.
  const TIdHTTPEx::TBodySource* source = nullptr;
  int64_t sourceLeft = 0;
  // Points at the client's own OnWork, which may be an empty function, so users test both the
  // pointer and the function.
  const std::function<bool(int64_t)>* onWork = nullptr;
  std::function<bool(const char*, size_t)> sink;  // set: the body goes here

  void Touch() { lastActivity = SteadyMsNow(); }
};

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  // With a sink set, nothing is collected in body and Perform returns an empty string. Returning 0
  // for a non-empty piece is curl's signal to end the transfer.
  if (t->sink) {
    t->Touch();
    return t->sink(data, size * n) ? size * n : 0;
  }
  // The test comes before the append, so body never grows past the limit. With a limit of 100 and
  // 90 bytes held, a piece of 20 is refused and 90 bytes stay, while a piece of 10 is still taken.
  if (t->maxBody > 0 && static_cast<int64_t>(t->body.size() + size * n) > t->maxBody) {
    t->tooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body.append(data, size * n);
  t->Touch();
  return size * n;
}

size_t OnRead(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  // Asks the source for no more than is left of its declared Size; once nothing is left, the 0
  // below tells curl that the body is complete.
  const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size * n), t->sourceLeft));
  if (want == 0) return 0;
  const size_t got = t->source->Read(buffer, want);
  // Nothing although bytes are still owed, or more than the buffer was offered for: the request
  // cannot be completed with the length already announced, so it is aborted.
  if (got == 0 || got > want) {
    t->sourceFailed = true;
    return CURL_READFUNC_ABORT;
  }
  t->sourceLeft -= static_cast<int64_t>(got);
  t->Touch();
  return got;
}

int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<TTransfer*>(user);
  // Curl seeks when it has to send the body again. A source can only start over, so any target but
  // offset 0 from the start is refused, as is a source without Rewind.
  if (offset != 0 || origin != SEEK_SET || !t->source->Rewind || !t->source->Rewind()) return CURL_SEEKFUNC_CANTSEEK;
  // Goes together with the rewind: with the old remainder OnRead would end the repeated body too
  // early.
  t->sourceLeft = t->source->Size;
  return CURL_SEEKFUNC_OK;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  std::string line(data, size * n);
  t->Touch();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new reply (after a redirect or an interim 1xx): start afresh.
    t->statusLine = Trim(line);
    // Without this, headers of a redirect or interim reply would mix with the final ones, and
    // ResponseHeader, which takes the first match, would return the older value.
    t->headers.clear();
  } else if (size_t colon = line.find(':'); colon != std::string::npos) {
    t->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size * n;
}

int OnPrereq(void* user, char*, char*, int, int) {
  auto* t = static_cast<TTransfer*>(user);
  // Curl calls this when the connection stands and the request is about to be sent. From here on
  // OnProgress applies the read time-out, and the Touch below keeps the time spent connecting out
  // of it.
  t->connected = true;
  t->Touch();
  return CURL_PREREQFUNC_OK;
}

// Called by curl at least once a second while a request runs: keeps the
// read time-out (counted from the last byte moved once the connection
// stands; before that curl's own connect time-out applies) and reports the
// bytes sent.
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<TTransfer*>(user);
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->Touch();
    // Runs on movement in either direction, so OnWork may see the same sent count twice while the
    // reply is coming in.
    if (t->onWork && *t->onWork && !(*t->onWork)(static_cast<int64_t>(ulnow))) {
      t->cut = true;
      return 1;
    }
  }
  // With a time-out of 30000 ms and the last byte at 5000, the first call at 35000 or later
  // aborts. As curl calls about once a second on an idle connection, the abort may come that much
  // late.
  if (t->readTimeout > 0 && t->connected && SteadyMsNow() - t->lastActivity >= t->readTimeout) {
    t->timedOut = true;
    return 1;
  }
  return 0;
}

[[noreturn]] void RaiseCurlError(CURLcode code, const char* errbuf, const std::string& host) {
  // Curl's error buffer has the more specific text; when it is empty the general text of the code
  // is used.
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

// The handle with the options every request shares set once, and the
// last-applied values of the others, so that a request sets only what
// changed.
struct TIdHTTPEx::TCurl {
  CURL* easy = nullptr;
  // Its address is given to curl once, in the constructor, so it must be reset by assignment and
  // never replaced by another object.
  TTransfer transfer;
  char errbuf[CURL_ERROR_SIZE] = {0};
  // Curl keeps only the pointer to this list, so the list must live as long as the handle uses it.
  curl_slist* headers = nullptr;
  std::vector<std::string> headerLines;
  // Last applied; the sentinels force the first setting.
  int connectTimeout = -1;
  int redirects = -1;
  std::string caFile = "\x01";
  int gzip = -1;
  int64_t maxResponse = -1;
  std::string proxy = "\x01", proxyUser = "\x01", proxyPassword = "\x01";
  int proxyAuth = -1;
  std::string userAgent = "\x01";
  long bufferSize = -1;
  int64_t maxRecvSpeed = -1;
  std::string defaultCAFile;

  TCurl() {
    GlobalInit();
    easy = curl_easy_init();
    if (!easy) throw EIdSocketError("Cannot create an HTTP client");
    char* ca = nullptr;
    // Read before any request changes it, so that Perform can go back to curl's own authorities
    // file after a chosen one is dropped.
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &ca) == CURLE_OK && ca) defaultCAFile = ca;
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for its time-outs, which would not work in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnPrereq);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default; without this line neither the read time-out nor OnWork
    // would work.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &OnSeek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
  }
  ~TCurl() {
    // The handle goes first because it still refers to the header list.
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
  void SetHeaders(std::vector<std::string> lines) {
    if (headers && lines == headerLines) return;
    curl_slist* list = nullptr;
    for (const std::string& l : lines) list = curl_slist_append(list, l.c_str());
    // The new list is set before the old one is freed, so the handle never points at freed memory.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_slist_free_all(headers);
    headers = list;
    headerLines = std::move(lines);
  }
};

TIdHTTPEx::TIdHTTPEx() : FCurl(std::make_unique<TCurl>()) {}

// The curl handle releases its parts whether or not a reply was received.
TIdHTTPEx::~TIdHTTPEx() = default;

void TIdHTTPEx::ApplyProxy(const TProxySettings& proxy) {
  // Starts from empty settings, so switching the proxy off, or its authentication, also removes
  // what an earlier call had set.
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

std::string TIdHTTPEx::Post(const std::string& url, const TBodySource& body) {
  return Perform("POST", url, nullptr, &body);
}

void TIdHTTPEx::Head(const std::string& url) { Perform("HEAD", url, nullptr); }

std::string TIdHTTPEx::ResponseHeader(const std::string& name) const {
  std::string key = Lower(name);
  for (const auto& [n, v] : FResponseHeaders)
    if (Lower(n) == key) return v;
  return {};
}

std::string TIdHTTPEx::Perform(const std::string& method, const std::string& url, const std::string* body,
                               const TBodySource* source) {
  TCurl& k = *FCurl;
  CURL* c = k.easy;
  // Reset before anything can fail, so a failed request does not show the status or headers of the
  // one before.
  FResponseCode = -1;
  FResponseHeaders.clear();
  const std::string host = HostPartOfURL(url);

  // Assigning a fresh value clears the flags and buffers while the address known to curl stays the
  // same.
  k.transfer = TTransfer{};
  TTransfer& t = k.transfer;
  k.errbuf[0] = 0;
  t.readTimeout = std::max(ReadTimeout, 0);
  t.onWork = &OnWork;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (k.connectTimeout != ConnectTimeout) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(ConnectTimeout, 0)));
    k.connectTimeout = ConnectTimeout;
  }
  if (k.redirects != static_cast<int>(HandleRedirects)) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, HandleRedirects ? 1L : 0L);
    k.redirects = HandleRedirects;
  }
  const std::string caFile = IOHandler ? IOHandler->CAFile : std::string();
  if (k.caFile != caFile) {
    // Back to the system's authorities when the file is no longer chosen.
    const std::string& chosen = caFile.empty() ? k.defaultCAFile : caFile;
    curl_easy_setopt(c, CURLOPT_CAINFO, chosen.empty() ? nullptr : chosen.c_str());
    k.caFile = caFile;
  }
  if (k.gzip != static_cast<int>(AcceptGzip)) {
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, AcceptGzip ? "gzip" : nullptr);
    k.gzip = AcceptGzip;
  }
  t.maxBody = MaxResponseSize > 0 ? MaxResponseSize : 0;
  if (k.maxResponse != t.maxBody) {
    // Refuses a declared length at once; the write callback counts the rest.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBody));
    k.maxResponse = t.maxBody;
  }

  std::string proxy;
  if (!ProxyParams.ProxyServer.empty()) {
    proxy = ProxyParams.ProxyServer;
    if (ProxyParams.ProxyPort > 0) proxy += ":" + std::to_string(ProxyParams.ProxyPort);
  }
  if (k.proxy != proxy) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());  // "" keeps environment proxies out
    k.proxy = proxy;
  }
  const bool proxyAuth = !proxy.empty() && ProxyParams.BasicAuthentication && !ProxyParams.ProxyUsername.empty();
  const std::string proxyUser = proxyAuth ? ProxyParams.ProxyUsername : std::string();
  const std::string proxyPassword = proxyAuth ? ProxyParams.ProxyPassword : std::string();
  // The three values are set together, so credentials of an earlier proxy user do not stay on the
  // handle.
  if (k.proxyAuth != static_cast<int>(proxyAuth) || k.proxyUser != proxyUser || k.proxyPassword != proxyPassword) {
    curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(proxyAuth ? CURLAUTH_BASIC : CURLAUTH_NONE));
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyAuth ? proxyUser.c_str() : nullptr);
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyAuth ? proxyPassword.c_str() : nullptr);
    k.proxyAuth = proxyAuth;
    k.proxyUser = proxyUser;
    k.proxyPassword = proxyPassword;
  }

  std::vector<std::string> lines;
  if (!Request.Connection.empty()) lines.push_back("Connection: " + Request.Connection);
  if ((body || source) && !Request.ContentType.empty()) lines.push_back("Content-Type: " + Request.ContentType);
  // In curl's list "Name;" sends a header with an empty value, whereas "Name:" would suppress the
  // header.
  for (const auto& [n, v] : Request.CustomHeaders) lines.push_back(v.empty() ? n + ";" : n + ": " + v);
  // Suppresses "Expect: 100-continue", with which curl could hold back a larger body while waiting
  // for an interim reply.
  lines.push_back("Expect:");
  k.SetHeaders(std::move(lines));
  if (k.userAgent != Request.UserAgent) {
    curl_easy_setopt(c, CURLOPT_USERAGENT, Request.UserAgent.empty() ? nullptr : Request.UserAgent.c_str());
    k.userAgent = Request.UserAgent;
  }

  if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    if (source) {
      t.source = source;
      t.sourceLeft = source->Size;
      // The handle may still hold the body pointer of an earlier POST; null makes curl fetch the
      // body through OnRead instead.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(source->Size));
    } else {
      // Curl does not copy this data; the caller's string outlives the blocking call. The explicit
      // size lets the body contain zero bytes.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
  } else if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  const long bufferSize = BodySink ? 512L * 1024 : 0L;  // 0: curl's default
  if (k.bufferSize != bufferSize) {
    // Larger pieces: fewer calls of the sink for large bodies.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, bufferSize > 0 ? bufferSize : static_cast<long>(CURL_MAX_WRITE_SIZE));
    k.bufferSize = bufferSize;
  }
  if (BodySink) {
    // The sink sees the reply's status and headers before its first byte.
    t.sink = [this, &t, c](const char* data, size_t size) {
      // The code is still -1 only at the first piece, so status and headers are copied once,
      // before the sink runs.
      if (FResponseCode < 0) {
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        FResponseCode = static_cast<int>(code);
        FResponseHeaders = t.headers;
      }
      return BodySink(data, size);
    };
  }
  const int64_t maxRecv = std::max<int64_t>(MaxRecvSpeed, 0);
  if (k.maxRecvSpeed != maxRecv) {
    curl_easy_setopt(c, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(maxRecv));
    k.maxRecvSpeed = maxRecv;
  }

  t.Touch();
  const CURLcode result = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    // A status that arrived before the failure stays readable through ResponseCode; 0 means none
    // came, and the code stays -1.
    if (status > 0) FResponseCode = static_cast<int>(status);
    // The flags are tested before curl's code, because a read time-out and a cut by OnWork both
    // reach curl as the same callback abort.
    if (t.timedOut)
      throw EIdReadTimeout("Read timed out after " + std::to_string(ReadTimeout) + " ms: " + host);
    if (t.cut) throw EIdConnClosedGracefully("Connection closed gracefully: " + host);
    if (t.sourceFailed) throw EIdSocketError("Socket error: " + host + " (the request body could not be read)");
    if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
      throw EIdResponseTooLarge("Reply larger than " + std::to_string(MaxResponseSize) + " bytes: " + host);
    RaiseCurlError(result, k.errbuf, host);
  }
  FResponseCode = static_cast<int>(status);
  FResponseHeaders = std::move(t.headers);
  // Statuses below 400 are ordinary results, including a redirect that is not followed. The
  // exception carries the status line as its message, or for example "HTTP 500" when there is
  // none, and takes over the body.
  if (FResponseCode >= 400 && !NoProtocolErrorException) {
    std::string line = t.statusLine.empty() ? "HTTP " + std::to_string(FResponseCode) : t.statusLine;
    throw EIdHTTPProtocolException(FResponseCode, line, std::move(t.body));
  }
  // The variable t refers to a member, so without the explicit move the whole body would be
  // copied.
  return std::move(t.body);
}
