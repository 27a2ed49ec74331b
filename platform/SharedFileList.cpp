/*
 * Edits two desktop lists through one interface: login items kept as files in a folder, and
 * bookmarks kept as lines of one file. Create picks the class. A snapshot gives each item a Ref
 * and an Index, and RemoveItem takes such an item back: login items go by Ref alone, bookmarks by
 * both, matched against the file's present text. Programs are written with QuoteDesktopExec and
 * read with DesktopExecProgram, so a change to one needs the matching change in the other.
 */
#include "platform/SharedFileList.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/FileMove.h"
#include "platform/UserDirs.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// Carriage returns count as blanks, so files with CRLF line ends read the same.
std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// The values of Exec and Hidden in the group "[Desktop Entry]".
void ReadDesktopEntry(const std::string& text, std::string& exec, bool& hidden) {
  exec.clear();
  hidden = false;
  bool inEntry = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = TrimBlanks(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Keys of other groups, such as an action's own Exec, must not count.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = TrimBlanks(std::string_view(line).substr(0, eq));
    const std::string value = TrimBlanks(std::string_view(line).substr(eq + 1));
    // The first non-empty Exec wins, while for Hidden the last one does.
    if (key == "Exec" && exec.empty()) exec = value;
    if (key == "Hidden") hidden = value == "true";
  }
}

// The session login items: one desktop entry file per item.
class TAutostartList : public TSharedFileList {
 public:
  std::optional<std::vector<TSharedFileListItem>> CopySnapshot() override {
    std::vector<TSharedFileListItem> items;
    std::error_code ec;
    const fs::path dir = AutostartDir();
    if (!fs::exists(dir, ec)) {
      // A missing folder leaves ec clear and is an empty list; a set ec means the folder could not
      // be checked.
      if (ec) return std::nullopt;
      return items;
    }
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // The size must exceed 8, so the bare name ".desktop" is no item.
      if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) names.push_back(name);
    }
    // A failed increment also ends the loop, so without this check a partial list would pass for a
    // whole one.
    if (ec) return std::nullopt;
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      // An unreadable or hidden entry keeps its place with an empty Path, so the caller still sees
      // it and can remove it.
      TSharedFileListItem item{name, items.size(), {}};
      std::string text, exec;
      bool hidden = false;
      if (ReadWholeFile((dir / name).string(), text) == 0) {
        ReadDesktopEntry(text, exec, hidden);
        if (!hidden) item.Path = DesktopExecProgram(exec);
      }
      items.push_back(std::move(item));
    }
    return items;
  }

  bool InsertItemAtHead(const std::string& path) override {
    // A line break would end the entry's line and start one of its own (an
    // Exec of another program); such a path gets no entry.
    if (path.find_first_of("\r\n") != std::string::npos) return false;
    const fs::path dir = AutostartDir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return false;
    std::string name = fs::path(path).filename().string();
    // A leading dot would make the entry a hidden file: ".run" becomes "autostart.run".
    if (name.empty() || name[0] == '.') name = "autostart" + name;
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + name +
                             "\nExec=" + QuoteDesktopExec(path) +
                             "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    // Another program's entry of the same name stays as it is.
    for (int n = 1; n <= 100; ++n) {
      // For "foo" this tries "foo.desktop", then "foo-2.desktop" and so on up to
      // "foo-100.desktop"; only EEXIST moves on to the next name.
      const std::string file = name + (n == 1 ? "" : "-" + std::to_string(n)) + ".desktop";
      const int err = WriteFileNoReplace((dir / file).string(), text);
      if (err == 0) return true;
      if (err != EEXIST) return false;
    }
    return false;
  }

  bool RemoveItem(const TSharedFileListItem& item) override {
    // A Ref is a single file name; one with a slash could lead to another folder.
    if (item.Ref.empty() || item.Ref.find('/') != std::string::npos) return false;
    std::error_code ec;
    return fs::remove(fs::path(AutostartDir()) / item.Ref, ec) && !ec;
  }
};

