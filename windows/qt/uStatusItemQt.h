// The status-bar item's tray entry on the desktop: a QSystemTrayIcon
// (StatusNotifierItem on current desktops).
#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <map>

class QMenu;

#include "desktop/uMacSystemStatusBarItem.h"

class TQtStatusItem : public QObject, public IStatusItemNative {
  Q_OBJECT
 public:
  TQtStatusItem();
  bool LoadImage(int index, const std::string& path) override;
  void ShowImage(int index) override;
  void SetToolTip(const std::string& text) override;
  std::string ToolTip() override;
  void SetEnabled(bool enabled) override;
  TTrayRect Geometry() override;
  void PopUpMenu(TTrayMenuRef menu) override;

  QSystemTrayIcon& Tray() { return FTray; }
  // The number of the image shown; 0 before the first.
  int ShownImage() const { return FShown; }

 private:
  void OnActivated(QSystemTrayIcon::ActivationReason reason);

  QSystemTrayIcon FTray;
  std::map<int, QIcon> FImages;
  int FShown = 0;
};

// Makes the status-bar item use the tray entry above; `contextMenu` (not
// owned, outliving the entries) is the menu the desktop shows on the
// entry's context click.
void InstallQtStatusItem(QMenu* contextMenu = nullptr);
