/*
 * Runs two sync clients as child processes against one service living in the calling process, and
 * decides when the folders and the service's tree agree. Start launches a client with pipes on its
 * stdin and stdout, and from then on both sides talk in lines: "ready", a numbered "idle" question
 * echoed as its answer, "stop" and "stopped". Each answer comes through ReadLine and its buffer,
 * which outlives single calls. Converge builds on the idle questions and compares trees between
 * them. The free functions make repeatable file contents, write and change files the way different
 * programs do, and look for temporary files left behind.
 */
#include "tests/torture/TwoClients.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "foundation/uMyProc.h"
#include "tests/fakeservice/FakeUsers.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace torture {

// An xorshift generator reduced to lower-case letters: the same seed gives the same bytes, and a
// shorter size gives a prefix of a longer one. The + 1 lets seed 0 start from state 1, since state
// 0 would stay 0 through all the shifts.
std::string Content(uint64_t seed, size_t size) {
  std::string s(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>('a' + x % 26);
  }
  return s;
}

std::string Md5Of(const std::string& content) { return fakeservice::Md5Hex(content); }

// A file that cannot be opened reads as an empty string, so the result alone does not tell a
// missing file from an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closed before the state is tested, because buffered bytes may reach the file only here and a
  // failure then sets the stream's fail bit.
  out.close();
  return static_cast<bool>(out);
}

// O_EXCL makes this fail when the path already exists, so a file that arrived there meanwhile is
// never overwritten. A write failing half-way leaves the partial file in place.
bool CreateNewFile(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    ok = n > 0;
    done += ok ? static_cast<size_t>(n) : 0;
  }
  // close stands first so that the descriptor is released even when a write failed.
  return ::close(fd) == 0 && ok;
}

// Edits the existing file without replacing it. From "abc", "abcde" appends "de", "ab" only
// truncates to 2 bytes, and "xyz" or an unchanged "abc" is rewritten from the start and cut to
// length. The change function may run twice, so it must depend on nothing but its argument. On
// success old holds the bytes the change was based on, and content what was written.
bool ChangeFileInPlace(const std::string& path, const std::function<std::string(const std::string&)>& change,
                       std::string& old, std::string& content) {
  // Worked out before the file is opened, so that it stays open for as
  // short a time as a program's save takes.
  const std::string before = ReadFile(path);
  content = change(before);
  auto appends = [&](const std::string& to) {
    return content.size() > to.size() && content.compare(0, to.size(), to) == 0;
  };
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (appends(before) ? O_APPEND : 0));
  if (fd < 0) return false;
  old.clear();
  char buf[65536];
  for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(old.size()))) > 0;)
    old.append(buf, static_cast<size_t>(n));
  // The file may have changed between the first read and the open; the change is then worked out
  // again from what the open descriptor shows, so that the other writer's bytes are not undone.
  if (old != before) content = change(old);
  // Writes content from `from` on: appended, or at the same offset.
  auto write = [&](size_t from) {
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag chosen at the open came from the first read and may no longer fit. Left on, it
    // would send a rewrite from offset 0 to the end of the file.
    const int want = appends(old) ? flags | O_APPEND : flags & ~O_APPEND;
    if (flags < 0 || (want != flags && ::fcntl(fd, F_SETFL, want) != 0)) return false;
    // Under O_APPEND the kernel writes at the file's end whatever the offset.
    for (size_t done = from; done < content.size();) {
      const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  bool ok = false;
  if (appends(old))
    ok = write(old.size());
  else if (content.size() < old.size() && old.compare(0, content.size(), content) == 0)
    ok = ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
  else
    ok = write(0) && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
  return ::close(fd) == 0 && ok;
}

// Returns one indented line for each leftover, or an empty string when there is none. In the sync
// folder only names recognised as temporary count; in the state's temp folder every entry that is
// not a directory does.
std::string Leftovers(const TClientProcess& c) {
  std::string found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(c.Folder(), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (it->is_directory(ec)) continue;
    const std::string path = it->path().string();
    const std::string name = it->path().filename().string();
    // Exempt only directly in the sync folder; the same name deeper down goes through the check
    // below.
    if (name == "100GB Storage.url" && it->path().parent_path() == c.Folder()) continue;
    if (TMyProc::CheckIfTempFile(name, TMyProc::MyExtractFileDir(path))) found += "  " + path + "\n";
  }
  for (const auto& e : fs::recursive_directory_iterator(c.State() + "/.Brelvo/temp", ec))
    if (!e.is_directory()) found += "  " + e.path().string() + "\n";
  return found;
}

// ---- TClientProcess

TClientProcess::TClientProcess(std::string name, std::string state, std::string folder, std::string computer)
    : FName(std::move(name)), FState(std::move(state)), FFolder(std::move(folder)), FComputer(std::move(computer)) {
  // Start opens client.err in this directory, so it has to exist before the first launch.
  fs::create_directories(FState);
}

TClientProcess::~TClientProcess() { Kill(); }

// Ends a previous run first, then returns true only once the new process has printed "ready", for
// which it has 60 seconds. State and folder stay the same from run to run, so a restarted client
// finds what the killed one left.
bool TClientProcess::Start(int port, std::string* why) {
#ifndef SYNC_TEST_CLIENT
  (void)port;
  if (why) *why = "the sync client program is not built";
  return false;
#else
  Kill();
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of the other client too, which would otherwise hold
  // this one's stdin open. The copies dup2 makes at 0 and 1 do not carry the flag and survive the
  // exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
  const std::vector<std::string> args{SYNC_TEST_CLIENT,     "--state",    FState,   "--folder",
                                      FFolder,              "--port",     std::to_string(port),
                                      "--login",            kLogin,       "--password",
                                      kPassword,            "--computer", FComputer,
                                      "--read-timeout-ms",  std::to_string(kReadTimeoutMs)};
  const std::string errPath = FState + "/client.err";
  FPid = ::fork();
  if (FPid < 0) return false;
  if (FPid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // Appended to, so the messages of a killed run are still there after a restart.
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0) ::dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  FIn = in[1];
  FOut = out[0];
  // Lines left over from the previous process must not be read as answers of this one.
  FBuffer.clear();
  std::string line;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (ReadLine(line, deadline))
    if (line == "ready") return true;
  // Gathered before Kill, which resets the process id that both reports depend on.
  if (why) *why = FName + " did not come up\n" + Diagnostics() + Stacks();
  Kill();
  return false;
#endif
}

// Waits for the process to be gone before returning, so a restart never overlaps the old run.
// Calling it again, or on a client never started, does nothing.
void TClientProcess::Kill() {
  // The test matters beyond saving a call: kill with process id 0 would signal the caller's own
  // process group.
  if (FPid > 0) {
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = 0;
  }
  if (FIn >= 0) ::close(FIn);
  if (FOut >= 0) ::close(FOut);
  FIn = FOut = -1;
}

// The orderly end: up to 40 seconds for "stopped", then up to 10 for the exit. Kill closes the
// pipes afterwards and ends a client that did not leave in time.
void TClientProcess::Stop() {
  if (FPid <= 0) return;
  const std::string stop = "stop\n";
  if (::write(FIn, stop.data(), stop.size()) == static_cast<ssize_t>(stop.size())) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    while (ReadLine(line, deadline))
      if (line == "stopped") break;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end && ::waitpid(FPid, nullptr, WNOHANG) == 0)
      ::poll(nullptr, 0, 20);  // the child's exit is not an event we can wait on with a bound otherwise
  }
  Kill();
}

