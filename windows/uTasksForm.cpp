/*
 * Shows a list of synchronisation tasks and passes the user's actions on to the controller in
 * FLogic. Menu choices, timer ticks, showing and closing all go to FLogic, which was given this
 * window as its view; rows come back through ShowRows, which replaces the whole list. SetAction
 * chooses the kind of list and with it the title. Closing only hides the window, so the same
 * object can be shown again.
 */
#include "windows/uTasksForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "foundation/uWindowMessages.h"
#include "windows/qt/uFontsQt.h"
#include "texts/uTranslation.h"
#include "windows/uListWindows.h"
#include "windows/uWindowKit.h"
#include "windows/uZListBoxItems.h"

namespace {

// Tasks without a picture give nullptr. There is no default branch, so the compiler can warn when
// a new picture has no case.
const QPixmap* PictureOf(TTaskPicture p) {
  switch (p) {
    case tpBusy: return &ListPicture(lpBusy);
    case tpWaiting: return &ListPicture(lpWaiting);
    case tpError: return &ListPicture(lpError);
    case tpUpload: return &ListPicture(lpUpload);
    case tpDownload: return &ListPicture(lpDownload);
    case tpNone: break;
  }
  return nullptr;
}
}  // namespace

// The controller gets this window before any control exists, so its constructor must not call back
// into the view.
TfTasks::TfTasks(QWidget* parent) : QWidget(parent), FLogic(std::make_unique<TTaskListController>(this)) {
  setObjectName("TfTasks");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  resize(560, 430);
  // Smaller than this it snaps back.
  setMinimumSize(550, 250);

  tvTasks = new QListWidget(this);
  tvTasks->setObjectName("tvTasks");
  tvTasks->setAlternatingRowColors(true);
  tvTasks->setContextMenuPolicy(Qt::CustomContextMenu);
  pmTasks = new QMenu(this);
  // These captions serve until SetTranslation replaces them.
  miRestart = pmTasks->addAction("Restart");
  miRetryAll = pmTasks->addAction("Retry all");
  miOpenFolder = pmTasks->addAction("Open folder");
  // The point is relative to the viewport, not the list's frame, hence the mapping. popup returns
  // at once, and the choice arrives later through triggered.
  connect(tvTasks, &QListWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmTasks->popup(tvTasks->viewport()->mapToGlobal(at)); });
  connect(miRestart, &QAction::triggered, this, [this] { FLogic->OnRestartClick(); });
  connect(miRetryAll, &QAction::triggered, this, [this] { FLogic->OnRetryAllClick(); });
  connect(miOpenFolder, &QAction::triggered, this, [this] { FLogic->OnOpenFolderClick(); });

  bOK = new QPushButton("OK", this);
  bOK->setObjectName("bOK");
  bOK->resize(81, 21);
  connect(bOK, &QPushButton::clicked, this, [this] { close(); });

  tmrUpdateList = new QTimer(this);
  // Two ticks a second once running; the timer is not started here but by SetUpdateTimerEnabled.
  tmrUpdateList->setInterval(500);
  connect(tmrUpdateList, &QTimer::timeout, this, [this] { FLogic->OnTimer(); });

  try {
    FMessages = std::make_unique<TWindowMessages>([this] { SetTranslation(); });
    SetFonts();
    SetTranslation();
    tvTasks->clear();
  } catch (...) {
  }
}

TfTasks::~TfTasks() {
  // Timer and callback are silenced first, so neither can reach the window or FLogic during
  // destruction.
  tmrUpdateList->stop();
  FMessages.reset();
}

void TfTasks::SetAction(TSyncHistoryTaskAction kind) {
  FLogic->SetAction(kind);
  // The title depends on the controller's action, so the texts are set again after it has changed.
  SetTranslation();
}

void TfTasks::SetTranslation() {
  auto t = Translation();
  if (!t) return;
  switch (FLogic->Action()) {
    case shtaNone:
      setWindowTitle(Q(t->TaskForm.shtaNone));
      miRestart->setText(Q(t->TaskForm.miRestart));
      miRetryAll->setText(Q(t->TaskForm.miRetryAll));
      break;
    // Uploads and downloads share one title.
    case shtaUploaded:
    case shtaDownloaded: setWindowTitle(Q(t->TaskForm.shtaActive)); break;
    case shtaMoved: setWindowTitle(Q(t->TaskForm.shtaMoved)); break;
    default: setWindowTitle(QString()); break;
  }
  miOpenFolder->setText(Q(t->PopupMenus.browseDestinationDir));
}

void TfTasks::SetFonts() {
  if (std::shared_ptr<IFonts> fonts = AppFonts()) ApplyFont(bOK, fonts->GetControlFont(), kOpaqueBlack);
}

int TfTasks::ShowModal() {
  Show();
  return 0;
}

void TfTasks::Show() {
  QWidget::show();
  raise();
  activateWindow();
}

void TfTasks::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show comes from the window system, as when a minimised window is restored, and
  // does not fill the list again.
  if (!event->spontaneous() && FillOnShow) FLogic->OnShow();
}

void TfTasks::closeEvent(QCloseEvent* event) {
  // The window stays for the next showing.
  FLogic->OnClose();
  event->accept();
}

void TfTasks::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At 560 by 430 the list is 520 by 349 and ends at 369; the 81 by 21 button stands at 459, 389,
  // which leaves 20 pixels between them and at the edges.
  tvTasks->setGeometry(20, 20, width() - 40, height() - 20 - 61);
  bOK->move(width() - 20 - bOK->width(), height() - 20 - bOK->height());
}

void TfTasks::ShowRows(const std::vector<TTaskRow>& rows) {
  std::shared_ptr<IFonts> fonts = AppFonts();
  const TFont* font = fonts ? fonts->GetTextFont() : nullptr;
  // Painting is held back while the list is rebuilt, so the empty state does not flicker.
  tvTasks->setUpdatesEnabled(false);
  // This drops the selection too, so an index from SelectedRow must not be kept across a call.
  tvTasks->clear();
  for (const TTaskRow& row : rows) {
    // Such a row shows only the dots, in the button's font; its other fields are ignored.
    if (row.More) {
      auto* more = TZTaskListBoxItem::AddNewTaskItem(tvTasks, nullptr, "...", "", "", "", nullptr);
      more->setFont(bOK->font());
      continue;
    }
    auto* item = TZTaskListBoxItem::AddNewTaskItem(tvTasks, PictureOf(row.Picture), row.Text, row.Size, row.Percent,
                                                   row.Speed, font);
    if (row.IsError) item->SetStyleLookup("TaskErrorListBoxItemStyle");
  }
  tvTasks->setUpdatesEnabled(true);
}

// Starting a timer that already runs begins its 500 ms anew.
void TfTasks::SetUpdateTimerEnabled(bool on) { on ? tmrUpdateList->start() : tmrUpdateList->stop(); }

void TfTasks::Processing(bool busy) {
  // Open folder and OK remain usable while busy.
  miRestart->setEnabled(!busy);
  miRetryAll->setEnabled(!busy);
  tvTasks->setEnabled(!busy);
}

int TfTasks::SelectedRow() {
  QListWidgetItem* item = tvTasks->currentItem();
  // An item can be current without being selected, so both are checked; -1 means no row.
  return item && item->isSelected() ? tvTasks->row(item) : -1;
}
