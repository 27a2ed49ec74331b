#include "desktop/uMacRegistry.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uUtf8.h"
#include "platform/Autostart.h"

namespace {

constexpr const char* kProductSection = "Brelvo";
constexpr const char* kBom = "\xEF\xBB\xBF";

// The file in memory: sections and entries in file order.
class TIniData {
 public:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Entries;
  };

  static TIniData Read(const std::string& fileName) {
    TIniData ini;
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return ini;  // a missing file is an empty store
    std::stringstream buf;
    buf << in.rdbuf();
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
      if (!current) continue;  // lines before the first section
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = Trim(line.substr(0, eq));
      if (!FindEntry(*current, key))  // the first occurrence counts
        current->Entries.emplace_back(key, Trim(line.substr(eq + 1)));
    }
    return ini;
  }

  // Writes the whole file under a temporary name and renames it into place.
  void Write(const std::string& fileName) const {
    std::string text = kBom;
    for (const auto& section : FSections) {
      text += "[" + section.Name + "]\n";
      for (const auto& [key, value] : section.Entries) text += key + "=" + value + "\n";
      text += "\n";
    }
    std::string tmp = fileName + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
      out.flush();
      if (!out) throw TLocalException("Unable to write the settings file", tmp);
    }
    if (std::rename(tmp.c_str(), fileName.c_str()) != 0) {
      std::remove(tmp.c_str());
      throw TLocalException("Unable to write the settings file", fileName);
    }
  }

  TSection* Find(const std::string& name) {
    for (auto& section : FSections)
      if (SameText(section.Name, name)) return &section;
    return nullptr;
  }

  // A line break inside a value would start a line of its own (a forged
  // entry or section), so CR, LF and NUL become blanks.
  void WriteString(const std::string& section, const std::string& key, std::string value) {
    for (char& c : value)
      if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    TSection* s = Find(section);
    if (!s) s = &FSections.emplace_back(TSection{section, {}});
    if (auto* entry = FindEntry(*s, key)) {
      entry->second = value;
    } else {
      s->Entries.emplace_back(key, value);
    }
  }

  void EraseSection(const std::string& name) {
    std::erase_if(FSections, [&](const TSection& s) { return SameText(s.Name, name); });
  }

 private:
  static std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
  }

  static std::pair<std::string, std::string>* FindEntry(TSection& s, const std::string& key) {
    for (auto& entry : s.Entries)
      if (SameText(entry.first, key)) return &entry;
    return nullptr;
  }

  std::vector<TSection> FSections;
};

}  // namespace

TRegistry::TRegistry(std::string fileName, std::function<std::string()> userLogin)
    : FFileName(std::move(fileName)), FUserLogin(std::move(userLogin)) {}

std::string TRegistry::UserSectionName(const std::string& login) {
  return std::string(kProductSection) + "_" + TMyProcLinks::GetStringMD5(login);
}

void TRegistry::DeleteUserKeys() {
  try {
    std::string section = UserSectionName(FUserLogin ? FUserLogin() : std::string());
    std::lock_guard<std::mutex> g(FLock);
    TIniData ini = TIniData::Read(FFileName);
    auto* s = ini.Find(section);
    if (!s || s->Entries.empty()) return;  // a bare header stays, nothing is written
    ini.EraseSection(section);
    ini.Write(FFileName);
  } catch (...) {
    TLog::AddCurrentException("TRegistry.DeleteUserKeys");
  }
}

bool TRegistry::GetAutorun() {
  try {
    return platform::IsAutostartSet();
  } catch (...) {
    TLog::AddCurrentException("TRegistry.GetAutorun()");
    return false;
  }
}

void TRegistry::SetLanguage(const std::string& language) {
  try {
    std::lock_guard<std::mutex> g(FLock);
    TIniData ini = TIniData::Read(FFileName);
    ini.WriteString(kProductSection, "Install_Lang", language);
    ini.Write(FFileName);
  } catch (...) {
    TLog::AddCurrentException("TRegistry.SetLanguage");
  }
}

std::shared_ptr<IRegistry> CreateRegistryInstance(const std::string& userDir,
                                                  std::function<std::string()> userLogin) {
  return std::make_shared<TRegistry>(TMyProc::ToPath(userDir, "registry.ini"),
                                     std::move(userLogin));
}
