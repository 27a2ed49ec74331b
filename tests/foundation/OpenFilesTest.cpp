#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/OpenFiles.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

class OpenFilesTest : public RuntimeFixture {};

// A descriptor open for writing counts for the folders above its file
// only: not for a sibling folder whose name begins with the folder's, and
// not when it is open for reading.
TEST_F(OpenFilesTest, AFileOpenForWritingCountsWithinTheFoldersAboveIt) {
  const fs::path home = FHome.Path();
  fs::create_directories(home / "dir" / "sub");
  fs::create_directories(home / "dir2");
  const std::string file = (home / "dir" / "sub" / "a.txt").string();
  std::ofstream(file) << "x";
  struct TCase {
    int flags;
    const char* folder;
    bool within;
  };
  const TCase cases[] = {
      {O_WRONLY, "dir", true},      {O_RDWR, "dir/sub", true}, {O_WRONLY, "dir/", true},
      {O_WRONLY, "dir2", false},    {O_WRONLY, "di", false},   {O_RDONLY, "dir", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.flags == O_RDONLY ? " read" : " write"));
    const int fd = ::open(file.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.within, platform::IsFileOpenForWritingWithin((home / c.folder).string()));
    ::close(fd);
    EXPECT_FALSE(platform::IsFileOpenForWritingWithin((home / "dir").string()));
  }
}

}  // namespace
