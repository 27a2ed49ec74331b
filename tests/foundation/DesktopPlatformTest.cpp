#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/AppPlatform.h"
#include "platform/Autostart.h"
#include "platform/Processes.h"
#include "platform/SecretWipe.h"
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

// Once the options have read it, the password leaves the program's copy of
// its command line; the other switches stay (checked in a child: the copy is
// the process's own).
TEST(Processes, ThePasswordLeavesTheKeptCommandLineOnceRead) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char prog[] = "Brelvo", login[] = "-login=ann", password[] = "-Password=s3cret", lng[] = "-lng=de";
    char* argv[] = {prog, login, password, lng, nullptr};
    platform::HideSecretArguments(4, argv);
    const std::vector<std::string> before = platform::AppPlatform().CommandLine();
    platform::ForgetSecretArguments();
    const std::vector<std::string> after = platform::AppPlatform().CommandLine();
    const bool ok = before == std::vector<std::string>{"-login=ann", "-Password=s3cret", "-lng=de"} &&
                    after == std::vector<std::string>{"-login=ann", "-lng=de"};
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SecretWipe, TheWholeBufferIsOverwrittenAndTheTextEmptied) {
  std::string s = "a long secret that does not fit in place";
  s.resize(3);  // the rest of the old text still lies in the buffer
  const char* buffer = s.data();
  const size_t capacity = s.capacity();
  platform::WipeSecret(s);
  EXPECT_TRUE(s.empty());
  ASSERT_EQ(buffer, s.data()) << "the same buffer is kept";
  for (size_t i = 0; i < capacity; ++i) EXPECT_EQ('\0', buffer[i]) << i;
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
