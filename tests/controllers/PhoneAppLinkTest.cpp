// The phone applications' store pages: asked of the service once, opened
// when the answer comes, then opened from the cache.
#include <gtest/gtest.h>

#include <string>

#include "controllers/uMainController.h"
#include "model/uAccount.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "tests/support/FakeAppPlatform.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/ScriptedUserInterface.h"

namespace {

class PhoneAppLinkTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    FStand = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
    Desktop().FAPISettingsLoaded = true;
    InitMyWebPool(4);
    CreateGlobalAccount();
    Account().SetLogin("ann@example.org");
  }
  void TearDown() override {
    ResetAccountServices();
    ResetModelServices();
    DoneMyWebPool();
    FSoap.Stop();
    FrameFixture::TearDown();
  }

  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FStand;
  TScopedAppPlatform Platform;
  TScopedUserInterface Ui;
};

TEST_F(PhoneAppLinkTest, TheStorePageIsAskedOnceThenOpenedFromTheCache) {
  TMainController c;
  // Signed out: nothing is asked, nothing opens.
  Desktop().SetLoggedIn(false);
  c.OnAppleClick(1);
  Desktop().SetLoggedIn(true);
  // A button of no known phone does nothing.
  c.OnAppleClick(4);
  c.OnAppleClick(-1);
  platform::ProcessMainQueueUntil([] { return false; }, 200);
  EXPECT_TRUE(Ui->OpenedUrls().empty());

  FStand->SetTool("ANDROID", "SYNC", "1.0", "first", "first.apk");
  // Two quick clicks: the second finds the request on its way.
  c.OnAppleClick(1);
  c.OnAppleClick(1);
  ASSERT_TRUE(platform::ProcessMainQueueUntil([&] { return !Ui->OpenedUrls().empty(); }, 10000));
  platform::ProcessMainQueueUntil([] { return false; }, 300);
  ASSERT_EQ(1u, Ui->OpenedUrls().size());
  const std::string first = Ui->OpenedUrls()[0];
  EXPECT_EQ(0u, first.rfind("http", 0)) << first;

  // The service now names another page; the cached one still opens.
  FStand->SetTool("ANDROID", "SYNC", "2.0", "second", "second.apk");
  c.OnAppleClick(1);
  ASSERT_EQ(2u, Ui->OpenedUrls().size());
  EXPECT_EQ(first, Ui->OpenedUrls()[1]);
}

}  // namespace
