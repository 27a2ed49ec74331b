// TInterfaceController: routes posted messages to the windows and makes the
// platform objects. This is its first cut: the folder monitor's factory and
// the routing of posted messages; the main block grows it.
//
// Threading: every method may be called from any thread. The controller's
// lock is taken before a window queue's own lock, never the other way.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "desktop/uMacPostMess.h"

class TSyncFolder;
class IFolderMonitor;

class TInterfaceController {
 public:
  TInterfaceController() = default;
  // Stops the queues of windows still registered and waits for them.
  // REQUIRES: not called from a window's message handler.
  ~TInterfaceController();
  TInterfaceController(const TInterfaceController&) = delete;
  TInterfaceController& operator=(const TInterfaceController&) = delete;

  // A new monitor of the folder; none (logged) when none could be made.
  static std::shared_ptr<IFolderMonitor> CreateFolderMonitorInstance(TSyncFolder* SFolder);

  // Makes and starts the window's queue.
  void RegisterPostMessageHandler(uintptr_t Handle, std::shared_ptr<IPostMessageCallBack> Handler);
  // Queues the message for the most recently registered window of the
  // handle and returns at once; false (logged) for a handle not registered,
  // whose payload is then freed here.
  bool PostMessage(uintptr_t Handle, uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                   std::unique_ptr<TMsgPayload> Payload = nullptr);
  // Stops the queue of the most recently registered window of the handle,
  // waits for it and forgets it; messages still queued for it are dropped
  // and their payloads freed. Called from the window's own handler, the
  // queue ends when that handler returns and is freed at a later
  // registration, unregistration or the controller's end.
  void UnregisterPostMessageHandler(uintptr_t Handle);

 private:
  using TQueues = std::vector<std::unique_ptr<TMacPostMess>>;
  // The retired queues whose threads have ended, taken out of FRetired.
  // REQUIRES: FLock held. The caller frees them after releasing it.
  TQueues TakeEndedLocked();

  std::mutex FLock;
  // Guarded by FLock.
  std::vector<std::pair<uintptr_t, std::unique_ptr<TMacPostMess>>> FPostHandlers;
  // Guarded by FLock: stopped from their own delivery run, not ended yet.
  TQueues FRetired;
};
