/*
 * Gives the program static helpers for lexical paths, item names, reserved folders, program
 * versions and the texts shown for sizes, times and statuses. Path work runs through ExtFileName,
 * which normalises text without resolving links; ToPath and IsPathInside build on it, and
 * SafeToPath adds the file system checks for names that come from outside. Version functions meet
 * in ParseVersion and CompareVersion, so text, numbers and comparisons follow one set of rules.
 * The state held here is two replaceable hooks, the clipboard handler and the root name provider,
 * both guarded by one mutex. Many helpers log an exception and return a neutral value, while
 * SafeToPath and DateTimeToUnix throw.
 */
#include "foundation/uMyProc.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unordered_set>
#include <unistd.h>

#include "foundation/uConfigs.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "foundation/uRunState.h"
#include "texts/uTranslation.h"

namespace {

constexpr const char* kProductName = "Brelvo";
// CheckIfTempFile swaps the extension for ".lnk" before comparing, so the ".pdf" here does not
// take part in the match.
constexpr const char* kGuideFileName = "Getting Started with Brelvo.pdf";
// CheckIfTempFile appends ".url" to this. If the text changes, shortcuts already on disk under the
// old name count as ordinary files.
constexpr const char* kPaymentShortcutName = "100GB Storage";

// Guards both hooks below. Setters replace them under this lock and readers take a copy through
// ReadHook.
std::mutex GHookMutex;
TMyProc::TClipboardHandler GClipboard;
TMyProc::TTextFunc GActiveRootName;

// Returns a copy so that the lock is released before the caller runs the hook. A hook that calls
// one of the setters therefore does not deadlock on GHookMutex.
template <typename T>
T ReadHook(const T& hook) {
  std::lock_guard<std::mutex> g(GHookMutex);
  return hook;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Falls back to "/" when the current folder cannot be read (for example because it was deleted),
// so ExtFileName still has an absolute base.
std::string CurrentDir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string("/") : p.string();
}

// Position of the extension's "." in the last component, npos when none.
size_t ExtPos(const std::string& path) {
  // Searching for both characters at once finds whichever comes last. In "a.b/c" that is the
  // slash, so the folder's dot is not taken for an extension. For ".profile" the dot is at 0 and
  // the whole name counts as the extension.
  size_t p = path.find_last_of("./");
  return p != std::string::npos && path[p] == '.' ? p : std::string::npos;
}

// Decimal integer with an optional sign, the whole text, within [lo, hi].
bool ReadInt(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
  // Writes out only on success, so the caller's value survives a failed read. Spaces are refused
  // like other non-digits.
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // A lone sign or an empty text holds no digits and is not a number.
  if (i >= s.size()) return false;
  // Accumulate towards the sign so that the lowest value still fits.
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    int d = s[i] - '0';
    // Tests before multiplying, because signed overflow is undefined. With v = -922337203685477580
    // the digit 8 still passes and gives INT64_MIN, while 9 moves the limit to -922337203685477579
    // and is refused.
    if (neg ? v < (INT64_MIN + d) / 10 : v > (INT64_MAX - d) / 10) return false;
    v = v * 10 + (neg ? -d : d);
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Reads in 64 bits with 32-bit bounds, so the narrowing cast cannot lose anything.
bool ReadInt32(std::string_view s, int32_t& out) {
  int64_t v;
  if (!ReadInt(s, INT32_MIN, INT32_MAX, v)) return false;
  out = static_cast<int32_t>(v);
  return true;
}

std::string Pad2(int64_t v) {
  char buf[32];
  // The precision sets a minimum of two digits and does not cut longer values: 5 gives "05" and
  // 125 gives "125".
  std::snprintf(buf, sizeof buf, "%.2lld", static_cast<long long>(v));
  return buf;
}

// Fixed decimals with thousands separators, in the process-wide number format.
std::string FormatNumber(long double value, int decimals) {
  const TFormatSettings& fs = DefaultFormatSettings();
  char buf[128];
  // Rounds to the wanted decimals first, so a carry such as 999.96 to "1000.0" is already in the
  // text when the digits are grouped.
  std::snprintf(buf, sizeof buf, "%.*Lf", decimals, value);
  std::string s = buf;
  size_t dot = s.find('.');
  std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  std::string whole = s.substr(0, dot);
  std::string sign;
  // The sign is taken off before grouping; otherwise it would count as a digit and "-123" would
  // get a separator after the minus.
  if (!whole.empty() && whole[0] == '-') {
    sign = "-";
    whole.erase(0, 1);
  }
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three: "1234567" is
    // split before the 2 (six left) and before the 5 (three left).
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += fs.ThousandSeparator;
    grouped += whole[i];
  }
  return sign + grouped + (frac.empty() ? "" : std::string(1, fs.DecimalSeparator) + frac);
}

}  // namespace

