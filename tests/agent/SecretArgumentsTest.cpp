// The agent hides a password given on the command line as it starts and
// keeps it out of core files (checked in a child, which the marks stay with).
#include <gtest/gtest.h>

#include "agent/uAppLauncher.h"
#include "tests/support/SecretsInChild.h"

namespace {

TEST(SecretArgumentsTest, TheAgentHidesThePasswordAndLeavesNoCoreFile) {
  EXPECT_EQ(0, synctest::HidesSecretsInChild([](int argc, char** argv) { HideSecretArguments(argc, argv); }));
}

}  // namespace
