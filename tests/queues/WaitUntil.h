// Waiting for a worker's effect in the queue tests.
#pragma once

#include <chrono>
#include <functional>

#include "platform/MainThread.h"

// Serves the main thread until pred holds; false after 30 s (a test that
// would hang fails instead).
inline bool WaitUntil(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::CheckSynchronize(5);
  }
  return true;
}
