/*
 * Shows queued notices in a small frameless window that slides in near the tray icon, stays on top
 * and does not take the focus when shown. The window holds a THintController, hands itself to it
 * on creation, and forwards its buttons, timers and show event to it. A notice becomes a frame
 * widget inside PanelBk, which is wrapped in a THintFrameRef so that the controller can place,
 * raise, hide and free it without knowing the widget. A frame must get its item and fonts before
 * its layout runs, because the layout measures the text. GCurrent names the open window from its
 * construction until it closes.
 */
#include "windows/uHintForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdlib>

#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "foundation/uUserInterface.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uPictureButton.h"
#include "windows/uQtUserInterface.h"
#include "windows/uTrayItem.h"
#include "windows/uWindowKit.h"
#include "windows/uWindowOrder.h"

namespace {

constexpr int kSlideFramesMs = 200;
constexpr QRgb kPanelFill = 0xFFFFFFFF;
constexpr QRgb kPanelBorder = 0xFFC9CED6;
const QColor kMsgColour(0, 0, 0);
const QColor kMsgHoverColour(0x1E, 0x5E, 0xC8);

// Returned by reference so that the constructor, closeEvent and the destructor can assign to it.
// The QPointer turns null by itself when the window is deleted, so Current() cannot hand out a
// dangling pointer.
QPointer<TfrmHintFormEx>& GCurrent() {
  static QPointer<TfrmHintFormEx> current;
  return current;
}

// The visible panel inside the background picture: the rest is the room of
// its shadow.
QRect PanelRect() { return QRect(15, 9, TfrmHintFormEx::kBkWidth - 30, TfrmHintFormEx::kBkHeight - 30); }

// Paints the panel and a soft shadow around it. The parent window is translucent, so whatever is
// not painted here stays see-through.
class TBackground : public QWidget {
 public:
  explicit TBackground(QWidget* parent) : QWidget(parent) { setObjectName("iBk"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the centre of the one pixel border on pixel centres, which keeps
    // its straight edges sharp under antialiasing.
    const QRectF panel = QRectF(PanelRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The shadow is six stacked rounded rectangles, the largest and faintest first: alpha is 5 for
    // i = 6 and 15 for i = 1. The smaller ones lie over the larger, so the shade deepens towards
    // the panel. The shift of 2 pushes it downwards: for i = 6 it reaches 4 above the panel and 8
    // below, inside the margins of 9 and 21 that PanelRect leaves.
    for (int i = 6; i >= 1; --i) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 5 + (6 - i) * 2));
      p.drawRoundedRect(panel.adjusted(-i, -i + 2, i, i + 2), 6 + i, 6 + i);
    }
    p.setPen(QPen(QColor::fromRgba(kPanelBorder), 1));
    p.setBrush(QColor::fromRgba(kPanelFill));
    p.drawRoundedRect(panel, 6, 6);
  }
};

// An empty picture of w by h logical pixels, backed by more real pixels on a high density screen,
// so the drawing functions can use plain logical coordinates. The fill is needed because a new
// QPixmap has undefined content.
QPixmap Canvas(int w, int h) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pm(QSize(w, h) * ratio);
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  return pm;
}

QPixmap ClosePicture(QColor fill) {
  QPixmap pm = Canvas(23, 22);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(fill);
  p.drawEllipse(QRectF(1.5, 1, 20, 20));
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(8, 7.5), QPointF(15, 14.5));
  p.drawLine(QPointF(15, 7.5), QPointF(8, 14.5));
  return pm;
}

QPixmap ArrowPicture(bool next, QColor colour) {
  QPixmap pm = Canvas(22, 51);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The two arrows mirror each other in the 22 pixel wide canvas: the tip at 15 becomes 22 - 15 =
  // 7, and the back at 8 becomes 14.
  const qreal tip = next ? 15 : 7, back = next ? 8 : 14;
  p.drawPolyline(QPolygonF({QPointF(back, 17), QPointF(tip, 25.5), QPointF(back, 34)}));
  return pm;
}

