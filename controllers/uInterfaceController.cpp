#include "controllers/uInterfaceController.h"

#include <string>

#include "desktop/uMacFolderMonitor.h"
#include "foundation/uLog.h"
#include "records/uModelServices.h"

TInterfaceController::~TInterfaceController() {
  std::lock_guard<std::mutex> g(FLock);
  for (auto& [handle, queue] : FPostHandlers) queue->Stop();
  FPostHandlers.clear();
}

std::shared_ptr<IFolderMonitor> TInterfaceController::CreateFolderMonitorInstance(TSyncFolder* SFolder) {
  std::shared_ptr<IFolderMonitor> monitor = std::make_shared<TMacFolderMonitor>(SFolder);
  if (!monitor) TLog::AddText("Interface 'IFolderMonitor' not supported", "<no>");
  return monitor;
}

void TInterfaceController::RegisterPostMessageHandler(uintptr_t Handle,
                                                      std::shared_ptr<IPostMessageCallBack> Handler) {
  auto* queue = new TMacPostMess(std::move(Handler));
  std::lock_guard<std::mutex> g(FLock);
  FPostHandlers.emplace_back(Handle, queue);
  queue->Start();
}

bool TInterfaceController::PostMessage(uintptr_t Handle, uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                       std::unique_ptr<TMsgPayload> Payload) {
  try {
    {
      std::lock_guard<std::mutex> g(FLock);
      for (auto it = FPostHandlers.rbegin(); it != FPostHandlers.rend(); ++it) {
        if (it->first != Handle) continue;
        it->second->AddMessage(Msg, HighParam, LowParam, std::move(Payload));
        return true;
      }
    }
    TLog::AddText("Unknown Handle " + std::to_string(Handle), "TInterfaceController.PostMessage");
    return false;
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.PostMessage");
    return false;
  }
}

void TInterfaceController::UnregisterPostMessageHandler(uintptr_t Handle) {
  std::lock_guard<std::mutex> g(FLock);
  for (auto it = FPostHandlers.rbegin(); it != FPostHandlers.rend(); ++it) {
    if (it->first != Handle) continue;
    try {
      it->second->Stop();
    } catch (...) {
      TLog::AddCurrentException("TInterfaceController.UnregisterPostMessageHandler");
    }
    FPostHandlers.erase(std::next(it).base());
    return;
  }
}

namespace {
const bool GMonitorFactoryInstalled = InstallModelServices([](TModelServices& s) {
  s.CreateFolderMonitor = [](TSyncFolder& f) { return TInterfaceController::CreateFolderMonitorInstance(&f); };
});
}  // namespace
