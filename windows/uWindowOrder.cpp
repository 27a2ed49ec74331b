/*
 * Orders the program's windows and runs their animations. Window slides are prepared as a list of
 * frame functions, which a TSlide child of the window plays one per timer tick; starting a slide
 * cancels the one before it. Control slides and property changes use Qt's property animations
 * instead. The picture-button functions drive animations found by name on the button, and a click
 * plays forward and then back through a finish handler.
 */
#include "windows/uWindowOrder.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cmath>

#include "foundation/uLog.h"
#include "windows/qt/uMacUnitMD.h"
#include "windows/uMainForm.h"
#include "windows/uPNGMessage.h"
#include "windows/uPictureButton.h"

namespace {

// Percentages of the way covered by successive frames: large steps first, small ones last. The
// slides add a final frame at the full distance, which makes seven.
constexpr std::array<int, 6> kSlideShares = {44, 64, 82, 92, 97, 99};
// StopSlide casts any child with this name to TSlide, so no other object may carry it.
constexpr const char* kSlideName = "TWindowOrder_Slide";

// Raising and activating windows can bring on further calls of RearrangeZOrder; this flag turns
// nested ones away.
bool GRearranging = false;

// A slide under way: one frame per tick of a main-thread timer, then the
// end action. It belongs to the window, so it goes with it.
class TSlide : public QObject {
 public:
  TSlide(QWidget* form, int delayMs, std::vector<std::function<void()>> frames, std::function<void()> end)
      : QObject(form), FFrames(std::move(frames)), FEnd(std::move(end)) {
    setObjectName(kSlideName);
    FTimer.setInterval(delayMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
  }
  // The name is cleared at once because deleteLater leaves the object among the children for a
  // while, where Sliding would still count it. The end action is not run.
  void Cancel() {
    FTimer.stop();
    setObjectName(QString());
    deleteLater();
  }
  void Start() {
    Step();  // the first frame at once, as the window appears
    if (FNext < FFrames.size() || FEnd) FTimer.start();
  }

 private:
  // Plays one frame per call. The end action gets a tick of its own after the last frame: seven
  // frames at 10 ms run from 0 to 60 ms, and the end follows at 70 ms. An exception skips whatever
  // remains and the slide deletes itself.
  void Step() {
    try {
      if (FNext < FFrames.size()) {
        FFrames[FNext++]();
        if (auto* w = qobject_cast<QWidget*>(parent())) w->update();
        return;
      }
      FTimer.stop();
      if (FEnd) FEnd();
    } catch (...) {
      // A slide that fails stops where it is.
    }
    FTimer.stop();
    deleteLater();
  }

  QTimer FTimer;
  std::vector<std::function<void()>> FFrames;
  size_t FNext = 0;
  std::function<void()> FEnd;
};

// Cancel only schedules the deletion, so the child list does not change under the loop.
void StopSlide(QWidget* form) {
  for (QObject* o : form->children())
    if (o->objectName() == kSlideName) static_cast<TSlide*>(o)->Cancel();
}

void RunSlide(QWidget* form, int durationMs, std::vector<std::function<void()>> frames,
              std::function<void()> end = nullptr) {
  // Two slides on one window would pull it between two sets of positions, so the earlier one goes
  // first.
  StopSlide(form);
  auto* slide = new TSlide(form, TWindowOrder::SlideDelay(durationMs), std::move(frames), std::move(end));
  slide->Start();
}

enum TKind { kDialog, kPicture, kOther };

TKind KindOf(QWidget* w) {
  if (dynamic_cast<TFormMD*>(w)) return kDialog;
  if (dynamic_cast<TfmPNGMessage*>(w)) return kPicture;
  return kOther;
}

bool IsMainWindow(QWidget* w) { return dynamic_cast<TMainForm*>(w) != nullptr; }

}  // namespace

// Gathers the visible windows as dialogs, then pictures, then the rest, and raises them from the
// back of the list forward, so the dialogs end on top. The one raised last gets the focus. With a
// dialog, a picture and the main window listed, the picture is raised, then the dialog, and the
// dialog is focused.
void TWindowOrder::RearrangeZOrder() {
  if (GRearranging) return;
  GRearranging = true;
  try {
    std::vector<QWidget*> list;
    const QWidgetList all = QApplication::topLevelWidgets();
    for (TKind pass : {kDialog, kPicture, kOther})
      for (QWidget* w : all) {
        if (!w->isVisible() || !w->isWindow()) continue;
        const Qt::WindowType type = w->windowType();
        // Menus, tool tips and splash screens keep their own place; raising or focusing other
        // windows by them would disturb their short life.
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
        if (KindOf(w) == pass) list.push_back(w);
      }
    // A main window on its own is raised but not activated, so the program does not take the
    // focus.
    if (list.size() == 1 && IsMainWindow(list.front())) {
      BringToFront(list.front(), false);
    } else if (!list.empty()) {
      int focus = -1;
      const bool mainLast = IsMainWindow(list.back());
      for (int i = int(list.size()) - 1; i >= 0; --i) {
        QWidget* w = list[size_t(i)];
        if (IsMainWindow(w)) continue;
        // When the main window ends the list, the other plain windows keep their order too; only
        // dialogs and pictures are lifted.
        if (mainLast && KindOf(w) == kOther) continue;
        BringToFront(w, false);
        // The loop runs downwards, so this ends as the smallest index raised, which is the topmost
        // window.
        focus = i;
      }
      if (focus != -1) SetFocus(list[size_t(focus)], true);
    }
  } catch (...) {
  }
  GRearranging = false;
}

void TWindowOrder::BringToFront(QWidget* form, bool activate) {
  if (!form) return;
  form->raise();
  if (activate) form->activateWindow();
}

// Activates the window whichever value the second argument has.
void TWindowOrder::SetFocus(QWidget* form, bool /*activate*/) {
  if (!form) return;
  form->raise();
  form->activateWindow();
}

void TWindowOrder::ShowPopupMenu(QMenu* menu, const QPoint& screenPoint) {
  try {
    // Blocks in a nested event loop until the menu closes, so objects of the caller may have
    // changed by the time it returns.
    if (menu) menu->exec(screenPoint);
  } catch (const std::exception& e) {
    TLog::AddException("TMyProc.ShowPopupMenu", &e);
  } catch (...) {
    TLog::AddCurrentException("TMyProc.ShowPopupMenu");
  }
}

bool TWindowOrder::RepresentFile(QWidget* form, const std::string& path) {
  try {
    // Folders and missing files are refused, and the window keeps the path it had.
    if (!form || !QFileInfo(QString::fromStdString(path)).isFile()) return false;
    form->setWindowFilePath(QString::fromStdString(path));
    return true;
  } catch (...) {
    return false;
  }
}

// Rounds each share to whole pixels: a distance of 20 gives 9, 13, 16, 18, 19 and 20.
std::vector<int> TWindowOrder::SlideSteps(int distance) {
  std::vector<int> steps;
  for (int share : kSlideShares) steps.push_back(static_cast<int>(std::nearbyint(share * double(distance) / 100)));
  return steps;
}

// The first frame is immediate and six ticks follow, so a sixth of the duration per tick makes the
// motion last as asked: 300 ms gives 50. Below 60 ms the tick stays at 10.
int TWindowOrder::SlideDelay(int durationMs) { return durationMs < 60 ? 10 : durationMs / 6; }

// Cancelled slides have lost their name and do not count; a finished one counts until its deferred
// deletion.
bool TWindowOrder::Sliding(const QWidget* form) {
  if (!form) return false;
  for (QObject* o : form->children())
    if (o->objectName() == kSlideName) return true;
  return false;
}

namespace {

// Slides along one axis: `at` moves the window to a coordinate.
void Slide2(QWidget* form, int durationMs, int distance, bool hide, bool activate, bool closeAfter, bool vertical) {
  if (!form) return;
  try {
    // Offsets count from where the window stands now, so the caller places it short of its goal
    // before showing. From y 80 with distance 20 it passes 89, 93, 96, 98 and 99 and ends at 100.
    const int start = vertical ? form->y() : form->x();
    // Showing goes down (vertical) or left (sideways); hiding the other way.
    const int sign = vertical ? 1 : -1;
    // Frames run on later ticks, when the window may be gone; the guarded pointer makes them do
    // nothing then.
    QPointer<QWidget> w = form;
    auto at = [w, vertical](int v) {
      if (!w) return;
      vertical ? w->move(w->x(), v) : w->move(v, w->y());
    };
    std::vector<std::function<void()>> frames;
    const std::vector<int> steps = TWindowOrder::SlideSteps(distance);
    std::function<void()> end;
    if (!hide) {
      if (form->isVisible()) return;
      form->show();
      if (activate) TWindowOrder::BringToFront(form, true);
      for (int s : steps) frames.push_back([at, start, sign, s] { at(start + sign * s); });
      frames.push_back([at, start, sign, distance] { at(start + sign * distance); });
    } else {
      if (!form->isVisible()) return;
      // Hiding takes the steps backwards, so it starts slowly and speeds up. From y 100 with
      // distance 20 it goes 100, 99, 98, 96, 93, 89 and finally 80.
      for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const int s = *it;
        frames.push_back([at, start, sign, distance, s] { at(start - sign * (distance - s)); });
      }
      frames.push_back([at, start, sign, distance] { at(start - sign * distance); });
      if (closeAfter)
        end = [w] {
          if (w) w->close();
        };
    }
    RunSlide(form, durationMs, std::move(frames), std::move(end));
  } catch (...) {
  }
}

}  // namespace

