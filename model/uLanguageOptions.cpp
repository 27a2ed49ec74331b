/*
 * Lists the language files found on disk behind a built-in English entry and switches the text
 * catalogue between them. LoadList walks the folder and has GetLanguageNameKey read each file's
 * name and key; SetLanguage makes the catalogue load the chosen file and records its path in
 * Current, which GetCurrent matches against the list. An empty path stands for built-in English,
 * both in an entry and in Current. The constructor lists English alone, so LoadList has to run
 * before language files are offered.
 */
#include "model/uLanguageOptions.h"

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <vector>

#include "desktop/uMacRegistry.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "platform/AppPlatform.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultName = "English (default)";

// Every file under `folder`, sorted by path; temporary files left out.
std::vector<fs::path> ListFiles(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return files;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A code of its own, so that a file whose type cannot be read is skipped and does not end the
    // walk through ec.
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    const fs::path& p = it->path();
    if (TMyProc::CheckIfTempFile(p.filename().string(), p.parent_path().string())) continue;
    files.push_back(p);
  }
  // A walk that breaks off discards the files gathered so far. LoadList catches this and is left
  // with English alone, which it added beforehand.
  if (ec) throw TMyExceptionWithAddon(ec.message(), folder);
  // Directory iteration has no specified order; sorting makes the list the same on each load.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::string GetResourcesDir() {
  std::string exe = platform::AppPlatform().ExecutablePath();
  return TMyProc::ExtFileName(TMyProc::MyExtractFileDir(exe) + "/../Resources") + "/";
}

void GetLanguageNameKey(const std::string& fileName, std::string& key, std::string& name) {
  key.clear();
  name.clear();
  try {
    std::error_code ec;
    if (!fs::is_regular_file(fileName, ec)) return;
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(fileName.c_str());
    if (!parsed) throw TMyExceptionWithAddon(parsed.description(), fileName);
    pugi::xml_node root = doc.document_element();
    // pugixml returns a null node for a missing element, which tests false. A missing or empty
    // name stays empty and makes LoadList drop the file, while a missing key is accepted.
    if (pugi::xml_node n = root.child("Language"); n && n.first_child()) name = n.child_value();
    if (pugi::xml_node n = root.child("LanguageKey"); n && n.first_child()) key = n.child_value();
  } catch (...) {
    TLog::AddCurrentException("GetLanguageNameKey");
  }
}

TLanguageOptions::TLanguageOptions() {
  Path = TMyProc::ToPath(GetResourcesDir(), "language");
  AddDefault();
}

TLanguageOptions::~TLanguageOptions() = default;

void TLanguageOptions::AddDefault() {
  auto english = std::make_unique<TLanguage>();
  english->name = kDefaultName;
  List.Add(std::move(english));
}

void TLanguageOptions::LoadList() {
  try {
    List.ClearItems();
    AddDefault();
    std::vector<fs::path> files = ListFiles(Path);
    // Sorted files a.xml, b.xml, c.xml give the list English, c, b, a.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      auto entry = std::make_unique<TLanguage>();
      // The inner try limits a bad file to the loss of its own entry. Unparsable XML leaves two
      // log lines: the parse error from GetLanguageNameKey, then the empty name reported here.
      try {
        std::string full = it->string();
        GetLanguageNameKey(full, entry->key, entry->name);
        if (entry->name.empty()) throw TMyException(Translation()->Errors.langnameempty);
        entry->path = full;
        List.Add(std::move(entry));
      } catch (...) {
        TLog::AddCurrentException("TLanguageOptions.LoadList",
                                  "Cannot init language file " + it->filename().string() + ".");
      }
    }
  } catch (...) {
    TLog::AddCurrentException("TLanguageOptions.LoadList");
  }
}

TLanguage* TLanguageOptions::GetCurrent() {
  try {
    // Releases the read lock on every way out, including the return from inside the loop and an
    // exception.
    struct TReadLock {
      TMyList<TLanguage>& l;
      explicit TReadLock(TMyList<TLanguage>& list) : l(list) { l.RWLock(ltLockForRead); }
      ~TReadLock() { l.RWUnLock(ltLockForRead); }
    } lock(List);
    // The pointer returned belongs to List and is no longer valid once LoadList has cleared the
    // entries.
    for (const auto& lang : List)
      if (lang && SameText(lang->path, Current)) return lang.get();
    return nullptr;
  } catch (...) {
    TLog::AddCurrentException("TLanguageOptions.GetCurrent");
    return nullptr;
  }
}

namespace {

// The catalogue logs nothing itself: what reading the file met goes to the
// log here, under the catalogue's name.
void LogLanguageFile(const std::string& path, const TLanguageFileNote& note) {
  if (!note.KeptInEnglish.empty())
    TLog::AddText("Language file \"" + path + "\": texts kept in English because their placeholders differ: " +
                      note.KeptInEnglish,
                  "TTranslation.Load");
  if (!note.Error.empty()) {
    const TMyException error(note.Error);
    TLog::AddException("TTranslation.Load", &error);
  }
}

bool SwitchLanguageLogged(const std::string& path) {
  TLanguageFileNote note;
  const bool ok = TTranslation::SwitchLanguage(path, &note);
  // Logged whatever the result, since the note can name texts kept in English as well as an error.
  LogLanguageFile(path, note);
  return ok;
}

}  // namespace

bool TLanguageOptions::SetLanguage(TLanguage* language, bool withoutNotice) {
  try {
    // Current changes only after the catalogue has taken the file. If that fails while another
    // language is in use, the branch below returns to English.
    if (language && SwitchLanguageLogged(language->path)) {
      Current = language->path;
    } else if (!Current.empty()) {
      SwitchLanguageLogged("");
      Current.clear();
    }
    // Posted after the catalogue and Current have changed, so windows that respond pick up the new
    // texts.
    if (!withoutNotice) PostInterfaceMessage(mtgAllWindows, MSG_CHANGE_LANGUAGE, 0, 0);
    // A null language leaves the stored name as it was.
    if (language) {
      if (auto registry = UserInterface()->GetRegistry()) registry->SetLanguage(language->name);
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TLanguageOptions.SetLanguage");
    return false;
  }
}
