#include "platform/IniFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/FileMove.h"

namespace platform {

namespace {

constexpr const char* kBom = "\xEF\xBB\xBF";

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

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
  TIniFile ini;
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0 && errno == ENOENT) return ini;  // a missing file is an empty one
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error(SystemError("Unable to read", fileName));
  std::stringstream buf;
  buf << in.rdbuf();
  if (in.bad()) throw std::runtime_error(SystemError("Unable to read", fileName));
  std::string text = buf.str();
  if (text.compare(0, 3, kBom) == 0) text.erase(0, 3);
  TSection* current = nullptr;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = Trim(line.substr(1, line.size() - 2));
      current = ini.Find(name);
      if (!current) current = &ini.FSections.emplace_back(TSection{name, {}});
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    bool known = std::any_of(current->Entries.begin(), current->Entries.end(),
                             [&](const auto& entry) { return SameName(entry.first, key); });
    if (!known) current->Entries.emplace_back(key, Trim(line.substr(eq + 1)));
  }
  return ini;
}

void TIniFile::Save(const std::string& fileName, bool withBom) const {
  std::string text = withBom ? kBom : "";
  for (const auto& section : FSections) {
    text += "[" + section.Name + "]\n";
    for (const auto& [key, value] : section.Entries) text += key + "=" + value + "\n";
    text += "\n";
  }
  WriteFileReplacing(fileName, text);
}

const TIniFile::TSection* TIniFile::Find(const std::string& name) const {
  for (const auto& section : FSections)
    if (SameName(section.Name, name)) return &section;
  return nullptr;
}

TIniFile::TSection* TIniFile::Find(const std::string& name) {
  return const_cast<TSection*>(static_cast<const TIniFile*>(this)->Find(name));
}

bool TIniFile::SectionExists(const std::string& section) const { return Find(section) != nullptr; }

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  if (const TSection* s = Find(section))
    for (const auto& entry : s->Entries) keys.push_back(entry.first);
  return keys;
}

size_t TIniFile::EntryCount(const std::string& section) const {
  const TSection* s = Find(section);
  return s ? s->Entries.size() : 0;
}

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
  return v && ParseInt64(*v, n) ? n : Default;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool Default) const {
  return ReadInteger(section, key, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, std::string value) {
  for (char& c : value)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  TSection* s = Find(section);
  if (!s) s = &FSections.emplace_back(TSection{section, {}});
  for (auto& entry : s->Entries) {
    if (SameName(entry.first, key)) {
      entry.second = std::move(value);
      return;
    }
  }
  s->Entries.emplace_back(key, std::move(value));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(const std::string& section) {
  std::erase_if(FSections, [&](const TSection& s) { return SameName(s.Name, section); });
}

}  // namespace platform
