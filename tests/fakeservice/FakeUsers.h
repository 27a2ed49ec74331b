// The users of the stand-in: one record per account with its password, its
// state flags and its quotas, and the checks of the credentials that every
// operation carries (identity "login||computer||device", secret "client
// marker + password").
//
// Threading: plain data and functions; the account that keeps the records
// guards them with its lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fakeservice {

// The texts with which the service refuses credentials; the client tells
// its re-login kinds apart by them.
extern const char* const kWrongLoginText;    // unknown login or wrong password
extern const char* const kInactiveText;      // the account was removed
extern const char* const kNotVerifiedText;   // the e-mail address is not verified
// The texts with which sign-up refuses a login.
extern const char* const kUserExistsText;
extern const char* const kEmailAsLoginText;

// The account that the stand-in seeds when it is given none.
extern const char* const kDefaultLogin;
extern const char* const kDefaultPassword;
// The salt of the client's password digest, "md5:" + MD5(salt + password).
extern const char* const kDefaultPasswordSalt;

struct TFakeUser {
  std::string Login;     // an e-mail address, compared without regard to case
  std::string Email;     // empty: the login
  std::string Password;  // as typed, or already in the digest form "md5:<32 hex>"
  std::string Name;
  bool Active = true;    // false: removed; only the state queries still answer
  bool Banned = false;
  bool Locked = false;
  bool Verified = true;
  // An unverified user may still use the account (the client then reminds
  // the user); without it, every call but the state queries is refused.
  bool AllowUnverified = false;
  bool SyncUser = true;
  bool Premium = false;
  int64_t SpaceLimit = 10LL << 30;
  int64_t FreeSpace = -1;  // -1: the space limit less the bytes of the user's files
  int64_t MaxFileSize = 2LL << 30;
  int64_t OwnedSizeLimit = 0;
  int64_t NotOwnedSizeLimit = 5242880;
  int32_t AccountType = 0;
  std::string LastLogin;       // xs:dateTime; empty: never signed in
  std::string ExpirationDate;  // xs:dateTime; empty: no paid period
  int64_t RootId = 0;          // the user's root folder, set by the account
  std::vector<int64_t> Favorites;         // item ids, in the order added
  std::map<int32_t, std::string> Settings;  // setting id -> value; missing: the default
  std::vector<int64_t> SynchronizedFolders;  // folders marked synchronised, each once, in order
  std::vector<int64_t> FinishedSyncs;        // files whose sync was reported finished, every report
};

// Lower-case hexadecimal MD5 of the bytes.
std::string Md5Hex(const std::string& data);
// The text escaped for element content.
std::string XmlText(const std::string& value);
// "<name>value</name>" with the value escaped.
std::string XmlElement(const char* name, const std::string& value);
// The items of a text array ("item" in the array namespace).
std::string StringArrayXml(const std::vector<std::string>& texts);
// A decimal argument; 0 when it is none.
int64_t Num(const std::string& text);
// The current UTC time as xs:dateTime.
std::string NowDateTime();

// The login part of an identity argument (all of it when there is no "||").
std::string LoginOfIdentity(const std::string& identity);
// The password argument without the client marker "!!!sync<digits>!!:".
std::string StripClientMarker(const std::string& secret);
// Whether the login is the user's (login or e-mail, without regard to case).
bool IsUser(const TFakeUser& user, const std::string& login);
// Whether the sent password (marker removed) is the user's, as stored or in
// the client's digest form with the given salt.
bool PasswordMatches(const TFakeUser& user, const std::string& sent, const std::string& salt);

// The fault text for a call by this user, empty when the call may go on.
// A state query (account information, verification) answers any user whose
// password matches; other calls refuse removed and unverified users.
std::string RefusalOf(const TFakeUser* user, bool passwordOk, bool stateQuery);

// The inner XML of an accountInfo reply.
std::string AccountInfoXml(const TFakeUser& user, int64_t freeSpace);

}  // namespace fakeservice
