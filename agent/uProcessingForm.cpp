/*
 * Builds the install progress window and starts the work behind it. The constructor passes the
 * window to its controller, which calls back for the layout, then turns the busy state on, centres
 * and shows the window. The first show event queues OnShown for the event loop. The animation's
 * timer doubles as the busy flag: while it runs, closeEvent refuses to close.
 */
#include "agent/uProcessingForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <exception>
#include <ostream>

namespace agent {

namespace {

const char* const InstallingText = "Installing Brelvo. Please wait...";

}  // namespace

// ---- TBusyAnimation

TBusyAnimation::TBusyAnimation(QWidget* parent) : QWidget(parent) {
  setFixedSize(93, 93);
  // Integer division gives 27 ms a frame, so a full turn takes 972 ms.
  FTimer.setInterval(CycleMs / Frames);
  QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
    FFrame = (FFrame + 1) % Frames;
    update();
  });
}

void TBusyAnimation::Start() { FTimer.start(); }

void TBusyAnimation::Stop() { FTimer.stop(); }

void TBusyAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF ring = QRectF(rect()).adjusted(12, 12, -12, -12);
  QPen track(QColor(0xDD, 0xE3, 0xEA), 9);
  p.setPen(track);
  p.drawEllipse(ring);
  QPen arc(QColor(0x1E, 0x7B, 0xD8), 9, Qt::SolidLine, Qt::RoundCap);
  p.setPen(arc);
  // One frame turns the arc by a 36th of a circle, clockwise.
  const int start = (90 - FFrame * (360 / Frames)) * 16;
  // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. Frame 0
  // starts at 90 degrees, the top, and frame 9 at 0, the right; the negative span draws 100
  // degrees clockwise.
  p.drawArc(ring, start, -100 * 16);
}

// ---- TfProcessing

TfProcessing::TfProcessing(std::ostream& out)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      FOut(out),
      pbProcessing(new QProgressBar(this)),
      lProcessing(new QLabel(this)),
      ImageAnimBig(new TBusyAnimation(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Brelvo");
  pbProcessing->setOrientation(Qt::Horizontal);
  pbProcessing->setGeometry(104, 48, 185, 20);
  pbProcessing->hide();
  lProcessing->setWordWrap(false);
  lProcessing->setGeometry(104, 24, 62, 18);
  ImageAnimBig->hide();
  resize(DesignWidth, 597);
  try {
    Controller = std::make_unique<TProcessingController>(FOut);
    Controller->FormCreate(this);
    // Comes before CentreOnScreen, because the text can widen the window.
    Processing(true, InstallStatusCode);
    CentreOnScreen();
    show();
  } catch (const std::exception& e) {
    FOut << "TfProcessing.FormCreate: " << e.what() << std::endl;
  }
}

TfProcessing::~TfProcessing() = default;

void TfProcessing::DoFormCreate() {
  SetFonts();
  SetTranslation();
  SetControls();
}

void TfProcessing::SetFonts() {
  // The desktop's user-interface font, whatever the style says.
  lProcessing->setFont(QApplication::font());
}

void TfProcessing::SetControls() {
  // Lifts the fixed size set by an earlier call, which would otherwise limit the resizes below;
  // creation runs this method twice, through DoFormCreate and then from the controller.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(DesignWidth, 97);
  ImageAnimBig->move(9, 9);
  ImageAnimBig->show();
  const int labelX = ImageAnimBig->width() + ImageAnimBig->x() + 5;
  pbProcessing->hide();
  resize(width(), ImageAnimBig->height() + 2 * ImageAnimBig->y());
  // Centred on the final height, level with the animation's middle.
  lProcessing->move(labelX, (height() - lProcessing->height()) / 2);
  setFixedSize(size());
}

void TfProcessing::SetLabelText(const QString& text) {
  const QFontMetrics metrics(lProcessing->font());
  lProcessing->setText(text);
  lProcessing->resize(metrics.horizontalAdvance(text), metrics.height());
}

void TfProcessing::Processing(bool show, int code) {
  try {
    if (show) {
      SetLabelText(InstallingText);
      ImageAnimBig->Start();
    } else {
      // Has to precede quit(): Qt 6 closes the windows before quitting, and a close event ignored
      // because the timer still runs would cancel the quit.
      ImageAnimBig->Stop();
      if ((code & 0xFF) == 0) QCoreApplication::quit();
      SetLabelText(InstallingText);
    }
    // Wide enough for the text, never narrower than the design.
    const int right = lProcessing->x() + lProcessing->width() + 12;
    // The label starts at 107, so a text 200 wide gives 319 and widens the window, while one up to
    // 181 keeps 300.
    if (right > DesignWidth) setFixedWidth(right);
  } catch (const std::exception& e) {
    FOut << "TfProcessing.Processing: " << e.what() << std::endl;
  }
}

void TfProcessing::SetProcessPosition(int value) { pbProcessing->setValue(value); }

void TfProcessing::CentreOnScreen() {
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TfProcessing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window hidden and shown again gets another show event; without the flag OnShown would run
  // twice.
  if (FShownOnce) return;
  FShownOnce = true;
  // After the first paint, so that the window is seen while the work runs.
  QTimer::singleShot(0, this, [this] {
    Controller->FormShow();
    // A copy: the installation runs inside it.
    const auto run = OnShown;
    if (run) run();
  });
}

void TfProcessing::closeEvent(QCloseEvent* event) {
  // No closing while the installation runs; the window goes with the agent.
  if (ImageAnimBig->Running()) {
    event->ignore();
    return;
  }
  Controller->FormClose();
  QWidget::closeEvent(event);
}

void TfProcessing::mousePressEvent(QMouseEvent* event) {
  // Keeps the grab point within the frame: a press at (510, 420) on a window at (500, 400) stores
  // (10, 20), and dragging to (530, 450) puts the window at (520, 430).
  if (event->button() == Qt::LeftButton) FDragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TfProcessing::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - FDragFrom);
}

}  // namespace agent
