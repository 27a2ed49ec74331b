#include "desktop/uMacRegistry.h"

#include <chrono>
#include <utility>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uUtf8.h"
#include "platform/Autostart.h"
#include "platform/IniFile.h"
#include "platform/Thread.h"
#include "texts/uTranslation.h"

namespace {

constexpr const char* kProductSection = "Brelvo";
constexpr const char* kRecentSection = "Recent";
constexpr const char* kFolderPathSection = "FolderPath";
constexpr const char* kRecentKey = "Value";

std::string SectionOf(const std::string& suffix) {
  return suffix.empty() ? std::string(kProductSection) : std::string(kProductSection) + "_" + suffix;
}

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The number of a "Value<n>" key; -1 for any other key.
int64_t RecentNumber(const std::string& key) {
  const size_t prefix = std::char_traits<char>::length(kRecentKey);
  if (key.size() <= prefix || !platform::SameNameIgnoringCase(key.substr(0, prefix), kRecentKey)) return -1;
  int64_t n = -1;
  const std::string digits = key.substr(prefix);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return platform::ParseInt64(digits, n) ? n : -1;
}

}  // namespace

TRegistry::TRegistry(std::string fileName, std::function<std::string()> userLogin)
    : FFileName(std::move(fileName)), FUserLogin(std::move(userLogin)) {}

TRegistry::~TRegistry() {
  {
    std::lock_guard<std::mutex> g(FWakeLock);
    FEnding = true;
    FWakeSignal = true;
  }
  FWakeCond.notify_all();
  if (FWaiter.joinable()) FWaiter.join();  // then it no longer touches the store
  std::lock_guard<std::recursive_mutex> g(FLock);
  try {
    DropLocked();
  } catch (...) {
    // A destructor cannot pass the failure on; the change is lost with the store.
    TLog::AddCurrentException("TRegistry.Destroy");
  }
}

std::string TRegistry::UserSectionName(const std::string& login) {
  return SectionOf(TMyProcLinks::GetStringMD5(TrimBlanks(login)));
}

std::string TRegistry::UserSuffix() const {
  // The exit exception of the account's accessor reaches the caller.
  return TMyProcLinks::GetStringMD5(TrimBlanks(FUserLogin ? FUserLogin() : std::string()));
}

// ---- the cached file

platform::TIniFile* TRegistry::GetIniFileLocked() {
  if (FIni) return FIni.get();
  try {
    FIni = std::make_unique<platform::TIniFile>(platform::TIniFile::Load(FFileName));
    FChanged = false;
    // The previous waiter dropped the last cache and has ended (or is
    // returning): nothing of it waits for this lock.
    if (FWaiter.joinable()) FWaiter.join();
    {
      std::lock_guard<std::mutex> g(FWakeLock);
      FWakeSignal = false;
    }
    FWaiter = std::thread([this] { IdleWaiter(); });
  } catch (...) {
    TLog::AddCurrentException("TRegistry.getIniFile");
  }
  return FIni.get();
}

void TRegistry::SaveLocked() {
  if (!FIni || !FChanged) return;
  FIni->Save(FFileName, true);
  FChanged = false;
}

void TRegistry::DropLocked() {
  if (!FIni) return;
  std::unique_ptr<platform::TIniFile> ini = std::move(FIni);
  const bool changed = FChanged;
  FChanged = false;
  if (changed) ini->Save(FFileName, true);
}

void TRegistry::IdleWaiter() {
  platform::TThread::NameThreadForDebugging("TRegistry idle");
  std::unique_lock<std::mutex> wake(FWakeLock);
  for (;;) {
    const bool woken = FWakeCond.wait_for(wake, std::chrono::milliseconds(kIdleMs), [&] { return FWakeSignal; });
    if (!woken) break;
    FWakeSignal = false;
    if (FEnding) return;
  }
  wake.unlock();
  std::lock_guard<std::recursive_mutex> g(FLock);
  try {
    DropLocked();
  } catch (...) {
    TLog::AddCurrentException("TRegistry.IdleWaiter");
  }
}

void TRegistry::Wake() {
  {
    std::lock_guard<std::mutex> g(FWakeLock);
    FWakeSignal = true;
  }
  FWakeCond.notify_all();
}

// ---- flags and texts

bool TRegistry::GetBoolFlag(const std::string& key, const std::string& suffix) {
  try {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (key.empty()) throw TMyException(Translation()->Common.flagCantBeEmpty);
    platform::TIniFile* ini = GetIniFileLocked();
    return ini && ini->ReadBool(SectionOf(suffix), key, false);
  } catch (...) {
    TLog::AddCurrentException("TRegistry.GetBoolFlag");
    return false;
  }
}

void TRegistry::SetBoolFlag(const std::string& key, bool value, const std::string& suffix) {
  try {
    std::lock_guard<std::recursive_mutex> g(FLock);
    platform::TIniFile* ini = GetIniFileLocked();
    if (!ini) return;
    if (ini->WriteBool(SectionOf(suffix), key, value)) FChanged = true;
    SaveLocked();
  } catch (...) {
    TLog::AddCurrentException("TRegistry.SetBoolFlag");
  }
}

bool TRegistry::GetUserBoolFlag(const std::string& key) { return GetBoolFlag(key, UserSuffix()); }

void TRegistry::SetUserBoolFlag(const std::string& key, bool value) { SetBoolFlag(key, value, UserSuffix()); }

bool TRegistry::GetMediaSearch() { return GetBoolFlag("CheckMediaSearch"); }

void TRegistry::SetMediaSearch(bool value) { SetBoolFlag("CheckMediaSearch", value); }

bool TRegistry::GetSourceInStat() { return GetBoolFlag("SourceInStat"); }

