// Reading language files over the defaults, writing them, and switching the
// catalogue in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <thread>
#include <vector>

#include "foundation/uFormat.h"
#include "tests/support/RuntimeFixture.h"
#include "texts/uTextTables.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

// Tests TTranslation by writing small XML files into the fixture's folder, loading them and
// comparing the fields with a freshly built default catalogue. Differences walks the section
// tables, so one comparison also catches texts that should not have changed. Most tests work on a
// local TTranslation. The last one switches the catalogue shared by the whole process, which is
// why TearDown publishes a fresh default one after each test.
class LanguageFile : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    FDir = FHome.Path();
    OpenLog();
  }
  void TearDown() override {
    // A new object is published rather than calling SwitchLanguage with an empty path:
    // SyncTranslation.statusToUpdate has no default, so a value read from a test's file would
    // survive the return to English and reach the next test.
    SetTranslation(Defaults());
    RuntimeFixture::TearDown();
  }

  static std::shared_ptr<const TTranslation> Defaults() {
    auto t = std::make_shared<TTranslation>();
    t->LoadDefault();
    return t;
  }

  // Binary mode keeps the bytes exactly as given, zero bytes included, which the UTF-16 test
  // needs. The temporary stream is closed at the end of its statement, so the file is complete
  // before the path is returned. Writing to the same name again replaces the content.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = (FDir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Names of the texts in which two catalogues differ.
  static std::vector<std::string> Differences(const TTranslation& a, const TTranslation& b) {
    // Entries have the form "Common.OK" and come in table order, so a caller comparing against a
    // list of several names sorts them first.
    std::vector<std::string> out;
    for (const TTextSection* s : TextSections())
      for (size_t i = 0; i < s->Count(); ++i)
        if (s->Text(a, i) != s->Text(b, i))
          out.push_back(std::string(s->Record) + "." + s->Info(i).Field);
    return out;
  }

  fs::path FDir;
};

// Each element exercises one reading rule. Odd spellings such as hanstcreatefileright and
// deteledesc are the keys Load really looks for, and the well-spelt variants beside them must be
// ignored, so correcting them here would break the test.
const char* const kSample = R"(<?xml version="1.0" encoding="UTF-8"?>
<XMLTranslation>
  <Language>Testish</Language>
  <LanguageKey>tt</LanguageKey>
  <CommonTranslation>
    <ok>Okay</ok>
    <cancel></cancel>
    <Exit>Wrong case</Exit>
    <yes>
    </yes>
    <no>  Nope </no>
    <file>Datei</file>
    <file1>ignored</file1>
    <retry>[EMPTY]</retry>
    <help>First</help>
    <help>Second</help>
  </CommonTranslation>
  <errorsTranslation>
    <openLicense>section in the wrong case</openLicense>
  </errorsTranslation>
  <ErrorsTranslation>
    <synchronize>[EMPTY]</synchronize>
    <alreadySync>[empty]</alreadySync>
    <parentFolderSync> [EMPTY] </parentFolderSync>
    <getSegmentAtByte2>[EMPTY]</getSegmentAtByte2>
    <hanstcreatefileright>No right to create</hanstcreatefileright>
    <hasntCreateFileRight>ignored</hasntCreateFileRight>
    <unableToInvite>no key</unableToInvite>
    <openBrowser><![CDATA[Browser <failed> & gone]]></openBrowser>
    <thereisFolder>Folder %s is there$NEW_LINE$Really</thereisFolder>
  </ErrorsTranslation>
  <FolderPropertiesFormTranslation>
    <results>
      [Empty]
    </results>
    <deleteDesc>ignored</deleteDesc>
  </FolderPropertiesFormTranslation>
  <FilePropertiesFormTranslation>
    <deleteDesc>ignored</deleteDesc>
    <deteledesc>Deleting</deteledesc>
  </FilePropertiesFormTranslation>
  <SyncTranslation>
    <statusToUpdate>To update</statusToUpdate>
    <syncFolder>ignored</syncFolder>
  </SyncTranslation>
  <ServerMessagesTranslation>
    <DowntimeMessageDef>ignored</DowntimeMessageDef>
  </ServerMessagesTranslation>
  <Unknown><ok>ignored</ok></Unknown>
</XMLTranslation>
)";

