/*
 * Turns text about where the service lives into checked addresses: it reads the user's host
 * override, chooses http or https, looks up values in the settings page and decides whether an
 * endpoint named there may be used. Two helpers carry most of this: one takes the bare host out of
 * a URL, the other tests that a host and port hold nothing unexpected. Results depend on the
 * arguments alone, except that the override comes from a file and the scheme choice also asks the
 * desktop object, when there is one. Unusable input gives an empty value, false or the unchanged
 * text; only the strict boolean parser reports it by raising.
 */
#include "service/uServerSettings.h"

#include <arpa/inet.h>

#include <cctype>
#include <fstream>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "service/uDesktop.h"
#include "service/uHTTPRIOEx.h"

const char* const DefaultAPIHost = "api.brelvo.com";
const char* const DefaultHistoryHost = "http://history.brelvo.com";
const char* const DefaultSearchServer = "https://search.brelvo.com/network/searchXml.jsp";
const char* const DefaultDownloadPage = "https://www.brelvo.com/download.jsp";

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only s is lowered, so prefix must be given in lower case. A text shorter than the prefix is
// refused before the comparison.
bool StartsNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

// Removes one scheme at most; addresses with other schemes come back unchanged.
std::string StripScheme(const std::string& s) {
  if (StartsNoCase(s, "http://")) return s.substr(7);
  if (StartsNoCase(s, "https://")) return s.substr(8);
  return s;
}

