/*
 * Draws and runs the frameless window that opens at the tray icon: recent files or a greeting at
 * the left, three buttons at the right, a status line at the bottom. FormCreate must follow the
 * constructor, as it fetches the controller, links it to the window and registers the window for
 * messages. Clicks go out to that controller or to the main one, while messages come in through
 * PostMessageHandler and refresh the status, the texts or the list. Closing hides the window, so
 * the same one serves the next click.
 */
#include "windows/uTrayWin.h"

#include <QGraphicsOpacityEffect>
#include <QListWidget>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <filesystem>

#include "controllers/uGUI.h"
#include "controllers/uTrayMenuItems.h"
#include "desktop/uMacapiEx.h"
#include "desktop/uMyFonts.h"
#include "foundation/uFileType.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uUserInterface.h"
#include "foundation/uWindowMessages.h"
#include "windows/qt/QtApplication.h"
#include "windows/qt/uFontsQt.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uWindowOrder.h"
#include "windows/uZListBoxItems.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr uint32_t kGreyText = 0xFF8C8C8C;
constexpr uint32_t kGreetingText = 0xFF666666;
constexpr uint32_t kNameText = 0xFF333333;
constexpr int kStatusHeight = 30;
constexpr int kHeaderHeight = 25;
constexpr int kShareRowHeight = 40;
constexpr int kOthersRowHeight = 20;
constexpr int kButtonSize = 32;
constexpr int kAnimationFrames = 12;
constexpr int kAnimationMs = 600;
const QColor kAccent(0x3D, 0x6F, 0xB6);

// Sets both roles because labels draw with WindowText and buttons with ButtonText. The value is
// read as alpha, red, green, blue, so a colour without the leading FF would be invisible.
void SetTextColor(QWidget* w, uint32_t argb) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(argb));
  p.setColor(QPalette::ButtonText, QColor::fromRgba(argb));
  w->setPalette(p);
}

// ---- pictures, drawn here so that they follow no file

QPixmap Canvas(int w, int h) {
  QPixmap pm(w, h);
  // A new pixmap holds undefined pixels until it is filled.
  pm.fill(Qt::transparent);
  return pm;
}

// Red disc with an exclamation mark for an error, grey with two bars for a pause, green with a
// tick for any other value. SetStatus does not ask for siProcess here; it shows the wheel instead.
QPixmap StatusPicture(TTrayWinStatusIcon icon) {
  QPixmap pm = Canvas(15, 15);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = icon == siError ? QColor(0xD9, 0x43, 0x3B) : icon == siPaused ? QColor(0x8C, 0x8C, 0x8C)
                                                                                     : QColor(0x3B, 0xAA, 0x4A);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(QRectF(0.5, 0.5, 14, 14));
  p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (icon == siError) {
    p.drawLine(QPointF(7.5, 3.8), QPointF(7.5, 8.6));
    p.drawPoint(QPointF(7.5, 11.2));
  } else if (icon == siPaused) {
    p.drawLine(QPointF(5.7, 4.5), QPointF(5.7, 10.5));
    p.drawLine(QPointF(9.3, 4.5), QPointF(9.3, 10.5));
  } else {
    p.drawPolyline(QPolygonF({QPointF(4.2, 7.8), QPointF(6.5, 10.0), QPointF(10.8, 5.0)}));
  }
  return pm;
}

// One frame of the turning wheel of work in progress.
QPixmap SpinnerFrame(int frame) {
  QPixmap pm = Canvas(15, 15);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < kAnimationFrames; ++i) {
    // How many frames ago spoke i was the brightest one. Adding kAnimationFrames keeps the
    // remainder from going negative: frame 2 and spoke 5 give (2 - 5 + 12) % 12 = 9, so the alpha
    // 1 - 9/9 = 0 is raised to the floor of 0.15.
    const int age = (frame - i + kAnimationFrames) % kAnimationFrames;
    QColor c = kAccent;
    c.setAlphaF(std::max(0.15, 1.0 - age / 9.0));
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    // The angle runs clockwise from the top, since y grows downward and the cosine is subtracted.
    // Spoke 3 of 12 is a quarter turn and points right.
    const double a = i * 2 * M_PI / kAnimationFrames;
    p.drawLine(QPointF(7.5 + 3.2 * std::sin(a), 7.5 - 3.2 * std::cos(a)),
               QPointF(7.5 + 6.3 * std::sin(a), 7.5 - 6.3 * std::cos(a)));
  }
  return pm;
}

enum TButtonPicture { bpAccount, bpFolder, bpOthers };