// Takes one line without its newline and keeps the rest: after reading "ready\nidle 1\n" the first
// call gives "ready", the next "idle 1" from the buffer. Buffered lines are looked at before the
// clock, so they are returned even past the deadline.
bool TClientProcess::ReadLine(std::string& line, Clock::time_point deadline) {
  for (;;) {
    const size_t nl = FBuffer.find('\n');
    if (nl != std::string::npos) {
      line = FBuffer.substr(0, nl);
      FBuffer.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || FOut < 0) return false;
    pollfd p{FOut, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the deadline is checked; waits are
    // cut into slices of at most a second.
    if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000))) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(FOut, buf, sizeof buf);
    if (n <= 0) return false;  // the client ended
    FBuffer.append(buf, static_cast<size_t>(n));
  }
}

bool TClientProcess::WaitIdle(std::chrono::milliseconds bound) {
  if (FPid <= 0) return false;
  // The number ties an answer to its question. If question 4 timed out, its late "idle 4" is
  // skipped while waiting for "idle 5". The count is not reset by a restart.
  const std::string ask = "idle " + std::to_string(++FAsked);
  const std::string line = ask + "\n";
  if (::write(FIn, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  const auto deadline = Clock::now() + bound;
  std::string answer;
  while (ReadLine(answer, deadline))
    if (answer == ask) return true;
  return false;
}

// Attaching a debugger is slow, so this yields nothing unless the environment variable is set.
std::string TClientProcess::Stacks() const {
  if (FPid <= 0 || !std::getenv("BRELVO_TORTURE_STACKS")) return {};
  const std::string cmd = "gdb -p " + std::to_string(FPid) +
                          " -batch -ex 'thread apply all bt 30' 2>/dev/null | grep -E '^(Thread|#)'";
  std::string out = "\n---- " + FName + " threads:\n";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Reports how the client ended, if it did, and the tails of its two logs. Status 127 is what the
// child in Start exits with when execv fails.
std::string TClientProcess::Diagnostics() {
  std::string ended;
  int status = 0;
  if (FPid > 0 && ::waitpid(FPid, &status, WNOHANG) == FPid) {
    ended = WIFSIGNALED(status) ? "---- " + FName + " ended by signal " + std::to_string(WTERMSIG(status)) + "\n"
                                : "---- " + FName + " ended with status " + std::to_string(WEXITSTATUS(status)) + "\n";
    // waitpid has collected the child, so the system may give its number to another process; Kill
    // must not signal it any more. The ending is therefore reported only once.
    FPid = 0;
  }
  std::string log = ReadFile(FState + "/.Brelvo/errors.log");
  if (log.size() > 6000) log = "..." + log.substr(log.size() - 6000);
  std::string err = ReadFile(FState + "/client.err");
  if (err.size() > 3000) err = "..." + err.substr(err.size() - 3000);
  return ended + "---- " + FName + " errors.log:\n" + log + "---- " + FName + " stderr:\n" + err;
}

// ---- TTwoClients

TTwoClients::TTwoClients() : FHomePath(FHome.Str()) {
  FAccount = std::make_unique<fakeservice::TFakeAccount>(FHomePath + "/stand-in", kLogin, kPassword);
  FAccount->Attach(FSoap);
  // The clients check the connection with these when a call fails.
  FSoap.AddGet("/dev/ping.jsp", [](const std::string&) { return std::make_pair(200, std::string("PONG")); });
  FSoap.AddGet("/dev/desktopapi.jsp", [](const std::string&) { return std::make_pair(200, std::string()); });
  FA = std::make_unique<TClientProcess>("A", FHomePath + "/a", FHomePath + "/a/Sync", "pc-a");
  FB = std::make_unique<TClientProcess>("B", FHomePath + "/b", FHomePath + "/b/Sync", "pc-b");
}

TTwoClients::~TTwoClients() {
  // The clients are killed before the service stops, so neither is left running without it.
  FA.reset();
  FB.reset();
  FSoap.Stop();
}

bool TTwoClients::Start(bool both, std::string* why) {
  // The service comes first because the clients are given its port.
  FSoap.Start();
  if (!FA->Start(FSoap.Port(), why)) return false;
  if (both && !FB->Start(FSoap.Port(), why)) return false;
  return true;
}

bool TTwoClients::Restart(TClientProcess& c, std::string* why) { return c.Start(FSoap.Port(), why); }

void TTwoClients::ClearFaults() {
  FSoap.ClearReplies();
  FSoap.SetDownloadFault(fakeservice::TDownloadFault{});
  // Queued segment faults are used up by the next posts; none is queued
  // beyond the few a fault sets.
  for (int n = 1; n <= 8; ++n) FAccount->SetSegmentFault(n, fakeservice::TFakeAccount::TSegmentFault{});
}

synctest::TTree TTwoClients::ServiceTree() const { return synctest::ServiceTree(*FAccount, FAccount->RootId()); }

bool TTwoClients::WaitIdle(TClientProcess& c, std::chrono::milliseconds bound) { return c.WaitIdle(bound); }

// Succeeds after two rounds in a row in which every running client answered idle and its folder
// matched the service. One round is not enough: the clients are asked one after the other, and the
// first may get new work while the second is awaited. A client that is not running is left out.
bool TTwoClients::Converge(std::chrono::milliseconds bound, std::string* why) {
  const auto deadline = Clock::now() + bound;
  int alike = 0;
  std::string last;
  while (Clock::now() < deadline) {
    auto left = [&] {
      // At least 1 ms, so that a wait begun as the deadline passes still gets a positive bound.
      return std::max(std::chrono::milliseconds(1),
                      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    bool idle = true;
    for (TClientProcess* c : {FA.get(), FB.get()})
      if (idle && c->Running() && !WaitIdle(*c, left())) {
        idle = false;
        // A client that was idle before with the trees different: the time
        // ran out on the difference, which tells more than the last wait.
        last = last.empty() ? c->Name() + " did not become idle" + c->Stacks()
                            : "the trees stayed different with the clients idle until the time ran out (it ran out "
                                  "while waiting for " + c->Name() + "):\n" + last +
                                  c->Stacks();
      }
    if (!idle) break;
    const synctest::TTree service = ServiceTree();
    std::string diff;
    // Each folder is compared with the service rather than with the other client; if both match
    // it, they match each other.
    for (TClientProcess* c : {FA.get(), FB.get()})
      if (c->Running()) diff += synctest::TreeDiff(synctest::LocalTree(c->Folder()), c->Name(), service, "service");
    if (diff.empty()) {
      if (++alike == 2) return true;
    } else {
      diff += "service history:";
      // Each entry reads id:operation/item@computer, as in "12:3/45@" and the computer; the item
      // is the file's id, or the folder's when the file id is 0.
      for (const auto& r : FAccount->History())
        diff += " " + std::to_string(r.Id) + ":" + std::to_string(r.Operation) + "/" +
                std::to_string(r.FileId ? r.FileId : r.DirId) + "@" + r.CompId;
      diff += "\n";
      alike = 0;
      last = diff;
    }
  }
  if (why) *why = last.empty() ? "no client became idle" : last;
  return false;
}

}  // namespace torture
