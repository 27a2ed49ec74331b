// The notification window with its controller on the offscreen platform,
// its frames' layout and placement, the picture buttons' click animations
// on simulated time, and the callout hint under a control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controllers/uGUI.h"
#include "controllers/uMainController.h"
#include "foundation/uHintManager.h"
#include "foundation/uMyProc.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/windows/TestApp.h"
#include "windows/uHintForm.h"
#include "windows/uPictureButton.h"
#include "windows/uPopupHint.h"
#include "windows/uWindowOpeners.h"
#include "windows/uWindowOrder.h"

namespace {

// Runs the event loop until the condition holds; bounded generously.
bool PollUntil(const std::function<bool()>& done) {
  // A steady clock is used so that a change of the system time can't shorten or stretch the limit.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < end) {
    // The timer has the loop as its context and stops it after 5 ms, so events are handled while
    // waiting and the condition is checked again between short runs.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Evaluated once more after the loop, so a condition that came true in the last pass still
  // counts even if the time has run out.
  return done();
}

// deleteLater() only posts an event, and the object lives until that event is delivered. Sending
// the posted ones here, for all receivers, lets a test see the deletion at a known point.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Hints, windows and the GUI object are reached through globals, so each test starts with an empty
// hint manager and takes down what it left behind, also when an assertion ended it half-way.
class HintFormTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    TestApp();
    HintManager().Clear();
  }
  void TearDown() override {
    // The windows go first, while the hint manager still holds its entries and the global GUI
    // object is still in place.
    if (TfrmHintFormEx* w = TfrmHintFormEx::Current()) delete w;
    // topLevelWidgets() returns a list of its own, so deleting a popup does not alter the list
    // being walked.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<TfPopupHint*>(w)) delete w;
    HintManager().Clear();
    SetGlobalGUI(nullptr);
    RuntimeFixture::TearDown();
  }

  // Goes from the controller's current hint to the widget that shows it. The result is null
  // without a current hint and also when its frame is of another type, so callers assert on it
  // before use.
  static TfrHintInfo* InfoFrame(TfrmHintFormEx& w) {
    THintItemPtr cur = w.Controller().Hints().Current();
    return cur ? dynamic_cast<TfrHintInfo*>(w.FrameWidgetOf(*cur)) : nullptr;
  }
};

// One window is taken through its whole life, and each stage builds on the state the previous one
// left: two notices queued, shown, moved on by the timer, paged back by hand, closed.
TEST_F(HintFormTest, TheWindowShowsQueuedNoticesPagesBetweenThemAndClosesItself) {
  // Both notices are queued before the window is created, so it starts with a next page and
  // without a previous one.
  HintManager().AddHint("The upload failed", "Brelvo", htError);
  HintManager().AddHint("Folder shared", "Docs", htInfo);
  QPointer<TfrmHintFormEx> w = TfrmHintFormEx::Create();
  ASSERT_EQ(w.data(), TfrmHintFormEx::Current());

  // The error first, in a frame filling the frame area; the info waits.
  TfrHintInfo* first = InfoFrame(*w);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("The upload failed", first->lbMsg->text());
  EXPECT_EQ("Brelvo", first->lbHeader->text());
  EXPECT_EQ(w->PanelBk, first->parentWidget());
  EXPECT_EQ(QRect(0, 0, w->PanelBk->width(), w->PanelBk->height()), first->geometry());
  EXPECT_EQ(QSize(441, 126), w->size());
  EXPECT_EQ(QRect(31, 0, 319, 66), w->PanelBk->geometry());
  EXPECT_TRUE(w->btnNext->isEnabled());
  EXPECT_FALSE(w->btnPrev->isEnabled());
  // Copies of a pixmap share their cache key, so equal keys mean the same picture without
  // comparing pixels.
  EXPECT_EQ(w->btnPrev->FindAnimation("AniEnabled")->StopValue.cacheKey(), w->btnPrev->Shown().cacheKey())
      << "a disabled arrow shows its disabled picture";
  EXPECT_TRUE(w->tmrViewTimeout->isActive());
  EXPECT_EQ(2400, w->tmrViewTimeout->interval());

  // Slid into view under the top of the screen's free area, 5 from its right edge.
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  w->ShowAnimate();
  // The slide runs on real time, so the position is only checked once it has ended.
  ASSERT_TRUE(PollUntil([&] { return !TWindowOrder::Sliding(w); }));
  EXPECT_TRUE(w->isVisible());
  // QRect::right() is x + width - 1, hence the + 1. For a free area 1440 wide starting at 0 it
  // gives 1439, and the window's right edge has to be at 1435.
  EXPECT_EQ(avail.right() + 1 - 5, w->x() + w->width());
  EXPECT_EQ(avail.top() + 5, w->y());

  // The timer moves on to the info: the frames slide and the old one goes.
  QPointer<TfrHintInfo> old = first;
  // The slot is called directly, so the test need not sit out the interval.
  w->tmrViewTimeoutTimer();
  EXPECT_TRUE(w->Controller().InAnimate());
  w->btnNextClick();  // ignored during the slide
  // Two things have to happen: the slide ends and the old frame is destroyed. The frame's pointer
  // turns null only when its deferred delete is delivered, so each pass flushes those first.
  ASSERT_TRUE(PollUntil([&] {
    FlushDeletes();
    return !w->Controller().InAnimate() && !old;
  }));
  TfrHintInfo* second = InfoFrame(*w);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ("Folder shared", second->lbMsg->text());
  // An info notice shows the information picture, while an error has one of its own.
  EXPECT_EQ(second->iInformation->pixmap().cacheKey(), second->imgScr->pixmap().cacheKey());
  EXPECT_EQ(0, second->x());
  EXPECT_FALSE(w->btnNext->isEnabled());
  EXPECT_TRUE(w->btnPrev->isEnabled());

  // Back by hand: the timer waits until the mouse leaves.
  w->btnPrevClick();
  ASSERT_TRUE(PollUntil([&] { return !w->Controller().InAnimate(); }));
  EXPECT_EQ("The upload failed", InfoFrame(*w)->lbMsg->text());
  EXPECT_FALSE(w->tmrViewTimeout->isActive());
  w->tmrMouseLeaveTimer();
  EXPECT_TRUE(w->tmrViewTimeout->isActive());

  // Close: it slides away, closes, frees itself and stops listening.
  w->BtnCloseClick();
  ASSERT_TRUE(PollUntil([&] {
    FlushDeletes();
    return w.isNull();
  }));
  EXPECT_EQ(nullptr, TfrmHintFormEx::Current());
  // A window that was still registered would be called here after its destruction. The count of 1
  // also shows that the two earlier notices are no longer in the manager.
  HintManager().AddHint("after the window", "", htInfo);
  EXPECT_EQ(1, HintManager().Count());
}

