// The program's controllers against a stand-in account, as the running
// program has them: the account and its web pool, the interface controller
// and the main controller, signed in or not as the test starts them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/uMyProcLinks.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"

inline constexpr const char* kStandInLogin = "ann@example.org";

class StandInProgramFixture : public FrameFixture, public ControllerFixtureBase {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    FStand = StandInAccount(FSoap, (FHome.Path() / "stand-in").string(), kStandInLogin, TestPassword);
    FStand->SetPasswordSalt(TMyProcLinks::PwdEncoding().Salt);
    Desktop().FAPISettingsLoaded = true;
    InitMyWebPool(20);
    CreateGlobalAccount();
    StartControllers();
  }
  void TearDown() override {
    Desktop().stopProcess = true;
    platform::ProcessMainQueueUntil([] { return false; }, 50);
    StopControllers();
    ResetAccountServices();
    ResetModelServices();
    DoneMyWebPool();
    FSoap.Stop();
    FreeGlobalDB();
    DBResetAll();
    FrameFixture::TearDown();
  }

  // A first run's start with the sign-in switches: signed in, the folder
  // FFolder set up and synchronising.
  void StartSignedIn() {
    FFolder = FHome.Path() / "Synced";
    ASSERT_TRUE(RunStartUp({"-login=" + std::string(kStandInLogin), "-password=" + std::string(TestPassword),
                            "-sync_folder=" + FFolder.string()}));
    ASSERT_TRUE(WaitFor([] {
      TSync* sync = SyncOrNull();
      return sync && sync->List.Count() == 1 && Desktop().GetAppStatus() == asNormal && Desktop().loggedIn();
    }));
  }

  // Serves the main queue until done() holds; generous, as a loaded machine
  // may take its time over a sign-in.
  static bool WaitFor(const std::function<bool()>& done) { return platform::ProcessMainQueueUntil(done, 30000); }

  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FStand;
  std::filesystem::path FFolder;
};
