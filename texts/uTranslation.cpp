/*
 * Keeps the program's user-visible texts in one catalogue, fills it with English defaults or a
 * language file, and writes it back as XML. The section tables drive this: each row ties a field
 * to its XML key and default, so loading and saving are loops over TextSections. Load sets the
 * defaults first and then lays the file's texts over them in a copy. SwitchLanguage builds a new
 * catalogue from the current one and publishes it through an atomic shared pointer. Readers call
 * Translation, and replaced catalogues are kept so that references into them stay valid.
 */
#include "texts/uTranslation.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "texts/uPlaceholders.h"
#include "texts/uTextTables.h"

TTranslation::TTranslation() = default;
TTranslation::~TTranslation() = default;
TTranslation::TTranslation(const TTranslation&) = default;
TTranslation& TTranslation::operator=(const TTranslation&) = default;

namespace {

// Works on the half-open row range from..to; an end past the last row is cut off by the Count
// test.
void LoadSectionDefaults(TTranslation& t, const TTextSection& section, size_t from, size_t to) {
  for (size_t i = from; i < to && i < section.Count(); ++i) {
    const char* def = section.Info(i).Default;
    // A row without a default keeps its present text. This is why a text that only a language file
    // supplies survives LoadDefault.
    if (def) section.Text(t, i) = def;
  }
}

void LoadSectionDefaults(TTranslation& t, const TTextSection& section) {
  LoadSectionDefaults(t, section, 0, section.Count());
}

// Matches the field name exactly, capitals included, and returns its row number.
size_t FieldIndex(const TTextSection& section, std::string_view field) {
  for (size_t i = 0; i < section.Count(); ++i)
    if (field == section.Info(i).Field) return i;
  // A field that was renamed or removed is a programming error, so this throws rather than return
  // an index that would reset the wrong rows.
  throw std::logic_error("no text field " + std::string(field));
}

// The 14 hint texts of the folder properties, from UploadFilesHint to folderwasshared.
std::pair<size_t, size_t> FolderPropertiesHints() {
  // The end is one past the last row. If UploadFilesHint were row 10 and folderwasshared row 23,
  // the result would be {10, 24}. The range follows table order, so a row inserted between the two
  // is reset as well.
  const TTextSection& s = FolderPropertiesFormTexts();
  return {FieldIndex(s, "UploadFilesHint"), FieldIndex(s, "folderwasshared") + 1};
}

// The text that a key element gives: its first child's value when that is
// text. Nothing for a missing or empty element; pugixml has already dropped
// text nodes that are only white space.
std::optional<std::string> KeyText(const pugi::xml_node& section, const char* key) {
  // No check for a missing section or key is needed: in pugixml, child and first_child on a null
  // node give a null node, whose type fails the test below. Only the first child counts; text in
  // later siblings is not joined on.
  pugi::xml_node first = section.child(key).first_child();
  if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata) return std::nullopt;
  return std::string(first.value());
}

// Tells whether a file text stands for a deliberately empty one. An empty element cannot say this,
// since KeyText treats it as missing. With Trimmed, " [Empty] " matches; with another marker but
// None, the blanks make the length 9 instead of 7 and it does not.
bool IsEmptyMarker(std::string_view text, TEmptyMarker marker) {
  if (marker == TEmptyMarker::None) return false;
  if (marker == TEmptyMarker::Trimmed) {
    // The cast matters: where char is signed, the bytes of non-ASCII UTF-8 letters are negative
    // and would count as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  }
  constexpr std::string_view kMarker = "[empty]";
  if (text.size() != kMarker.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Folds ASCII letters only and so does not depend on the locale. The marker above must stay in
    // lower case for this comparison.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kMarker[i]) return false;
  }
  return true;
}

// Keys the writer adds beyond those the reader reads (the reader ignores the
// first two and reads "create" twice), each written after the named field.
struct TExtraKey {
  const char* Record;
  const char* Field;
  const char* Key;
};
// Record is compared with the section's record name, not its XML element name. The row's text is
// written a second time under Key.
constexpr TExtraKey kExtraKeys[] = {
    {"SyncTranslation", "SyncFolder", "syncFolder"},
    {"Captions", "reanalyzeFolderErr", "reanalyzeFolderErr"},
    {"Common", "Create", "create"},
};

void AppendKey(pugi::xml_node& section, const char* key, const std::string& text) {
  pugi::xml_node el = section.append_child(key);
  // An empty text gives an element without children, which KeyText reads as no text, so the
  // default applies on reload. The node value is plain text; pugixml escapes characters such as &
  // and < when it saves.
  if (!text.empty()) el.append_child(pugi::node_pcdata).set_value(text.c_str());
}

}  // namespace