QPixmap ButtonPicture(TButtonPicture kind) {
  QPixmap pm = Canvas(kButtonSize, kButtonSize);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kAccent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (kind) {
    case bpAccount: {  // a globe: the account on the web
      const QRectF r(6, 6, 20, 20);
      p.drawEllipse(r);
      p.drawEllipse(QRectF(11.5, 6, 9, 20));
      p.drawLine(QPointF(6, 16), QPointF(26, 16));
      p.drawLine(QPointF(8, 11), QPointF(24, 11));
      p.drawLine(QPointF(8, 21), QPointF(24, 21));
      break;
    }
    case bpFolder: {
      QPainterPath path;
      path.moveTo(5, 9);
      path.lineTo(13, 9);
      path.lineTo(15, 11.5);
      path.lineTo(27, 11.5);
      path.lineTo(27, 25);
      path.lineTo(5, 25);
      path.closeSubpath();
      p.setBrush(QColor(0xDD, 0xE8, 0xF6));
      p.drawPath(path);
      p.drawLine(QPointF(5, 14.5), QPointF(27, 14.5));
      break;
    }
    case bpOthers: {  // a cog: the menu of settings and commands
      p.setBrush(QColor(0xDD, 0xE8, 0xF6));
      QPainterPath cog;
      // Sixteen points 22.5 degrees apart, with the radius going between 11 and 8.5, make eight
      // teeth.
      for (int i = 0; i < 16; ++i) {
        const double a = i * M_PI / 8;
        const double r = (i % 2 == 0) ? 11.0 : 8.5;
        const QPointF pt(16 + r * std::sin(a), 16 - r * std::cos(a));
        i == 0 ? cog.moveTo(pt) : cog.lineTo(pt);
      }
      cog.closeSubpath();
      p.drawPath(cog);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
      break;
    }
  }
  return pm;
}

// The picture shown while there is no recent file: a cloud.
QPixmap NoFilesPicture() {
  QPixmap pm = Canvas(72, 48);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath cloud;
  // With the default odd-even rule the places where two circles overlap would be holes.
  cloud.setFillRule(Qt::WindingFill);
  cloud.addEllipse(QPointF(24, 28), 14, 14);
  cloud.addEllipse(QPointF(38, 20), 17, 17);
  cloud.addEllipse(QPointF(52, 29), 12, 12);
  cloud.addRoundedRect(QRectF(12, 28, 52, 16), 8, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE4, 0xEA, 0xF2));
  p.drawPath(cloud.simplified());
  return pm;
}

// A page with a folded corner: the picture of a file whose kind has none.
QPixmap GenericFilePicture() {
  QPixmap pm = Canvas(32, 31);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath page;
  page.moveTo(8, 3);
  page.lineTo(20, 3);
  page.lineTo(26, 9);
  page.lineTo(26, 28);
  page.lineTo(8, 28);
  page.closeSubpath();
  p.setPen(QPen(QColor(0x9A, 0xA5, 0xB4), 1.2));
  p.setBrush(Qt::white);
  p.drawPath(page);
  p.drawPolyline(QPolygonF({QPointF(20, 3), QPointF(20, 9), QPointF(26, 9)}));
  return pm;
}

// Cut with "..." to the width.
QString Fit(const QFont& font, const std::string& text, int width) {
  return Q(TLayout::CutLongText(text, &font, width, 1000));
}

// The entry a recent-file row carries.
const TSyncHistoryTask* EntryOf(const TZTasksShareListBoxItem* row) {
  // The cast is unchecked. It holds because GetLastUpdatedFiles gives its file rows a
  // TSyncHistoryTask as their data; a null row gives null.
  return row ? static_cast<const TSyncHistoryTask*>(row->DataObject.get()) : nullptr;
}

}  // namespace

// ---- the window

