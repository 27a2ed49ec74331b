/*
 * Builds a pop-up menu for a selection of paths, shows it at the pointer and reports the chosen
 * item's tag. ShowContextMenuForPaths has the controller classify the paths and then make the
 * menu, and the controller works through the view methods here. Without DoInit there is no QMenu:
 * inserts do nothing and ShowMenu answers -1.
 */
#include "windows/qt/uMacContextMenuManager.h"

#include <QAction>
#include <QCursor>
#include <QIcon>

#include "foundation/uLog.h"
#include "texts/uTranslation.h"

TContextMenuManager::TContextMenuManager() : Menu(*this) {}

TContextMenuManager::~TContextMenuManager() = default;

void TContextMenuManager::DoInit() {
  ContextMenu = std::make_unique<QMenu>();
  ContextMenu->setTitle("Brelvo");
}

void TContextMenuManager::InsertItem(int AID, const std::string& ACaption,
                                     TMenuBitmap AMenuBitmap) {
  if (!ContextMenu) return;
  try {
    QAction* action = ContextMenu->addAction(QString::fromStdString(ACaption));
    // The tag travels as the action's data; ShowMenu reads it back from the chosen action.
    action->setData(AID);
    if (FGetBitmapEvent) {
      QPixmap bitmap(16, 16);
      bitmap.fill(Qt::transparent);
      // Starts as true, so a callback that just paints the picture need not set it.
      bool hasBitmap = true;
      FGetBitmapEvent(this, AMenuBitmap, bitmap, hasBitmap);
      if (hasBitmap && !bitmap.isNull()) action->setIcon(QIcon(bitmap));
    }
  } catch (...) {
    // The item is left out.
  }
}

void TContextMenuManager::InsertSeparator() {
  if (!ContextMenu) return;
  ContextMenu->addSeparator()->setData(-1);
}

int TContextMenuManager::ShowMenu() {
  if (!ContextMenu) return -1;
  // Blocks until the menu closes; null means it was dismissed.
  QAction* chosen = ContextMenu->exec(QCursor::pos());
  if (!chosen || chosen->isSeparator()) return -1;
  bool ok = false;
  int tag = chosen->data().toInt(&ok);
  return ok ? tag : -1;
}

void ShowContextMenuForPaths(const std::vector<std::string>& paths,
                             const TOnGetBitmapEvent& getBitmap) {
  try {
    if (paths.empty()) return;
    TContextMenuManager manager;
    // Set before the menu is made, because InsertItem asks for each picture while inserting.
    manager.FGetBitmapEvent = getBitmap;
    manager.Menu.Init(paths);
    if (manager.Menu.MenuType == TContextMenuController::mtNone && paths.size() == 1)
      TLog::AddText("No file menu for " + paths.front(), "TMainForm.OnShowContextMenu", false);
    manager.Menu.MakeContextMenu(Translation()->SyncMenuLang);
  } catch (...) {
    TLog::AddCurrentException("TMainForm.OnShowContextMenu");
  }
}
