/*
 * Shows a small busy window in the top right corner of the screen, with a turning ring, a status
 * text and an optional progress bar. Messages posted or sent to its handle go to the processing
 * controller, while Processing and SetProcessPosition change what is seen. The layout is built in
 * the order fonts, translation, controls, and is adjusted again whenever the status text changes.
 * The window may be owned by the desktop state's ProcessingForm, so closing and destruction both
 * take it out of there before it is freed.
 */
#include "windows/uProcessingForm.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"  // MSG_SET_PROCESSING_STATUS
#include "windows/qt/QtApplication.h"
#include "windows/uWindowKit.h"

namespace {

constexpr int kImageSize = 93;
constexpr int kImageX = 1, kImageY = 2;
constexpr int kGap = 5;
constexpr int kBarHeight = 20;
constexpr int kRightSpace = 10;

// The left edge shared by the label and the bar: 1 + 93 + 5 = 99, in panel coordinates.
int LabelX() { return kImageX + kImageSize + kGap; }

}  // namespace

// ---- TBusyAnimation

TBusyAnimation::TBusyAnimation(QWidget* parent) : QWidget(parent), FAnimation(new QVariantAnimation(this)) {
  setFixedSize(kImageSize, kImageSize);
  FAnimation->setStartValue(0);
  FAnimation->setEndValue(Frames);
  FAnimation->setDuration(CycleMs);
  // A loop count of -1 repeats the cycle until Stop.
  FAnimation->setLoopCount(-1);
  QObject::connect(FAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    // The end value Frames is the same position as 0, so the modulo joins the end of one cycle to
    // the start of the next without an extra frame.
    const int frame = std::clamp(value.toInt(), 0, Frames) % Frames;
    if (frame == FFrame) return;
    FFrame = frame;
    update();
  });
}

void TBusyAnimation::Start() {
  if (!Running()) FAnimation->start();
}

void TBusyAnimation::Stop() { FAnimation->stop(); }

bool TBusyAnimation::Running() const { return FAnimation->state() == QAbstractAnimation::Running; }

void TBusyAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF ring = QRectF(rect()).adjusted(16, 16, -16, -16);
  p.setPen(QPen(QColor(0xDD, 0xE3, 0xEA), 8));
  p.drawEllipse(ring);
  p.setPen(QPen(QColor(0x1E, 0x7B, 0xD8), 8, Qt::SolidLine, Qt::RoundCap));
  // Each frame turns the arc a 36th of a circle further, clockwise.
  const int start = (90 - FFrame * (360 / Frames)) * 16;
  p.drawArc(ring, start, -100 * 16);
}

// ---- TfProcessing