TfTrayWin::TfTrayWin() : FHandle(platform::qt::NewWindowHandle()) {
  setObjectName("TrayWin");
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Lets the desktop show around the rounded corners, the shadow and the callout that paintEvent
  // draws.
  setAttribute(Qt::WA_TranslucentBackground);
  // kPanelHeight already counts the callout. The margin for the shadow is added at both sides, but
  // in height just once, below the panel.
  setFixedSize(kMargin * 2 + kPanelWidth, kPanelHeight + kMargin);

  pCenter = new QWidget(this);
  pCenter->setObjectName("pCenter");
  pRight = new QWidget(this);
  pRight->setObjectName("pRight");

  pRecentlySync = new QWidget(pCenter);
  pRecentlySync->setObjectName("pRecentlySync");
  lRecentlySync = new QLabel(pRecentlySync);
  lRecentlySync->setObjectName("lRecentlySync");
  lbLastFiles = new QListWidget(pCenter);
  lbLastFiles->setObjectName("lbLastFiles");
  lbLastFiles->setSelectionMode(QAbstractItemView::NoSelection);
  lbLastFiles->setFocusPolicy(Qt::NoFocus);
  lbLastFiles->setFrameShape(QFrame::NoFrame);
  lbLastFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbLastFiles->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ImageNoFiles = new QLabel(pCenter);
  ImageNoFiles->setObjectName("ImageNoFiles");
  ImageNoFiles->setPixmap(NoFilesPicture());
  lNiceDay = new QLabel(pCenter);
  lNiceDay->setObjectName("lNiceDay");
  lNiceDayName = new QLabel(pCenter);
  lNiceDayName->setObjectName("lNiceDayName");

  pStatus = new QWidget(pCenter);
  pStatus->setObjectName("pStatus");
  iStatus = new QLabel(pStatus);
  iStatus->setObjectName("iStatus");
  lStatus = new QLabel(pStatus);
  lStatus->setObjectName("lStatus");
  StatusAnimation = new QTimer(this);
  // 600 / 12 = 50 ms a frame, so the wheel turns once in 600 ms.
  StatusAnimation->setInterval(kAnimationMs / kAnimationFrames);
  connect(StatusAnimation, &QTimer::timeout, this, [this] { StepAnimation(); });

  auto button = [this](const char* name, TButtonPicture picture) {
    auto* b = new QPushButton(pRight);
    b->setObjectName(name);
    b->setIcon(QIcon(ButtonPicture(picture)));
    b->setIconSize(QSize(kButtonSize, kButtonSize));
    b->setFixedSize(kButtonSize + 4, kButtonSize + 4);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        "QPushButton { border: none; border-radius: 5px; background: transparent; }"
        "QPushButton:hover { background: #EEF2F8; } QPushButton:pressed { background: #DDE6F2; }");
    return b;
  };
  bAcc = button("bAcc", bpAccount);
  BFolder = button("BFolder", bpFolder);
  bOthers = button("bOthers", bpOthers);
  // Looks the main controller up at the click instead of capturing it, so a click while there is
  // no GUI does nothing.
  auto main = [] {
    TGUI* gui = GUIOrNull();
    return gui ? gui->Main.get() : nullptr;
  };
  connect(bAcc, &QPushButton::clicked, this, [main] {
    if (TMainController* m = main()) m->OnLaunchTolvaneMenuClick();
  });
  connect(BFolder, &QPushButton::clicked, this, [main] {
    if (TMainController* m = main()) m->OnOpenFolderMenuClick();
  });
  connect(bOthers, &QPushButton::clicked, this, [this] { OnOthersButtonClick(); });
  PlacePanels();
}

TfTrayWin::~TfTrayWin() {
  // An exception that left the destructor would end the program, so it is logged here.
  try {
    StatusAnimation->stop();
    // Comes before the rest, so that no message is handed to a window that is being taken apart.
    Unregister();
    // The item forgets the window, unless it is the item that frees it.
    if (FController) {
      if (auto tray = FController->Tray.lock()) tray->DisposeTrayWin();
      // The controller may outlive this window's reference to it, so its pointer back to the
      // window is cleared by hand.
      FController->Form = nullptr;
    }
    FController.reset();
  } catch (...) {
    TLog::AddCurrentException("TfTrayWin.FormDestroy");
  }
}

// Called by StatusBarWindowFactory right after construction. A failure is logged and not passed
// on, so FController can still be null afterwards; that is why the other methods test it before
// use.
void TfTrayWin::FormCreate() {
  try {
    TGUI& gui = GUI();
    FController = gui.TrayWin();
    FController->Tray = gui.GetTray();
    FController->OnFormCreate(this);
    TInterfaceController& ic = InterfaceController();
    // The handlers are wanted as shared pointers, but the window is owned elsewhere, so the
    // deleters do nothing. These pointers do not keep the window alive either: Unregister has to
    // run before it goes.
    ic.RegisterPostMessageHandler(FHandle, std::shared_ptr<IPostMessageCallBack>(this, [](IPostMessageCallBack*) {}));
    ic.RegisterSendMessageHandler(FHandle, std::shared_ptr<ISendMessageCallBack>(this, [](ISendMessageCallBack*) {}));
    FRegistered = true;
  } catch (...) {
    TLog::AddCurrentException("TfTrayWin.FormCreate");
  }
}

// The flag is cleared first, so a second call does nothing. At exit the interface controller may
// already be gone, and then there is nothing to unregister from.
void TfTrayWin::Unregister() {
  if (!FRegistered) return;
  FRegistered = false;
  if (TInterfaceController* ic = InterfaceControllerOrNull()) {
    ic->UnregisterPostMessageHandler(FHandle);
    ic->UnregisterSendMessageHandler(FHandle);
  }
}

// ---- IForm, ITrayWindow

void TfTrayWin::Close() { close(); }

// Does not wait: the window is shown and 0 comes back at once, so a caller gets no answer from the
// user here.
int TfTrayWin::ShowModal() {
  Show();
  return 0;
}

void TfTrayWin::Show() { QWidget::show(); }

void TfTrayWin::Hide() { QWidget::hide(); }

// AlignToTray has to come first, as it sets FCalloutBelow, which decides how the window appears:
// sliding when the callout is on top, at once when it is below. The status is brought up to date
// before the window can be seen.
void TfTrayWin::ShowUnder(const TTrayRect& clickRect) {
  AlignToTray(clickRect);
  if (FController) FController->OnStatusUpdate();
  // The window slides in 20 down from where it is placed, so that its
  // callout ends at the icon.
  if (!FCalloutBelow) {
    TWindowOrder::AnimateFormVSlide2(this, 200, kSlideIn, false, true, false);
    return;
  }
  QWidget::show();
  TWindowOrder::BringToFront(this, true);
}

