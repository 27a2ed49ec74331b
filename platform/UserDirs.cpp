/*
 * Finds the user's folders from the environment and the user-dirs file, and converts between local
 * paths and file addresses. The lookups build on each other: UserDir reads its file below
 * ConfigHome, which in turn falls back on HomeDir. PathOfFileUri undoes the encoding of FileUri.
 */
#include "platform/UserDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace platform {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The size test keeps the root folder "/" from becoming empty.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return StripTrailingSlashes(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return StripTrailingSlashes(pw->pw_dir);
  return "/";
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return StripTrailingSlashes(xdg);
  return (fs::path(HomeDir()) / ".config").string();
}

std::string UserDir(const std::string& name, const std::string& fallback) {
  const std::string home = HomeDir();
  const std::string key = "XDG_" + name + "_DIR=";
  std::ifstream in(ConfigHome() + "/user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    // The key ends in "=", so a longer name does not match, nor does a line that starts with "#"
    // or a space.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string path;
    // "$HOME" counts only as a whole first part: with the home folder /home/u, "$HOME/Pics" gives
    // "/home/u/Pics", while "$HOMES/Pics" is skipped.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
      path = home + value.substr(5);
    else if (!value.empty() && value[0] == '/')
      path = value;
    else
      continue;
    // The file's own rule: a folder equal to the home folder means "none".
    path = StripTrailingSlashes(path);
    // A line that names the home folder does not end the search; a later line for the same key can
    // still supply the path before the fallback is used.
    if (path != home) return path;
  }
  return (fs::path(home) / fallback).string();
}

std::string FileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : StripTrailingSlashes(fs::absolute(path).lexically_normal().string())) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string PathOfFileUri(const std::string& uri) {
  static const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return {};
  std::string rest = uri.substr(scheme.size());
  // What follows the host must start with "/", so the next check turns away other hosts and names
  // that merely begin with "localhost".
  if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return {};
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    int hi = 0, lo = 0;
    // The length test comes first and keeps both digit reads inside the text. "%20" gives 2 * 16 +
    // 0 = 32, a space; a malformed escape is copied unchanged.
    if (rest[i] == '%' && i + 2 < rest.size() && (hi = HexValue(rest[i + 1])) >= 0 &&
        (lo = HexValue(rest[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += rest[i];
    }
  }
  // A NUL would cut the path short in every call that takes it.
  if (out.find('\0') != std::string::npos) return {};
  return StripTrailingSlashes(out);
}

}  // namespace platform