void TWindowOrder::AnimateFormVSlide2(QWidget* form, int durationMs, int distance, bool hide, bool activate,
                                      bool closeAfter) {
  Slide2(form, durationMs, distance, hide, activate, closeAfter, true);
}

void TWindowOrder::AnimateFormHSlide2(QWidget* form, int durationMs, int distance, bool hide, bool activate,
                                      bool closeAfter) {
  Slide2(form, durationMs, distance, hide, activate, closeAfter, false);
}

// Moves the top edge while the bottom edge stays put, so the window unrolls upwards. With top 100
// and height 200 the bottom is 300, and the first frame shows 88 pixels from 212 down.
void TWindowOrder::AnimateFormVSlide(QWidget* form, int durationMs, bool hide) {
  if (!form) return;
  try {
    QPointer<QWidget> w = form;
    const int h = form->height();
    const std::vector<int> steps = SlideSteps(h);
    std::vector<std::function<void()>> frames;
    std::function<void()> end;
    auto set = [w](int top, int height) {
      if (!w) return;
      w->move(w->x(), top);
      // Keeps at least one pixel of height, as the frames at either end ask for 0.
      w->resize(w->width(), std::max(height, 1));
    };
    if (!hide) {
      if (form->isVisible()) return;
      const int top = form->y();
      const int raised = top + h;
      set(raised, 0);
      // Shown only after it has been shrunk to the bottom edge, or the full window would flash up
      // first.
      form->show();
      for (int s : steps) frames.push_back([set, raised, s] { set(raised - s, s); });
      frames.push_back([set, top, h] { set(top, h); });
    } else {
      if (!form->isVisible()) return;
      const int t = form->y();
      for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const int s = *it;
        frames.push_back([set, t, h, s] { set(t + h - s, s); });
      }
      frames.push_back([set, t, h] { set(t + h, 0); });
      // Closing waits for its own tick after the last frame, and is skipped if the window has
      // gone.
      end = [w] {
        if (w) w->close();
      };
    }
    RunSlide(form, durationMs, std::move(frames), std::move(end));
  } catch (...) {
  }
}

