/*
 * Sets up and dismantles the process-wide state a test runs on: a temporary home folder, the
 * main-thread queue, the global log, the runtime objects and the desktop. SetUp redirects HOME
 * before it creates the rest, and TearDown restores the old value last. LogLines reads whatever
 * file the log names at that moment, which OpenLog sets.
 */
#include "tests/support/RuntimeFixture.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  std::random_device rd;
  for (;;) {
    auto p = fs::temp_directory_path() / ("brelvo-test-" + std::to_string(rd()));
    std::error_code ec;
    // create_directory also returns false when the name already exists, so only a folder made here
    // is taken. That lets the destructor remove the whole tree without touching another run's
    // folder.
    if (fs::create_directory(p, ec)) {
      FPath = p;
      break;
    }
  }
}

TTempDir::~TTempDir() {
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

void RuntimeFixture::SetUp() {
  const char* home = std::getenv("HOME");
  FOldHome = home ? home : "";
  setenv("HOME", FHome.Str().c_str(), 1);
  platform::InitMainThread();
  TLog::TEST_SetEcho(std::getenv("BRELVO_TEST_ECHO") != nullptr);
  TLog::CreateGlobal();
  RuntimeStart();
  SetGlobalDesktop(std::make_unique<TDesktop>());
  FDataDir = (FHome.Path() / ".Brelvo").string();
  Desktop().Path.userDir = FDataDir;
}

void RuntimeFixture::TearDown() {
  TLog::FreeGlobal();
  RuntimeTerminate();
  FreeGlobalSync();
  platform::ShutdownMainQueue();
  setenv("HOME", FOldHome.c_str(), 1);
}

std::string RuntimeFixture::OpenLog() {
  std::string name = FDataDir + "/errors.log";
  Log().SetLogFileName(name);
  return name;
}

std::vector<std::string> RuntimeFixture::LogLines() {
  EXPECT_TRUE(Log().TEST_WaitIdle());
  std::vector<std::string> lines;
  std::ifstream in(Log().LogFileName());
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

size_t CountLinesWith(const std::vector<std::string>& lines, const std::string& part) {
  size_t n = 0;
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) ++n;
  return n;
}