// Shows the window where it stands. Unlike ShowUnder it does not align it to the icon again.
void TfTrayWin::Refresh() {
  if (FController) {
    FController->SetNiceDay();
    FController->OnStatusUpdate();
  }
  QWidget::show();
  TWindowOrder::BringToFront(this, true);
}

void TfTrayWin::closeEvent(QCloseEvent* event) {
  TTrayWinCloseAction action = tcaHide;
  // The controller is told of the close, but the action it leaves does not change what follows.
  if (FController) FController->OnFormClose(action);
  // The window stays for the next click: it is hidden, never freed here.
  event->ignore();
  // An ignored close event leaves the window on screen, so the hiding is done by hand.
  QWidget::hide();
}

void TfTrayWin::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Goes through closeEvent, so the controller hears of this close as of others.
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- ITrayWinForm

void TfTrayWin::SetFonts() {
  // The small system font where the desktop gives one; the colours always.
  QFont small = QApplication::font();
  // A 10 point font becomes 8.5; an 8 point one would be 6.8 and is held at 7. A font set in
  // pixels reports -1 and gets 7 as well.
  small.setPointSizeF(std::max(7.0, small.pointSizeF() * 0.85));
  for (QLabel* l : {lRecentlySync, lStatus, lNiceDay, lNiceDayName}) l->setFont(small);
  if (std::shared_ptr<IFonts> fonts = AppFonts()) {
    const TFont* f = fonts->GetSmallSysFont();
    for (QLabel* l : {lRecentlySync, lStatus, lNiceDay, lNiceDayName}) ApplyFont(l, f, kOpaqueBlack);
  }
  // The colours come after the fonts because ApplyFont is given a black of its own.
  SetTextColor(lRecentlySync, kGreyText);
  SetTextColor(lStatus, kGreyText);
  SetTextColor(lNiceDay, kGreetingText);
  SetTextColor(lNiceDayName, kNameText);
}

void TfTrayWin::SetTranslation() {
  auto t = Translation();
  lRecentlySync->setText(Q(t->PopupMenus.RecentlySync).toUpper());
  lRecentlySync->adjustSize();
  // There may be no sync object yet; the folder's tooltip then uses a fixed name in place of the
  // root's.
  TSync* sync = SyncOrNull();
  bAcc->setToolTip(Q(TMyProc::Format2(t->MainForm.launchTolvane_, {"Brelvo"})));
  BFolder->setToolTip(Q(TMyProc::Format2(t->MainForm.openFolder_, {sync ? sync->activeRootName : "Brelvo"})));
  if (FController) FController->SetNiceDay();
}

// Leaves a strip of kCallout free above the body, or below it when the callout points down.
// paintEvent computes the same bodyTop, so the two must change together. The repaint is asked for
// because the body can move while the window keeps its size.
void TfTrayWin::PlacePanels() {
  const int bodyTop = FCalloutBelow ? 0 : kCallout;
  const int bodyHeight = kPanelHeight - kCallout;
  const int centerWidth = kPanelWidth - kRightWidth;
  pCenter->setGeometry(kMargin, bodyTop, centerWidth, bodyHeight);
  pRight->setGeometry(kMargin + centerWidth, bodyTop, kRightWidth, bodyHeight);
  update();
}

void TfTrayWin::SetControls() {
  const int bodyHeight = kPanelHeight - kCallout;
  const int centerWidth = kPanelWidth - kRightWidth;
  PlacePanels();
  // The buttons: centred in the right column, the folder 20 under the
  // account, the menu at the bottom.
  const int bx = (kRightWidth - bAcc->width()) / 2;
  bAcc->move(bx, 8);
  // The buttons are 36 high around pictures of 32, which leaves 2 above and below. A gap of 16
  // between buttons is therefore 20 between pictures, and the folder's top is 8 + 36 + 16 = 60.
  BFolder->move(bx, bAcc->y() + bAcc->height() + 20 - 4);
  bOthers->move(bx, bodyHeight - bOthers->height() - 8);

  pRecentlySync->setGeometry(0, 0, centerWidth, kHeaderHeight);
  lRecentlySync->setWordWrap(false);
  lRecentlySync->adjustSize();
  lRecentlySync->move(10, (kHeaderHeight - lRecentlySync->height()) / 2);
  // Header and list stay hidden until GetLastUpdatedFiles finds something to list.
  pRecentlySync->hide();
  // Room for exactly three file rows and the row below them, 3 * 40 + 20 = 140. The scroll bars
  // are off, so this must agree with the count asked for in GetLastUpdatedFiles.
  lbLastFiles->setGeometry(0, kHeaderHeight, centerWidth, 3 * kShareRowHeight + kOthersRowHeight);
  lbLastFiles->hide();

  pStatus->setGeometry(0, bodyHeight - kStatusHeight, centerWidth, kStatusHeight);
  iStatus->setGeometry(10, (kStatusHeight - 15) / 2, 15, 15);
  // 10 + 15 + 4 = 29: the text starts 4 to the right of the icon.
  const int statusLeft = iStatus->x() + iStatus->width() + 4;
  lStatus->setWordWrap(false);
  lStatus->setGeometry(statusLeft, 0, centerWidth - statusLeft - 4, kStatusHeight);
  lStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lStatus->setCursor(Qt::ArrowCursor);
  FStatusClickable = false;
  // A QLabel has no clicked signal, so its mouse events are watched in eventFilter. Qt does not
  // install the same filter twice, so calling SetControls again does no harm.
  lStatus->installEventFilter(this);

  lNiceDay->setWordWrap(false);
  lNiceDayName->setWordWrap(false);
  // Comes last because it reads the width and height that PlacePanels gave pCenter.
  SetNiceDayPosition();
}

