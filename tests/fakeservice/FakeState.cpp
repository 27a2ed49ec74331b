// The account's items, change history and versions kept in its data folder
// ("account.state"), so that a stand-in started again on the same folder
// answers with the account it had. Texts are written as hexadecimal bytes,
// so names with tabs or line breaks survive.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fakeservice/FakeAccount.h"

namespace fakeservice {

namespace {

// Turns each byte into two digits after the leading "x", so "a" and a tab become "x6109" and an
// empty text becomes just "x".
std::string Hex(const std::string& s) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out = "x";  // never empty, so a field is never missing
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Starts at index 1 to skip the "x" and reads two digits at a time: "x6109" gives 61 and 09, "x"
// gives an empty text. A last digit without a partner is ignored; a pair that doesn't start with a
// hex digit makes std::stoi throw.
std::string Unhex(const std::string& s) {
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); i += 2) out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
  return out;
}

// Splits on whitespace, so an empty field would vanish and shift the later ones; the "x" prefixes
// prevent that.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

std::string StateFile(const std::string& dataDir) { return (std::filesystem::path(dataDir) / "account.state").string(); }

}  // namespace

// Takes FLock itself, so a caller must not already hold it.
void TFakeAccount::Save() const {
  std::lock_guard<std::mutex> g(FLock);
  const std::string file = StateFile(FDataDir);
  const std::string tmp = file + ".tmp";
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(tmp, std::ios::trunc);
    out << "next " << FNextId << " " << FStamps << "\n";
    for (const auto& [id, i] : FItems) {
      if (i.Incomplete) continue;  // an upload that did not end
      out << "item " << i.Id << " " << i.ParentId << " " << i.Directory << " " << Hex(i.Name) << " " << Hex(i.Md5)
          << " " << i.Size << " " << i.Removed << " " << Hex(i.Title) << " " << Hex(i.Tags) << " "
          << Hex(i.Description) << " " << Hex(i.Modified) << "\n";
    }
    for (const THistoryRecord& r : FHistory) {
      // Ids follow the "x", each with a comma: folders 5 and 9 become "x5,9,", no folders "x".
      std::string folders = "x";
      for (int64_t f : r.Folders) folders += std::to_string(f) + ",";
      out << "history " << r.Id << " " << r.Operation << " " << r.FileId << " " << r.DirId << " " << r.ParentDirId
          << " " << Hex(r.CompId) << " " << r.SourceDirId << " " << r.SourceFileId << " " << folders << "\n";
    }
    for (const TVersion& v : FVersions)
      out << "version " << v.Id << " " << v.FileId << " " << v.Version << " " << Hex(v.Md5) << " " << v.Size << "\n";
    // After a failed write the previous state file stays in place.
    if (!out.flush()) return;
  }
  // Replaces the old state in one step, so a reader never meets a half-written file.
  std::filesystem::rename(tmp, file);
}

// False means the file couldn't be opened. History and versions are appended to what is in memory,
// so loading twice would duplicate them.
bool TFakeAccount::Load() {
  std::ifstream in(StateFile(FDataDir));
  if (!in) return false;
  std::lock_guard<std::mutex> g(FLock);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = Fields(line);
    if (f.empty()) continue;
    // Each size check covers the keyword plus its values; shorter or unknown lines are skipped.
    if (f[0] == "next" && f.size() >= 3) {
      FNextId = std::stoll(f[1]);
      FStamps = std::stoll(f[2]);
    } else if (f[0] == "item" && f.size() >= 12) {
      TItem i;
      i.Id = std::stoll(f[1]);
      i.ParentId = std::stoll(f[2]);
      i.Directory = f[3] == "1";
      i.Name = Unhex(f[4]);
      i.Md5 = Unhex(f[5]);
      i.Size = std::stoll(f[6]);
      i.Removed = f[7] == "1";
      i.Title = Unhex(f[8]);
      i.Tags = Unhex(f[9]);
      i.Description = Unhex(f[10]);
      i.Modified = Unhex(f[11]);
      FItems[i.Id] = i;
      // Enters the stored item in the name index, without which ChildrenNamedLocked would not find
      // it.
      TouchLocked(FItems[i.Id]);
    } else if (f[0] == "history" && f.size() >= 10) {
      THistoryRecord r;
      r.Id = std::stoll(f[1]);
      r.Operation = std::stoi(f[2]);
      r.FileId = std::stoll(f[3]);
      r.DirId = std::stoll(f[4]);
      r.ParentDirId = std::stoll(f[5]);
      r.CompId = Unhex(f[6]);
      r.SourceDirId = std::stoll(f[7]);
      r.SourceFileId = std::stoll(f[8]);
      // Drops the "x", then splits at commas: "x5,9," gives 5 and 9.
      std::istringstream folders(f[9].substr(1));
      for (std::string id; std::getline(folders, id, ',');)
        if (!id.empty()) r.Folders.push_back(std::stoll(id));
      FHistory.push_back(r);
    } else if (f[0] == "version" && f.size() >= 6) {
      TVersion v;
      v.Id = std::stoll(f[1]);
      v.FileId = std::stoll(f[2]);
      v.Version = std::stoi(f[3]);
      v.Md5 = Unhex(f[4]);
      v.Size = std::stoll(f[5]);
      FVersions.push_back(v);
    }
  }
  return true;
}

}  // namespace fakeservice