TfProcessing::TfProcessing(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FHandle(platform::qt::NewWindowHandle()),
      pBk(new QWidget(this)),
      ImageAnimBig(new TBusyAnimation(pBk)),
      lProcessing(new QLabel(pBk)),
      pbProcessing(new QProgressBar(pBk)) {
  // An exception in the setup is logged and does not leave the constructor.
  try {
    setObjectName("fProcessing");
    setWindowTitle(QStringLiteral("Brelvo"));
    // Only the panel and its shadow are drawn.
    setAttribute(Qt::WA_TranslucentBackground);
    pBk->setObjectName("pBk");
    pBk->setAttribute(Qt::WA_StyledBackground);
    pBk->setStyleSheet("#pBk { background: #f6f6f6; border: 1px solid #c8c8c8; border-radius: 6px; }");
    auto* shadow = new QGraphicsDropShadowEffect(pBk);
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(8);
    shadow->setColor(QColor(0, 0, 0, 153));
    pBk->setGraphicsEffect(shadow);
    ImageAnimBig->hide();
    lProcessing->setWordWrap(false);
    pbProcessing->setOrientation(Qt::Horizontal);
    pbProcessing->setRange(0, 100);
    pbProcessing->setTextVisible(false);
    pbProcessing->resize(185, kBarHeight);
    TGUI* gui = GUIOrNull();
    // Without a TGUI the window makes a controller of its own, as the other methods use
    // FController without a check. FormCreate comes last, when the controls have been set up.
    FController = gui ? gui->Processing() : std::make_unique<TProcessingController>();
    FController->FormCreate(this);
  } catch (...) {
    TLog::AddCurrentException("TfProcessing.FormCreate");
  }
}

TfProcessing::~TfProcessing() {
  try {
    // The registered handlers are plain pointers to this window, so they have to go before it
    // does.
    Unregister();
    FController.reset();
    // Freed by someone else than the application state: it forgets it.
    if (TDesktop* d = DesktopOrNull(); d && d->ProcessingForm.get() == this) (void)d->ProcessingForm.release();
  } catch (...) {
    TLog::AddCurrentException("TfProcessing.FormDestroy");
  }
}

std::unique_ptr<IProcessingWindow> TfProcessing::Create(TProcessingFormStatus status, bool showProgress) {
  auto form = std::make_unique<TfProcessing>();
  // SetControls chooses its layout from showProgress, so the controller's fields are filled before
  // AfterFormCreate.
  form->Controller().showProgress = showProgress;
  form->Controller().processStatus = status;
  form->Controller().AfterFormCreate();
  return form;
}

void TfProcessing::DoFormCreate() {
  if (FRegistered) return;
  TInterfaceController* ic = InterfaceControllerOrNull();
  if (!ic) return;
  // The deleter does nothing: the interface controller gets shared pointers but does not own the
  // window. Unregister must therefore run before the window is freed.
  ic->RegisterPostMessageHandler(FHandle, std::shared_ptr<IPostMessageCallBack>(this, [](IPostMessageCallBack*) {}));
  ic->RegisterSendMessageHandler(FHandle, std::shared_ptr<ISendMessageCallBack>(this, [](ISendMessageCallBack*) {}));
  // Set only after both registrations. Without an interface controller it stays false, so a later
  // call can still register.
  FRegistered = true;
}

void TfProcessing::Unregister() {
  if (!FRegistered) return;
  FRegistered = false;
  if (TInterfaceController* ic = InterfaceControllerOrNull()) {
    ic->UnregisterPostMessageHandler(FHandle);
    ic->UnregisterSendMessageHandler(FHandle);
  }
}

void TfProcessing::AfterFormCreate() {
  // The fonts come first because SetControls measures the label's height with them.
  SetFonts();
  SetTranslation();
  SetControls();
}

void TfProcessing::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (fonts) ApplyFont(lProcessing, fonts->GetControlFont(), 0xFF000000u);
  lProcessing->setStyleSheet("color: black;");
}

// Takes the outer size. The panel is inset by the margins, which leave room for its shadow; the
// fixed size keeps the user from resizing the window.
void TfProcessing::SetClientSize(int width, int height) {
  setFixedSize(width, height);
  pBk->setGeometry(MarginLeft, MarginTop, width - MarginLeft - MarginRight, height - MarginTop - MarginBottom);
}

void TfProcessing::SetControls() {
  SetClientSize(DesignWidth + MarginLeft + MarginRight, DesignHeight + MarginTop + MarginBottom);
  ImageAnimBig->move(kImageX, kImageY);
  ImageAnimBig->show();
  const int labelHeight = QFontMetrics(lProcessing->font()).height();
  lProcessing->resize(lProcessing->width(), labelHeight);
  const int panelHeight = pBk->height();
  if (FController->showProgress) {
    // Label, gap and bar are centred as one block. In a panel 97 high with text 16 high, the label
    // goes to (97 - 41) / 2 = 28 and the bar to 28 + 16 + 5 = 49.
    lProcessing->move(LabelX(), (panelHeight - (labelHeight + kBarHeight + kGap)) / 2);
    PlaceBar();
    pbProcessing->show();
  } else {
    lProcessing->move(LabelX(), (panelHeight - labelHeight) / 2);
    pbProcessing->hide();
  }
  SetLabelText(std::string());
  PlaceOnScreen();
}

// Depends on the label's position and the panel's width, so it is called again after either
// changes. In a panel 300 wide the bar gets 300 - 99 - 10 = 191.
void TfProcessing::PlaceBar() {
  const int y = lProcessing->y() + lProcessing->height() + kGap;
  pbProcessing->setGeometry(LabelX(), y, pBk->width() - LabelX() - kRightSpace, kBarHeight);
}