// A section missing from this list is skipped by LoadDefault, Load, Save and FindTextSection. The
// order is that of the elements Save writes and of the names in KeptInEnglish. The pointers stay
// valid because each function returns a static object.
const std::vector<const TTextSection*>& TextSections() {
  static const std::vector<const TTextSection*> sections = {&ServerMessagesTexts(),
                                                            &SyncMenuLangTexts(),
                                                            &SyncTranslationTexts(),
                                                            &SelectFolderFormTexts(),
                                                            &FormSearchFilesTexts(),
                                                            &TaskFormTexts(),
                                                            &AccountFormTexts(),
                                                            &CommonTexts(),
                                                            &MainMenuTexts(),
                                                            &PopupMenusTexts(),
                                                            &ToolbarsTexts(),
                                                            &MainFormTexts(),
                                                            &LoginFormTexts(),
                                                            &SiteFolderDialogFormTexts(),
                                                            &AboutFormTexts(),
                                                            &CreateFolderFormTexts(),
                                                            &DefaultDirectoryFormTexts(),
                                                            &HistoryFormTexts(),
                                                            &DTaskPropertiesFormTexts(),
                                                            &FilePropertiesFormTexts(),
                                                            &FolderPropertiesFormTexts(),
                                                            &IEFormTexts(),
                                                            &LinksFormTexts(),
                                                            &OptionsFormTexts(),
                                                            &RenameFormTexts(),
                                                            &SendEmailFormTexts(),
                                                            &STaskPropertiesFormTexts(),
                                                            &URLsDownloadFormTexts(),
                                                            &ViewLogFormTexts(),
                                                            &WelcomeFormTexts(),
                                                            &UpdateDialogFormTexts(),
                                                            &ReportAbuseFormTexts(),
                                                            &CaptionsTexts(),
                                                            &ConfirmsTexts(),
                                                            &ErrorsTexts(),
                                                            &InfosTexts(),
                                                            &QuestionsTexts(),
                                                            &ProcessingStatusTexts(),
                                                            &StatusBarsTexts(),
                                                            &TaskHintTexts(),
                                                            &CongratulationFormTexts(),
                                                            &RecycleFormTexts(),
                                                            &ChangePasswordFormTexts(),
                                                            &MessagesTexts()};
  return sections;
}

// Searches by record name, comparing case. An unknown name gives null, which the caller has to
// check for.
const TTextSection* FindTextSection(const std::string& record) {
  for (const TTextSection* s : TextSections())
    if (record == s->Record) return s;
  return nullptr;
}

void TTranslation::LoadDefault() {
  for (const TTextSection* s : TextSections()) LoadSectionDefaults(*this, *s);
}

void TTranslation::LoadServerMessages() { LoadSectionDefaults(*this, ServerMessagesTexts()); }
void TTranslation::LoadCongratulationForm() {
  LoadSectionDefaults(*this, CongratulationFormTexts());
}
// Resets only the hint rows; the other texts of the folder properties section keep their language.
void TTranslation::LoadFolderPropertiesFormHints() {
  auto [from, to] = FolderPropertiesHints();
  LoadSectionDefaults(*this, FolderPropertiesFormTexts(), from, to);
}
void TTranslation::LoadFormSearchFiles() { LoadSectionDefaults(*this, FormSearchFilesTexts()); }
void TTranslation::LoadLoginFormTranslation() { LoadSectionDefaults(*this, LoginFormTexts()); }
void TTranslation::LoadTaskHintTranslation() { LoadSectionDefaults(*this, TaskHintTexts()); }
void TTranslation::LoadChangePasswordFormTranslation() {
  LoadSectionDefaults(*this, ChangePasswordFormTexts());
}
void TTranslation::LoadCommon() { LoadSectionDefaults(*this, CommonTexts()); }
void TTranslation::LoadRecycle() { LoadSectionDefaults(*this, RecycleFormTexts()); }
void TTranslation::LoadSyncTranslation() { LoadSectionDefaults(*this, SyncTranslationTexts()); }
void TTranslation::LoadMainFormTranslation() { LoadSectionDefaults(*this, MainFormTexts()); }
void TTranslation::LoadMessagesTranslation() { LoadSectionDefaults(*this, MessagesTexts()); }
void TTranslation::LoadProcessingStatus() { LoadSectionDefaults(*this, ProcessingStatusTexts()); }

