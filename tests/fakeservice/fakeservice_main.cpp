// The stand-in as a program, for local runs: serves the SOAP operations on
// 127.0.0.1 until it is ended (Ctrl-C). With --data DIR it answers from an
// account kept in DIR, seeded with one user (--login, --password; the
// defaults are printed at start); without it, with sample replies. With
// --update the account offers the program's update VERSION, its archive
// read from FILE.
// The account is kept in DIR when the program ends (SIGINT, SIGTERM) and
// taken back by the next start on DIR.
// With --demo an empty account gets a few folders and files. The program's
// reachability check and server-side settings page answer on the same port.
//   fakeservice [--port N] [--data DIR] [--login L] [--password P] [--workers N] [--update VERSION FILE] [--demo]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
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
  bool demo = false;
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
    } else if (!std::strcmp(argv[i], "--demo")) {
      demo = true;
    } else if (!std::strcmp(argv[i], "--workers") && i + 1 < argc) {
      workers = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--update") && i + 2 < argc) {
      updateVersion = argv[++i];
      updateArchive = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: fakeservice [--port N] [--data DIR] [--login L] [--password P] [--workers N]"
                   " [--update VERSION FILE] [--demo]\n");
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
    // The account of an earlier run on this folder, when one was kept.
    if (account->Load()) std::fprintf(stderr, "account kept in %s\n", data.c_str());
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
    if (demo && account->Children(account->RootId()).empty()) {
      const int64_t docs = account->AddFolder(account->RootId(), "Documents");
      account->AddFile(docs, "welcome.txt", "Welcome to the demonstration account.\n");
      account->AddFile(docs, "notes.md", "# Notes\n\n- files added here reach the synchronised folder\n");
      const int64_t photos = account->AddFolder(account->RootId(), "Photos");
      account->AddFile(photos, "readme.txt", "Pictures go here.\n");
      account->AddFile(account->RootId(), "hello.txt", "Hello from the stand-in.\n");
    }
  } else if (!updateVersion.empty()) {
    std::fprintf(stderr, "--update needs --data\n");
    return 2;
  }
  service.AddGet("/dev/ping.jsp", [](const std::string&) { return std::make_pair(200, std::string("PONG")); });
  service.AddGet("/dev/desktopapi.jsp", [](const std::string&) { return std::make_pair(200, std::string()); });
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
  if (account) account->Save();
  return 0;
}
