#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "desktop/uMacOverlayIcon.h"
#include "desktop/uMacRegistry.h"
#include "tests/support/RuntimeFixture.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const std::string kBom = "\xEF\xBB\xBF";

}  // namespace

class RegistryTest : public ::testing::Test {
 protected:
  std::string File() const { return FDir.Str() + "/registry.ini"; }
  TTempDir FDir;
  std::string FLogin;
  std::shared_ptr<IRegistry> FReg = CreateRegistryInstance(FDir.Str(), [this] { return FLogin; });
};

TEST_F(RegistryTest, SetLanguageWritesTheProductSection) {
  FReg->SetLanguage("Deutsch");
  EXPECT_EQ(ReadAll(File()), kBom + "[Brelvo]\nInstall_Lang=Deutsch\n\n");
  FReg->SetLanguage("English");
  EXPECT_EQ(ReadAll(File()), kBom + "[Brelvo]\nInstall_Lang=English\n\n");
}

TEST_F(RegistryTest, KeepsOtherSectionsAndMatchesNamesWithoutRegardToCase) {
  WriteAll(File(), kBom +
                       "stray=before any section\n"
                       "[FolderPath]\n12 = /a\n\n"
                       "; a comment\n"
                       "[brelvo]\nSource=web\ninstall_lang = Français\nINSTALL_LANG=second\n");
  FReg->SetLanguage("Español");
  EXPECT_EQ(ReadAll(File()), kBom +
                                 "[FolderPath]\n12=/a\n\n"
                                 "[brelvo]\nSource=web\ninstall_lang=Español\n\n");
}

TEST_F(RegistryTest, ALineBreakInAValueCannotForgeAnEntry) {
  FReg->SetLanguage("x\n[FolderPath]\n1=/etc");
  EXPECT_EQ(ReadAll(File()), kBom + "[Brelvo]\nInstall_Lang=x [FolderPath] 1=/etc\n\n");
}

TEST_F(RegistryTest, DeleteUserKeysErasesOnlyTheSignedInUsersSection) {
  FLogin = "Ann@Example.com";
  const std::string mine = TRegistry::UserSectionName("Ann@Example.com");
  const std::string other = TRegistry::UserSectionName("bob@example.com");
  EXPECT_EQ(TRegistry::UserSectionName(""), "Brelvo_d41d8cd98f00b204e9800998ecf8427e");
  WriteAll(File(), "[" + other + "]\nExitDlg=1\n\n[" + mine + "]\nExitDlg=1\n\n");
  FReg->DeleteUserKeys();
  EXPECT_EQ(ReadAll(File()), kBom + "[" + other + "]\nExitDlg=1\n\n");
}

TEST_F(RegistryTest, DeleteUserKeysWritesNothingWithoutEntries) {
  const std::string text = "; kept\n[" + TRegistry::UserSectionName("") + "]\n";
  WriteAll(File(), text);
  FReg->DeleteUserKeys();
  EXPECT_EQ(ReadAll(File()), text);
  std::remove(File().c_str());
  FReg->DeleteUserKeys();
  EXPECT_FALSE(std::ifstream(File()).good());
}

TEST(OverlayIcon, TheNoOpServiceKeepsItsFlags) {
  std::shared_ptr<IOverlayIcon> icons = std::make_shared<TNoOverlayIcon>();
  EXPECT_FALSE(icons->GetActive());
  icons->SetActive(true);
  icons->SetUpdateAll(true);
  icons->AddToIconsList("/a");
  icons->UpdateIconsList();
  EXPECT_TRUE(icons->GetActive());
  EXPECT_TRUE(icons->GetUpdateAll());
}

TEST_F(RegistryTest, AutorunIsTheAutostartEntry) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", FDir.Str().c_str(), 1);
  EXPECT_FALSE(FReg->GetAutorun());
  std::filesystem::create_directories(FDir.Path() / "autostart");
  WriteAll(FDir.Str() + "/autostart/Brelvo.desktop", "[Desktop Entry]\n");
  EXPECT_TRUE(FReg->GetAutorun());
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}
