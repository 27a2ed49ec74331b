#include "tests/fakeservice/LoopbackServer.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace fakeservice {

TLoopbackServer::TLoopbackServer() : FServer(std::make_unique<httplib::Server>()) {
  // A kept-alive connection holds its thread until it goes idle: with the
  // library's default of one thread per core, clients that keep more
  // connections than that wait for idle ones to time out.
  FServer->new_task_queue = [] { return new httplib::ThreadPool(256); };
}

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
