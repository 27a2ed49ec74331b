// The stand-in as a program, for local runs: serves the SOAP operations on
// 127.0.0.1 until it is ended (Ctrl-C). With --data DIR it answers from an
// account kept in DIR, seeded with one user (--login, --password; the
// defaults are printed at start); without it, with sample replies. With
// --update the account offers the program's update VERSION, its archive
// read from FILE.
//   fakeservice [--port N] [--data DIR] [--login L] [--password P] [--update VERSION FILE]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"

int main(int argc, char** argv) {
  int port = 0;
  std::string data;
  std::string login = fakeservice::kDefaultLogin;
  std::string password = fakeservice::kDefaultPassword;
  bool passwordGiven = false;
  std::string updateVersion, updateArchive;
  // The program serves a whole client: its pooled connections, its
  // transfers' kept-alive ones and the shell's.
  int workers = 64;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
      data = argv[++i];
    } else if (!std::strcmp(argv[i], "--login") && i + 1 < argc) {
      login = argv[++i];
    } else if (!std::strcmp(argv[i], "--password") && i + 1 < argc) {
      password = argv[++i];
      passwordGiven = true;
    } else if (!std::strcmp(argv[i], "--workers") && i + 1 < argc) {
      workers = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--update") && i + 2 < argc) {
      updateVersion = argv[++i];
      updateArchive = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: fakeservice [--port N] [--data DIR] [--login L] [--password P] [--workers N]"
                   " [--update VERSION FILE]\n");
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server threads inherit the mask
  fakeservice::TFakeService service;
  std::unique_ptr<fakeservice::TFakeAccount> account;
  if (!data.empty()) {
    account = std::make_unique<fakeservice::TFakeAccount>(data, login, password);
    account->Attach(service);
    // Only the documented demo password is shown; one given on the command
    // line stays where it was typed.
    std::fprintf(stderr, "account: %s, password: %s\n", login.c_str(),
                 passwordGiven ? "(as given)" : password.c_str());
    if (!updateVersion.empty()) {
      std::ifstream f(updateArchive, std::ios::binary);
      if (!f) {
        std::fprintf(stderr, "cannot read %s\n", updateArchive.c_str());
        return 1;
      }
      account->SetTool("MAC", "UPDATER_SYNC", updateVersion, std::string(std::istreambuf_iterator<char>(f), {}));
    }
  } else if (!updateVersion.empty()) {
    std::fprintf(stderr, "--update needs --data\n");
    return 2;
  }
  service.SetGzip(true);
  service.SetWorkers(workers);
  try {
    service.StartOn(port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%s\n", service.SoapURL().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  service.Stop();
  return 0;
}