TEST_F(HintFormTest, TheMainControllerOpensTheInstalledWindowOnce) {
  // The GUI object has to be installed before the openers, because GUI() refers to that global
  // object.
  SetGlobalGUI(std::make_unique<TGUI>());
  InstallWindowOpeners(GUI(), nullptr);
  TMyProc::ShowBalloonHint("Account locked", htError, true);
  // The handler is called by hand, so nothing here depends on when a message would be delivered.
  GUI().Main->OnShowHintExMessage();
  TfrmHintFormEx* w = TfrmHintFormEx::Current();
  ASSERT_NE(nullptr, w);
  EXPECT_TRUE(w->isVisible());
  ASSERT_NE(nullptr, InfoFrame(*w));
  EXPECT_EQ("Account locked", InfoFrame(*w)->lbMsg->text());
  TMyProc::ShowBalloonHint("Another", htError, true);
  GUI().Main->OnShowHintExMessage();
  EXPECT_EQ(w, TfrmHintFormEx::Current()) << "the open window takes it";
  EXPECT_TRUE(w->btnNext->isEnabled());

  // A window that was never shown closes at once rather than stay the open one.
  delete w;
  // The notices from above have to go, or the next window would start with them instead of with
  // the single one added below.
  HintManager().Clear();
  HintManager().AddHint("x", "", htInfo);
  QPointer<TfrmHintFormEx> hidden = TfrmHintFormEx::Create();
  // There is nothing to slide away, so one flush is enough and no polling is needed.
  hidden->DoClose();
  FlushDeletes();
  EXPECT_TRUE(hidden.isNull());
  EXPECT_EQ(nullptr, TfrmHintFormEx::Current());
}

