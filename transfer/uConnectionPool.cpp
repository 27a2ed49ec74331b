#include "transfer/uConnectionPool.h"

#include <mutex>
#include <utility>
#include <vector>

#include "service/uIdHTTPEx.h"

namespace transferpool {
namespace {

// Enough for every file and segment thread of both directions at once.
constexpr size_t kMaxFree = 64;

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::unique_ptr<TIdHTTPEx>>& Free() {
  static std::vector<std::unique_ptr<TIdHTTPEx>> free;  // guarded by Lock()
  return free;
}

}  // namespace

std::unique_ptr<TIdHTTPEx> Take() {
  {
    std::lock_guard<std::mutex> g(Lock());
    auto& free = Free();
    if (!free.empty()) {
      std::unique_ptr<TIdHTTPEx> http = std::move(free.back());
      free.pop_back();
      return http;
    }
  }
  return std::make_unique<TIdHTTPEx>();
}

void Give(std::unique_ptr<TIdHTTPEx> http) {
  if (!http) return;
  http->OnWork = nullptr;
  http->BodySink = nullptr;
  http->Request.CustomHeaders.clear();
  std::unique_ptr<TIdHTTPEx> surplus;
  std::lock_guard<std::mutex> g(Lock());
  if (Free().size() < kMaxFree)
    Free().push_back(std::move(http));
  else
    surplus = std::move(http);  // closed after the lock is let go
}

void Clear() {
  std::vector<std::unique_ptr<TIdHTTPEx>> closing;
  std::lock_guard<std::mutex> g(Lock());
  closing.swap(Free());
}

}  // namespace transferpool
