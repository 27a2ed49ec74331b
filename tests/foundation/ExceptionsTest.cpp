#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "foundation/uExceptions.h"

namespace {

struct Case {
  const char* what;
  std::function<std::unique_ptr<TMyExceptionWithAddon>()> make;
  const char* className;
  std::string message;
  std::string addon;
};

}  // namespace

TEST(Exceptions, ClassesCarryCatalogueTextAndAddon) {
  const Case cases[] = {
      {"parent id", [] { return std::make_unique<TParentNotFoundException>(77); },
       "TParentNotFoundException", "Parent folder not found", "77"},
      {"copy file", [] { return std::make_unique<TCopyFileException>("/a/b"); },
       "TCopyFileException", "Unable to copy file", "/a/b"},
      {"copy folder has a fixed text",
       [] { return std::make_unique<TCopyFolderException>("/a"); }, "TCopyFolderException",
       "Unable to copy folder", "/a"},
      {"source missing", [] { return std::make_unique<TFileExistsException>("/x"); },
       "TFileExistsException", "Source file does not exist", "/x"},
      {"no argument: empty add-on", [] { return std::make_unique<TAccountFreeSpaceException>(); },
       "TAccountFreeSpaceException", "Not enough free space in your account", ""},
      {"local free space", [] { return std::make_unique<TLocalFreeSpaceException>(); },
       "TLocalFreeSpaceException", "Not enough free space on the disk", ""},
      {"files limit", [] { return std::make_unique<TFilesLimitException>(); },
       "TFilesLimitException", "Files limit exceeded in the directory", ""},
      {"folders limit", [] { return std::make_unique<TFoldersLimitException>(); },
       "TFoldersLimitException",
       "Max folders count reached. You allowed to create no more than 10000 folders", ""},
      {"item gone: folder", [] { return std::make_unique<TAccountItemExistsException>(12345, false); },
       "TAccountItemExistsException", "Folder not found", "12345"},
      {"item gone: file", [] { return std::make_unique<TAccountItemExistsException>(5, true); },
       "TAccountItemExistsException", "File not found", "5"},
      {"inactive: product name filled in",
       [] { return std::make_unique<TAccountInactiveException>("me@x"); },
       "TAccountInactiveException",
       "Your Brelvo account is no longer active. You can reactivate it by signing in through "
       "your browser",
       "me@x"},
      {"caller's text", [] { return std::make_unique<TDBException>("db broke"); }, "TDBException",
       "db broke", ""},
  };
  for (auto& c : cases) {
    auto e = c.make();
    EXPECT_STREQ(e->ClassName(), c.className) << c.what;
    EXPECT_EQ(e->Message(), c.message) << c.what;
    EXPECT_EQ(e->Addon, c.addon) << c.what;
  }
}

TEST(Exceptions, SilentFamily) {
  EXPECT_TRUE(IsSilentException(TEmptyException()));
  EXPECT_TRUE(IsSilentException(TExitException()));
  EXPECT_TRUE(IsSilentException(TUnjoinException()));
  EXPECT_FALSE(IsSilentException(TMyException("x")));
  EXPECT_FALSE(IsSilentException(std::runtime_error("x")));
  EXPECT_EQ(std::string(TExitException().what()), "");
}

TEST(Exceptions, ServiceTextsAreTranslated) {
  EXPECT_EQ(TLoginException("xx The Login and/or Password did not match our records yy")
                .GetTranslatedMessage(),
            "The Login and/or Password did not match our records");
  EXPECT_EQ(TLoginException("Other failure").GetTranslatedMessage(), "Other failure");
  // Both sentences: the first test wins.
  EXPECT_EQ(TSignUpException("User already exists. You should specify email as your login")
                .GetTranslatedMessage(),
            "You should specify email as your login");
  EXPECT_EQ(TSignUpException("User already exists!").GetTranslatedMessage(),
            "User already exists");
  EXPECT_EQ(TSignUpException("user already exists").GetTranslatedMessage(),
            "user already exists");  // case-sensitive
}

TEST(Exceptions, CarryTheStackWhereTheyWereMade) {
  TMyException e("x");
  EXPECT_FALSE(e.StackInfo().empty());
  std::string text = e.StackText();
  // Blank-separated upper-case hexadecimal addresses of at least eight digits.
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF "), std::string::npos) << text;
  EXPECT_GE(text.find(' '), 8u);
}
