// THintManager: the queue of notifications waiting for the notification
// window. Any thread adds a hint; the notification window takes them in the
// order they came when it is told (MSG_SHOW_HINT_EX) that there are some.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// Kinds of notification; stored in no file.
enum THintTypeEx : uint8_t {
  htError = 0,
  htErrorPermission = 1,
  htWarning = 2,
  htInfo = 3,
  htScreenshotInfo = 4,
  htSummaryInfo = 5
};

struct RHintItem {
  std::string Mess;
  std::string Header;
  THintTypeEx HintType = htInfo;
};

class THintManager {
 public:
  THintManager() = default;
  THintManager(const THintManager&) = delete;
  THintManager& operator=(const THintManager&) = delete;

  void AddHint(const std::string& mess, const std::string& header, THintTypeEx hintType);
  // Takes the oldest hint; false when none waits.
  bool GetHint(RHintItem& hint);
  int Count() const;
  void Clear();

 private:
  mutable std::mutex FLock;
  // Guarded by FLock.
  std::deque<RHintItem> FHints;
};

// The global hint manager; lives for the whole run.
THintManager& HintManager();
