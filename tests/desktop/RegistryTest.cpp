/*
 * Checks a settings store kept in an INI file, mostly by writing the file by hand, calling the
 * store and comparing the bytes on disk. The store works on a cache: the setters and
 * DeleteUserKeys write a change before they return, while a cleared folder list waits until the
 * store is dropped. Tests therefore go through Store(), which drops the old store before it makes
 * a new one, and Close(), which forces the last write. The signed-in login comes from a callback
 * and picks the section for per-account flags. A last test covers the overlay icon service that
 * does nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "desktop/uMacOverlayIcon.h"
#include "desktop/uMacRegistry.h"
#include "tests/desktop/DesktopFixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

class RegistryTest : public DesktopFixture {
 protected:
  std::string File() const { return FDataDir + "/registry.ini"; }
  // A new store sees the file as it is now (the old one's cache goes first).
  IRegistry& Store() {
    // A plain assignment would create the new store while the old one still held unwritten
    // changes, and the new one could read the file too early. References returned earlier end
    // here.
    FReg.reset();
    // The login is read through the callback, so a test can switch accounts by setting FLogin
    // while the same store stays in use.
    FReg = CreateRegistryInstance(FDataDir, [this] { return FLogin; });
    return *FReg;
  }
  // Drops the store, which writes a changed cache.
  void Close() { FReg.reset(); }

  std::string FLogin;
  std::shared_ptr<IRegistry> FReg;
};

TEST_F(RegistryTest, AHandWrittenFileReadsAndSurvivesARoundTrip) {
  const std::string user = TRegistry::UserSectionName("ann@example.com");
  // The input mixes what a person might type: a byte order mark, an entry outside any section, a
  // comment, padded names, another letter case and a repeated key.
  WriteAll(File(), kBom +
                       "stray=before any section\n"
                       "; a comment\n"
                       "  [ brelvo ]  \n"
                       "checkmediasearch = 1\n"
                       "Source=web\n"
                       "SOURCE=second occurrence\n\n"
                       "[" + user + "]\nExitDlg=1\n\n"
                       "[Recent]\nValue0=ann@example.com\nValue1=bob@example.com\n\n"
                       "[FolderPath]\n12=/home/ann/Brelvo\n7=/b\n");
  FLogin = "ann@example.com";
  IRegistry& r = Store();
  EXPECT_TRUE(r.GetMediaSearch()) << "names compare without regard to case";
  EXPECT_EQ(r.GetSource(), "web") << "the first occurrence counts";
  EXPECT_TRUE(r.GetWithoutExitConfirm());
  EXPECT_EQ(r.GetLoginRecent(), (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
  // Id 0 gives the first entry in file order, here the one stored under 12, and not the lowest
  // number, 7. An id without an entry gives an empty string.
  EXPECT_EQ(r.GetSyncFolderPath(0), "/home/ann/Brelvo");
  EXPECT_EQ(r.GetSyncFolderPath(7), "/b");
  EXPECT_EQ(r.GetSyncFolderPath(5), "");

  // One changed value rewrites the whole file in a regular form: the stray entry, the comment, the
  // padding and the repeated key go, while section order and the spelling of names stay. The new
  // key goes to the end of its section.
  r.SetLanguage("Deutsch");
  const std::string written = kBom +
                              "[brelvo]\ncheckmediasearch=1\nSource=web\nInstall_Lang=Deutsch\n\n"
                              "[" + user + "]\nExitDlg=1\n\n"
                              "[Recent]\nValue0=ann@example.com\nValue1=bob@example.com\n\n"
                              "[FolderPath]\n12=/home/ann/Brelvo\n7=/b\n\n";
  EXPECT_EQ(ReadAll(File()), written);

  // Read back and written again unchanged.
  IRegistry& again = Store();
  EXPECT_EQ(again.GetSyncFolderPath(12), "/home/ann/Brelvo");
  again.SetSyncFolderPath(99, "/new");
  again.SetSyncFolderPath(99, "");
  // An empty path keeps its key. The old text ends in "7=/b" and a blank line; cutting the last
  // line break removes that blank line, so "99=" joins the same section.
  EXPECT_EQ(ReadAll(File()), written.substr(0, written.size() - 1) + "99=\n\n");
  EXPECT_EQ(again.GetSyncFolderPath(0), "/home/ann/Brelvo");
}

TEST_F(RegistryTest, FlagsReadAsWholeNumbers) {
  // A flag is true when its value reads as a whole number other than zero, in decimal or hex:
  // "0x10" is 16 and "-1" counts too. Text, an empty value, a bare "0x" and a missing key read as
  // false.
  struct {
    const char* stored;  // nullptr: no such key
    bool expected;
  } cases[] = {{"1", true},   {"2", true},    {"0x10", true}, {"0X1f", true}, {"-1", true},
               {"0", false},  {"yes", false}, {"", false},    {"0x", false},  {nullptr, false}};
  for (const auto& c : cases) {
    WriteAll(File(), c.stored ? "[Brelvo]\nCheckMediaSearch=" + std::string(c.stored) + "\n" : "[Brelvo]\n");
    EXPECT_EQ(Store().GetMediaSearch(), c.expected) << (c.stored ? c.stored : "(absent)");
  }
}

TEST_F(RegistryTest, AnEmptyFlagNameIsStoredButNotRead) {
  OpenLog();
  IRegistry& r = Store();
  r.SetBoolFlag("", true);
  EXPECT_EQ(ReadAll(File()), kBom + "[Brelvo]\n=1\n\n");
  // The entry "=1" is in the file, yet the read gives false and logs the empty name once.
  EXPECT_FALSE(r.GetBoolFlag(""));
  EXPECT_EQ(CountLinesWith(LogLines(), "Flag can't be empty"), 1u);
}

TEST_F(RegistryTest, PerAccountFlagsGoToTheSectionOfTheTrimmedLogin) {
  IRegistry& r = Store();
  r.SetUserBoolFlag("FirstScreenshotMsgView", true);  // nobody signed in: the empty login's digest
  FLogin = "  Ann@Example.com ";
  r.SetWithoutExitConfirm(true);
  // A login passed as the third argument takes the place of the signed-in one and enters the
  // section name as it is, giving [Brelvo_x].
  r.SetBoolFlag("NeedReLogin", true, "x");
  EXPECT_EQ(ReadAll(File()), kBom +
                                 "[Brelvo_d41d8cd98f00b204e9800998ecf8427e]\nFirstScreenshotMsgView=1\n\n"
                                 "[" + TRegistry::UserSectionName("Ann@Example.com") + "]\nExitDlg=1\n\n"
                                 "[Brelvo_x]\nNeedReLogin=1\n\n");
  EXPECT_TRUE(r.GetWithoutExitConfirm());
  FLogin = "ann@example.com";  // another letter case is another account
  EXPECT_FALSE(r.GetWithoutExitConfirm());
}

TEST_F(RegistryTest, ARecentLoginTakesTheNextFreeNumber) {
  struct {
    const char* name;
    std::string before;  // the section's entries
    const char* login;
    // The new number is one above the highest ValueN in the section, not the first gap: Value0 and
    // Value2 lead to Value3, and a lone Value1 leads to Value2 although 0 is free. Keys such as
    // Last or ValueX have no number and are passed over. Logins are stored in lower case, so a
    // known one in other letters adds nothing.
    std::string after;  // empty: nothing written
  } cases[] = {
      {"first login", "", "Ann@Example.com", "Value0=ann@example.com\n"},
      {"third login", "Value0=a\nValue1=b\n", "c", "Value0=a\nValue1=b\nValue2=c\n"},
      {"known in another case", "Value0=ann@example.com\n", "ANN@Example.COM", ""},
      {"letters beyond ASCII", "", "ÄNN@Éxample.com", "Value0=änn@éxample.com\n"},
      {"a gap never overwrites", "Value0=a\nValue2=b\n", "c", "Value0=a\nValue2=b\nValue3=c\n"},
      {"other keys do not count", "Last=x\nValue1=a\nValueX=y\n", "c", "Last=x\nValue1=a\nValueX=y\nValue2=c\n"},
  };
  for (const auto& c : cases) {
    const std::string before = kBom + "[Recent]\n" + c.before + "\n";
    WriteAll(File(), before);
    const ino_t inode = Inode(File());
    Store().AddLoginRecent(c.login);
    if (c.after.empty()) {
      EXPECT_EQ(Inode(File()), inode) << c.name << ": nothing is written";
      EXPECT_EQ(ReadAll(File()), before) << c.name;
    } else {
      EXPECT_EQ(ReadAll(File()), kBom + "[Recent]\n" + c.after + "\n") << c.name;
    }
  }
  WriteAll(File(), "[Recent]\nValue5=x\nValue1=y\n");
  EXPECT_EQ(Store().GetLoginRecent(), (std::vector<std::string>{"x", "y"})) << "file order, whatever the numbers";
}

TEST_F(RegistryTest, TheFileIsWrittenOnlyWhenItChanged) {
  // Reads alone never create the file.
  IRegistry& reader = Store();
  EXPECT_FALSE(reader.GetMediaSearch());
  // With no file there is nothing to erase, so these two calls leave the cache unchanged and
  // closing the store has nothing to write.
  reader.ClearSyncFolderPath();
  reader.DeleteUserKeys();
  Close();
  EXPECT_FALSE(fs::exists(File()));

  const std::string text = kBom + "[Brelvo]\nCheckMediaSearch=1\n\n[FolderPath]\n1=/a\n\n";
  WriteAll(File(), text);
  // A new file moved into place brings its own inode, so an unchanged number shows that the file
  // was not replaced, even by one with equal bytes.
  ino_t inode = Inode(File());
  IRegistry& r = Store();
  r.SetMediaSearch(true);
  r.SetSyncFolderPath(1, "/a");
  Close();
  EXPECT_EQ(Inode(File()), inode) << "the same values are not written again";

  // The erased folder list reaches the disk when the cache is dropped.
  Store().ClearSyncFolderPath();
  // The disk still has the old text, because clearing the list changes only the cache; the section
  // goes when Close() drops the store.
  EXPECT_EQ(ReadAll(File()), text);
  Close();
  EXPECT_EQ(ReadAll(File()), kBom + "[Brelvo]\nCheckMediaSearch=1\n\n");
}

TEST_F(RegistryTest, DeleteUserKeysErasesOnlyTheSignedInAccountsEntries) {
  FLogin = "Ann@Example.com";
  const std::string mine = TRegistry::UserSectionName("Ann@Example.com");
  const std::string other = TRegistry::UserSectionName("bob@example.com");
  WriteAll(File(), "[" + other + "]\nExitDlg=1\n\n[" + mine + "]\nExitDlg=1\n\n");
  Store().DeleteUserKeys();
  EXPECT_EQ(ReadAll(File()), kBom + "[" + other + "]\nExitDlg=1\n\n");

  // A rewrite would lose the comment line, so finding it afterwards proves that nothing was
  // written.
  const std::string bare = "; kept\n[" + mine + "]\n";
  WriteAll(File(), bare);
  Store().DeleteUserKeys();
  Close();
  EXPECT_EQ(ReadAll(File()), bare) << "a section without entries stays and nothing is written";
}

TEST_F(RegistryTest, ADamagedFileGivesWhatCanBeRead) {
  static const char kGarbage[] = "\x00\xff\xfe[Brel\n[Brelvo\n=\nno equals sign\n";
  // The length is passed because the first byte is a zero; a string built from the pointer alone
  // would be empty.
  WriteAll(File(), std::string(kGarbage, sizeof kGarbage - 1) +
                       "[Brelvo]\r\nSource = ok \r\n\xff\xfe=\x01\n[FolderPath]\n12=/a");
  IRegistry& r = Store();
  EXPECT_EQ(r.GetSource(), "ok");
  EXPECT_EQ(r.GetSyncFolderPath(12), "/a");
  EXPECT_FALSE(r.GetMediaSearch());
  r.SetMediaSearch(true);
  // "[Brelvo" without its bracket opens no section, so the lines after it are dropped. The
  // carriage returns and the control character are gone, the key of odd bytes stays with an empty
  // value, and the last entry is read although no line break ends it.
  EXPECT_EQ(ReadAll(File()),
            kBom + "[Brelvo]\nSource=ok\n\xff\xfe=\nCheckMediaSearch=1\n\n[FolderPath]\n12=/a\n\n");
}

TEST_F(RegistryTest, ALineBreakInAValueCannotForgeAnEntry) {
  Store().SetLanguage("x\n[FolderPath]\n1=/etc");
  // Each line break in the value is written as a space, so the text stays one entry and no
  // [FolderPath] section appears.
  EXPECT_EQ(ReadAll(File()), kBom + "[Brelvo]\nInstall_Lang=x [FolderPath] 1=/etc\n\n");
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverWritten) {
  OpenLog();
  fs::create_directory(File());  // reading fails
  IRegistry& r = Store();
  EXPECT_EQ(r.GetSource(), "");
  r.SetLanguage("Deutsch");
  r.AddLoginRecent("ann");
  Close();
  // Had the store written over what it could not read, the directory would have been replaced or
  // the settings in it lost.
  EXPECT_TRUE(fs::is_directory(File()));
  EXPECT_GE(CountLinesWith(LogLines(), "TRegistry.getIniFile"), 2u);
}

TEST_F(RegistryTest, AReaderNeverSeesHalfAFile) {
  // Long values make a file that is written in place show up half written.
  const std::string a(50000, 'a'), b(50000, 'b');
  const std::string fileA = kBom + "[Brelvo]\nInstall_Lang=" + a + "\n\n";
  const std::string fileB = kBom + "[Brelvo]\nInstall_Lang=" + b + "\n\n";
  IRegistry& r = Store();
  r.SetLanguage(a);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The values alternate, starting with b since a is already on disk, so each call really
    // changes the setting; an equal value would not be written. The last round, i = 199, leaves a.
    for (int i = 0; i < 200; ++i) r.SetLanguage(i % 2 ? a : b);
    done = true;
  });
  int reads = 0, bad = 0;
  // Reads at least once, even if the writer has finished before the loop begins.
  while (!done || reads == 0) {
    const std::string seen = ReadAll(File());
    ++reads;
    if (seen != fileA && seen != fileB) ++bad;
  }
  writer.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
}

TEST_F(RegistryTest, OperationsWithoutAFileTouchNothing) {
  IRegistry& r = Store();
  r.SetCheckMD5ID(5);
  // The value just set is not kept: the getter still answers -1, and the setter leaves no change
  // for Close() to write.
  EXPECT_EQ(r.GetCheckMD5ID(), -1);
  EXPECT_TRUE(r.GetMultiLanguage());
  Close();
  EXPECT_FALSE(fs::exists(File()));
}

TEST(OverlayIcon, TheNoOpServiceKeepsItsFlags) {
  std::shared_ptr<IOverlayIcon> icons = std::make_shared<TNoOverlayIcon>();
  EXPECT_FALSE(icons->GetActive());
  icons->SetActive(true);
  icons->SetUpdateAll(true);
  icons->AddToIconsList("/a");
  icons->UpdateIconsList();
  // Only the two flags are kept; the calls on the icon list merely have to return.
  EXPECT_TRUE(icons->GetActive());
  EXPECT_TRUE(icons->GetUpdateAll());
}

}  // namespace
