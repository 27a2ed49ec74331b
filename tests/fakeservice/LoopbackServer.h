// An HTTP server on 127.0.0.1 and its lifecycle, for the stand-in's servers
// and tests' own: bind, serve on a thread of its own, stop, join.
//
// Routes are added to Routes() before Start. Handlers that answer late wait
// through Pause, which Stop cuts short, so that stopping never waits out a
// delay.
//
// Threading: Start and Stop belong to the owner's thread; Pause and the
// address getters are safe from any thread once Start has returned.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace fakeservice {

class TLoopbackServer {
 public:
  TLoopbackServer();
  ~TLoopbackServer();  // stops
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  httplib::Server& Routes() { return *FServer; }

  // The most server threads at once (kDefaultWorkers unless set). A
  // kept-alive connection holds its thread until it goes idle, so a client
  // that keeps more connections than this waits for one to time out.
  // Threads are made only as connections need them. REQUIRES: before Start.
  static constexpr int kDefaultWorkers = 16;
  void SetWorkers(int workers);

  // Listens on the given port, or a free one for 0, and returns once the
  // accept loop runs. Throws std::runtime_error when it cannot listen.
  // REQUIRES: not started before.
  void Start(int port = 0);
  // Ends every Pause, then the server and its threads. Does nothing more
  // when called again or before Start.
  void Stop();
  // Waits ms milliseconds, or until Stop begins.
  void Pause(int ms);

  int Port() const { return FPort; }  // 0 before Start
  std::string Host() const;           // "127.0.0.1:<port>"
  std::string BaseURL() const;        // "http://127.0.0.1:<port>"

 private:
  const std::unique_ptr<httplib::Server> FServer;
  std::thread FThread;
  int FPort = 0;
  int FWorkers = kDefaultWorkers;

  std::mutex FLock;
  std::condition_variable FStopped;
  bool FStopping = false;  // guarded by FLock
};

}  // namespace fakeservice
