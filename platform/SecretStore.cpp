/*
 * Keeps secrets by key behind one interface, in the desktop's service, a file or memory.
 * SystemSecretStore answers with an installed override first, then with a new libsecret store if a
 * session bus seems present, else with null. The file store caches nothing between calls: an
 * operation reads the whole file into a map, and a change writes the whole map back. ReadLocked
 * and WriteLocked take no lock themselves, so their callers must hold FMutex across both.
 */
#include "platform/SecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifdef BRELVO_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

#ifdef BRELVO_HAVE_LIBSECRET
const SecretSchema* Schema() {
  // Static because the library is handed a pointer to it; the null name ends the attribute list.
  static const SecretSchema schema = {"org.brelvo.Password",
                                      SECRET_SCHEMA_NONE,
                                      {{"login", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

class TLibSecretStore : public ISecretStore {
 public:
  bool Store(const std::string& key, const std::string& secret) override {
    GError* error = nullptr;
    // The attributes are variadic pairs: "login", the key, then the null that must close the list.
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Brelvo sign-in",
                                             secret.c_str(), nullptr, &error, "login", key.c_str(),
                                             nullptr);
    if (error) g_error_free(error);
    return ok;
  }
  bool Lookup(const std::string& key, std::string& secret) override {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(Schema(), nullptr, &error, "login", key.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!value) return false;
    secret.assign(value);
    secret_password_free(value);
    return true;
  }
  bool Remove(const std::string& key) override {
    GError* error = nullptr;
    gboolean ok = secret_password_clear_sync(Schema(), nullptr, &error, "login", key.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok;
  }
};

// A Secret Service needs a session bus; without one libsecret could only fail
// (or try to start a bus), so it is not asked at all.
bool SessionBusReachable() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The variable alone is enough; no connection is tried. Without it, a socket named "bus" in the
  // runtime folder counts.
  if (addr && *addr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  return runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
         S_ISSOCK(st.st_mode);
}
#endif

std::mutex GStoreMutex;
// Kept apart from GOverride because an installed null is an answer of its own and differs from
// nothing installed.
bool GOverridden = false;
std::shared_ptr<ISecretStore> GOverride;

// A tab splits key from secret and a line feed ends the entry, so either one inside a value would
// change how the file reads back.
bool Clean(const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; }

}  // namespace

std::shared_ptr<ISecretStore> SystemSecretStore() {
  std::lock_guard<std::mutex> lock(GStoreMutex);
  if (GOverridden) return GOverride;
#ifdef BRELVO_HAVE_LIBSECRET
  if (SessionBusReachable()) return std::make_shared<TLibSecretStore>();
#endif
  return nullptr;
}

void SetSystemSecretStore(std::shared_ptr<ISecretStore> store) {
  std::lock_guard<std::mutex> lock(GStoreMutex);
  GOverridden = true;
  GOverride = std::move(store);
}

void ResetSystemSecretStore() {
  std::lock_guard<std::mutex> lock(GStoreMutex);
  GOverridden = false;
  GOverride.reset();
}

// ---- TFileSecretStore

std::map<std::string, std::string> TFileSecretStore::ReadLocked() {
  std::map<std::string, std::string> entries;
  int fd = ::open(FFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A file not made yet reads as no entries, so the first Store starts from an empty map.
  if (fd < 0) return entries;
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t tab = line.find('\t');
    // Splits at the first tab: "bob", tab, "x1" gives key "bob" and secret "x1". A line without a
    // tab is skipped, and of two lines with the same key the later wins.
    if (tab != std::string::npos) entries[line.substr(0, tab)] = line.substr(tab + 1);
    start = end + 1;
  }
  return entries;
}

bool TFileSecretStore::WriteLocked(const std::map<std::string, std::string>& entries) {
  const fs::path file(FFileName);
  const fs::path dir = file.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct stat st {};
  // lstat does not follow links, so a folder that is itself a link is refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // 077 covers the group and other bits: 0755 & 077 is 055, so that folder is set to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;

  std::string text;
  for (const auto& [k, v] : entries) text += k + "\t" + v + "\n";
  const std::string tmp = FFileName + ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL needs a free name, hence the unlink above; the file is then new and gets its mode from
  // this call.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as failure. Syncing before the rename keeps the final name from pointing
  // at data not yet on disk.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), FFileName.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool TFileSecretStore::Store(const std::string& key, const std::string& secret) {
  if (!Clean(key) || !Clean(secret)) return false;
  std::lock_guard<std::mutex> lock(FMutex);
  auto entries = ReadLocked();
  entries[key] = secret;
  return WriteLocked(entries);
}

bool TFileSecretStore::Lookup(const std::string& key, std::string& secret) {
  std::lock_guard<std::mutex> lock(FMutex);
  auto entries = ReadLocked();
  auto it = entries.find(key);
  if (it == entries.end()) return false;
  secret = it->second;
  return true;
}

bool TFileSecretStore::Remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(FMutex);
  auto entries = ReadLocked();
  // A key that is not there counts as removed, and the file is not rewritten.
  if (entries.erase(key) == 0) return true;
  return WriteLocked(entries);
}

// ---- TMemorySecretStore

bool TMemorySecretStore::Store(const std::string& key, const std::string& secret) {
  // Takes any text, tabs and line breaks included, since nothing is parsed back.
  std::lock_guard<std::mutex> lock(FMutex);
  FEntries[key] = secret;
  return true;
}

bool TMemorySecretStore::Lookup(const std::string& key, std::string& secret) {
  std::lock_guard<std::mutex> lock(FMutex);
  auto it = FEntries.find(key);
  if (it == FEntries.end()) return false;
  secret = it->second;
  return true;
}

bool TMemorySecretStore::Remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(FMutex);
  FEntries.erase(key);
  return true;
}

}  // namespace platform
