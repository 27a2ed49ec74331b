#include "controllers/uInterfaceController.h"

#include <string>

#include "desktop/uMacFolderMonitor.h"
#include "foundation/uLog.h"
#include "records/uModelServices.h"

TInterfaceController::~TInterfaceController() {
  std::vector<std::pair<uintptr_t, std::unique_ptr<TMacPostMess>>> queues;
  TQueues retired;
  {
    std::lock_guard<std::mutex> g(FLock);
    queues.swap(FPostHandlers);
    retired.swap(FRetired);
  }
  // Freed outside the lock: each stops and waits for its thread, serving the
  // main thread meanwhile, where a handler may post.
  for (auto& entry : queues) entry.second->Stop();
}

TInterfaceController::TQueues TInterfaceController::TakeEndedLocked() {
  TQueues ended;
  for (auto it = FRetired.begin(); it != FRetired.end();) {
    if ((*it)->Finished()) {
      ended.push_back(std::move(*it));
      it = FRetired.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

std::shared_ptr<IFolderMonitor> TInterfaceController::CreateFolderMonitorInstance(TSyncFolder* SFolder) {
  std::shared_ptr<IFolderMonitor> monitor = std::make_shared<TMacFolderMonitor>(SFolder);
  if (!monitor) TLog::AddText("Interface 'IFolderMonitor' not supported", "<no>");
  return monitor;
}

void TInterfaceController::RegisterPostMessageHandler(uintptr_t Handle,
                                                      std::shared_ptr<IPostMessageCallBack> Handler) {
  auto queue = std::make_unique<TMacPostMess>(std::move(Handler));
  TQueues ended;  // freed after the lock is released
  std::lock_guard<std::mutex> g(FLock);
  ended = TakeEndedLocked();
  queue->Start();  // a queue that cannot start is not listed
  FPostHandlers.emplace_back(Handle, std::move(queue));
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
  std::unique_ptr<TMacPostMess> queue;
  {
    std::lock_guard<std::mutex> g(FLock);
    for (auto it = FPostHandlers.rbegin(); it != FPostHandlers.rend(); ++it) {
      if (it->first != Handle) continue;
      queue = std::move(it->second);
      FPostHandlers.erase(std::next(it).base());
      break;
    }
  }
  if (!queue) return;
  // Outside the lock: waiting for the thread serves the main thread, where a
  // handler may post.
  try {
    queue->Stop();
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.UnregisterPostMessageHandler");
  }
  TQueues ended;
  {
    std::lock_guard<std::mutex> g(FLock);
    ended = TakeEndedLocked();
    // Stopped from its own delivery run: the thread ends once that returns.
    if (!queue->Finished()) FRetired.push_back(std::move(queue));
  }
}

namespace {
const bool GMonitorFactoryInstalled = InstallModelServices([](TModelServices& s) {
  s.CreateFolderMonitorInstance = [](TSyncFolder* f) { return TInterfaceController::CreateFolderMonitorInstance(f); };
});
}  // namespace
