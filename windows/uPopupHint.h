// TfPopupHint: a small borderless callout below a control that tells the
// user what is wrong with it, in one line. At most one is open; a click on
// it or its time-out closes (and frees) it. ShowHintPanel is what the
// program installs behind TMyProc::ShowErrorHint.
//
// Threading: main thread only.
#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QTimer;

class TfPopupHint : public QWidget {
 public:
  // pHint's margins and callout, lHint's place inside pHint.
  static constexpr int kMargin = 10;
  static constexpr int kCalloutLength = 11;
  static constexpr int kCalloutWidth = 23;
  static constexpr int kLabelX = 16;
  static constexpr int kLabelY = 24;

  TfPopupHint();  // FormCreate

  int HideInterval = 5000;
  QLabel* lHint;
  QTimer* TimerHide;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;         // FormShow
  void mousePressEvent(QMouseEvent*) override;  // pHintMouseDown
};

// Shows `text` in a callout under `control` (a QWidget) for `timeoutMs`
// (0 or less: until clicked or replaced), closing any other first; the
// control keeps the keyboard focus when it is enabled. False, and nothing
// shown, without a control or a text, or when it could not be shown.
bool ShowHintPanel(QWidget* control, const std::string& text, int timeoutMs);
