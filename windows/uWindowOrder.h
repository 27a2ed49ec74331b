// The order of the program's windows and their movements: which window
// comes to the front when the user returns to the program, bringing one
// window forward with or without activating it, a menu popped up at a
// screen point, and the slides with which windows come and go.
//
// Slides run on a timer of the main thread's event loop, one step per tick,
// so they never block the loop and never run on a worker; a new slide of a
// window replaces the one under way. Each slide moves the window through
// six shares of its distance (44, 64, 82, 92, 97 and 99 per cent) and then
// the whole distance.
//
// Threading: main thread only.
#pragma once

#include <QEasingCurve>
#include <QPoint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QObject;
class QPropertyAnimation;
class QWidget;
class TPictureButton;

class TWindowOrder {
 public:
  // Brings the program's visible windows forward: message dialogs first,
  // then picture message windows, then the others; the topmost one raised
  // gets the focus. The main window alone is raised without activation.
  // Does nothing when called from inside itself.
  static void RearrangeZOrder();
  static void BringToFront(QWidget* form, bool activate);
  static void SetFocus(QWidget* form, bool activate);
  // Pops the menu up at the screen point and returns when it closes.
  static void ShowPopupMenu(QMenu* menu, const QPoint& screenPoint);
  // The window shows the existing file as the one it represents.
  static bool RepresentFile(QWidget* form, const std::string& path);

  // ---- slides
  // The six step amounts of a slide over `distance`.
  static std::vector<int> SlideSteps(int distance);
  // The time between two steps of a slide lasting `durationMs`.
  static int SlideDelay(int durationMs);
  // Showing slides the window down by `distance` (shown and, with
  // activate, activated first); hiding slides it up by it, closing it
  // after when asked. Nothing when it is already shown or hidden.
  static void AnimateFormVSlide2(QWidget* form, int durationMs, int distance, bool hide, bool activate,
                                 bool closeAfter);
  // The same sideways: showing slides left, hiding slides right.
  static void AnimateFormHSlide2(QWidget* form, int durationMs, int distance, bool hide, bool activate,
                                 bool closeAfter);
  // Reveals the window from its bottom edge, or hides it into it (closing it).
  static void AnimateFormVSlide(QWidget* form, int durationMs, bool hide);
  // Slides the window in from its own width to the right, or out to it.
  static void AnimateFormHSlide(QWidget* form, int durationMs, bool hide);
  // Whether a slide of the window is under way.
  static bool Sliding(const QWidget* form);

  // Animates the target's property from its value to `stop`, replacing an
  // animation of that property under way. The animation belongs to the
  // target and frees itself at its end.
  static QPropertyAnimation* AnimateFloatEx(QObject* target, const char* property, double stop,
                                            double durationSec, QEasingCurve curve = QEasingCurve::Linear);
  // Slides `outgoing` out and `incoming` in from the side (from the left
  // with direction set), over durationMs. `running` is true until both
  // have arrived; `second` is set false at the start. `done` runs once
  // both have arrived (from the event loop, never inside this call).
  static void AnimateConrolsHSlide(QWidget* outgoing, QWidget* incoming, int durationMs, bool direction,
                                   std::shared_ptr<bool> running, std::shared_ptr<bool> second,
                                   std::function<void()> done = nullptr);

  // ---- picture buttons (windows/uPictureButton.h); each does nothing for
  // a button without the animation it needs.
  // Every animation of the button starts from the button's own picture.
  static void BitBtnAniPrepare(TPictureButton* button);
  // Shows the normal or the disabled picture at once and enables or
  // disables the button.
  static void BitBtnEnabled(TPictureButton* button, bool enabled);
  // Plays the pressed picture and then back; a button that does not stay
  // enabled is disabled until the picture is back.
  static void BitBtnClick(TPictureButton* button, bool stayEnabled);
  // The end of a click animation: starts the way back 0.05 s later, or,
  // at the end of the way back, frees it (and enables the button again
  // when the click disabled it).
  static void OnBitBtnAnimationFinish(QObject* sender);
  // Shows the pressed picture (flag) or the normal one at once; the button
  // is disabled while pressed.
  static void BitBtnMouseProc(TPictureButton* button, bool flag);
};