// Takes the drawing as a function of the colour, so that the close button and both arrows share
// one set of four colours. The order of the arguments is the order SetPictures expects.
void PreparePicture(TPictureButton* b, const std::function<QPixmap(QColor)>& draw) {
  b->SetPictures(draw(QColor(0x8A, 0x93, 0x9F)), draw(QColor(0x4A, 0x55, 0x64)), draw(QColor(0x1E, 0x5E, 0xC8)),
                 draw(QColor(0xDD, 0xE1, 0xE6)));
}

// The frame of one hint as the controller holds it. Freeing it frees the
// frame widget from the event loop: a slide's last signal may still be
// running inside the widget then.
class THintFrameRef : public IHintFrame {
 public:
  // The QPointer covers the case where the widget is deleted first, for example together with its
  // parent panel. The methods below then do nothing, and Bounds returns an empty rectangle.
  explicit THintFrameRef(TfrHintBase* widget) : W(widget) {}
  ~THintFrameRef() override {
    if (!W) return;
    W->hide();
    W->deleteLater();
  }
  void SetBounds(const THintRect& r) override {
    if (W) W->setGeometry(r.Left, r.Top, r.Width, r.Height);
  }
  THintRect Bounds() const override {
    if (!W) return {};
    return {W->x(), W->y(), W->width(), W->height()};
  }
  void PlaceInFrameParent() override {
    if (W) W->show();
  }
  void BringToFront() override {
    if (W) W->raise();
  }
  void HideFrame() override {
    if (W) W->hide();
  }
  QPointer<TfrHintBase> W;
};

// Without a font from the application's set, the label keeps the default application font with the
// wanted weight. The palette is set last so that the text is black in both cases.
void SetFontOr(QLabel* l, const TFont* font, bool bold) {
  QFont f = QApplication::font();
  f.setBold(bold);
  l->setFont(f);
  if (font) ApplyFont(l, font, 0xFF000000u);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  l->setPalette(pal);
}

// Word wrap off, the text again so the label takes its size; when it
// reaches past `limit`, wrapped at it.
void FitLabel(QLabel* l, const QString& text, int limit) {
  // `limit` is an x coordinate in the parent, not a width, so the label must be moved to its place
  // before this call. With x = 40, a natural width of 200 and a limit of 220, the right edge at
  // 240 is too far, and the label is wrapped at a width of 180. The width is kept at 1 or more
  // even when the label starts beyond the limit.
  l->setWordWrap(false);
  TLayout::SetLabelTextWithAutoSize(l, S(text));
  if (l->x() + l->width() > limit) {
    l->setWordWrap(true);
    l->resize(std::max(limit - l->x(), 1), l->height());
    TLayout::SetLabelTextWithAutoSize(l, S(text));
  }
}

// The y from which the message may start: 4 pixels below the header, or 0 when there is none. It
// tests isHidden and not isVisible, because the layout runs while the frame itself is still hidden
// and isVisible would then be false for a header that is going to show.
int HeaderBottom(const QLabel* header) {
  return !header->isHidden() && !header->text().isEmpty() ? header->y() + header->height() + 4 : 0;
}

// A wrapped message taller than the room below the header loses its end
// for "..." (the whole text stays in its tooltip), so no line is cut in half.
void CutToHeight(QLabel* msg, int room) {
  if (!msg->wordWrap() || msg->height() <= room) return;
  const QString full = msg->text();
  const QFontMetrics fm(msg->font());
  auto height = [&](const QString& t) {
    // The rectangle is given a practically unlimited height, so only the label's width shapes the
    // wrapping and the result is the full height the text needs.
    return fm.boundingRect(QRect(0, 0, msg->width(), 1 << 20), Qt::TextWordWrap, t).height();
  };
  // Binary search for the longest beginning that still fits together with the dots. `lo` is the
  // longest length known to fit, and 0 if none does, which leaves just the dots. The middle is
  // rounded up on purpose: with lo = 3 and hi = 4, rounding down would give 3 again and the loop
  // would never end.
  int lo = 0, hi = int(full.size());
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (height(full.left(mid).trimmed() + "...") <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  msg->setToolTip(full);
  msg->setText(full.left(lo).trimmed() + "...");
  msg->resize(msg->width(), height(msg->text()));
}

// Centres the message in the space below the header. The cut comes first because it changes the
// height used here. With a frame height of 60, a header bottom of 24 and a message height of 16, y
// is (60 - 24 - 16) / 2 + 24 = 34. The lower bound keeps a message that is still too tall from
// covering the header.
void CentreMessage(QLabel* msg, int frameHeight, int headerBottom) {
  CutToHeight(msg, frameHeight - headerBottom);
  const int y = (frameHeight - headerBottom - msg->height()) / 2 + headerBottom;
  msg->move(msg->x(), std::max(y, headerBottom));
}

QLabel* NewLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  // Plain text, so that markup characters in a notice are shown as they are and not interpreted by
  // QLabel.
  l->setTextFormat(Qt::PlainText);
  l->setAttribute(Qt::WA_TranslucentBackground);
  return l;
}

}  // namespace