void TfTrayWin::GetLastUpdatedFiles() {
  // Painting is held back while the rows are replaced, so the half-filled list does not flicker.
  lbLastFiles->setUpdatesEnabled(false);
  lbLastFiles->clear();
  // One shared picture, replaced only when a kind's picture file is found.
  static const QPixmap generic = GenericFilePicture();
  QPixmap ImageFileType = generic;
  const std::vector<TSyncHistoryTask> files = TTrayWinController::LastUpdatedFiles(3);
  std::shared_ptr<const TFileTypesList> types = FileTypes();
  const std::string filesDir = TWorkSpace::GetResourcesDir() + "files/";
  auto t = Translation();
  const int textWidth = lbLastFiles->width() - 42 - 4;
  for (const TSyncHistoryTask& entry : files) {
    if (types) {
      const TFileType& type = types->GetTypeByExt(TMyProc::ExtractFileExt(entry.name));
      const std::string file = filesDir + TrayFileIconName(type.TrayFileIcon);
      std::error_code ec;
      // The overload with an error code returns false for a missing file or folder instead of
      // throwing, so a kind without a picture is no failure.
      if (std::filesystem::is_regular_file(file, ec)) {
        // A file that exists but cannot be decoded is logged, and its row is still added. A good
        // one is scaled into 32 by 31 with its proportions kept: 64 by 64 becomes 31 by 31.
        QPixmap loaded(Q(file));
        if (loaded.isNull())
          TLog::AddText("Cannot read " + file, "TfTrayWin.GetLastUpdatedFiles: ImageFileType.Bitmap.LoadFromFile",
                        false);
        else
          ImageFileType = loaded.scaled(32, 31, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      }
    }
    const std::string description =
        TMyProc::DateTimeAgo(entry.TimeFinish) + ", " + TMyProc::BytesToText(entry.size);
    const QFont font = lbLastFiles->font();
    // The row gets its own copy of the entry, because the files vector is gone when this method
    // returns while the row stays on screen.
    auto* row = TZTasksShareListBoxItem::AddNewTasksShareItem(
        this, lbLastFiles, &ImageFileType, TLayout::CutLongText(entry.name, &font, textWidth, 1000),
        TLayout::CutLongText(description, &font, textWidth, 1000), t->SyncMenuLang.Share, nullptr,
        std::make_shared<TSyncHistoryTask>(entry));
    // The click handlers read the entry back from the row; capturing the loop's reference would
    // leave it dangling after the return.
    row->FOnClick = [this](TZTasksShareListBoxItem* r) {
      if (const TSyncHistoryTask* e = EntryOf(r)) OnRowClick(*e);
    };
    row->FOnShareClick = [this](TZTasksShareListBoxItem* r) {
      if (const TSyncHistoryTask* e = EntryOf(r)) OnShareClick(*e);
    };
    row->FOnShareButtonAlign = [](TZTasksShareListBoxItem* r, QPushButton* b) { AlignShareButton(r, b); };
    // The callback is set after the row was made, so the first alignment is done here.
    if (row->FShareButton) AlignShareButton(row, row->FShareButton);
  }
  if (!files.empty()) {
    auto* others = TZTasksOthersListBoxItem::AddNewTasksOthersItem(lbLastFiles);
    others->setObjectName("TasksOthersRow");
    others->FOnClick = [this](TZTasksOthersListBoxItem*) { OnOthersClick(); };
    // Without a history window the row shows, greyed, and takes no click.
    const bool history = TMainController::CanOpenHistory();
    others->setEnabled(history);
    others->setToolTip(Q(t->MainMenu.viewHistory));
    if (!history) {
      auto* grey = new QGraphicsOpacityEffect(others);
      grey->setOpacity(0.35);
      others->setGraphicsEffect(grey);
    }
  }
  lbLastFiles->setUpdatesEnabled(true);
  // The row for the others is added just when there are files, so a count above 0 means at least
  // one file. Either the header and list show, or the picture and greeting do, not both.
  const bool any = lbLastFiles->count() > 0;
  lbLastFiles->setVisible(any);
  pRecentlySync->setVisible(any);
  ImageNoFiles->setVisible(!any);
  lNiceDay->setVisible(!any);
  lNiceDayName->setVisible(!any);
}

void TfTrayWin::AlignShareButton(TZTasksShareListBoxItem* row, QPushButton* button) {
  // As wide as its text in the bold font plus 40, at the row's right end.
  QFont bold = button->font();
  bold.setBold(true);
  button->setFont(bold);
  // Measured with the bold font, which is wider. A text of 50 gives a button of 90, and in a row
  // 300 wide it starts at 300 - 90 - 8 = 202.
  const int w = TLayout::GetTextLength(button->text().toStdString(), &bold) + 40;
  button->setGeometry(row->width() - w - 8, button->y(), w, button->height());
  button->setStyleSheet(
      "QPushButton { color: #FFFFFF; background: #3D6FB6; border: none; border-radius: 4px; }"
      "QPushButton:hover { background: #2F5C9C; }");
}

// Chooses the screen, the side of the callout and the window's place. An empty rectangle means
// that the icon's place is unknown, and one is made up at the end of the desktop's panel.
void TfTrayWin::AlignToTray(const TTrayRect& rect) {
  QScreen* screen = nullptr;
  TTrayRect r = rect;
  const bool known = r.Right > r.Left && r.Bottom > r.Top;
  // The icon's centre picks the monitor. A point on no screen gives null, and then the primary
  // screen is used.
  if (known) screen = QGuiApplication::screenAt(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect full = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  const QRect avail = screen ? screen->availableGeometry() : full;
  if (!known) {
    // The desktop does not tell where the icon is: the corner at the
    // panel's end, the top right unless the panel lies at the bottom.
    const bool bottomPanel = avail.bottom() < full.bottom() && avail.top() == full.top();
    // Chosen so that the formula for left below puts the window's right edge at the end of the
    // available area.
    const int x = avail.right() - kMargin - kRightWidth / 2;
    // With a panel of 30 at the top the rectangle runs from 0 to 30; with no panel it is given a
    // height of 20.
    r = bottomPanel ? TTrayRect{x - 8, avail.bottom() + 1, x + 8, full.bottom()}
                    : TTrayRect{x - 8, full.top(), x + 8, avail.top() + (avail.top() > full.top() ? 0 : 20)};
  }
  // An icon in the lower half of the screen sits in a panel at the bottom:
  // the window opens above it with the callout below.
  FCalloutBelow = (r.Top + r.Bottom) / 2 > full.center().y();
  // The panels follow the callout's side, so they are placed again after FCalloutBelow is set.
  PlacePanels();
  // Puts the middle of the right column, where paintEvent draws the callout, at the icon's centre:
  // the callout lies kMargin + kRightWidth / 2 from the window's right edge.
  int left = kMargin + ((r.Left + r.Right) / 2 - width()) + kRightWidth / 2;
  // QRect::right is the last pixel inside, hence the + 1: on a screen 1920 wide starting at 0, a
  // window of 300 gets a left of at most 1620. The left edge is checked second, so it wins if the
  // window is wider than the screen.
  if (left + width() > full.right() + 1) left = full.right() + 1 - width();
  if (left < full.left()) left = full.left();
  // Opening upward, the window's lower margin reaches over the icon and the callout's tip ends
  // near the icon's top. Opening downward, this is the place the slide in ShowUnder works from.
  const int top = FCalloutBelow ? r.Top + kMargin - height() : r.Bottom - kMargin;
  move(left, top);
}

// An empty text hides both the label and the icon and leaves the wheel stopped. The text is cut to
// the label's width, so SetControls must have sized the label before; the whole text stays
// readable in the tooltip.
void TfTrayWin::SetStatus(const TTrayWinStatus& status) {
  const bool visible = !status.Text.empty();
  lStatus->setText(Fit(lStatus->font(), status.Text, lStatus->width()));
  lStatus->setToolTip(visible ? Q(status.Text) : QString());
  lStatus->setVisible(visible);
  iStatus->setVisible(visible);
  FStatusIcon = status.Icon;
  // Stopped before the picture is set, or the next tick would draw a wheel over it.
  StatusAnimation->stop();
  if (visible) {
    if (status.Icon != siProcess) iStatus->setPixmap(StatusPicture(status.Icon));
    TDesktop* d = DesktopOrNull();
    // Work in progress shows the wheel over the other states too: the picture set just above is
    // then replaced at once by StepAnimation, while the click still follows status.Icon.
    const bool working = d && d->InProcess;
    if (status.Icon == siProcess || working) {
      FAnimationFrame = 0;
      // Draws the first frame now instead of 50 ms later.
      StepAnimation();
      StatusAnimation->start();
    }
  }
  FStatusClickable = status.Icon == siError;
  lStatus->setCursor(FStatusClickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TfTrayWin::StepAnimation() {
  iStatus->setPixmap(SpinnerFrame(FAnimationFrame));
  // Frame 11 is followed by 0.
  FAnimationFrame = (FAnimationFrame + 1) % kAnimationFrames;
}

void TfTrayWin::SetNiceDayCaption(const std::string& text) {
  if (text.empty())
    lNiceDay->clear();
  else
    TLayout::SetCaption(lNiceDay, text);
}

void TfTrayWin::SetNiceDayNameCaption(const std::string& text) {
  // Removes the full name left from an earlier, shortened caption. SetNiceDayPosition sets the
  // tooltip again if the new name has to be cut, so it must be called after this.
  lNiceDayName->setToolTip(QString());
  if (text.empty())
    lNiceDayName->clear();
  else
    TLayout::SetCaption(lNiceDayName, text);
}

// Centres the picture and the line under it as one block in the space above the status line. It
// works from the labels' current sizes, so it has to follow a change of caption or font.
void TfTrayWin::SetNiceDayPosition() {
  const int room = pCenter->width() - 20;
  // A long name gives way so that the line stays inside the panel.
  if (lNiceDay->width() + lNiceDayName->width() > room && !lNiceDayName->text().isEmpty()) {
    const std::string name = lNiceDayName->text().toStdString();
    // With a room of 280, a greeting of 200 and a name of 120, the name is cut to 80. A greeting
    // of 270 would leave 10, so the floor of 20 applies.
    TLayout::SetCaption(lNiceDayName, Fit(lNiceDayName->font(), name, std::max(20, room - lNiceDay->width())).toStdString());
    lNiceDayName->setToolTip(Q(name));
  }
  // Clearing a label does not shrink it, so an empty name is told by its text and not by its
  // width.
  const int nameWidth = lNiceDayName->text().isEmpty() ? 0 : lNiceDayName->width();
  const int total = lNiceDay->width() + nameWidth;
  const int h = std::max(lNiceDay->height(), lNiceDayName->height());
  const int area = pCenter->height() - kStatusHeight;
  // Takes the size hint because the label gets its real size just below. With an area of 200, a
  // picture of 48 and a line of 16, the block starts at (200 - 72) / 2 = 64 and the line at 64 +
  // 48 + 8 = 120.
  const int blockTop = (area - (ImageNoFiles->sizeHint().height() + 8 + h)) / 2;
  ImageNoFiles->adjustSize();
  ImageNoFiles->move((pCenter->width() - ImageNoFiles->width()) / 2, blockTop);
  const int x = (pCenter->width() - total) / 2;
  const int y = blockTop + ImageNoFiles->height() + 8;
  lNiceDay->move(x, y);
  lNiceDayName->move(x + lNiceDay->width(), y);
}

void TfTrayWin::ShowOthersPopupMenu(TTrayPoint point) {
  TGUI* gui = GUIOrNull();
  if (!gui || !gui->Main) return;
  if (TTrayMenuItems* menu = gui->Main->GetMainForm().GetTrayMenu()) menu->Popup(point.X, point.Y);
}

// ---- events

void TfTrayWin::OnOthersButtonClick() {
  if (!FController) return;
  // The point handed over is in screen coordinates, 4 past the button's right edge and 5 below its
  // top.
  const QPoint p = bOthers->mapToGlobal(QPoint(bOthers->width() + 4, 5));
  FController->OnbOtherClick(TTrayPoint{p.x(), p.y()});
}

void TfTrayWin::OnShareClick(const TSyncHistoryTask& entry) {
  try {
    if (FController) FController->OnbShareClick(entry);
  } catch (...) {
    TLog::AddCurrentException("TfTrayWin.OnShareClick");
  }
}

void TfTrayWin::OnRowClick(const TSyncHistoryTask& entry) {
  if (TGUI* gui = GUIOrNull(); gui && gui->Main) gui->Main->BrowseSyncTaskFolder(entry);
}

void TfTrayWin::OnOthersClick() {
  try {
    if (TGUI* gui = GUIOrNull(); gui && gui->Main) gui->Main->OnHistoryClick();
  } catch (...) {
    TLog::AddCurrentException("TfTrayWin.OnOthersClick");
  }
}

void TfTrayWin::OnStatusClick() {
  // The event filter reports left clicks in every state, so the test for an error is made here.
  if (!FStatusClickable) return;
  if (TGUI* gui = GUIOrNull(); gui && gui->Main) gui->Main->OnErrorStatusClick();
}

// Acts on the release of the left button. The event is not consumed, so the label still gets it.
bool TfTrayWin::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lStatus && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    OnStatusClick();
  return QWidget::eventFilter(watched, event);
}

void TfTrayWin::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int bodyTop = FCalloutBelow ? 0 : kCallout;
  // The half pixel puts the outline of width 1 on the middle of the pixels, which keeps its
  // straight sides sharp.
  const QRectF body(kMargin + 0.5, bodyTop + 0.5, kPanelWidth - 1, kPanelHeight - kCallout - 1);
  // The callout over the middle of the right column.
  const double cx = kMargin + kPanelWidth - kRightWidth / 2.0;
  QPainterPath arrow;
  if (FCalloutBelow) {
    // The callout's base reaches 1 into the body, so that uniting the two leaves one outline
    // without a line between them.
    arrow.moveTo(cx - kCallout / 2.0, body.bottom() - 1);
    arrow.lineTo(cx, body.bottom() + kCallout - 1);
    arrow.lineTo(cx + kCallout / 2.0, body.bottom() - 1);
  } else {
    arrow.moveTo(cx - kCallout / 2.0, body.top() + 1);
    arrow.lineTo(cx, body.top() - kCallout + 1);
    arrow.lineTo(cx + kCallout / 2.0, body.top() + 1);
  }
  arrow.closeSubpath();
  QPainterPath panel;
  panel.addRoundedRect(body, 6, 6);
  panel = panel.united(arrow);
  // A soft shadow 5 below the panel.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 9));
  // Six shapes of alpha 9 lie on top of each other: one layer at the rim, six next to the panel,
  // or about 3.5 to 19 percent black. For i = 6 the shape reaches 1 above the body and 11 below
  // it, which makes the shadow fall downward.
  for (int i = 6; i >= 1; --i) {
    QPainterPath grown;
    grown.addRoundedRect(body.adjusted(-i, -i + 5, i, i + 5), 6 + i, 6 + i);
    p.drawPath(grown);
  }
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1));
  p.drawPath(panel);
  // The lines beside the right column, the header's and the status's rules.
  p.setPen(QColor(0xE3, 0xE3, 0xE3));
  // The child panels do not fill their background, so lines drawn on the window show through them.
  const int lineX = kMargin + kPanelWidth - kRightWidth;
  p.drawLine(QPointF(lineX, body.top() + 6), QPointF(lineX, body.bottom() - 6));
  // Meets the top edge of pStatus, which SetControls places kStatusHeight above the end of the
  // body.
  const double statusTop = body.top() + (kPanelHeight - kCallout) - kStatusHeight;
  p.drawLine(QPointF(kMargin + 8, statusTop), QPointF(lineX - 8, statusTop));
}