// The host of a URL without user part and port; brackets of IPv6 removed.
std::string UrlHost(const std::string& url) {
  // Without "://" the text is taken to begin with the host, so "localhost:8080/x" gives
  // "localhost".
  size_t sep = url.find("://");
  size_t start = sep == std::string::npos ? 0 : sep + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string auth = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = auth.rfind('@'); at != std::string::npos) auth.erase(0, at + 1);
  // Brackets are handled before the port is cut off, because an IPv6 address contains colons
  // itself: "[::1]:80" gives "::1".
  if (!auth.empty() && auth[0] == '[') {
    size_t close = auth.find(']');
    return Lower(auth.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  }
  if (size_t colon = auth.find(':'); colon != std::string::npos) auth.erase(colon);
  return Lower(auth);
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// "host" or "host:port" of letters, digits, ".", "-" and "_" only.
bool IsHostAndPort(const std::string& s) {
  // 253 is the longest DNS name in text form; here the limit covers the port too.
  if (s.empty() || s.size() > 253) return false;
  size_t colon = s.find(':');
  std::string host = s.substr(0, colon);
  if (host.empty()) return false;
  for (char c : host)
    if (!IsHostChar(c)) return false;
  if (colon == std::string::npos) return true;
  std::string port = s.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // At most five digits reach this conversion, so it cannot overflow; "0" and "70000" fail the
  // range test.
  int n = std::stoi(port);
  return n > 0 && n <= 65535;
}

std::string TrimLine(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// An absent key and an empty value both give an empty string; FindValue tells them apart. A last
// line without a line feed runs to the end of the page.
std::string ValueAfter(const std::string& page, const std::string& key) {
  size_t p = page.find(key);
  if (p == std::string::npos) return {};
  size_t start = p + key.size();
  size_t end = page.find('\n', start);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A key that is present with nothing after it still counts as found, so an empty specific entry
// ends the search instead of falling through to a more general one.
bool FindValue(const std::string& page, const std::string& key, std::string& value) {
  if (page.find(key) == std::string::npos) return false;
  value = ValueAfter(page, key);
  return true;
}

}  // namespace

bool IsLoopbackURL(const std::string& url) {
  std::string host = UrlHost(url);
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

bool ServiceUsesSSL(const std::string& url, bool useSSL) {
  if (useSSL) return true;
  if (IsLoopbackURL(url)) return false;
  // With no desktop object there is no permission for plain http, so the answer is https.
  TDesktop* d = DesktopOrNull();
  return !(d && d->AllowPlainHTTP);
}

std::string CheckServiceSSL(const std::string& url, bool useSSL) {
  return CheckSSL(url, ServiceUsesSSL(url, useSSL));
}

bool UsingSSL(bool optionUseSSL, bool premium) { return optionUseSSL && premium; }

RHostOverride ReadHostFile(const std::string& fileName) {
  RHostOverride r;
  try {
    std::ifstream in(fileName);
    if (!in) return r;
    std::string line;
    if (!std::getline(in, line)) return r;
    line = TrimLine(line);
    if (line.empty()) return r;
    // The stripped form serves the check only; Server keeps the line as written, scheme included,
    // and ServerHost strips it later. A path or a trailing slash makes the line fail.
    std::string host = StripScheme(line);
    if (StartsNoCase(host, "www.")) host = host.substr(4);
    if (!IsHostAndPort(host)) {
      TLog::AddText("host.txt: the first line is not a host name; the built-in host stays");
      return r;
    }
    r.Server = line;
    if (std::getline(in, line)) {
      line = TrimLine(line);
      if (!line.empty()) {
        // The dummy host "h" lets the host check validate a port alone: "8080" is tested as
        // "h:8080".
        if (IsHostAndPort("h:" + line))
          r.Port = line;
        else
          TLog::AddText("host.txt: the second line is not a port number; ignored");
      }
    }
  } catch (...) {
    // An unreadable override file leaves the built-in values.
  }
  return r;
}

std::string ServerHost(const std::string& server) { return StripScheme(server); }

std::string SearchServerFor(const std::string& server) {
  std::string host = StripScheme(server);
  if (StartsNoCase(host, "www.")) host = host.substr(4);
  return "http://search." + host + "/network/searchXml.jsp";
}

std::string ServerBaseURL(const std::string& server, const std::string& port) {
  return "http://" + ServerHost(server) + (port.empty() ? "" : ":" + port);
}

std::string GetValue2(const std::string& page, const std::string& name, const std::string& ver,
                      const std::string& src) {
  try {
    std::string value;
    // An empty src skips the two keys that contain it, which would otherwise end in a stray dot.
    if (!src.empty()) {
      if (FindValue(page, name + "." + ver + "." + src + "=", value)) return value;
      if (FindValue(page, name + "." + src + "=", value)) return value;
    }
    if (FindValue(page, name + "." + ver + "=", value)) return value;
    if (FindValue(page, name + "=", value)) return value;
  } catch (const std::exception& e) {
    TLog::AddException("GetValue2", &e);
  }
  return {};
}

std::string GetValue_OLD(const std::string& page, const std::string& name, const std::string& ver) {
  try {
    std::string value;
    if (FindValue(page, name + ver + "=", value)) return value;
    if (FindValue(page, name + "=", value)) return value;
  } catch (const std::exception& e) {
    TLog::AddException("GetValue_OLD", &e);
  }
  return {};
}

namespace {
// Judges a number by its digits without converting it: "-0" is false, "007" is true, "12a" is
// refused. On refusal out is left untouched.
bool TryStrToBool(const std::string& s, bool& out) {
  std::string l = Lower(s);
  if (l == "true") return out = true, true;
  if (l == "false") return out = false, true;
  if (l.empty() || l.size() > 18) return false;
  size_t i = (l[0] == '-' || l[0] == '+') ? 1 : 0;
  if (i == l.size()) return false;
  bool nonzero = false;
  for (; i < l.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(l[i]))) return false;
    nonzero = nonzero || l[i] != '0';
  }
  out = nonzero;
  return true;
}
}  // namespace

bool StrToBoolDefFalse(const std::string& s) {
  bool b = false;
  return TryStrToBool(s, b) && b;
}

bool StrToBoolStrict(const std::string& s) {
  bool b = false;
  if (!TryStrToBool(s, b)) throw EConvertError("'" + s + "' is not a valid boolean value");
  return b;
}

bool IsEndpointAllowed(const std::string& url, const std::vector<std::string>& domains,
                       const std::string& extraHost) {
  if (!StartsNoCase(url, "http://") && !StartsNoCase(url, "https://")) return false;
  std::string rest = StripScheme(url);
  std::string auth = rest.substr(0, rest.find_first_of("/?#"));
  // Brackets are not host characters, so IPv6 literals are refused here as well.
  if (auth.find('@') != std::string::npos || !IsHostAndPort(auth)) return false;
  // This covers the whole URL, since the check above saw only the part before the path.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\\') return false;
  std::string host = UrlHost(url);
  // Both sides go through UrlHost, so case and port play no part in the comparison.
  if (!extraHost.empty() && host == UrlHost("http://" + ServerHost(extraHost))) return true;
  for (const std::string& d : domains) {
    std::string dom = Lower(d);
    if (dom.empty()) continue;
    if (host == dom) return true;
    // The dot before the domain is what makes it a subdomain: for "example.com", "api.example.com"
    // passes and "badexample.com" does not.
    if (host.size() > dom.size() + 1 && host.compare(host.size() - dom.size(), dom.size(), dom) == 0 &&
        host[host.size() - dom.size() - 1] == '.')
      return true;
  }
  return false;
}

std::string BuildHistoryAddr(const std::string& server, const std::string& apiAddr) {
  std::string base;
  if (!server.empty() && server != DefaultAPIHost)
    base = server.find("://") == std::string::npos ? "http://" + server : server;
  else
    base = DefaultHistoryHost;
  if (!base.empty() && base.back() == '/') base.pop_back();
  // With no endpoint known, the history address uses the fallback path.
  if (apiAddr.empty()) return base + "/" + FallbackEndpointPath;
  size_t sep = apiAddr.find("://");
  std::string rest = sep == std::string::npos ? apiAddr : apiAddr.substr(sep + 3);
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return apiAddr;
  return base + "/" + rest.substr(slash + 1);
}

std::string DeleteFileNameFromUrl(const std::string& url) {
  std::string lower = Lower(url);
  size_t p = lower.find("/download/");
  size_t q = lower.find('?');
  if (lower.find("fordownloadhelper=true") != std::string::npos || p == std::string::npos ||
      q == std::string::npos)
    return url;
  size_t segStart = p + 10;
  std::string out = lower.substr(0, segStart);
  size_t slash = url.find('/', segStart);
  if (slash != std::string::npos && slash < q) out += url.substr(segStart, slash + 1 - segStart);
  out += url.substr(q);
  return out;
}

std::string ExtractServerFromUrl(const std::string& url) {
  size_t p = Lower(url).find("/download/");
  return p == std::string::npos ? url : url.substr(0, p);
}
