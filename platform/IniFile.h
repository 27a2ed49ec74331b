// TIniFile: an INI file held in memory.
//
// Form: "[section]" lines and "key=value" lines; blanks around names and
// values are dropped, lines starting with ";" and lines before the first
// section are ignored, and a UTF-8 byte-order mark is skipped. Section names
// and keys compare without regard to (ASCII) case; the first occurrence of a
// key counts. Sections and keys keep their file order when written back.
//
// Save writes the whole file under a unique temporary name in the same folder,
// flushes it to disk and renames it over the target, so a reader never sees
// half a file and a crash never leaves one.
//
// Threading: an object belongs to one thread at a time. Two writers of the
// same file must be serialised by their owner (read, change and save under
// one lock), or the last rename wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class TIniFile {
 public:
  // A missing file gives an empty object; a file that cannot be read raises
  // std::runtime_error.
  static TIniFile Load(const std::string& fileName);
  // Raises std::runtime_error (with the system's reason) when the file
  // cannot be written; the old file then stays as it was.
  void Save(const std::string& fileName, bool withBom = false) const;

  bool SectionExists(const std::string& section) const;
  // Entries of a section (0 for a missing one).
  size_t EntryCount(const std::string& section) const;
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  // The keys of a section in file order (none for a missing one).
  std::vector<std::string> ReadSection(const std::string& section) const;

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& Default) const;
  // The default when the key is missing or its value is no whole number.
  int64_t ReadInteger(const std::string& section, const std::string& key, int64_t Default) const;
  // True for any whole number other than 0; the default as for ReadInteger.
  bool ReadBool(const std::string& section, const std::string& key, bool Default) const;

  // A line break or NUL inside a value would start a line of its own (a
  // forged entry or section), so they become blanks.
  void WriteString(const std::string& section, const std::string& key, std::string value);
  void WriteInteger(const std::string& section, const std::string& key, int64_t value);
  // "1" or "0".
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void EraseSection(const std::string& section);

 private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Entries;
  };
  const TSection* Find(const std::string& name) const;
  TSection* Find(const std::string& name);

  std::vector<TSection> FSections;
};

// Whole-number text: optional sign and decimal digits only.
bool ParseInt64(const std::string& text, int64_t& value);

}  // namespace platform
