/*
 * Covers a window with one child widget that paints the veil and a turning ring of strokes and
 * takes the focus while it is up. No pointer to it is kept: it is found again by its object name
 * among the window's children. A new request therefore first retires the overlay found there and
 * then, if asked to, makes a fresh one.
 */
#include "windows/uBusyOverlay.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kSpinnerSize = 60;

// Fills its window and follows its size; paints the veil and the spinner.
class TOverlay : public QWidget {
 public:
  explicit TOverlay(QWidget* form) : QWidget(form) {
    setObjectName(TBusyOverlay::kName);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);  // keys go here, not to the controls below
    // The overlay gets no event of its own when the window is resized, so it watches the window's.
    form->installEventFilter(this);
    FTimer.setInterval(80);
    connect(&FTimer, &QTimer::timeout, this, [this] {
      FAngle = (FAngle + 30) % 360;
      update();
    });
  }
  void Start() {
    setGeometry(parentWidget()->rect());
    raise();
    show();
    setFocus();
    FTimer.start();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }
  // Stroke i has alpha 40 + i * 18, from 40 up to 238, so the ring fades out behind its strongest
  // stroke. At 30 degrees every 80 ms a full turn takes 960 ms.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(255, 255, 255, 128));
    const QRectF box((width() - kSpinnerSize) / 2.0, (height() - kSpinnerSize) / 2.0, kSpinnerSize, kSpinnerSize);
    const QPointF c = box.center();
    for (int i = 0; i < 12; ++i) {
      p.save();
      p.translate(c);
      p.rotate(FAngle + i * 30);
      p.setPen(QPen(QColor(0x40, 0x48, 0x55, 40 + i * 18), 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(0, -kSpinnerSize / 2.0 + 6), QPointF(0, -kSpinnerSize / 2.0 + 16));
      p.restore();
    }
  }

 private:
  QTimer FTimer;
  int FAngle = 0;
};

QWidget* OverlayOf(const QWidget* form) {
  for (QObject* o : form->children())
    if (o->objectName() == TBusyOverlay::kName) return qobject_cast<QWidget*>(o);
  return nullptr;
}

}  // namespace

void TBusyOverlay::ShowAnimation(bool animate, QWidget* form) {
  if (!form) return;
  try {
    if (QWidget* old = OverlayOf(form)) {
      // deleteLater leaves the old overlay among the children until the event loop runs; without
      // its name OverlayOf no longer finds it.
      old->setObjectName(QString());
      old->hide();
      old->deleteLater();
    }
    if (animate) (new TOverlay(form))->Start();
  } catch (...) {
  }
}

bool TBusyOverlay::IsAnimationShown(const QWidget* form) { return form && OverlayOf(form) != nullptr; }
