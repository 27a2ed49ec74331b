// The busy overlay: a half-transparent layer over a whole window with a
// spinning indicator in its middle, which keeps the user's clicks off the
// window's controls while the window works.
//
// Threading: main thread only.
#pragma once

class QWidget;

class TBusyOverlay {
 public:
  // The name of the overlay among the window's children.
  static constexpr const char* kName = "TInterfaceController_ShowAnimation_MainImage";
  // Shows (or, with animate clear, removes) the overlay of the window; an
  // overlay already there is replaced. Nothing without a window.
  static void ShowAnimation(bool animate, QWidget* form);
  // Whether the window has its overlay.
  static bool IsAnimationShown(const QWidget* form);
};
