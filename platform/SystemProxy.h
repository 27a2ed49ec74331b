// The system's proxy setting, as the text the options read:
// "host:port" for an HTTP(S) proxy, "socks=host:port" for a SOCKS proxy (which
// the options do not take), or empty when none is set.
//
// On Linux the setting is the usual environment: https_proxy, HTTPS_PROXY,
// http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY (first one set wins). User
// names and passwords in the variable are dropped.
//
// Thread-safe.
#pragma once

#include <string>

namespace platform {

std::string GetSystemProxy();

}  // namespace platform
