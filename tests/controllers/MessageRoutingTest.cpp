// Window message routing: sent messages, posts from many threads, and the
// lower layers' posts routed through the interface controller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controllers/uInterfaceController.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "platform/MainThread.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// Serves the main queue on the calling thread and tells whether the condition came true before the
// limit; a false result means the wait ran out.
bool Pump(const std::function<bool()>& done) { return platform::ProcessMainQueueUntil(done, 30000); }

// Counts its own destruction, so a test can tell that a payload was freed, and how often. The
// counter must outlive the payload.
struct TCounted : TMsgPayload {
  explicit TCounted(std::atomic<int>* freed) : Freed(freed) {}
  ~TCounted() override { ++*Freed; }
  std::atomic<int>* Freed;
};

// Records what reaches it, posted or sent; a sent message is handled as a posted one.
class TWindow : public IPostMessageCallBack, public ISendMessageCallBack {
 public:
  struct RGot {
    uint32_t Msg;
    uintptr_t High;
    intptr_t Low;
    bool OnMain;
  };
  bool PostMessageHandler(uint32_t Msg, uintptr_t High, intptr_t Low, std::unique_ptr<TMsgPayload>) override {
    // Called before the lock is taken, so a callback may use Got(), which locks the same
    // non-recursive mutex.
    if (OnMessage) OnMessage(Msg);
    std::lock_guard<std::mutex> g(FLock);
    FGot.push_back({Msg, High, Low, platform::IsMainThread()});
    return true;
  }
  intptr_t SendMessageHandler(uint32_t Msg, uintptr_t High, intptr_t Low,
                              std::unique_ptr<TMsgPayload> Payload) override {
    // The 1 does not reach the sender: the tests expect 0 from SendMessage even when the handler
    // ran.
    return PostMessageHandler(Msg, High, Low, std::move(Payload)) ? 1 : 0;
  }
  // Returns a copy made under the lock, so a test can walk through it while messages still arrive.
  std::vector<RGot> Got() {
    std::lock_guard<std::mutex> g(FLock);
    return FGot;
  }
  std::function<void(uint32_t)> OnMessage;

 private:
  std::mutex FLock;
  std::vector<RGot> FGot;
};

class MessageRoutingTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    OpenLog();
    SetGlobalInterfaceController(std::make_unique<TInterfaceController>());
  }
  void TearDown() override {
    // A test's wake-up callback refers to its local variables, so it is removed before anything
    // here can trigger it again.
    platform::SetMainThreadWakeUp(nullptr);
    SetGlobalInterfaceController(nullptr);
    RuntimeFixture::TearDown();
  }
  TInterfaceController& IC() { return InterfaceController(); }
  // One object serves both routes of the handle, so posted and sent messages end up in the same
  // list.
  std::shared_ptr<TWindow> RegisterWindow(uintptr_t handle) {
    auto w = std::make_shared<TWindow>();
    IC().RegisterPostMessageHandler(handle, w);
    IC().RegisterSendMessageHandler(handle, w);
    return w;
  }
};

