// The posted-message queue of one window: background threads post messages
// (a number and two integer parameters) to a window; the window's queue
// thread hands them to the main thread, where the window's handler runs them
// one after the other, in arrival order.
//
// A message may carry an owned object (Payload) in place of an address in
// its parameters; the handler takes it over, and a message that is never
// delivered (queued at Stop, or added after it) is freed by the queue.
//
// Lifetime: the owner (the interface controller) creates the queue, starts
// it, stops it and frees it; the queue never frees itself. Stop waits for the
// thread to end, except when it is called from this queue's own delivery run
// (a handler that unregisters its window): then the thread ends as soon as
// that run returns, and the owner keeps the object until Finished(). After
// Stop the handler is never called again.
//
// Threading: AddMessage and Stop from any thread; handlers run on the main
// thread only, with no lock of the queue held, so a handler may post again.
// Stop on the main thread keeps serving the main-thread queue while it waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Thread.h"
#include "records/uSyncTask.h"

// An object that a posted message hands to its receiver.
class TMsgPayload {
 public:
  virtual ~TMsgPayload() = default;
};

// A text that a message hands over (a notification, a folder location, a
// file selection).
class TTextPayload : public TMsgPayload {
 public:
  explicit TTextPayload(std::string text) : Text(std::move(text)) {}
  std::string Text;
};

// A sync task handed to a window (the question about an item the service
// deleted).
class TSyncTaskPayload : public TMsgPayload {
 public:
  explicit TSyncTaskPayload(std::unique_ptr<TSyncTask> task) : Task(std::move(task)) {}
  std::unique_ptr<TSyncTask> Task;
};

// One queued message.
struct RMsg {
  uint32_t Msg = 0;        // message number (0x401 upwards)
  uintptr_t HighParam = 0;
  intptr_t LowParam = 0;
  std::unique_ptr<TMsgPayload> Payload;  // none for plain messages
};

// What a window implements to receive posted messages.
class IPostMessageCallBack {
 public:
  virtual ~IPostMessageCallBack() = default;
  // The result is not used.
  virtual bool PostMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                  std::unique_ptr<TMsgPayload> Payload) = 0;
};

class TMacPostMess : public platform::TThread {
 public:
  // Created suspended; the owner starts it.
  explicit TMacPostMess(std::shared_ptr<IPostMessageCallBack> PostMessageHandler);
  // Stops the thread and waits for it. REQUIRES: not called from this
  // queue's own delivery run.
  ~TMacPostMess() override;

  // After Stop the message is dropped and its payload freed at once.
  void AddMessage(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                  std::unique_ptr<TMsgPayload> Payload = nullptr);
  // Asks the thread to end, frees what is still queued and waits for the
  // thread (not when called from its own delivery run, see above).
  void Stop();

 protected:
  void Execute() override;

 private:
  // The delivery run, on the main thread.
  void Post();
  void SetEvent();

  // _event: automatic reset.
  std::mutex _eventLock;
  std::condition_variable _eventCond;
  bool _event = false;  // guarded by _eventLock
  std::atomic<bool> _mustExit{false};
  std::atomic<bool> _delivering{false};  // a delivery run is under way (main thread)
  std::mutex _cs;
  std::deque<RMsg> _list;  // guarded by _cs
  std::shared_ptr<IPostMessageCallBack> _PostMessageHandler;
};
