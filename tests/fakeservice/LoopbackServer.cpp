#include "tests/fakeservice/LoopbackServer.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fakeservice {

namespace {

// The server's threads, made as connections come and kept until the
// server stops, at most a given number: a test that opens a few
// connections pays for a few threads only.
class TGrowingPool : public httplib::TaskQueue {
 public:
  explicit TGrowingPool(size_t max) : FMax(max > 0 ? max : 1) {}
  ~TGrowingPool() override = default;

  void enqueue(std::function<void()> job) override {
    {
      std::lock_guard<std::mutex> g(FLock);
      FJobs.push_back(std::move(job));
      // One idle thread for every waiting connection.
      if (FIdle < FJobs.size() && FThreads.size() < FMax) FThreads.emplace_back([this] { Work(); });
    }
    FReady.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> g(FLock);
      FShutdown = true;
    }
    FReady.notify_all();
    // No thread is added once the flag is up.
    for (std::thread& t : FThreads) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> g(FLock);
        ++FIdle;
        FReady.wait(g, [this] { return !FJobs.empty() || FShutdown; });
        --FIdle;
        if (FJobs.empty()) return;  // stopping
        job = std::move(FJobs.front());
        FJobs.pop_front();
      }
      job();
    }
  }

  const size_t FMax;
  std::mutex FLock;
  std::condition_variable FReady;
  std::deque<std::function<void()>> FJobs;  // guarded by FLock
  std::vector<std::thread> FThreads;        // guarded by FLock; joined by shutdown
  size_t FIdle = 0;                         // guarded by FLock
  bool FShutdown = false;                   // guarded by FLock
};

}  // namespace

TLoopbackServer::TLoopbackServer() : FServer(std::make_unique<httplib::Server>()) {
  FServer->new_task_queue = [this] { return new TGrowingPool(static_cast<size_t>(FWorkers)); };
}

void TLoopbackServer::SetWorkers(int workers) { FWorkers = workers; }

TLoopbackServer::~TLoopbackServer() { Stop(); }

void TLoopbackServer::Start(int port) {
  FPort = port > 0 ? (FServer->bind_to_port("127.0.0.1", port) ? port : -1)
                   : FServer->bind_to_any_port("127.0.0.1");
  if (FPort <= 0) throw std::runtime_error("the stand-in cannot listen on 127.0.0.1");
  // The socket listens already; connections wait in its backlog until the
  // accept loop runs.
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  // A stop before the accept loop runs would be lost and the join would wait
  // for ever: return only once the loop is running.
  while (!FServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TLoopbackServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FStopped.notify_all();
  if (FThread.joinable()) {
    FServer->stop();
    FThread.join();
  }
}

void TLoopbackServer::Pause(int ms) {
  if (ms <= 0) return;
  std::unique_lock<std::mutex> lock(FLock);
  FStopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStopping; });
}

std::string TLoopbackServer::Host() const { return "127.0.0.1:" + std::to_string(FPort); }
std::string TLoopbackServer::BaseURL() const { return "http://" + Host(); }

}  // namespace fakeservice
