/*
 * Checks how language files are found, named, chosen and put in force, using real files in a
 * temporary folder. A test writes small translation files, lets LoadList build the list and passes
 * an entry to SetLanguage. The effect is then read in four places: Current, the shared
 * Translation(), the name kept in the registry file and the notices posted to the user interface.
 * Because the translation is shared by the whole process, the fixture switches back to English
 * after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/uMacRegistry.h"
#include "foundation/uLog.h"
#include "model/uLanguageOptions.h"
#include "platform/MainThread.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

class LanguageOptions : public RuntimeFixture {
 protected:
  // Lang is a member and so is constructed before this runs, which is why its Path is set here to
  // the folder made for the test. The base set-up goes first because the paths below are built
  // from FHome and FDataDir.
  void SetUp() override {
    RuntimeFixture::SetUp();
    OpenLog();
    FLangDir = FHome.Path() / "Resources" / "language";
    fs::create_directories(FLangDir);
    Ui->Registry = CreateRegistryInstance(FDataDir);
    fs::create_directories(FDataDir);
    Lang.Path = FLangDir.string();
  }
  void TearDown() override {
    // Must come before the next test starts: Translation() belongs to no fixture object, so a
    // language left in force would leak into tests that expect "OK" in English.
    TTranslation::SwitchLanguage("");
    RuntimeFixture::TearDown();
  }

  // Writes a minimal translation file and returns its full path. An empty name leaves the Language
  // element out altogether. The texts go in unescaped, so an ampersand or angle bracket in an
  // argument would make the file malformed.
  std::string WriteLanguage(const fs::path& rel, const std::string& name, const std::string& key,
                            const std::string& ok) {
    fs::path p = FLangDir / rel;
    fs::create_directories(p.parent_path());
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the path is returned.
    std::ofstream(p) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Translation>"
                     << (name.empty() ? "" : "<Language>" + name + "</Language>")
                     << "<LanguageKey>" << key << "</LanguageKey>"
                     << "<CommonTranslation><ok>" << ok << "</ok></CommonTranslation>"
                     << "</Translation>\n";
    return p.string();
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < Lang.List.Count(); ++i) names.push_back(Lang.List[i]->name);
    return names;
  }

  std::string StoredLanguage() {
    std::ifstream in(FDataDir + "/registry.ini");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    auto at = all.find("Install_Lang=");
    if (at == std::string::npos) return "<none>";
    auto end = all.find_first_of("\r\n", at);
    // "Install_Lang=" is 13 characters long. If no line end follows, end is npos and the count is
    // merely too large, so substr stops at the end of the text.
    return all.substr(at + 13, end - at - 13);
  }

  // Notices wait in the main thread's queue until CheckSynchronize runs them. The result is
  // cumulative: a second call returns the earlier notices again.
  std::vector<TScriptedUserInterface::RPosted> Delivered() {
    platform::CheckSynchronize();
    return Ui->Posted();
  }

  TScopedUserInterface Ui;
  fs::path FLangDir;
  TLanguageOptions Lang;
};

TEST_F(LanguageOptions, StartsWithEnglishAlone) {
  ASSERT_EQ(Lang.List.Count(), 1);
  EXPECT_EQ(Lang.List[0]->name, "English (default)");
  EXPECT_EQ(Lang.List[0]->path, "");
  EXPECT_EQ(Lang.GetCurrent(), Lang.List[0]);
  EXPECT_EQ(TLanguageOptions().Path, GetResourcesDir() + "language");

  Lang.LoadList();  // an empty folder
  EXPECT_EQ(Names(), std::vector<std::string>{"English (default)"});
  Lang.Path = (FHome.Path() / "missing").string();
  Lang.LoadList();
  EXPECT_EQ(Names(), std::vector<std::string>{"English (default)"});
  // Neither the empty nor the missing folder counts as an error, so nothing is logged.
  EXPECT_EQ(CountLinesWith(LogLines(), "TLanguageOptions.LoadList"), 0u);
}

TEST_F(LanguageOptions, ListsLanguageFilesAndDropsOthers) {
  WriteLanguage("de.xml", "Deutsch", "de", "Gut");
  WriteLanguage("more/fr.xml", "Français", "fr", "D'accord");
  WriteLanguage("nameless.xml", "", "xx", "?");
  std::ofstream(FLangDir / "broken.xml") << "<Translation><Language>Half";
  std::ofstream(FLangDir / "readme.txt") << "not a language";
  std::ofstream(FLangDir / ".DS_Store") << "temporary";
  Lang.LoadList();
  // English first, then the files in the reverse of the listing order.
  EXPECT_EQ(Names(), (std::vector<std::string>{"English (default)", "Français", "Deutsch"}));
  EXPECT_EQ(Lang.List[2]->key, "de");
  EXPECT_EQ(Lang.List[2]->path, (FLangDir / "de.xml").string());
  auto lines = LogLines();
  EXPECT_EQ(CountLinesWith(lines, "Cannot init language file nameless.xml."), 1u);
  // The cut-off file ends inside its Language element. The partial "Half" is not taken as a name,
  // so the file is refused like the nameless one.
  EXPECT_EQ(CountLinesWith(lines, "Language name is empty."), 3u);  // nameless, broken, readme
  EXPECT_EQ(CountLinesWith(lines, "Cannot init language file broken.xml."), 1u);
  EXPECT_EQ(CountLinesWith(lines, "Cannot init language file readme.txt."), 1u);
  // Files are not filtered by extension, as readme.txt above shows, but this one is passed over
  // before any attempt to read it.
  EXPECT_EQ(CountLinesWith(lines, ".DS_Store"), 0u);

  // Loading again rebuilds the list.
  fs::remove(FLangDir / "more" / "fr.xml");
  Lang.LoadList();
  EXPECT_EQ(Names(), (std::vector<std::string>{"English (default)", "Deutsch"}));
}

TEST_F(LanguageOptions, GetLanguageNameKey) {
  std::string path = WriteLanguage("de.xml", "Deutsch", "de", "Gut");
  std::string key = "old", name = "old";
  GetLanguageNameKey(path, key, name);
  EXPECT_EQ(name, "Deutsch");
  EXPECT_EQ(key, "de");
  // The outputs still hold "Deutsch" and "de" here, so the checks show that a missing file empties
  // them instead of leaving old values.
  GetLanguageNameKey((FLangDir / "missing.xml").string(), key, name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(key, "");
}

TEST_F(LanguageOptions, GetCurrentIgnoresLetterCase) {
  std::string path = WriteLanguage("De.xml", "Deutsch", "de", "Gut");
  Lang.LoadList();
  Lang.Current = path;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // path with non-ASCII bytes can hold.
  for (char& c : Lang.Current) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(Lang.GetCurrent(), nullptr);
  EXPECT_EQ(Lang.GetCurrent()->name, "Deutsch");
  Lang.Current = "/elsewhere/none.xml";
  // An unlisted path gives null and not the English entry, so a caller has to test the result.
  EXPECT_EQ(Lang.GetCurrent(), nullptr);
}

TEST_F(LanguageOptions, SwitchToALanguageAndBack) {
  WriteLanguage("de.xml", "Deutsch", "de", "Gut");
  Lang.LoadList();
  TLanguage* de = Lang.List[1];
  // The second argument suppresses the notice: false posts one to all windows, true posts none.
  ASSERT_TRUE(Lang.SetLanguage(de, false));
  EXPECT_EQ(Lang.Current, de->path);
  EXPECT_EQ(Translation()->Common.OK, "Gut");
  // The registry keeps the display name, while Current keeps the file path.
  EXPECT_EQ(StoredLanguage(), "Deutsch");
  auto posted = Delivered();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Target, mtgAllWindows);
  EXPECT_EQ(posted[0].Msg, MSG_CHANGE_LANGUAGE);

  ASSERT_TRUE(Lang.SetLanguage(Lang.List[0], true));
  EXPECT_EQ(Lang.Current, "");
  EXPECT_EQ(Translation()->Common.OK, "OK");
  EXPECT_EQ(StoredLanguage(), "English (default)");
  EXPECT_EQ(Delivered().size(), 1u) << "no notice asked for";
}

TEST_F(LanguageOptions, ARemovedFileLeavesEnglishInForce) {
  std::string path = WriteLanguage("de.xml", "Deutsch", "de", "Gut");
  Lang.LoadList();
  TLanguage* de = Lang.List[1];
  ASSERT_TRUE(Lang.SetLanguage(de, true));
  ASSERT_EQ(Translation()->Common.OK, "Gut");
  fs::remove(path);
  // The entry outlives its file. The switch still reports success and posts its notice, but
  // English is in force and Current is empty, while the registry goes on naming "Deutsch".
  EXPECT_TRUE(Lang.SetLanguage(de, false));
  EXPECT_EQ(Lang.Current, "");
  EXPECT_EQ(Translation()->Common.OK, "OK");
  EXPECT_EQ(Delivered().size(), 1u);
  EXPECT_EQ(StoredLanguage(), "Deutsch");
}

// The catalogue hands what it met to the caller: the switch logs it.
TEST_F(LanguageOptions, WhatTheLanguageFileMetIsLogged) {
  WriteLanguage("de.xml", "Deutsch", "de", "Gut %s");  // English "OK" takes no argument
  // Only the path is prepared here. The file is written after LoadList, so the list holds just
  // English and German.
  const fs::path damaged = FLangDir / "fr.xml";
  Lang.LoadList();
  ASSERT_EQ(Lang.List.Count(), 2);
  ASSERT_TRUE(Lang.SetLanguage(Lang.List[1], true));
  EXPECT_EQ(Translation()->Common.OK, "OK");
  EXPECT_EQ(CountLinesWith(LogLines(), "texts kept in English because their placeholders differ"), 1u);

  std::ofstream(damaged) << "<Translation><CommonTranslation><ok>Bien";  // cut off
  // An entry outside the list works too; setting its path is enough for this call.
  TLanguage fr;
  fr.path = damaged.string();
  EXPECT_TRUE(Lang.SetLanguage(&fr, true));
  EXPECT_EQ(Lang.Current, "");
  const std::vector<std::string> lines = LogLines();
  // The log is not cleared between the two switches, so this count spans both.
  EXPECT_EQ(CountLinesWith(lines, "TTranslation.Load"), 2u);
  EXPECT_EQ(CountLinesWith(lines, "fr.xml\" is not readable XML"), 1u);
}

TEST_F(LanguageOptions, NoLanguageWithoutNoticeWhileEnglishChangesNothing) {
  auto before = Translation();
  EXPECT_TRUE(Lang.SetLanguage(nullptr, true));
  // Compares the object and not its texts, because a needless reload of English would give equal
  // texts.
  EXPECT_EQ(Translation(), before);
  EXPECT_EQ(Lang.Current, "");
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(StoredLanguage(), "<none>");

  // With another language in use, no language means back to English.
  Lang.Current = "/some/de.xml";
  EXPECT_TRUE(Lang.SetLanguage(nullptr, true));
  EXPECT_EQ(Lang.Current, "");
  EXPECT_NE(Translation(), before);
  EXPECT_EQ(Translation()->Common.OK, "OK");
}

}  // namespace
