// TMacTrayPopupMenu: the status-bar menu on the desktop, a QMenu that shows
// the items of TTrayMenuItems and hands every choice to it. The main window
// makes it once its controller has started and keeps it for the run; the
// status-bar window pops it up under its third button.
//
// Threading: main thread only.
#pragma once

#include <QPoint>
#include <array>
#include <memory>

#include "controllers/uTrayMenuItems.h"

class QAction;
class QMenu;
class TMainController;

class TMacTrayPopupMenu {
 public:
  explicit TMacTrayPopupMenu(TMainController* controller);
  ~TMacTrayPopupMenu();
  TMacTrayPopupMenu(const TMacTrayPopupMenu&) = delete;
  TMacTrayPopupMenu& operator=(const TMacTrayPopupMenu&) = delete;

  TTrayMenuItems& Items() { return FItems; }
  QMenu* Menu() const { return FMenu.get(); }
  QAction* Action(TTrayMenuItem item) const { return FActions[item]; }
  // Pops the menu up at a screen point.
  void Popup(QPoint point);
  // Adds the visible items to another menu (the tray entry's own), each
  // running its command.
  void FillMenu(QMenu& menu);

 private:
  // The action follows its item's title, hidden and enabled flags.
  void Apply(TTrayMenuItem item);

  TTrayMenuItems FItems;
  std::unique_ptr<QMenu> FMenu;
  std::array<QAction*, mitCount> FActions{};
};
