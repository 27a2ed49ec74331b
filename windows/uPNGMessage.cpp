/*
 * Builds a frameless, draggable message window out of child widgets and paints its card, header
 * band and close picture in code. The constructor creates the widgets up front. SetMessage then
 * picks the visible ones, and SetControls with PlaceButtons lays them out upwards from the bottom
 * edge, so visibility and captions must be set before layout runs. ShowModal or Show puts the
 * window up unless a stored flag suppresses it. A button press goes through Click to the callback,
 * or straight to done() when there is none. done() stores the check box state and lets a window
 * opened by Show release itself.
 */
#include "windows/uPNGMessage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "desktop/uMacRegistry.h"
#include "desktop/uMyFonts.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "windows/qt/uFontsQt.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"

namespace {

// The window's pictures.
constexpr int kBackgroundWidth = 440;
// Starting height; SetControls adds to FBackgroundHeight when the message needs more room.
constexpr int kBackgroundHeight = 190;
constexpr int kHeaderHeight = 64;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 21;
constexpr int kCloseSize = 22;
constexpr int kMessageLeft = 15;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The rounded card of the window.
class TBackground : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel border on whole pixels, so the straight edges
    // stay sharp and are not cut off at the widget's rim.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, QColor(0xFA, 0xFA, 0xFB));
    p.setPen(QPen(QColor(0xB8, 0xBE, 0xC8), 1));
    p.drawPath(path);
  }
};

// The band at the top that holds the header text.
class THeader : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // SetControls places the band one pixel left of the card and makes it one pixel wider. The 1.5
    // on the left therefore lands on the card's own 0.5 inset, and the right edges meet at 439.5.
    const QRectF r = QRectF(rect()).adjusted(1.5, 0.5, -0.5, 0);
    // The shape runs 10 pixels below the clip, more than the corner radius of 8, so the top
    // corners are round and the bottom edge is square.
    path.addRoundedRect(r.adjusted(0, 0, 0, 10), 8, 8);
    p.setClipRect(r);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xDD, 0xE8, 0xF6));
    g.setColorAt(1, QColor(0xF2, 0xF6, 0xFB));
    p.fillPath(path, g);
    p.fillRect(QRectF(r.left(), 0, r.width(), 4), QColor(0x2B, 0x6C, 0xC4));
    p.setPen(QColor(0xC9, 0xD6, 0xE6));
    p.drawLine(QPointF(r.left(), height() - 0.5), QPointF(r.right(), height() - 0.5));
  }
};