namespace hint_pictures {

QPixmap Error() {
  QPixmap pm = Canvas(32, 32);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE0, 0x3B, 0x3B));
  p.drawEllipse(QRectF(2, 2, 28, 28));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(14.5, 8, 3, 11), 1.5, 1.5);
  p.drawEllipse(QRectF(14.25, 21, 3.5, 3.5));
  return pm;
}

QPixmap Information() {
  QPixmap pm = Canvas(32, 32);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2F, 0x7B, 0xE0));
  p.drawEllipse(QRectF(2, 2, 28, 28));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(14.25, 7.5, 3.5, 3.5));
  p.drawRoundedRect(QRectF(14.5, 13, 3, 12), 1.5, 1.5);
  return pm;
}

}  // namespace hint_pictures

// ---- frames

TfrHintBase::TfrHintBase(QWidget* parent) : QWidget(parent) {
  // Hidden explicitly, so that showing the parent panel does not show the frame with it. It
  // appears through THintFrameRef::PlaceInFrameParent or a slide.
  hide();
  resize(kWidth, kHeight);
}

TfrHintInfo::TfrHintInfo(QWidget* parent)
    : TfrHintBase(parent),
      imgScr(NewLabel(this, "imgScr")),
      lbHeader(NewLabel(this, "lbHeader")),
      lbMsg(NewLabel(this, "lbMsg")),
      iInformation(NewLabel(this, "iInformation")) {
  imgScr->resize(32, 32);
  imgScr->setPixmap(hint_pictures::Error());
  iInformation->resize(32, 32);
  iInformation->setPixmap(hint_pictures::Information());
  // This label only stores the information picture for SetHintInfo. The explicit hide keeps it
  // from appearing when the frame is shown.
  iInformation->hide();
}

void TfrHintInfo::SetHintInfo(const THintItemPtr& item) {
  FHintInfo = item;
  if (!item) return;
  lbHeader->setText(Q(item->FHeader));
  lbMsg->setText(Q(item->FMsg));
  const THintTypeEx t = item->HintType();
  // The constructor has already set the error picture, so the types not listed here keep it.
  if (t == htInfo || t == htScreenshotInfo || t == htSummaryInfo) imgScr->setPixmap(iInformation->pixmap());
}

void TfrHintInfo::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  SetFontOr(lbHeader, fonts ? fonts->GetBoldControlFont() : nullptr, true);
  SetFontOr(lbMsg, fonts ? fonts->GetTextFont() : nullptr, false);
}

void TfrHintInfo::SetControls() {
  resize(kWidth, kHeight);
  // The frame's own x() and y() are 0 at this point, since CreateHintFrame lays it out right after
  // creating it in PanelBk. The sums therefore give positions inside the frame.
  imgScr->move(x() + 2, (height() - imgScr->height()) / 2 + y());
  lbHeader->move(imgScr->x() + imgScr->width() + 2, y() + 10);
  FitLabel(lbHeader, lbHeader->text(), width() - 2);
  // Must come before HeaderBottom, which reads the hidden state to decide whether the header takes
  // up any room.
  lbHeader->setHidden(lbHeader->text().isEmpty());
  const int headerBottom = HeaderBottom(lbHeader);
  // Only x counts here, as FitLabel needs it to find the right edge. CentreMessage sets the final
  // y.
  lbMsg->move(lbHeader->x(), lbMsg->y());
  FitLabel(lbMsg, lbMsg->text(), width() - 5);
  CentreMessage(lbMsg, height(), headerBottom);
}

