/*
 * Connects lower layers to the main program by filling their hook tables with small functions, and
 * empties the same hooks when switched off. The hooks look up the desktop, the main window or the
 * web service when they are called, so they cope with an object that is not there. The screenshot
 * part instead owns two live objects: a mover, handed to SetMacScreenshot, and a folder watch that
 * passes it the paths of new events.
 */
#include "controllers/uPeripheryServices.h"

#include <filesystem>
#include <memory>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "desktop/uMacScreenshot.h"
#include "foundation/uFoundationServices.h"
#include "foundation/uLog.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uGA.h"
#include "model/uProgramUpdate.h"
#include "model/uUserOptions.h"
#include "platform/AppPlatform.h"
#include "platform/FileSystemEvents.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"

void InstallPeripheryServices(bool on) {
  TAccountServices& s = AccountServices();
  if (!on) {
    s.UpdateDownloaded = nullptr;
    s.UpdateHandleStatus = nullptr;
    s.UpdateCheck = nullptr;
    s.SendEvent = nullptr;
    TMyProcLinks::SetLinkCodeDecoder(nullptr);
    GAStop();
    return;
  }
  s.UpdateDownloaded = [] {
    TDesktop* d = DesktopOrNull();
    return d && d->Update.Status == usDownloaded;
  };
  // An installation that started ends this program at once.
  s.UpdateHandleStatus = [] {
    if (UpdateHandleStatus()) platform::AppPlatform().TerminateApplication();
  };
  s.UpdateCheck = [](bool silent) { UpdateCheck(silent); };
  s.SendEvent = [](const std::string& name) {
    // Two names are filed as account actions and the rest as features: "Login" gives gaaAccount,
    // while "Upload" would give gaaFeature.
    const bool account = name == "Login" || name == "SignUp";
    TGALog::SendEvent(gacEvent, account ? gaaAccount : gaaFeature, name);
  };
  TMyProcLinks::SetLinkCodeDecoder([](const std::string& code) {
    // With no web service the decoder gives an empty string.
    IMyWeb web = CommonMyWeb();
    return web ? web->decodeId(code) : std::string();
  });
}

void InstallFileMenuCommands(bool on) {
  TFoundationServices& s = FoundationServices();
  if (!on) {
    s.MenuCommand = nullptr;
    s.MainFormHandle = nullptr;
    return;
  }
  s.MainFormHandle = [] { return TInterfaceController::GetMainForm(); };
  s.MenuCommand = [](const std::vector<std::string>& paths, char command) {
    TGUI* gui = GUIOrNull();
    if (!gui || !gui->Main) return;
    std::string text;
    // Each path is closed by a bar and the command character comes last: "/a" and "/b" with
    // command 'x' give "/a|/b|x".
    for (const std::string& p : paths) text += p + "|";
    gui->Main->OnMenuProc(text + command);
  };
}

namespace {
std::unique_ptr<platform::TFSEventStream>& ScreenshotWatch() {
  // Null until a watch has been started; a repeated removal therefore does no harm.
  static std::unique_ptr<platform::TFSEventStream> watch;
  return watch;
}
}  // namespace

void InstallScreenshotMover(bool on) {
  if (!on) {
    // The watch stops before the mover is given up, so that events end before their receiver goes.
    if (ScreenshotWatch()) ScreenshotWatch()->Stop();
    ScreenshotWatch().reset();
    SetMacScreenshot(nullptr);
    return;
  }
  try {
    TMacScreenshot::THooks hooks;
    // The option is read at each call, so switching it takes effect without a new mover; no
    // options object counts as off.
    hooks.HandleScreenshots = [] {
      TUserOptions* o = OptionsOrNull();
      return o && o->General.HandleScreenshots;
    };
    auto mover = std::make_shared<TMacScreenshot>(hooks);
    mover->Start();
    SetMacScreenshot(mover);
    std::string folder = mover->Location();
    // One closing slash is cut, "/Shots/" becoming "/Shots"; the length test keeps a bare "/"
    // whole.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      TLog::AddText("No screenshot folder: " + folder, "<no>", false);
      return;
    }
    // The callback holds the mover weakly: the watch does not prolong its life, and a batch that
    // comes after its end is dropped.
    std::weak_ptr<TMacScreenshot> weak = mover;
    auto watch = std::make_unique<platform::TFSEventStream>(
        folder,
        [weak](const std::vector<platform::TFSEvent>& batch) {
          std::shared_ptr<TMacScreenshot> m = weak.lock();
          if (!m) return;
          for (const platform::TFSEvent& e : batch)
            if (m->InScreenshotLocation(e.Path)) m->ProcessEvent(e.Path);
        },
        100);
    if (!watch->Start()) {
      TLog::AddText("Unable to watch the screenshot folder " + folder, "<no>", false);
      return;
    }
    // Kept only once it has started. On the earlier returns the mover stays installed, just
    // without a watch to feed it.
    ScreenshotWatch() = std::move(watch);
  } catch (...) {
    TLog::AddCurrentException("InstallScreenshotMover");
  }
}