TEST_F(LanguageFile, LoadLaysTheFileOverTheDefaults) {
  TTranslation t;
  ASSERT_TRUE(t.Load(Write("test.xml", kSample)));
  auto d = Defaults();

  EXPECT_EQ(t.Common.OK, "Okay");
  EXPECT_EQ(t.Common.Cancel, "Cancel") << "an empty element keeps the default";
  EXPECT_EQ(t.Common.Exit, "Exit") << "a key in the wrong case is ignored";
  EXPECT_EQ(t.Common.yes, "Yes") << "white space alone keeps the default";
  EXPECT_EQ(t.Common.no, "  Nope ") << "other texts keep their blanks";
  // The key and the field name differ: file1 is filled from the element "file", and the element
  // "file1" is not read at all.
  EXPECT_EQ(t.Common.file1, "Datei");
  EXPECT_EQ(t.Common.retry, "[EMPTY]") << "this key takes the marker as text";
  EXPECT_EQ(t.Common.Help, "First") << "the first of two equal keys counts";
  // The section element is matched by exact case too: "errorsTranslation" is skipped as a whole,
  // while "ErrorsTranslation" below it is read.
  EXPECT_EQ(t.Errors.openLicense, d->Errors.openLicense);
  EXPECT_EQ(t.Errors.Synchronize, "");
  EXPECT_EQ(t.Errors.alreadySync, "");
  // Whether the marker means an empty text depends on the key: Synchronize takes it only without
  // blanks around it, Results takes it with them, and getSegmentAtByte2 keeps it as plain text.
  EXPECT_EQ(t.Errors.parentFolderSync, " [EMPTY] ") << "no blanks around the marker here";
  EXPECT_EQ(t.Errors.getSegmentAtByte2, "[EMPTY]");
  EXPECT_EQ(t.Errors.hasntCreateFileRight, "No right to create");
  EXPECT_EQ(t.Errors.unableToInvite, d->Errors.unableToInvite);
  EXPECT_EQ(t.Errors.openBrowser, "Browser <failed> & gone");
  // Load leaves $NEW_LINE$ in the text as it stands.
  EXPECT_EQ(t.Errors.thereisfolder, "Folder %s is there$NEW_LINE$Really");
  EXPECT_EQ(t.FolderPropertiesForm.Results, "") << "blanks around the marker allowed here";
  EXPECT_EQ(t.FilePropertiesForm.deleteDesc, "Deleting");
  EXPECT_EQ(t.SyncTranslation.statusToUpdate, "To update");
  EXPECT_EQ(t.SyncTranslation.SyncFolder, d->SyncTranslation.SyncFolder);
  EXPECT_EQ(t.ServerMessages.DowntimeMessageDef, d->ServerMessages.DowntimeMessageDef);
  // The sample does hold a Language element, yet Load fills neither Path nor Language from the
  // file.
  EXPECT_TRUE(t.Path.empty());
  EXPECT_TRUE(t.Language.empty());

  std::vector<std::string> changed = Differences(t, *d);
  // Sorting is by byte value, so capitals come first: "Common.OK" stands before "Common.file1" in
  // the expected list.
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed,
            (std::vector<std::string>{
                "Common.Help", "Common.OK", "Common.file1", "Common.no", "Common.retry",
                "Errors.Synchronize", "Errors.alreadySync", "Errors.getSegmentAtByte2",
                "Errors.hasntCreateFileRight", "Errors.openBrowser", "Errors.parentFolderSync",
                "Errors.thereisfolder", "FilePropertiesForm.deleteDesc",
                "FolderPropertiesForm.Results", "SyncTranslation.statusToUpdate"}))
      << "nothing else changed";

  // Returning to English restores every default, but a text without one
  // keeps what the file gave it.
  t.LoadDefault();
  // Of the fifteen changed texts only this one is left, because LoadDefault has nothing to put in
  // its place.
  EXPECT_EQ(Differences(t, *d), std::vector<std::string>{"SyncTranslation.statusToUpdate"});
}

