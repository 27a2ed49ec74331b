/*
 * Supplies text digests, a reversible digit encoding for stored passwords, credential storage and
 * web-address helpers. A password is digested first and offered to the system's secret service; if
 * that is absent or refuses, it goes encoded and machine-bound into a credentials file, and
 * loading tries the two places in the same order. The encoding settings, the machine-binding
 * override and the link decoder are shared between threads under one mutex and copied out before
 * use. A link decoder has to be installed before links can be decoded.
 */
#include <cctype>
#include "foundation/uMyProcLinks.h"

#include <cmath>
#include <fstream>
#include <mutex>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMD5.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "platform/SecretWipe.h"
#include "platform/SecretStore.h"
#include "platform/SystemProxy.h"
#include "foundation/uRunState.h"

namespace {

// Guards the three settings below. It is not recursive, so code holding it must not call
// PwdEncoding, MachineBinding or one of the setters.
std::mutex GSettingsMutex;
// Salt goes into the password digest, Key into both the file encoding and the machine digest.
// After a change of Key, password entries already in the credentials file are no longer found or
// decoded.
TMyProcLinks::TPwdEncoding GEncoding{"k7p2m9x4q1w8e5r3t6y0u2i4o", "5f1c9a7e3b2d8f046a1e9c7b3d5f2a80"};
std::string GMachineBindingOverride;
TMyProcLinks::TLinkCodeDecoder GDecoder;

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// UTF-8 <-> code units; the encoding carries code units up to 255.
std::u16string ToUnits(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t len = 1;
    // A lead byte whose sequence would run past the end is tried as a shorter one and at worst
    // taken as a single unit, so the loop advances and stays within the text. Continuation bytes
    // are not checked.
    if (c >= 0xF0 && i + 3 < s.size()) {
      len = 4;
      cp = ((c & 7u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      len = 3;
      cp = ((c & 15u) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      len = 2;
      cp = ((c & 31u) << 6) | (s[i + 1] & 0x3Fu);
    }
    // Beyond U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600 after the subtraction and
    // gives D83D DE00. Both halves exceed 255, so EncodePwd refuses such a character.
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// Two bytes reach up to 0x7FF, enough for the units up to 255 that the encoding carries: 233
// becomes C3 A9.
std::string Latin1ToUtf8(const std::u16string& units) {
  std::string out;
  for (char16_t u : units) {
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

// The key character for position i (1-based) of the encoding.
unsigned char KeyChar(const std::string& key, size_t i) {
  // Reads the key backwards, then its first character again, then forwards, and stays on the first
  // character for the rest. With a key of 3 characters, positions 1 to 8 use characters 3, 2, 1,
  // 1, 1, 2, 3, 1. Encoder and decoder share this sequence, so changing it makes stored text
  // unreadable.
  const size_t n = key.size();
  size_t pos;
  if (i <= n) pos = n - i + 1;
  else if (i == n + 1) pos = 1;
  else if (i <= 2 * n + 1) pos = i - n - 1;
  else pos = 1;
  return static_cast<unsigned char>(key[pos - 1]);
}

// EncodePwd puts this digest in front of a machine-bound text, and DecodePwd recognises the text
// by it. The lock is taken twice in turn, never around both calls.
std::string MachineDigest() {
  auto enc = TMyProcLinks::PwdEncoding();
  return TMyProcLinks::GetStringMD5(enc.Key + TMyProcLinks::MachineBinding());
}

// Passwords, under their encoded login, and secrets, under their plain key, share this one file.
// The path is built at each call, so userDir must be set before credentials are used.
std::string CredentialsFile() { return RunState().Path.userDir + "/credentials"; }

bool DecodeURLImpl(const std::string& link, bool fileLink, int64_t& id, std::string& decodedName,
                   std::string& linkName) {
  static const char* kFileMarkers[] = {"/file/", "/download/", "/photo/", "/audio/",
                                       "/video/", "/img/", "/preview/", "/document/"};
  static const char* kDirMarkers[] = {"/dir/", "/folder/"};
  std::string marker;
  size_t at = std::string::npos;
  if (fileLink) {
    // The order of the list decides, not the position in the link: with both /download/ and /file/
    // present, /file/ is taken.
    for (const char* m : kFileMarkers)
      if ((at = link.find(m)) != std::string::npos) {
        marker = m;
        break;
      }
  } else {
    for (const char* m : kDirMarkers)
      if ((at = link.find(m)) != std::string::npos) {
        marker = m;
        break;
      }
  }
  if (marker.empty()) return false;
  std::string rest = link.substr(at + marker.size());
  std::string code;
  size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    code = rest;
  } else {
    // For abc/report_online.html the code is abc, and the name is cut at .htm and then loses
    // _online, which leaves report. The suffix test works only after the first cut, when _online
    // stands at the end.
    code = rest.substr(0, slash);
    linkName = rest.substr(slash + 1);
    size_t htm = linkName.find(".htm");
    if (htm != std::string::npos) linkName.erase(htm);
    if (EndsWith(linkName, "_online")) linkName.erase(linkName.size() - 7);
  }
  TMyProcLinks::TLinkCodeDecoder decoder;
  {
    // The decoder is copied under the lock but called after its release, so a slow one holds up no
    // other thread and may itself use the settings.
    std::lock_guard<std::mutex> lock(GSettingsMutex);
    decoder = GDecoder;
  }
  if (!decoder) throw TMyException("No link decoder");
  std::string decoded = decoder(code);
  size_t p = decoded.find('/');
  if (decoded.empty() || p == std::string::npos) return false;
  // The decoded text has the form id/name: 123/a.txt gives 123 and a.txt. stoll stops quietly at
  // the first non-digit, so comparing with the slash position rejects an id such as 12x. The
  // outputs may be partly written by then and count only when the result is true.
  size_t used = 0;
  id = std::stoll(decoded.substr(0, p), &used);
  if (used != p) throw TMyException("Id is not a number");
  decodedName = decoded.substr(p + 1);
  return true;
}

}  // namespace

// ---- Text digests and the stored-password encoding

std::string TMyProcLinks::GetStringMD5(const std::string& text) {
  try {
    return MD5DigestToLowerStr(MD5Buffer(text.data(), text.size()));
  } catch (...) {
    TLog::AddCurrentException("TMyProc.GetStringMD5");
    return {};
  }
}

// The md5: prefix marks a text that is already digested and passes through unchanged, so a digest
// loaded from the store can be saved again without being hashed twice.
std::string TMyProcLinks::passwordToMD5(const std::string& password) {
  try {
    if (StartsWith(password, "md5:")) return password;
    std::string salted = PwdEncoding().Salt + password;
    std::string digest = "md5:" + GetStringMD5(salted);
    // The salted text contains the password in plain form, so it is wiped as soon as the digest
    // exists.
    platform::WipeSecret(salted);
    return digest;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.passwordToMD5");
    return password;
  }
}

TMyProcLinks::TPwdEncoding TMyProcLinks::PwdEncoding() {
  std::lock_guard<std::mutex> lock(GSettingsMutex);
  return GEncoding;
}

void TMyProcLinks::SetPwdEncoding(const TPwdEncoding& value) {
  std::lock_guard<std::mutex> lock(GSettingsMutex);
  GEncoding = value;
}

std::string TMyProcLinks::MachineBinding() {
  {
    std::lock_guard<std::mutex> lock(GSettingsMutex);
    // An empty override means none. If the machine-id file cannot be read, the id is empty and the
    // machine digest rests on the key alone.
    if (!GMachineBindingOverride.empty()) return GMachineBindingOverride;
  }
  std::ifstream in("/etc/machine-id");
  std::string id;
  std::getline(in, id);
  return id;
}

void TMyProcLinks::TEST_SetMachineBinding(const std::string& value) {
  std::lock_guard<std::mutex> lock(GSettingsMutex);
  GMachineBindingOverride = value;
}

// Each unit becomes three digits: unit + S + key character, less 255 when the sum exceeds 255,
// where S is the rounded square root of the length in units. With 4 units S is 2, so under key
// character 111 unit 97 gives 210, and unit 200 gives 313, stored as 058. A character above U+00FF
// raises an exception, whereas DecodePwd logs its failures and returns an empty text.
std::string TMyProcLinks::EncodePwd(const std::string& text, bool machineBound) {
  std::string t = text;
  if (machineBound) {
    // The prefix can go because DecodePwd restores it when it finds the machine digest. Two MD5
    // texts make 64 units, so S is 8 and the result has 192 digits.
    if (StartsWith(t, "md5:")) t.erase(0, 4);
    t = MachineDigest() + t;
  }
  const std::u16string units = ToUnits(t);
  const std::string key = PwdEncoding().Key;
  const size_t L = units.size();
  const int S = static_cast<int>(std::lround(std::sqrt(static_cast<double>(L))));
  std::string out;
  out.reserve(L * 3);
  for (size_t i = 1; i <= L; ++i) {
    if (units[i - 1] > 255) throw TMyException("The text holds a character that cannot be encoded");
    int value = units[i - 1] + S + KeyChar(key, i);
    if (value > 255) value -= 255;
    // The decoder cuts at fixed positions, so shorter numbers are padded to three digits to keep
    // the groups aligned.
    std::string digits = std::to_string(value);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    out += digits;
  }
  return out;
}

std::string TMyProcLinks::DecodePwd(const std::string& encoded, bool machineBound) {
  try {
    std::u16string units;
    // Groups start at every third position below the text's length.
    for (size_t start = 0; start + 1 < encoded.size(); start += 3) {
      // A single character left at the end is ignored, while two still form a group: 7 characters
      // yield 2 groups, 8 yield 3.
      std::string group = encoded.substr(start, 3);
      size_t used = 0;
      int v = std::stoi(group, &used);
      // stoi accepts digits followed by other characters, so the group must also be consumed
      // completely.
      if (used != group.size() || v < 0) throw TMyException("Not a number: encoded group");
      units.push_back(static_cast<char16_t>(v));
    }
    const std::string key = PwdEncoding().Key;
    const size_t L = units.size();
    // There is one group per unit, so the number of groups gives the same S that the encoder used.
    const int S = static_cast<int>(std::lround(std::sqrt(static_cast<double>(L))));
    for (size_t i = 1; i <= L; ++i) {
      int v = units[i - 1] - (S + KeyChar(key, i));
      // Undoes the wrap: 058 with S 2 and key character 111 gives -55, and adding 255 restores
      // 200.
      if (v < 1) v += 255;
      units[i - 1] = static_cast<char16_t>(v);
    }
    std::string result = Latin1ToUtf8(units);
    if (machineBound) {
      const std::string digest = MachineDigest();
      // A text that does not begin with this machine's digest is returned as decoded, with no
      // prefix added.
      if (StartsWith(result, digest)) result = "md5:" + result.substr(digest.size());
    }
    return result;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.DecodePwd");
    return {};
  }
}

bool TMyProcLinks::SaveStoredPassword(const std::string& login, const std::string& password) {
  const std::string digest = passwordToMD5(password);
  platform::TFileSecretStore file(CredentialsFile());
  if (auto service = platform::SystemSecretStore(); service && service->Store(login, digest)) {
    file.Remove(EncodePwd(login, false));  // no copy left behind in the file
    return true;
  }
  // The encoding has no random part, so a login gives the same lookup key each time while Key is
  // unchanged. Its output is digits only, which suits a file with one line per key.
  return file.Store(EncodePwd(login, false), EncodePwd(digest, true));
}

bool TMyProcLinks::LoadStoredPassword(const std::string& login, std::string& passwordDigest) {
  if (auto service = platform::SystemSecretStore(); service && service->Lookup(login, passwordDigest))
    return true;
  platform::TFileSecretStore file(CredentialsFile());
  std::string encoded;
  if (!file.Lookup(EncodePwd(login, false), encoded)) return false;
  passwordDigest = DecodePwd(encoded, true);
  // DecodePwd reports failure as an empty text, which counts here as no stored password.
  return !passwordDigest.empty();
}

void TMyProcLinks::DeleteStoredPassword(const std::string& login) {
  // An earlier save may have gone to either place, depending on whether the service accepted it,
  // so both are cleared.
  if (auto service = platform::SystemSecretStore()) service->Remove(login);
  platform::TFileSecretStore(CredentialsFile()).Remove(EncodePwd(login, false));
}

bool TMyProcLinks::SaveStoredSecret(const std::string& key, const std::string& secret) {
  platform::TFileSecretStore file(CredentialsFile());
  if (auto service = platform::SystemSecretStore(); service && service->Store(key, secret)) {
    // An older file copy would otherwise surface again whenever the service cannot answer a
    // lookup.
    file.Remove(key);
    return true;
  }
  // The file keeps one line per key: a secret with a line break cannot go there.
  if (secret.find_first_of("\t\r\n") != std::string::npos) return false;
  return file.Store(key, secret);
}

bool TMyProcLinks::LoadStoredSecret(const std::string& key, std::string& secret) {
  if (auto service = platform::SystemSecretStore(); service && service->Lookup(key, secret))
    return true;
  return platform::TFileSecretStore(CredentialsFile()).Lookup(key, secret);
}

void TMyProcLinks::DeleteStoredSecret(const std::string& key) {
  if (auto service = platform::SystemSecretStore()) service->Remove(key);
  platform::TFileSecretStore(CredentialsFile()).Remove(key);
}

// ---- Web addresses

std::string TMyProcLinks::GetClearURL(const std::string& url) {
  try {
    // Without a "?" find gives npos and substr returns the whole text; similar cuts below rely on
    // this too.
    return url.substr(0, url.find('?'));
  } catch (...) {
    TLog::AddCurrentException("TMyProc.GetClearURL");
    return url;
  }
}

// With suffix /c, host/a/b gives host/c. plainHttp replaces the scheme and also adds one to an
// address that had none.
std::string TMyProcLinks::GetServerFromURL(const std::string& url, bool plainHttp, const std::string& suffix) {
  std::string rest = url, scheme;
  size_t p = rest.find("://");
  if (p != std::string::npos) {
    scheme = rest.substr(0, p + 3);
    rest.erase(0, p + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  if (plainHttp) scheme = "http://";
  return scheme + rest + suffix;
}

std::string TMyProcLinks::GetLinkEnd(const std::string& url) {
  try {
    size_t p = url.find("://");
    // An address without a scheme is returned whole; one with a scheme but no path gives an empty
    // text.
    if (p == std::string::npos) return url;
    std::string rest = url.substr(p + 3);
    size_t slash = rest.find('/');
    return slash == std::string::npos ? std::string() : rest.substr(slash);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.GetLinkEnd");
    return {};
  }
}

std::string TMyProcLinks::ExtractFileNameFromURL(const std::string& url) {
  try {
    size_t slash = url.rfind('/');
    std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    return name.substr(0, name.find('?'));
  } catch (...) {
    TLog::AddCurrentException("TMyProc.ExtractFileNameFromURL");
    return {};
  }
}

namespace {
// The cast is needed because isxdigit is undefined for negative char values, which bytes above
// 0x7F can be.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
void AppendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}
bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
}  // namespace

std::string TMyProcLinks::EncodeLink(const std::string& url) {
  static const std::string kDelimiters = ":/?#@!$&()*+,;=";
  std::string out;
  out.reserve(url.size());
  // Existing escapes are kept, so an encoded address is not encoded twice; their hex digits pass
  // as ordinary characters in the next rounds. A "%" without two hex digits is escaped itself: "a
  // b%20c%" becomes "a%20b%20c%25".
  for (size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x80 && (IsUnreserved(c) || kDelimiters.find(static_cast<char>(c)) != std::string::npos))
      out += static_cast<char>(c);
    else if (c == '%' && i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2]))
      out += '%';
    else
      AppendEscape(out, c);
  }
  return out;
}

// Escapes delimiters and "%" as well, so the text stays one part of an address: "a/b" becomes
// "a%2Fb". Apply it once only, since "%20" would become "%2520".
std::string TMyProcLinks::EncodeLinkPart(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80 && IsUnreserved(c)) out += ch;
    else AppendEscape(out, c);
  }
  return out;
}

std::string TMyProcLinks::HTMLText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the source characters, so the "&" of an inserted entity is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string TMyProcLinks::NoHTTPPrefix(const std::string& url) {
  std::string lower = Utf8LowerCase(url);
  // The lower-case copy serves only the comparison; the result is cut from the original and keeps
  // its case.
  if (StartsWith(lower, "http://")) return url.substr(7);
  if (StartsWith(lower, "https://")) return url.substr(8);
  return url;
}

std::string TMyProcLinks::NoHTTPS(const std::string& url) {
  std::string out = url;
  size_t p = out.find("https:");
  if (p != std::string::npos) out.replace(p, 6, "http:");
  return out;
}

std::string TMyProcLinks::NoDomain(const std::string& text, const std::string& domain) {
  if (domain.empty() || text.size() < domain.size()) return text;
  // Compared without regard to case; the tail is cut by the domain's length
  // in characters of the text.
  const size_t chars = Utf8Length(domain);
  // Text "user@Host" with domain "@host" has 9 and 5 characters, so the first 4, "user", remain.
  const size_t total = Utf8Length(text);
  if (chars > total) return text;
  std::string head = Utf8Copy(text, 0, total - chars);
  if (!SameText(Utf8Copy(text, total - chars), domain)) return text;
  return head;
}

std::string TMyProcLinks::SetLastDelimInURL(const std::string& url, bool slash) {
  if (url.empty()) return url;
  // At most one slash is added or removed: "a//" without the delimiter becomes "a/".
  if (slash && url.back() != '/') return url + "/";
  if (!slash && url.back() == '/') return url.substr(0, url.size() - 1);
  return url;
}

std::string TMyProcLinks::SetLastDelimInURL(const std::string& url, const std::string& model) {
  if (url.empty() || model.empty()) return url;
  return SetLastDelimInURL(url, model.back() == '/');
}

std::string TMyProcLinks::AddURLRef(const std::string& url) { return url; }

bool TMyProcLinks::DecodeURL(const std::string& link, bool fileLink, int64_t& id, std::string& decodedName,
                             std::string& linkName) {
  try {
    return DecodeURLImpl(link, fileLink, id, decodedName, linkName);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.GetFileId");
    return false;
  }
}

int64_t TMyProcLinks::GetFileId(const std::string& link) {
  int64_t id = 0;
  std::string name, linkName;
  // 0 stands for a link that could not be decoded.
  return DecodeURL(link, true, id, name, linkName) ? id : 0;
}

bool TMyProcLinks::GetDirIdCodeName(const std::string& link, int64_t& id, std::string& decodedName,
                                    std::string& linkName) {
  return DecodeURL(link, false, id, decodedName, linkName);
}

// While no decoder is set, a link with a known marker makes DecodeURL log an exception and return
// false.
void TMyProcLinks::SetLinkCodeDecoder(TLinkCodeDecoder decoder) {
  std::lock_guard<std::mutex> lock(GSettingsMutex);
  GDecoder = std::move(decoder);
}

// Reads only the quoted form, spelled in lower case; a header with an unquoted name gives an empty
// text.
std::string TMyProcLinks::GetNameFromContentDisposition(const std::string& header) {
  try {
    const std::string key = "filename=\"";
    size_t p = header.find(key);
    if (p == std::string::npos) return {};
    size_t start = p + key.size();
    size_t end = header.find('"', start);
    if (end == std::string::npos) end = header.empty() ? 0 : header.size() - 1;
    return end > start ? header.substr(start, end - start) : std::string();
  } catch (...) {
    TLog::AddCurrentException("TMyProc.GetNameFromContentDisposition");
    return {};
  }
}

// Accepts one proxy for everything or a list by protocol, from which only the http entry is used:
// "http=proxy:8080;https=other:443" gives proxy and 8080. A list without that entry, or an entry
// without a port, leaves the outputs cleared.
void TMyProcLinks::ParseProxyText(const std::string& text, std::string& server, int32_t& port) {
  server.clear();
  port = 0;
  if (text.empty()) return;
  std::string used;
  size_t p = text.find("http=");
  if (p != std::string::npos) {
    used = text.substr(p + 5);
  } else if (text.find("https=") == std::string::npos && text.find("ftp=") == std::string::npos &&
             text.find("gopher=") == std::string::npos && text.find("socks=") == std::string::npos) {
    used = text;
  } else {
    return;
  }
  used = used.substr(0, used.find(';'));
  size_t colon = used.find(':');
  if (colon == std::string::npos) return;
  std::string portText = used.substr(colon + 1);
  portText = portText.substr(0, portText.find(' '));
  size_t consumed = 0;
  long value = 0;
  try {
    value = std::stol(portText, &consumed);
  } catch (...) {
    return;  // not a number: the proxy stays cleared
  }
  // The outputs are set only after this last check, so server and port are never half filled.
  if (consumed != portText.size() || value < 0 || value > 65535) return;
  server = used.substr(0, colon);
  port = static_cast<int32_t>(value);
}

void TMyProcLinks::SetProxy(std::string& server, int32_t& port) {
  server.clear();
  port = 0;
  try {
    ParseProxyText(platform::GetSystemProxy(), server, port);
  } catch (...) {
    // Clears again in case the failure came after a value was set; an empty server with port 0
    // means no usable proxy.
    server.clear();
    port = 0;
    TLog::AddCurrentException("TMyProc.SetIEProxy");
  }
}
