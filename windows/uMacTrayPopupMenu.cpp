/*
 * Keeps a QMenu in step with the entries of TTrayMenuItems and routes choices back to them. The
 * constructor makes one action per item; later changes arrive through OnItemChanged and reach the
 * action in Apply. FillMenu instead copies the current entries into another menu, and Apply
 * doesn't update that copy.
 */
#include "windows/uMacTrayPopupMenu.h"

#include <QAction>
#include <QMenu>

#include "windows/uLayout.h"


TMacTrayPopupMenu::TMacTrayPopupMenu(TMainController* controller)
    : FItems(controller), FMenu(std::make_unique<QMenu>()) {
  FMenu->setObjectName("TrayMenu");
  FMenu->setTitle("Brelvo");
  for (int i = 0; i < mitCount; ++i) {
    const auto item = static_cast<TTrayMenuItem>(i);
    QAction* action = FItems.Item(item).Separator ? FMenu->addSeparator() : FMenu->addAction(QString());
    action->setData(i);
    QObject::connect(action, &QAction::triggered, FMenu.get(), [this, item] { FItems.Click(item); });
    // Must be stored before Apply runs, because Apply looks the action up here and returns on
    // null.
    FActions[i] = action;
    Apply(item);
  }
  FItems.FitCaption = [this](const std::string& text, int width) {
    const QFont font = FMenu->font();
    return TLayout::SetLongMenuCaption(text, width, &font);
  };
  FItems.OnItemChanged = [this](TTrayMenuItem item) { Apply(item); };
  FItems.OnPopup = [this](int x, int y) { Popup(QPoint(x, y)); };
}

// FMenu is destroyed before FItems, so callbacks left in place could reach a menu that is gone.
TMacTrayPopupMenu::~TMacTrayPopupMenu() {
  FItems.OnItemChanged = nullptr;
  FItems.FitCaption = nullptr;
  FItems.OnPopup = nullptr;
}

void TMacTrayPopupMenu::Popup(QPoint point) { FMenu->popup(point); }

void TMacTrayPopupMenu::FillMenu(QMenu& menu) {
  for (int i = 0; i < mitCount; ++i) {
    const auto item = static_cast<TTrayMenuItem>(i);
    const TTrayMenuEntry& e = FItems.Item(item);
    if (e.Hidden) continue;
    if (e.Separator) {
      menu.addSeparator();
      continue;
    }
    // Qt reads a single & as a shortcut mark: "R&D" has to be passed as "R&&D" to show as "R&D".
    QAction* action = menu.addAction(QString::fromStdString(e.Title).replace('&', "&&"));
    action->setEnabled(e.Enabled);
    QObject::connect(action, &QAction::triggered, &menu, [this, item] { FItems.Click(item); });
  }
}

void TMacTrayPopupMenu::Apply(TTrayMenuItem item) {
  QAction* action = FActions[item];
  if (!action) return;
  const TTrayMenuEntry& e = FItems.Item(item);
  if (!e.Separator) action->setText(QString::fromStdString(e.Title).replace('&', "&&"));
  action->setVisible(!e.Hidden);
  action->setEnabled(e.Enabled);
}
