// Where the service is: the built-in hosts, the override file "host.txt",
// the scheme of service addresses, and the server-side settings page
// ("name=value" lines) that switches features and may move the endpoint.
//
// Plain https is the rule towards the service: an address becomes plain
// http only for a loopback host or when the user's own setting asks for it
// (TDesktop::AllowPlainHTTP); the settings page can neither switch https off
// nor move the endpoint outside the service's own domains
// (TDesktop::ServiceDomains).
//
// Threading: free functions without shared state.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Built-in addresses of the service.
extern const char* const DefaultAPIHost;        // "api.brelvo.com"
extern const char* const DefaultHistoryHost;    // plain-HTTP history host address
extern const char* const DefaultSearchServer;   // media-search page
extern const char* const DefaultDownloadPage;   // the web site's download page
inline constexpr const char* HostFileName = "host.txt";
inline constexpr const char* APISettingsPath = "/dev/desktopapi.jsp";
inline constexpr const char* DefaultEndpointPath = "jax3/DesktopApp";
inline constexpr const char* FallbackEndpointPath = "jax2/DesktopApp";

// ---- schemes

// The host of url is 127.0.0.0/8, ::1 or "localhost".
bool IsLoopbackURL(const std::string& url);
// Whether a service request to url goes over https: always unless useSSL is
// clear and url is a loopback address or the user allows plain http.
bool ServiceUsesSSL(const std::string& url, bool useSSL);
// url with the scheme ServiceUsesSSL chooses (addresses in other schemes
// stay as they are).
std::string CheckServiceSSL(const std::string& url, bool useSSL);
// The file transfers' choice of scheme: the user's option and a premium account.
bool UsingSSL(bool optionUseSSL, bool premium);

// ---- "host.txt"
struct RHostOverride {
  std::string Server;  // empty: keep the built-in host
  std::string Port;    // empty: none
};
// Reads the override file; a missing or unreadable file, or lines that are
// not a host (optionally with a scheme) and a port, give empty values.
RHostOverride ReadHostFile(const std::string& fileName);
// "search." + host without scheme and "www." + "/network/searchXml.jsp".
std::string SearchServerFor(const std::string& server);
// The host of Server without a scheme written in front ("host[:port]").
std::string ServerHost(const std::string& server);
// "http://" + host (+ ":" + port when set).
std::string ServerBaseURL(const std::string& server, const std::string& port);

// ---- the settings page

// The value of name as the page gives it: the first of
// name.<ver>.<src>=, name.<src>=, name.<ver>=, name= found anywhere in the
// page; the text after it up to the next line feed. Empty when none.
std::string GetValue2(const std::string& page, const std::string& name, const std::string& ver,
                      const std::string& src);
// name<ver>= (no dot), then name=.
std::string GetValue_OLD(const std::string& page, const std::string& name, const std::string& ver);
// Tolerant: "true"/"false" in any case or a number; anything else false.
bool StrToBoolDefFalse(const std::string& s);
// Strict: as above, but anything else raises EConvertError.
bool StrToBoolStrict(const std::string& s);

// Whether a SOAP endpoint from the settings page may be used: http or https,
// no user part, and a host that is one of domains or below one of them, or
// equal to extraHost (the host the user set in "host.txt").
bool IsEndpointAllowed(const std::string& url, const std::vector<std::string>& domains,
                       const std::string& extraHost);

// The history address from the service host and the SOAP endpoint.
std::string BuildHistoryAddr(const std::string& server, const std::string& apiAddr);

// Download links: the link without its file name; the part before "/download/".
std::string DeleteFileNameFromUrl(const std::string& url);
std::string ExtractServerFromUrl(const std::string& url);
