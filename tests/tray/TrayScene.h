// The program as far as the status-bar menu and window need it: the run's
// objects in a temporary home, the main controller started against the
// scripted desktop platform with a main window that owns the real menu,
// and the real status-bar window made by the tray item on a click. Used by
// the window's tests and by its pictures. Needs a QApplication.
#pragma once

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "desktop/uMacapiEx.h"
#include "foundation/uFileType.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uParamFiles.h"
#include "platform/MainThread.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "tests/support/FakeAppPlatform.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "windows/uMacTrayPopupMenu.h"
#include "windows/uTrayWin.h"

#ifndef BRELVO_RESOURCES_DIR
// The fallback when the build names no directory. It is relative, so it is found from the
// directory the tests are started in.
#define BRELVO_RESOURCES_DIR "resources/"
#endif

// A main window without a window: it remembers whether it was shown, lends out the tray menu and
// two status texts, and ignores its other commands, so timers the controller switches on here
// never tick.
class TTraySceneForm : public IMainForm {
 public:
  explicit TTraySceneForm(uintptr_t handle) : FHandle(handle) {}
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override { Visible = true; }
  void Hide() override { Visible = false; }
  uintptr_t GetHandle() override { return FHandle; }
  bool GetVisible() override { return Visible; }
  void SendToBack() override {}
  void SetUpdateSFolderStatusTimerEnabled(bool) override {}
  void SetActiveStatusTimerEnabled(bool) override {}
  void SetAvgSpeedCalcTimerEnabled(bool) override {}
  void SetCheckSiteHistoryTimerInterval(int) override {}
  void SetCheckSiteHistoryTimerEnabled(bool) override {}
  void SetTranslation() override {}
  void SetControls(bool) override {}
  void SetFonts() override {}
  void FindLangs() override {}
  void SetActivePage(TMainFormPage) override {}
  // Null until the scene has made Menu, which happens after OnFormCreate, and null again once the
  // scene's destructor resets it. The pointer leads into Menu and must not be kept past it.
  TTrayMenuItems* GetTrayMenu() override { return Menu ? &Menu->Items() : nullptr; }
  // Visibility follows from the text: a test shows the upload line by filling Upload and hides it
  // by emptying it. Processing works the same way.
  bool GetUploadStatusVisible() override { return !Upload.empty(); }
  std::string GetUploadStatusCaption() override { return Upload; }
  bool GetProcessingStatusVisible() override { return !Processing.empty(); }
  std::string GetProcessingStatusCaption() override { return Processing; }

  std::unique_ptr<TMacTrayPopupMenu> Menu;
  std::string Upload, Processing;
  bool Visible = false;

 private:
  uintptr_t FHandle;
};

// The main window's messages go nowhere here.
class TIgnoredMessages : public IPostMessageCallBack {
 public:
  // Answers that the message was handled. The payload is owned by the parameter and is freed with
  // it.
  bool PostMessageHandler(uint32_t, uintptr_t, intptr_t, std::unique_ptr<TMsgPayload>) override { return true; }
};

// Works on process-wide state (HOME, the global controllers, the log), so two scenes must not live
// at once. A test that needs a fresh start ends one scene before it makes the next.
class TTrayScene {
 public:
  // Form reports this handle and the ignoring message handler is registered under it; the two must
  // match.
  static constexpr uintptr_t kHandle = 5151;

  TTrayScene() {
    const char* home = std::getenv("HOME");
    // Copied at once, because the setenv below may invalidate the pointer getenv gave.
    FOldHome = home ? home : "";
    setenv("HOME", FHome.Str().c_str(), 1);
    platform::InitMainThread();
    TLog::CreateGlobal();
    RuntimeStart();
    SetGlobalDesktop(std::make_unique<TDesktop>());
    Desktop().Path.userDir = (FHome.Path() / ".Brelvo").string();
    CreateGlobalAccount();
    SetGlobalInterfaceController(std::make_unique<TInterfaceController>());
    SetGlobalGUI(std::make_unique<TGUI>());
    // Borrowed from the global GUI, so it is good until the destructor sets that to null.
    Main = GUI().Main.get();
    InterfaceController().RegisterPostMessageHandler(kHandle, std::make_shared<TIgnoredMessages>());
    Main->OnFormCreate(&Form);
    Form.Menu = std::make_unique<TMacTrayPopupMenu>(Main);
    TWorkSpace::SetResourcesDir(BRELVO_RESOURCES_DIR);
    // The factory captures the scene, so the destructor has to clear it. The shared pointer handed
    // back owns the window; Window merely notes its address.
    SetTrayWindowFactory([this](ITolvaneTrayIcon*) -> std::shared_ptr<ITrayWindow> {
      auto window = std::make_shared<TfTrayWin>();
      window->FormCreate();
      Window = window.get();
      return window;
    });
  }