// Keeps the size and only moves the window: showing starts one full width to the right and runs
// left to the original place. With left 100 and width 300 it starts at 400, and the first frame
// puts it at 268.
void TWindowOrder::AnimateFormHSlide(QWidget* form, int durationMs, bool hide) {
  if (!form) return;
  try {
    QPointer<QWidget> w = form;
    const int width = form->width();
    const std::vector<int> steps = SlideSteps(width);
    std::vector<std::function<void()>> frames;
    auto at = [w](int left) {
      if (w) w->move(left, w->y());
    };
    if (!hide) {
      if (form->isVisible()) return;
      const int left = form->x();
      const int shifted = left + width;
      at(shifted);
      form->show();
      for (int s : steps) frames.push_back([at, shifted, s] { at(shifted - s); });
      frames.push_back([at, left] { at(left); });
    } else {
      if (!form->isVisible()) return;
      const int l = form->x();
      for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const int s = *it;
        frames.push_back([at, l, width, s] { at(l + (width - s)); });
      }
      frames.push_back([at, l, width] { at(l + width); });
    }
    RunSlide(form, durationMs, std::move(frames));
  } catch (...) {
  }
}

// Any animation of the same property is stopped first, and the new one begins at the value
// reached, so there is no jump. Qt deletes the animation when it stops, so callers must not keep
// the result beyond that.
QPropertyAnimation* TWindowOrder::AnimateFloatEx(QObject* target, const char* property, double stop,
                                                 double durationSec, QEasingCurve curve) {
  if (!target) return nullptr;
  for (QObject* o : target->children())
    if (auto* running = qobject_cast<QPropertyAnimation*>(o); running && running->propertyName() == property)
      running->stop();
  auto* a = new QPropertyAnimation(target, property, target);
  a->setEasingCurve(curve);
  a->setDuration(static_cast<int>(durationSec * 1000));
  a->setStartValue(target->property(property));
  a->setEndValue(stop);
  a->start(QAbstractAnimation::DeleteWhenStopped);
  return a;
}