TEST_F(HintFormTest, InformationFrameWrapsCutsAndCentresItsMessage) {
  QWidget parent;
  struct Row {
    const char* what;
    std::string header, msg;
    bool wraps, cut;
  };
  const std::vector<Row> rows = {
      {"short", "Brelvo", "Done.", false, false},
      {"long", "Brelvo", "The file 'Quarterly report 2026.pdf' could not be sent.", true, false},
      {"no header", "", "Done.", false, false},
      {"too long", "Brelvo",
       "The file 'Quarterly report 2026.pdf' could not be sent: the connection to the service was lost while "
       "the last part was on its way.",
       true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TfrHintInfo f(&parent);
    auto item = std::make_shared<TBaseHintItem>(htError);
    item->FHeader = row.header;
    item->FMsg = row.msg;
    f.SetHintInfo(item);
    // Text sizes depend on the font, so the fonts are set before the controls are laid out.
    f.SetFonts();
    f.SetControls();
    // The message may start 4 below the header. Without a header the whole height belongs to the
    // message.
    const int headerBottom = row.header.empty() ? 0 : f.lbHeader->y() + f.lbHeader->height() + 4;
    // isHidden() rather than isVisible(): the parent is never shown, so isVisible() would be false
    // in every row.
    EXPECT_EQ(row.header.empty(), f.lbHeader->isHidden());
    EXPECT_EQ(row.wraps, f.lbMsg->wordWrap());
    // A wrapped message takes the full width: it starts at 36 and ends at 310, which makes it 274
    // wide.
    if (row.wraps) EXPECT_EQ(315 - 5, f.lbMsg->x() + f.lbMsg->width());
    EXPECT_EQ(row.cut, f.lbMsg->text().endsWith("..."));
    EXPECT_LE(f.lbMsg->y() + f.lbMsg->height(), 64);
    // The message is centred in what the header leaves of the 64. With the header's bottom at 20
    // and a message 20 high, (64 - 20 - 20) / 2 + 20 puts it at 32, with 12 free above and below.
    EXPECT_EQ(std::max((64 - headerBottom - f.lbMsg->height()) / 2 + headerBottom, headerBottom), f.lbMsg->y());
    EXPECT_EQ(36, f.lbMsg->x());
    EXPECT_EQ(16, f.imgScr->y());
    EXPECT_NE(f.iInformation->pixmap().cacheKey(), f.imgScr->pixmap().cacheKey()) << "errors keep their picture";
  }
}

TEST_F(HintFormTest, ScreenshotFrameTakesThePreviewOrElseTheFileForItsThumbnail) {
  QWidget parent;
  const std::string image = FHome.Path() / "shot.png";
  QPixmap pm(200, 100);
  pm.fill(Qt::red);
  ASSERT_TRUE(pm.save(QString::fromStdString(image), "PNG"));
  struct Row {
    const char* what;
    std::string image, preview;
    bool thumb;
  };
  // The suffixed paths name no existing file. The first row therefore makes the frame fall back
  // from the preview to the image, and the second leaves the thumbnail empty.
  for (const Row& row : std::vector<Row>{{"preview missing", image, image + ".missing", true},
                                         {"neither", image + ".gone", image + ".missing", false}}) {
    SCOPED_TRACE(row.what);
    TfrHintScrInfo f(&parent, nullptr);
    auto item = std::make_shared<TScreenshotHintItem>();
    item->FHeader = "Screenshot saved";
    item->FMsg = "shot.png";
    item->FImageFileName = row.image;
    item->FPreviewFileName = row.preview;
    f.SetHintScrInfo(item);
    f.SetFonts();
    f.SetTranslation();
    f.SetControls();
    EXPECT_EQ(row.thumb, !f.imgScr->pixmap().isNull());
    EXPECT_EQ(315, f.btnCopyLink->x() + f.btnCopyLink->width());
    EXPECT_EQ(f.btnCopyLink->x(), f.btnShare->x());
    EXPECT_EQ(7, f.btnCopyLink->y());
    EXPECT_EQ(7 + 21 + 7, f.btnShare->y());
    // The header has to end at least 5 before the buttons: with the buttons starting at 240 it may
    // reach 235.
    EXPECT_LE(f.lbHeader->x() + f.lbHeader->width(), f.btnCopyLink->x() - 5);
  }
}

TEST_F(HintFormTest, TheWindowIsPlacedByTheTrayInsideTheFreeArea) {
  // The tray is given as left, top, right and bottom edge, and left empty when its place is not
  // known.
  struct Row {
    const char* what;
    QRect avail;
    TTrayRect tray;
    QPoint at;
  };
  // In the top bar the window starts at 1724 - 396 = 1328 and ends at 1769, inside the area. At
  // the right end 1920 - 396 = 1524 would end at 1965, past 1920, so it is held 5 from the edge,
  // at 1474.
  const QSize size(441, 126);
  const std::vector<Row> rows = {
      {"tray unknown", QRect(0, 0, 1440, 900), {}, QPoint(1440 - 441 - 5, 0)},
      {"tray in the top bar", QRect(0, 28, 1920, 1052), {1700, 0, 1724, 28}, QPoint(1724 - 396, 28)},
      {"tray at the right end", QRect(0, 28, 1920, 1052), {1896, 0, 1920, 28}, QPoint(1920 - 441 - 5, 28)},
      {"tray in a bottom bar", QRect(0, 0, 1920, 1040), {1700, 1040, 1724, 1080}, QPoint(1724 - 396, 1040 - 126)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.at, TfrmHintFormEx::PlaceNearTray(row.avail, row.tray, size));
  }
}

// Simulated time for the picture buttons' animations.
class TSimScheduler {
 public:
  // Takes the place of the real timer: callbacks are stored with their due time and run only from
  // Advance(). The stored function captures this object, which must therefore stay alive while it
  // is installed.
  TSimScheduler() {
    TBitmapAnimation::SetScheduler([this](int ms, QObject* context, std::function<void()> run) {
      FDue.push_back({FNow + ms, QPointer<QObject>(context), std::move(run)});
    });
  }
  // Takes the function out again, as it would otherwise keep a pointer to a destroyed object.
  ~TSimScheduler() { TBitmapAnimation::SetScheduler(nullptr); }
  // Runs what falls due within the span in order of time, including callbacks added by those it
  // runs. From 0, Advance(50) runs an entry due at 1; if that one asks for 50 more, the new entry
  // is due at 51 and stays for the next call.
  void Advance(int ms) {
    const int64_t until = FNow + ms;
    for (;;) {
      auto next = FDue.end();
      // The strict comparison keeps the earlier added of two entries due at the same time.
      for (auto it = FDue.begin(); it != FDue.end(); ++it)
        if (it->At <= until && (next == FDue.end() || it->At < next->At)) next = it;
      if (next == FDue.end()) break;
      // The entry is moved out and erased before it runs, because its callback may add to FDue and
      // so invalidate the iterator.
      TEntry e = std::move(*next);
      FDue.erase(next);
      // The clock stands at the entry's own time while it runs, so a follow-up delay counts from
      // there and not from the end of the span.
      FNow = e.At;
      // A callback whose context object has been destroyed meanwhile is dropped.
      if (e.Context) e.Run();
    }
    FNow = until;
    FlushDeletes();
  }

 private:
  struct TEntry {
    int64_t At;
    QPointer<QObject> Context;
    std::function<void()> Run;
  };
  int64_t FNow = 0;
  std::vector<TEntry> FDue;
};

// Each call makes a separate pixmap with its own cache key, which is how the test tells the four
// pictures apart.
QPixmap Solid(QColor c) {
  QPixmap pm(10, 10);
  pm.fill(c);
  return pm;
}

TEST_F(HintFormTest, PictureButtonsPlayTheirPicturesOnSimulatedTime) {
  // Declared first and so destroyed last, after the button and its animations.
  TSimScheduler time;
  QWidget parent;
  // Declared after its parent, so it is destroyed first and leaves the parent's child list;
  // otherwise the parent would delete an object on the stack.
  TPictureButton b(&parent, "b");
  const QPixmap normal = Solid(Qt::white), hover = Solid(Qt::gray), pressed = Solid(Qt::blue),
                disabled = Solid(Qt::lightGray);
  b.SetPictures(normal, hover, pressed, disabled);
  TWindowOrder::BitBtnAniPrepare(&b);
  auto shows = [&](const QPixmap& p) { return b.Shown().cacheKey() == p.cacheKey(); };
  auto animations = [&] { return b.findChildren<TBitmapAnimation*>().size(); };

  TWindowOrder::BitBtnEnabled(&b, false);
  EXPECT_TRUE(shows(disabled));
  EXPECT_FALSE(b.isEnabled());
  TWindowOrder::BitBtnEnabled(&b, true);
  EXPECT_TRUE(shows(normal));
  EXPECT_TRUE(b.isEnabled());

  for (bool stay : {true, false}) {
    SCOPED_TRACE(stay ? "stays enabled" : "disabled by the click");
    TWindowOrder::BitBtnClick(&b, stay);
    // When the click disables the button, it stays so until the way back has run; the check after
    // the last Advance() expects it enabled in both cases.
    EXPECT_EQ(stay, b.isEnabled());
    time.Advance(1);
    EXPECT_TRUE(shows(pressed));
    EXPECT_EQ(4, animations()) << "the way back waits as a fourth animation";
    // That makes 50 ms since the click. The way back counts from the appearance of the pressed
    // picture, so it is not due yet.
    time.Advance(49);
    EXPECT_TRUE(shows(pressed));
    time.Advance(2);  // 0.05 s after the pressed picture, plus the moment of the swap
    EXPECT_TRUE(shows(normal));
    EXPECT_TRUE(b.isEnabled());
    // The fourth animation has removed itself, so repeated clicks do not pile them up.
    EXPECT_EQ(3, animations());
  }

  TWindowOrder::BitBtnMouseProc(&b, true);
  EXPECT_TRUE(shows(pressed));
  EXPECT_FALSE(b.isEnabled());
  TWindowOrder::BitBtnMouseProc(&b, false);
  EXPECT_TRUE(shows(normal));
  EXPECT_TRUE(b.isEnabled());

  // Without its animations a button is left as it is.
  TPictureButton bare(&parent, "bare");
  TWindowOrder::BitBtnClick(&bare, false);
  TWindowOrder::BitBtnEnabled(&bare, false);
  EXPECT_TRUE(bare.isEnabled());
}

// Returns null both for no visible popup and for more than one, so a non-null result also proves
// that it is the only one.
TfPopupHint* OpenPopup() {
  TfPopupHint* found = nullptr;
  int open = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* h = dynamic_cast<TfPopupHint*>(w); h && h->isVisible()) {
      found = h;
      ++open;
    }
  return open == 1 ? found : nullptr;
}

