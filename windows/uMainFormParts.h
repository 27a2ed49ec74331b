// Small controls the main window's source files share: a label that reports
// its clicks, and labels with a name and a colour.
//
// Threading: main thread only.
#pragma once

#include <QColor>
#include <QLabel>
#include <QMouseEvent>

#include <cstdint>
#include <functional>
#include <utility>

// A label that reports a left click.
class TClickLabel : public QLabel {
 public:
  TClickLabel(const char* name, QWidget* parent, std::function<void()> onClick)
      : QLabel(parent), FOnClick(std::move(onClick)) {
    setObjectName(name);
  }
  void SetOnClick(std::function<void()> onClick) { FOnClick = std::move(onClick); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && FOnClick) FOnClick();
  }
  // Links underline while the mouse is over them; a label with a gate does
  // so (and shows the hand when asked) only while the gate answers true.
  void enterEvent(QEnterEvent* event) override {
    QLabel::enterEvent(event);
    if (!FOnClick || (HoverGate && !HoverGate())) return;
    if (HoverUnderline) {
      QFont f = font();
      f.setUnderline(true);
      setFont(f);
    }
    if (HoverHand) setCursor(Qt::PointingHandCursor);
  }
  void leaveEvent(QEvent* event) override {
    QLabel::leaveEvent(event);
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    if (HoverHand) unsetCursor();
  }

 public:
  std::function<bool()> HoverGate;
  bool HoverUnderline = true;
  bool HoverHand = false;

 private:
  std::function<void()> FOnClick;
};

inline QLabel* Plain(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}

inline void SetColor(QLabel* label, uint32_t argb) {
  label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(argb).name(QColor::HexArgb)));
}
