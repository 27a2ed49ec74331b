/*
 * Tests how the hint window's controller pages, times and closes, with a fake window in place of
 * the real one. Hints go into the shared HintManager(), and OnFormCreate makes the controller take
 * them from there and build frames through the fake form. Time and animation stand still until a
 * test moves them: Advance runs the view timer and FinishSlide ends a slide, so limits are checked
 * to the millisecond. The manager outlives a test, which is why both fixtures clear it.
 */
#include "controllers/uHintController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/uMyProc.h"
#include "platform/MainThread.h"
#include "sync/uSync.h"
#include "tests/support/SyncFixture.h"

namespace {

struct FakeFrame : IHintFrame {
  // Live belongs to the form, so the form must outlive its frames: the destructor still writes to
  // it.
  FakeFrame(std::vector<std::string>& live, std::string msg) : Live(live), Msg(std::move(msg)) { Live.push_back(Msg); }
  // Erases by text, so two live frames with the same message would both leave the list. Hints
  // within one test therefore need distinct texts.
  ~FakeFrame() override { std::erase(Live, Msg); }
  void SetBounds(const THintRect& r) override { Rect = r; }
  THintRect Bounds() const override { return Rect; }
  void PlaceInFrameParent() override {}
  void BringToFront() override {}
  void HideFrame() override {}
  std::vector<std::string>& Live;
  std::string Msg;
  THintRect Rect;
};

// Records what the controller asks of the window; its view timer runs on
// simulated time.
struct FakeHintForm : IHintForm {
  void SetPosition() override {}
  void SetFonts() override {}
  void SetTranslation() override {}
  void SetControls() override {}
  // A call restarts the count even when the timer is already on, so the time run up before it is
  // lost.
  void SetViewTimeoutEnabled(bool on) override {
    TimerOn = on;
    Elapsed = 0;
  }
  void SetViewTimeoutInterval(uint32_t ms) override { Interval = ms; }
  void SetBtnNextEnabled(bool on) override { NextOn = on; }
  void SetBtnPrevEnabled(bool on) override { PrevOn = on; }
  void BringBtnPanelsToFront() override {}
  THintRect GetFrameRect() override { return {0, 0, 315, 66}; }
  std::unique_ptr<IHintFrame> CreateHintFrame(TBaseHintItem& item) override {
    return std::make_unique<FakeFrame>(LiveFrames, item.FMsg);
  }
  // Keeps done instead of calling it, which leaves the controller in the middle of the slide until
  // FinishSlide.
  void SlideFrames(IHintFrame&, IHintFrame&, int direction, std::function<void()> done) override {
    Slides.push_back(direction);
    PendingSlide = std::move(done);
  }
  void DoClose() override { Closed = true; }

  // Runs the view timer for `ms` of simulated time.
  void Advance(THintController& c, uint32_t ms) {
    // With Interval 2400, Advance(2399) just raises Elapsed to 2399; one more millisecond reaches
    // 2400, fires OnTimer and starts again from 0. Interval is read afresh on each round because
    // OnTimer may change it. It must not be 0 while the timer is on, or a round would use up no
    // time.
    while (TimerOn && !Closed && Elapsed + ms >= Interval) {
      ms -= Interval - Elapsed;
      Elapsed = 0;
      c.OnTimer();
      FinishSlide();
    }
    if (TimerOn) Elapsed += ms;
  }
  void FinishSlide() {
    // The callback is moved out and the field cleared before the call, so a new slide started by
    // done is kept for the next FinishSlide.
    if (auto done = std::move(PendingSlide)) {
      PendingSlide = nullptr;
      done();
    }
  }

