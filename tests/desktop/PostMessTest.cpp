// Posted messages: per-window queues delivered on the main thread in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controllers/uInterfaceController.h"
#include "platform/MainThread.h"
#include "tests/support/RuntimeFixture.h"

namespace {

// Pumps the main queue until pred holds. The deliveries run inside CheckSynchronize on the calling
// thread, so tests must call this on the main thread, and a predicate may then read plain locals
// that a handler writes. pred is tested before the clock, so a condition that already holds
// returns true without pumping; one that stays false gives up after 30 seconds.
bool WaitUntil(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::CheckSynchronize(5);
  }
  return true;
}

// A payload that reports its own end: the destructor adds one to the counter, so a test can tell a
// freed payload from a queued one. The counter is borrowed and must outlive the note; a null
// pointer turns the counting off.
struct TNote : TMsgPayload {
  TNote(std::string text, std::atomic<int>* freed) : Text(std::move(text)), Freed(freed) {}
  ~TNote() override {
    if (Freed) ++*Freed;
  }
  std::string Text;
  std::atomic<int>* Freed;
};

// Records what it handles: "msg:high:low[:payload text]", and whether on the main thread.
class TWindow : public IPostMessageCallBack {
 public:
  bool PostMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                          std::unique_ptr<TMsgPayload> Payload) override {
    std::string s = std::to_string(Msg) + ":" + std::to_string(HighParam) + ":" + std::to_string(LowParam);
    // The cast gives null for a missing payload or one of another type, and the text part is then
    // left out. The handler does not pass the payload on, so it is freed when the call ends.
    if (auto* note = dynamic_cast<TNote*>(Payload.get())) s += ":" + note->Text;
    {
      std::lock_guard<std::mutex> g(FLock);
      FHandled.push_back(s);
      if (!platform::IsMainThread()) FOffMain = true;
    }
    // Runs after the message is recorded and the lock released. A callback that throws therefore
    // still leaves its message in Handled(), and one that blocks or pumps the queue does not keep
    // others from reading the record.
    if (OnMessage) OnMessage(Msg);
    return Msg % 2 == 0;  // the result means nothing to the queue
  }
  std::vector<std::string> Handled() {
    std::lock_guard<std::mutex> g(FLock);
    return FHandled;
  }
  bool OffMain() {
    std::lock_guard<std::mutex> g(FLock);
    return FOffMain;
  }
  std::function<void(uint32_t)> OnMessage;

 private:
  std::mutex FLock;
  std::vector<std::string> FHandled;
  bool FOffMain = false;
};

class PostMessTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    OpenLog();
  }
  // Created with the fixture object, before SetUp opens the log. Some tests reset it themselves to
  // check what its destruction releases.
  std::unique_ptr<TInterfaceController> Controller = std::make_unique<TInterfaceController>();
};

TEST_F(PostMessTest, MessagesFromSeveralThreadsArriveInOrderOnTheMainThread) {
  auto window = std::make_shared<TWindow>();
  Controller->RegisterPostMessageHandler(11, window);
  for (uint32_t msg : {0x401u, 0x402u, 0x403u}) {
    // Each thread is joined before the next one starts, which fixes the order of posting. For
    // 0x402 the high parameter is 0x402 - 0x400 = 2, so the record reads "1026:2:-1".
    std::thread t([&, msg] { EXPECT_TRUE(Controller->PostMessage(11, msg, msg - 0x400, -1)); });
    t.join();
  }
  ASSERT_TRUE(WaitUntil([&] { return window->Handled().size() == 3; }));
  EXPECT_EQ((std::vector<std::string>{"1025:1:-1", "1026:2:-1", "1027:3:-1"}), window->Handled());
  EXPECT_FALSE(window->OffMain());
}

TEST_F(PostMessTest, AHandlerPostingToItsOwnWindowSeesItAfterItReturns) {
  auto window = std::make_shared<TWindow>();
  std::vector<std::string> order;
  window->OnMessage = [&](uint32_t msg) {
    order.push_back("begin " + std::to_string(msg));
    // Posts from inside the delivery. If the queue delivered at once instead of after the return,
    // the order would be begin 1025, begin 1026, end 1026, end 1025.
    if (msg == 0x401) Controller->PostMessage(11, 0x402, 0, 0);
    order.push_back("end " + std::to_string(msg));
  };
  Controller->RegisterPostMessageHandler(11, window);
  Controller->PostMessage(11, 0x401, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 4; }));
  EXPECT_EQ((std::vector<std::string>{"begin 1025", "end 1025", "begin 1026", "end 1026"}), order);
}

