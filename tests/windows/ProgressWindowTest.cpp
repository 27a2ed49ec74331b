// The progress window and the sheets on the offscreen platform. Their
// animations run on Qt's animation timer, which a stepping driver moves on
// simulated time here.
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "controllers/uInterfaceController.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "platform/MainThread.h"
#include "service/uDesktop.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/windows/TestApp.h"
#include "windows/uAniMess.h"
#include "windows/uChangePasswordForm.h"
#include "windows/uProcessingForm.h"

namespace {

// Qt's animations advance only when Step says how much time went by.
class TStepDriver : public QAnimationDriver {
 public:
  // Replaces the clock Qt's animations read. The value is the sum of the steps so far, so an
  // animation's progress does not depend on how fast the machine is.
  qint64 elapsed() const override { return FNow; }
  // The clock is moved before advance(), because advance() makes the running animations read
  // elapsed(); the other way round they would lag one step behind.
  void Step(int ms) {
    FNow += ms;
    advance();
  }

 private:
  qint64 FNow = 0;
};

class AnimatedWindowTest : public RuntimeFixture {
 protected:
  // The driver is in place before a test creates its first window, so every animation a test
  // starts runs on simulated time.
  void SetUp() override {
    RuntimeFixture::SetUp();
    TestApp();
    SetGlobalInterfaceController(std::make_unique<TInterfaceController>());
    FDriver = std::make_unique<TStepDriver>();
    FDriver->install();
  }
  // Also cleans up after a test that stopped at a failed ASSERT with its progress window still
  // open. The order matters: windows go first, Settle carries out their deferred deletions, and
  // only then are the driver and the interface controller taken away. The driver is uninstalled
  // before it is destroyed.
  void TearDown() override {
    if (TDesktop* d = DesktopOrNull()) {
      d->ProcessingForm.reset();
      d->OnCreateProcessingForm = nullptr;
    }
    Settle();
    FDriver->uninstall();
    FDriver.reset();
    SetGlobalInterfaceController(nullptr);
    RuntimeFixture::TearDown();
  }
  // Simulated time: `ms` in steps of 16 ms, with the events between.
  void Advance(int ms) {
    // Time is rounded up to whole steps: 150 gives 10 steps or 160 ms, 500 gives 32 steps or 512
    // ms. Expected positions and frames therefore need a tolerance.
    for (int t = 0; t < ms; t += 16) {
      QApplication::processEvents();
      FDriver->Step(16);
    }
    // Delivers what the last step posted.
    QApplication::processEvents();
  }
  // Posted window messages, the event loop and deferred deletions, until
  // `done` (bounded).
  template <class F>
  bool WaitFor(F done) {
    // This limit of 30 seconds is real time. The step driver stands still here, so a condition
    // that depends on an animation needs something else to call Step.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000) {
      platform::ProcessMainQueueUntil([] { return false; }, 5);
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      // processEvents alone does not carry out deleteLater() when no event loop is running, so
      // deferred deletions are sent by hand.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked once more, so that a condition met in the last round before the limit still counts.
    return done();
  }
  void Settle() {
    // Several rounds, because handling one event or deletion can post the next.
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  static int ScreenWidth() { return QGuiApplication::primaryScreen()->geometry().width(); }

  std::unique_ptr<TStepDriver> FDriver;
};

// ---- progress window

TEST_F(AnimatedWindowTest, TheProgressWindowIsLaidOutInTheTopRightCornerWithOrWithoutItsBar) {
  for (bool bar : {false, true}) {
    SCOPED_TRACE(bar ? "with the bar" : "without the bar");
    // The factory returns a base pointer, which keeps ownership; the window is destroyed at the
    // end of each round.
    auto owned = TfProcessing::Create(pfsDownloadUpdate, bar);
    auto* w = dynamic_cast<TfProcessing*>(owned.get());
    EXPECT_EQ(QSize(316, 111), w->size());
    // The panel leaves 8 pixels on either side: 8 + 300 + 8 = 316.
    EXPECT_EQ(QRect(8, 4, 300, 97), w->Panel()->geometry());
    EXPECT_EQ(QPoint(1, 2), w->Animation()->pos());
    EXPECT_TRUE(w->StatusLabel()->text().isEmpty());
    const QLabel* label = w->StatusLabel();
    EXPECT_EQ(99, label->x());
    if (bar) {
      // Label, gap of 5 and bar of 20 are centred as one block in the panel's height of 97. A
      // label 17 high gives (97 - 42) / 2 = 27, with the bar at 27 + 17 + 5 = 49; without the bar
      // the label sits at (97 - 17) / 2 = 40.
      EXPECT_EQ((97 - (label->height() + 20 + 5)) / 2, label->y());
      EXPECT_EQ(QRect(99, label->y() + label->height() + 5, 191, 20), w->Progress()->geometry());
    } else {
      EXPECT_EQ((97 - label->height()) / 2, label->y());
    }
    // The bar exists in both variants and is merely hidden in one, so Progress() can be used
    // either way.
    EXPECT_EQ(!bar, w->Progress()->isHidden());
    EXPECT_EQ(QPoint(ScreenWidth() - 316, 0), w->pos());
  }
}

TEST_F(AnimatedWindowTest, TheProgressWindowFollowsItsMessagesAndClosesOnAHideWithoutStatus) {
  TDesktop& d = Desktop();
  d.OnCreateProcessingForm = &TfProcessing::Create;
  // The desktop owns the window. The QPointer turns null when it is destroyed, which is how the
  // test sees it go.
  QPointer<TfProcessing> w = dynamic_cast<TfProcessing*>(d.OpenProcessingForm(pfsDownloadUpdate, true));
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isVisible());
  // Copied, because it is used once more after the window is gone.
  const intptr_t handle = d.processingHandle.load();
  ASSERT_EQ(w->GetHandle(), handle) << "the workers' posts reach this window";
  // Shown: the window's own status, running.
  EXPECT_EQ(QString::fromStdString(TMyProc::GetStatusText(pfsDownloadUpdate)), w->StatusLabel()->text());
  EXPECT_TRUE(w->Animation()->Running());
  Advance(500);
  // 500 ms becomes 32 steps, 512 ms, and 0.512 * 36 is about 18.4 frames.
  EXPECT_NEAR(18, w->Animation()->Frame(), 2) << "36 frames a second";

