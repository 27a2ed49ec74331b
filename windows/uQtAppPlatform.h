// The desktop requests of the running program with the window layer at
// hand: a real folder chooser, and showing an item in the file manager
// selected through the desktop's FileManager1 D-Bus service, falling back
// to opening its folder where no such service answers.
//
// Threading: SelectDirectory runs on the main thread (it is modal);
// ShowInFileManager may run on any thread and may wait up to its time-out
// for the file manager, so callers run it off the main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/AppPlatform.h"

class TQtAppPlatform : public platform::TLinuxAppPlatform {
 public:
  // The folder chooser, starting at `directory`; a chosen file stands for
  // its folder. False when cancelled.
  bool SelectDirectory(const std::string& caption, std::string& directory) override;
  void ShowInFileManager(const std::string& path) override;

  // How long the file manager may take to answer.
  int FileManagerTimeoutMs = 3000;
};

// Asks the session's FileManager1 service to show the item selected; false
// when there is no session bus, no such service, or it answered an error.
bool ShowItemOverDBus(const std::string& path, int timeoutMs);

// Installs (on) or removes the platform above.
void InstallQtAppPlatform(bool on);