TEST_F(PostMessTest, AFailingHandlerCostsOnlyItsMessage) {
  auto window = std::make_shared<TWindow>();
  window->OnMessage = [](uint32_t msg) {
    if (msg == 0x401) throw std::runtime_error("handler failed");
  };
  Controller->RegisterPostMessageHandler(11, window);
  Controller->PostMessage(11, 0x401, 0, 0);
  Controller->PostMessage(11, 0x402, 0, 0);
  // Both messages count here, because TWindow records a message before the callback throws. The
  // second entry shows that the queue went on after the exception, and the log has one line for
  // the failure.
  ASSERT_TRUE(WaitUntil([&] { return window->Handled().size() == 2; }));
  EXPECT_EQ(1u, CountLinesWith(LogLines(), "TMacPostMess.Execute"));
}

TEST_F(PostMessTest, PayloadsGoToTheHandlerOrAreFreedWhenNobodyTakesThem) {
  std::atomic<int> freed{0};
  auto window = std::make_shared<TWindow>();
  Controller->RegisterPostMessageHandler(11, window);
  Controller->PostMessage(11, 0x401, 0, 0, std::make_unique<TNote>("hello", &freed));
  ASSERT_TRUE(WaitUntil([&] { return window->Handled().size() == 1; }));
  EXPECT_EQ("1025:0:0:hello", window->Handled()[0]);
  EXPECT_EQ(1, freed) << "the handler's to keep or drop; dropped here";

  // No handler is registered for 42. The post returns false and has already freed the payload by
  // then, so the counter goes from 1 to 2 without pumping the queue.
  EXPECT_FALSE(Controller->PostMessage(42, 0x401, 0, 0, std::make_unique<TNote>("lost", &freed)));
  EXPECT_EQ(2, freed);
  auto lines = LogLines();
  EXPECT_EQ(1u, CountLinesWith(lines, "Unknown Handle 42"));
  EXPECT_EQ(1u, CountLinesWith(lines, "TInterfaceController.PostMessage"));
}

TEST_F(PostMessTest, UnregisteringEndsTheQueueBeforeItReturns) {
  std::atomic<int> freed{0}, handled{0};
  auto window = std::make_shared<TWindow>();
  window->OnMessage = [&](uint32_t) { ++handled; };
  std::weak_ptr<TWindow> held = window;
  Controller->RegisterPostMessageHandler(11, window);
  // Gives up the test's own reference, so the weak pointer expires as soon as the controller's
  // side lets go of the window.
  window.reset();
  // The main thread is busy here: the messages wait in the queue.
  Controller->PostMessage(11, 0x401, 0, 0, std::make_unique<TNote>("a", &freed));
  Controller->PostMessage(11, 0x402, 0, 0, std::make_unique<TNote>("b", &freed));
  Controller->UnregisterPostMessageHandler(11);
  EXPECT_TRUE(held.expired()) << "the queue has ended and released the handler";
  EXPECT_EQ(2, freed) << "queued payloads are freed";
  EXPECT_FALSE(Controller->PostMessage(11, 0x403, 0, 0, std::make_unique<TNote>("c", &freed)));
  EXPECT_EQ(3, freed);
  // Gives a delivery that was wrongly left behind the chance to run; without this pump the zero
  // below would prove nothing.
  platform::CheckSynchronize(0);
  EXPECT_EQ(0, handled);
}

TEST_F(PostMessTest, AnIdleQueueEndsAtOnceWhenUnregistered) {
  auto window = std::make_shared<TWindow>();
  std::weak_ptr<TWindow> held = window;
  Controller->RegisterPostMessageHandler(11, std::move(window));
  Controller->UnregisterPostMessageHandler(11);
  EXPECT_TRUE(held.expired());
}