// Returns true for an empty path, which means plain English. On false the catalogue holds the
// defaults, not its earlier texts. A missing file returns false without setting Error; other
// failures put a message there.
bool TTranslation::Load(const std::string& path, TLanguageFileNote* note) {
  LoadDefault();
  if (path.empty()) return true;
  std::error_code ec;
  // The error_code form does not throw here, outside the try block; a path that cannot be examined
  // counts as missing.
  if (!std::filesystem::exists(path, ec)) return false;
  try {
    pugi::xml_document doc;
    // Default parsing: no DTD is processed and no entity but the predefined
    // ones is expanded; text nodes of white space alone are dropped.
    pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    if (!parsed)
      throw std::runtime_error("Language file \"" + path + "\" is not readable XML: " +
                         parsed.description() + " at offset " + std::to_string(parsed.offset));
    pugi::xml_node root = doc.document_element();
    if (!root) throw std::runtime_error("Language file \"" + path + "\" has no root element");
    // pugixml accepts more than one top-level element; XML does not.
    size_t tops = 0;
    for (pugi::xml_node n : doc.children())
      if (n.type() == pugi::node_element) ++tops;
    if (tops > 1)
      throw std::runtime_error("Language file \"" + path + "\" has more than one root element");

    // The file's texts go into a copy first, so that a failure on the way
    // leaves the defaults and never a mix of two languages.
    TTranslation next(*this);
    std::string keptInEnglish;
    for (const TTextSection* s : TextSections()) {
      // A missing section yields a null node, so each of its keys reads as absent and the defaults
      // stay.
      pugi::xml_node node = root.child(s->Element);
      for (size_t i = 0; i < s->Count(); ++i) {
        const TTextInfo& info = s->Info(i);
        if (!info.Key) continue;
        std::optional<std::string> text = KeyText(node, info.Key);
        if (!text) continue;
        // Tested before the placeholders: the marker holds none, so a default with %s would
        // otherwise reject a text meant to be empty.
        if (IsEmptyMarker(*text, info.Marker)) {
          s->Text(next, i).clear();
          continue;
        }
        // A translation that takes other arguments than the English text
        // would show wrong values; keep the English one.
        if (info.Default && FormatPlaceholders(*text) != FormatPlaceholders(info.Default)) {
          keptInEnglish += keptInEnglish.empty() ? "" : ", ";
          // Gives a list such as "SyncMenuLang/CopyTo, WelcomeFormTranslation/welcome_".
          keptInEnglish += std::string(s->Element) + "/" + info.Key;
          continue;
        }
        s->Text(next, i) = std::move(*text);
      }
    }
    *this = std::move(next);
    if (note) note->KeptInEnglish = std::move(keptInEnglish);
    return true;
  } catch (const std::exception& e) {
    if (note) note->Error = e.what();
  } catch (...) {
    if (note) note->Error = "Language file \"" + path + "\" could not be read";
  }
  return false;
}

