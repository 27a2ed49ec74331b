// Start at login: the program's entry among the session's login items
// (SharedFileList.h: the freedesktop.org autostart folder).
//
// The entry is the item whose resolved path (its Exec program) equals the
// program's path without regard to letter case. The items are walked from
// the last to the first; a missing entry is added at the head of the list.
// Items that point elsewhere (another program, an old place of this one, a
// removed program) are left as they are.
//
// Meant for the main thread; nothing here keeps state between calls except
// the program's path setting.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/SharedFileList.h"

namespace platform {

// The program the entry starts: the running executable unless set.
std::string AutostartProgram();
// Empty restores the running executable.
void SetAutostartProgram(const std::string& path);

// The name the entry's file gets when nothing else uses it:
// "<autostart>/<program name>.desktop".
std::string AutostartFile();

// Raised when the login items list cannot be opened.
class ELoginItemsUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether an item resolves to `program`; false when no snapshot can be
// taken. Raises ELoginItemsUnavailable.
bool FindAutostart(const std::string& program = AutostartProgram());
// With enable: adds the entry at the head unless one is there. Without:
// removes the matching item nearest the end (other matching items stay).
// Nothing happens when no snapshot can be taken. Raises
// ELoginItemsUnavailable.
void ChangeAutostart(bool enable, const std::string& program = AutostartProgram());

// The same without raising: false on any failure.
bool IsAutostartSet(const std::string& program = AutostartProgram());
// True when the list now is as asked.
bool SetAutostart(bool enable, const std::string& program = AutostartProgram());

}  // namespace platform
