// The interface controller's platform objects and the machine's identity.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controllers/uInterfaceController.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "foundation/uLog.h"
#include "tests/support/FakeAppPlatform.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// The id needs 32 hex digits, in either case, and a trailing newline is dropped. They are grouped
// 8-4-4-4-12 in upper case. An id of 16 digits or an empty one gives an empty string, not a partly
// filled UUID.
TEST(PlatformUUIDTest, AMachineIdReadsAsAnUpperCaseUUID) {
  struct {
    const char* id;
    const char* uuid;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef\n", "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"0123456789ABCDEF0123456789ABCDEF", "01234567-89AB-CDEF-0123-456789ABCDEF"},
      {"0123456789abcdef", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.uuid, PlatformUUIDOf(c.id));
  }
}

class PlatformObjectsTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    // Both tests of this fixture read their results back with LogLines, so the log must be open
    // before they act.
    OpenLog();
    SetGlobalInterfaceController(std::make_unique<TInterfaceController>());
  }
  void TearDown() override {
    SetGlobalInterfaceController(nullptr);
    FreeTolvaneTrayIcon();
    RuntimeFixture::TearDown();
  }
  TScopedAppPlatform Platform;
};

TEST_F(PlatformObjectsTest, TheStatusBarItemIsMadeOnceAndMissingWindowsAreNamed) {
  auto first = InterfaceController().GetTolvaneTrayIcon();
  ASSERT_TRUE(first);
  // Asking again must hand back the same object, not a second status bar item.
  EXPECT_EQ(first, InterfaceController().GetTolvaneTrayIcon());

  EXPECT_FALSE(TInterfaceController::CreatePNGMessageFormWithDirInstance());
  EXPECT_FALSE(TInterfaceController::CreateRecycleBinFormInstance());
  const auto lines = LogLines();
  // One line for each refused window: the name in the log tells the two calls above apart.
  EXPECT_EQ(1u, CountLinesWith(lines, "Interface 'IPNGMessageFormWithDir' not supported"));
  EXPECT_EQ(1u, CountLinesWith(lines, "Interface 'RecycleBinForm' not supported"));
}

TEST_F(PlatformObjectsTest, ARunningProgramIsFoundAndNamedInTheLog) {
  EXPECT_FALSE(TInterfaceController::GetComputerName().empty());
  // The fake compares whole names, so "Brelvo" does not match although it begins "BrelvoAgent".
  Platform->Running = [](const std::string& name, int) { return name == "BrelvoAgent"; };
  EXPECT_TRUE(TInterfaceController::IsDuplicateProcess("BrelvoAgent", false));
  EXPECT_FALSE(TInterfaceController::IsDuplicateProcess("Brelvo", true));
  // Still one after two lookups: the miss adds no such line.
  EXPECT_EQ(1u, CountLinesWith(LogLines(), "Process found:BrelvoAgent"));
}

}  // namespace