TEST_F(LanguageFile, EmptyPathMissingFileAndFilesWithoutTexts) {
  TTranslation t;
  // The stale value shows that Load resets the texts itself, before it looks at any file. An empty
  // path means plain English and counts as success.
  t.Common.OK = "stale";
  EXPECT_TRUE(t.Load(""));
  EXPECT_EQ(t.Common.OK, "OK");

  t.Common.OK = "stale";
  TLanguageFileNote note;
  // The result is false, but the defaults have been laid down all the same, so the catalogue stays
  // usable.
  EXPECT_FALSE(t.Load((FDir / "none.xml").string(), &note));
  EXPECT_EQ(t.Common.OK, "OK");
  EXPECT_TRUE(note.Error.empty()) << "a missing file is no error";

  // Success does not depend on finding any text, nor on the root element's name, which is "r"
  // here.
  EXPECT_TRUE(
      t.Load(Write("names.xml", "<r><Language>X</Language><LanguageKey>x</LanguageKey></r>")));
  EXPECT_TRUE(Differences(t, *Defaults()).empty());
}

TEST_F(LanguageFile, ADamagedFileLeavesTheDefaults) {
  // In the first and third entries a valid "Okay" comes before the damage. It must not reach the
  // catalogue, so a file counts as a whole or not at all.
  const char* const damaged[] = {
      "<XMLTranslation><CommonTranslation><ok>Okay</ok><cancel>Abort",  // cut off
      "",                                                               // no root
      "<XMLTranslation><CommonTranslation><ok>Okay</ok></CommonTranslation></XMLTranslation><x/>",
  };
  for (const char* content : damaged) {
    TTranslation t;
    TLanguageFileNote note;
    EXPECT_FALSE(t.Load(Write("damaged.xml", content), &note)) << content;
    EXPECT_TRUE(Differences(t, *Defaults()).empty()) << content;
    EXPECT_NE(note.Error.find("damaged.xml"), std::string::npos) << content;
  }
}

TEST_F(LanguageFile, EncodingFromTheByteOrderMark) {
  std::string doc = "<r><CommonTranslation><ok>Ok\xE9</ok></CommonTranslation></r>";
  std::string utf16 = "\xFF\xFE";
  // The braces build a string of two characters, the byte and a zero; parentheses would mean a
  // repeat count. Each Latin-1 byte thus becomes one little-endian UTF-16 unit, matching the FF FE
  // mark: E9 becomes E9 00, which is U+00E9 and loads as the UTF-8 bytes C3 A9.
  for (char c : doc) utf16 += std::string{c, '\0'};
  TTranslation t;
  ASSERT_TRUE(t.Load(Write("utf16.xml", utf16)));
  EXPECT_EQ(t.Common.OK, "Ok\xC3\xA9");
}

TEST_F(LanguageFile, GetValueReadsOneKey) {
  pugi::xml_document doc;
  // In "e" the text stands behind a child element and is not taken. "D" differs from the key "d"
  // in case only. With pugixml's default options the blanks in "c" are dropped while parsing.
  ASSERT_TRUE(doc.load_string("<s><a>text</a><b/><c>  </c><D>upper</D><e><x/>after</e></s>"));
  pugi::xml_node s = doc.child("s");
  struct Case {
    const char* key;
    const char* expected;
  };
  for (const Case& c : std::initializer_list<Case>{{"a", "text"},
                                                   {"b", "default"},
                                                   {"c", "default"},
                                                   {"d", "default"},
                                                   {"e", "default"},
                                                   {"missing", "default"}}) {
    // GetValue leaves the field alone when it finds no usable text, so the field is set anew for
    // each case.
    std::string field = "default";
    TTranslation::GetValue(s, c.key, field);
    EXPECT_EQ(field, c.expected) << c.key;
  }
}

TEST_F(LanguageFile, NoDocumentTypeOrExternalEntityIsLoaded) {
  // The file really exists with known content, so an entity that was resolved would show up in the
  // text.
  std::string secret = Write("secret.txt", "top secret");
  std::string content = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" +
                        secret + "\"><!ENTITY i \"inner\">]>\n" +
                        "<r><CommonTranslation><ok>&e;</ok><cancel>&i;</cancel>"
                        "<yes>&#65;&amp;</yes></CommonTranslation></r>";
  TTranslation t;
  t.Load(Write("dtd.xml", content));
  EXPECT_EQ(t.Common.OK.find("top secret"), std::string::npos);
  EXPECT_EQ(t.Common.Cancel.find("inner"), std::string::npos);
  // The default is "Yes", so this also proves that the file was read and the two checks above did
  // not pass merely because loading failed.
  EXPECT_EQ(t.Common.yes, "A&") << "character references still work";
}