  // The order matters: the tray window and the menu go while the controllers they use still exist,
  // then the threads are waited for, and the globals are freed after that.
  ~TTrayScene() {
    if (auto tray = GUI().GetTray()) tray->DisposeTrayWin();
    SetTrayWindowFactory(nullptr);
    Form.Menu.reset();
    Main->OnFormDestroy();
    TDesktop& d = Desktop();
    d.stopProcess = true;
    // Keeps serving the main queue while waiting, so a thread that needs the main thread can still
    // finish. The result is not looked at: teardown goes on after the time limit too.
    platform::ProcessMainQueueUntil([] { return OnlyLongLivedThreads(); }, 30000);
    InterfaceController().UnregisterPostMessageHandler(kHandle);
    SetGlobalGUI(nullptr);
    FreeGlobalSync();
    SetTestData(nullptr);
    SetIniParams(nullptr);
    FreeFileTypes();
    SetGlobalInterfaceController(nullptr);
    SetOnResumeHandler(nullptr);
    TWorkSpace::SetResourcesDir("");
    TLog::FreeGlobal();
    RuntimeTerminate();
    platform::ShutdownMainQueue();
    setenv("HOME", FOldHome.c_str(), 1);
  }

  // A signed-in, linked account with its synchronised folder.
  void SignIn(const std::string& name, bool premium = false, bool verified = true) {
    TDesktop& d = Desktop();
    d.SetLoggedIn(true);
    d.SetLinked(true);
    Account().Name = name;
    Account().premium = premium;
    Account().Verified = verified;
    auto folder = std::make_shared<TSyncFolder>();
    folder->ID = 1;
    folder->Name = "Brelvo";
    folder->PCFolder = FolderPath();
    Sync().List.Add(folder);
  }

  // Builds the path without creating the directory. The program's own data lies beside it in
  // ".Brelvo".
  std::string FolderPath() const { return (FHome.Path() / "Brelvo").string(); }

  // A file of the folder finished synchronising `minutesAgo` minutes ago.
  void AddRecentFile(int64_t id, const std::string& name, int64_t size, int minutesAgo) {
    auto entry = std::make_unique<TSyncHistoryTask>();
    entry->id = id;
    entry->name = name;
    entry->directory = FolderPath();
    entry->size = size;
    // TDateTime counts days, so minutes are divided by 1440: 36 minutes ago is Now minus 0.025.
    entry->TimeFinish = TDateTime(Now().Val - minutesAgo / (24.0 * 60.0));
    entry->Action = shtaUploaded;
    Sync().History.LastUpdates.Add(std::move(entry));
  }

  void SetStatus(const std::string& text, TTrayWinStatusIcon icon) {
    // Just stores the status. An open window shows it after MSG_UPDATE_SFOLDER_STATUS or its
    // controller's OnStatusUpdate.
    Main->StatusesRec.TrayWinStatus = TTrayWinStatus{text, icon};
  }

  // A click on the tray icon; the window once it is open.
  TfTrayWin* Click() {
    // Each call toggles, so a second click hides the window but still returns it.
    Main->OnTrayPopup();
    return Window;
  }

  static bool OnlyLongLivedThreads() {
    static const std::set<std::string> longLived{"FolderMonitor", "HandleMonitorEvents", "SyncProcess",
                                                 "CheckSiteHistory", "ShowSyncSummary", "DownloadFinishedQueue",
                                                 "MacSystemStatusBarItem", "MacUpdateShellItems"};
    // A name outside the set holds up the teardown while its count is above zero; one that has
    // dropped to 0 no longer matters.
    for (const auto& [name, count] : ThreadCount().Snapshot())
      if (count > 0 && !longLived.count(name)) return false;
    return true;
  }

  // Declared first, so it is ready before the constructor's body points HOME at it and is removed
  // after the other members are gone.
  TTempDir FHome;
  TScopedAppPlatform Platform;
  TScopedUserInterface Ui;
  TTraySceneForm Form{kHandle};
  TMainController* Main = nullptr;
  // Does not own the window and is not reset when the window is freed; a test of the window's end
  // needs a QPointer.
  TfTrayWin* Window = nullptr;

 private:
  std::string FOldHome;
};
