// The interface languages: which language files exist, which one is in use,
// and the switch of the text catalogue from one to another.
//
// A language file is an XML file of the language folder (the resources'
// "language" folder) whose root element holds, besides the texts, the
// elements "Language" (display name) and "LanguageKey" (key).
//
// TLanguageOptions belongs to the user options (Options().Language); its
// "Current" is stored in "options.xml".
//
// Threading: main thread only.
#pragma once

#include <string>

#include "foundation/uMyObjects.h"

class TLanguage {
 public:
  std::string name;  // display name, from "Language"
  std::string key;   // from "LanguageKey"
  std::string id;
  std::string path;  // full path of the file; empty for the built-in English texts
};

class TLanguageOptions {
 public:
  // The English entry alone; Path is the resources' language folder.
  TLanguageOptions();
  ~TLanguageOptions();
  TLanguageOptions(const TLanguageOptions&) = delete;
  TLanguageOptions& operator=(const TLanguageOptions&) = delete;

  // Path of the current language file; empty: the built-in English texts.
  std::string Current;
  // The language folder.
  std::string Path;
  // The languages offered, English first. Owns its entries.
  TMyList<TLanguage> List;

  // Appends the built-in English entry.
  void AddDefault();
  // Rebuilds List from every file under Path (sub-folders included; temporary
  // files left out): English, then each file that names its language, in the
  // reverse of the listing's (path) order. A file that is no language file is
  // dropped with a log line that names it. A missing folder gives English
  // alone.
  void LoadList();
  // The entry whose path equals Current without regard to case (English for
  // an empty Current); null when none matches.
  TLanguage* GetCurrent();
  // Switches the catalogue to `language` (null: back to English when another
  // language is in use). A language whose file does not load leaves English
  // in force with Current empty. Unless `withoutNotice`, every window is told
  // to apply its texts again; the chosen entry's name goes to the settings
  // store. False after a failure (logged).
  bool SetLanguage(TLanguage* language, bool withoutNotice);
};

// Reads the display name and the key of a language file; both empty when the
// file is missing. A file that cannot be read is logged and leaves what was
// read so far.
void GetLanguageNameKey(const std::string& fileName, std::string& key, std::string& name);

// The program's resources folder, with a trailing "/": "../Resources" beside
// the executable's folder.
std::string GetResourcesDir();
