// Test fixture that builds up the run-long objects in a fresh temporary
// home folder and tears them down again.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed at the end.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string Str() const { return FPath.string(); }

 private:
  std::filesystem::path FPath;
};

// How many of the lines contain part.
size_t CountLinesWith(const std::vector<std::string>& lines, const std::string& part);

// HOME points into a temporary folder; the application state, the main-thread
// queue and the log exist; the data folder is "<home>/.Brelvo".
class RuntimeFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens "errors.log" in the data folder as the log file.
  std::string OpenLog();
  // Waits for the writer and returns the lines of the log file.
  std::vector<std::string> LogLines();

  TTempDir FHome;
  std::string FDataDir;
  std::string FOldHome;
};
