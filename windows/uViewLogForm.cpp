/*
 * Shows the log in a list and passes its commands to a TViewLogController, which answers through
 * SetBusy, SetLines and ClearList. The constructor builds the controls and attaches the
 * controller; the first show event then asks for the lines. Copying alone is done here, from the
 * rows as listed. Closing and destruction both tell the controller that the window is going.
 */
#include "windows/uViewLogForm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "platform/AppPlatform.h"
#include "windows/uWindowKit.h"

TfViewLog::TfViewLog(QWidget* parent) : QWidget(parent) {
  setObjectName("fViewLog");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window);
  setWindowTitle("Logs");
  resize(610, 536);
  lwLog = new QListWidget(this);
  lwLog->setObjectName("lwLog");
  lwLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lwLog->setContextMenuPolicy(Qt::CustomContextMenu);
  // Lets the view measure one row for the whole list, which matters for long logs; the rows must
  // therefore stay equally high.
  lwLog->setUniformItemSizes(true);
  bClear = new QPushButton("Clear", this);
  bRefresh = new QPushButton("Refresh", this);
  bBrowse = new QPushButton("Browse...", this);
  bClear->setGeometry(24, 20, 80, 22);
  bRefresh->setGeometry(110, 20, 80, 22);
  bBrowse->setGeometry(200, 20, 80, 22);
  pmLog = new QMenu(this);
  miCopy = pmLog->addAction("Copy");
  miCopyAll = pmLog->addAction("Copy All");
  Busy = new TBusyOverlay(this);

  // The list reports the point in its viewport's coordinates, so the viewport does the mapping,
  // not the list.
  connect(lwLog, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { pmLog->popup(lwLog->viewport()->mapToGlobal(p)); });
  connect(lwLog, &QListWidget::itemSelectionChanged, this,
          [this] { miCopy->setEnabled(!lwLog->selectedItems().isEmpty()); });
  // No selection signal has come yet, so the starting state is set by hand.
  miCopy->setEnabled(false);
  connect(miCopy, &QAction::triggered, this, [this] { CopyToClipboard(false); });
  connect(miCopyAll, &QAction::triggered, this, [this] { CopyToClipboard(true); });
  connect(bRefresh, &QPushButton::clicked, this, [this] {
    lwLog->clear();
    FController->Fill();
  });
  connect(bClear, &QPushButton::clicked, this, [this] { FController->Clear(); });
  connect(bBrowse, &QPushButton::clicked, this, [this] {
    const std::string folder = FController->LogFolder();
    if (!folder.empty()) platform::AppPlatform().BrowseFolder(folder);
  });

  // Without a TGUI the window makes its own controller, as the handlers above use FController
  // unchecked.
  TGUI* gui = GUIOrNull();
  FController = gui ? gui->ViewLog() : std::make_unique<TViewLogController>();
  FController->SetView(this);
  SetFonts();
  CentreOnScreen(this);
}

// After a normal close this is the second FormClose, so that call must bear repeating. The view is
// detached while the child controls still exist.
TfViewLog::~TfViewLog() {
  FController->FormClose();
  FController->SetView(nullptr);
}

// Nobody owns the window: the pointer dangles once the user closes it.
TfViewLog* TfViewLog::Open() {
  auto* w = new TfViewLog();
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

void TfViewLog::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  for (QWidget* b : std::initializer_list<QWidget*>{bRefresh, bBrowse, bClear}) ApplyFont(b, fonts->GetControlFont());
}

void TfViewLog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again when a hidden window reappears; only the first one reads the log.
  if (FShown) return;
  FShown = true;
  FController->Fill();
}

void TfViewLog::closeEvent(QCloseEvent* event) {
  FController->FormClose();
  QWidget::closeEvent(event);
}

void TfViewLog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At the starting size of 610 by 536 the list gets 570 by 454.
  lwLog->setGeometry(20, 62, width() - 40, height() - 62 - 20);
  Busy->setGeometry(rect());
}

void TfViewLog::SetBusy(bool on) { Busy->SetBusy(on); }

void TfViewLog::SetLines(std::vector<std::string> lines) {
  // Repainting is held back until the new rows are in.
  lwLog->setUpdatesEnabled(false);
  lwLog->clear();
  QStringList items;
  items.reserve(static_cast<int>(lines.size()));
  for (const std::string& l : lines) items << Q(l);
  lwLog->addItems(items);
  lwLog->setUpdatesEnabled(true);
}

void TfViewLog::ClearList() { lwLog->clear(); }

void TfViewLog::CopyToClipboard(bool All) {
  try {
    std::vector<std::string> lines;
    // Runs parallel to lines: the same index means the same row.
    std::vector<bool> selected;
    lines.reserve(static_cast<size_t>(lwLog->count()));
    for (int i = 0; i < lwLog->count(); ++i) {
      lines.push_back(S(lwLog->item(i)->text()));
      selected.push_back(lwLog->item(i)->isSelected());
    }
    const std::string version =
        TMyProc::VersionToStr(TInterfaceController::GetAppVersionEx(), true, true, true);
    const std::string text = TViewLogController::CopyText(lines, selected, All, version);
    // Nothing to copy leaves the clipboard's present content alone.
    if (text.empty()) return;
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(Q(text));
  } catch (...) {
    TLog::AddCurrentException("TfViewLog.miCopyClick");
  }
}
