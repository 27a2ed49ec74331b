// The busy overlay, the waits that keep window events flowing, the order
// of the windows and their slides, and property copies.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <vector>

#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "foundation/uExceptions.h"
#include "foundation/uRunState.h"
#include "platform/Clock.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/windows/TestApp.h"
#include "windows/uBusyOverlay.h"
#include "windows/uWindowOrder.h"
#include "windows/uWindowServices.h"
#include "windows/uZRTTI.h"

namespace {

// A window as the controllers know it.
class TFormWidget : public QWidget, public IForm {
 public:
  void Close() override { close(); }
  // Returns at once without a modal loop, so a call cannot block the test.
  int ShowModal() override { return 0; }
  void Show() override { show(); }
  void Hide() override { hide(); }
};

// Runs the event loop until the condition holds or about two seconds pass.
template <typename F>
bool PollUntil(F done) {
  // Each round runs a real event loop for 5 ms, so timers and slides go on; 400 rounds make the
  // two seconds. The condition is asked once more at the end, so one met in the last round still
  // counts.
  for (int i = 0; i < 400 && !done(); ++i) {
    QTimer t;
    t.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&t, &QTimer::timeout, &loop, &QEventLoop::quit);
    t.start(5);
    loop.exec();
  }
  return done();
}

// Brings up the runtime, then the Qt application, then the window services, and takes the services
// down before the runtime.
class WindowServicesTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    TestApp();
    InstallWindowServices(true);
  }
  void TearDown() override {
    InstallWindowServices(false);
    RuntimeFixture::TearDown();
  }
};

TEST_F(WindowServicesTest, BusyOverlayCoversTheWindowAndLeavesItsControlsAsTheyWere) {
  TFormWidget form;
  form.resize(300, 200);
  auto* shown = new QPushButton("Shown", &form);
  auto* hidden = new QLineEdit(&form);
  // Hidden explicitly, so showing the form does not show it; the overlay must not bring it back
  // either when it goes.
  hidden->hide();
  form.show();

  EXPECT_FALSE(TInterfaceController::IsAnimationShown(&form));
  TInterfaceController::ShowAnimation(true, &form);
  TInterfaceController::ShowAnimation(true, &form);  // replaces, never stacks
  ASSERT_TRUE(TInterfaceController::IsAnimationShown(&form));
  std::vector<QWidget*> overlays;
  // Counted without running the event loop in between, so the replaced overlay must already have
  // left the form's children.
  for (QObject* o : form.children())
    if (o->objectName() == TBusyOverlay::kName) overlays.push_back(static_cast<QWidget*>(o));
  ASSERT_EQ(overlays.size(), 1u);
  EXPECT_EQ(overlays[0]->geometry(), form.rect());
  form.resize(400, 250);
  EXPECT_EQ(overlays[0]->geometry(), form.rect()) << "follows the window's size";
  EXPECT_EQ(form.childAt(10, 10), overlays[0]) << "clicks reach the overlay, not the controls";

  TInterfaceController::ShowAnimation(false, &form);
  EXPECT_FALSE(TInterfaceController::IsAnimationShown(&form));
  EXPECT_TRUE(shown->isVisible());
  EXPECT_TRUE(hidden->isHidden());
  // Nothing to expect here: the call with no window only has to return.
  TInterfaceController::ShowAnimation(true, nullptr);
}

TEST_F(WindowServicesTest, MainThreadWaitRunsOnTheMonotonicClockAndEndsOnStop) {
  // Time moves only when ProcessEvents advances this clock, so the waits take no real time and the
  // number of steps is exact.
  platform::TScopedFakeClock clock;
  RunState().SetLoggedIn(true);
  int ticks = 0;
  TInterfaceController::TWindowServices s;
  s.ProcessEvents = [&](int maxMs) {
    ++ticks;
    clock->Advance(maxMs);
  };
  TInterfaceController::SetWindowServices(s);
  TInterfaceController::MySleepEx(95, false);
  EXPECT_EQ(ticks, 10) << "nine steps of 10 ms and one of 5";
  EXPECT_EQ(clock->SteadyMs(), 95);

  s.ProcessEvents = [&](int maxMs) {
    clock->Advance(maxMs);
    // The clock already stands at 95 from the first wait, so this holds at the first step and the
    // logout ends the wait there.
    if (clock->SteadyMs() >= 30) RunState().SetLoggedIn(false);
  };
  TInterfaceController::SetWindowServices(s);
  EXPECT_THROW(TInterfaceController::MySleepEx(1000, false), TUnjoinException);
  // Logged in again, so that the next wait can only end through stopProcess.
  RunState().SetLoggedIn(true);
  s.ProcessEvents = [&](int maxMs) {
    clock->Advance(maxMs);
    RunState().stopProcess = true;
  };
  TInterfaceController::SetWindowServices(s);
  EXPECT_THROW(TInterfaceController::MySleepEx(1000, false), TExitException);
  // Of these, 95 ms belong to the first wait, so the two waits of 1000 ms together ran for less
  // than 105.
  EXPECT_LT(clock->SteadyMs(), 200);
}