void TfProcessing::PlaceOnScreen() {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect all = s->geometry();
  // The height of a desktop panel at the top edge, or 0 if there is none. On a screen 1920 wide
  // starting at 0, with a top panel of 30, a window 320 wide goes to 1600, 30.
  const int panelThickness = s->availableGeometry().top() - all.top();
  move(all.x() + all.width() - width(), all.y() + panelThickness);
}

void TfProcessing::SetLabelText(const std::string& text) {
  const QString q = Q(text);
  lProcessing->setText(q);
  const QFontMetrics metrics(lProcessing->font());
  // The label has no layout, so it is fitted to its text here; Processing relies on this width to
  // decide whether the window must grow.
  lProcessing->resize(metrics.horizontalAdvance(q), metrics.height());
}

void TfProcessing::Processing(bool show, int status) {
  try {
    const std::string text = TMyProc::GetStatusText(static_cast<TProcessingFormStatus>(status));
    if (show) {
      SetLabelText(text);
      ImageAnimBig->Start();
    } else {
      ImageAnimBig->Stop();
      // Status 0 ends the work and closes the window. closeEvent frees it only through
      // deleteLater, so the lines below still run on a live object.
      if (status == 0) close();
      SetLabelText(text);
    }
    const int right = lProcessing->x() + lProcessing->width() + kRightSpace;
    // The right edge is in panel coordinates: a text 250 wide needs 99 + 250 + 10 = 359. The
    // window only grows here, so a shorter text later does not make it shrink.
    if (right > DesignWidth) {
      const int wanted = right + MarginLeft + MarginRight;
      if (wanted > width()) SetClientSize(wanted, height());
    }
    if (FController->showProgress) PlaceBar();
    // The window hangs on the right screen edge, so a new width needs a new position. This also
    // brings a dragged window back to its corner.
    PlaceOnScreen();
  } catch (...) {
    TLog::AddCurrentException("TfProcessing.Processing");
  }
}

// QProgressBar ignores values outside its range, so without the clamp 130 would leave the old
// position instead of showing 100.
void TfProcessing::SetProcessPosition(int value) { pbProcessing->setValue(std::clamp(value, 0, 100)); }

void TfProcessing::Show() { QWidget::show(); }

void TfProcessing::ShowInFront() {
  Show();
  raise();
}

bool TfProcessing::PostMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                      std::unique_ptr<TMsgPayload>) {
  switch (Msg) {
    // The controller takes LowParam first and HighParam second, the reverse of this method's own
    // order.
    case MSG_SET_PROCESSING_STATUS: FController->SetProcessingStatus(LowParam, HighParam); break;
    case MSG_SET_PROGRESS: FController->SetProgress(LowParam, HighParam); break;
    case MSG_UPDATE_DOWNLOADED: FController->updateDownloaded(LowParam, HighParam); break;
    default: break;
  }
  // Unknown messages are ignored but still count as handled, so SendMessageHandler returns 1 for
  // them too.
  return true;
}

intptr_t TfProcessing::SendMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                          std::unique_ptr<TMsgPayload> Payload) {
  return PostMessageHandler(Msg, HighParam, LowParam, std::move(Payload)) ? 1 : 0;
}

void TfProcessing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FController->FormShow();
}

void TfProcessing::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A window can get more than one close event; FormClose and the release below must happen once.
  if (FClosed) return;
  FClosed = true;
  ImageAnimBig->Stop();
  FController->FormClose();
  // The window the application state opened goes once the event loop gets
  // back (a message handler of its own may be running).
  if (TDesktop* d = DesktopOrNull(); d && d->ProcessingForm.get() == this) {
    (void)d->ProcessingForm.release();
    deleteLater();
  }
}

void TfProcessing::mousePressEvent(QMouseEvent* event) {
  // Keeps the distance from the window's corner to the pointer. A press at 500, 300 on a window at
  // 480, 290 stores 20, 10; moving to 530, 310 then puts the window at 510, 300.
  if (event->button() == Qt::LeftButton) FDragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfProcessing::mouseMoveEvent(QMouseEvent* event) {
  // Move events carry no single button, so the set of held buttons is tested.
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - FDragFrom);
}
