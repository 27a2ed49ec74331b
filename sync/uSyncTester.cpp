/*
 * Lets an outside driver steer the program through files in one folder. StartSyncTester checks the
 * folder, then creates a sender of event files and a polling thread; a polling cycle takes at most
 * one command file, deletes it, logs it masked and runs the handler on the main thread. Events go
 * the other way: SendEvent writes a new file per text, but only while the driver's pid file
 * exists. Both objects sit in globals under one lock, and StopSyncTester ends the thread before
 * the sender writes its closing event.
 */
#include "sync/uSyncTester.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/MainThread.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPidFile = "SyncTester.pid";

// A new GUID's text without braces, "-" replaced by "_".
std::string NewEventName() {
  // The generator is shared by all callers and is not thread-safe itself, so both draws happen
  // under the lock.
  static std::mutex lock;
  static std::mt19937_64 gen{std::random_device{}()};
  uint64_t a, b;
  {
    std::lock_guard<std::mutex> g(lock);
    a = gen();
    b = gen();
  }
  a = (a & ~0xF000ull) | 0x4000ull;  // version 4
  // The top two bits become 10, the GUID variant, so a fourth group of FFFF turns into BFFF.
  b = (b & ~(3ull << 62)) | (2ull << 62);
  char text[40];
  std::snprintf(text, sizeof text, "%08X_%04X_%04X_%04X_%012llX", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return std::string(text) + ".event";
}

// GMonitor also tells whether the hook is on: a start while it is set changes nothing.
std::mutex GHookLock;
std::unique_ptr<TSyncTester> GTester;            // guarded by GHookLock
std::unique_ptr<TSyncTesterMonitor> GMonitor;    // guarded by GHookLock

}  // namespace

bool PrepareSyncTesterFolder(const std::string& folder) {
  std::error_code ec;
  // The error is ignored because a missing parent makes the next step fail, and that failure is
  // logged.
  fs::create_directories(fs::path(folder).parent_path(), ec);
  // EEXIST is accepted since the check below judges an existing folder as strictly as a new one.
  if (const int err = platform::MakeDirectory(folder, 0700); err != 0 && err != EEXIST) {
    TLog::AddText("Automation folder cannot be made: " + folder, "TSyncTester.Create");
    return false;
  }
  if (!platform::IsOwnClosedFolder(folder)) {
    TLog::AddText("Automation folder is not this user's own closed folder: " + folder, "TSyncTester.Create");
    return false;
  }
  return true;
}

std::string MaskedCommand(const std::string& command) {
  std::string out;
  size_t i = 0;
  // Separators are copied through, so "a=1;Password=x=y|b" becomes "a=1;Password=***|b": the name
  // is compared in lower case and the first "=" ends it. With "<=" a trailing separator yields one
  // last empty item, and i then passes the end.
  while (i <= command.size()) {
    const size_t end = std::min(command.find_first_of(";|", i), command.size());
    std::string item = command.substr(i, end - i);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) {
      std::string name = item.substr(0, eq);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name.find("password") != std::string::npos) item = item.substr(0, eq + 1) + "***";
    }
    out += item;
    if (end < command.size()) out += command[end];
    i = end + 1;
  }
  return out;
}

// ---- TSyncTester

TSyncTester::TSyncTester(std::string folder) : FEventFolder(std::move(folder)) {}

TSyncTester::~TSyncTester() {
  // An exception must not leave a destructor, and SendEvent throws when the file cannot be
  // written.
  try {
    SendEvent("STATUS_APP_CLOSE");
  } catch (...) {
    TLog::AddCurrentException("TSyncTester.Destroy");
  }
}

bool TSyncTester::IsRuning() const {
  std::error_code ec;
  return fs::is_directory(FEventFolder, ec) && fs::exists(TMyProc::ToPath(FEventFolder, kPidFile), ec);
}

void TSyncTester::SendEvent(const std::string& text) {
  if (!IsRuning()) return;
  const std::string path = TMyProc::ToPath(FEventFolder, NewEventName());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f.flush()) throw TLocalException("Can't write the event file", path);
}

// ---- TSyncTesterMonitor

TSyncTesterMonitor::TSyncTesterMonitor(std::string folder, TCommandHandler onCommand)
    : FSTFolderName(std::move(folder)), FOnCommand(std::move(onCommand)) {}

TSyncTesterMonitor::~TSyncTesterMonitor() = default;

bool TSyncTesterMonitor::HandleOne() {
  std::error_code ec;
  std::string found;
  // Directory order is unspecified, so commands waiting together may run in any order.
  for (const auto& e : fs::directory_iterator(FSTFolderName, ec)) {
    if (e.path().extension() == ".cmd" && e.is_regular_file(ec)) {
      found = e.path().string();
      break;
    }
  }
  if (found.empty()) return false;
  std::string command;
  {
    std::ifstream f(found, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    command = text.str();
  }
  fs::remove(found, ec);  // also when it could not be read
  TLog::AddText("Command: " + MaskedCommand(command), "TSyncTesterMonitor.Execute");
  // The file is already gone here, so a handler that throws does not get the same command again.
  // Capturing by reference works because Synchronize waits for the call.
  if (FOnCommand) platform::Synchronize([&] { FOnCommand(command); });
  return true;
}

void TSyncTesterMonitor::Execute() {
  NameThreadForDebugging("TSyncTesterMonitor");
  try {
    while (!Terminated()) {
      try {
        HandleOne();
      } catch (const TEmptyException&) {
        throw;
      } catch (...) {
        TLog::AddCurrentException("TSyncTesterMonitor.Execute(1)");
      }
      // The pause of about half a second is cut into 50 ms steps so that Terminate is noticed
      // quickly.
      for (int i = 0; i < 10 && !Terminated(); ++i) platform::Sleeper().SleepMs(50);
    }
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TSyncTesterMonitor.Execute");
  }
}

void StartSyncTester(const std::string& folder, TSyncTesterMonitor::TCommandHandler onCommand) {
  if (!PrepareSyncTesterFolder(folder)) return;
  std::lock_guard<std::mutex> g(GHookLock);
  if (GMonitor) return;
  GTester = std::make_unique<TSyncTester>(folder);
  GMonitor = std::make_unique<TSyncTesterMonitor>(folder, std::move(onCommand));
  GMonitor->Start();
}

void StopSyncTester() {
  std::unique_ptr<TSyncTesterMonitor> monitor;
  std::unique_ptr<TSyncTester> tester;
  {
    // The lock covers only the move; waiting for the thread under it would block other callers for
    // as long as a command runs.
    std::lock_guard<std::mutex> g(GHookLock);
    monitor = std::move(GMonitor);
    tester = std::move(GTester);
  }
  if (monitor) {
    monitor->Terminate();
    monitor->WaitFor();
  }
}