// ---- Paths and names ---------------------------------------------------------

std::string TMyProc::ToPath(const std::string& folder, const std::string& name) {
  // With no folder the name is resolved against the current folder. A name that starts with "/"
  // does not replace the folder: "/a" and "/b" join to "/a//b", which normalises to "/a/b".
  if (folder.empty()) return ExtFileName(name);
  std::string joined = folder;
  if (joined.back() != '/') joined += '/';
  return ExtFileName(joined + name);
}

// Makes a path absolute and removes empty, "." and ".." components. This is text work only: the
// item need not exist, and ".." after a symbolic link drops the link's name, not its target's. For
// example "/a/./b//../c/" becomes "/a/c/".
std::string TMyProc::ExtFileName(const std::string& path) {
  if (path.empty()) return path;
  std::string abs = path[0] == '/' ? path : CurrentDir() + "/" + path;
  // The parts are views into abs, so abs must stay unchanged until the result has been built.
  std::vector<std::string_view> parts;
  std::string_view rest(abs);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // never above "/"
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  // A trailing slash on the input is kept, so callers that compare paths must strip it or add it
  // on both sides. An empty result means that all components cancelled out, which leaves "/".
  if (out.empty() || abs.back() == '/') out += '/';
  return out;
}

std::string TMyProc::MyExtractFileDir(const std::string& path) {
  auto dirOf = [](const std::string& p) -> std::string {
    size_t i = p.rfind('/');
    if (i == std::string::npos) return {};
    // Drop the delimiter unless it is the first or follows another one.
    if (i > 0 && p[i - 1] != '/') return p.substr(0, i);
    return p.substr(0, i + 1);
  };
  std::string result = dirOf(path);
  // A folder that ends in ":" with an earlier ":" in the path is cut back once more: "/x:y/z:/f"
  // first gives "/x:y/z:", then "/x:y". With a single colon, as in "/a:/f", the result stays
  // "/a:".
  while (!result.empty() && result.back() == ':' &&
         result.find(':') < result.size() - 1) {
    result.pop_back();
    result = dirOf(result);
  }
  return result;
}

// A path that ends in "/" gives an empty name; ExtractDirName handles that case.
std::string TMyProc::ExtractFileName(const std::string& path) {
  size_t i = path.rfind('/');
  return i == std::string::npos ? path : path.substr(i + 1);
}

// The result includes the dot, and it is empty when the last component has none.
std::string TMyProc::ExtractFileExt(const std::string& path) {
  size_t p = ExtPos(path);
  return p == std::string::npos ? std::string() : path.substr(p);
}

// The new extension must bring its own dot, and an empty one just removes the old. If an exception
// occurs the name comes back unchanged.
std::string TMyProc::ChangeFileExt(const std::string& fileName, const std::string& ext) {
  try {
    size_t p = ExtPos(fileName);
    return (p == std::string::npos ? fileName : fileName.substr(0, p)) + ext;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.ChangeFileExt");
    return fileName;
  }
}

std::string TMyProc::ExtractDirName(const std::string& path) {
  try {
    std::string p = path;
    // Drops a single trailing slash, without which the last component would be empty. For "/" the
    // result is the empty string.
    if (!p.empty() && p.back() == '/') p.pop_back();
    return ExtractFileName(p);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.ExtractDirName");
    return path;
  }
}

std::string TMyProc::ReplaceSubStr(const std::string& text, const std::string& oldText,
                                   const std::string& newText) {
  try {
    // Replaces the first occurrence only. An empty search text would match at position 0 and
    // insert newText there, so it is treated as not found.
    size_t p = oldText.empty() ? std::string::npos : text.find(oldText);
    if (p == std::string::npos) return text;
    return text.substr(0, p) + newText + text.substr(p + oldText.size());
  } catch (...) {
    TLog::AddCurrentException("TMyProc.ReplaceSubStr");
    return text;
  }
}

