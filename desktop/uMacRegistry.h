// The settings store: small settings that are not user options, kept in the
// INI file "registry.ini" of the data folder, which the agent reads as well.
//
// This is the store's first cut: the operations that the foundation and the
// model call. Every operation reads the file, changes it in memory and, when
// something changed, writes it back whole under a temporary name that is
// renamed over it. File form: UTF-8 with a byte-order mark, "[section]" and
// "key=value" lines; section names and keys compare without regard to case.
//
// Threading: one store per run, used from any thread; operations serialise on
// the store's lock. Another process writing the file at the same moment is
// not coordinated with: whichever writes last wins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class IRegistry {
 public:
  virtual ~IRegistry() = default;
  // Erases the signed-in user's section when it holds any entry.
  virtual void DeleteUserKeys() = 0;
  // Whether the application starts at login.
  virtual bool GetAutorun() = 0;
  // Stores the interface language as "Install_Lang" of the section "Brelvo".
  virtual void SetLanguage(const std::string& language) = 0;
  // The local path of a synchronised folder: section "FolderPath", key the
  // folder id in decimal (an empty path is stored empty). Reading id 0
  // gives the first entry of the section.
  virtual void SetSyncFolderPath(int64_t folderId, const std::string& path) = 0;
  virtual std::string GetSyncFolderPath(int64_t folderId) = 0;
};

class TRegistry : public IRegistry {
 public:
  // `fileName`: full path of "registry.ini". `userLogin` gives the signed-in
  // login (empty while nobody is signed in); the user's section is "Brelvo_"
  // and the MD5 of that login in lower-case hexadecimal.
  explicit TRegistry(std::string fileName, std::function<std::string()> userLogin = {});
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  void DeleteUserKeys() override;
  bool GetAutorun() override;
  void SetLanguage(const std::string& language) override;
  void SetSyncFolderPath(int64_t folderId, const std::string& path) override;
  std::string GetSyncFolderPath(int64_t folderId) override;

  // The user's section name for a login.
  static std::string UserSectionName(const std::string& login);

 private:
  const std::string FFileName;
  const std::function<std::string()> FUserLogin;
  std::mutex FLock;  // serialises the read-change-write of the file
};

// The store of the data folder: "<userDir>/registry.ini".
std::shared_ptr<IRegistry> CreateRegistryInstance(const std::string& userDir,
                                                  std::function<std::string()> userLogin = {});
