/*
 * Shows a one-line callout with its tip at the bottom centre of a control. ShowHintPanel closes
 * open hints, sizes the new window from its label, keeps it on the screen and shows it; showEvent
 * then arms the timer from HideInterval. Closing, by click or by timer, also frees the window, so
 * no pointer to it may be kept.
 */
#include "windows/uPopupHint.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <cmath>

#include "windows/uLayout.h"

TfPopupHint::TfPopupHint()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      lHint(new QLabel(this)),
      TimerHide(new QTimer(this)) {
  setObjectName("fPopupHint");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(349, 219);
  lHint->setObjectName("lHint");
  lHint->setTextFormat(Qt::PlainText);
  lHint->setWordWrap(false);
  lHint->move(kMargin + kLabelX, kMargin + kLabelY);
  QPalette pal = lHint->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  lHint->setPalette(pal);
  // Clicks on the label close the hint as well.
  lHint->setAttribute(Qt::WA_TransparentForMouseEvents);
  TimerHide->setInterval(5000);
  connect(TimerHide, &QTimer::timeout, this, [this] { close(); });
}

void TfPopupHint::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // HideInterval is read here, so it has to be set before show. Zero or less leaves the timer off.
  TimerHide->setInterval(HideInterval > 0 ? HideInterval : 0);
  if (HideInterval > 0)
    TimerHide->start();
  else
    TimerHide->stop();
}

void TfPopupHint::mousePressEvent(QMouseEvent* event) {
  event->accept();
  close();
}

void TfPopupHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The callout panel: the body below the tip, the tip centred on the top edge.
  const QRectF panel = QRectF(rect()).adjusted(kMargin + 0.5, kMargin + 0.5, -kMargin - 0.5, -kMargin - 0.5);
  const QRectF body = panel.adjusted(0, kCalloutLength, 0, 0);
  const qreal mid = panel.center().x();
  QPainterPath path;
  path.addRoundedRect(body, 5, 5);
  QPainterPath tip;
  // The base of the tip lies one pixel inside the body, so the two shapes overlap and unite into
  // one outline.
  tip.moveTo(mid - kCalloutWidth / 2.0, body.top() + 1);
  tip.lineTo(mid, panel.top());
  tip.lineTo(mid + kCalloutWidth / 2.0, body.top() + 1);
  tip.closeSubpath();
  path = path.united(tip);
  // A soft shadow from four faint strokes, 6, 4.5, 3 and 1.5 wide. They overlap near the outline,
  // so it is darkest there and fades outwards.
  for (int i = 4; i >= 1; --i) {
    p.setPen(QPen(QColor(0, 0, 0, 14), i * 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path.translated(0.7, 0.7));
  }
  p.setPen(QPen(QColor(0xC9, 0xCE, 0xD6), 1));
  p.setBrush(QColor(0xFF, 0xFD, 0xF0));
  p.drawPath(path);
}

bool ShowHintPanel(QWidget* control, const std::string& text, int timeoutMs) {
  // This comes before the closing loop, so a call without control or text leaves an open hint
  // alone.
  if (!control || text.empty()) return false;
  try {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* old = dynamic_cast<TfPopupHint*>(w)) old->close();
    auto* form = new TfPopupHint();
    TLayout::SetCaption(form->lHint, text, false);
    const int m = TfPopupHint::kMargin;
    const int width = int(std::lround(m + m + 2.0 * TfPopupHint::kLabelX + form->lHint->width()));
    // The callout length is subtracted to leave equal space above and below the text. A label 16
    // high gives 20 - 11 + 48 + 16 = 73: the body starts at 21, the text spans 34 to 50 and the
    // panel ends at 63, with 13 on both sides.
    const int height =
        int(std::lround(m + m - TfPopupHint::kCalloutLength + 2.0 * TfPopupHint::kLabelY + form->lHint->height()));
    form->resize(width, height);
    const QPointF anchor =
        QPointF(control->mapToGlobal(QPoint(0, 0))) + QPointF(control->width() / 2.0, control->height());
    int left = int(std::lround(anchor.x() - width / 2.0));
    // The tip starts kMargin below the window's top, so moving up by that margin makes it touch
    // the control.
    int top = int(std::lround(anchor.y() - m));
    QScreen* screen = control->screen() ? control->screen() : QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->geometry() : QRect(0, 0, 1 << 20, 1 << 20);
    if (left < s.left()) left = s.left();
    if (top < s.top()) top = s.top();
    // The right and bottom limits use left plus width, because QRect::right() is one less. They
    // come last and so win over the left and top limits if the hint is larger than the screen.
    if (left + width > s.left() + s.width()) left = s.left() + s.width() - width;
    if (top + height > s.top() + s.height()) top = s.top() + s.height() - height;
    form->move(left, top);
    form->HideInterval = timeoutMs > 0 ? timeoutMs : 0;
    form->show();
    if (control->isEnabled()) {
      // The hint is already on screen, so a failure to set the focus must not turn the result into
      // false.
      try {
        control->setFocus();
      } catch (...) {
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}
