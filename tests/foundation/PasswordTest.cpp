/*
 * Covers how passwords are digested, encoded for one machine and stored. A password first becomes
 * a prefixed digest, and EncodePwd can then tie it to a machine binding that DecodePwd checks on
 * the way back. Storing uses the system secret store when there is one and an encoded private file
 * otherwise. The fixture fixes the binding and resets the store after each test, since both are
 * global.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/uExceptions.h"
#include "foundation/uMD5.h"
#include "foundation/uMyProcLinks.h"
#include "platform/SecretStore.h"
#include "tests/support/RuntimeFixture.h"

using P = TMyProcLinks;

namespace {

class PasswordTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // A fixed binding makes the results independent of the computer running the tests and lets a
    // test pose as another one.
    P::TEST_SetMachineBinding("VOLUME-A");
  }
  void TearDown() override {
    P::TEST_SetMachineBinding("");
    platform::ResetSystemSecretStore();
    RuntimeFixture::TearDown();
  }
  static std::string Md5(const std::string& s) { return MD5DigestToLowerStr(MD5Buffer(s.data(), s.size())); }
  // Returns the permission bits only, or -1 when the path cannot be read, so a missing file can
  // never match an expected mode.
  static int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
  // A missing file reads as empty text, so comparing with an empty string accepts both a removed
  // and an emptied file.
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

}  // namespace

// The prefix alone marks a text as already digested, and it is case-sensitive: MD5:abc is hashed
// like any other password.
TEST_F(PasswordTest, DigestsOfTextsAndPasswords) {
  EXPECT_EQ(P::GetStringMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(P::GetStringMD5("caf\xC3\xA9"), Md5("caf\xC3\xA9"));  // UTF-8 bytes, not "?"
  EXPECT_EQ(P::passwordToMD5("md5:0123"), "md5:0123");
  EXPECT_EQ(P::passwordToMD5("secret"), "md5:" + Md5(P::PwdEncoding().Salt + "secret"));
  EXPECT_EQ(P::passwordToMD5("MD5:abc"), "md5:" + Md5(P::PwdEncoding().Salt + "MD5:abc"));
}

// Each Latin-1 character becomes three decimal digits, so the 25 characters of the login give 75.
// The 32 characters of the machine digest likewise give 96. The euro sign lies outside Latin-1 and
// must throw rather than be replaced.
TEST_F(PasswordTest, EncodingRoundTripsAndHasItsShape) {
  EXPECT_EQ(P::EncodePwd("", false), "");
  EXPECT_EQ(P::EncodePwd("", true).size(), 96u);  // the machine digest alone
  const std::string login = "user.name+tag@example.org";
  std::string enc = P::EncodePwd(login, false);
  ASSERT_EQ(enc.size(), login.size() * 3);
  EXPECT_EQ(enc.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(P::DecodePwd(enc, false), login);
  // Latin-1 letters round-trip too.
  EXPECT_EQ(P::DecodePwd(P::EncodePwd("J\xC3\xBCrgen", false), false), "J\xC3\xBCrgen");

  const std::string digest = P::passwordToMD5("pw");
  EXPECT_EQ(P::DecodePwd(P::EncodePwd(digest, true), true), digest);
  EXPECT_EQ(P::DecodePwd(P::EncodePwd("plain", true), true), "md5:plain");
  EXPECT_THROW(P::EncodePwd("\xE2\x82\xAC", false), TMyException);  // the euro sign
}

TEST_F(PasswordTest, BadEncodedTextIsEmptyAndLogged) {
  OpenLog();
  EXPECT_EQ(P::DecodePwd("", false), "");
  // The length is a multiple of three, so it is the letter that makes the text invalid.
  EXPECT_EQ(P::DecodePwd("12a456", false), "");
  bool logged = false;
  for (const auto& l : LogLines()) logged |= l.find("TMyProc.DecodePwd") != std::string::npos;
  EXPECT_TRUE(logged);
}

// With another binding the machine digest no longer matches, so it is not stripped: both
// 32-character digests come back joined, and no prefix marks the result as usable.
TEST_F(PasswordTest, PasswordFromAnotherComputerKeepsItsDigestAndNoPrefix) {
  const std::string digest = P::passwordToMD5("pw");
  std::string enc = P::EncodePwd(digest, true);
  P::TEST_SetMachineBinding("VOLUME-B");
  std::string other = P::DecodePwd(enc, true);
  EXPECT_NE(other.rfind("md5:", 0), 0u);
  EXPECT_EQ(other.size(), 32u + 32u);
}

TEST_F(PasswordTest, WithoutSecretServiceThePasswordGoesEncodedToAPrivateFile) {
  platform::SetSystemSecretStore(nullptr);  // none reachable, as on a headless machine
  ASSERT_TRUE(P::SaveStoredPassword("me@example.org", "hunter2"));
  const std::string file = FDataDir + "/credentials";
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(Mode(FDataDir), 0700);
  const std::string content = ReadAll(file);
  EXPECT_EQ(content.find("hunter2"), std::string::npos);
  EXPECT_EQ(content.find("me@example.org"), std::string::npos);
  // substr(4) cuts off the md5: prefix, so this checks that the bare digest does not appear in the
  // file either.
  EXPECT_EQ(content.find(P::passwordToMD5("hunter2").substr(4)), std::string::npos);

  std::string loaded;
  ASSERT_TRUE(P::LoadStoredPassword("me@example.org", loaded));
  EXPECT_EQ(loaded, P::passwordToMD5("hunter2"));
  P::DeleteStoredPassword("me@example.org");
  EXPECT_FALSE(P::LoadStoredPassword("me@example.org", loaded));
}

// The first save has no store and leaves an entry in the file. The second must then both fill the
// store and clear that entry, or an outdated password would stay behind.
TEST_F(PasswordTest, WithSecretServiceNothingIsLeftInTheFile) {
  platform::SetSystemSecretStore(nullptr);
  ASSERT_TRUE(P::SaveStoredPassword("me@example.org", "old"));
  auto fake = std::make_shared<platform::TMemorySecretStore>();
  platform::SetSystemSecretStore(fake);
  ASSERT_TRUE(P::SaveStoredPassword("me@example.org", "new"));
  std::string secret;
  ASSERT_TRUE(fake->Lookup("me@example.org", secret));
  EXPECT_EQ(secret, P::passwordToMD5("new"));
  EXPECT_EQ(ReadAll(FDataDir + "/credentials"), "");
  std::string loaded;
  ASSERT_TRUE(P::LoadStoredPassword("me@example.org", loaded));
  EXPECT_EQ(loaded, P::passwordToMD5("new"));
}