TEST_F(MessageRoutingTest, ASendFromAWorkerWaitsUntilTheMainThreadHasRunTheHandler) {
  auto window = RegisterWindow(7);
  std::atomic<bool> returned{false};
  size_t seenBySender = 0;
  std::thread worker([&] {
    std::atomic<int> freed{0};
    EXPECT_EQ(0, IC().SendMessage(7, 0x403, 1, 2, std::make_unique<TCounted>(&freed)));
    seenBySender = window->Got().size();
    EXPECT_EQ(1, freed.load()) << "the payload is freed once the handler is done with it";
    returned = true;
  });
  // The worker's send needs the main thread to run the handler, so the queue is served before the
  // join; joining first would leave both waiting for each other.
  ASSERT_TRUE(Pump([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(1u, seenBySender) << "the handler ran before the send returned";
  ASSERT_EQ(1u, window->Got().size());
  EXPECT_TRUE(window->Got()[0].OnMain);
  EXPECT_EQ(0u, CountLinesWith(LogLines(), "Unknown Handle"));
}

TEST_F(MessageRoutingTest, ASendFromTheMainThreadRunsAtOnce) {
  auto window = RegisterWindow(7);
  IC().SendMessage(7, 0x403, 0, 0);
  // No queue is served in between: a send from the main thread calls the handler directly.
  EXPECT_EQ(1u, window->Got().size());
}

TEST_F(MessageRoutingTest, UnknownHandlesAreLoggedAndTheMessageLost) {
  std::atomic<int> freed{0};
  EXPECT_FALSE(IC().PostMessage(123456, 0x401, 0, 0, std::make_unique<TCounted>(&freed)));
  EXPECT_EQ(0, IC().SendMessage(123456, 0x401, 0, 0, std::make_unique<TCounted>(&freed)));
  // One payload from the post and one from the send: a message that finds no window still frees
  // what it carried.
  EXPECT_EQ(2, freed.load());
  const auto lines = LogLines();
  EXPECT_EQ(2u, CountLinesWith(lines, "Unknown Handle 123456"));
  EXPECT_EQ(1u, CountLinesWith(lines, "TInterfaceController.SendMessage"));
}

TEST_F(MessageRoutingTest, ASendWaitingForAWindowThatUnregistersIsDropped) {
  auto window = RegisterWindow(7);
  std::atomic<bool> queued{false}, returned{false};
  // Told when the send has handed its call to the main thread.
  platform::SetMainThreadWakeUp([&] { queued = true; });
  std::thread worker([&] {
    IC().SendMessage(7, 0x403, 0, 0);
    returned = true;
  });
  while (!queued) std::this_thread::yield();
  // The send handler first: unregistering the posted queue serves the main
  // thread while it waits for its delivery thread.
  IC().UnregisterSendMessageHandler(7);
  IC().UnregisterPostMessageHandler(7);
  // The sender still waits for its queued call. Serving the queue lets that call find the handler
  // gone and release the sender.
  ASSERT_TRUE(Pump([&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(window->Got().empty());
}

TEST_F(MessageRoutingTest, ASendReturnsOnceTheMainThreadStopsTakingCalls) {
  RegisterWindow(7);
  std::atomic<bool> sending{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    // The flag is set before the send, so the shutdown may come before or after the call is
    // queued. Both orders must let the sender go with 0.
    sending = true;
    EXPECT_EQ(0, IC().SendMessage(7, 0x403, 0, 0));
    returned = true;
  });
  while (!sending) std::this_thread::yield();
  // The program ends without serving the call: the sender must not hang.
  platform::ShutdownMainQueue();
  // Nothing serves the queue any more, so this join ends only because the shutdown released the
  // sender.
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(0u, CountLinesWith(LogLines(), "TInterfaceController.SendMessage"));
}

TEST_F(MessageRoutingTest, PostsFromManyThreadsKeepEachPostersOrderPerWindow) {
  constexpr int kThreads = 8, kEach = 200;
  auto a = RegisterWindow(1);
  auto b = RegisterWindow(2);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      // Even posters write to window 1 and odd ones to window 2. High carries the poster and Low
      // its running number, which is what the order check below needs.
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(IC().PostMessage(t % 2 ? 2 : 1, 0x401, t, i));
    });
  for (auto& p : posters) p.join();
  // Eight posters with 200 messages each make 1600 in both windows together.
  ASSERT_TRUE(Pump([&] { return a->Got().size() + b->Got().size() == kThreads * kEach; }));
  for (auto& window : {a, b}) {
    std::map<uintptr_t, intptr_t> last;
    for (const auto& got : window->Got()) {
      EXPECT_TRUE(got.OnMain);
      auto it = last.find(got.High);
      // A poster's first message has nothing to be compared with and is just remembered; from then
      // on each number must be one more than the last, so a gap, a repeat or a swap fails.
      if (it != last.end()) {
        EXPECT_EQ(it->second + 1, got.Low) << "poster " << got.High;
      }
      last[got.High] = got.Low;
    }
    // Eight posters split evenly, so each window must have heard from four.
    EXPECT_EQ(size_t(kThreads / 2), last.size());
  }
}

TEST_F(MessageRoutingTest, TheLowerLayersPostThroughTheController) {
  auto a = RegisterWindow(1);
  auto b = RegisterWindow(2);
  ASSERT_TRUE(AccountServices().PostMessage);
  EXPECT_TRUE(AccountServices().PostMessage(2, MSG_FILL_SPACE_BAR, 0, 0));
  PostInterfaceMessage(mtgAllWindows, MSG_CHANGE_LANGUAGE, 0, 0);
  // The first post goes to window 2 alone and the second to all windows, which makes one message
  // for a and two for b, in the order they were posted.
  ASSERT_TRUE(Pump([&] { return a->Got().size() == 1 && b->Got().size() == 2; }));
  EXPECT_EQ(uint32_t(MSG_FILL_SPACE_BAR), b->Got()[0].Msg);
  EXPECT_EQ(uint32_t(MSG_CHANGE_LANGUAGE), b->Got()[1].Msg);
  EXPECT_EQ(uint32_t(MSG_CHANGE_LANGUAGE), a->Got()[0].Msg);

  SetGlobalInterfaceController(nullptr);
  // The route is a callable that must be empty again, so the lower layers cannot post into a
  // controller that is gone.
  EXPECT_FALSE(AccountServices().PostMessage) << "the routes go with the controller";
}

}  // namespace
