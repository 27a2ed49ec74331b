// The file menu's commands and the links window's logic against the stand-in
// with a signed-in account and a synchronised folder: what each command does
// for each kind of selection, the four link forms, and the question before a
// private folder becomes public.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "controllers/uFileLinksController.h"
#include "foundation/uHintManager.h"
#include "foundation/uMyObjects.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "sync/uSync.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogin = "ann@example.org";

class FileMenuLinksTest : public FrameFixture, public ControllerFixtureBase {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    FStand = StandInAccount(FSoap, (FHome.Path() / "stand-in").string(), kLogin, TestPassword);
    FStand->SetPasswordSalt(TMyProcLinks::PwdEncoding().Salt);
    FDocs = FStand->AddFolder(FStand->RootId(), "Docs");
    FA = FStand->AddFile(FDocs, "a.txt", "alpha");
    FB = FStand->AddFile(FDocs, "b.txt", "bravo");
    Desktop().FAPISettingsLoaded = true;
    InitMyWebPool(20);
    CreateGlobalAccount();
    StartControllers();
    FFolder = FHome.Path() / "Synced";
    ASSERT_TRUE(RunStartUp({"-login=" + std::string(kLogin), "-password=" + std::string(TestPassword),
                            "-sync_folder=" + FFolder.string()}));
    ASSERT_TRUE(WaitFor([] {
      TSync* sync = SyncOrNull();
      return sync && sync->List.Count() == 1 && Desktop().GetAppStatus() == asNormal && Desktop().loggedIn();
    }));
    TMyProc::SetClipboardHandler([this](const std::string& text) { FClipboard.push_back(text); });
  }
  void TearDown() override {
    TMyProc::SetClipboardHandler(nullptr);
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
  static bool WaitFor(const std::function<bool()>& done) { return platform::ProcessMainQueueUntil(done, 30000); }

  std::vector<std::string> DrainHints() {
    std::vector<std::string> out;
    RHintItem h;
    while (HintManager().GetHint(h)) out.push_back(h.Mess);
    return out;
  }

  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FStand;
  TScopedUserInterface FUi;
  int64_t FDocs = 0, FA = 0, FB = 0;
  fs::path FFolder;
  std::vector<std::string> FClipboard;
};

// LINKS_TESTS
}  // namespace