// The controller is not owned and may be null; it is checked before each use. The message label
// acts as a link: its colour fades under the mouse, and a click on it opens the screenshot through
// the controller.
TfrHintScrInfo::TfrHintScrInfo(QWidget* parent, THintController* controller)
    : TfrHintBase(parent),
      imgScr(NewLabel(this, "imgScr")),
      lbHeader(NewLabel(this, "lbHeader")),
      lbMsg(NewLabel(this, "lbMsg")),
      btnShare(new QPushButton(this)),
      btnCopyLink(new QPushButton(this)),
      Controller(controller),
      FMsgColour(new QVariantAnimation(this)) {
  imgScr->resize(64, 50);
  imgScr->setScaledContents(true);
  lbMsg->setCursor(Qt::PointingHandCursor);
  lbMsg->installEventFilter(this);
  btnShare->setObjectName("btnShare");
  btnCopyLink->setObjectName("btnCopyLink");
  for (QPushButton* b : {btnShare, btnCopyLink}) {
    b->resize(48, 21);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(
        "QPushButton { border: 1px solid #B8C0CC; border-radius: 4px; background: #F4F6F9; padding: 0 4px; }"
        "QPushButton:hover { background: #E6ECF5; } QPushButton:pressed { background: #D3DEEE; }");
  }
  FMsgColour->setDuration(200);
  FMsgColour->setStartValue(kMsgColour);
  FMsgColour->setEndValue(kMsgHoverColour);
  connect(FMsgColour, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    QPalette pal = lbMsg->palette();
    pal.setColor(QPalette::WindowText, v.value<QColor>());
    lbMsg->setPalette(pal);
  });
  // Read at the moment of the click, because the item is set only after the constructor has run.
  auto file = [this] { return FHintScrInfo ? FHintScrInfo->FImageFileName : std::string(); };
  connect(btnCopyLink, &QPushButton::clicked, this, [this, file] {
    if (Controller) Controller->CopyLinkToClipboard(file(), false);
  });
  connect(btnShare, &QPushButton::clicked, this, [this, file] {
    if (Controller) Controller->ShowShareForm(file());
  });
}

bool TfrHintScrInfo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbMsg) {
    switch (event->type()) {
      case QEvent::Enter:
        // Changing the direction of a running animation turns it round from the current colour, so
        // leaving halfway through the fade does not make the text jump. A stopped animation starts
        // from the end that matches its direction.
        FMsgColour->setDirection(QAbstractAnimation::Forward);
        FMsgColour->start();
        break;
      case QEvent::Leave:
        FMsgColour->setDirection(QAbstractAnimation::Backward);
        FMsgColour->start();
        break;
      case QEvent::MouseButtonRelease:
        if (Controller && FHintScrInfo) Controller->BrowseScreenshot(FHintScrInfo->FImageFileName);
        // The release is consumed here, so the label does not handle it as well.
        return true;
      default: break;
    }
  }
  return TfrHintBase::eventFilter(watched, event);
}

// Loads the preview file if it exists, otherwise the full image. If neither can be loaded the
// picture is left blank. Apart from filling the frame this also calls CopyLinkToClipboard, so a
// repeated call for the same item repeats that too. The flag is true here and false when the user
// presses the copy button.
void TfrHintScrInfo::SetHintScrInfo(const std::shared_ptr<TScreenshotHintItem>& item) {
  FHintScrInfo = item;
  if (!item) return;
  lbHeader->setText(Q(item->FHeader));
  lbMsg->setText(Q(item->FMsg));
  QPixmap thumb;
  if (!item->FPreviewFileName.empty() && QFileInfo::exists(Q(item->FPreviewFileName)))
    thumb.load(Q(item->FPreviewFileName));
  else if (!item->FImageFileName.empty() && QFileInfo::exists(Q(item->FImageFileName)))
    thumb.load(Q(item->FImageFileName));
  imgScr->setPixmap(thumb);
  if (Controller) Controller->CopyLinkToClipboard(item->FImageFileName, true);
}

