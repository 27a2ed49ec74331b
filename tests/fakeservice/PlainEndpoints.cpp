/*
 * Answers two GET routes from canned replies held in one mutex-guarded state block. The setters
 * overwrite that state and the server's threads read it for each request, so a test can change an
 * answer while the server runs. Each handler also counts its requests, which the count getters
 * report.
 */
#include "tests/fakeservice/PlainEndpoints.h"

#include <httplib.h>

#include <mutex>

#include "tests/fakeservice/LoopbackServer.h"

namespace fakeservice {

struct TFakePlainService::TImpl {
  TLoopbackServer server;

  mutable std::mutex mutex;
  // State below is protected by mutex.
  int pingStatus = 200;
  std::string pingBody = "PONG";
  int pingDelayMs = 0;
  int settingsStatus = 200;
  std::string settingsBody;
  int pings = 0;
  int settings = 0;
};

TFakePlainService::TFakePlainService() : FImpl(std::make_unique<TImpl>()) {
  httplib::Server& routes = FImpl->server.Routes();
  routes.Get("/dev/ping.jsp", [this](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(FImpl->mutex);
    // Counted before the delay, so a test can see a ping that is still waiting for its answer.
    ++FImpl->pings;
    const int delay = FImpl->pingDelayMs;
    // Waiting with the mutex held would block the setters, the counters and the other requests for
    // the whole delay.
    lock.unlock();
    FImpl->server.Pause(delay);
    // Status and body are read after the wait: a SetPing during it changes this answer, but not
    // its delay.
    lock.lock();
    res.status = FImpl->pingStatus;
    res.set_content(FImpl->pingBody, "text/plain");
  });
  routes.Get("/dev/desktopapi.jsp", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(FImpl->mutex);
    ++FImpl->settings;
    res.status = FImpl->settingsStatus;
    res.set_content(FImpl->settingsBody, "text/plain");
  });
}

// The handlers use the mutex and strings, which are destroyed before the server, declared first;
// its threads must be joined while they still exist.
TFakePlainService::~TFakePlainService() { Stop(); }

void TFakePlainService::SetWorkers(int workers) { FImpl->server.SetWorkers(workers); }

void TFakePlainService::Start() { FImpl->server.Start(); }

void TFakePlainService::Stop() { FImpl->server.Stop(); }

int TFakePlainService::Port() const { return FImpl->server.Port(); }
std::string TFakePlainService::Host() const { return FImpl->server.Host(); }
std::string TFakePlainService::BaseURL() const { return FImpl->server.BaseURL(); }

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
