// Names the web site lets a user give, coming from the service while the
// client runs: each is mended or refused once, with one log line naming the
// item and the reason, and nothing else waits behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/SyncFixture.h"

namespace fs = std::filesystem;

namespace {

class ServiceNamesTest : public SyncFixture {
 protected:
  // The log lines that hold every one of the parts.
  std::vector<std::string> LinesWith(const std::vector<std::string>& parts) {
    std::vector<std::string> found;
    for (const std::string& line : LogLines()) {
      bool all = true;
      for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
      if (all) found.push_back(line);
    }
    return found;
  }
};

TEST_F(ServiceNamesTest, NamesNoDiskTakesAreRefusedOnceAndTheRestComesDown) {
  Start();
  const int64_t root = Service().RootId();
  Service().AddFolder(root, ".");
  Service().AddFile(root, "..", "dot dot");
  Service().AddFile(root, "after.txt", "after");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("after", ReadLocal("after.txt"));
  EXPECT_EQ(1u, LinesWith({"\"..\"", "not allowed"}).size());
  // Nothing is tried again.
  Service().AddFile(root, "later.txt", "later");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("later", ReadLocal("later.txt"));
  EXPECT_EQ(1u, LinesWith({"\"..\"", "not allowed"}).size());
  EXPECT_EQ(1u, LinesWith({"\".\"", "not allowed"}).size());
}

TEST_F(ServiceNamesTest, MendedNamesTakeTheNextFreeNameAndKeepTheirContent) {
  Start();
  const int64_t root = Service().RootId();
  struct TCase {
    std::string name;    // on the service
    std::string mended;  // here, and then on the service
  } const cases[] = {
      {"x/y", "x_y"},
      {"a/b", "a_b"},
      {"a\\b", "a_b (2)"},
      {"line\nbreak", "line_break"},
      {"colour\x1b[31m", "colour_[31m"},
  };
  for (const TCase& c : cases) {
    const int64_t id = Service().AddFolder(root, c.name);
    Service().AddFile(id, "in.txt", "inside " + c.mended);
  }
  ASSERT_TRUE(RunUntilIdle());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mended);
    EXPECT_EQ("inside " + c.mended, ReadLocal(c.mended + "/in.txt"));
  }
  EXPECT_TRUE(TreesMatch());
  // The name of the program's own folder of temporary files (a hidden name,
  // which the trees leave out).
  const int64_t own = Service().AddFolder(root, ".qvz");
  Service().AddFile(own, "in.txt", "not a temporary file");
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("not a temporary file", ReadLocal(".qvz (2)/in.txt"));
  EXPECT_EQ(own, RemoteId(".qvz (2)"));
  EXPECT_FALSE(fs::exists(LocalPath(".qvz/in.txt")));
  EXPECT_EQ(1u, LinesWith({"\"line\\x0abreak\"", "taken as \"line_break\""}).size());
}

TEST_F(ServiceNamesTest, AWebRenameToADotNameKeepsTheOldNameOnBothSides) {
  const int64_t file = SeedFile("kept.txt", "kept");
  const int64_t folder = SeedFolder("dir");
  Start();
  ASSERT_TRUE(Service().Rename(file, "."));
  ASSERT_TRUE(Service().Rename(folder, ".."));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ("kept", ReadLocal("kept.txt"));
  EXPECT_TRUE(fs::is_directory(LocalPath("dir")));
  EXPECT_TRUE(TreesMatch());
  EXPECT_EQ(1u, LinesWith({"\".\"", "not allowed"}).size());
}

}  // namespace
