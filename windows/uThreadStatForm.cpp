/*
 * Shows a small always-on-top window with a two-column grid under a bar of buttons, and fills it
 * from the table that ReadThreadStat returns. Showing the window fills the grid and the Refresh
 * button fills it again; between the two the numbers stand still. There is no layout object, so
 * the resize handler places the bar and the grid by hand.
 */
#include "windows/uThreadStatForm.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include "controllers/uThreadStatController.h"
#include "windows/uWindowKit.h"

namespace {
// Becomes null by itself when the window is deleted, so it cannot dangle.
QPointer<TfThreadStat> GThreadStat;
}  // namespace

TfThreadStat::TfThreadStat(QWidget* parent) : QWidget(parent) {
  setObjectName("fThreadStat");
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  // Closing this window as the last visible one must not make Qt end the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle("Threads Stat");
  resize(223, 480);
  Panel1 = new QWidget(this);
  bClose = new QPushButton("Close", Panel1);
  bRefresh = new QPushButton("Refresh", Panel1);
  lTotalValue = new QLabel(Panel1);
  bClose->setGeometry(0, 0, 80, 22);
  bRefresh->setGeometry(80, 0, 80, 22);
  lTotalValue->move(8, 24);
  sg = new QTableWidget(this);
  sg->setColumnCount(2);
  sg->setHorizontalHeaderLabels({"Thread", "Count"});
  sg->setColumnWidth(0, 100);
  sg->setColumnWidth(1, 100);
  sg->verticalHeader()->setDefaultSectionSize(21);
  sg->verticalHeader()->hide();
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(bClose, &QPushButton::clicked, this, [this] { close(); });
  connect(bRefresh, &QPushButton::clicked, this, [this] { FillList(); });
}

TfThreadStat* TfThreadStat::Open() {
  // The window is the application's: it lives until the program ends.
  auto* w = new TfThreadStat();
  // The window has no parent to delete it, so this connection does.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, w, &QObject::deleteLater);
  GThreadStat = w;
  w->show();
  w->raise();
  return w;
}

void TfThreadStat::FillList() {
  // Drops the rows of the last fill but keeps row 0, which stays empty; the first kind lands in
  // row 1.
  sg->setRowCount(1);
  sg->setItem(0, 0, new QTableWidgetItem());
  sg->setItem(0, 1, new QTableWidgetItem());
  const RThreadStatTable table = ReadThreadStat();
  for (const auto& [name, count] : table.Rows) {
    const int row = sg->rowCount();
    sg->setRowCount(row + 1);
    sg->setItem(row, 0, new QTableWidgetItem(Q(name)));
    sg->setItem(row, 1, new QTableWidgetItem(QString::number(count)));
  }
  lTotalValue->setText(Q(table.TotalText()));
  lTotalValue->adjustSize();
}

void TfThreadStat::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FillList();
}

void TfThreadStat::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Panel1->setGeometry(0, 0, width(), 49);
  sg->setGeometry(0, 49, width(), height() - 49);
}
