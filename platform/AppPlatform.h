// What the application state's start checks ask of the desktop: the command
// line, the executable, other running processes, start at login, ejecting the
// installation disk, opening folders and programs, a message box and quitting.
//
// The Linux implementation is installed by default; tests install a fake with
// SetAppPlatform and restore the default with null. The window layer installs
// its own to show message boxes and quit its event loop.
//
// Threading: the installed object is read from any thread; installing one is
// meant for start-up and tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class IAppPlatform {
 public:
  virtual ~IAppPlatform() = default;

  // The arguments the program was started with, without the program itself.
  virtual std::vector<std::string> CommandLine() = 0;
  // Absolute path of the running executable.
  virtual std::string ExecutablePath() = 0;
  // True when another instance of the program `name` runs for this data
  // folder (platform/InstanceLock.h): asked with its own name, the program
  // takes its instance lock, held from then on for the run, and is a
  // duplicate when another process holds it.
  virtual bool IsDuplicateProcess(const std::string& name) = 0;
  // Start at login on or off.
  virtual void SetAutoRun(bool value) = 0;
  // Ejects the installation disk mounted at volumePath; false on failure.
  virtual bool UnmountInstallDisk(const std::string& volumePath) = 0;
  // The synchronised folder's path from the settings store; empty when unknown.
  virtual std::string GetSyncFolderPath() = 0;
  // Opens a folder in the file manager.
  virtual void BrowseFolder(const std::string& path) = 0;
  // Starts a program (or opens a document) with the arguments, each passed
  // as it stands; false when it could not be started.
  virtual bool ShellExecute(const std::string& path, const std::vector<std::string>& args) = 0;
  // Shows a message with an OK button; key names the dialog for "don't show again".
  virtual void MessageBox(const std::string& text, const std::string& caption,
                          const std::string& key) = 0;
  // Asks the application to quit once the current event is handled.
  virtual void TerminateApplication() = 0;

  // The folder picker, starting at `directory`: true with the chosen folder
  // in `directory`. Without a window layer there is none (false).
  virtual bool SelectDirectory(const std::string& caption, std::string& directory);
  // Shows the file or folder in the file manager, selected where the
  // desktop can; this default opens the folder that holds it.
  virtual void ShowInFileManager(const std::string& path);
  // Adds a folder to, or removes it from, the file manager's bookmarks.
  virtual void AddFavorite(const std::string& path);
  virtual void RemoveFavorite(const std::string& path);
  // The computer's name (host name); empty when unknown.
  virtual std::string ComputerName();
};

IAppPlatform& AppPlatform();
void SetAppPlatform(std::shared_ptr<IAppPlatform> p);  // null restores the Linux one

// Linux: /proc, the freedesktop.org autostart folder, udisksctl/umount, xdg-open.
class TLinuxAppPlatform : public IAppPlatform {
 public:
  std::vector<std::string> CommandLine() override;
  std::string ExecutablePath() override;
  bool IsDuplicateProcess(const std::string& name) override;
  void SetAutoRun(bool value) override;
  bool UnmountInstallDisk(const std::string& volumePath) override;
  // The settings store is not on this layer: empty until the window layer
  // installs a platform that knows it.
  std::string GetSyncFolderPath() override;
  void BrowseFolder(const std::string& path) override;
  bool ShellExecute(const std::string& path, const std::vector<std::string>& args) override;
  // Without a window layer the text goes to the standard error.
  void MessageBox(const std::string& text, const std::string& caption,
                  const std::string& key) override;
  // Sets TerminateRequested and wakes the main thread.
  void TerminateApplication() override;
};

// Keeps the program's arguments for TLinuxAppPlatform::CommandLine, then
// overwrites the value of every "-password=" argument in the process's own
// argument memory, so the process list shows it no longer than the program
// takes to start, and marks the process not dumpable (no core file, no
// reading of its memory by other processes of the user). Call first thing in
// main. argc 0 forgets kept arguments.
void HideSecretArguments(int argc, char** argv);

// Whether TLinuxAppPlatform was asked to quit (read by headless main loops).
bool TerminateRequested();

// Runs a program with an argument vector (no shell) and does not wait.
bool SpawnDetached(const std::vector<std::string>& argv);
// Runs a program with an argument vector (no shell) and returns its exit
// status; -1 when it could not be started.
int SpawnAndWait(const std::vector<std::string>& argv);

// The program's version (major, minor, build).
struct TAppVersion {
  int Major = 0, Minor = 0, Build = 0;
};
TAppVersion GetAppVersion();
// The signed-in user's login name (the account's, else $USER); empty when
// neither tells.
std::string UserLoginName();
// The operating system's name and release, e.g. "Linux 6.1.0-13-amd64".
std::string GetOSVersion();
// A stable identifier of the file system that holds path (hex digits);
// empty when it cannot be read.
std::string GetVolumeSN(const std::string& path);

}  // namespace platform