// ---- messages

bool TfTrayWin::PostMessageHandler(uint32_t Msg, uintptr_t, intptr_t, std::unique_ptr<TMsgPayload>) {
  try {
    switch (Msg) {
      case MSG_UPDATE_SFOLDER_STATUS:
        if (FController) FController->OnStatusUpdate();
        break;
      case MSG_CHANGE_LANGUAGE:
        // The texts come first and then the list, whose rows hold translated words of their own
        // and have to be made again.
        SetTranslation();
        GetLastUpdatedFiles();
        break;
      // Hides the window by way of closeEvent.
      case MSG_CLOSE_TRAY_WINDOW: close(); break;
      case MSG_SHOW_TASKS_FORM:
        if (FController) FController->OnUpdateLastFiles();
        break;
      default: break;
    }
  } catch (...) {
    TLog::AddCurrentException("TfTrayWin.PostMessageHandler");
  }
  // Unknown messages and those that failed count as handled too.
  return true;
}

intptr_t TfTrayWin::SendMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                       std::unique_ptr<TMsgPayload> Payload) {
  // A sent message does the same work as a posted one, and the answer is 1 because
  // PostMessageHandler returns true in each case.
  return PostMessageHandler(Msg, HighParam, LowParam, std::move(Payload)) ? 1 : 0;
}

