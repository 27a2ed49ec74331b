/*
 * Parses INI text into ordered sections of key and value pairs, answers lookups by linear search
 * and writes the whole text back. Load feeds Parse; the typed readers go through Get and the typed
 * writers through WriteString, so name matching and the replacing of line breaks each sit in one
 * place. Quoted, used by Text, and Unquoted, used by Parse, are a pair: a change to one needs the
 * matching change to the other. Comment lines and lines without "=" are not stored, so loading and
 * saving a file drops them.
 */
#include "platform/IniFile.h"

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "platform/FileMove.h"
#include "platform/Stream.h"

namespace platform {

namespace {

constexpr const char* kBom = "\xEF\xBB\xBF";

// Drops control characters as well as spaces, so the "\r" of a CRLF line goes too. The unsigned
// cast keeps UTF-8 bytes from 0x80 up from comparing as negative and being taken for blanks.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string CaseFold(const std::string& s) {
  utf8proc_uint8_t* folded = nullptr;
  // utf8proc_map allocates the result with malloc and leaves it to the caller, hence the free
  // after the copy; a negative count is an error code and comes with no buffer.
  const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                              static_cast<utf8proc_ssize_t>(s.size()), &folded,
                              static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_STABLE));
  if (n < 0) return s;  // not UTF-8: compared as it stands
  std::string out(reinterpret_cast<const char*>(folded), static_cast<size_t>(n));
  std::free(folded);
  return out;
}

bool SameName(const std::string& a, const std::string& b) { return SameNameIgnoringCase(a, b); }

// Needs "0x" and at least one digit, with nothing after the digits. It reads as unsigned so that
// all 64 bits can be given: "0x1F" is 31, and sixteen F digits become -1. On failure `value` is
// left alone.
bool ParseHex(const std::string& text, int64_t& value) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), v, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  value = static_cast<int64_t>(v);
  return true;
}

}  // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  // Two ASCII names are compared byte by byte without allocating; the length test comes first
  // because std::equal reads as many characters of b as a has. If either name has other characters
  // both are case-folded, so "Ä" matches "ä".
  if (IsAscii(a) && IsAscii(b))
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  return CaseFold(a) == CaseFold(b);
}

// from_chars accepts no plus sign, so one is skipped first. A number outside the int64_t range or
// followed by other text gives false, but `value` may have been written by then: "12abc" leaves 12
// in it. Callers must go by the result.
bool ParseInt64(const std::string& text, int64_t& value) {
  std::string s = Trim(text);
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  auto [ptr, ec] = std::from_chars(b, e, value);
  return ec == std::errc() && ptr == e;
}

TIniFile TIniFile::Load(const std::string& fileName) {
  std::string text;
  const int err = ReadWholeFile(fileName, text);
  if (err == ENOENT) return TIniFile();  // a missing file is an empty one
  // Only a missing file counts as empty. Any other error must raise, or a later Save of the empty
  // object would replace a file that merely could not be read.
  if (err != 0) throw std::runtime_error("Unable to read " + fileName + ": " + SystemErrorText(err));
  return Parse(std::move(text));
}

namespace {

bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool InQuotes(const std::string& v) { return v.size() >= 2 && v.front() == '"' && v.back() == '"'; }

// A value with blanks at its ends (a folder path ending in a blank), or one
// in quotes itself, is written in quotes, which reading takes off: the
// blanks a line's ends lose otherwise are kept.
std::string Quoted(const std::string& v) {
  if (!v.empty() && (Blank(v.front()) || Blank(v.back()) || InQuotes(v))) return '"' + v + '"';
  return v;
}

// Takes off one pair at most, so a value that had quotes of its own gets them back. A single quote
// character is too short to be a pair and stays.
std::string Unquoted(const std::string& v) { return InQuotes(v) ? v.substr(1, v.size() - 2) : v; }

}  // namespace