// Both controls move together by the outgoing one's width. With x 0 and widths of 400, direction
// true starts the incoming one at -401 and sends the outgoing one to 400; false mirrors this with
// 401 and -400. Either flag pointer may be null.
void TWindowOrder::AnimateConrolsHSlide(QWidget* outgoing, QWidget* incoming, int durationMs, bool direction,
                                        std::shared_ptr<bool> running, std::shared_ptr<bool> second,
                                        std::function<void()> done) {
  if (running) *running = true;
  if (second) *second = false;
  if (!outgoing || !incoming) {
    if (running) *running = false;
    // With a control missing there is nothing to slide, but done still comes, queued as in the
    // normal case.
    if (done) QTimer::singleShot(0, std::move(done));
    return;
  }
  const int x = outgoing->x();
  int outTo;
  if (direction) {
    incoming->move(x - incoming->width() - 1, incoming->y());
    outTo = x + outgoing->width();
  } else {
    incoming->move(outgoing->width() + x + 1, incoming->y());
    outTo = x - outgoing->width();
  }
  auto slide = [durationMs](QWidget* w, int toX) {
    // Ends an earlier slide of the same control. Stopped before its end, that animation emits no
    // finished signal, so its done is not called.
    for (QObject* o : w->children())
      if (auto* a = qobject_cast<QPropertyAnimation*>(o); a && a->propertyName() == "pos") a->stop();
    auto* a = new QPropertyAnimation(w, "pos", w);
    a->setDuration(durationMs);
    a->setStartValue(w->pos());
    a->setEndValue(QPoint(toX, w->y()));
    return a;
  };
  QPropertyAnimation* out = slide(outgoing, outTo);
  QPropertyAnimation* in = slide(incoming, x);
  // Shared by both finished handlers: the first lowers it to 1 and returns, the second reaches 0
  // and completes the slide.
  auto left = std::make_shared<int>(2);
  for (QPropertyAnimation* a : {out, in}) {
    QObject::connect(a, &QAbstractAnimation::finished, a, [left, running, done] {
      if (--*left != 0) return;
      if (running) *running = false;
      // Queued: `done` may free the sliding controls, whose animation is
      // still inside its signal here.
      if (done) QTimer::singleShot(0, done);
    });
    a->start(QAbstractAnimation::DeleteWhenStopped);
  }
}

