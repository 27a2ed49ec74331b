// The agent's install progress window: a small tool window, always on top in
// the middle of the screen, with a looping busy animation and the text
// "Installing Brelvo. Please wait...". Showing it starts the installation
// (OnShown); the window has no buttons and goes when the agent ends.
//
// Threading: main thread of a QApplication only.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <iosfwd>
#include <memory>

#include "agent/uProcessingController.h"

namespace agent {

// A 93 by 93 busy animation: 36 frames, one cycle a second, looping.
class TBusyAnimation : public QWidget {
 public:
  static constexpr int Frames = 36;
  static constexpr int CycleMs = 1000;

  explicit TBusyAnimation(QWidget* parent);
  void Start();
  void Stop();
  bool Running() const { return FTimer.isActive(); }
  int Frame() const { return FFrame; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QTimer FTimer;
  int FFrame = 0;
};

class TfProcessing : public QWidget, public IProcessingForm {
 public:
  static constexpr int DesignWidth = 300;

  // Creates the controller, lays the window out, turns the busy state on
  // and shows the window. Failures are written to `out`.
  explicit TfProcessing(std::ostream& out);
  ~TfProcessing() override;

  // Run once the window is on screen (the installation).
  std::function<void()> OnShown;

  // IProcessingForm
  void Close() override { close(); }
  void ShowModal() override { show(); }
  void Show() override { show(); }
  void Hide() override { hide(); }
  void SetFonts() override;
  void SetControls() override;
  void SetTranslation() override {}
  intptr_t GetHandle() override { return static_cast<intptr_t>(winId()); }
  void DoFormCreate() override;
  void Processing(bool show, int code) override;
  void SetProcessPosition(int value) override;

  QLabel* Label() const { return lProcessing; }
  TBusyAnimation* Animation() const { return ImageAnimBig; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void SetLabelText(const QString& text);
  void CentreOnScreen();

  std::ostream& FOut;
  QProgressBar* pbProcessing;
  QLabel* lProcessing;
  TBusyAnimation* ImageAnimBig;
  std::unique_ptr<TProcessingController> Controller;
  bool FShownOnce = false;
  QPoint FDragFrom;
};

}  // namespace agent
