/*
 * Puts numbered pictures, a tooltip and clicks of a status item onto a system tray icon. Pictures
 * are loaded under a number first and shown by that number later. Qt's activation signal is turned
 * into the OnClick and OnDoubleClick callbacks, and the installed factory makes the entries.
 */
#include "windows/qt/uStatusItemQt.h"

#include <QCursor>
#include <QMenu>
#include <QPixmap>

TQtStatusItem::TQtStatusItem() {
  connect(&FTray, &QSystemTrayIcon::activated, this, &TQtStatusItem::OnActivated);
}

bool TQtStatusItem::LoadImage(int index, const std::string& path) {
  QPixmap pixmap(QString::fromStdString(path));
  if (pixmap.isNull()) return false;
  // Loading a number again replaces its picture, but the tray changes only at the next ShowImage.
  FImages[index] = QIcon(pixmap);
  return true;
}

void TQtStatusItem::ShowImage(int index) {
  auto it = FImages.find(index);
  // An unknown number keeps the current picture and ShownImage.
  if (it == FImages.end()) return;
  FTray.setIcon(it->second);
  FShown = index;
}

void TQtStatusItem::SetToolTip(const std::string& text) {
  // The tray shows line breaks, not carriage returns.
  QString tip = QString::fromStdString(text);
  tip.replace('\r', '\n');
  FTray.setToolTip(tip);
}

std::string TQtStatusItem::ToolTip() {
  QString tip = FTray.toolTip();
  // Turns the line breaks back into the carriage returns that callers use.
  tip.replace('\n', '\r');
  return tip.toStdString();
}

void TQtStatusItem::SetEnabled(bool enabled) { FTray.setVisible(enabled); }

TTrayRect TQtStatusItem::Geometry() {
  QRect r = FTray.geometry();
  if (!r.isValid()) return {};
  // Right and bottom lie just past the area: left 10 and width 22 give 32, where QRect::right()
  // would give 31.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void TQtStatusItem::PopUpMenu(TTrayMenuRef menu) {
  // Returns at once, without waiting for a choice.
  if (menu) static_cast<QMenu*>(menu)->popup(QCursor::pos());
}

void TQtStatusItem::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger && OnClick) OnClick();
  if (reason == QSystemTrayIcon::DoubleClick && OnDoubleClick) OnDoubleClick();
}

void InstallQtStatusItem(QMenu* contextMenu) {
  SetStatusItemNativeFactory([contextMenu] {
    auto item = std::make_unique<TQtStatusItem>();
    if (contextMenu) item->Tray().setContextMenu(contextMenu);
    return item;
  });
}