bool TTranslation::Save(const std::string& path, TLanguageFileNote* note) const {
  // The temporary file lies beside the target, so the rename normally stays within one file
  // system, which it needs in order to work.
  std::string temp = path + ".tmp";
  try {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("XMLTranslation");
    root.append_child("Language").text().set("English");
    root.append_child("LanguageKey").text().set("en");
    for (const TTextSection* s : TextSections()) {
      pugi::xml_node node = root.append_child(s->Element);
      for (size_t i = 0; i < s->Count(); ++i) {
        const TTextInfo& info = s->Info(i);
        if (info.Key) AppendKey(node, info.Key, s->Text(*this, i));
        // Checked for each row, even one without a key of its own, and placed straight after that
        // row's element.
        for (const TExtraKey& extra : kExtraKeys)
          if (std::string_view(extra.Record) == s->Record &&
              std::string_view(extra.Field) == info.Field)
            AppendKey(node, extra.Key, s->Text(*this, i));
      }
    }
    // Written aside and renamed, so that a failure never leaves half a file.
    if (!doc.save_file(temp.c_str(), "  ", pugi::format_default, pugi::encoding_utf8))
      throw std::runtime_error("Cannot write language file \"" + temp + "\"");
    // Replaces an existing file at the target path. A failure throws and ends in the handlers
    // below.
    std::filesystem::rename(temp, path);
    return true;
  } catch (const std::exception& e) {
    if (note) note->Error = e.what();
  } catch (...) {
    if (note) note->Error = "Cannot write language file \"" + path + "\"";
  }
  std::error_code ec;
  // Cleans up after a failed write or rename. The error_code form does not throw, and a temporary
  // file that was never created is no error.
  std::filesystem::remove(temp, ec);
  return false;
}

// Leaves field unchanged when the key is missing or empty, so the caller can set a fallback
// beforehand.
void TTranslation::GetValue(const pugi::xml_node& node, const std::string& name,
                            std::string& field) {
  if (std::optional<std::string> text = KeyText(node, name.c_str())) field = std::move(*text);
}

std::string TTranslation::ReplaceNewLine(const std::string& s) {
  constexpr std::string_view kMarker = "$NEW_LINE$";
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  // For "a$NEW_LINE$b" the marker is found at 1, "a" and a line break are added, and pos becomes
  // 11, where the tail "b" begins. A marker at the very end leaves pos equal to the size, which
  // append accepts.
  for (size_t hit; (hit = s.find(kMarker, pos)) != std::string::npos; pos = hit + kMarker.size()) {
    out.append(s, pos, hit - pos);
    out += '\n';
  }
  out.append(s, pos, std::string::npos);
  return out;
}

std::string TTranslation::TrimDelims(const std::string& s) {
  // Removes one matching pair only: "((a))" becomes "(a)". The length test stops a single quote
  // from counting as both ends.
  if (s.size() >= 2 &&
      ((s.front() == '"' && s.back() == '"') || (s.front() == '(' && s.back() == ')')))
    return s.substr(1, s.size() - 2);
  return s;
}

bool TTranslation::SwitchLanguage(const std::string& path, TLanguageFileNote* note) {
  // Start from the catalogue in use: a text without a default keeps what the
  // last language file gave it.
  auto next = std::make_shared<TTranslation>(*Translation());
  bool ok = next->Load(path, note);
  // Published even when Load failed: the program then runs on English defaults, and the false
  // result tells the caller so.
  SetTranslation(std::move(next));
  return ok;
}

namespace {
// Created on first use with the defaults already loaded, so no reader meets a null or blank
// catalogue. LoadDefault must not call Translation, as that would re-enter this initialisation.
std::atomic<std::shared_ptr<const TTranslation>>& Slot() {
  static std::atomic<std::shared_ptr<const TTranslation>> slot{[] {
    auto t = std::make_shared<TTranslation>();
    t->LoadDefault();
    return std::shared_ptr<const TTranslation>(t);
  }()};
  return slot;
}
}  // namespace

// Gives a snapshot. Two calls can return different catalogues if a switch falls between them, so
// hold one pointer where texts must belong together.
std::shared_ptr<const TTranslation> Translation() { return Slot().load(); }

void SetTranslation(std::shared_ptr<const TTranslation> translation) {
  if (!translation) return;
  // The exchange hands each replaced catalogue to exactly one caller, even when switches overlap.
  // The mutex guards only the list, and readers never wait for it.
  std::shared_ptr<const TTranslation> previous = Slot().exchange(std::move(translation));
  // Code keeps references into the catalogue it read from
  // ("const std::string& s = Translation()->Errors.CopyFile"); a switch must
  // not free the texts under it. Switches are rare, so every catalogue once
  // published stays for the run.
  static std::mutex retiredMutex;
  static std::vector<std::shared_ptr<const TTranslation>> retired;
  std::lock_guard<std::mutex> lock(retiredMutex);
  retired.push_back(std::move(previous));
}
