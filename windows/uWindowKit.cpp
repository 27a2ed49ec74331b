/*
 * Implements the shared window helpers on plain Qt. The busy overlay follows its parent's size
 * through an event filter and turns its mark with a timer that runs only while busy. The expander
 * sends every change of state or content height through SetExpanded, which resizes it and then
 * tells the owner. TWindowMessages lends a window a handle and a receiver with the interface
 * controller for as long as the object lives.
 */
#include "windows/uWindowKit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "controllers/uInterfaceController.h"
#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "foundation/uUserInterface.h"
#include "windows/qt/QtApplication.h"

// Size the window first, as its current size is used. In an area 1440 wide, a window of 610 goes
// 415 from the left edge.
void CentreOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  window->move(area.left() + (area.width() - window->width()) / 2, area.top() + (area.height() - window->height()) / 2);
}

// ---- busy overlay

TBusyOverlay::TBusyOverlay(QWidget* parent) : QWidget(parent), FTimer(new QTimer(this)) {
  setObjectName("BusyOverlay");
  setAttribute(Qt::WA_NoSystemBackground);
  FTimer->setInterval(80);
  // One tick turns the mark by 30 degrees, the gap between two strokes, so a full turn takes 12
  // ticks or 960 ms.
  QObject::connect(FTimer, &QTimer::timeout, this, [this] {
    FAngle = (FAngle + 30) % 360;
    update();
  });
  // The parent is used unchecked here and in SetBusy: it must not be null.
  parent->installEventFilter(this);
  hide();
}

void TBusyOverlay::SetBusy(bool on) {
  if (on) {
    setGeometry(parentWidget()->rect());
    // Puts the cover above controls created after it.
    raise();
    show();
    FTimer->start();
  } else {
    FTimer->stop();
    hide();
  }
}

bool TBusyOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  // False lets the parent handle its own event as usual.
  return false;
}

void TBusyOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(255, 255, 255, 110));
  const QPointF c = rect().center();
  for (int i = 0; i < 12; ++i) {
    p.save();
    p.translate(c);
    p.rotate(FAngle + i * 30);
    // Opacity rises from 40 for the first stroke to 238 for the last, which makes the tail.
    p.setPen(QPen(QColor(60, 60, 60, 40 + i * 18), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -8), QPointF(0, -15));
    p.restore();
  }
}

// ---- expander

TExpander::TExpander(QWidget* parent, const char* name, int contentHeight)
    : QWidget(parent), FHeader(new QToolButton(this)), FContent(new QWidget(this)), FContentHeight(contentHeight) {
  setObjectName(name);
  FHeader->setObjectName(QString(name) + "Header");
  FHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FHeader->setArrowType(Qt::DownArrow);
  FHeader->setAutoRaise(true);
  FHeader->setCheckable(false);
  QObject::connect(FHeader, &QToolButton::clicked, this, [this] { SetExpanded(!FExpanded); });
  resize(parent ? parent->width() : 409, HeaderHeight + FContentHeight);
}

void TExpander::SetCaption(const std::string& text) { FHeader->setText(Q(text)); }

// Goes through SetExpanded, so OnResized also fires while the section is closed and its height
// stays 22.
void TExpander::SetContentHeight(int h) {
  FContentHeight = h;
  SetExpanded(FExpanded);
}

// With a content height of 100 the section is 122 high when open and 22 when closed. The callback
// comes last, so the owner reads the final size.
void TExpander::SetExpanded(bool on) {
  FExpanded = on;
  FHeader->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
  FContent->setVisible(on);
  // A hidden window gets its resize events only when shown: the owner is
  // told here, not from resizeEvent.
  resize(width(), HeaderHeight + (on ? FContentHeight : 0));
  PlaceParts();
  if (OnResized) OnResized();
}

void TExpander::PlaceParts() {
  FHeader->setGeometry(4, 0, width() - 8, HeaderHeight);
  FContent->setGeometry(0, HeaderHeight, width(), FContentHeight);
}

void TExpander::resizeEvent(QResizeEvent*) { PlaceParts(); }

// ---- window messages

class TWindowMessages::TReceiver : public IPostMessageCallBack, public ISendMessageCallBack {
 public:
  explicit TReceiver(std::function<void()> onLanguage) : FOnLanguage(std::move(onLanguage)) {}
  bool PostMessageHandler(uint32_t Msg, uintptr_t, intptr_t, std::unique_ptr<TMsgPayload>) override {
    if (Msg == MSG_CHANGE_LANGUAGE && FOnLanguage) FOnLanguage();
    return true;
  }
  // Sent messages take the same path as posted ones; the sender gets 0 whatever the message.
  intptr_t SendMessageHandler(uint32_t Msg, uintptr_t High, intptr_t Low, std::unique_ptr<TMsgPayload> P) override {
    PostMessageHandler(Msg, High, Low, std::move(P));
    return 0;
  }

 private:
  std::function<void()> FOnLanguage;
};

// Without an interface controller the object stays unregistered and onLanguage is not called.
TWindowMessages::TWindowMessages(std::function<void()> onLanguage)
    : FHandle(platform::qt::NewWindowHandle()), FReceiver(std::make_shared<TReceiver>(std::move(onLanguage))) {
  if (TInterfaceController* ic = InterfaceControllerOrNull()) {
    ic->RegisterPostMessageHandler(FHandle, FReceiver);
    ic->RegisterSendMessageHandler(FHandle, FReceiver);
    FRegistered = true;
  }
}

TWindowMessages::~TWindowMessages() {
  try {
    if (!FRegistered) return;
    // Looked up afresh, because the controller may have gone since the constructor ran.
    if (TInterfaceController* ic = InterfaceControllerOrNull()) {
      ic->UnregisterPostMessageHandler(FHandle);
      ic->UnregisterSendMessageHandler(FHandle);
    }
  } catch (...) {
    TLog::AddCurrentException("TWindowMessages.Unregister");
  }
}
