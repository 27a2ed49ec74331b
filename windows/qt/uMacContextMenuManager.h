// The file pop-up menu on the desktop: a QMenu popped up at the pointer,
// whose items carry their tags; the logic is TContextMenuController.
#pragma once

#include <QMenu>
#include <QPixmap>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/uContextMenuController.h"

class TContextMenuManager;
// Supplies an item's 16 x 16 picture; sets AHasBitmap to false for none.
using TOnGetBitmapEvent = std::function<void(TContextMenuManager* Sender, TMenuBitmap AMenuBitmap,
                                             QPixmap& ABitmap, bool& AHasBitmap)>;

class TContextMenuManager : public IContextMenuView {
 public:
  TContextMenuManager();
  ~TContextMenuManager() override;

  void DoInit() override;
  void InsertItem(int AID, const std::string& ACaption, TMenuBitmap AMenuBitmap) override;
  void InsertSeparator() override;
  int ShowMenu() override;

  TOnGetBitmapEvent FGetBitmapEvent;
  std::unique_ptr<QMenu> ContextMenu;
  TContextMenuController Menu;
};

// What the main window does with a selection (MSG_SHOW_CONTEXT_MENU) while
// a user is signed in: classifies it and pops its menu up; returns when the
// menu has closed and a chosen command was handed on.
void ShowContextMenuForPaths(const std::vector<std::string>& paths,
                             const TOnGetBitmapEvent& getBitmap);
