#include "controllers/uPeripheryServices.h"

#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uGA.h"
#include "model/uProgramUpdate.h"
#include "platform/AppPlatform.h"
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
    const bool account = name == "Login" || name == "SignUp";
    TGALog::SendEvent(gacEvent, account ? gaaAccount : gaaFeature, name);
  };
  TMyProcLinks::SetLinkCodeDecoder([](const std::string& code) {
    IMyWeb web = CommonMyWeb();
    return web ? web->decodeId(code) : std::string();
  });
}