void TfrHintScrInfo::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  SetFontOr(lbHeader, fonts ? fonts->GetBoldTextFont() : nullptr, true);
  SetFontOr(lbMsg, fonts ? fonts->GetTextFont() : nullptr, false);
  for (QPushButton* b : {btnShare, btnCopyLink}) {
    QFont f = QApplication::font();
    if (fonts && fonts->GetTextFont()) ApplyFont(b, fonts->GetTextFont(), 0xFF000000u);
    else b->setFont(f);
  }
}

void TfrHintScrInfo::SetTranslation() {
  auto t = Translation();
  if (!t) return;
  btnCopyLink->setText(Q(t->PopupMenus.Copy));
  btnShare->setText(Q(t->MainForm.share));
}

void TfrHintScrInfo::PlaceButtons() {
  // The free height is split into three equal gaps: above, between and below the buttons. With a
  // frame height of 72 and two buttons of 21, the gap is 30 / 3 = 10, and the buttons start at y =
  // 10 and y = 41.
  const int gap = (height() - btnCopyLink->height() - btnShare->height()) / 3;
  btnCopyLink->move(x() + width() - btnCopyLink->width(), y() + gap);
  btnShare->move(btnCopyLink->x(), btnCopyLink->y() + btnCopyLink->height() + gap);
}

void TfrHintScrInfo::SetControls() {
  resize(kWidth, kHeight);
  imgScr->move(x() + 2, (height() - imgScr->height()) / 2 + y());
  // The buttons are placed before the labels, because the text limit is taken from the left edge
  // of btnCopyLink.
  PlaceButtons();
  const int limit = btnCopyLink->x() - 5;
  lbHeader->move(imgScr->x() + imgScr->width() + 5, y() + 10);
  FitLabel(lbHeader, lbHeader->text(), limit);
  lbHeader->setHidden(lbHeader->text().isEmpty());
  const int headerBottom = HeaderBottom(lbHeader);
  lbMsg->move(lbHeader->x(), lbMsg->y());
  FitLabel(lbMsg, lbMsg->text(), limit);
  CentreMessage(lbMsg, height(), headerBottom);
  PlaceButtons();
}

// ---- the window

TfrmHintFormEx::TfrmHintFormEx()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      iBk(new TBackground(this)),
      btnClose(new TPictureButton(iBk, "btnClose")),
      HintBkPanel(new QWidget(iBk)),
      btnNext(new TPictureButton(HintBkPanel, "btnNext")),
      btnPrev(new TPictureButton(HintBkPanel, "btnPrev")),
      PanelBk(new QWidget(HintBkPanel)),
      tmrViewTimeout(new QTimer(this)),
      tmrMouseLeave(new QTimer(this)) {
  // An exception is logged and does not leave the constructor. FController may then still be null,
  // which is why the event handlers below test it.
  try {
    setObjectName("frmHintFormEx");
    setWindowTitle("Brelvo");
    setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the keyboard focus in the program the user is working in when a notice appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing the window also deletes it, so a pointer from Create must not be kept past the
    // close; Current() returns null by then.
    setAttribute(Qt::WA_DeleteOnClose);
    HintBkPanel->setObjectName("HintBkPanel");
    PanelBk->setObjectName("PanelBk");
    PreparePicture(btnClose, [](QColor c) { return ClosePicture(c); });
    PreparePicture(btnNext, [](QColor c) { return ArrowPicture(true, c); });
    PreparePicture(btnPrev, [](QColor c) { return ArrowPicture(false, c); });
    btnNext->setToolTip(QString());
    tmrMouseLeave->setInterval(100);
    connect(tmrViewTimeout, &QTimer::timeout, this, [this] { tmrViewTimeoutTimer(); });
    connect(tmrMouseLeave, &QTimer::timeout, this, [this] { tmrMouseLeaveTimer(); });
    connect(btnClose, &QAbstractButton::clicked, this, [this] { BtnCloseClick(); });
    connect(btnNext, &QAbstractButton::clicked, this, [this] { btnNextClick(); });
    connect(btnPrev, &QAbstractButton::clicked, this, [this] { btnPrevClick(); });
    setMouseTracking(true);
    // Set before OnFormCreate, so that Current() already finds this window while the controller
    // sets itself up.
    GCurrent() = this;
    // With a user interface the controller comes from GUI().HintEx(); without one the window makes
    // its own. Either way it belongs to this window and is released in the destructor.
    FController = GUIOrNull() ? GUI().HintEx() : std::make_unique<THintController>();
    FController->OnFormCreate(this);
  } catch (...) {
    TLog::AddCurrentException("TfrmHintFormEx.FormCreate");
  }
}

