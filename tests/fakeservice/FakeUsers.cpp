/*
 * Checks the credentials that calls carry, builds small pieces of reply XML, and registers the
 * handlers for sign-in, sign-up, user state, password and quotas. A secret first loses its client
 * marker, is then compared with the stored password, and RefusalOf turns the outcome and the
 * user's state flags into a fault text or an empty string. The handlers work on the user record
 * that the call carries and end in Return with inner XML or in Fault with a text. What one handler
 * writes, such as the last login or a new password, is what later calls read back from the same
 * record.
 */
#include "tests/fakeservice/FakeUsers.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeWire.h"

#include <openssl/evp.h>

#include <cctype>
#include <chrono>
#include <ctime>

namespace fakeservice {

const char* const kWrongLoginText = "The Login and/or Password did not match our records";
const char* const kInactiveText = "User inactive";
const char* const kNotVerifiedText = "Email is not verified";
const char* const kUserExistsText = "User already exists";
const char* const kEmailAsLoginText = "You should specify email as your login";

const char* const kDefaultLogin = "ann@example.org";
const char* const kDefaultPassword = "brelvo-demo";
const char* const kDefaultPasswordSalt = "5f455fb9431af37408b262cbadcc8ec0";

namespace {

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

// Writes the high half of each byte first, so the byte 0x5f becomes "5f" and the 16 bytes of MD5
// give 32 characters.
std::string Md5Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Quotes stay as they are, which makes the result fit for element content but not for
// attribute values.
std::string XmlText(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string XmlElement(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + XmlText(value) + "</" + name + ">";
}

// std::stoll reads the leading number and ignores what follows, so "12abc" gives 12. Empty,
// non-numeric and overflowing text throws and ends up as 0, which a caller cannot tell from a real
// "0".
int64_t Num(const std::string& text) {
  try {
    return std::stoll(text);
  } catch (...) {
    return 0;
  }
}

// The ns3 prefix is not declared here; the fragment relies on the envelope from NewEnvelope, which
// binds it to the array namespace.
std::string StringArrayXml(const std::vector<std::string>& texts) {
  std::string x;
  for (const std::string& t : texts) x += XmlElement("ns3:item", t);
  return x;
}

std::string NowDateTime() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[32];
  // The milliseconds are a fixed ".000", because time_t is taken in whole seconds here; the "Z" is
  // right because gmtime_r yields UTC.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return buf;
}

std::string LoginOfIdentity(const std::string& identity) { return identity.substr(0, identity.find("||")); }

// The seven characters of "!!!sync" are skipped first, then the digits, then "!!:" must follow.
// For "!!!sync12!!:abc" the digits end at index 9 and the result is "abc". No digits at all is
// accepted too, while a marker that does not end in "!!:" leaves the secret untouched.
std::string StripClientMarker(const std::string& secret) {
  if (secret.rfind("!!!sync", 0) != 0) return secret;
  size_t i = 7;
  while (i < secret.size() && std::isdigit(static_cast<unsigned char>(secret[i]))) ++i;
  return secret.compare(i, 3, "!!:") == 0 ? secret.substr(i + 3) : secret;
}

bool IsUser(const TFakeUser& user, const std::string& login) {
  const std::string l = Lower(login);
  // An empty login matches nobody, not even a record whose own login is empty.
  return !l.empty() && (Lower(user.Login) == l || (!user.Email.empty() && Lower(user.Email) == l));
}

bool PasswordMatches(const TFakeUser& user, const std::string& sent, const std::string& salt) {
  if (sent.empty()) return false;
  if (sent == user.Password) return true;
  // The client sends the digest of what was typed.
  return user.Password.rfind("md5:", 0) != 0 && sent == "md5:" + Md5Hex(salt + user.Password);
}

// The order decides which text wins: an unknown login and a wrong password look the same, and a
// user who is both removed and unverified is told "inactive".
std::string RefusalOf(const TFakeUser* user, bool passwordOk, bool stateQuery) {
  if (!user || !passwordOk) return kWrongLoginText;
  if (stateQuery) return {};
  if (!user->Active) return kInactiveText;
  if (!user->Verified && !user->AllowUnverified) return kNotVerifiedText;
  return {};
}

// The elements follow the field order of the accountInfo record in FakeWire.cpp, so a new field
// has to go in at its place there. Empty optional texts are left out instead of being sent as
// empty elements.
std::string AccountInfoXml(const TFakeUser& u, int64_t freeSpace) {
  std::string x = XmlElement("accountPremium", Bool(u.Premium)) +
                  XmlElement("accountType", std::to_string(u.AccountType)) +
                  XmlElement("activeUser", Bool(u.Active)) + XmlElement("banUser", Bool(u.Banned)) +
                  XmlElement("email", u.Email.empty() ? u.Login : u.Email);
  if (!u.ExpirationDate.empty()) x += XmlElement("expirationDate", u.ExpirationDate);
  x += XmlElement("freeSpace", std::to_string(freeSpace));
  if (!u.LastLogin.empty()) x += XmlElement("lastLogin", u.LastLogin);
  x += XmlElement("lockUser", Bool(u.Locked)) + XmlElement("maxFileSize", std::to_string(u.MaxFileSize));
  if (!u.Name.empty()) x += XmlElement("name", u.Name);
  return x + XmlElement("notOwnedSizeLimit", std::to_string(u.NotOwnedSizeLimit)) +
         XmlElement("ownedSizeLimit", std::to_string(u.OwnedSizeLimit)) +
         XmlElement("spaceLimit", std::to_string(u.SpaceLimit)) + XmlElement("syncUser", Bool(u.SyncUser)) +
         XmlElement("verified", Bool(u.Verified));
}

// The account operations: signing in and up, the user's state, password and
// quotas.
void TFakeAccount::AddUserOperations() {
  // Registered without a credentials check, since wrong credentials are an answer here and not a
  // fault; the refusal text is dropped.
  On("isExistsLoginPassword", TCredentials::None, [this](TCall& c) {
    std::string refusal;
    c.Return(CallerLocked(c.Arg(0), c.Arg(1), true, refusal) ? "true" : "false");
  });
  On("login", [](TCall& c) {
    c.user->LastLogin = NowDateTime();
    c.Return("");
  });
  // The handlers below capture this lambda by value, so their copies stay valid after this method
  // returns.
  auto signUp = [this](TCall& c, const std::string& name) {
    TFakeUser u;
    u.Login = c.Arg(0);
    u.Password = StripClientMarker(c.Arg(1));
    u.Name = name;
    // A new address is not verified yet; the client reminds the user.
    u.Verified = false;
    // With this flag RefusalOf lets the new user through although the address is unverified.
    u.AllowUnverified = true;
    if (u.Login.find('@') == std::string::npos) return c.Fault(kEmailAsLoginText);
    if (u.Password.empty()) return c.Fault("Password is empty");
    if (AddUserLocked(u) < 0) return c.Fault(kUserExistsText);
    c.Return("");
  };
  On("signup", TCredentials::None, [signUp](TCall& c) { signUp(c, ""); });
  On("signupWithName", TCredentials::None, [signUp](TCall& c) { signUp(c, c.Arg(2) + " " + c.Arg(3)); });

  // The state queries answer a removed or unverified user too, so that the
  // client can tell why it cannot go on.
  On("getAccountInfo", TCredentials::StateQuery,
     [this](TCall& c) { c.Return(AccountInfoXml(*c.user, FreeSpaceLocked(*c.user))); });
  On("isAccountActive", TCredentials::StateQuery, [](TCall& c) { c.Return(Bool(c.user->Active)); });
  On("isAccountBanned", TCredentials::StateQuery, [](TCall& c) { c.Return(Bool(c.user->Banned)); });
  On("isAccountPremium", TCredentials::StateQuery, [](TCall& c) { c.Return(Bool(c.user->Premium)); });
  On("isVerified", TCredentials::StateQuery, [](TCall& c) { c.Return(Bool(c.user->Verified)); });
  // Neither answer changes the Verified flag, so repeated calls give the same reply.
  On("verifyEmail", TCredentials::StateQuery, [](TCall& c) {
    c.Return(c.user->Verified
                 ? XmlElement("errorMessage", "Email is already verified") + XmlElement("success", "false")
                 : XmlElement("message", "A confirmation letter was sent") + XmlElement("success", "true"));
  });

  On("changePassword", [](TCall& c) {
    // Checked before the assignment, so a refused call keeps the old password. The first two
    // arguments are the credentials; the third is the new password, which may carry the client
    // marker as well.
    if (StripClientMarker(c.Arg(2)).empty()) return c.Fault("Password is empty");
    c.user->Password = StripClientMarker(c.Arg(2));
    c.Return("");
  });
  On("uploaderLoggedIn", [](TCall& c) { c.Return("true"); });
  On("hasRightUpload", [](TCall& c) { c.Return("true"); });
  On("getSpaceLimit", [](TCall& c) { c.Return(std::to_string(c.user->SpaceLimit)); });
  On("getFreeSpace", [this](TCall& c) { c.Return(std::to_string(FreeSpaceLocked(*c.user))); });
  On("getMaxFileSize", [](TCall& c) { c.Return(std::to_string(c.user->MaxFileSize)); });
  // Without credentials: the service's defaults.
  On("getOwnedSizeLimit", [this](TCall& c) { c.Return(std::to_string(FUsers.front().OwnedSizeLimit)); });
  // The first user's limits stand for the defaults, so FUsers must not be empty.
  On("getNotOwnedSizeLimit", [this](TCall& c) { c.Return(std::to_string(FUsers.front().NotOwnedSizeLimit)); });
}

}  // namespace fakeservice
