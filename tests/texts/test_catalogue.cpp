// The catalogue's tables: sections, fields, keys and defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "foundation/uFormat.h"
#include "texts/uTextTables.h"
#include "texts/uTranslation.h"

namespace {

// Checks the tables that tie each text of a TTranslation to its field name, key and default, and
// then the texts themselves. TextSections lists the tables; in each, Info(i) describes a row and
// Text(t, i) gives the string that row stands for in the object t. Several tests pin totals that
// depend on each other: 1412 texts less 1379 keys leaves the 33 rows without a key. Adding or
// removing a text therefore means changing the numbers in more than one test.
std::string Name(const TTextSection& s, size_t i) {
  return std::string(s.Record) + "." + s.Info(i).Field;
}

// The lengths are compared first, so an index valid for a is valid for b too; "type" and "_type"
// already fail there. The casts are needed because std::tolower is undefined for negative char
// values. Equal strings also give true, so a caller looking for differences must sort those out
// beforehand.
bool IsAsciiCaseOnly(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

TEST(TextTables, SectionsInReaderOrderWithTheirCounts) {
  // texts counts a section's rows and keys its distinct keys, so the gap between them is the rows
  // without a key: AccountForm has 27 texts and 8 keys, which leaves 19.
  struct Row {
    const char* record;
    const char* element;
    size_t texts;
    size_t keys;
  };
  // The order of the rows matters, because they are compared with TextSections by position. A
  // section moved in one list must be moved in the other.
  const Row expected[] = {
      {"ServerMessages", "ServerMessagesTranslation", 3, 2},
      {"SyncMenuLang", "SyncMenuLang", 12, 10},
      {"SyncTranslation", "SyncTranslation", 79, 74},
      {"SelectFolderForm", "SelectFolderForm", 11, 11},
      {"FormSearchFiles", "FormSearchFiles", 14, 14},
      {"TaskForm", "TaskForm", 7, 7},
      {"AccountForm", "AccountForm", 27, 8},
      {"Common", "CommonTranslation", 68, 68},
      {"MainMenu", "MainMenuTranslation", 24, 24},
      {"PopupMenus", "PopupMenuTranslation", 52, 52},
      {"Toolbars", "ToolbarTranslation", 34, 34},
      {"MainForm", "MainFormTranslation", 46, 46},
      {"LoginForm", "LoginFormTranslation", 68, 67},
      {"SiteFolderDialogForm", "SiteFolderDialogFormTranslation", 10, 10},
      {"AboutForm", "AboutFormTranslation", 5, 5},
      {"CreateFolderForm", "CreateFolderFormTranslation", 4, 4},
      {"DefaultDirectoryForm", "DefaultDirectoryFormTranslation", 2, 2},
      {"HistoryForm", "HistoryFormTranslation", 40, 40},
      {"DTaskPropertiesForm", "DTaskPropertiesFormTranslation", 8, 8},
      {"FilePropertiesForm", "FilePropertiesFormTranslation", 73, 73},
      {"FolderPropertiesForm", "FolderPropertiesFormTranslation", 122, 120},
      {"IEForm", "IEFormTranslation", 5, 5},
      {"LinksForm", "LinksFormTranslation", 12, 12},
      {"OptionsForm", "OptionsFormTranslation", 63, 63},
      {"RenameForm", "RenameFormTranslation", 2, 2},
      {"SendEmailForm", "SendEmailFormTranslation", 7, 7},
      {"STaskPropertiesForm", "STaskPropertiesFormTranslation", 16, 16},
      {"URLsDownloadForm", "URLsDownloadFormTranslation", 8, 8},
      {"ViewLogForm", "ViewLogFormTranslation", 4, 4},
      {"WelcomeForm", "WelcomeFormTranslation", 12, 12},
      {"UpdateDialogForm", "UpdateDialogFormTranslation", 8, 8},
      {"ReportAbuseForm", "ReportAbuseFormTranslation", 14, 14},
      {"Captions", "CaptionsTranslation", 83, 82},
      {"Confirms", "ConfirmsTranslation", 27, 27},
      {"Errors", "ErrorsTranslation", 194, 192},
      {"Infos", "InfosTranslation", 70, 70},
      {"Questions", "QuestionsTranslation", 23, 23},
      {"ProcessingStatus", "ProcessingStatusTranslation", 68, 68},
      {"StatusBars", "StatusBarsTranslation", 2, 2},
      {"TaskHint", "TaskHintTranslation", 51, 51},
      {"CongratulationForm", "CongratulationFormTranslation", 3, 3},
      {"RecycleForm", "RecycleFormTranslation", 20, 20},
      {"ChangePasswordForm", "ChangePasswordFormTranslation", 8, 8},
      {"Messages", "MessagesTranslation", 3, 3},
  };
  const auto& sections = TextSections();
  // This has to stop the test on a mismatch: the loop below uses one index for both lists and
  // would read past the end of the shorter one.
  ASSERT_EQ(sections.size(), std::size(expected));
  size_t texts = 0, keys = 0;
  for (size_t n = 0; n < sections.size(); ++n) {
    const TTextSection& s = *sections[n];
    SCOPED_TRACE(s.Record);
    EXPECT_STREQ(s.Record, expected[n].record);
    EXPECT_STREQ(s.Element, expected[n].element);
    EXPECT_EQ(s.Count(), expected[n].texts);
    // Both sets start empty for each section, so a field or key has to be unique within its
    // section but may occur again in another.
    std::set<std::string> fields, sectionKeys;
    for (size_t i = 0; i < s.Count(); ++i) {
      fields.insert(s.Info(i).Field);
      // A row without a key holds a null pointer, from which no std::string may be built.
      if (s.Info(i).Key) sectionKeys.insert(s.Info(i).Key);
    }
    EXPECT_EQ(fields.size(), s.Count()) << "a field twice";
    // A repeated key collapses in the set and a lost one never enters it, so either makes the size
    // fall short of the expected number.
    EXPECT_EQ(sectionKeys.size(), expected[n].keys) << "a key missing or twice";
    texts += s.Count();
    keys += sectionKeys.size();
  }
  // The sums guard the table above as well: a row edited there to match a changed section still
  // has to agree with these totals.
  EXPECT_EQ(texts, 1412u);
  EXPECT_EQ(keys, 1379u);
}

// Rows are told apart by the address of the string they give, not by its content, so two rows
// wired to one member are caught even while all strings are empty. A second insert of the same
// address reports false, and the message names the row.
TEST(TextTables, EveryRowWritesItsOwnField) {
  TTranslation t;
  std::set<const std::string*> seen;
  for (const TTextSection* s : TextSections())
    for (size_t i = 0; i < s->Count(); ++i)
      EXPECT_TRUE(seen.insert(&s->Text(t, i)).second) << Name(*s, i) << " shares a field";
  EXPECT_EQ(seen.size(), 1412u);
  // Spot checks that rows point at the fields their names say.
  const TTextSection* errors = FindTextSection("Errors");
  // The lookup goes by the record name "Errors", not by the element name "ErrorsTranslation". It
  // must stop on null, since the loop below dereferences the result.
  ASSERT_NE(errors, nullptr);
  for (size_t i = 0; i < errors->Count(); ++i)
    if (std::string(errors->Info(i).Field) == "incorrectLoginOrPassword") {
      EXPECT_EQ(&errors->Text(t, i), &t.Errors.incorrectLoginOrPassword);
    }
  // An unknown name gives null rather than an exception or an empty section.
  EXPECT_EQ(FindTextSection("NoSuchSection"), nullptr);
}

TEST(TextTables, KeysThatDifferFromTheirFields) {
  std::vector<std::string> beyondCase;
  size_t differing = 0, caseOnly = 0;
  for (const TTextSection* s : TextSections())
    for (size_t i = 0; i < s->Count(); ++i) {
      const TTextInfo& info = s->Info(i);
      // Rows without a key and rows whose key equals the field leave here. IsAsciiCaseOnly takes
      // strings, which a null key cannot become, and it would count equal names as differing in
      // case.
      if (!info.Key || std::string(info.Key) == info.Field) continue;
      ++differing;
      if (IsAsciiCaseOnly(info.Key, info.Field))
        ++caseOnly;
      else
        beyondCase.push_back(std::string(s->Element) + "/" + info.Key + "->" + info.Field);
    }
  // The two groups add up to the whole: 374 keys differ in case alone and the 6 listed below
  // differ in more, which makes 380.
  EXPECT_EQ(differing, 380u);
  EXPECT_EQ(caseOnly, 374u);
  // The entries stand in table order, as the loops collect them, and each begins with the element
  // name, unlike the record name that Name() uses. The spellings are compared exactly, so a key
  // tidied up in the table fails here.
  EXPECT_EQ(beyondCase, (std::vector<std::string>{
                            "CommonTranslation/file->file1",
                            "CommonTranslation/program->program1",
                            "FilePropertiesFormTranslation/deteledesc->deleteDesc",
                            "FolderPropertiesFormTranslation/invited->waiting",
                            "ErrorsTranslation/hanstcreatefileright->hasntCreateFileRight",
                            "RecycleFormTranslation/type->_type",
                        }));
}

TEST(TextTables, FieldsWithoutDefaultOrKeyAndTheEmptyMarkerKeys) {
  // Each list fills in the order of the sections and their rows. The comparisons below are of
  // whole vectors, so reordering rows fails them even when the same fields are present.
  std::vector<std::string> noDefault, noKey, exact, trimmed;
  for (const TTextSection* s : TextSections())
    for (size_t i = 0; i < s->Count(); ++i) {
      const TTextInfo& info = s->Info(i);
      // A missing default is a null pointer, which is not the same as an empty text; another test
      // below checks that no default is empty.
      if (!info.Default) noDefault.push_back(Name(*s, i));
      if (!info.Key) noKey.push_back(Name(*s, i));
      if (info.Marker == TEmptyMarker::Exact) exact.push_back(Name(*s, i));
      if (info.Marker == TEmptyMarker::Trimmed) trimmed.push_back(Name(*s, i));
    }
  EXPECT_EQ(noDefault,
            (std::vector<std::string>{
                "SyncMenuLang.PremiumFeatures", "SyncTranslation.statusToUpdate",
                "SyncTranslation.mes15_", "SyncTranslation.mes16_", "SyncTranslation.mes17_",
                "SyncTranslation.mes18_", "LoginForm.mes3_", "FolderPropertiesForm.lCopyForumsCode",
                "FolderPropertiesForm.lCopyHTMLCode"}));
  // Besides Path and Language, which are no section's.
  EXPECT_EQ(noKey.size(), 33u);
  // Eight of the 33 are looked up by name, wherever they stand in the list; the rest are covered
  // by the count alone.
  for (const char* name :
       {"ServerMessages.DowntimeMessageDef", "SyncMenuLang.Retry", "SyncTranslation.SyncFolder",
        "AccountForm.utFree", "AccountForm.utCouponManager", "Captions.reanalyzeFolderErr",
        "Errors.unableToOnDeleteSiteSTask", "Errors.unableToInvite"})
    EXPECT_NE(std::find(noKey.begin(), noKey.end(), name), noKey.end()) << name;
  // The exact markers are checked by number only, while the seven trimmed ones are listed in full
  // below.
  EXPECT_EQ(exact.size(), 34u);
  EXPECT_EQ(
      trimmed,
      (std::vector<std::string>{
          "SiteFolderDialogForm.selectTolvaneDirectory",
          "SiteFolderDialogForm.selectTolvaneDirectory2", "SiteFolderDialogForm.selectWhereToPut",
          "SiteFolderDialogForm.selectWhereToPut2", "FolderPropertiesForm.showFilesFromThisFolder",
          "FolderPropertiesForm.Results", "FolderPropertiesForm.publicSearch"}));
}

TEST(TextDefaults, PlaceholdersAsTheTextsTake) {
  // 147 texts carry placeholders, the copyright line among them.
  size_t withPlaceholders = 0;
  for (const TTextSection* s : TextSections())
    for (size_t i = 0; i < s->Count(); ++i) {
      const TTextInfo& info = s->Info(i);
      // A text without a default has nothing to scan. This also spares fields such as
      // SyncTranslation.mes15_, which end in an underscore but have no default, from the check on
      // that ending.
      if (!info.Default) continue;
      std::string types = FormatPlaceholders(info.Default);
      if (!types.empty()) ++withPlaceholders;
      // No placeholder types other than s and d may occur; the first other character fails and the
      // row is named.
      EXPECT_EQ(types.find_first_not_of("sd"), std::string::npos) << Name(*s, i);
      std::string field = info.Field;
      // A trailing underscore promises that the text takes values. The reverse is not demanded:
      // ProcessingStatus.FilesSyncing takes a number without having one.
      if (field.back() == '_') {
        EXPECT_FALSE(types.empty()) << Name(*s, i);
      }
    }
  EXPECT_EQ(withPlaceholders, 147u);
}

TEST(TextDefaults, AtStartUp) {
  auto t = Translation();
  EXPECT_EQ(t->Errors.incorrectLoginOrPassword,
            "The Login and/or Password did not match our records");
  EXPECT_EQ(t->LoginForm.pageOf_, "Page %d of %d");
  // Both placeholders are filled in the order of the list, so 1 goes to the page and 4 to the page
  // count.
  EXPECT_EQ(FormatText(t->LoginForm.pageOf_, {1, 4}), "Page 1 of 4");
  EXPECT_EQ(FormatText(t->LoginForm.pageOf_, {2, 4}), "Page 2 of 4");
  EXPECT_EQ(FormatText(t->SyncTranslation.downloadingCount_, {3}), "Downloading 3 files");
  EXPECT_EQ(FormatText(t->ProcessingStatus.FilesSyncing, {12}), "12 files are syncing");
  // The sentence is put together from two texts around a path, so changing either one alone can
  // break the whole.
  EXPECT_EQ(t->Errors.Synchronize + " '" + "/data/a" + "' " + t->Errors.parentFolderSync,
            "Unable to synchronize '/data/a' because its parent folder is already synchronizing");
  EXPECT_EQ(t->AccountForm.utUnknown, "Unknown");
  EXPECT_EQ(t->Common.Create, "Create");
  EXPECT_EQ(t->Common.saveAndClose, "Save && Close");
  // The character takes two bytes in UTF-8, hence the substr of length 2.
  EXPECT_EQ(t->ProcessingStatus.checkUpdate.substr(0, 2), "\xC3\x91");  // U+00D1
  EXPECT_EQ(t->STaskPropertiesForm.ñanNotSyncThisFile, "This file cannot be synchronized");
  // Two forms of line break occur in the defaults: this text holds a real newline, while the next
  // still carries the $NEW_LINE$ marker as written.
  EXPECT_NE(t->Errors.thereisfolder.find('\n'), std::string::npos);
  EXPECT_NE(t->Errors.hasntDeleteFileRight.find("$NEW_LINE$"), std::string::npos);
  EXPECT_TRUE(t->Path.empty());
  EXPECT_TRUE(t->Language.empty());
  // These fields have no default in the tables, so they stay empty after start-up.
  EXPECT_TRUE(t->SyncMenuLang.PremiumFeatures.empty());
  EXPECT_TRUE(t->SyncTranslation.statusToUpdate.empty());
  EXPECT_TRUE(t->LoginForm.mes3_.empty());
  EXPECT_TRUE(t->FolderPropertiesForm.lCopyHTMLCode.empty());
  // Every text with a default holds it, and no default is empty.
  for (const TTextSection* s : TextSections())
    for (size_t i = 0; i < s->Count(); ++i)
      if (const char* def = s->Info(i).Default) {
        EXPECT_EQ(s->Text(*t, i), def) << Name(*s, i);
        EXPECT_STRNE(def, "") << Name(*s, i);
      }
}

// A TTranslation built directly has these fields empty until a loader runs, so an empty field
// shows that the loader did not touch it. Both loaders run on the same object, and Errors has to
// remain empty after the second.
TEST(TextDefaults, SettersFillTheirSectionOnly) {
  TTranslation t;
  t.LoadFolderPropertiesFormHints();
  EXPECT_EQ(t.FolderPropertiesForm.folderwasshared,
            "Your folder sharing invitation has been successfully sent");
  EXPECT_FALSE(t.FolderPropertiesForm.UploadFilesHint.empty());
  EXPECT_TRUE(t.FolderPropertiesForm.everyOneHint.empty());  // set by LoadDefault itself
  EXPECT_TRUE(t.FolderPropertiesForm.Caption.empty());
  t.LoadCommon();
  EXPECT_EQ(t.Common.OK, "OK");
  EXPECT_TRUE(t.Errors.CopyFile.empty());
}

// TrimDelims takes off one pair of delimiters, and only when both ends match: "((a))" becomes
// "(a)", while "(beta" and the mixed pair in "(a\"" stay as they are. A single delimiter cannot
// serve as both ends, so it is kept, and an empty string stays empty.
TEST(TextServices, TrimDelimsAndReplaceNewLine) {
  struct Case {
    const char* in;
    const char* trimmed;
  };
  for (const Case& c : std::initializer_list<Case>{{"(beta)", "beta"},
                                                   {"\"x\"", "x"},
                                                   {"(beta", "(beta"},
                                                   {"(", "("},
                                                   {"\"", "\""},
                                                   {"((a))", "(a)"},
                                                   {"(a\"", "(a\""},
                                                   {"", ""}})
    EXPECT_EQ(TTranslation::TrimDelims(c.in), c.trimmed) << c.in;
  EXPECT_EQ(TTranslation::ReplaceNewLine("a$NEW_LINE$b$NEW_LINE$"), "a\nb\n");
  // The marker is matched with its case, so the lower-case form passes through unchanged.
  EXPECT_EQ(TTranslation::ReplaceNewLine("a$new_line$b"), "a$new_line$b");
  // Markers standing side by side each give their own newline.
  EXPECT_EQ(TTranslation::ReplaceNewLine("$NEW_LINE$$NEW_LINE$"), "\n\n");
}

}  // namespace