TfrmHintFormEx::~TfrmHintFormEx() {
  try {
    // The comparison matters: closeEvent has already cleared the pointer, and a newer window may
    // have registered itself before this one is destroyed.
    if (GCurrent() == this) GCurrent() = nullptr;
    if (FController) FController->OnFormDestroy();
    // Released while the child widgets still exist, as they are deleted only after this body, by
    // the QWidget destructor.
    FController.reset();
    // Notices that came while this window slid away get a window of their own.
    if (HasNextList()) PostInterfaceMessage(mtgMainWindow, MSG_SHOW_HINT_EX, 0, 0);
  } catch (...) {
    TLog::AddCurrentException("TfrmHintFormEx.FormDestroy");
  }
}

TfrmHintFormEx* TfrmHintFormEx::Current() { return GCurrent().data(); }

TfrmHintFormEx* TfrmHintFormEx::Create() { return new TfrmHintFormEx(); }

// Without a known tray rectangle the window goes to the top right, 5 pixels from the edge.
// Otherwise it goes above a tray in the lower half of the screen and below one in the upper half.
// With an available area of 1920 x 1040 at 0,0, a window of 400 x 200 and a tray from y 1040 to
// 1080, the tray's middle at 1060 is past 520, so top is 1040 - 200 = 840.
QPoint TfrmHintFormEx::PlaceNearTray(const QRect& available, const TTrayRect& tray, const QSize& size) {
  const int right = available.x() + available.width();
  const int bottom = available.y() + available.height();
  const bool known = tray.Right > tray.Left && tray.Bottom > tray.Top;
  int left = right - size.width() - 5;
  int top = available.y();
  if (known) {
    // The panel's right edge under the tray's right edge.
    left = tray.Right - (PanelRect().x() + PanelRect().width());
    const bool trayBelow = (tray.Top + tray.Bottom) / 2 > available.y() + available.height() / 2;
    top = trayBelow ? tray.Top - size.height() : tray.Bottom;
  }
  // The inner max keeps the upper bound from falling below the lower one when the window is larger
  // than the area, since std::clamp is undefined for such bounds. The left and top edges then stay
  // on the screen.
  left = std::clamp(left, available.x(), std::max(available.x(), right - size.width() - 5));
  top = std::clamp(top, available.y(), std::max(available.y(), bottom - size.height()));
  return QPoint(left, top);
}

void TfrmHintFormEx::SetPosition() {
  // The primary screen is the fallback; a known tray position selects the screen it lies on.
  // Without any screen the window stays where it is.
  QScreen* screen = QGuiApplication::primaryScreen();
  const TTrayRect tray = TrayItemGeometry();
  if (tray.Right > tray.Left)
    if (QScreen* s = QGuiApplication::screenAt(QPoint(tray.Left, tray.Top))) screen = s;
  if (!screen) return;
  move(PlaceNearTray(screen->availableGeometry(), tray, size()));
}