TEST_F(PostMessTest, UnregisteringFromAnotherThreadWaitsForTheDeliveryUnderWay) {
  std::atomic<int> freed{0}, handled{0};
  std::atomic<bool> handlerDone{false}, doneBeforeReturn{false}, unregistered{false};
  std::thread other;
  auto window = std::make_shared<TWindow>();
  // Runs on the main thread while 0x401 is being delivered. It starts a second thread that
  // unregisters the window, then pumps until the payload of 0x402 is freed, which shows that the
  // stop has begun. Only then does it set handlerDone, so the other thread reads true only if its
  // unregistration waited for this handler to finish.
  window->OnMessage = [&](uint32_t) {
    ++handled;
    other = std::thread([&] {
      Controller->UnregisterPostMessageHandler(11);
      doneBeforeReturn = handlerDone.load();
      unregistered = true;
    });
    // Returns once the other thread's stop has dropped the message behind.
    EXPECT_TRUE(WaitUntil([&] { return freed == 1; }));
    handlerDone = true;
  };
  std::weak_ptr<TWindow> held = window;
  Controller->RegisterPostMessageHandler(11, std::move(window));
  Controller->PostMessage(11, 0x401, 0, 0);
  Controller->PostMessage(11, 0x402, 0, 0, std::make_unique<TNote>("behind", &freed));
  const bool ended = WaitUntil([&] { return unregistered.load(); });
  // Must come before the assertion: a failed ASSERT leaves the function, and destroying a thread
  // that is still joinable ends the program. The thread also uses locals of this test.
  if (other.joinable()) other.join();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(doneBeforeReturn) << "the unregistration waited for the handler";
  EXPECT_TRUE(held.expired());
  platform::CheckSynchronize(0);
  EXPECT_EQ(1, handled);
}

TEST_F(PostMessTest, AHandlerMayUnregisterItsOwnWindow) {
  std::atomic<int> freed{0};
  auto window = std::make_shared<TWindow>();
  window->OnMessage = [&](uint32_t msg) {
    // The handler stops the queue that is calling it, so this call cannot wait for the delivery to
    // end as it does from another thread. The queue finishes after the handler returns.
    if (msg == 0x401) Controller->UnregisterPostMessageHandler(11);
  };
  std::weak_ptr<TWindow> held = window;
  Controller->RegisterPostMessageHandler(11, window);
  Controller->PostMessage(11, 0x401, 0, 0);
  Controller->PostMessage(11, 0x402, 0, 0, std::make_unique<TNote>("later", &freed));
  ASSERT_TRUE(WaitUntil([&] { return !window->Handled().empty(); }));
  // Needs no further wait: the unregistration inside the handler has already dropped 0x402 with
  // its payload.
  EXPECT_EQ(1, freed) << "the message behind it is dropped";
  EXPECT_FALSE(Controller->PostMessage(11, 0x403, 0, 0));
  window.reset();
  Controller.reset();  // waits for the queue that ended after its handler
  EXPECT_TRUE(held.expired());
}

TEST_F(PostMessTest, AMessageAddedAfterStopIsDroppedAndItsPayloadFreed) {
  std::atomic<int> freed{0};
  auto window = std::make_shared<TWindow>();
  // Uses the queue without a controller, since a controller refuses a post to an unregistered
  // window before it reaches a queue.
  TMacPostMess queue(window);
  queue.Start();
  queue.Stop();
  EXPECT_TRUE(queue.Finished());
  // Reports no result, so the payload's counter is the only sign that the message was dropped.
  queue.AddMessage(0x401, 0, 0, std::make_unique<TNote>("late", &freed));
  EXPECT_EQ(1, freed);
  platform::CheckSynchronize(0);
  EXPECT_TRUE(window->Handled().empty());
}

TEST_F(PostMessTest, TheControllerFreesAQueueThatEndedWithTheMainQueue) {
  std::atomic<int> freed{0};
  auto window = std::make_shared<TWindow>();
  std::weak_ptr<TWindow> held = window;
  Controller->RegisterPostMessageHandler(11, std::move(window));
  Controller->PostMessage(11, 0x401, 0, 0, std::make_unique<TNote>("never", &freed));
  // The delivery thread ends on its own once the main thread is gone.
  platform::ShutdownMainQueue();
  // With the main queue shut down the message can no longer be delivered. Destroying the
  // controller must still return, and must release both the window and the waiting payload.
  Controller.reset();
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(1, freed);
}

}  // namespace
