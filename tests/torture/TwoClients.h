// Two sync clients on one stand-in account, each a child process
// (tests/torture/child/SyncClient_main.cpp) that can be killed and started
// again from its own state, and the stand-in in this process, where a test
// makes changes "from the web" and injects faults.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/SyncChecks.h"

namespace torture {

inline constexpr const char* kLogin = "ann@example.org";
inline constexpr const char* kPassword = "t0rture-Pa55";
// The client's read time-out of transfers: a stall longer than this is one
// the client gives up on.
inline constexpr int kReadTimeoutMs = 1500;

// One sync client run as a child process.
class TClientProcess {
 public:
  TClientProcess(std::string name, std::string state, std::string folder, std::string computer);
  ~TClientProcess();  // kills it
  TClientProcess(const TClientProcess&) = delete;
  TClientProcess& operator=(const TClientProcess&) = delete;

  const std::string& Name() const { return FName; }
  const std::string& Folder() const { return FFolder; }
  const std::string& State() const { return FState; }
  bool Running() const { return FPid > 0; }
  // Starts the client against the stand-in's port and waits until its
  // folder is set up; false (with the reason) when it did not come up.
  bool Start(int port, std::string* why = nullptr);
  // SIGKILL, then reaps it.
  void Kill();
  // Asks it to end cleanly; kills it when it does not within the bound.
  void Stop();
  // Asks whether it is idle and waits for the answer within the bound.
  bool WaitIdle(std::chrono::milliseconds bound);
  // Its log and its error output, for a failure's message.
  // The stacks of its threads, when BRELVO_TORTURE_STACKS is set (by hand,
  // with a debugger installed): what a client that stays busy waits for.
  std::string Stacks() const;
  std::string Diagnostics();  // also reaps it when it ended

 private:
  bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline);

  std::string FName, FState, FFolder, FComputer;
  pid_t FPid = 0;
  int FIn = -1, FOut = -1;  // its standard input and output
  std::string FBuffer;
  int64_t FAsked = 0;
};

// The stand-in, with an account, and two clients A and B of it.
class TTwoClients {
 public:
  TTwoClients();
  ~TTwoClients();

  fakeservice::TFakeService& Soap() { return FSoap; }
  fakeservice::TFakeAccount& Account() { return *FAccount; }
  TClientProcess& A() { return *FA; }
  TClientProcess& B() { return *FB; }
  const std::string& Home() const { return FHomePath; }

  // Starts the stand-in and client A (and B when both): false when one
  // did not come up.
  bool Start(bool both, std::string* why);
  bool Restart(TClientProcess& c, std::string* why);

  // Stops every injected fault.
  void ClearFaults();

  synctest::TTree ServiceTree() const;
  // Runs the clients until each running one is idle and its tree equals
  // the service's, twice in a row, within the bound; otherwise false, and
  // why says what differed last.
  bool Converge(std::chrono::milliseconds bound, std::string* why);
  bool WaitIdle(TClientProcess& c, std::chrono::milliseconds bound);

 private:
  TTempDir FHome;
  std::string FHomePath;
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FAccount;
  std::unique_ptr<TClientProcess> FA, FB;
};

// Files the client keeps while it works that are still there, one a line:
// part files and temporary names in its folder, files in its temporary
// folder (the program's own shortcut in the folder is no leftover).
std::string Leftovers(const TClientProcess& c);

// Content of a given size from a seed, so that every version differs.
std::string Content(uint64_t seed, size_t size);
std::string Md5Of(const std::string& content);
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& content);
// Makes a new file; false when the name is taken (a file the client put
// there meanwhile is never overwritten: a user's creation asks first).
bool CreateNewFile(const std::string& path, const std::string& content);
// Changes an existing file in place through one open file, as a program
// does: `change` turns what the file holds into what it is to hold. More
// after the old content is appended (O_APPEND), a shorter start of it cuts
// the file, anything else is written over it. When the name meanwhile came
// to hold another file (the client put a download in place), the change is
// made to what the opened file holds. `old` and `content`: what the opened
// file held and holds now. False when it could not be opened or written.
bool ChangeFileInPlace(const std::string& path, const std::function<std::string(const std::string&)>& change,
                       std::string& old, std::string& content);

}  // namespace torture
