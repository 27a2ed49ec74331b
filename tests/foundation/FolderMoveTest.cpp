// Moving the synchronised folder as a whole: within a file system by one
// rename; across file systems (the platform's rename made to answer EXDEV)
// by a copy that is checked before the original goes. A bad copy leaves the
// original whole and nothing at the target.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/uLocalProc.h"
#include "platform/FileMove.h"
#include "tests/support/RuntimeFixture.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A small synchronised folder: files at two levels, an empty folder, a link.
void MakeTree(const fs::path& root) {
  Write(root / "a.txt", "alpha");
  Write(root / "docs" / "b.bin", std::string(200000, 'b'));
  fs::create_directories(root / "empty");
  fs::create_symlink("a.txt", root / "link");
}

void ExpectTree(const fs::path& root) {
  EXPECT_EQ("alpha", Read(root / "a.txt"));
  EXPECT_EQ(std::string(200000, 'b'), Read(root / "docs" / "b.bin"));
  EXPECT_TRUE(fs::is_directory(root / "empty"));
  EXPECT_EQ(fs::path("a.txt"), fs::read_symlink(root / "link"));
}

size_t Entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

class FolderMoveTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    from = FHome.Path() / "old" / "Brelvo";
    fs::create_directories(FHome.Path() / "new");
    to = FHome.Path() / "new" / "Brelvo";
    MakeTree(from);
  }
  void TearDown() override {
    platform::TEST_SetMoveFaults(nullptr, nullptr);
    RuntimeFixture::TearDown();
  }
  // The first rename of the original says "another file system".
  void CrossDevice() {
    const std::string original = from.string();
    platform::TEST_SetMoveFaults([original](const std::string& a, const std::string&) {
      return a == original ? EXDEV : 0;
    }, nullptr);
  }
  fs::path from, to;
};

TEST_F(FolderMoveTest, WithinOneFileSystemTheFolderIsRenamed) {
  struct stat before {};
  ASSERT_EQ(0, ::stat(from.c_str(), &before));
  EXPECT_EQ("", TLocalProc::MyMoveDir3(from.string(), to.string()));
  struct stat after {};
  ASSERT_EQ(0, ::stat(to.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(fs::exists(from));
  ExpectTree(to);
}

TEST_F(FolderMoveTest, AcrossFileSystemsTheCheckedCopyReplacesTheOriginal) {
  CrossDevice();
  EXPECT_EQ("", TLocalProc::MyMoveDir3(from.string(), to.string()));
  ExpectTree(to);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(1u, Entries(to.parent_path()));  // no temporary copy left
}

TEST_F(FolderMoveTest, ACopyThatDiffersIsDroppedAndTheOriginalStaysWhole) {
  // Each way the copy can go wrong: a changed byte, a shorter file, a file
  // missing, one too many.
  const struct {
    const char* what;
    void (*spoil)(const fs::path& copy);
  } cases[] = {
      {"a changed byte", [](const fs::path& c) { Write(c / "docs" / "b.bin", std::string(199999, 'b') + "x"); }},
      {"a shorter file", [](const fs::path& c) { Write(c / "a.txt", "alph"); }},
      {"a missing file", [](const fs::path& c) { fs::remove(c / "a.txt"); }},
      {"an extra file", [](const fs::path& c) { Write(c / "empty" / "stray", "?"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = from.string();
    platform::TEST_SetMoveFaults([original](const std::string& a, const std::string&) { return a == original ? EXDEV : 0; },
                                 [spoil = c.spoil](const std::string& copy) { spoil(copy); });
    EXPECT_NE("", TLocalProc::MyMoveDir3(from.string(), to.string()));
    ExpectTree(from);
    EXPECT_FALSE(fs::exists(to));
    EXPECT_EQ(0u, Entries(to.parent_path()));
  }
}

}  // namespace
