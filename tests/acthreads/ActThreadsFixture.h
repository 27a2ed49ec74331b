// The account's service threads and the item workers against the stand-in:
// the application state, options, account and sync engine, a pool of
// service clients pointed at a stand-in account, and the account's posted
// messages recorded.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"

class ActThreadsFixture : public FrameFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a self-freeing thread and runs the main-thread queue until its
  // end handler has run; `read` sees the thread there. False on a time-out.
  template <class T>
  bool RunToEnd(T* thread, const std::function<void(T&)>& read = {}) {
    bool done = false;
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [&](platform::TThread* t) {
      if (read) read(*static_cast<T*>(t));
      done = true;
    };
    thread->Start();
    return platform::ProcessMainQueueUntil([&] { return done; }, 20000);
  }

  size_t CountPosted(intptr_t handle, uint32_t msg, intptr_t p1, intptr_t p2);

  static constexpr const char* Login = "ann@example.org";
  static constexpr intptr_t Window = 7;
  fakeservice::TFakeService FSoap;
  std::unique_ptr<fakeservice::TFakeAccount> FStand;

 private:
  std::mutex FLock;
  std::vector<std::tuple<intptr_t, uint32_t, intptr_t, intptr_t>> FPosted;  // guarded by FLock
};