void TfrmHintFormEx::SetControls() {
  try {
    iBk->setGeometry(0, 0, kBkWidth, kBkHeight);
    resize(iBk->width() + 30, iBk->height() + 9 + 21);
    // Needs the size set just above, because the position is worked out from the size of the whole
    // window.
    SetPosition();
    HintBkPanel->setGeometry(15, 9, iBk->width() - 30, iBk->height() - 30);
    // Centres the button on the top right corner of the panel, whose right edge is 15 pixels
    // inside the background and whose top edge is at 9. A button 22 high would start at 9 - 11 =
    // -2, so it is held at 0 to avoid being cut off. It is raised because it overlaps HintBkPanel,
    // a sibling.
    btnClose->move(iBk->width() - 15 - btnClose->width() / 2, std::max(9 - btnClose->height() / 2, 0));
    btnClose->raise();
    TWindowOrder::BitBtnAniPrepare(btnClose);
    btnPrev->move(8, (HintBkPanel->height() - btnPrev->height()) / 2);
    TWindowOrder::BitBtnAniPrepare(btnPrev);
    btnNext->move(HintBkPanel->width() - btnNext->width() - 8, btnPrev->y());
    TWindowOrder::BitBtnAniPrepare(btnNext);
    // The frames get the room between the arrows, with one pixel free on each side. For arrows 22
    // wide, panelX is 8 + 22 + 1 = 31 and the width is that of HintBkPanel less 62.
    const int panelX = btnPrev->x() + btnPrev->width() + 1;
    PanelBk->setGeometry(panelX, 0, btnNext->x() - 1 - panelX, HintBkPanel->height());
  } catch (...) {
    TLog::AddCurrentException("TfrmHintFormEx.SetControls");
  }
}

void TfrmHintFormEx::SetViewTimeoutEnabled(bool on) {
  if (on)
    tmrViewTimeout->start();
  else
    tmrViewTimeout->stop();
}

// QTimer takes a signed int, so larger values are capped at its maximum; otherwise they would turn
// negative.
void TfrmHintFormEx::SetViewTimeoutInterval(uint32_t ms) { tmrViewTimeout->setInterval(int(std::min<uint32_t>(ms, 0x7FFFFFFF))); }

void TfrmHintFormEx::SetBtnNextEnabled(bool on) { TWindowOrder::BitBtnEnabled(btnNext, on); }

void TfrmHintFormEx::SetBtnPrevEnabled(bool on) { TWindowOrder::BitBtnEnabled(btnPrev, on); }

void TfrmHintFormEx::BringBtnPanelsToFront() {
  btnPrev->raise();
  btnNext->raise();
}

THintRect TfrmHintFormEx::GetFrameRect() { return {0, 0, PanelBk->width(), PanelBk->height()}; }

// Looks the item up by address in the controller's list, because the frame has to share ownership
// of it and the caller passes only a reference. An item that is not in the list gets no frame and
// the result is null.
std::unique_ptr<IHintFrame> TfrmHintFormEx::CreateHintFrame(TBaseHintItem& item) {
  THintItemPtr shared;
  const THintList& list = FController->Hints();
  for (int i = 0; i < list.GetCount() && !shared; ++i)
    if (list.GetItem(i).get() == &item) shared = list.GetItem(i);
  if (!shared) return nullptr;
  static std::atomic<int> counter{0};
  TfrHintBase* frame = nullptr;
  if (item.HintType() == htScreenshotInfo) {
    auto* f = new TfrHintScrInfo(PanelBk, FController.get());
    f->setObjectName(QString("TfrHintScrInfo_%1").arg(++counter));
    // The cast gives null if the item is not a TScreenshotHintItem after all; SetHintScrInfo
    // accepts null and leaves the frame empty.
    f->SetHintScrInfo(std::dynamic_pointer_cast<TScreenshotHintItem>(shared));
    f->SetFonts();
    f->SetTranslation();
    f->SetControls();
    frame = f;
  } else {
    auto* f = new TfrHintInfo(PanelBk);
    f->setObjectName(QString("TfrHintInfo_%1").arg(++counter));
    f->SetHintInfo(shared);
    f->SetFonts();
    f->SetControls();
    frame = f;
  }
  // When this environment variable is set, the text of the notice is also written to the log.
  if (std::getenv(TestAnswerVariable))
    TLog::AddText("Test notification: " + item.FHeader + (item.FHeader.empty() ? "" : ": ") + item.FMsg, "<no>",
                  false);
  return std::make_unique<THintFrameRef>(frame);
}

// Null when the controller is gone, the item has no frame, or the widget has already been deleted.
TfrHintBase* TfrmHintFormEx::FrameWidgetOf(const TBaseHintItem& item) const {
  auto* ref = dynamic_cast<THintFrameRef*>(FController ? FController->FrameOf(item) : nullptr);
  return ref ? ref->W.data() : nullptr;
}