  // A failed ASSERT in here leaves the lambda only, not the test.
  auto post = [&](uint32_t msg, uintptr_t high, intptr_t low) {
    ASSERT_TRUE(InterfaceController().PostMessage(static_cast<uintptr_t>(handle), msg, high, low));
  };
  // The high parameter carries the status, the low one 1 for running or 0 for stopped. The status
  // is posted before the progress, so once the bar shows 40 the label is expected to have changed
  // too.
  post(MSG_SET_PROCESSING_STATUS, pfsGetFileLink, 1);
  post(MSG_SET_PROGRESS, 40, 0);
  ASSERT_TRUE(WaitFor([&] { return w->Progress()->value() == 40; }));
  EXPECT_EQ(QString::fromStdString(TMyProc::GetStatusText(pfsGetFileLink)), w->StatusLabel()->text());

  // A hide with a status stops the animation; the window stays with its text.
  post(MSG_SET_PROCESSING_STATUS, pfsLoad, 0);
  ASSERT_TRUE(WaitFor([&] { return !w->Animation()->Running(); }));
  // Were the animation still running, the 304 ms simulated below would move it on by about 11
  // frames.
  const int frame = w->Animation()->Frame();
  Advance(300);
  EXPECT_EQ(frame, w->Animation()->Frame());
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(QString::fromStdString(TMyProc::GetStatusText(pfsLoad)), w->StatusLabel()->text());

  // A text wider than the panel widens the window, which keeps to the
  // screen's right edge.
  QFont big = w->StatusLabel()->font();
  // The font is changed first, so that the Processing call lays the window out for the wider text.
  big.setPointSize(30);
  w->StatusLabel()->setFont(big);
  w->Processing(true, pfsGetFileLink);
  const QLabel* label = w->StatusLabel();
  EXPECT_GT(w->width(), 316);
  EXPECT_EQ(label->x() + label->width() + 10, w->Panel()->width());
  EXPECT_EQ(w->Panel()->x() + w->Panel()->width() + 8, w->width());
  EXPECT_EQ(ScreenWidth() - w->width(), w->x());
  // Panel, window and bar all grow by the same amount: a window 400 wide is 84 wider than usual,
  // and its bar is 191 + 84 = 275.
  EXPECT_EQ(191 + (w->width() - 316), w->Progress()->width());