TEST_F(LanguageFile, ATranslationWithOtherPlaceholdersKeepsTheEnglishText) {
  std::string path = Write("ph.xml", R"(<r>
    <LoginFormTranslation>
      <pageOf_>Seite %s</pageOf_>
      <createAccount_>Konto anlegen</createAccount_>
      <signUp_>Neu bei %s</signUp_>
      <installFolderIn_>%s in %s</installFolderIn_>
      <text1_>%s %s %s</text1_>
    </LoginFormTranslation>
    <InfosTranslation><accountInactive_>Ihr %s-Konto ist zu 100% inaktiv</accountInactive_></InfosTranslation>
    <CommonTranslation><ok>Ok %s</ok></CommonTranslation>
  </r>)");
  TTranslation t;
  TLanguageFileNote note;
  ASSERT_TRUE(t.Load(path, &note));
  auto d = Defaults();
  EXPECT_EQ(t.LoginForm.pageOf_, d->LoginForm.pageOf_) << "%s in place of %d %d";
  EXPECT_EQ(t.LoginForm.createAccount_, d->LoginForm.createAccount_) << "placeholder dropped";
  EXPECT_EQ(t.LoginForm.text1_, d->LoginForm.text1_) << "one too many";
  EXPECT_EQ(t.Common.OK, "OK") << "a placeholder where English has none";
  EXPECT_EQ(t.LoginForm.signUp_, "Neu bei %s");
  // The note names a refused text by section element and key. A refusal affects that text alone:
  // Load still succeeds and Error stays empty.
  EXPECT_NE(note.KeptInEnglish.find("LoginFormTranslation/pageOf_"), std::string::npos);
  EXPECT_TRUE(note.Error.empty());
  EXPECT_EQ(t.LoginForm.installFolderIn_, "%s in %s");
  // A lone "%" is not a placeholder and comes through filling untouched.
  EXPECT_EQ(FormatText(t.Infos.accountInactive_, {"Brelvo"}),
            "Ihr Brelvo-Konto ist zu 100% inaktiv");
}

TEST_F(LanguageFile, SaveWritesWhatLoadReadsBack) {
  TTranslation t;
  t.LoadDefault();
  t.Errors.thereisfolder = "Line one %s\nLine two";
  t.Common.OK = "  padded  ";
  t.Common.Cancel = "Escaped <&> \"quotes\" 'too'";
  t.Common.retry = "[EMPTY]";
  t.Errors.Synchronize = "";
  t.MainForm.Sync = "";
  t.LoginForm.mes1_ = "Folder '%s' in %s.$NEW_LINE$Merge into %s or choose another place for '%s'?";
  t.STaskPropertiesForm.ñanNotSyncThisFile = "Nicht synchronisierbar";
  t.SyncTranslation.statusToUpdate = "Pending";
  t.SyncTranslation.SyncFolder = "no key to read";
  std::string path = (FDir / "out.xml").string();
  ASSERT_TRUE(t.Save(path));
  // No file with the ".tmp" suffix may remain beside the target after a successful save.
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  TTranslation back;
  ASSERT_TRUE(back.Load(path));
  auto d = Defaults();
  // Empty texts come back as their defaults; the marker where it is taken;
  // fields without a key as their defaults.
  EXPECT_EQ(back.MainForm.Sync, d->MainForm.Sync);
  EXPECT_EQ(back.Errors.Synchronize, d->Errors.Synchronize);
  EXPECT_EQ(back.SyncTranslation.SyncFolder, d->SyncTranslation.SyncFolder);
  // The three fields known not to survive the round trip are copied across, so the comparison that
  // follows demands equality for all the other texts in the tables.
  back.MainForm.Sync = t.MainForm.Sync;
  back.Errors.Synchronize = t.Errors.Synchronize;
  back.SyncTranslation.SyncFolder = t.SyncTranslation.SyncFolder;
  EXPECT_EQ(Differences(back, t), std::vector<std::string>{});

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(path.c_str()));
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "XMLTranslation");
  EXPECT_STREQ(root.child_value("Language"), "English");
  EXPECT_STREQ(root.child_value("LanguageKey"), "en");
  std::vector<std::string> sections;
  for (pugi::xml_node n = root.child("LanguageKey").next_sibling(); n; n = n.next_sibling())
    sections.push_back(n.name());
  ASSERT_EQ(sections.size(), TextSections().size());
  for (size_t i = 0; i < sections.size(); ++i) EXPECT_EQ(sections[i], TextSections()[i]->Element);
  size_t creates = 0;
  // Two fields share the key "create" and each is written. As the first of two equal keys counts
  // when reading, different texts in the two would not both come back.
  for (pugi::xml_node n : root.child("CommonTranslation").children("create")) {
    EXPECT_STREQ(n.child_value(), "Create");
    ++creates;
  }
  EXPECT_EQ(creates, 2u);
  // Save writes this text although Load ignores the key, so it is in the file but does not return.
  EXPECT_STREQ(root.child("SyncTranslation").child_value("syncFolder"), "no key to read");
  EXPECT_STREQ(root.child("CaptionsTranslation").child_value("reanalyzeFolderErr"),
               d->Captions.reanalyzeFolderErr.c_str());
  // An empty text still gets its element, only without content.
  EXPECT_TRUE(root.child("MainFormTranslation").child("sync"));
  EXPECT_FALSE(root.child("MainFormTranslation").child("sync").first_child());
}