TEST_F(HintFormTest, PopupHintStandsUnderItsControlInsideTheScreenOneAtATime) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Without a frame and as large as the screen, so that positions inside the host can be compared
  // with the hint's position on the screen.
  QWidget host(nullptr, Qt::FramelessWindowHint);
  host.setGeometry(screen);
  QLineEdit edit(&host);
  host.show();

  EXPECT_FALSE(ShowHintPanel(nullptr, "text", 5000));
  EXPECT_FALSE(ShowHintPanel(&edit, "", 5000));
  EXPECT_EQ(nullptr, OpenPopup());

  struct Row {
    const char* what;
    QRect control;
    std::function<void(const QRect& hint, const QRect& control)> check;
  };
  const std::vector<Row> rows = {
      {"centred below", QRect(200, 100, 120, 26),
       [](const QRect& h, const QRect& c) {
         // 60 is half the control's width. The control's centre is at 200 + 60 = 260, so a hint
         // 160 wide starts at 180.
         EXPECT_EQ(c.x() + 60 - h.width() / 2, h.x());
         // The hint overlaps the control by 10: it starts at 100 + 26 - 10 = 116.
         EXPECT_EQ(c.y() + c.height() - 10, h.y());
       }},
      {"at the right edge", QRect(screen.width() - 40, 100, 40, 26),
       [&](const QRect& h, const QRect&) { EXPECT_EQ(screen.width(), h.x() + h.width()); }},
      {"at the bottom", QRect(200, screen.height() - 30, 120, 26),
       [&](const QRect& h, const QRect&) { EXPECT_EQ(screen.height(), h.y() + h.height()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    edit.setGeometry(row.control);
    // From the second row on, the previous hint is still open at this call, so finding exactly one
    // afterwards shows that the new one replaced it.
    ASSERT_TRUE(ShowHintPanel(&edit, "Please enter an integer", 5000));
    TfPopupHint* hint = OpenPopup();
    ASSERT_NE(nullptr, hint) << "exactly one hint is open";
    EXPECT_EQ(52 + hint->lHint->width(), hint->width());
    EXPECT_EQ(57 + hint->lHint->height(), hint->height());
    row.check(hint->geometry(), row.control);
    EXPECT_TRUE(hint->TimerHide->isActive());
    EXPECT_EQ(5000, hint->TimerHide->interval());
    FlushDeletes();
  }

  // No time-out: it stays until clicked; a click closes it.
  ASSERT_TRUE(ShowHintPanel(&edit, "Stays", 0));
  TfPopupHint* hint = OpenPopup();
  ASSERT_NE(nullptr, hint);
  EXPECT_FALSE(hint->TimerHide->isActive());
  QPointer<TfPopupHint> gone = hint;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 20), QPointF(5, 20), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // sendEvent() returns after the handler has run, so only the deferred delete is left to flush.
  QApplication::sendEvent(hint, &press);
  FlushDeletes();
  EXPECT_TRUE(gone.isNull());

  // A disabled control keeps the focus where it was.
  QLineEdit other(&host);
  other.show();
  other.setFocus();
  edit.setEnabled(false);
  ASSERT_TRUE(ShowHintPanel(&edit, "Disabled", 5000));
  // Asks the host for its own focus child, which does not require the host to be the active
  // window.
  EXPECT_EQ(&other, host.focusWidget());
  edit.setEnabled(true);
  ASSERT_TRUE(ShowHintPanel(&edit, "Enabled", 5000));
  EXPECT_EQ(&edit, host.focusWidget());
}

}  // namespace