  // Hide without a status: it closes, lets go of its handle and goes.
  post(MSG_SET_PROCESSING_STATUS, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
  EXPECT_EQ(nullptr, d.ProcessingForm.get());
  EXPECT_EQ(0, d.processingHandle.load());
  EXPECT_FALSE(InterfaceController().PostMessage(static_cast<uintptr_t>(handle), MSG_SET_PROGRESS, 1, 0))
      << "no longer registered";
}

TEST_F(AnimatedWindowTest, TheUpdateDownloadedMessageClosesTheProgressWindow) {
  TDesktop& d = Desktop();
  d.OnCreateProcessingForm = &TfProcessing::Create;
  QPointer<TfProcessing> w = dynamic_cast<TfProcessing*>(d.OpenProcessingForm(pfsDownloadUpdate, true));
  ASSERT_TRUE(w);
  // One message without a status or parameters is enough; no hide has to be posted first.
  ASSERT_TRUE(InterfaceController().PostMessage(static_cast<uintptr_t>(w->GetHandle()), MSG_UPDATE_DOWNLOADED, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return w.isNull(); }));
  EXPECT_EQ(0, d.processingHandle.load());
}

// ---- sheets

// A form of three controls, one of them inside another.
class TTestSheetForm : public TSheetForm {
 public:
  // The order of creation, A, Box, B, is the child order that the sheet has to restore. B is
  // hidden explicitly, to show that being moved to the sheet and back does not reveal it.
  TTestSheetForm() {
    resize(200, 100);
    A = new QPushButton("A", this);
    Box = new QWidget(this);
    Inner = new QLabel("inner", Box);
    B = new QPushButton("B", this);
    B->hide();
  }
  // QPointers, because a sheet closed to be freed destroys the controls along with the form.
  QPointer<QPushButton> A, B;
  QPointer<QWidget> Box;
  QPointer<QLabel> Inner;
};

TEST_F(AnimatedWindowTest, AFormSheetSlidesInLiftsTheFormsControlsAndGivesThemBackWhenClosed) {
  QWidget main;
  main.resize(400, 300);
  main.show();
  auto* form = new TTestSheetForm;  // freed below or by its own close
  std::vector<std::string> calls;
  // Leaves the action as it is, so the form outlives its close and can be examined afterwards.
  form->OnClose = [&](TSheetForm*, TCloseAction&) { calls.push_back("own close"); };
  int finished = 0;
  ASSERT_TRUE(ShowMessForm(&main, form, [&](TAniMessCommon*) { ++finished; }));

  // The sheet's panel is reached through a control that was moved onto it.
  QWidget* panel = form->A->parentWidget();
  ASSERT_NE(form, panel) << "the controls are on the sheet";
  EXPECT_EQ(&main, panel->parentWidget());
  EXPECT_EQ(panel, form->Box->parentWidget());
  EXPECT_EQ(form->Box, form->Inner->parentWidget()) << "nested controls travel with their parent";
  // Centred means (400 - 200) / 2 = 100. The start is 20 pixels higher than the form's own height
  // of 100 would need.
  EXPECT_EQ(QRect(100, -120, 200, 100), panel->geometry()) << "above the top edge, centred";
  EXPECT_TRUE(form->B->isHidden()) << "a hidden control stays hidden";
  // The veil covers the whole window under the sheet.
  QWidget* veil = nullptr;
  for (QObject* o : main.children())
    if (o->objectName() == "GrayPanel") veil = qobject_cast<QWidget*>(o);
  ASSERT_NE(nullptr, veil);
  EXPECT_EQ(main.rect(), veil->geometry());
  // Ten steps make 160 ms of a slide of 300 ms: -120 + 120 * 160 / 300 = -56, inside the tolerance
  // of 8 around -60.
  Advance(150);
  EXPECT_NEAR(-60, panel->y(), 8) << "linear: half way after half the time";
  Advance(200);
  EXPECT_EQ(0, panel->y());

  // Any close action but "free": the controls return in their order and the
  // form's own handler is back.
  const std::vector<QObject*> before = {form->A, form->Box, form->B};
  QPointer<QWidget> watchPanel = panel;
  // close() slides the sheet out before it returns, so the test cannot call Advance meanwhile. The
  // timer fires in the events handled during that call and moves the simulated time from there.
  QTimer stepper;
  QObject::connect(&stepper, &QTimer::timeout, [this] { FDriver->Step(16); });
  stepper.start(1);
  form->close();
  stepper.stop();
  EXPECT_EQ(std::vector<std::string>{"own close"}, calls);
  EXPECT_EQ(1, finished);
  std::vector<QObject*> after;
  // Only widgets are compared; a form may have other child objects.
  for (QObject* o : form->children())
    if (qobject_cast<QWidget*>(o)) after.push_back(o);
  EXPECT_EQ(before, after);
  EXPECT_TRUE(form->B->isHidden());
  EXPECT_FALSE(form->A->isHidden());
  // The panel is deleted later, not inside close(), so its end shows only after the deferred
  // deletions have run.
  Settle();
  EXPECT_TRUE(watchPanel.isNull()) << "the sheet's panel goes";
  form->close();
  EXPECT_EQ(2u, calls.size()) << "its own handler again";
  delete form;
}

TEST_F(AnimatedWindowTest, AFormSheetClosedToBeFreedTakesItsControlsAlongAndNeedsNoHandlers) {
  QWidget main;
  main.resize(400, 300);
  main.show();
  // Both ways of freeing a form on close are covered: its handler choosing caFree, and the Qt
  // attribute with no handler at all.
  for (bool ownHandler : {true, false}) {
    SCOPED_TRACE(ownHandler ? "its handler frees it" : "no handler, freed on close");
    QPointer<TTestSheetForm> form = new TTestSheetForm;
    if (ownHandler)
      form->OnClose = [](TSheetForm*, TCloseAction& action) { action = caFree; };
    else
      form->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QPushButton> a = form->A;
    ASSERT_TRUE(ShowMessForm(&main, form, nullptr));
    // 20 steps, 320 ms, take the sheet past the end of its slide of 300 ms.
    Advance(320);
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [this] { FDriver->Step(16); });
    stepper.start(1);
    // The click that closes it runs in one of the lifted controls.
    QObject::connect(a, &QPushButton::clicked, form, [form] { form->close(); });
    // The button is still inside its own clicked signal while the form closes. It must not be
    // destroyed before that returns, which is why its end is awaited below and not expected at
    // once.
    a->click();
    stepper.stop();
    ASSERT_TRUE(WaitFor([&] { return form.isNull() && a.isNull(); }));
    // The main window serves both rounds, so a panel left behind by either would be found here.
    for (QObject* o : main.children())
      EXPECT_NE("MessPanel", o->objectName().toStdString()) << "nothing of the sheet is left";
  }
}