// Tells whether an item is a temporary or system file, judged by its name and by the folder path
// it lies in. Nothing is read from disk. Names are compared in lower case, while the test on the
// folder path is case-sensitive. On an exception the item counts as an ordinary file.
bool TMyProc::CheckIfTempFile(const std::string& name, const std::string& path) {
  try {
    if (Utf8LowerCase(ExtractFileExt(name)) == ".ds_store") return true;
    const std::string n = Utf8LowerCase(name);
    const std::string ext = ExtractFileExt(n);
    if (EndsWith(n, ".qvz")) return true;
    // The first test finds the folder anywhere along the path, the second finds it as the last
    // component, where no slash follows.
    if (path.find("/.qvz/") != std::string::npos || EndsWith(path, "/.qvz")) return true;
    if (StartsWith(n, "~$")) return true;
    if (n.find('~') != std::string::npos && EndsWith(n, ".tmp")) return true;
    if (StartsWith(n, "fsa") && EndsWith(n, ".tmp")) return true;
    if (n == "thumbs.db" || n == "desktop.ini") return true;
    if (n == Utf8LowerCase(std::string(kPaymentShortcutName) + ".url")) return true;
    if (n == Utf8LowerCase(ChangeFileExt(kGuideFileName, ".lnk"))) return true;
    if (ext == ".part" || ext == ".crdownload") return true;
    if (StartsWith(n, "abletontmp-") && ext.empty()) {
      // The prefix is 11 characters long. The whole rest must be a 32-bit integer, so
      // "abletontmp-42" matches and "abletontmp-mix" does not.
      int32_t v;
      if (ReadInt32(std::string_view(n).substr(11), v)) return true;
    }
    // Needs a second extension of a dot plus seven characters under ".partial":
    // "setup.ab12cd3.partial" matches, while a plain "setup.partial" does not.
    if (ext == ".partial" && ExtractFileExt(ChangeFileExt(n, "")).size() == 8) return true;
    return !n.empty() && n[0] == '.';
  } catch (...) {
    TLog::AddCurrentException("TMyProc.CheckIfTempFile");
    return false;
  }
}

// Tells the user why a name is refused by opening a message box, so this is meant for names typed
// in by the user. IsSafeItemName is the silent check. An exception counts as a refusal.
bool TMyProc::IsNameAllowed(const std::string& name) {
  try {
    auto t = Translation();
    if (name.empty() || name == " ") {
      MessageBox(t->Errors.folderNameEmpty, t->Captions.nameErr, mtError, {mbOK});
      return false;
    }
    // UTF-8 continuation and lead bytes are never below 0x80, so characters
    // beyond ASCII can never match the set.
    static constexpr std::string_view kForbidden = "\"*/:<>?\\|";
    if (name.find_first_of(kForbidden) != std::string::npos) {
      MessageBox(t->Errors.nameChar + ":\n \\ / : * ? \" < > |", t->Captions.nameErr, mtError,
                 {mbOK});
      return false;
    }
    return true;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.IsNameAllowed");
    return false;
  }
}

bool TMyProc::IsFileHidden(const std::string&, bool) { return false; }

// Looks only at the last component, so a folder with a reserved name matches wherever it lies. The
// overload with a sync folder also checks the location.
bool TMyProc::CheckIfAdvancedDir(const std::string& path) {
  try {
    std::string p = path;
    if (!p.empty() && p.back() == '/') p.pop_back();
    std::string last = Utf8UpperCase(ExtractFileName(p));
    for (const auto& reserved : AdvDirectoryNamesUpper())
      if (last == reserved) return true;
    return false;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.CheckIfAdvancedDir2");
    return false;
  }
}

