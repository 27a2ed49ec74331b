// The application's main block.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"

namespace fs = std::filesystem;

namespace {
std::string ExecutablePath() {
  // The error_code form doesn't throw; on failure the start line in the log just ends after "Run
  // Brelvo ".
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An unset and an empty HOME take the same fallback, which makes the data folder /tmp/.Brelvo.
  return home && *home ? home : "/tmp";
}
}  // namespace

int main() {
  platform::InitMainThread();
  TLog::CreateGlobal();
  SetGlobalDesktop(std::make_unique<TDesktop>());

  Desktop().Path.userDir = (fs::path(HomeFolder()) / ".Brelvo").string();
  std::error_code ec;
  fs::create_directories(Desktop().Path.userDir, ec);
  // replace drops the mode the folder had, so one left from an earlier run also becomes 0700. A
  // failure lands in ec and the start goes on.
  fs::permissions(Desktop().Path.userDir, fs::perms::owner_all, fs::perm_options::replace, ec);
  Log().SetLogFileName((fs::path(Desktop().Path.userDir) / "errors.log").string());
  Log().Clear(true);
  TLog::AddText("Run Brelvo " + ExecutablePath(), "<no>", false);

  // Orderly exit: stop flag, then the log writes what is queued.
  Desktop().stopProcess = true;
  TLog::FreeGlobal();
  FreeGlobalDesktop();
  platform::ShutdownMainQueue();
  return 0;
}