// The close picture in its three states: normal, hover, pressed.
QPixmap ClosePicture(int state) {
  QPixmap pm(kCloseSize, kCloseSize);
  // A new pixmap holds undefined pixels; without this the corners around the circle would show
  // garbage.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = state == 0 ? QColor(0, 0, 0, 0) : state == 1 ? QColor(0xD9, 0x4B, 0x3D) : QColor(0xA8, 0x32, 0x27);
  p.setBrush(fill);
  p.setPen(state == 0 ? QPen(QColor(0x8A, 0x93, 0xA0), 1.2) : Qt::NoPen);
  p.drawEllipse(QRectF(1.5, 1.5, kCloseSize - 3, kCloseSize - 3));
  p.setPen(QPen(state == 0 ? QColor(0x5A, 0x63, 0x70) : Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  // The cross is centred on the 22-pixel picture: (7.5 + 14.5) / 2 = 11.
  p.drawLine(QPointF(7.5, 7.5), QPointF(14.5, 14.5));
  p.drawLine(QPointF(14.5, 7.5), QPointF(7.5, 14.5));
  return pm;
}

// Indexed by TMsgDlgBtn: the constructor uses one index for the name, the button and the code it
// reports, so the order here must follow the enum.
const char* const kButtonNames[kMsgDlgBtnCount] = {"pngbYes",   "pngbNo",     "pngbOk",       "pngbCancel",
                                                   "pngbAbort", "pngbRetry",  "pngbIgnore",   "pngbAll",
                                                   "pngbNoToAll", "pngbYesToAll", "pngbHelp", "pngbCloseD"};

// With no default case, a compiler can warn when a new enumerator lacks a caption. A value outside
// the list gives an empty string.
std::string CatalogueCaption(const TTranslation& t, TMsgDlgBtn b) {
  const auto& c = t.Common;
  switch (b) {
    case mbYes: return c.yes;
    case mbNo: return c.no;
    case mbOK: return c.OK;
    case mbCancel: return c.Cancel;
    case mbAbort: return c.Abort;
    case mbRetry: return c.retry;
    case mbIgnore: return c.Ignore;
    case mbAll: return c.All;
    case mbNoToAll: return c.noToAll;
    case mbYesToAll: return c.yesToAll;
    case mbHelp: return c.Help;
    case mbClose: return c.Close;
  }
  return {};
}

// bold and pixelSize count only when font is null; a pixelSize of 0 keeps the application font's
// size.
void ApplyOrDefault(QWidget* w, const TFont* font, bool bold = false, int pixelSize = 0) {
  if (font) {
    ApplyFont(w, font, kOpaqueBlack);
    return;
  }
  QFont f = QApplication::font();
  f.setBold(bold);
  if (pixelSize) f.setPixelSize(pixelSize);
  w->setFont(f);
}

}  // namespace

// The dialog has no Qt parent, so its lifetime rests on the shared handles made at the end of this
// file, while the child widgets belong to the dialog.
TfmPNGMessage::TfmPNGMessage(bool withDir) : QDialog(nullptr), FWithDir(withDir) {
  try {
    setObjectName(withDir ? "PNGMessWithDir" : "fmPNGMessage");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Lets the desktop show through outside the card's rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    iBackground = new TBackground(this);
    iBackground->setObjectName("iBackground");
    iBackground->installEventFilter(this);  // dragging moves the window
    iHeader = new THeader(this);
    iHeader->setObjectName("iHeader");
    iHeader->installEventFilter(this);
    lHeader = new QLabel(this);
    lHeader->setObjectName("lHeader");
    lMessage = new QLabel(this);
    lMessage->setObjectName("lMessage");
    // Plain text keeps Qt from reading markup in a message and shows it literally.
    lMessage->setTextFormat(Qt::PlainText);
    lErrorText = new QLabel(this);
    lErrorText->setObjectName("lErrorText");
    lErrorText->setTextFormat(Qt::PlainText);
    lErrorText->setStyleSheet("color: #c62828;");
    iClose = new QLabel(this);
    iClose->setObjectName("iClose");
    iClose->setPixmap(ClosePicture(0));
    iClose->resize(kCloseSize, kCloseSize);
    iClose->setAttribute(Qt::WA_Hover);
    iClose->installEventFilter(this);
    cbMain = new QCheckBox(this);
    cbMain->setObjectName("cbMain");
    cbMain->hide();
    // Every possible button exists from the start, hidden; SetMessage merely switches visibility,
    // so the array has no null entries for the layout to check.
    for (int i = 0; i < kMsgDlgBtnCount; ++i) {
      auto* b = new QPushButton(this);
      b->setObjectName(kButtonNames[i]);
      b->resize(kButtonWidth, kButtonHeight);
      // Push buttons in a QDialog are auto-default, so Enter could press one of them; this turns
      // that off.
      b->setAutoDefault(false);
      b->hide();
      const auto code = static_cast<TMsgDlgBtn>(i);
      connect(b, &QPushButton::clicked, this, [this, code] { Click(code); });
      _controls[i] = b;
    }
    // Without withDir these two pointers are expected to be null, which is how the rest of the
    // code tells the two kinds of window apart.
    if (FWithDir) {
      _pngbEdit = new QPushButton(this);
      _pngbEdit->setObjectName("pngbEdit");
      _pngbEdit->setAutoDefault(false);
      _pngbEdit->resize(kButtonWidth, kButtonHeight);
      connect(_pngbEdit, &QPushButton::clicked, this, [this] { onChangeClick(); });
      _ePath = new QLineEdit(this);
      _ePath->setObjectName("ePath");
      // Not editable by typing; the text changes through the Change button or SetMessageForDir.
      _ePath->setEnabled(false);
    }
    FBackgroundHeight = kBackgroundHeight;
    // Captions come first because SetControls(true) measures the check box with its current text.
    SetTranslation();
    SetControls(true);
  } catch (...) {
    TLog::AddCurrentException("TfPNGMessage.FormCreate");
  }
}

TfmPNGMessage::~TfmPNGMessage() = default;

// Derives a stable key from the text by grouping the upper-case MD5 as 8-4-4-4-12. For example,
// 0123456789abcdef0123456789abcdef becomes 01234567-89AB-CDEF-0123-456789ABCDEF. A digest of
// another length comes back without dashes.
std::string TfmPNGMessage::FlagOfMessage(const std::string& message) {
  std::string md5 = TLocalProc::GetStringMD5(message);
  std::transform(md5.begin(), md5.end(), md5.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  if (md5.size() != 32) return md5;
  return md5.substr(0, 8) + "-" + md5.substr(8, 4) + "-" + md5.substr(12, 4) + "-" + md5.substr(16, 4) + "-" +
         md5.substr(20, 12);
}

void TfmPNGMessage::SetMessage(const std::string& text, const std::string& dialogCaption,
                               const TMsgDlgButtons& buttons, TClickCallBack clickCallBack, bool showDontShowCheckBox,
                               const std::string& idString) {
  try {
    _showCheckBox = showDontShowCheckBox;
    // Without an idString the key follows the text, so messages with varying parts, such as a file
    // name, each remember their own choice. Pass an idString to share one choice between them.
    _flag = idString.empty() ? FlagOfMessage(text) : idString;
    for (int i = 0; i < kMsgDlgBtnCount; ++i) _controls[i]->setVisible(buttons.count(static_cast<TMsgDlgBtn>(i)) > 0);
    _onClickCallBack = std::move(clickCallBack);
    lHeader->setWordWrap(false);
    TLayout::SetCaption(lHeader, dialogCaption);
    TLayout::SetPositionCenter(lHeader, iBackground, true, false);
    // The text is measured on one line first. Only if it is wider than 440 - 2 * 15 = 410 does it
    // wrap, and the caption is then set again at the narrowed width.
    lMessage->setWordWrap(false);
    TLayout::SetCaption(lMessage, text);
    const int wrapWidth = iBackground->width() - 2 * lMessage->x();
    if (lMessage->width() > wrapWidth) {
      lMessage->setWordWrap(true);
      lMessage->resize(wrapWidth, lMessage->height());
      TLayout::SetCaption(lMessage, text);
    }
    cbMain->setVisible(_showCheckBox);
    cbMain->setEnabled(_showCheckBox);
    // isHidden() reports the explicit setting. isVisible() would be false for every child while
    // the window itself is not yet shown.
    for (QPushButton* b : _controls) b->setEnabled(!b->isHidden());
    SetControls(false);
  } catch (...) {
    TLog::AddCurrentException("TfPNGMessage.SetMessage");
  }
}

void TfmPNGMessage::SetMessageForDir(const std::string& text, const std::string& dialogCaption,
                                     const std::string& path, const TMsgDlgButtons& buttons,
                                     TClickCallBack clickCallBack, bool showDontShowCheckBox,
                                     const std::string& idString) {
  SetMessage(text, dialogCaption, buttons, std::move(clickCallBack), showDontShowCheckBox, idString);
  oldPath = path;
  if (_ePath) _ePath->setText(Q(path));
}

// A window without the path field answers with the path last given to SetMessageForDir.
std::string TfmPNGMessage::GetPath() { return _ePath ? _ePath->text().toStdString() : oldPath; }

void TfmPNGMessage::SetButtonCaption(TMsgDlgBtn button, const std::string& caption) {
  // The code is used as an array index below, so values outside the range are ignored.
  if (button < 0 || button >= kMsgDlgBtnCount) return;
  _controls[button]->setText(Q(caption));
  // Marks the caption as custom, so a later SetTranslation leaves it alone.
  _nottranslateset.insert(button);
}

// Refreshes the captions that come from the catalogue. The header and message belong to the caller
// and are not touched.
void TfmPNGMessage::SetTranslation() {
  try {
    auto t = Translation();
    for (int i = 0; i < kMsgDlgBtnCount; ++i)
      if (!_nottranslateset.count(static_cast<TMsgDlgBtn>(i)))
        _controls[i]->setText(Q(CatalogueCaption(*t, static_cast<TMsgDlgBtn>(i))));
    cbMain->setText(Q(t->Common.dontshow));
    if (_pngbEdit) _pngbEdit->setText(Q(t->Common.Change));
  } catch (...) {
    TLog::AddCurrentException("TfPNGMessage.SetTranslation");
  }
}

// Shows the text centred under the message, or hides the label when the text is empty. Either way
// the layout runs again, because a visible error label takes part in deciding the height.
void TfmPNGMessage::SetError(const std::string& errorText) {
  try {
    lErrorText->move(10, lErrorText->y());
    if (errorText.empty()) {
      lErrorText->setText(QString());
      lErrorText->hide();
    } else {
      const QFont font = lErrorText->font();
      TLayout::SetCaption(lErrorText, TLayout::CutLongText(errorText, &font, iBackground->width() - 10, 150));
      lErrorText->show();
      lErrorText->move(TLayout::Round((width() - lErrorText->width()) / 2.0), lErrorText->y());
    }
    SetControls(false);
  } catch (...) {
    TLog::AddCurrentException("TfPNGMessage.SetError");
  }
}

// Locks the answers while work is running. Unlocking restores just the buttons that are shown, and
// the check box only if SetMessage asked for it.
void TfmPNGMessage::Processing(bool inProcess) {
  try {
    for (QPushButton* b : _controls) b->setEnabled(!inProcess && !b->isHidden());
    cbMain->setEnabled(!inProcess && _showCheckBox);
  } catch (...) {
    TLog::AddCurrentException("TfPNGMessage.Processing");
  }
}

// With first set, applies fonts and the fixed positions at the top of the window; the rest runs on
// every call and depends on which widgets are hidden.
void TfmPNGMessage::SetControls(bool first) {
  if (first) {
    if (std::shared_ptr<IFonts> fonts = AppFonts()) {
      for (QWidget* w : _controls) ApplyFont(w, fonts->GetControlFont(), kOpaqueBlack);
      for (QWidget* w : std::initializer_list<QWidget*>{cbMain, lMessage, _pngbEdit, _ePath})
        if (w) ApplyFont(w, fonts->GetControlFont(), kOpaqueBlack);
      ApplyFont(lHeader, fonts->GetHeaderFont(), kOpaqueBlack);
      ApplyFont(lErrorText, fonts->GetErrorFont(), kOpaqueBlack);
    } else {
      ApplyOrDefault(lHeader, nullptr, true, 16);
    }
    // Qt polishes widgets lazily, normally when first shown. Forcing it here makes the sizes
    // measured below reflect the final style.
    ensurePolished();
    for (QWidget* w : findChildren<QWidget*>()) w->ensurePolished();
    iBackground->setGeometry(0, 0, kBackgroundWidth, FBackgroundHeight);
    iHeader->setGeometry(iBackground->x() - 1, iBackground->y(), kBackgroundWidth + 1, kHeaderHeight);
    lHeader->setWordWrap(false);
    TLayout::SetCaption(lHeader, lHeader->text().toStdString());
    // Centres the header text in a 46-pixel zone at the bottom of the band. A label 20 high gives
    // h = 13 and y = 64 - 20 - 13 - 1 = 30.
    const int h = TLayout::Round((46.0 - lHeader->height()) / 2);
    lHeader->move(lHeader->x(), iHeader->y() + iHeader->height() - lHeader->height() - h - 1);
    lMessage->move(kMessageLeft, iHeader->y() + iHeader->height() + 10);
    TLayout::SetCaption(cbMain, cbMain->text().toStdString());
    cbMain->resize(cbMain->width(), std::max(cbMain->height(), cbMain->sizeHint().height()));
    lErrorText->hide();
  }
  // The background grows when the message would run into what lies below it.
  for (int pass = 0; pass < 2; ++pass) {
    iBackground->resize(kBackgroundWidth, FBackgroundHeight);
    PlaceButtons();
    int top = iBackground->y() + iBackground->height();
    for (QWidget* w : _controls)
      if (!w->isHidden()) top = std::min(top, w->y());
    if (!cbMain->isHidden()) top = std::min(top, cbMain->y());
    if (_ePath) top = std::min(top, _ePath->y());
    if (!lErrorText->isHidden()) top = std::min(top, lErrorText->y());
    // Keeps 12 pixels free under the message. With plain buttons at y 150, a message at y 74 and
    // 100 high needs 74 + 100 + 12 - 150 = 36 more, so the height goes from 190 to 226. The next
    // pass puts the buttons at 186 and the need drops to 0.
    const int need = lMessage->y() + lMessage->height() + 12 - top;
    if (need <= 0) break;
    FBackgroundHeight += need;
  }
  iHeader->setGeometry(iBackground->x() - 1, iBackground->y(), kBackgroundWidth + 1, kHeaderHeight);
  TLayout::SetPositionCenter(lHeader, iBackground, true, false);
  iClose->move(iBackground->x() + iBackground->width() - iClose->width() - 15, iBackground->y() + 15);
  setFixedSize(TLayout::Round(iBackground->x() + iBackground->width()),
               TLayout::Round(iBackground->y() + iBackground->height()));
  if (!lErrorText->isHidden())
    lErrorText->move(TLayout::Round((width() - lErrorText->width()) / 2.0), lErrorText->y());
  // Raising order sets the stacking: the band first, then its text and the other labels, then the
  // buttons. The close picture comes last so nothing covers it from the mouse.
  for (QWidget* w : std::initializer_list<QWidget*>{iHeader, lHeader, lMessage, lErrorText, cbMain}) w->raise();
  for (QWidget* w : _controls) w->raise();
  iClose->raise();
  if (_ePath) {
    _ePath->raise();
    _pngbEdit->raise();
  }
}

// Fills rows in enum order from the bottom up, then places the check box, error label and path
// field relative to them. It reads the background's current size, so that must be set beforehand.
void TfmPNGMessage::PlaceButtons() {
  const int bgX = iBackground->x();
  const int bgW = iBackground->width();
  const int halfBox = TLayout::Round(cbMain->height() / 2.0);
  const int rowStep = kButtonHeight + 6;
  // At the starting height this is 190 - 21 - 20 + 1 = 150.
  int rowY = iBackground->y() + iBackground->height() - _controls[mbOK]->height() - 20 + 1;
  int topRowY = rowY;
  int rowX = bgX;
  std::vector<QPushButton*> row;
  // Places the collected buttons from start, records the row as the topmost so far and empties the
  // list for the next one.
  auto placeRow = [&](int start) {
    for (QPushButton* b : row) {
      b->move(start + 7, rowY + halfBox);
      start += b->width() + 15;
    }
    topRowY = rowY;
    row.clear();
  };
  for (int i = 0; i < kMsgDlgBtnCount; ++i) {
    QPushButton* b = _controls[i];
    if (b->isHidden()) continue;
    rowX += b->width() + 15;
    // Each standard button takes 80 + 15 = 95, so four fit (380) and a fifth (475) passes 440 and
    // wraps. The check for an empty row lets a button wider than the card still get a row of its
    // own.
    if (rowX > bgX + bgW && !row.empty()) {
      // This button starts the next row, one row higher.
      placeRow(TLayout::Round((bgW - (rowX - b->width() - 5)) / 2.0 + bgX));
      rowY -= rowStep;
      rowX = bgX + b->width() + 15;
    }
    row.push_back(b);
  }
  // Four buttons leave 440 - 380 = 60, so start is 30 and the first button sits at x 37.
  if (!row.empty()) placeRow(TLayout::Round((bgW - (rowX - bgX)) / 2.0 + bgX));
  // placeRow moved the rows down by half a check box to make room for it; with no check box that
  // shift is taken back.
  if (cbMain->isHidden()) {
    for (QPushButton* b : _controls)
      if (!b->isHidden()) b->move(b->x(), b->y() - halfBox);
  } else {
    // Leaves five pixels between the check box and the top row of buttons.
    cbMain->move(cbMain->x(), topRowY + halfBox - cbMain->height() - 5);
    TLayout::SetPositionCenter(cbMain, iBackground, true, false);
  }
  // Measured from the bottom edge by the label's own height: one 16 high starts at 190 - 96 - 3 =
  // 91. An empty label counts as one pixel high.
  lErrorText->move(lErrorText->x(),
                   iBackground->y() + iBackground->height() - 6 * std::max(lErrorText->height(), 1) - 3);
  if (_ePath) {
    int fieldY = iBackground->y() + iBackground->height() - _controls[mbOK]->height() - 64 - 4;
    // Above the check box or the top row of buttons, whichever is higher.
    const int above = cbMain->isHidden() ? topRowY : cbMain->y();
    fieldY = std::min(fieldY, above - _ePath->height() - 6);
    // The width leaves room for the Change button: 440 - 30 - 80 - 4 = 326, so field, gap and
    // button end at 425, again 15 from the edge.
    _ePath->setGeometry(kMessageLeft, fieldY, bgW - 2 * 15 - kButtonWidth - 4, _ePath->sizeHint().height());
    _pngbEdit->resize(kButtonWidth, kButtonHeight);
    TLayout::SetPositionX(_pngbEdit, _ePath, 4, true);
  }
}

// Tells whether the user earlier ticked the check box for this key. A window that does not offer
// the box is never suppressed, and a failed read is logged and lets the message appear.
bool TfmPNGMessage::Suppressed() {
  if (!_showCheckBox) return false;
  try {
    std::shared_ptr<IRegistry> reg = UserInterface()->GetRegistry();
    if (reg && reg->GetBoolFlag(_flag)) {
      cbMain->setChecked(true);
      return true;
    }
  } catch (...) {
    TLog::AddCurrentException("TfPNGMessage.FormShow");
  }
  return false;
}

int TfmPNGMessage::ShowModal() {
  // Keeps the window alive through the nested event loop, even if a handler drops the last outside
  // handle. shared_from_this() needs the object to be owned by a shared_ptr already.
  std::shared_ptr<TfmPNGMessage> hold = shared_from_this();
  if (Suppressed()) {
    // A suppressed message answers like a cancelled one, and the callback is not called.
    setResult(mrCancel);
    return mrCancel;
  }
  FModal = true;
  // Allows one store per showing, so the same window can be shown again.
  FStored = false;
  AdjustPos(_FormPos);
  const int result = exec();
  FModal = false;
  return result;
}

void TfmPNGMessage::Show() {
  if (Suppressed()) {
    setResult(mrCancel);
    return;
  }
  // The window holds itself while open, so the caller may drop its handle at once; done() or
  // closeEvent releases it.
  FSelf = shared_from_this();
  FStored = false;
  AdjustPos(_FormPos);
  show();
  raise();
}

void TfmPNGMessage::Close() { done(mrCancel); }

// Hiding does not pass through done(): the check box state is not stored and the window keeps its
// hold on itself.
void TfmPNGMessage::Hide() { hide(); }

// Remembers the position for the next showing and moves the window now. It uses the current size,
// so call it after the layout.
void TfmPNGMessage::AdjustPos(TPNGMessPos pos) {
  _FormPos = pos;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect a = screen->availableGeometry();
  const int cx = a.x() + (a.width() - width()) / 2, cy = a.y() + (a.height() - height()) / 2;
  // QRect::right() is x + width - 1, hence the + 1. On an area 1920 wide starting at 0, a 440-wide
  // window goes to 1919 + 1 - 440 = 1480.
  const int l = a.x(), t = a.y(), r = a.right() + 1 - width(), b = a.bottom() + 1 - height();
  QPoint p(cx, cy);
  switch (pos) {
    case pmpDef: break;
    case pmpTopLeft: p = {l, t}; break;
    case pmpTop: p = {cx, t}; break;
    case pmpTopRight: p = {r, t}; break;
    case pmpRight: p = {r, cy}; break;
    case pmpBottomRight: p = {r, b}; break;
    case pmpBottom: p = {cx, b}; break;
    case pmpBottomLeft: p = {l, b}; break;
    case pmpLeft: p = {l, cy}; break;
  }
  move(p);
}

void TfmPNGMessage::Click(TMsgDlgBtn code) {
  try {
    if (!_onClickCallBack) {
      done(ModalResultOf(code));
      return;
    }
    // With a callback, the window closes only on caFree, and then with mrOk whichever button was
    // pressed. Another answer, or an exception, leaves it open.
    if (_onClickCallBack(this, code) == caFree) done(mrOk);
  } catch (...) {
    TLog::AddCurrentException("TfPNGMessage.iCloseClick");
  }
}

void TfmPNGMessage::ClickClosePicture() {
  // Closing by the picture is neither Yes nor any other answer: callbacks
  // hear it as Close, a window without one closes with Cancel.
  if (!_onClickCallBack) {
    done(mrCancel);
    return;
  }
  Click(mbClose);
}

void TfmPNGMessage::onChangeClick() {
  try {
    // dir goes in as the starting folder and is read back after the choice; a false answer leaves
    // the field as it was.
    std::string dir = GetPath();
    if (TLocalProc::AdvSelectDirectory(Translation()->Common.selectFolder, dir) && _ePath) _ePath->setText(Q(dir));
  } catch (...) {
    TLog::AddCurrentException("TfPNGMessage.onChangeClick");
  }
}

void TfmPNGMessage::StoreFlag() {
  if (FStored) return;
  // Set before the attempt, so a failed write is logged once and not repeated by the second
  // closing path.
  FStored = true;
  try {
    // If the box was not offered, nothing is written and an earlier choice stays. If it was, an
    // unticked box is stored as false.
    if (cbMain->isHidden() || !_showCheckBox) return;
    if (std::shared_ptr<IRegistry> reg = UserInterface()->GetRegistry()) reg->SetBoolFlag(_flag, cbMain->isChecked());
  } catch (...) {
    TLog::AddCurrentException("TfPNGMessage.FormClose");
  }
}

void TfmPNGMessage::done(int result) {
  StoreFlag();
  QDialog::done(result);
  // A window shown without waiting lets go of itself; it goes once no
  // handle holds it.
  if (FSelf) QTimer::singleShot(0, this, [this] { FSelf.reset(); });
}

// Escape arrives here through QDialog. The callback is not asked, and the result is mrCancel
// instead of Qt's own Rejected.
void TfmPNGMessage::reject() { done(mrCancel); }

// QDialog::closeEvent may itself call reject() and so done(). FStored then prevents a second
// write, and a second reset finds FSelf already empty.
void TfmPNGMessage::closeEvent(QCloseEvent* event) {
  StoreFlag();
  QDialog::closeEvent(event);
  if (FSelf) QTimer::singleShot(0, this, [this] { FSelf.reset(); });
}

bool TfmPNGMessage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == iClose) {
    switch (event->type()) {
      case QEvent::Enter: iClose->setPixmap(ClosePicture(1)); break;
      case QEvent::Leave: iClose->setPixmap(ClosePicture(0)); break;
      case QEvent::MouseButtonPress: iClose->setPixmap(ClosePicture(2)); return true;
      case QEvent::MouseButtonRelease: {
        iClose->setPixmap(ClosePicture(0));
        auto* me = static_cast<QMouseEvent*>(event);
        // Only a left release still over the picture counts, so sliding off before letting go
        // cancels the close.
        if (me->button() == Qt::LeftButton && iClose->rect().contains(me->position().toPoint())) ClickClosePicture();
        return true;
      }
      default: break;
    }
  } else if ((watched == iBackground || watched == iHeader) &&
             (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
      // Remembers where inside the window it was grabbed. Grabbed at (750, 420) with the corner at
      // (700, 400), the offset is (50, 20); a cursor at (800, 450) then puts the corner at (750,
      // 430).
      FDragFrom = me->globalPosition().toPoint() - frameGeometry().topLeft();
      return true;
    }
    // For move events button() is NoButton, so the held buttons are read from buttons().
    if (event->type() == QEvent::MouseMove && (me->buttons() & Qt::LeftButton)) {
      move(me->globalPosition().toPoint() - FDragFrom);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

namespace {

// std::make_shared cannot take a custom deleter, so the pointer is wrapped by hand. deleteLater()
// needs an event loop to carry out the deletion.
std::shared_ptr<TfmPNGMessage> Make(bool withDir) {
  // Freed later, never inside one of its own handlers.
  return std::shared_ptr<TfmPNGMessage>(new TfmPNGMessage(withDir), [](TfmPNGMessage* w) { w->deleteLater(); });
}

}  // namespace

std::shared_ptr<TfmPNGMessage> NewPNGMessageForm() { return Make(false); }
std::shared_ptr<TfmPNGMessage> NewPNGMessageFormWithDir() { return Make(true); }