TEST_F(LanguageFile, SaveToAnUnwritablePlaceFails) {
  TTranslation t;
  t.LoadDefault();
  for (const std::string& path : {(FDir / "no" / "such" / "dir.xml").string(), FDir.string()}) {
    TLanguageFileNote note;
    EXPECT_FALSE(t.Save(path, &note)) << path;  // no such folder; a folder in the way
    EXPECT_FALSE(note.Error.empty()) << path;
  }
  // The failed save onto the folder's own path must not have removed or replaced it.
  EXPECT_TRUE(fs::is_directory(FDir));
}

TEST_F(LanguageFile, SwitchingLanguagesPublishesWholeCatalogues) {
  std::string a =
      Write("a.xml",
            "<r><CommonTranslation><ok>Okay</ok><cancel>Stop</cancel></CommonTranslation>"
            "<SyncTranslation><statusToUpdate>A update</statusToUpdate></SyncTranslation></r>");
  std::string b = Write("b.xml", "<r><CommonTranslation><ok>Fine</ok></CommonTranslation></r>");

  EXPECT_TRUE(TTranslation::SwitchLanguage(a));
  EXPECT_EQ(Translation()->Common.OK, "Okay");
  EXPECT_TRUE(TTranslation::SwitchLanguage(b));
  EXPECT_EQ(Translation()->Common.OK, "Fine");
  EXPECT_EQ(Translation()->Common.Cancel, "Cancel") << "A's text does not survive into B";
  // A switch starts from the catalogue in use, so a text without a default carries over from A to
  // B.
  EXPECT_EQ(Translation()->SyncTranslation.statusToUpdate, "A update") << "no default to reset to";
  EXPECT_FALSE(TTranslation::SwitchLanguage(Write("bad.xml", "<r><CommonTranslation><ok>X")));
  EXPECT_EQ(Translation()->Common.OK, "OK") << "a failed switch leaves English";

  // A reference taken into a catalogue outlives a switch.
  const std::string& kept = Translation()->Common.OK;
  TTranslation::SwitchLanguage(a);
  // Two switches make sure that the catalogue behind the reference is neither the current one nor
  // the one just before it. The test holds only the reference, no owning pointer.
  TTranslation::SwitchLanguage(b);
  EXPECT_EQ(kept, "OK");

  // Readers on other threads see one whole catalogue or the other.
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int n = 0; n < 4; ++n)
    readers.emplace_back([&] {
      while (!stop) {
        // Both texts are read from one snapshot; calling Translation() for each could straddle a
        // switch and count a mixture that no catalogue holds.
        auto t = Translation();
        bool english = t->Common.OK == "OK" && t->Common.Cancel == "Cancel";
        bool fromA = t->Common.OK == "Okay" && t->Common.Cancel == "Stop";
        bool fromB = t->Common.OK == "Fine" && t->Common.Cancel == "Cancel";
        // A mixed pair such as "Okay" with "Cancel" matches none of the three catalogues and
        // counts as torn.
        if (!english && !fromA && !fromB) ++torn;
      }
    });
  for (int i = 0; i < 5; ++i) {
    TTranslation::SwitchLanguage(a);
    TTranslation::SwitchLanguage(b);
    TTranslation::SwitchLanguage("");
  }
  // The readers loop until this is set, so it has to come before the joins.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
