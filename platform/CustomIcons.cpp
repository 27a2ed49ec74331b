/*
 * Gives a path a custom icon by storing a PNG under the path's hash and, where file metadata is
 * writable, pointing the file manager at it. Set runs WriteEntry, which links to a file already
 * stored for the same image object or writes the bytes, and then Publish; Remove undoes both. The
 * folder, the table of stored images and the publisher share FLock: public methods take it,
 * private helpers expect it held. SetFolder has to come first, since no icon can be set without a
 * folder.
 */
#include "platform/CustomIcons.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/UserDirs.h"

#ifdef BRELVO_HAVE_GIO
#include <gio/gio.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr const char* CustomIconKey = "metadata::custom-icon";

// Zero means the file could not be examined, which Has takes as absent. A symbolic link is
// examined itself, not its target.
unsigned long InodeOf(const std::string& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_ino) : 0;
}

bool WriteFile(const std::string& file, const std::string& bytes) {
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, so the bytes cannot land in a
  // file elsewhere.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is tried again, and a partial one resumes at `done`: if 4096 of 10000
    // bytes were taken, the next call offers the remaining 5904.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a write error only on closing, so a failed close counts as a failed
  // write.
  return ::close(fd) == 0;
}

// ---- the file manager's custom icon (file metadata)

#ifdef BRELVO_HAVE_GIO
class TGioPublisher : public ICustomIconPublisher {
 public:
  // The metadata namespace is writable only where the desktop's metadata
  // service runs; asked once.
  bool Available() override {
    // The answer lasts for the life of the process: a metadata service that starts later is not
    // noticed.
    static const bool writable = [] {
      GFile* root = g_file_new_for_path("/");
      bool found = false;
      if (GFileAttributeInfoList* list = g_file_query_writable_namespaces(root, nullptr, nullptr)) {
        for (int i = 0; i < list->n_infos; ++i)
          if (g_strcmp0(list->infos[i].name, "metadata") == 0) found = true;
        g_file_attribute_info_list_unref(list);
      }
      g_object_unref(root);
      return found;
    }();
    return writable;
  }

  std::string Get(const std::string& path) override {
    std::string value;
    GFile* file = g_file_new_for_path(path.c_str());
    // A failed query leaves the value empty, which Publish treats as no icon set.
    if (GFileInfo* info =
            g_file_query_info(file, CustomIconKey, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr)) {
      if (const char* v = g_file_info_get_attribute_string(info, CustomIconKey)) value = v;
      g_object_unref(info);
    }
    g_object_unref(file);
    return value;
  }

  void Set(const std::string& path, const std::string& uri) override {
    GFile* file = g_file_new_for_path(path.c_str());
    g_file_set_attribute_string(file, CustomIconKey, uri.c_str(), G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr,
                                nullptr);
    g_object_unref(file);
  }

  void Unset(const std::string& path) override {
    GFile* file = g_file_new_for_path(path.c_str());
    // Setting the invalid type with a null value is how GIO removes an attribute.
    g_file_set_attribute(file, CustomIconKey, G_FILE_ATTRIBUTE_TYPE_INVALID, nullptr,
                         G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    g_object_unref(file);
  }
};
#else
class TGioPublisher : public ICustomIconPublisher {
 public:
  // False here keeps Publish and Unpublish from reaching the empty methods below.
  bool Available() override { return false; }
  std::string Get(const std::string&) override { return {}; }
  void Set(const std::string&, const std::string&) override {}
  void Unset(const std::string&) override {}
};
#endif

}  // namespace

std::string Sha1Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high half first: 0xA7 becomes "a7". The 20 bytes of a SHA-1 make
  // 40 characters.
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

TCustomIconStore::TCustomIconStore() : FPublisher(std::make_shared<TGioPublisher>()) {}

void TCustomIconStore::SetPublisher(std::shared_ptr<ICustomIconPublisher> publisher) {
  std::lock_guard<std::mutex> g(FLock);
  FPublisher = publisher ? std::move(publisher) : std::make_shared<TGioPublisher>();
}

bool TCustomIconStore::IsOurs(const std::string& uri) const {
  // The closing slash keeps out folders whose names merely begin alike: with the store at
  // /d/Icons, an address under /d/Icons2 does not match.
  const std::string prefix = FileUri(FFolder) + "/";
  return uri.compare(0, prefix.size(), prefix) == 0;
}

