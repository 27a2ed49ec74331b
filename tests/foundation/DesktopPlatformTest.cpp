#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/AppPlatform.h"
#include "platform/Autostart.h"
#include "platform/Processes.h"
#include "tests/support/SecretsInChild.h"

namespace fs = std::filesystem;

TEST(Processes, TheListHoldsThisProcessUnderItsExecutableName) {
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  bool found = false;
  for (const auto& p : platform::ListProcesses())
    if (p.Pid == ::getpid()) {
      found = true;
      EXPECT_EQ(p.Name, self);
    }
  EXPECT_TRUE(found);
  EXPECT_FALSE(platform::IsOtherProcessRunning("no-such-program-brelvo"));
}

TEST(Processes, ACommandLineReachesTheProgramArgumentByArgument) {
  // No shell between: blanks and quotes arrive as they stand.
  EXPECT_EQ(platform::SpawnAndWait({"sh", "-c", "test \"$1\" = 'a b\"c'", "sh", "a b\"c"}), 0);
  EXPECT_EQ(platform::SpawnAndWait({"no-such-program-brelvo"}), -1);
}

// The program hides a password given on the command line as it starts and
// keeps it out of core files (checked in a child, which the marks stay with).
TEST(Processes, TheProgramHidesThePasswordAndLeavesNoCoreFile) {
  EXPECT_EQ(0, synctest::HidesSecretsInChild([](int argc, char** argv) { platform::HideSecretArguments(argc, argv); }));
}

TEST(DesktopExec, PathsAreQuotedSoNothingReadsAsAFieldCodeOrASecondArgument) {
  struct {
    const char* path;
    const char* quoted;
  } cases[] = {
      {"/opt/Brelvo/Brelvo", "\"/opt/Brelvo/Brelvo\""},
      {"/opt/My Apps/Brelvo", "\"/opt/My Apps/Brelvo\""},
      {"/opt/a\"b$c`d\\e", "\"/opt/a\\\"b\\$c\\`d\\\\e\""},
      {"/opt/100%/Brelvo", "\"/opt/100%%/Brelvo\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::QuoteDesktopExec(c.path), c.quoted) << c.path;
}
