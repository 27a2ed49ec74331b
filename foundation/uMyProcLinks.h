// Common procedures of TMyProc for text digests, the stored-password
// encoding, the stored password itself, and web addresses (service links,
// endpoint addresses, the system proxy).
//
// The stored-password encoding is an obfuscation only: what it hides (the
// "md5:" digest form) is as good as the password towards the service. So the
// digest is kept in the desktop's Secret Service where one is reachable, and
// otherwise, encoded, in a file of mode 0600 in the 0700 data folder. It is
// never written to the log.
//
// Threading: every procedure is safe from any thread; the settings setters
// are meant for start-up and tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TMyProcLinks {
 public:
  // ---- Text digests and the stored-password encoding

  // MD5 of the text's UTF-8 bytes, 32 lower-case hexadecimal digits; empty
  // (and logged) on failure.
  static std::string GetStringMD5(const std::string& text);
  // "md5:" + GetStringMD5(salt + password); a value already in that form is
  // returned unchanged.
  static std::string passwordToMD5(const std::string& password);
  // Three decimal digits per character. With machineBound (the password) the
  // machine digest replaces a leading "md5:". Raises TMyException for a text
  // holding a character above U+00FF, which the format cannot carry.
  static std::string EncodePwd(const std::string& text, bool machineBound);
  // The reverse; empty (and logged) when a group is not a number.
  static std::string DecodePwd(const std::string& encoded, bool machineBound);

  // The fixed key (25 characters) and the password salt (32 hexadecimal
  // digits); settings with built-in defaults, the same in both directions.
  struct TPwdEncoding {
    std::string Key;
    std::string Salt;
  };
  static TPwdEncoding PwdEncoding();
  static void SetPwdEncoding(const TPwdEncoding& value);
  // The value that binds an encoded password to this computer: the system's
  // machine id. Tests replace it (an empty text restores the default).
  static std::string MachineBinding();
  static void TEST_SetMachineBinding(const std::string& value);

  // Keeps the password (in its digest form) for the login: in the Secret
  // Service when reachable, else encoded in "<data folder>/credentials".
  static bool SaveStoredPassword(const std::string& login, const std::string& password);
  // The digest form kept for the login; false when there is none.
  static bool LoadStoredPassword(const std::string& login, std::string& passwordDigest);
  static void DeleteStoredPassword(const std::string& login);
  // A secret that must come back as it is (the proxy password), kept under a
  // key in the same places: the Secret Service when reachable, else the
  // private credentials file. Never logged.
  static bool SaveStoredSecret(const std::string& key, const std::string& secret);
  static bool LoadStoredSecret(const std::string& key, std::string& secret);
  static void DeleteStoredSecret(const std::string& key);

  // ---- Web addresses

  static std::string GetClearURL(const std::string& url);
  static std::string GetServerFromURL(const std::string& url, bool plainHttp, const std::string& suffix);
  static std::string GetLinkEnd(const std::string& url);
  static std::string ExtractFileNameFromURL(const std::string& url);
  static std::string NoHTTPPrefix(const std::string& url);
  static std::string NoHTTPS(const std::string& url);
  static std::string NoDomain(const std::string& text, const std::string& domain);
  static std::string SetLastDelimInURL(const std::string& url, bool slash);
  static std::string SetLastDelimInURL(const std::string& url, const std::string& model);
  static std::string AddURLRef(const std::string& url);

  // ---- Texts put into links and link codes
  // The address with every byte that may not stand in an address as it is
  // (blanks, quotes, angle and square brackets, control and non-ASCII bytes,
  // a "%" not followed by two hexadecimal digits) percent-encoded; the
  // address's own delimiters stay.
  static std::string EncodeLink(const std::string& url);
  // A text to stand inside one part of an address: everything but letters,
  // digits and "-._~" percent-encoded.
  static std::string EncodeLinkPart(const std::string& text);
  // A text for HTML: "&", "<", ">", '"' and "'" as character references.
  static std::string HTMLText(const std::string& text);

  // Takes a service link apart: id and decoded name from the service's
  // decoding of its code, the link name from its tail. False when the link
  // has no marker or the code cannot be decoded.
  static bool DecodeURL(const std::string& link, bool fileLink, int64_t& id, std::string& decodedName,
                        std::string& linkName);
  static int64_t GetFileId(const std::string& link);
  static bool GetDirIdCodeName(const std::string& link, int64_t& id, std::string& decodedName,
                               std::string& linkName);
  // The service client's decoding of a link code ("<id>/<text>"); it raises
  // when the service call fails. Installed by the service client.
  using TLinkCodeDecoder = std::function<std::string(const std::string& code)>;
  static void SetLinkCodeDecoder(TLinkCodeDecoder decoder);

  static std::string GetNameFromContentDisposition(const std::string& header);

  // Fills the proxy server and port from the system's setting; both cleared
  // when there is none or it cannot be read.
  static void SetProxy(std::string& server, int32_t& port);
  // The reading of a system proxy text (steps 3 and 4), for SetProxy.
  static void ParseProxyText(const std::string& text, std::string& server, int32_t& port);
};
