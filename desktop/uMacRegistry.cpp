/*
 * Runs each settings operation as one guarded step: take FLock, load the INI file afresh, read or
 * change it, and save when something was written. Nothing is cached, so a value written by another
 * process is seen at the next call. Exceptions stop here and go to the log, so a caller can't tell
 * a failed write from a successful one. The autostart question goes to the platform and touches
 * neither file nor lock.
 */
#include "desktop/uMacRegistry.h"

#include <utility>

#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "platform/Autostart.h"
#include "platform/IniFile.h"

namespace {

constexpr const char* kProductSection = "Brelvo";
constexpr const char* kFolderPathSection = "FolderPath";

}  // namespace

TRegistry::TRegistry(std::string fileName, std::function<std::string()> userLogin)
    : FFileName(std::move(fileName)), FUserLogin(std::move(userLogin)) {}

std::string TRegistry::UserSectionName(const std::string& login) {
  // The digest holds only hexadecimal digits, so a login containing "]" or a line break can't
  // damage the section header.
  return std::string(kProductSection) + "_" + TMyProcLinks::GetStringMD5(login);
}

void TRegistry::DeleteUserKeys() {
  try {
    // The login is asked for before FLock is taken, so the callback may itself use this store
    // without deadlock.
    std::string section = UserSectionName(FUserLogin ? FUserLogin() : std::string());
    std::lock_guard<std::mutex> g(FLock);
    auto ini = platform::TIniFile::Load(FFileName);
    if (ini.EntryCount(section) == 0) return;  // a bare header stays, nothing is written
    ini.EraseSection(section);
    ini.Save(FFileName, true);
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
    auto ini = platform::TIniFile::Load(FFileName);
    ini.WriteString(kProductSection, "Install_Lang", language);
    ini.Save(FFileName, true);
  } catch (...) {
    TLog::AddCurrentException("TRegistry.SetLanguage");
  }
}

void TRegistry::SetSyncFolderPath(int64_t folderId, const std::string& path) {
  try {
    std::lock_guard<std::mutex> g(FLock);
    auto ini = platform::TIniFile::Load(FFileName);
    ini.WriteString(kFolderPathSection, std::to_string(folderId), path);
    ini.Save(FFileName, true);
  } catch (...) {
    TLog::AddCurrentException("TRegistry.SetSyncFolderPath");
  }
}

std::string TRegistry::GetSyncFolderPath(int64_t folderId) {
  try {
    std::lock_guard<std::mutex> g(FLock);
    auto ini = platform::TIniFile::Load(FFileName);
    // Id 0 is no key of its own: it selects whichever entry comes first in the section.
    if (folderId != 0) return ini.ReadString(kFolderPathSection, std::to_string(folderId), "");
    auto keys = ini.ReadSection(kFolderPathSection);
    return keys.empty() ? std::string() : ini.ReadString(kFolderPathSection, keys.front(), "");
  } catch (...) {
    TLog::AddCurrentException("TRegistry.GetSyncFolderPath");
    // A failed read looks the same to the caller as a folder without a stored path.
    return {};
  }
}

std::shared_ptr<IRegistry> CreateRegistryInstance(const std::string& userDir,
                                                  std::function<std::string()> userLogin) {
  return std::make_shared<TRegistry>(TMyProc::ToPath(userDir, "registry.ini"),
                                     std::move(userLogin));
}