  bool TimerOn = false, NextOn = false, PrevOn = false, Closed = false;
  uint32_t Interval = 0, Elapsed = 0;
  std::vector<int> Slides;
  std::function<void()> PendingSlide;
  std::vector<std::string> LiveFrames;
};

struct HintControllerTest : ::testing::Test {
  void SetUp() override {
    platform::InitMainThread();
    HintManager().Clear();
  }
  void TearDown() override {
    // Detaches the controller while Form still exists. One test has already done this in its body,
    // so a second call must do no harm.
    Controller.OnFormDestroy();
    HintManager().Clear();
  }
  std::string Shown() {
    auto cur = Controller.Hints().Current();
    return cur ? cur->FMsg : "";
  }
  FakeHintForm Form;
  THintController Controller;
};

TEST_F(HintControllerTest, PermissionErrorsShowOnlyTheFirst) {
  for (auto m : {"p1", "p2", "p3"}) HintManager().AddHint(m, "", htErrorPermission);
  Controller.OnFormCreate(&Form);
  EXPECT_EQ("p1", Shown());
  // p2 and p3 are dropped, not left waiting: one hint in the controller and none in the queue.
  EXPECT_EQ(1, Controller.Hints().GetCount());
  EXPECT_EQ(std::vector<std::string>{"p1"}, Form.LiveFrames);
  EXPECT_EQ(0, HintManager().Count());
}

TEST_F(HintControllerTest, ErrorsFirstThenInfosByTimerThenLongWaitThenClose) {
  HintManager().AddHint("i1", "", htInfo);
  HintManager().AddHint("e1", "", htError);
  HintManager().AddHint("e2", "", htError);
  Controller.OnFormCreate(&Form);
  EXPECT_EQ("e1", Shown());
  EXPECT_EQ(1, HintManager().Count()) << "infos wait until the errors are past";
  EXPECT_TRUE(Form.NextOn);
  EXPECT_FALSE(Form.PrevOn);
  EXPECT_EQ(2400u, Form.Interval);

  Form.Advance(Controller, 2399);
  EXPECT_EQ("e1", Shown());
  Form.Advance(Controller, 1);
  EXPECT_EQ("e2", Shown());
  EXPECT_EQ(std::vector<int>{0}, Form.Slides);
  EXPECT_EQ(std::vector<std::string>{"e2"}, Form.LiveFrames) << "the old frame goes after the slide";
  Form.Advance(Controller, 2400);
  EXPECT_EQ("i1", Shown());
  EXPECT_EQ(0, HintManager().Count());

  // The last hint: after its short time it waits its long time, then closes.
  Form.Advance(Controller, 2400);
  EXPECT_EQ("i1", Shown());
  EXPECT_TRUE(Controller.WaitMaxTimeout());
  EXPECT_EQ(10000u, Form.Interval);
  Form.Advance(Controller, 9999);
  EXPECT_FALSE(Form.Closed);
  Form.Advance(Controller, 1);
  EXPECT_TRUE(Form.Closed);
}

TEST_F(HintControllerTest, HintQueuedDuringTheLongWaitIsShownAfterTheShortTime) {
  HintManager().AddHint("a", "", htInfo);
  Controller.OnFormCreate(&Form);
  Form.Advance(Controller, 2400);
  ASSERT_TRUE(Controller.WaitMaxTimeout());
  // Cleared by hand, so that the next check can pass only if AddHint itself reaches the form
  // again.
  Form.NextOn = false;
  HintManager().AddHint("b", "", htWarning);
  EXPECT_TRUE(Form.NextOn);
  EXPECT_EQ(2400u, Form.Interval);
  Form.Advance(Controller, 2400);
  EXPECT_EQ("b", Shown());
}

TEST_F(HintControllerTest, PagingByHandAndDuringASlide) {
  for (auto m : {"a", "b", "c"}) HintManager().AddHint(m, "", htInfo);
  Controller.OnFormCreate(&Form);
  Controller.OnNext();
  // The current hint changes when the slide starts, not when it ends.
  EXPECT_EQ("b", Shown());
  EXPECT_TRUE(Controller.InAnimate());
  Controller.OnNext();
  EXPECT_EQ("b", Shown()) << "ignored while frames slide";
  Form.FinishSlide();
  EXPECT_FALSE(Form.TimerOn) << "paged by hand: the timer waits for the mouse to leave";
  Controller.OnPrev();
  Form.FinishSlide();
  EXPECT_EQ("a", Shown());
  // Direction 0 slides on to the next hint, 1 back to the previous one.
  EXPECT_EQ((std::vector<int>{0, 1}), Form.Slides);
  EXPECT_FALSE(Form.PrevOn);
  Controller.OnMouseLeave();
  EXPECT_TRUE(Form.TimerOn);
  Controller.OnClose();
  EXPECT_TRUE(Form.Closed);
  EXPECT_FALSE(Form.TimerOn);
}

TEST_F(HintControllerTest, DestroyFreesFramesHintsAndPreviews) {
  const std::string preview = testing::TempDir() + "hint-preview.png";
  { std::ofstream(preview) << "x"; }
  HintManager().AddScrInfoHint("Saved", "/nowhere/shot.png", preview);
  Controller.OnFormCreate(&Form);
  auto item = Controller.Hints().Current();
  ASSERT_TRUE(item);
  Controller.OnFormDestroy();
  EXPECT_TRUE(Form.LiveFrames.empty());
  EXPECT_EQ(hsRemoved, item->State());
  EXPECT_FALSE(std::filesystem::exists(preview));
  HintManager().AddHint("later", "", htInfo);  // nobody listens any more
  EXPECT_FALSE(Form.NextOn);
}

// The screenshot frame's Copy: the link of the engine's task for the file.
class HintLinkTest : public SyncFixture {
 protected:
  void TearDown() override {
    // The handler captures a vector local to the test, so it must be gone before another test
    // copies something.
    TMyProc::SetClipboardHandler(nullptr);
    HintManager().Clear();
    SyncFixture::TearDown();
  }
};

TEST_F(HintLinkTest, CopyTakesTheTasksLinkWithoutItsQueryAndConfirmsOnlyACopy) {
  SeedFile("shot.png", "picture");
  std::unique_ptr<TSyncTask> task = Sync().List.GetSTask("shot.png", Root(), true, satBoth);
  ASSERT_TRUE(task);
  task->downloadLink = "https://files.example/download/ab12?ref=desktop";
  // Saved because the controller is given just a path and has to find the link by itself.
  ASSERT_TRUE(task->Save());
  std::vector<std::string> copied;
  TMyProc::SetClipboardHandler([&](const std::string& text) { copied.push_back(text); });
  FakeHintForm form;
  THintController c;
  c.OnFormCreate(&form);

  c.CopyLinkToClipboard(LocalPath("shot.png"), true);
  EXPECT_EQ(std::vector<std::string>{"https://files.example/download/ab12"}, copied);
  EXPECT_FALSE(form.Closed) << "a silent copy leaves the window";
  EXPECT_EQ(0, HintManager().Count());

  // Copy clicked: the window closes and a notice confirms the copy...
  c.CopyLinkToClipboard(LocalPath("shot.png"), false);
  EXPECT_TRUE(form.Closed);
  EXPECT_EQ(1, HintManager().Count());
  // ...but a file the engine does not know gives no link and no notice.
  HintManager().Clear();
  form.Closed = false;
  c.CopyLinkToClipboard(LocalPath("other.png"), false);
  EXPECT_EQ(2u, copied.size());
  EXPECT_TRUE(form.Closed);
  EXPECT_EQ(0, HintManager().Count());
  // This fixture does not detach the controller, so the test does it while its local form still
  // exists.
  c.OnFormDestroy();
}

}  // namespace
