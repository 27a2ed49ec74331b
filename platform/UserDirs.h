// The user's folders by the freedesktop.org conventions: the home folder,
// the configuration folder, the named user folders of "user-dirs.dirs", and
// file addresses ("file://" URIs) of local paths.
//
// Every call reads the environment afresh, so a test that points HOME and
// XDG_CONFIG_HOME at a temporary folder is seen at once.
//
// Thread-safe as far as the environment is (nothing here sets it).
#pragma once

#include <string>

namespace platform {

// $HOME, else the password database's entry, else "/". No trailing "/".
std::string HomeDir();

// $XDG_CONFIG_HOME when it is an absolute path, else "<home>/.config".
std::string ConfigHome();

// A named user folder ("PICTURES", "DESKTOP", ...) from
// "<config>/user-dirs.dirs" (the line XDG_<name>_DIR="$HOME/..." or an
// absolute path); `fallback` below the home folder when the file has none.
std::string UserDir(const std::string& name, const std::string& fallback);

// "file://" and the absolute, normalised path, percent-encoded, without a
// trailing "/".
std::string FileUri(const std::string& path);

// The local path of a "file://" address (percent-decoded, a host part of
// "localhost" or none); empty for any other address.
std::string PathOfFileUri(const std::string& uri);

}  // namespace platform
