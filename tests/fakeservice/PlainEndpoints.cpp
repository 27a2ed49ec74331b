#include "tests/fakeservice/PlainEndpoints.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fakeservice {

struct TFakePlainService::TImpl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopped;
  // State below is protected by mutex.
  bool stopping = false;
  int pingStatus = 200;
  std::string pingBody = "PONG";
  int pingDelayMs = 0;
  int settingsStatus = 200;
  std::string settingsBody;
  int pings = 0;
  int settings = 0;
};

TFakePlainService::TFakePlainService() : FImpl(std::make_unique<TImpl>()) {
  FImpl->server.Get("/dev/ping.jsp", [this](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(FImpl->mutex);
    ++FImpl->pings;
    const int delay = FImpl->pingDelayMs;
    if (delay > 0)
      FImpl->stopped.wait_for(lock, std::chrono::milliseconds(delay), [this] { return FImpl->stopping; });
    res.status = FImpl->pingStatus;
    res.set_content(FImpl->pingBody, "text/plain");
  });
  FImpl->server.Get("/dev/desktopapi.jsp", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(FImpl->mutex);
    ++FImpl->settings;
    res.status = FImpl->settingsStatus;
    res.set_content(FImpl->settingsBody, "text/plain");
  });
}

TFakePlainService::~TFakePlainService() { Stop(); }

void TFakePlainService::Start() {
  FImpl->port = FImpl->server.bind_to_any_port("127.0.0.1");
  if (FImpl->port <= 0) throw std::runtime_error("the stand-in cannot listen on 127.0.0.1");
  FImpl->thread = std::thread([this] { FImpl->server.listen_after_bind(); });
  // A stop before the accept loop runs would be lost and the loop never end.
  while (!FImpl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TFakePlainService::Stop() {
  {
    std::lock_guard<std::mutex> lock(FImpl->mutex);
    FImpl->stopping = true;
  }
  FImpl->stopped.notify_all();
  if (FImpl->thread.joinable()) {
    FImpl->server.stop();
    FImpl->thread.join();
  }
}

int TFakePlainService::Port() const { return FImpl->port; }
std::string TFakePlainService::Host() const { return "127.0.0.1:" + std::to_string(FImpl->port); }
std::string TFakePlainService::BaseURL() const { return "http://" + Host(); }

void TFakePlainService::SetPing(int status, const std::string& body, int delayMs) {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  FImpl->pingStatus = status;
  FImpl->pingBody = body;
  FImpl->pingDelayMs = delayMs;
}

void TFakePlainService::SetSettingsPage(int status, const std::string& body) {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  FImpl->settingsStatus = status;
  FImpl->settingsBody = body;
}

int TFakePlainService::PingCount() const {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  return FImpl->pings;
}

int TFakePlainService::SettingsCount() const {
  std::lock_guard<std::mutex> lock(FImpl->mutex);
  return FImpl->settings;
}

}  // namespace fakeservice
