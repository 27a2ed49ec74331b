#include "desktop/uMacPostMess.h"

#include "foundation/uLog.h"
#include "platform/MainThread.h"

TMacPostMess::TMacPostMess(std::shared_ptr<IPostMessageCallBack> PostMessageHandler)
    : _PostMessageHandler(std::move(PostMessageHandler)) {}

// The thread must be gone before the members it uses.
TMacPostMess::~TMacPostMess() { Stop(); }

void TMacPostMess::SetEvent() {
  std::lock_guard<std::mutex> g(_eventLock);
  _event = true;
  _eventCond.notify_all();
}

void TMacPostMess::AddMessage(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                              std::unique_ptr<TMsgPayload> Payload) {
  {
    std::lock_guard<std::mutex> g(_cs);
    // Read under _cs: Stop empties the list under it after setting the flag,
    // so nothing added here is left behind. The payload goes with the call.
    if (_mustExit) return;
    _list.push_back(RMsg{Msg, HighParam, LowParam, std::move(Payload)});
  }
  SetEvent();
}

void TMacPostMess::Stop() {
  {
    std::lock_guard<std::mutex> g(_eventLock);
    _mustExit = true;
    _event = true;
    _eventCond.notify_all();
  }
  Terminate();
  std::deque<RMsg> dropped;
  {
    std::lock_guard<std::mutex> g(_cs);
    dropped.swap(_list);
  }
  dropped.clear();  // payloads freed outside the lock
  // From inside our own delivery run the thread waits for this very call to
  // return: it ends right after.
  if (platform::IsMainThread() && _delivering) return;
  WaitFor();
}

void TMacPostMess::Execute() {
  while (!Terminated()) {
    {
      std::unique_lock<std::mutex> g(_eventLock);
      _eventCond.wait(g, [&] { return _event; });
      _event = false;
      if (_mustExit) return;
    }
    try {
      platform::Synchronize([this] { Post(); });
    } catch (...) {
      return;  // the main thread has shut down: nothing can be delivered any more
    }
  }
}

void TMacPostMess::Post() {
  _delivering = true;
  try {
    // The stop flag too: a window that unregistered may be gone already.
    while (!Terminated() && !_mustExit) {
      RMsg m;
      {
        std::lock_guard<std::mutex> g(_cs);
        if (_list.empty()) break;
        m = std::move(_list.front());
        _list.pop_front();
      }
      try {
        _PostMessageHandler->PostMessageHandler(m.Msg, m.HighParam, m.LowParam, std::move(m.Payload));
      } catch (...) {
        TLog::AddCurrentException("TMacPostMess.Execute");
      }
    }
  } catch (...) {
    TLog::AddCurrentException("TMacPostMess.Post");
  }
  _delivering = false;
}
