// Keeping a secret (the stored sign-in password digest) for a key (the login).
//
// ISecretStore is the small interface the program stores secrets through:
// - the desktop's Secret Service (libsecret), where a session bus offers one;
// - TFileSecretStore, a file of mode 0600 in a folder of mode 0700, the
//   fallback when no Secret Service is reachable (headless machines);
// - TMemorySecretStore, the fake for tests.
// No implementation logs or prints a secret.
//
// Thread-safe: each implementation serialises its own calls.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class ISecretStore {
 public:
  virtual ~ISecretStore() = default;
  // False when the secret could not be kept (the store is unreachable).
  virtual bool Store(const std::string& key, const std::string& secret) = 0;
  // False when there is no secret for the key.
  virtual bool Lookup(const std::string& key, std::string& secret) = 0;
  virtual bool Remove(const std::string& key) = 0;
};

// The desktop's Secret Service, or null when none is reachable (no session
// bus, or built without libsecret). Tests install a fake with
// SetSystemSecretStore; passing null there means "none reachable".
std::shared_ptr<ISecretStore> SystemSecretStore();
void SetSystemSecretStore(std::shared_ptr<ISecretStore> store);
// Forgets an installed fake: the real Secret Service is probed again.
void ResetSystemSecretStore();

// Lines "key<TAB>secret" in `fileName`; its folder is made (or tightened) to
// 0700 and the file is written as 0600 through a temporary file and rename.
// Keys and secrets must hold no TAB and no line break.
class TFileSecretStore : public ISecretStore {
 public:
  explicit TFileSecretStore(std::string fileName) : FFileName(std::move(fileName)) {}
  bool Store(const std::string& key, const std::string& secret) override;
  bool Lookup(const std::string& key, std::string& secret) override;
  bool Remove(const std::string& key) override;

 private:
  std::map<std::string, std::string> ReadLocked();
  bool WriteLocked(const std::map<std::string, std::string>& entries);

  const std::string FFileName;
  std::mutex FMutex;
};

class TMemorySecretStore : public ISecretStore {
 public:
  bool Store(const std::string& key, const std::string& secret) override;
  bool Lookup(const std::string& key, std::string& secret) override;
  bool Remove(const std::string& key) override;

 private:
  std::mutex FMutex;
  std::map<std::string, std::string> FEntries;
};

}  // namespace platform
