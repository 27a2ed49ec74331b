/*
 * Paints the small row pictures and keeps them in a static table, and connects the tasks,
 * recycle-bin and file-versions windows to the running program. Installing stores lambdas in the
 * GUI's openers, the task controller's factory and the Qt user interface; windows are created only
 * when one of these is called. Recycle-bin and versions windows are remembered through QPointer,
 * so one destroyed elsewhere reads as null. Removal clears the hooks first and then frees what is
 * left.
 */
#include "windows/uListWindows.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <array>

#include "controllers/uGUI.h"
#include "controllers/uTasksController.h"
#include "foundation/uLog.h"
#include "windows/qt/QtApplication.h"
#include "records/uMyItem.h"
#include "windows/uFileVersionsForm.h"
#include "windows/uQtUserInterface.h"
#include "windows/uRecycleForm.h"
#include "windows/uTasksForm.h"

namespace {

// The pixmap has 32 x 32 device pixels at ratio 2, so painting happens in 16 x 16 logical units,
// and the coordinates below are in those units.
QPixmap Draw(TListPicture kind) {
  QPixmap p(32, 32);
  p.setDevicePixelRatio(2.0);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  // Sets only the pen. The brush keeps its last value, at first none, which is why the lpWaiting
  // circle stays hollow.
  auto pen = [&](QColor c, double w) { g.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)); };
  auto arrow = [&](QColor c, bool up) {
    g.setPen(Qt::NoPen);
    g.setBrush(c);
    g.drawEllipse(QRectF(1, 1, 14, 14));
    QPainterPath a;
    if (up) {
      a.moveTo(8, 3.5);
      a.lineTo(12.5, 8.5);
      a.lineTo(9.5, 8.5);
      a.lineTo(9.5, 12.5);
      a.lineTo(6.5, 12.5);
      a.lineTo(6.5, 8.5);
      a.lineTo(3.5, 8.5);
    } else {
      a.moveTo(8, 12.5);
      a.lineTo(12.5, 7.5);
      a.lineTo(9.5, 7.5);
      a.lineTo(9.5, 3.5);
      a.lineTo(6.5, 3.5);
      a.lineTo(6.5, 7.5);
      a.lineTo(3.5, 7.5);
    }
    a.closeSubpath();
    g.setBrush(Qt::white);
    g.drawPath(a);
  };
  switch (kind) {
    case lpBusy:
      pen(QColor(0x60, 0x7D, 0x8B), 1.8);
      // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock: from 30
      // over 280 degrees it ends at 310, leaving an 80 degree gap at the right for the arrow head.
      g.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 280 * 16);
      g.drawLine(QPointF(12.9, 3.4), QPointF(13.2, 6.4));
      g.drawLine(QPointF(13.2, 6.4), QPointF(10.3, 6.0));
      break;
    case lpWaiting:
      pen(QColor(0x90, 0x90, 0x90), 1.4);
      g.drawEllipse(QRectF(2, 2, 12, 12));
      g.drawLine(QPointF(8, 4.5), QPointF(8, 8));
      g.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
      break;
    case lpError:
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(0xD9, 0x35, 0x2C));
      g.drawEllipse(QRectF(1, 1, 14, 14));
      pen(Qt::white, 2);
      g.drawLine(QPointF(8, 4), QPointF(8, 9));
      g.drawPoint(QPointF(8, 12));
      break;
    case lpUpload: arrow(QColor(0x2E, 0x9E, 0x4F), true); break;
    case lpDownload: arrow(QColor(0x1E, 0x78, 0xD2), false); break;
    case lpFile: {
      QPainterPath page;
      page.moveTo(3.5, 1.5);
      page.lineTo(9.5, 1.5);
      page.lineTo(12.5, 4.5);
      page.lineTo(12.5, 14.5);
      page.lineTo(3.5, 14.5);
      page.closeSubpath();
      pen(QColor(0x80, 0x80, 0x80), 1);
      g.setBrush(Qt::white);
      g.drawPath(page);
      g.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
      g.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
      break;
    }
    case lpFolder:
      pen(QColor(0xC8, 0x96, 0x1E), 1);
      g.setBrush(QColor(0xF5, 0xC8, 0x4C));
      g.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1, 1);
      g.drawRoundedRect(QRectF(1.5, 2.5, 5.5, 3), 1, 1);
      break;
    case lpDelete:
      pen(QColor(0xC6, 0x28, 0x28), 2);
      g.drawLine(QPointF(4, 4), QPointF(12, 12));
      g.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case lpRestore:
      pen(QColor(0x1E, 0x78, 0xD2), 1.8);
      g.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
      g.drawLine(QPointF(8, 3), QPointF(5.2, 1.2));
      g.drawLine(QPointF(8, 3), QPointF(5.4, 5.2));
      break;
    case lpPageLeft:
    case lpPageRight: {
      pen(QColor(0x40, 0x40, 0x40), 1.8);
      // The sign mirrors the chevron: with 1 the x values run 10, 6, 10 and point left, with -1
      // they run 6, 10, 6 and point right.
      const double d = kind == lpPageLeft ? 1 : -1;
      g.drawLine(QPointF(8 + 2 * d, 4), QPointF(8 - 2 * d, 8));
      g.drawLine(QPointF(8 - 2 * d, 8), QPointF(8 + 2 * d, 12));
      break;
    }
  }
  return p;
}

}  // namespace

