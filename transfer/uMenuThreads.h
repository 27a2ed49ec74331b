// The background part of the file pop-up menu's commands.
//
// TMenuThread turns the selected paths into a path list or into the sync
// tasks that stand for them, making sure some of them have a download link
// (asking the service). It only produces results; its end handler (the
// main controller's) carries the command out and owns them.
// TCopyThread copies selected local files into the active synchronised
// folder, asking before it replaces a file there.
//
// Both are created suspended by their starter, which sets the fields, and
// free themselves when they end (count: Menu, Copy).
// Threading: the workers touch no window; questions go through the message
// dialog on the main thread, other reports are posted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "records/uSyncTask.h"

class TMenuThread : public platform::TThread {
 public:
  TMenuThread();
  ~TMenuThread() override;

  char Key = 0;                  // the command character
  std::string LongPath;          // the selected paths, each followed by "|"
  intptr_t MainHandle = 0;       // the main window
  bool VerifiedNoted = false;    // the main controller knows the account is verified
  // Results (for the end handler): a path command's paths, or an item
  // command's sync tasks; resultText is the failure's message.
  std::unique_ptr<std::vector<std::string>> PathList;
  std::unique_ptr<TSyncTaskList> STasks;
  std::string resultText;

  // The work of Execute, on the caller's thread (tests).
  void Work();

 protected:
  void Execute() override;
};

class TCopyThread : public platform::TThread {
 public:
  explicit TCopyThread(std::vector<std::string> fileNames);
  ~TCopyThread() override;

  // The work of Execute, on the caller's thread (tests).
  void Work();

 protected:
  void Execute() override;

 private:
  void CopyToTolvaneFile(const std::string& root, const std::string& path, std::string& text);
  void CopyToTolvaneFolder(const std::string& root, const std::string& path);

  std::vector<std::string> FFileName;
};
