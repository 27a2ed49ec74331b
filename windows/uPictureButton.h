// Picture buttons: an image control that shows one picture, with child
// bitmap animations that swap it: "AniEnabled..." (to the disabled
// picture), "AniClick..." (to the pressed picture) and "AniMouseEnter..."
// (to the hover picture). An animation shows its stop picture when it ends
// (its start picture when run inverted); its duration is a mere moment.
// The click sequence of TWindowOrder::BitBtnClick plays the pressed
// picture and, 0.05 s later, plays it back.
//
// Animations wait on the installed scheduler (a main-thread timer unless a
// test installs simulated time).
//
// Threading: main thread only.
#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPixmap>

#include <functional>

class TPictureButton;

class TBitmapAnimation : public QObject {
 public:
  // Calls `run` on the main thread after `ms`, unless `context` is gone.
  using TScheduler = std::function<void(int ms, QObject* context, std::function<void()> run)>;
  // Null restores the main-thread timer.
  static void SetScheduler(TScheduler scheduler);

  TBitmapAnimation(TPictureButton* button, const QString& name);

  QPixmap StartValue;
  QPixmap StopValue;
  int DurationMs = 1;
  int DelayMs = 0;
  bool Inverse = false;
  // Where a click sequence stands: 1, 98, 99 or 0.
  int Tag = 0;
  std::function<void(QObject* sender)> OnFinish;

  TPictureButton* Button() const;
  bool Running() const { return FRunning; }
  // Runs to its end picture after the delay and the duration, then calls
  // OnFinish. Starting again restarts it.
  void Start();
  // A running animation jumps to its end picture; OnFinish is not called.
  void Stop();

 private:
  void ShowEnd();
  bool FRunning = false;
  unsigned FRun = 0;  // a stale wake-up of an earlier run does nothing
};

class TPictureButton : public QAbstractButton {
 public:
  explicit TPictureButton(QWidget* parent, const QString& name = QString());

  // The button's own picture (what the animations start from) and the
  // three pictures its animations end on; the button takes the picture's
  // size.
  void SetPictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed, const QPixmap& disabled);
  const QPixmap& Bitmap() const { return FBitmap; }
  // The picture on screen.
  const QPixmap& Shown() const { return FShown; }
  void SetShown(const QPixmap& picture);
  // The first child animation whose name starts with `prefix`.
  TBitmapAnimation* FindAnimation(const QString& prefix) const;

  QSize sizeHint() const override { return FBitmap.isNull() ? QSize(16, 16) : FBitmap.deviceIndependentSize().toSize(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void Hover(bool in);
  QPixmap FBitmap;
  QPixmap FShown;
};