const QPixmap& ListPicture(TListPicture kind) {
  // Sized by the last enumerator, so a picture added after lpPageRight needs this bound changed.
  // Entries are filled on first use and the returned reference stays valid.
  static std::array<QPixmap, lpPageRight + 1> pictures;
  QPixmap& p = pictures[kind];
  if (p.isNull()) p = Draw(kind);
  return p;
}

// ---- the running program's openers

namespace {
QPointer<TfRecycle>& OpenRecycle() {
  static QPointer<TfRecycle> window;
  return window;
}
std::vector<QPointer<TFileVersionsForm>>& OpenVersions() {
  static std::vector<QPointer<TFileVersionsForm>> windows;
  return windows;
}
}  // namespace

void InstallListWindows(TGUI& gui, bool on) {
  if (on) {
    TTasksController::SetTaskFormFactory([](TSyncHistoryTaskAction kind) -> std::unique_ptr<ITaskForm> {
      auto form = std::make_unique<TfTasks>();
      form->SetAction(kind);
      return form;
    });
    gui.Openers.RecycleBin = [] {
      QPointer<TfRecycle>& w = OpenRecycle();
      // The QPointer turns null when the window is destroyed, so a second request reuses a living
      // window and otherwise makes a new one.
      if (!w) w = new TfRecycle();
      w->Show();
    };
    gui.Openers.FileVersions = [](std::unique_ptr<TMyItem> item, const std::string& localPath) {
      auto* w = new TFileVersionsForm();
      if (item) w->SetMyItem(*item, localPath);
      OpenVersions().push_back(w);
      w->Show();
    };
    // The lower layers' "show the recycle bin" opens it too.
    if (auto ui = std::dynamic_pointer_cast<TQtUserInterface>(UserInterface()))
      ui->RecycleBinOpener = [] {
        // Looks the GUI up at call time instead of capturing it, so a call when there is none does
        // nothing.
        if (TGUI* g = GUIOrNull()) g->ShowRecycleBin();
      };
    return;
  }
  // The hooks go before the windows, so that nothing can open a new one during the cleanup.
  if (auto ui = std::dynamic_pointer_cast<TQtUserInterface>(UserInterface())) ui->RecycleBinOpener = nullptr;
  gui.Openers.RecycleBin = nullptr;
  gui.Openers.FileVersions = nullptr;
  TTasksController::SetTaskFormFactory(nullptr);
  gui.GetTasks().FreeForms();
  delete OpenRecycle().data();
  // Entries of windows already destroyed are null by now, and deleting null does nothing.
  for (auto& w : OpenVersions()) delete w.data();
  OpenVersions().clear();
}