// ---- for tests

std::vector<TSyncHistoryTask> TfTrayWin::ListedFiles() const {
  // Gives copies, so the result stays valid after the list is refilled. The last row has no entry:
  // FileRow returns null for it and it is left out.
  std::vector<TSyncHistoryTask> files;
  for (int i = 0; i < lbLastFiles->count(); ++i)
    if (const TSyncHistoryTask* e = EntryOf(FileRow(i))) files.push_back(*e);
  return files;
}

TZTasksShareListBoxItem* TfTrayWin::FileRow(int row) const {
  // A negative row or one past the end gives null instead of reaching into the list.
  QListWidgetItem* item = row >= 0 && row < lbLastFiles->count() ? lbLastFiles->item(row) : nullptr;
  return item ? dynamic_cast<TZTasksShareListBoxItem*>(lbLastFiles->itemWidget(item)) : nullptr;
}

TZTasksOthersListBoxItem* TfTrayWin::OthersRow() const {
  const int n = lbLastFiles->count();
  // GetLastUpdatedFiles adds this row after the files, so it is looked for at the end.
  return n > 0 ? dynamic_cast<TZTasksOthersListBoxItem*>(lbLastFiles->itemWidget(lbLastFiles->item(n - 1))) : nullptr;
}

bool TfTrayWin::StatusClickable() const { return FStatusClickable; }

// Can be true with a status other than siProcess, since SetStatus also starts the wheel while the
// desktop is working.
bool TfTrayWin::StatusAnimating() const { return StatusAnimation->isActive(); }
