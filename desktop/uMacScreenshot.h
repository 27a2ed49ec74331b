// The screenshot handler: moves new screenshots from the screenshot folder
// into the reserved folder "My Screenshots" of the active synchronised folder,
// where the folder monitor sees them arrive and queues them for upload.
//
// The screenshot folder is where the desktop's screenshot tool saves: the
// user's pictures folder and "Screenshots" below it, unless set otherwise. A
// file directly in it is a screenshot when its extension is the type ("png",
// any case) and its name is one the tool gives: it contains "screenshot" (any
// case), or a time "hh-mm-ss" stands right before the extension (the tool's
// translated names end so).
//
// Only new files are taken: names already in the folder when the handler was
// made stay where they are. A reported file waits until its size and time
// have stayed the same for kStableMs on the injectable clock, since the tool
// may still be writing it; then the one worker moves it under a free name
// ("name (2).png" when the target already holds "name.png"). A file in the
// target is never replaced or trashed.
//
// Threading: ProcessEvent may be called from any thread (the folder
// monitor's callback); it only records the path and wakes the worker, which
// does every move. The settings are fixed at construction.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class TMacScreenshot {
 public:
  struct THooks {
    // The user option HandleScreenshots; screenshots stay where they are
    // while it is off or not installed.
    std::function<bool()> HandleScreenshots;
    // The local root of the active synchronised folder, empty when there is
    // none. Not installed: the sync engine's active folder as the records'
    // and the foundation's hook tables give it.
    std::function<std::string()> ActiveFolderRoot;
  };

  // `location`: the screenshot folder (empty: DefaultLocation()); `type`:
  // the extension of screenshots, without the dot.
  explicit TMacScreenshot(THooks hooks, const std::string& location = {}, std::string type = "png");
  // Stops the worker; files still waiting stay where they are.
  ~TMacScreenshot();
  TMacScreenshot(const TMacScreenshot&) = delete;
  TMacScreenshot& operator=(const TMacScreenshot&) = delete;

  // "<pictures>/Screenshots".
  static std::string DefaultLocation();
  // The screenshot folder, ending in "/".
  const std::string& Location() const { return FLocation; }

  // Starts the worker.
  void Start();

  // Whether the path lies directly in the screenshot folder.
  bool InScreenshotLocation(const std::string& path) const;
  // Whether the name is a screenshot's.
  bool IsScreenshot(const std::string& path) const;
  // A change reported in the screenshot folder: a new screenshot is noted
  // for the worker. Never raises.
  void ProcessEvent(const std::string& eventPath);
  // Moves one screenshot into "My Screenshots" now; the new path, or empty
  // when it stays (logged). Never raises.
  std::string SaveScreenshot(const std::string& path);

  // How long a file's size must stay the same before it is moved.
  static constexpr int64_t kStableMs = 1000;
  // How often the worker looks at waiting files.
  static constexpr int kPollMs = 250;

  // ---- test hooks
  // One pass of the worker, on the calling thread.
  void TEST_CheckPending() { CheckPending(); }
  size_t TEST_PendingCount() const;

 private:
  struct TPending {
    int64_t Size = -1;
    int64_t MTimeNs = -1;
    int64_t SinceMs = 0;  // when the size or time last changed (steady clock)
  };
  void CheckPending();
  void Worker();

  // Never changed after construction.
  const THooks FHooks;
  const std::string FLocation;
  const std::string FType;
  // Names in the folder when the handler was made.
  const std::set<std::string> FOldNames;

  // State below is protected by FLock.
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::map<std::string, TPending> FPending;  // path -> what was seen last
  bool FStop = false;

  std::thread FWorker;
};

// The process-wide handler; none before the program's start-up and after
// its end. Thread-safe.
std::shared_ptr<TMacScreenshot> MacScreenshot();
void SetMacScreenshot(std::shared_ptr<TMacScreenshot> handler);