void TfrmHintFormEx::SlideFrames(IHintFrame& out, IHintFrame& in, int direction, std::function<void()> done) {
  auto* o = dynamic_cast<THintFrameRef*>(&out);
  auto* i = dynamic_cast<THintFrameRef*>(&in);
  // Direction 1 is passed on as true and other values as false. A frame whose widget is gone is
  // passed as null.
  TWindowOrder::AnimateConrolsHSlide(o ? o->W.data() : nullptr, i ? i->W.data() : nullptr, kSlideFramesMs,
                                     direction == 1, nullptr, nullptr, std::move(done));
}

void TfrmHintFormEx::ShowAnimate() {
  try {
    if (!FController->Hints().Current()) {
      // Nothing to show (the queue was emptied meanwhile).
      close();
      return;
    }
    // Layout and position are computed only when the window is about to appear, so a notice that
    // arrives while it is open does not move it.
    if (!isVisible()) {
      SetControls();
      TWindowOrder::AnimateFormVSlide2(this, kSlideMs, kSlideDistance, false, false, false);
      raise();
    }
    // Starting an active timer again restarts its countdown, so the notice shown now gets the full
    // time. A stopped timer stays stopped.
    if (tmrViewTimeout->isActive()) tmrViewTimeout->start();
  } catch (...) {
    TLog::AddCurrentException("TfrmHintFormEx.ShowAnimate");
  }
}

void TfrmHintFormEx::BringToFront() { TWindowOrder::BringToFront(this, false); }

void TfrmHintFormEx::DoClose() {
  // closeEvent sets FClosed, so a request that comes after the close does not start another slide.
  if (FClosed) return;
  if (!isVisible()) {
    // Never shown: nothing to slide, and an invisible window must not stay
    // the open one.
    close();
    return;
  }
  TWindowOrder::AnimateFormVSlide2(this, kSlideMs, kSlideDistance, true, false, true);
}

void TfrmHintFormEx::tmrViewTimeoutTimer() {
  if (FController) FController->OnTimer();
}

void TfrmHintFormEx::tmrMouseLeaveTimer() {
  // Polls the cursor every 100 ms for as long as it is over the window, and reports the leave once
  // it is outside. The transparent margin around the panel counts as inside, because the test uses
  // the whole window's rectangle.
  tmrMouseLeave->stop();
  if (frameGeometry().contains(QCursor::pos())) {
    tmrMouseLeave->start();
    return;
  }
  if (FController) FController->OnMouseLeave();
}

void TfrmHintFormEx::BtnCloseClick() {
  TWindowOrder::BitBtnClick(btnClose, true);
  // The window does not close itself here; what happens next is left to the controller.
  if (FController) FController->OnClose();
}

void TfrmHintFormEx::btnNextClick() {
  TWindowOrder::BitBtnClick(btnNext, true);
  if (FController) FController->OnNext();
}

void TfrmHintFormEx::btnPrevClick() {
  TWindowOrder::BitBtnClick(btnPrev, true);
  if (FController) FController->OnPrev();
}

void TfrmHintFormEx::closeEvent(QCloseEvent* event) {
  try {
    tmrViewTimeout->stop();
    tmrMouseLeave->stop();
    FClosed = true;
    // Cleared already at the close, because the deletion follows later from the event loop. Until
    // then Current() must not return a window that is going away.
    if (GCurrent() == this) GCurrent() = nullptr;
    event->accept();
  } catch (...) {
    TLog::AddCurrentException("TfrmHintFormEx.FormClose");
  }
}

void TfrmHintFormEx::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FController) FController->OnFormShow();
}

void TfrmHintFormEx::mouseMoveEvent(QMouseEvent* event) {
  // Started only when idle: a restart on each movement would keep putting off the check while the
  // mouse moves.
  if (!tmrMouseLeave->isActive()) tmrMouseLeave->start();
  QWidget::mouseMoveEvent(event);
}

void TfrmHintFormEx::enterEvent(QEnterEvent* event) {
  if (!tmrMouseLeave->isActive()) tmrMouseLeave->start();
  QWidget::enterEvent(event);
}