bool TRegistry::GetWithoutExitConfirm() { return GetUserBoolFlag("ExitDlg"); }

void TRegistry::SetWithoutExitConfirm(bool value) { SetUserBoolFlag("ExitDlg", value); }

std::string TRegistry::GetStringFlag(const std::string& key) {
  try {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (key.empty()) throw TMyException(Translation()->Common.flagCantBeEmpty);
    platform::TIniFile* ini = GetIniFileLocked();
    return ini ? ini->ReadString(kProductSection, key, "") : std::string();
  } catch (...) {
    TLog::AddCurrentException("TRegistry.GetStringFlag");
    return {};
  }
}

std::string TRegistry::GetBuild() { return GetStringFlag("Build"); }

std::string TRegistry::GetSource() { return GetStringFlag("Source"); }

void TRegistry::SetLanguage(const std::string& language) {
  try {
    std::lock_guard<std::recursive_mutex> g(FLock);
    platform::TIniFile* ini = GetIniFileLocked();
    if (!ini) return;
    if (ini->WriteString(kProductSection, "Install_Lang", language)) FChanged = true;
    SaveLocked();
  } catch (...) {
    TLog::AddCurrentException("TRegistry.SetLanguage");
  }
}

// ---- recent logins

void TRegistry::AddLoginRecent(const std::string& login) {
  bool obtained = false;
  try {
    std::lock_guard<std::recursive_mutex> g(FLock);
    platform::TIniFile* ini = GetIniFileLocked();
    if (ini) {
      obtained = true;
      const std::string lower = Utf8LowerCase(login);
      const auto entries = ini->ReadSection(kRecentSection);
      bool known = false;
      int64_t next = 0;
      for (const auto& [key, value] : entries) {
        if (platform::SameNameIgnoringCase(value, lower)) known = true;
        // The next free number: a hand-edited list with gaps never has an
        // entry written over.
        if (const int64_t n = RecentNumber(key); n >= next) next = n + 1;
      }
      if (!known) {
        if (ini->WriteString(kRecentSection, kRecentKey + std::to_string(next), lower)) FChanged = true;
        SaveLocked();
      }
    }
  } catch (...) {
    TLog::AddCurrentException("TRegistry.AddLoginRecent");
  }
  if (obtained) Wake();
}

std::vector<std::string> TRegistry::GetLoginRecent() {
  std::vector<std::string> list;
  try {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (platform::TIniFile* ini = GetIniFileLocked())
      for (const auto& entry : ini->ReadSection(kRecentSection)) list.push_back(entry.second);
  } catch (...) {
    TLog::AddCurrentException("TRegistry.GetLoginRecent");
  }
  return list;
}

// ---- synchronised folders

std::string TRegistry::GetSyncFolderPath(int64_t folderId) {
  try {
    std::lock_guard<std::recursive_mutex> g(FLock);
    platform::TIniFile* ini = GetIniFileLocked();
    if (!ini) return {};
    if (folderId != 0) return ini->ReadString(kFolderPathSection, std::to_string(folderId), "");
    const auto entries = ini->ReadSection(kFolderPathSection);
    return entries.empty() ? std::string() : entries.front().second;
  } catch (...) {
    TLog::AddCurrentException("TRegistry.GetSyncFolderPath");
    return {};
  }
}

void TRegistry::SetSyncFolderPath(int64_t folderId, const std::string& path) {
  try {
    std::lock_guard<std::recursive_mutex> g(FLock);
    platform::TIniFile* ini = GetIniFileLocked();
    if (!ini) return;
    if (ini->WriteString(kFolderPathSection, std::to_string(folderId), path)) FChanged = true;
    SaveLocked();
  } catch (...) {
    TLog::AddCurrentException("TRegistry.SetSyncFolderPath");
  }
}

void TRegistry::ClearSyncFolderPath() {
  try {
    std::lock_guard<std::recursive_mutex> g(FLock);
    platform::TIniFile* ini = GetIniFileLocked();
    if (ini && ini->EraseSection(kFolderPathSection)) FChanged = true;
  } catch (...) {
    TLog::AddCurrentException("TRegistry.ClearSyncFolderPath");
  }
}

void TRegistry::DeleteUserKeys() {
  try {
    const std::string section = SectionOf(UserSuffix());
    std::lock_guard<std::recursive_mutex> g(FLock);
    platform::TIniFile* ini = GetIniFileLocked();
    if (!ini || ini->EntryCount(section) == 0) return;  // a bare header stays
    ini->EraseSection(section);
    FChanged = true;
    SaveLocked();
  } catch (...) {
    TLog::AddCurrentException("TRegistry.DeleteUserKeys");
  }
}

// ---- start at login

bool TRegistry::GetAutorun() {
  try {
    try {
      return platform::FindAutostart();
    } catch (const platform::ELoginItemsUnavailable&) {
      throw TLocalException("can't get LSSharedFileListSessionLoginItems2");
    }
  } catch (...) {
    TLog::AddCurrentException("TRegistry.GetAutorun()");
    return false;
  }
}

void TRegistry::SetAutoRun(bool value) {
  try {
    try {
      platform::ChangeAutostart(value);
    } catch (const platform::ELoginItemsUnavailable&) {
      throw TLocalException("can't get LSSharedFileListSessionLoginItems");
    }
  } catch (...) {
    TLog::AddCurrentException("TRegistry.SetAutoRun");
  }
}

std::shared_ptr<IRegistry> CreateRegistryInstance(const std::string& userDir,
                                                  std::function<std::string()> userLogin) {
  return std::make_shared<TRegistry>(TMyProc::ToPath(userDir, "registry.ini"), std::move(userLogin));
}
