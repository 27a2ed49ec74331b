// The stand-in as a program, for local runs: serves the SOAP operations with
// sample replies on 127.0.0.1 until it is ended (Ctrl-C).
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "tests/fakeservice/FakeService.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server threads inherit the mask
  fakeservice::TFakeService service;
  service.SetGzip(true);
  service.Start();
  std::printf("%s\n", service.SoapURL().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  service.Stop();
  return 0;
}