namespace {

// The index of the reserved folder that `path` is (or, with `contents`,
// lies in) under the synchronised folder; -1 when none.
int FindAdvancedDir(const std::string& path, const std::string& syncFolderPath, bool contents) {
  // Both sides are put in upper case to ignore case and end in "/", so "/sync/musical" is not
  // taken to lie in "/sync/music". The path is not normalised here, while the candidate is, so
  // pass an absolute path without "." or "..".
  std::string p = Utf8UpperCase(path);
  if (p.empty() || p.back() != '/') p += '/';
  const std::string root = Utf8UpperCase(syncFolderPath);
  const auto& names = AdvDirectoryNamesUpper();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string candidate = TMyProc::ToPath(root, names[i]);
    if (candidate.back() != '/') candidate += '/';
    // The prefix test also accepts the reserved folder itself, not just what lies below it.
    if (contents ? StartsWith(p, candidate) : p == candidate) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool TMyProc::CheckIfAdvancedDir(const std::string& path,
                                 const std::optional<std::string>& syncFolderPath, bool contents) {
  // Without a sync folder there is no location to compare, so the name alone decides and contents
  // has no effect.
  if (!syncFolderPath) return CheckIfAdvancedDir(path);
  try {
    return FindAdvancedDir(path, *syncFolderPath, contents) >= 0;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.CheckIfAdvancedDir1");
    return false;
  }
}

// On success index is the position in AdvDirectoryNamesUpper(), so the order of that list matters
// to callers. When the result is false, index is left untouched.
bool TMyProc::GetAdvancedDir(const std::string& path,
                             const std::optional<std::string>& syncFolderPath, uint8_t& index) {
  if (!syncFolderPath) return false;
  try {
    int i = FindAdvancedDir(path, *syncFolderPath, false);
    if (i < 0) return false;
    index = static_cast<uint8_t>(i);
    return true;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.GetAdvancedDir");
    return false;
  }
}

std::string TMyProc::GetTolvanePath(int64_t id, std::optional<int64_t> rootParentId,
                                    const TFolderFinder& find) {
  try {
    // Walk up to the root, collecting names; a folder list whose parents
    // loop ends the walk at the repeated folder as if it were unknown.
    std::vector<std::string> names;
    // Ids already visited; a second visit means the parents form a loop, which would otherwise
    // never end.
    std::unordered_set<int64_t> seen;
    std::string top;
    for (int64_t cur = id;;) {
      // Tested before the lookup, so the root shows the product name whatever the folder list
      // calls it, and it need not be in the list at all.
      if (rootParentId && *rootParentId == cur) {
        top = kProductName;
        break;
      }
      // An id of -1 stands for "no parent". The names collected so far are still used, which gives
      // a path without the root.
      if (cur == -1 || !seen.insert(cur).second) break;
      auto folder = find ? find(cur) : std::nullopt;
      if (!folder) break;
      names.push_back(folder->name);
      cur = folder->parentId;
    }
    // Paths below the root are anchored at "/" whatever the current folder.
    std::string result = top;
    // The names were collected from the item upwards, so they are joined in reverse. Names "c",
    // "b" under the root give "/Brelvo/b/c". The leading slash is added only when a second
    // component follows, so a lone root stays "Brelvo".
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (result.empty()) {
        result = *it;
      } else {
        if (result[0] != '/') result.insert(0, "/");
        result += "/" + *it;
      }
    }
    return result;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.GetTolvanePath");
    return {};
  }
}

// ---- Names from outside ------------------------------------------------------

bool TMyProc::IsSafeItemName(const std::string& name) {
  // Accepts exactly one path component. A slash would add further levels, and a zero byte would
  // end the path early in system calls that take C strings.
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Compares normalised texts, case-sensitively and without resolving links. The root counts as
// inside itself; an empty argument or a zero byte gives false.
bool TMyProc::IsPathInside(const std::string& root, const std::string& path) {
  if (root.empty() || path.empty()) return false;
  if (root.find('\0') != std::string::npos || path.find('\0') != std::string::npos) return false;
  std::string r = ExtFileName(root);
  std::string p = ExtFileName(path);
  if (r.size() > 1 && r.back() == '/') r.pop_back();
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  // Handled apart because appending "/" to this root would give "//", which no normalised path
  // starts with.
  if (r == "/") return true;
  // The added slash stops "/data/ab" from passing as inside "/data/a".
  return p == r || StartsWith(p, r + "/");
}

// Joins an outside name to a local folder and throws TLocalException if the item would land
// elsewhere. The cheap text checks run first and links are resolved only when needed. The returned
// path is the joined one, not the resolved one.
std::string TMyProc::SafeToPath(const std::string& root, const std::string& name) {
  if (!IsSafeItemName(name)) throw TLocalException("Name not allowed for a local item", name);
  if (root.empty() || root.find('\0') != std::string::npos)
    throw TLocalException("No folder for a local item", name);
  std::string result = ToPath(root, name);
  if (!IsPathInside(root, result)) throw TLocalException("Path leaves its folder", result);
  // The name is one component inside the root: only a symbolic link there
  // can lead out. One lstat settles the usual item (or none yet) without
  // resolving the root's path component by component on every call.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(result, ec);
  // An item that is not a link, or does not exist yet, is accepted here. Other errors, such as a
  // folder that may not be searched, go on to the full resolution below, which refuses the item if
  // it fails too.
  if (!ec ? !fs::is_symlink(own)
          : ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
    return result;
  // A symbolic link (the root's own links resolved alike) must not lead out.
  ec.clear();
  auto realRoot = fs::weakly_canonical(root, ec);
  // The item is resolved only if the root was, so that a second call does not clear the first
  // error before it is tested.
  auto realItem = ec ? realRoot : fs::weakly_canonical(result, ec);
  if (ec || !IsPathInside(realRoot.string(), realItem.string()))
    throw TLocalException("Path leaves its folder", result);
  // A dangling link is not resolved above (its target does not exist), yet
  // creating the item through it writes at the target: follow it by hand.
  fs::path item = result;
  // Each hop is checked against the resolved root, so a chain that leaves it is refused even if a
  // later link would lead back in.
  for (int hops = 0; fs::is_symlink(fs::symlink_status(item, ec)); ++hops) {
    fs::path target = fs::read_symlink(item, ec);
    // The limit of 40 hops ends a chain of links that point at each other.
    if (ec || hops >= 40) throw TLocalException("Path leaves its folder", result);
    // A relative target counts from the folder that holds the link, not from the current folder of
    // the process.
    if (target.is_relative()) target = item.parent_path() / target;
    item = fs::weakly_canonical(target, ec);
    if (ec || !IsPathInside(realRoot.string(), item.string()))
      throw TLocalException("Path leaves its folder", result);
  }
  return result;
}

// ---- Waiting, statistics, platform glue -------------------------------------

void TMyProc::MySleep(int32_t totalMs, int32_t stepMs, bool processMessages) {
  // A step of 0 or less would never finish: wait in one piece instead.
  int64_t step = stepMs > 0 ? stepMs : totalMs;
  int64_t remaining = totalMs;
  while (remaining > 0) {
    // Runs before each slice, so the step size sets how long a wait can go on before the next stop
    // check.
    CheckStopProcess(true, false);
    // The last slice is cut to what is left: 250 ms in steps of 100 waits 100, 100 and 50.
    int64_t now = remaining > step ? step : remaining;
    platform::Sleeper().SleepMs(now);
    // Work queued for the main thread can run here, inside the wait, so callers that pass
    // processMessages must cope with that. Its running time is not deducted, and the whole call
    // may take longer than totalMs.
    if (processMessages && platform::IsMainThread()) platform::CheckSynchronize(0);
    remaining -= now;
  }
}

std::vector<RThreadStat> TMyProc::GetThreadStat(int32_t minCount) {
  std::vector<RThreadStat> result;
  // The limit is exclusive: with minCount 1 a name is listed from two threads on.
  for (auto& [name, count] : ThreadCount().Snapshot())
    if (count > minCount) result.push_back(RThreadStat{name, count});
  return result;
}

std::string TMyProc::Format2(const std::string& format, const std::vector<TFmtArg>& args) {
  try {
    // An exception from formatting is logged and gives an empty text, so a bad format string does
    // not stop the caller.
    return FormatTextStrict(format, args);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.Format2");
    return {};
  }
}

void TMyProc::CopyToClipboard(const std::string& text) {
  // Without a handler the text is dropped silently. The handler runs on the calling thread, after
  // the lock has been released.
  if (auto handler = ReadHook(GClipboard)) handler(text);
}

void TMyProc::SetClipboardHandler(TClipboardHandler handler) {
  std::lock_guard<std::mutex> g(GHookMutex);
  GClipboard = std::move(handler);
}

// Building a std::string from a null pointer is undefined, so null is turned into an empty text.
std::string TMyProc::UTF8StringEx(const char* s) { return s ? std::string(s) : std::string(); }

// ---- Program versions ----------------------------------------------------------

bool TMyProc::ParseVersion(const std::string& text, TProgramVersion& version, bool ignoreBuild) {
  // Reads either dotted text such as "v2.5.103" or the compact form "25103", which both give 2, 5
  // and 103. Fields are stored as they are read, so after a false result version may be partly
  // changed and should not be used.
  std::string s = text;
  // The prefix "v." must go first: if only the "v" were removed, the text would begin with a dot
  // and the major part would be empty.
  if (StartsWith(Utf8LowerCase(s.substr(0, 2)), "v.")) s.erase(0, 2);
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
  if (s.empty()) return false;
  int32_t n;
  size_t dot = s.find('.');
  if (dot != std::string::npos) {
    if (!ReadInt32(std::string_view(s).substr(0, dot), n)) return false;
    version.MajorVer = n;
    s.erase(0, dot + 1);
    // Parts that are absent count as 0, so "3." reads as 3.0.0.
    if (s.empty()) {
      version.MinorVer = 0;
      version.Build = 0;
      return true;
    }
    dot = s.find('.');
    // When there is no second dot, substr takes the whole rest as the minor version.
    if (!ReadInt32(std::string_view(s).substr(0, dot), n)) return false;
    version.MinorVer = n;
    s = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    if (s.empty()) {
      version.Build = 0;
      return true;
    }
    if (!ReadInt32(s, n)) return false;
    version.Build = n;
    return true;
  }
  // Compact form: one digit each for major and minor, the rest is the build.
  if (!ReadInt32(std::string_view(s).substr(0, 1), n)) return false;
  version.MajorVer = n;
  s.erase(0, 1);
  if (s.empty()) {
    version.MinorVer = 0;
    version.Build = 0;
    return true;
  }
  if (!ReadInt32(std::string_view(s).substr(0, 1), n)) return false;
  version.MinorVer = n;
  s.erase(0, 1);
  if (ignoreBuild || s.empty()) {
    version.Build = 0;
    return true;
  }
  if (!ReadInt32(s, n)) return false;
  version.Build = n;
  return true;
}

TProgramVersion TMyProc::StrToVersion(const std::string& text, bool ignoreBuild) {
  TProgramVersion v;
  // On failure the partly filled v is discarded and the clean version returned, which callers can
  // recognise with IsVersionClean.
  return ParseVersion(text, v, ignoreBuild) ? v : GetCleanVersion();
}

TProgramVersion TMyProc::IntToVersion(int64_t number, bool ignoreBuild) {
  // The decimal text has no dots, so the compact form applies: 25103 becomes 2.5.103. A negative
  // number fails at its sign and gives the clean version.
  return StrToVersion(std::to_string(number), ignoreBuild);
}

std::string TMyProc::VersionToStr(const TProgramVersion& v, bool withBuild, bool withDots,
                                  bool withV) {
  // Without dots the text reads back correctly only while major and minor have one digit each:
  // 12.3.4 becomes "1234", which ParseVersion takes as 1.2.34.
  const char* sep = withDots ? "." : "";
  std::string s = std::to_string(v.MajorVer) + sep + std::to_string(v.MinorVer);
  if (withBuild) s += sep + std::to_string(v.Build);
  return withV ? "v" + s : s;
}

TProgramVersion TMyProc::VersionToShort(const TProgramVersion& v) {
  return TProgramVersion{v.MajorVer, v.MinorVer, 0};
}

int32_t TMyProc::CompareVersion(const TProgramVersion& a, const TProgramVersion& b,
                                bool ignoreBuild) {
  // Use the sign of the result, not its size. Parts are compared as numbers from major down, so
  // 1.9 against 1.10 gives 9 - 10 = -1 and sorts first.
  if (a.MajorVer != b.MajorVer) return a.MajorVer - b.MajorVer;
  if (a.MinorVer != b.MinorVer) return a.MinorVer - b.MinorVer;
  if (ignoreBuild) return 0;
  return a.Build - b.Build;
}

bool TMyProc::IsVersionEqual(const TProgramVersion& a, const TProgramVersion& b, bool ignoreBuild) {
  return CompareVersion(a, b, ignoreBuild) == 0;
}

bool TMyProc::IsVersionClean(const TProgramVersion& v) {
  return IsVersionEqual(v, GetCleanVersion(), false);
}

TProgramVersion TMyProc::GetCleanVersion() { return TProgramVersion{}; }

// ---- Sizes, durations, dates and status texts ------------------------------

std::string TMyProc::BytesToText(int64_t bytes) {
  std::string result;
  try {
    auto t = Translation();
    // Whole kilobytes only choose the unit, while the shown value is divided as a floating number
    // to keep its decimals: 1536 bytes give q = 1 and the value 1.5.
    int64_t q = bytes / 1024;
    if (q < 1) return result = std::to_string(bytes) + " " + t->Common.Byte;
    long double v = static_cast<long double>(bytes) / 1024;
    const std::string* unit = &t->Common.KiloByte;
    // 1048576 KB is 1024 * 1024, the start of the largest unit. Rounding comes after the choice,
    // so 1048575 bytes stay in KB and show as 1024.0 with the thousands separator added.
    if (q >= 1048576) {
      v = v / 1024 / 1024;
      unit = &t->Common.GigaByte;
    } else if (q >= 1024) {
      v = v / 1024;
      unit = &t->Common.MegaByte;
    }
    result = FormatNumber(v, 1) + " " + *unit;
  } catch (...) {
    TLog::AddCurrentException("TMyProc.BytesToText");
  }
  return result;
}

std::string TMyProc::FloatToStr2(long double value) {
  char buf[128];
  // Whole numbers are shown without decimals: 3.0 gives "3", but 2.999 is not whole and gives
  // "3.00".
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e18L) {
    std::snprintf(buf, sizeof buf, "%.0Lf", value);
    return buf;
  }
  if (!std::isfinite(value)) {
    std::snprintf(buf, sizeof buf, "%Lg", value);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.2Lf", value);
  std::string s = buf;
  size_t dot = s.find('.');
  // Only the decimal separator follows the process-wide format; unlike FormatNumber, digits are
  // not grouped.
  if (dot != std::string::npos) s[dot] = DefaultFormatSettings().DecimalSeparator;
  return s;
}

std::string TMyProc::MilliSecondsToText(int64_t ms) {
  try {
    // Halves go to the even neighbour (the default rounding mode).
    int64_t s = static_cast<int64_t>(std::nearbyint(static_cast<double>(ms) / 1000.0));
    // For 3725000 ms: 3725 s gives h = 1 with 125 s left, so m = 2 and x = 5, shown as "1:02:05".
    // Hours are neither padded nor limited to 24.
    int64_t h = s / 3600, r = s % 3600;
    int64_t m = r / 60, x = r % 60;
    // Division keeps the sign of a negative duration in its parts, so clamping each one shows it
    // as "0:00:00".
    if (h < 0) h = 0;
    if (m < 0) m = 0;
    if (x < 0) x = 0;
    return std::to_string(h) + ":" + Pad2(m) + ":" + Pad2(x);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.MilliSecondsToText");
    return {};
  }
}

std::string TMyProc::SecondsToText(int32_t seconds) {
  try {
    // Minutes are not carried into hours: 3725 seconds give "62:05".
    return Pad2(seconds / 60) + ":" + Pad2(seconds % 60);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.SecondsToText");
    return {};
  }
}

std::string TMyProc::DateTimeAgo(TDateTime dt) {
  constexpr int64_t kMinute = 60 * 1000, kHour = 60 * kMinute, kDay = 24 * kHour;
  // A TDateTime counts days, hence the factor of 86400000 ms per day. The absolute value makes a
  // time slightly in the future, as from a clock that runs ahead, read like one in the past.
  int64_t span = std::llround(std::fabs(Now() - dt) * 86400000.0);
  // A value without a fraction carries no time of day, so it is shown as a date even when it is
  // today's.
  if (dt.Val == std::trunc(dt.Val) || span >= kDay) {
    const TFormatSettings& fs = RunState().FormatSettings;
    return FormatDateTime(fs.ShortDateFormat, dt, fs);
  }
  auto t = Translation();
  const auto& fp = t->FilePropertiesForm;
  if (span < kMinute) return fp.TimeJustNow;
  if (span < kHour) return std::to_string(span / kMinute) + " " + fp.TimeMin + " " + fp.TimeAgo;
  // The division rounds down, so 90 minutes are shown as 1 hour.
  return std::to_string(span / kHour) + " " + fp.TimeHour + " " + fp.TimeAgo;
}

int32_t TMyProc::DateTimeToUnix(TDateTime dt) {
  // Day 25569 maps to second 0 and each day adds 86400, so 25570.5 gives 129600. Rounding removes
  // the small error left by fractions of a day.
  long double secs = std::nearbyint((static_cast<long double>(dt.Val) - 25569) * 86400);
  // Must come before the cast, since converting a NaN or a value beyond the int64 range is
  // undefined.
  if (!std::isfinite(secs) || std::fabs(secs) >= 9.2e18L)
    throw EConvertError("Date-time out of range");
  // The low 32 bits, as the sync queue stores them.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(secs)));
}

TDateTime TMyProc::UnixToDateTime(int32_t seconds) {
  // Dividing by a floating constant keeps the time of day as a fraction; negative seconds give
  // dates before day 25569.
  return TDateTime(seconds / 86400.0 + 25569);
}

// Returns an empty text when the input is accepted, otherwise the message to show to the user.
std::string TMyProc::CheckInteger(int32_t lowest, int32_t highest, const std::string& text) {
  // Fetched outside the try block because the handlers below need it too.
  auto t = Translation();
  try {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    int64_t v;
    if (!ReadInt(std::string_view(text).substr(b, e - b), INT64_MIN, INT64_MAX, v))
      throw EConvertError("'" + text + "' is not a valid integer value");
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(v));
    // Equal bounds switch the range check off, so any integer is accepted.
    if (lowest != highest && (n < lowest || n > highest))
      throw TMyException(t->Infos.enterIntegerBetween1 + " " + std::to_string(lowest) + " " +
                         t->Infos.enterIntegerBetween2 + " " + std::to_string(highest));
    return {};
  } catch (const EConvertError&) {
    // The exception's own text is replaced by the translated one; the range message, already
    // translated, is passed on as it is by the next handler.
    return t->Errors.Integer;
  } catch (const std::exception& ex) {
    return ex.what();
  }
}

std::string TMyProc::GetStatusText(TApplicationStatus status) {
  std::string result;
  try {
    auto t = Translation();
    switch (status) {
      case asNotConnected: result = t->ProcessingStatus.Connecting; break;
      case asPaused: result = t->ProcessingStatus.Paused; break;
      case asWaitForLogin: result = t->ProcessingStatus.WaitForLogin; break;
      // This text comes from the run state, not from the translation, and may be empty; then no
      // dots are added below.
      case asDowntime: result = RunState().DowntimeMessage; break;
      default: break;
    }
    // A status without a text stays empty, so callers do not show bare dots.
    if (!result.empty()) result += "...";
  } catch (...) {
  }
  return result;
}

// Maps each processing step to its translated text. A new status needs its own case here, or it
// shows nothing. Exceptions are swallowed without a log entry, and the text built so far is
// returned.
std::string TMyProc::GetStatusText(TProcessingFormStatus status) {
  std::string result;
  try {
    auto t = Translation();
    const auto& p = t->ProcessingStatus;
    switch (status) {
      case pfsGetSpaceLimit: result = p.getSpaceLimit; break;
      case pfsGetMaxFileSize: result = p.getMaxFileSize; break;
      case pfsGetFreeSpace: result = p.getFreeSpace; break;
      case pfsGetAllFolders: result = p.getAllFolders; break;
      case pfsGetFolderItems: result = p.getFolderItems; break;
      case pfsLoadUploadData: result = p.loadUploadData; break;
      case pfsLoadDownloadData: result = p.loadDownloadData; break;
      case pfsLoadSyncData: result = p.loadSyncData; break;
      case pfsFillDataLists: result = p.fillDataLists; break;
      case pfsGetFileLink: result = p.getFileLink; break;
      case pfsGetDownloadParam: result = p.getDownloadParam; break;
      case pfsCreateDTask: result = p.createDTask; break;
      case pfsMoveToRecycleBin: result = p.moveToRecycleBin; break;
      case pfsCreateFolder: result = p.createFolder; break;
      case pfsRenameFile: result = p.RenameFile; break;
      case pfsRenameFolder: result = p.renameFolder; break;
      case pfsMoveItems: result = p.moveItems; break;
      case pfsCopyItems: result = p.copyItems; break;
      case pfsCheckUpdate: result = p.checkUpdate; break;
      case pfsShareFolder: result = p.shareFolder; break;
      case pfsRestoreItems: result = p.RestoreItems; break;
      case pfsDeleteItemsFinal: result = p.DeleteItemsFinal; break;
      case pfsAddItemsToFavorites: result = p.AddItemsToFavorites; break;
      case pfsDeleteItemsFromFavorites: result = p.DeleteItemsFromFavorites; break;
      case pfsUnshareFolder: result = p.unshareFolder; break;
      case pfsEmptyRecycleBin: result = p.emptyRecycleBin; break;
      case pfsGetSearchResults: result = p.getSearchResults; break;
      case pfsAddToMyAccount: result = p.AddToMyAccount; break;
      case pfsMarkSynced: result = p.markSynced; break;
      case pfsLogin: result = p.Login; break;
      case pfsActive: result = p.checkAcive; break;
      case pfsBanned: result = p.checkBanned; break;
      case pfsSignup: result = p.signup; break;
      case pfsRightUpload: result = p.checkRightUpload; break;
      case pfsUpdatePremium: result = p.checkUpdatePremium; break;
      case pfsPremium: result = p.checkPremium; break;
      case pfsUnlinkAccount: result = p.unlinkAccount; break;
      case pfsDownloadUpdate: result = p.downloadUpdate; break;
      case pfsGetFolderLink: result = p.getFolderLink; break;
      case pfsGetFileDownloadLink: result = p.getFileDownloadLink; break;
      case pfsLoad: result = t->Infos.Loading; break;
      case pfsMoveSFolder: {
        // Works on a copy, so the provider runs without the lock, on the thread that asked for the
        // text. With no provider set, the name is filled in as an empty text.
        auto provider = ReadHook(GActiveRootName);
        result = FormatText(p.moveSFolder, {provider ? provider() : std::string()});
        break;
      }
      case pfsFinishProcess: result = p.finishProcess; break;
      case pfsBreakSynchronization: result = p.breakSynchronization; break;
      case pfsFillFolderTree: result = p.fillFolderTree; break;
      case pfsUpdateFolderSyncRules: result = p.updateFolderSyncRules; break;
      case pfsSearchingMedia: result = p.SearchingMedia; break;
      case pfsUpdateSearchTreeItems: result = p.UpdateSearchTreeItems; break;
      case pfsCreateStructureLinks: result = p.CreateStructureLinks; break;
      case pfsGetAccountInfo: result = p.getAccountInfo; break;
      case pfsCheckConnect: result = p.Connecting; break;
      case pfsRemindPass: result = p.RemindPassword; break;
      case pfsInstallApp: result = p.InstallApp; break;
      default: break;
    }
    if (!result.empty()) result += "...";
  } catch (...) {
  }
  return result;
}

// Replaces the earlier provider; an empty function removes it. A call already under way keeps
// using its own copy, so whatever the old provider refers to must outlive that call.
void TMyProc::SetActiveRootNameProvider(TTextFunc provider) {
  std::lock_guard<std::mutex> g(GHookMutex);
  GActiveRootName = std::move(provider);
}
