// The program update's operations on the pending update (Desktop().Update,
// foundation/uUpdate.h): the check for a newer version after a sign-in or
// on the user's request, the offer, the download of the archive as a
// transfer task (process kind ptUpdate) and what the transfer of the
// archive reports back.
//
// Nothing is downloaded or installed without the user's Yes, a critical
// update included: "critical" only makes the check silent about its own
// errors. The archive is checked (announced size and MD5, every entry)
// when its transfer ends, and again by the installation.
//
// Threading: the check and download threads free themselves; their end
// handlers and the offer run on the main thread. The transfer reports run
// on the archive's file thread; each status change is saved at once. Every
// access to the pending update holds UpdateLock().
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/uTypes.h"
#include "platform/Thread.h"

class TDownloadTask;

// The lock of the pending update (Desktop().Update): its fields change on the
// main thread, on the download thread and on the archive's file thread.
// Re-entrant; taken before the settings file's own lock, and never held
// while a window waits for the user.
std::recursive_mutex& UpdateLock();

// Asks the service for the newest version of the program.
class TCheckUpdateThread : public platform::TThread {
 public:
  TCheckUpdateThread();
  ~TCheckUpdateThread() override;

  std::string resultText;  // the check's error; empty on success
  bool silentCheck = false;
  TProgramVersion currentVersion{};  // the newest version the service knows

 protected:
  void Execute() override;
};

// Makes the archive's transfer task and hands it to the transfer engine.
class TGetProgramUpdateThread : public platform::TThread {
 public:
  TGetProgramUpdateThread();
  ~TGetProgramUpdateThread() override;

  intptr_t sourceHandle = 0;  // window that gets the progress messages
  std::string resultText;

 protected:
  void Execute() override;
};

// After a sign-in: drops a half-done pending update, installs a downloaded
// one (true: the program must end now) or removes what an installed one
// left behind (UpdateRemoveInstalled).
bool UpdateHandleStatus();
// The downloaded archive is still the one the service announced (size, MD5,
// every entry). A refused or missing archive is dropped: deleted, the
// pending update back to none and saved; `why` then tells the reason.
bool UpdateArchiveUsable(std::string* why = nullptr);
// After the installation: deletes the archive; only when it is gone (or
// was never there) also the unpacked release "tmp" and the archive's folder
// when that is the program's own temporary folder (and then empty), and the
// pending update is back to none and saved. False: the archive stays and
// the record is unchanged.
bool UpdateRemoveInstalled();
// Starts the check; without a handler, UpdateOnCheckTerminate ends it.
void UpdateCheck(bool silent, std::function<void(platform::TThread*)> onTerminate = {});
// The end of a check (main thread): offers a newer version.
void UpdateOnCheckTerminate(TCheckUpdateThread& check);
// Starts the download of the archive (TDesktop.GetUpdate).
void GetUpdate(intptr_t handle, std::function<void(platform::TThread*)> onTerminate);

// ---- Reports of the archive's transfer (transfer engine)
void UpdateDownloadStarted();
// Before the archive's task is marked loaded: checks the archive at its
// place against what the service announced; a refused archive is deleted
// and the refusal raised (TLocalException), so the transfer fails.
void UpdateCheckDownloadedArchive(const TDownloadTask& task);
// The archive is in place: the update waits for its installation.
void UpdateDownloadFinished(const TDownloadTask& task, intptr_t handle);
void UpdateDownloadFailed(const std::string& message, intptr_t handle);

// The name of the update archive.
inline constexpr const char* UpdateArchiveName = "Brelvo_Update.zip";