// The favourites: one line per item in the bookmarks file.
class TBookmarksList : public TSharedFileList {
 public:
  std::optional<std::vector<TSharedFileListItem>> CopySnapshot() override {
    std::string text;
    if (!Read(text)) return std::nullopt;
    std::vector<TSharedFileListItem> items;
    ForEachLine(text, [&](size_t, size_t, const std::string& line) {
      // Without a blank, find gives npos and substr takes the whole line.
      const std::string address = TrimBlanks(std::string_view(line).substr(0, line.find(' ')));
      items.push_back(TSharedFileListItem{line, items.size(), PathOfFileUri(address)});
    });
    return items;
  }

  bool InsertItemAtHead(const std::string& path) override {
    std::string text;
    // Going on after a failed read would replace the user's bookmarks with the one new line.
    if (!Read(text)) return false;
    return Write(FileUri(path) + "\n" + text);
  }

  bool RemoveItem(const TSharedFileListItem& item) override {
    std::string text;
    if (!Read(text)) return false;
    // The line at the snapshot's place, else the last line of the same text.
    size_t from = std::string::npos, to = 0;
    bool atPlace = false;
    ForEachLine(text, [&](size_t index, size_t begin, const std::string& line) {
      // Once the line at the snapshot's index has matched, later twins are ignored. With lines
      // "a", "b", "a", Index 0 removes the first "a" and Index 2 the last; with Index 5 no place
      // fits, and the last "a" goes.
      if (line != item.Ref || atPlace) return;
      from = begin;
      to = begin + line.size();
      atPlace = index == item.Index;
    });
    if (from == std::string::npos) return false;
    if (to < text.size()) ++to;  // with its line feed
    text.erase(from, to - from);
    return Write(text);
  }

 private:
  // The file's lines without their line feeds: (index, offset, text).
  template <class F>
  static void ForEachLine(const std::string& text, F&& f) {
    size_t pos = 0, index = 0;
    // A final line feed yields no extra empty line, but blank lines in between are passed on and
    // counted in the index.
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      f(index++, pos, text.substr(pos, end - pos));
      pos = end + 1;
    }
  }

  // The file a link points to is the one changed, so a linked bookmarks file
  // stays linked.
  static std::string Target() {
    std::error_code ec;
    fs::path file = BookmarksFile();
    // Resolves links yet accepts a path whose last parts do not exist yet.
    fs::path real = fs::weakly_canonical(file, ec);
    return ec ? file.string() : real.string();
  }

  static bool Read(std::string& text) {
    const int err = ReadWholeFile(Target(), text);
    // A missing file counts as an empty list, so the first insert can create it.
    return err == 0 || err == ENOENT;
  }

  static bool Write(const std::string& text) {
    const std::string file = Target();
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    try {
      WriteFileReplacing(file, text);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
};

}  // namespace

std::unique_ptr<TSharedFileList> TSharedFileList::Create(TSharedFileListName name) {
  switch (name) {
    case TSharedFileListName::SessionLoginItems:
      return std::make_unique<TAutostartList>();
    case TSharedFileListName::FavoriteItems:
      return std::make_unique<TBookmarksList>();
  }
  return nullptr;
}

std::string AutostartDir() { return ConfigHome() + "/autostart"; }

std::string BookmarksFile() { return ConfigHome() + "/gtk-3.0/bookmarks"; }

std::string QuoteDesktopExec(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // The path /opt/a$b%c becomes "/opt/a\$b%%c", with the quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A lone '%' would be read as a field code.
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string DesktopExecProgram(const std::string& exec) {
  size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
  std::string field;
  if (i < exec.size() && exec[i] == '"') {
    for (++i;; ++i) {
      if (i >= exec.size()) return {};  // no closing quote
      if (exec[i] == '"') break;
      // The character after a backslash is taken as it is, so an escaped quote does not end the
      // field.
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      field += exec[i];
    }
  } else {
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') field += exec[i++];
  }
  std::string out;
  for (size_t k = 0; k < field.size(); ++k) {
    out += field[k];
    // Each "%%" gives one "%" and a lone one stays: "50%%" becomes "50%", while "%f" remains "%f".
    if (field[k] == '%' && k + 1 < field.size() && field[k + 1] == '%') ++k;
  }
  return out;
}

}  // namespace platform
