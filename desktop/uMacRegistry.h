// The settings store: the small settings that are not user options
// (installation-wide flags and texts, per-account flags, recent logins and
// the local paths of the synchronised folders), kept in the INI file
// "registry.ini" of the data folder, which the agent reads as well; and the
// program's entry among the session's login items.
//
// File form (platform/IniFile.h): UTF-8 beginning with a byte-order mark,
// "[section]" and "key=value" lines, one empty line after each section.
// Sections: "Brelvo" (installation-wide), "Brelvo_" + MD5 of the signed-in
// login (per account), "Recent" (Value0, Value1, ...: logins in lower case),
// "FolderPath" (folder id in decimal = local path; the agent takes the first
// entry). Flags are "1" or "0"; any whole number other than 0 (decimal, or
// hexadecimal after "0x") reads as true, anything else as false.
//
// The file is read once per burst of operations and kept in memory until
// about a second after it was read (or after the last recent login was
// added); then the cache is dropped. The file is written only when its
// content changed: at once by the operations that save, at the drop for the
// others (ClearSyncFolderPath). Every write goes through a synced temporary
// file renamed over the old one, so the agent, which reads the file at any
// time, never sees half a file.
//
// Failures: no operation raises (each logs under its place name and returns
// its default), except that the signed-in login's hook may raise the exit
// exception through the per-account flag operations.
//
// Threading: one store per run, used from any thread. A re-entrant lock
// serialises the cached file: every operation, the idle drop and the
// destruction. Another process writing the file at the same moment is not
// coordinated with: whichever writes last wins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class TIniFile;
}  // namespace platform

class IRegistry {
 public:
  virtual ~IRegistry() = default;
  // Appends the login in lower case to "Recent" unless it is there.
  virtual void AddLoginRecent(const std::string& login) = 0;
  // Erases "FolderPath" (written at the next drop of the cache).
  virtual void ClearSyncFolderPath() = 0;
  // Whether the program's entry stands in the session's login items.
  virtual bool GetAutorun() = 0;
  // A flag of "Brelvo" (empty suffix) or "Brelvo_" + suffix.
  virtual bool GetBoolFlag(const std::string& key, const std::string& suffix = "") = 0;
  // A flag of the signed-in account's section.
  virtual bool GetUserBoolFlag(const std::string& key) = 0;
  virtual std::string GetBuild() = 0;
  // The recent logins in file order.
  virtual std::vector<std::string> GetLoginRecent() = 0;
  virtual bool GetMediaSearch() = 0;
  virtual bool GetMultiLanguage() = 0;
  virtual bool GetWithoutExitConfirm() = 0;
  virtual std::string GetSource() = 0;
  virtual bool GetSourceInStat() = 0;
  // The folder's local path; with 0, the first folder's. Empty when absent.
  virtual std::string GetSyncFolderPath(int64_t folderId) = 0;
  // Adds the program's login item (at the head) or removes it.
  virtual void SetAutoRun(bool value) = 0;
  virtual void SetBoolFlag(const std::string& key, bool value, const std::string& suffix = "") = 0;
  virtual void SetUserBoolFlag(const std::string& key, bool value) = 0;
  virtual void SetWithoutExitConfirm(bool value) = 0;
  virtual void SetMediaSearch(bool value) = 0;
  // Stores the interface language as "Install_Lang".
  virtual void SetLanguage(const std::string& language) = 0;
  // An empty path is stored as an empty value.
  virtual void SetSyncFolderPath(int64_t folderId, const std::string& path) = 0;
  // Erases the signed-in account's section when it holds any entry.
  virtual void DeleteUserKeys() = 0;
  virtual int64_t GetCheckMD5ID() = 0;
  virtual void SetCheckMD5ID(int64_t value) = 0;
};

class TRegistry : public IRegistry {
 public:
  // `fileName`: full path of "registry.ini". `userLogin` gives the signed-in
  // login (empty while nobody is signed in; it may raise the exit exception).
  explicit TRegistry(std::string fileName, std::function<std::string()> userLogin = {});
  // Writes a changed cache.
  ~TRegistry() override;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  void AddLoginRecent(const std::string& login) override;
  void ClearSyncFolderPath() override;
  bool GetAutorun() override;
  bool GetBoolFlag(const std::string& key, const std::string& suffix = "") override;
  bool GetUserBoolFlag(const std::string& key) override;
  std::string GetBuild() override;
  std::vector<std::string> GetLoginRecent() override;
  bool GetMediaSearch() override;
  bool GetMultiLanguage() override { return true; }
  bool GetWithoutExitConfirm() override;
  std::string GetSource() override;
  bool GetSourceInStat() override;
  std::string GetSyncFolderPath(int64_t folderId) override;
  void SetAutoRun(bool value) override;
  void SetBoolFlag(const std::string& key, bool value, const std::string& suffix = "") override;
  void SetUserBoolFlag(const std::string& key, bool value) override;
  void SetWithoutExitConfirm(bool value) override;
  void SetMediaSearch(bool value) override;
  void SetLanguage(const std::string& language) override;
  void SetSyncFolderPath(int64_t folderId, const std::string& path) override;
  void DeleteUserKeys() override;
  int64_t GetCheckMD5ID() override { return -1; }
  void SetCheckMD5ID(int64_t) override {}

  // The per-account section's name for a login: "Brelvo_" + the MD5 of the
  // trimmed login in lower-case hexadecimal.
  static std::string UserSectionName(const std::string& login);

  // How long a cached file is kept without a wake-up.
  static constexpr int kIdleMs = 1000;

 private:
  // REQUIRES: FLock held. The cached file, read when there is none; null
  // when the file cannot be read.
  platform::TIniFile* GetIniFileLocked();
  // REQUIRES: FLock held. Writes the cache when it changed since it was read
  // or last written; a failure raises and leaves it marked as changed.
  void SaveLocked();
  // REQUIRES: FLock held. Writes a changed cache and discards it.
  void DropLocked();
  void IdleWaiter();
  void Wake();
  std::string GetStringFlag(const std::string& key);
  std::string UserSuffix() const;

  const std::string FFileName;
  const std::function<std::string()> FUserLogin;

  // State below is protected by FLock.
  std::recursive_mutex FLock;
  std::unique_ptr<platform::TIniFile> FIni;
  bool FChanged = false;
  // The cache's idle waiter; joined before the next one starts.
  std::thread FWaiter;

  // The wake-up event (auto-reset) and the ending flag, protected by FWakeLock.
  std::mutex FWakeLock;
  std::condition_variable FWakeCond;
  bool FWakeSignal = false;
  bool FEnding = false;
};

// The store of the data folder: "<userDir>/registry.ini".
std::shared_ptr<IRegistry> CreateRegistryInstance(const std::string& userDir,
                                                  std::function<std::string()> userLogin = {});