TIniFile TIniFile::Parse(std::string text) {
  TIniFile ini;
  // Trim does not remove the mark, so if it stayed, a heading on the first line would not begin
  // with "[" and the entries below it would be lost.
  if (text.compare(0, 3, kBom) == 0) text.erase(0, 3);
  TSection* current = nullptr;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    // A lone "[" fails the second test, so the line has at least two characters here and size() -
    // 2 cannot wrap.
    if (line.front() == '[' && line.back() == ']') {
      std::string name = Trim(line.substr(1, line.size() - 2));
      // A repeated heading continues the first section of that name, so the first occurrence of a
      // key counts across both parts. Adding a section may move the others in memory; that is
      // harmless because `current` is set anew at each heading.
      current = ini.Find(name);
      if (!current) current = &ini.FSections.emplace_back(TSection{name, {}});
      continue;
    }
    if (!current) continue;
    // The first "=" divides the line, so a value may contain more of them: "a=b=c" gives key "a"
    // and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    bool known = std::any_of(current->Entries.begin(), current->Entries.end(),
                             [&](const auto& entry) { return SameName(entry.first, key); });
    // Trimming comes before unquoting: blanks outside the quotes go and those inside stay. With
    // the two steps swapped, quotes after a blank would not be recognised and a quoted value would
    // lose its end blanks.
    if (!known) current->Entries.emplace_back(key, Unquoted(Trim(line.substr(eq + 1))));
  }
  return ini;
}

std::string TIniFile::Text(bool withBom) const {
  std::string text = withBom ? kBom : "";
  for (const auto& section : FSections) {
    text += "[" + section.Name + "]\n";
    for (const auto& [key, value] : section.Entries) {
      // A value that Quoted has wrapped ends in a quote, not "]", so the test below cannot wrap it
      // a second time. For key "[a" and value "b]" the line becomes [a="b]", which Parse takes as
      // an entry.
      std::string written = Quoted(value);
      // A key opening with "[" and a value closing with "]" would read back
      // as a section: such a value goes in quotes, which reading takes off.
      if (!key.empty() && key[0] == '[' && !written.empty() && written.back() == ']')
        written = "\"" + value + "\"";
      text += key + "=" + written + "\n";
    }
    text += "\n";
  }
  return text;
}

void TIniFile::Save(const std::string& fileName, bool withBom) const {
  WriteFileReplacing(fileName, Text(withBom));
}

const TIniFile::TSection* TIniFile::Find(const std::string& name) const {
  for (const auto& section : FSections)
    if (SameName(section.Name, name)) return &section;
  return nullptr;
}

// The pointer is good only until a section is added or erased, since either can move the elements
// of FSections.
TIniFile::TSection* TIniFile::Find(const std::string& name) {
  return const_cast<TSection*>(static_cast<const TIniFile*>(this)->Find(name));
}

bool TIniFile::SectionExists(const std::string& section) const { return Find(section) != nullptr; }

size_t TIniFile::EntryCount(const std::string& section) const {
  const TSection* s = Find(section);
  return s ? s->Entries.size() : 0;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSection(const std::string& section) const {
  const TSection* s = Find(section);
  return s ? s->Entries : std::vector<std::pair<std::string, std::string>>();
}

// A key present with an empty value gives an empty string, not nullopt, so ReadString returns that
// empty string and not its default.
std::optional<std::string> TIniFile::Get(const std::string& section, const std::string& key) const {
  const TSection* s = Find(section);
  if (!s) return std::nullopt;
  for (const auto& [k, v] : s->Entries)
    if (SameName(k, key)) return v;
  return std::nullopt;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& Default) const {
  auto v = Get(section, key);
  return v ? *v : Default;
}

int64_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int64_t Default) const {
  auto v = Get(section, key);
  int64_t n = 0;
  // Decimal is tried first. For "0x1F" it stops at the "x" and fails with n at 0, then ParseHex
  // sets n to 31. If both fail, n is ignored and the default is returned.
  return v && (ParseInt64(*v, n) || ParseHex(Trim(*v), n)) ? n : Default;
}

// Words such as "true" or "yes" are not numbers, so they give the default.
bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool Default) const {
  return ReadInteger(section, key, Default ? 1 : 0) != 0;
}

// Returns whether the object changed, which is false when the key already holds this value. The
// comparison comes after the line breaks are replaced, so writing the same multi-line text twice
// reports a change only once. An existing key keeps its place and spelling; a new one goes to the
// end of its section.
bool TIniFile::WriteString(const std::string& section, const std::string& key, std::string value) {
  for (char& c : value)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  TSection* s = Find(section);
  if (!s) s = &FSections.emplace_back(TSection{section, {}});
  for (auto& entry : s->Entries) {
    if (SameName(entry.first, key)) {
      if (entry.second == value) return false;
      entry.second = std::move(value);
      return true;
    }
  }
  s->Entries.emplace_back(key, std::move(value));
  return true;
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int64_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

// Returns whether a section of that name was there to erase.
bool TIniFile::EraseSection(const std::string& section) {
  return std::erase_if(FSections, [&](const TSection& s) { return SameName(s.Name, section); }) > 0;
}

}  // namespace platform
