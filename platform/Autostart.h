// Start at login through the freedesktop.org autostart folder
// ("$XDG_CONFIG_HOME/autostart", by default "~/.config/autostart").
//
// Thread-safe as far as the file system is; meant for the main thread.
#pragma once

#include <string>

namespace platform {

// The entry file of the application ("<autostart>/Brelvo.desktop").
std::string AutostartFile();

// Writes the entry that starts `executable` at login (enable) or removes it.
// The file is written under a temporary name and renamed into place.
// Returns false when the file could not be written or removed.
bool SetAutostart(bool enable, const std::string& executable);

bool IsAutostartSet();

// The executable as one field of a desktop entry's Exec line: quoted, with
// '"', '`', '$' and '\' escaped, so that no part of the path is read as a
// field code or a second argument.
std::string QuoteDesktopExec(const std::string& path);

}  // namespace platform