TEST_F(AnimatedWindowTest, TheChangePasswordSheetSlidesOverItsWindowAndCancelTakesItAway) {
  QWidget main;
  main.resize(646, 450);
  main.show();
  int closed = 0;
  TfChangePassword::Execute(&main, [&] { ++closed; });
  QPointer<TfChangePassword> form;
  // The test gets no pointer from Execute, so it looks the form up among all widgets.
  for (QWidget* w : QApplication::allWidgets())
    if (auto* f = dynamic_cast<TfChangePassword*>(w)) form = f;
  ASSERT_FALSE(form.isNull());
  EXPECT_EQ(&main, form->bCancel->window()) << "its controls are over the main window";
  Advance(320);
  EXPECT_TRUE(form->eCur->isVisible());
  QTimer stepper;
  QObject::connect(&stepper, &QTimer::timeout, [this] { FDriver->Step(16); });
  stepper.start(1);
  // Cancel closes the form from within the click, with the timer supplying the time for the slide.
  form->bCancel->click();
  stepper.stop();
  ASSERT_TRUE(WaitFor([&] { return form.isNull(); }));
  EXPECT_EQ(1, closed) << "the main window gets its input back once";
}

TEST_F(AnimatedWindowTest, APanelSheetWiderThanTheWindowOverhangsBothSidesAndSlidesOut) {
  QWidget main;
  main.resize(400, 300);
  main.show();
  // Already a child of the main window before the sheet exists, and still one afterwards; the main
  // window destroys it.
  QWidget* panel = new QWidget(&main);
  panel->resize(500, 80);
  panel->hide();
  std::shared_ptr<TAniMessPanel> sheet = ShowMessPanel(&main, panel, nullptr);
  ASSERT_NE(nullptr, sheet);
  // Centring gives (400 - 500) / 2 = -50, an overhang of 50 on both sides. The start is one pixel
  // more than the window's height of 300 above its top.
  EXPECT_EQ(QPoint(-50, -301), panel->pos());
  EXPECT_TRUE(panel->isVisible());
  Advance(320);
  EXPECT_EQ(0, panel->y());
  QTimer stepper;
  QObject::connect(&stepper, &QTimer::timeout, [this] { FDriver->Step(16); });
  stepper.start(1);
  sheet->Hide();
  stepper.stop();
  // It leaves only as far as its own height of 80, just out of sight, and not back to where it
  // started.
  EXPECT_EQ(-80, panel->y());
  EXPECT_TRUE(panel->isHidden());
  EXPECT_EQ(&main, panel->parentWidget()) << "the caller's panel stays where it belongs";
  Settle();
  for (QObject* o : main.children()) EXPECT_NE("GrayPanel", o->objectName().toStdString());
}

}  // namespace
