// The runtime fixture with the desktop's folders (XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME) inside its temporary home, so no test
// touches the real home's autostart entries, bookmarks, trash or pictures.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RuntimeFixture.h"

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The file's inode: a file replaced through a rename gets a new one, so an
// unchanged inode shows that nothing was written.
inline ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class DesktopFixture : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    for (auto [name, sub] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                             std::pair{"XDG_CACHE_HOME", ".cache"}}) {
      const char* old = std::getenv(name);
      FOldEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, (FHome.Path() / sub).c_str(), 1);
    }
    std::filesystem::create_directories(FDataDir);
  }

  void TearDown() override {
    for (const auto& [name, value] : FOldEnv) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    RuntimeFixture::TearDown();
  }

  std::string Config() const { return (FHome.Path() / ".config").string(); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FOldEnv;
};
