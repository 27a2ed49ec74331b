/*
 * Turns the first non-empty proxy variable into bare host and port text by cutting the scheme, the
 * path and the user part off its value in turn.
 */
#include "platform/SystemProxy.h"

#include <cstdlib>

namespace platform {

std::string GetSystemProxy() {
  static const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                 "HTTP_PROXY",  "all_proxy",   "ALL_PROXY"};
  std::string value;
  for (const char* name : kNames) {
    const char* v = std::getenv(name);
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (value.empty()) return {};

  std::string scheme = "http";
  size_t p = value.find("://");
  if (p != std::string::npos) {
    scheme = value.substr(0, p);
    value.erase(0, p + 3);
  }
  value = value.substr(0, value.find('/'));
  size_t at = value.rfind('@');
  if (at != std::string::npos) value.erase(0, at + 1);  // never carry credentials on
  if (value.empty()) return {};
  // A closing bracket ends an IPv6 address without a port, so "[::1]" becomes "[::1]:80".
  if (value.find(':') == std::string::npos || value.back() == ']')
    value += scheme == "https" ? ":443" : ":80";
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme.rfind("socks", 0) == 0) return "socks=" + value;
  return value;
}

}  // namespace platform
