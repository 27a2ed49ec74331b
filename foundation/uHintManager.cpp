#include "foundation/uHintManager.h"

void THintManager::AddHint(const std::string& mess, const std::string& header,
                           THintTypeEx hintType) {
  std::lock_guard<std::mutex> g(FLock);
  FHints.push_back(RHintItem{mess, header, hintType});
}

bool THintManager::GetHint(RHintItem& hint) {
  std::lock_guard<std::mutex> g(FLock);
  if (FHints.empty()) return false;
  hint = std::move(FHints.front());
  FHints.pop_front();
  return true;
}

int THintManager::Count() const {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<int>(FHints.size());
}

void THintManager::Clear() {
  std::lock_guard<std::mutex> g(FLock);
  FHints.clear();
}

THintManager& HintManager() {
  static THintManager manager;
  return manager;
}
