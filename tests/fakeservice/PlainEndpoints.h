// The plain HTTP endpoints of the service on a loopback server of their own:
// "/dev/ping.jsp" (reachability) and "/dev/desktopapi.jsp" (server-side
// settings). A test sets what each answers; the ping can be slowed down or
// turned into an error status to simulate a service that is slow or down.
//
// Threading: the server answers on its own threads; every public method is
// safe from any thread.
#pragma once

#include <memory>
#include <string>

namespace fakeservice {

class TFakePlainService {
 public:
  TFakePlainService();
  ~TFakePlainService();
  TFakePlainService(const TFakePlainService&) = delete;
  TFakePlainService& operator=(const TFakePlainService&) = delete;

  // The most server threads at once (TLoopbackServer::SetWorkers).
  // REQUIRES: before Start.
  void SetWorkers(int workers);
  void Start();
  void Stop();
  int Port() const;
  std::string BaseURL() const;  // "http://127.0.0.1:<port>"
  std::string Host() const;     // "127.0.0.1:<port>"

  // The ping's answer: status and body ("PONG", 200 by default), after delayMs.
  void SetPing(int status, const std::string& body, int delayMs = 0);
  // The settings page's answer (200 and an empty page by default).
  void SetSettingsPage(int status, const std::string& body);
  int PingCount() const;
  int SettingsCount() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace fakeservice