TEST_F(WindowServicesTest, SlidesStepThroughTheirSharesOnTheEventLoop) {
  // The values are distances from the start, not single moves: 20 pixels go in moves of 9, 4, 3,
  // 2, 1 and 1, slowing towards the end. With 5 pixels the last values repeat, but the full
  // distance is still reached.
  EXPECT_EQ(TWindowOrder::SlideSteps(20), (std::vector<int>{9, 13, 16, 18, 19, 20}));
  EXPECT_EQ(TWindowOrder::SlideSteps(5), (std::vector<int>{2, 3, 4, 5, 5, 5}));
  // The duration is spread over the six steps and rounded: 300 / 6 is 50, and 59 / 6 = 9.83 gives
  // 10.
  EXPECT_EQ(TWindowOrder::SlideDelay(300), 50);
  EXPECT_EQ(TWindowOrder::SlideDelay(59), 10);

  QWidget form;
  form.setGeometry(100, 100, 200, 80);
  std::vector<int> tops;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Keeps a position only when it differs from the last one, which is why the check below can
    // ask for strictly rising values. A step the probe misses does no harm.
    if (tops.empty() || tops.back() != form.y()) tops.push_back(form.y());
  });
  probe.start(1);
  TWindowOrder::AnimateFormVSlide2(&form, 60, 20, false, false, false);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(TWindowOrder::Sliding(&form)) << "the slide runs on, it does not block";
  ASSERT_TRUE(PollUntil([&] { return !TWindowOrder::Sliding(&form); }));
  EXPECT_EQ(form.y(), 120);
  for (size_t i = 1; i < tops.size(); ++i) EXPECT_GT(tops[i], tops[i - 1]) << "moves one way only";

  // Slides the same 20 pixels back, from 120 to 100, before the window closes.
  TWindowOrder::AnimateFormVSlide2(&form, 60, 20, true, false, true);
  ASSERT_TRUE(PollUntil([&] { return !TWindowOrder::Sliding(&form); }));
  EXPECT_EQ(form.y(), 100);
  EXPECT_FALSE(form.isVisible()) << "closed after hiding";
  TWindowOrder::AnimateFormVSlide2(&form, 60, 20, true, false, true);
  EXPECT_FALSE(TWindowOrder::Sliding(&form)) << "a hidden window does not slide out";

  // A sideways slide in comes from the right back to where the window stood.
  const int x0 = form.x();
  TWindowOrder::AnimateFormHSlide(&form, 30, false);
  // Checked before any event runs, so the call itself must have put the window at its starting
  // point on the right.
  EXPECT_GT(form.x(), x0 + 100);
  ASSERT_TRUE(PollUntil([&] { return !TWindowOrder::Sliding(&form); }));
  EXPECT_EQ(form.x(), x0);
}

TEST_F(WindowServicesTest, ControlsSlideAndClearTheirRunningFlag) {
  QWidget panel;
  panel.resize(400, 100);
  auto* out = new QLabel("old", &panel);
  auto* in = new QLabel("new", &panel);
  out->setGeometry(0, 0, 200, 40);
  in->setGeometry(0, 0, 200, 40);
  auto running = std::make_shared<bool>(false);
  // The two flags start with the opposite of what is expected after the call, so both changes can
  // be seen. They are shared pointers because the slide goes on after the call has returned.
  auto second = std::make_shared<bool>(true);
  TWindowOrder::AnimateConrolsHSlide(out, in, 40, false, running, second);
  EXPECT_TRUE(*running);
  EXPECT_FALSE(*second);
  ASSERT_TRUE(PollUntil([&] { return !*running; }));
  EXPECT_EQ(in->x(), 0);
  // The outgoing label ends just beyond the left edge, moved by its own width of 200.
  EXPECT_EQ(out->x(), -200);
}

TEST_F(WindowServicesTest, PropertiesCopyBetweenObjectsOfOneClassOnly) {
  QCheckBox from, to;
  from.setText("Copied");
  from.setChecked(true);
  from.setToolTip("tip");
  to.setToolTip("kept");
  // The list names properties to leave out, matched in any letter case: "TOOLTIP" keeps the
  // toolTip of the target.
  CopyComponentProps(&from, &to, {"TOOLTIP", "objectName"});
  EXPECT_EQ(to.text(), "Copied");
  EXPECT_TRUE(to.isChecked());
  EXPECT_EQ(to.toolTip(), "kept");

  QPushButton other;
  other.setText("unchanged");
  // Both classes have a text property, yet nothing is copied because the classes differ.
  CopyComponentProps(&from, &other, {});
  EXPECT_EQ(other.text(), "unchanged");
  CopyComponentProps(nullptr, &to, {});
}

}  // namespace
