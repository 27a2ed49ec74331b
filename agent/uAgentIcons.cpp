/*
 * Walks a folder tree and takes the program's icons off the paths in it, then can put one PNG back
 * on the synchronised folder. ClearTreeIcons hands the tree to ClearLevel, which calls the store's
 * Remove and SetPng; the store turns a path into a file name through Sha1Hex and into an address
 * through FileUri. An icon lives in two places, the store's file and the metadata behind
 * IIconMetadata, so both methods deal with the two together.
 */
#include "agent/uAgentIcons.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <ostream>
#include <vector>

#ifdef BRELVO_HAVE_GIO
#include <gio/gio.h>
#endif

namespace fs = std::filesystem;

namespace agent {

namespace {

constexpr const char* CustomIconKey = "metadata::custom-icon";

#ifdef BRELVO_HAVE_GIO
class TGioIconMetadata : public IIconMetadata {
 public:
  bool Available() override {
    GFile* root = g_file_new_for_path("/");
    bool found = false;
    if (GFileAttributeInfoList* list = g_file_query_writable_namespaces(root, nullptr, nullptr)) {
      for (int i = 0; i < list->n_infos; ++i)
        if (g_strcmp0(list->infos[i].name, "metadata") == 0) found = true;
      g_file_attribute_info_list_unref(list);
    }
    g_object_unref(root);
    return found;
  }
  std::string Get(const std::string& path) override {
    std::string value;
    GFile* file = g_file_new_for_path(path.c_str());
    // The attribute is read from a link itself, not from its target. A failed query gives null, so
    // a missing file, like an unset attribute, ends as an empty string.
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
    // The invalid type with a null value is GIO's way to unset an attribute; an empty string would
    // leave it set.
    g_file_set_attribute(file, CustomIconKey, G_FILE_ATTRIBUTE_TYPE_INVALID, nullptr,
                         G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    g_object_unref(file);
  }
};
#endif

class TNoIconMetadata : public IIconMetadata {
 public:
  bool Available() override { return false; }
  std::string Get(const std::string&) override { return {}; }
  void Set(const std::string&, const std::string&) override {}
  void Unset(const std::string&) override {}
};

std::string StripTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool WriteFile(const std::string& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on from
  // `done`. A zero return counts as failure, or the loop could spin.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0;
}

// The casts to uint8_t keep a byte such as 0x80 from being sign-extended where char is signed.
// Bytes 00 00 04 00 give 1024. The caller makes sure that at + 3 is in range.
uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
         (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

void ClearLevel(TAgentIconStore& store, const std::string& folder, const std::string& syncFolder,
                const std::string& folderPng, std::ostream& out) {
  std::vector<std::string> subFolders;
  try {
    store.Remove(folder);
    if (folder == syncFolder && !folderPng.empty()) store.SetPng(folder, folderPng);
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string path = entry.path().string();
      // Judged without following links, so a link to a folder is treated like a file and not
      // entered; a link back up the tree cannot make the walk endless.
      if (fs::is_directory(entry.symlink_status()))
        subFolders.push_back(path);
      else
        store.Remove(path);
    }
  } catch (const std::exception& e) {
    // The sub-folders collected so far at this level are dropped with it, but the caller's loop
    // still goes on to its siblings.
    out << "TOverIcon.ResetShellDirItems: " << e.what() << std::endl;
    return;
  }
  for (const auto& sub : subFolders) ClearLevel(store, sub, syncFolder, folderPng, out);
}

}  // namespace

std::shared_ptr<IIconMetadata> DesktopIconMetadata() {
#ifdef BRELVO_HAVE_GIO
  return std::make_shared<TGioIconMetadata>();
#else
  return std::make_shared<TNoIconMetadata>();
#endif
}

std::string Sha1Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string result;
  for (unsigned int i = 0; i < len; ++i) {
    result += hex[digest[i] >> 4];
    result += hex[digest[i] & 0xF];
  }
  return result;
}

std::string FileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string result = "file://";
  for (unsigned char c : StripTrailingSlashes(fs::absolute(path).lexically_normal().string())) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      result += static_cast<char>(c);
    } else {
      result += '%';
      result += hex[c >> 4];
      result += hex[c & 15];
    }
  }
  return result;
}

std::string LargestPngOfIcns(const std::string& bytes) {
  std::string best;
  if (bytes.size() < 8 || bytes.compare(0, 4, "icns") != 0) return best;
  const size_t total = std::min<size_t>(bytes.size(), BigEndian32(bytes, 4));
  for (size_t at = 8; at + 8 <= total;) {
    // An entry's length counts its own 8-byte header: an entry at 8 with length 1008 holds 1000
    // data bytes, and the next starts at 1016. A length below 8 ends the walk, since 0 would never
    // advance it.
    const size_t length = BigEndian32(bytes, at + 4);
    if (length < 8 || at + length > total) break;
    if (bytes.compare(at + 8, 4, "\x89PNG") == 0 && length - 8 > best.size()) best = bytes.substr(at + 8, length - 8);
    at += length;
  }
  return best;
}

TAgentIconStore::TAgentIconStore(const std::string& folder, std::shared_ptr<IIconMetadata> metadata)
    : FFolder(StripTrailingSlashes(folder)),
      FMetadata(metadata ? std::move(metadata) : std::make_shared<TNoIconMetadata>()) {}

std::string TAgentIconStore::EntryFile(const std::string& path) const {
  return FFolder + "/" + Sha1Hex(path) + ".png";
}

bool TAgentIconStore::IsOurs(const std::string& uri) const {
  // The closing slash keeps a neighbouring folder such as "CustomIcons2" from matching.
  const std::string prefix = FileUri(FFolder) + "/";
  return uri.compare(0, prefix.size(), prefix) == 0;
}

void TAgentIconStore::Remove(const std::string& path) {
  ::unlink(EntryFile(path).c_str());
  // Only the address text is compared, so this works although the file has just been unlinked.
  if (FMetadata->Available() && IsOurs(FMetadata->Get(path))) FMetadata->Unset(path);
}

bool TAgentIconStore::SetPng(const std::string& path, const std::string& png) {
  std::error_code ec;
  if (!fs::is_directory(FFolder, ec)) {
    fs::create_directories(FFolder, ec);
    fs::permissions(FFolder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  const std::string target = EntryFile(path);
  const std::string temp = target + ".tmp";
  ::unlink(temp.c_str());
  // The rename replaces the old picture in one step, so a reader finds either the old one or the
  // whole new one, not a half-written file.
  if (!WriteFile(temp, png) || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  if (FMetadata->Available()) {
    const std::string current = FMetadata->Get(path);
    const std::string uri = FileUri(target);
    // Written when the path has no icon address or an outdated one of the store; an address that
    // is already right is not set again.
    if ((current.empty() || IsOurs(current)) && current != uri) FMetadata->Set(path, uri);
  }
  return true;
}

void ClearTreeIcons(TAgentIconStore& store, const std::string& folder, const std::string& syncFolder,
                    const std::string& folderPng, std::ostream& out) {
  if (folder.empty() || folder[0] != '/') return;
  ClearLevel(store, folder, syncFolder, folderPng, out);
}

}  // namespace agent
