// The main controller started as the main window starts it, against the
// scripted desktop platform, with a fake main window whose timers run on the
// simulated clock, the interface controller and the run's controllers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uLoginController.h"
#include "controllers/uMainController.h"
#include "foundation/uFileType.h"
#include "foundation/uObjects.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "model/uParamFiles.h"
#include "records/uModelServices.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "tests/support/FakeAppPlatform.h"
#include "transfer/uTransfer.h"

// A window timer on the simulated clock.
struct TSimTimer {
  bool Enabled = false;
  int Interval = 0;
  int64_t Due = 0;
  void Set(bool on) {
    if (on) Due = platform::Clock().SteadyMs() + Interval;
    Enabled = on;
  }
};

class TTimedMainForm : public IMainForm {
 public:
  explicit TTimedMainForm(uintptr_t handle) : FHandle(handle) { History.Interval = 15000; }
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override { Visible = true; }
  void Hide() override { Visible = false; }
  uintptr_t GetHandle() override { return FHandle; }
  bool GetVisible() override { return Visible; }
  void SendToBack() override {}
  void SetUpdateSFolderStatusTimerEnabled(bool v) override { FolderStatus.Set(v); }
  void SetActiveStatusTimerEnabled(bool v) override { ActiveStatus.Set(v); }
  void SetAvgSpeedCalcTimerEnabled(bool v) override { AvgSpeed.Set(v); }
  void SetCheckSiteHistoryTimerInterval(int ms) override { History.Interval = ms; }
  void SetCheckSiteHistoryTimerEnabled(bool v) override { History.Set(v); }
  void SetTranslation() override {}
  void SetControls(bool) override {}
  void SetFonts() override {}
  void FindLangs() override {}
  void SetActivePage(TMainFormPage) override {}

  TSimTimer History, FolderStatus, ActiveStatus, AvgSpeed;
  bool Visible = false;

 private:
  uintptr_t FHandle;
};

// Hands the main window's messages to the controller, as the window does.
class TMainDispatch : public IPostMessageCallBack {
 public:
  explicit TMainDispatch(TMainController* c) : FController(c) {}
  bool PostMessageHandler(uint32_t Msg, uintptr_t High, intptr_t Low, std::unique_ptr<TMsgPayload>) override {
    switch (Msg) {
      case MSG_OPEN_LOGIN_FORM: FController->OnOpenLoginFormMessage(High, ""); break;
      case MSG_NEED_RELOGIN: FController->OnNeedReloginMessage(Low); break;
      case MSG_SHOW_ACCOUNT_STATUS: FController->OnShowAccountStatusMessage(High & 0xFF); break;
      default: break;
    }
    return true;
  }

 private:
  TMainController* FController;
};

class ControllerFixtureBase {
 protected:
  static constexpr uintptr_t kHandle = 4343;

  void StartControllers() {
    // The account's calls, as the program's account installs them before
    // the start (these tests run without an account).
    InstallAccountCalls(&AccountCalls());
    SetGlobalInterfaceController(std::make_unique<TInterfaceController>());
    SetGlobalGUI(std::make_unique<TGUI>());
    Controller = GUI().Main.get();
    InterfaceController().RegisterPostMessageHandler(kHandle, std::make_shared<TMainDispatch>(Controller));
  }

  bool RunStartUp(std::vector<std::string> args) {
    Platform->Args = std::move(args);
    Controller->LoadCmdParams();
    return Controller->OnFormCreate(&Form);
  }

  // Threads that live as long as the engine or the window and end with them.
  static bool OnlyLongLivedThreads() {
    static const std::set<std::string> longLived{"FolderMonitor", "HandleMonitorEvents", "SyncProcess",
                                                 "CheckSiteHistory", "ShowSyncSummary", "DownloadFinishedQueue",
                                                 "MacSystemStatusBarItem", "MacUpdateShellItems"};
    for (const auto& [name, count] : ThreadCount().Snapshot())
      if (count > 0 && !longLived.count(name)) return false;
    return true;
  }

  void StopControllers() {
    if (Controller) {
      Controller->OnFormDestroy();
      platform::ProcessMainQueueUntil([] { return ThreadCount().GetActiveStatuses == 0; }, 5000);
    }
    // Work still running (the start's data loading, analyses, transfers)
    // uses the engine and the database: it sees the stop and ends before
    // either goes, as at the program's end.
    TDesktop* d = DesktopOrNull();
    const bool wasStopped = d && d->stopProcess;
    if (d) d->stopProcess = true;
    EXPECT_TRUE(platform::ProcessMainQueueUntil([] { return OnlyLongLivedThreads(); }, 30000))
        << "work threads still running as the controllers stop";
    if (TInterfaceController* ic = InterfaceControllerOrNull()) ic->UnregisterPostMessageHandler(kHandle);
    SetGlobalGUI(nullptr);
    Controller = nullptr;
    FreeGlobalSync();
    SetTestData(nullptr);
    SetIniParams(nullptr);
    FreeFileTypes();
    SetGlobalInterfaceController(nullptr);
    SetOnResumeHandler(nullptr);
    if (d) d->stopProcess = wasStopped;
  }

  TScopedAppPlatform Platform;
  TTimedMainForm Form{kHandle};
  TMainController* Controller = nullptr;
};