// ---- picture buttons

void TWindowOrder::BitBtnAniPrepare(TPictureButton* button) {
  if (!button) return;
  try {
    for (QObject* o : button->children()) {
      auto* a = dynamic_cast<TBitmapAnimation*>(o);
      if (!a) continue;
      const QString name = a->objectName();
      // Matches by prefix, so longer names with these beginnings are included. The button's
      // present picture becomes the start value; call this again after changing the picture.
      if (name.startsWith("AniEnabled") || name.startsWith("AniClick") || name.startsWith("AniMouseEnter"))
        a->StartValue = button->Bitmap();
    }
  } catch (...) {
  }
}

// A button without an AniEnabled animation is left entirely as it was, its enabled state included.
void TWindowOrder::BitBtnEnabled(TPictureButton* button, bool enabled) {
  if (!button) return;
  try {
    TBitmapAnimation* a = button->FindAnimation(QStringLiteral("AniEnabled"));
    if (!a) return;
    a->Inverse = enabled;
    a->Start();
    a->Stop();
    button->setEnabled(enabled);
  } catch (...) {
  }
}

// Disables the button for the length of the effect unless stayEnabled is set. Tag 1 tells the
// finish handler not to touch the enabled state afterwards. Without an AniClick animation nothing
// happens and the button stays as it is.
void TWindowOrder::BitBtnClick(TPictureButton* button, bool stayEnabled) {
  if (!button) return;
  try {
    TBitmapAnimation* a = button->FindAnimation(QStringLiteral("AniClick"));
    if (!a) return;
    a->Inverse = false;
    a->Stop();
    a->OnFinish = &TWindowOrder::OnBitBtnAnimationFinish;
    a->Start();
    if (stayEnabled)
      a->Tag = 1;
    else
      button->setEnabled(false);
  } catch (...) {
  }
}

// Serves both halves of a click. When the forward half ends, it starts a reverse animation tagged
// 98 or 99; when that ends, 99 enables the button again, 98 leaves it alone, and the reverse
// animation deletes itself. A click with stayEnabled thus goes from 1 to 98, a plain one from 0 to
// 99.
void TWindowOrder::OnBitBtnAnimationFinish(QObject* sender) {
  auto* a = dynamic_cast<TBitmapAnimation*>(sender);
  if (!a) return;
  try {
    TPictureButton* button = a->Button();
    if (a->Tag == 99 || a->Tag == 98) {
      if (a->Tag == 99 && button) button->setEnabled(true);
      a->OnFinish = nullptr;
      a->deleteLater();
      return;
    }
    a->Stop();
    a->Inverse = false;
    a->OnFinish = nullptr;
    if (button) {
      // Unnamed, so the next click finds the button's own animation.
      auto* back = new TBitmapAnimation(button, QString());
      back->StartValue = a->StartValue;
      back->StopValue = a->StopValue;
      back->DurationMs = a->DurationMs;
      back->DelayMs = 50;
      back->Inverse = true;
      back->Tag = a->Tag == 1 ? 98 : 99;
      back->OnFinish = &TWindowOrder::OnBitBtnAnimationFinish;
      back->Start();
    }
    // Cleared for the next click, since BitBtnClick sets the tag only when stayEnabled is true.
    a->Tag = 0;
  } catch (...) {
  }
}

// Uses the click animation without a finish handler being set here: flag true runs it forwards and
// disables the button, false runs it inverted and enables it.
void TWindowOrder::BitBtnMouseProc(TPictureButton* button, bool flag) {
  if (!button) return;
  try {
    TBitmapAnimation* a = button->FindAnimation(QStringLiteral("AniClick"));
    if (!a) return;
    a->Inverse = !flag;
    a->Start();
    a->Stop();
    button->setEnabled(!flag);
  } catch (...) {
  }
}