void TCustomIconStore::Publish(const std::string& path, const std::string& entry) {
  if (!FPublisher->Available()) return;
  const std::string current = FPublisher->Get(path);
  const std::string uri = FileUri(entry);
  // A custom icon the user set stays; ours is replaced.
  if ((current.empty() || IsOurs(current)) && current != uri) FPublisher->Set(path, uri);
}

void TCustomIconStore::Unpublish(const std::string& path) {
  if (FPublisher->Available() && IsOurs(FPublisher->Get(path))) FPublisher->Unset(path);
}

void TCustomIconStore::SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> g(FLock);
  FFolder = folder;
  while (FFolder.size() > 1 && FFolder.back() == '/') FFolder.pop_back();
  // The remembered files lie in the former folder, so new entries must not be linked to them.
  FStored.clear();
}

std::string TCustomIconStore::Folder() {
  std::lock_guard<std::mutex> g(FLock);
  return FFolder;
}

// FLock is not recursive, so methods that already hold it call this form instead of EntryFile.
std::string TCustomIconStore::EntryFileLocked(const std::string& path) {
  return FFolder.empty() ? std::string() : FFolder + "/" + Sha1Hex(path) + ".png";
}

std::string TCustomIconStore::EntryFile(const std::string& path) {
  std::lock_guard<std::mutex> g(FLock);
  return EntryFileLocked(path);
}

bool TCustomIconStore::Has(const std::string& path) {
  const std::string file = EntryFile(path);
  return !file.empty() && InodeOf(file) != 0;
}

bool TCustomIconStore::Publishes() {
  std::lock_guard<std::mutex> g(FLock);
  return FPublisher->Available();
}

// REQUIRES: FLock held.
bool TCustomIconStore::WriteEntry(const std::string& target, const TIconImagePtr& image) {
  // The entry is built under a temporary name and renamed over the target, so a reader sees the
  // old icon or the new one, never half a file. A leftover temporary file must go first: it would
  // make link fail, and if it is itself a hard link, truncating it would empty every entry that
  // shares its bytes.
  const std::string temp = target + ".tmp";
  ::unlink(temp.c_str());
  auto it = FStored.find(image.get());
  if (it != FStored.end()) {
    TStored& stored = it->second;
    // The table is keyed by address, which a new image may reuse once the old one is gone; the
    // weak pointer reveals that. The inode reveals a replaced file: if path A is stored with image
    // 1 and then set to image 2, A's file has a new inode, so setting image 1 on path B writes its
    // bytes afresh instead of linking to image 2.
    const bool same = !stored.Image.expired() && InodeOf(stored.File) == stored.Inode;
    if (same && stored.File == target) return true;
    // A link fails at the file system's limit of links; the bytes are then
    // written again and the new file is linked to from now on.
    if (same && ::link(stored.File.c_str(), temp.c_str()) == 0) {
      if (::rename(temp.c_str(), target.c_str()) == 0) return true;
      ::unlink(temp.c_str());
      return false;
    }
  }
  const std::string& png = image->Png();
  if (png.empty() || !WriteFile(temp, png) || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Entries of images that no longer exist are dropped once the table holds 513 or more. Live
  // images stay, so 512 is not a hard limit.
  if (FStored.size() > 512) {
    for (auto i = FStored.begin(); i != FStored.end();) i = i->second.Image.expired() ? FStored.erase(i) : ++i;
  }
  FStored[image.get()] = TStored{image, target, InodeOf(target)};
  return true;
}

bool TCustomIconStore::Set(const std::string& path, const TIconImagePtr& image) {
  if (!image) {
    // This comes before the lock is taken because Remove locks FLock itself.
    Remove(path);
    return true;
  }
  std::lock_guard<std::mutex> g(FLock);
  if (FFolder.empty()) return false;
  std::error_code ec;
  // Only a folder made here gets owner-only permissions; an existing one keeps its own. A failure
  // to create it shows up when WriteEntry fails.
  if (!fs::is_directory(FFolder, ec)) {
    fs::create_directories(FFolder, ec);
    fs::permissions(FFolder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  const std::string target = EntryFileLocked(path);
  if (!WriteEntry(target, image)) return false;
  // Publishing follows the write, so the file manager is not pointed at an icon that was never
  // stored.
  Publish(path, target);
  return true;
}

void TCustomIconStore::Remove(const std::string& path) {
  std::lock_guard<std::mutex> g(FLock);
  if (FFolder.empty()) return;
  ::unlink(EntryFileLocked(path).c_str());
  Unpublish(path);
}

TCustomIconStore& CustomIcons() {
  static TCustomIconStore store;
  return store;
}

}  // namespace platform
