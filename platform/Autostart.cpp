/*
 * Turns start at login on or off by editing the session's login items, and tells whether it is on.
 * Each query or change opens the list afresh, takes a snapshot and searches that for the program's
 * path. FindAutostart and ChangeAutostart do the work and may raise; IsAutostartSet and
 * SetAutostart wrap them and turn exceptions into false.
 */
#include "platform/Autostart.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex GProgramLock;
std::string GProgram;  // guarded by GProgramLock; empty: the running executable

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::unique_ptr<TSharedFileList> OpenLoginItems() {
  auto list = TSharedFileList::Create(TSharedFileListName::SessionLoginItems);
  if (!list) throw ELoginItemsUnavailable("the session login items cannot be opened");
  return list;
}

// The matching item nearest the end of the snapshot, or none.
const TSharedFileListItem* FindLast(const std::vector<TSharedFileListItem>& items, const std::string& program) {
  const std::string wanted = Lower(program);
  // Items without a resolved path are skipped. The result points into the caller's snapshot, so
  // the snapshot must outlive it.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (!it->Path.empty() && Lower(it->Path) == wanted) return &*it;
  return nullptr;
}

}  // namespace

std::string AutostartProgram() {
  {
    std::lock_guard<std::mutex> g(GProgramLock);
    if (!GProgram.empty()) return GProgram;
  }
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  // An unreadable link gives an empty path, which FindLast matches to no item.
  return ec ? std::string() : exe.string();
}

void SetAutostartProgram(const std::string& path) {
  std::lock_guard<std::mutex> g(GProgramLock);
  GProgram = path;
}

std::string AutostartFile() {
  return AutostartDir() + "/" + fs::path(AutostartProgram()).filename().string() + ".desktop";
}

bool FindAutostart(const std::string& program) {
  auto list = OpenLoginItems();
  auto items = list->CopySnapshot();
  return items && FindLast(*items, program);
}

void ChangeAutostart(bool enable, const std::string& program) {
  auto list = OpenLoginItems();
  auto items = list->CopySnapshot();
  if (!items) return;
  const TSharedFileListItem* found = FindLast(*items, program);
  if (!enable) {
    if (found) list->RemoveItem(*found);
  } else if (!found) {
    list->InsertItemAtHead(program);
  }
}

bool IsAutostartSet(const std::string& program) {
  try {
    return FindAutostart(program);
  } catch (const std::exception&) {
    return false;
  }
}

bool SetAutostart(bool enable, const std::string& program) {
  try {
    ChangeAutostart(enable, program);
    // The list is opened and read again, so the answer reflects what it now holds. With two
    // matching items, turning off removes one, this look finds the other, and the result is false.
    return FindAutostart(program) == enable;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace platform
