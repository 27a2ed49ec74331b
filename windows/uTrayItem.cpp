/*
 * Puts the program's entry into the desktop tray and takes it out again. Installing makes the menu
 * and registers two factories, one for the native tray entry and one for the status-bar window;
 * both are made later, when a factory is called. The builder fills the menu afresh before it
 * shows.
 */
#include "windows/uTrayItem.h"

#include <QMenu>

#include "controllers/uInterfaceController.h"
#include "foundation/uLog.h"
#include "windows/qt/uStatusItemQt.h"
#include "windows/uTrayWin.h"
#include "windows/uWindowOrder.h"

namespace {

// Built on first use, so the builder may be set before InstallTrayItem runs.
TTrayMenuBuilder& Builder() {
  static TTrayMenuBuilder builder;
  return builder;
}

std::unique_ptr<QMenu>& Menu() {
  static std::unique_ptr<QMenu> menu;
  return menu;
}

// The entry made last; it lives as long as the item, which the exit frees
// before the entry's factory goes.
TQtStatusItem* GEntry = nullptr;

}  // namespace

void SetTrayMenuBuilder(TTrayMenuBuilder builder) { Builder() = std::move(builder); }

QMenu* TrayMenu() { return Menu().get(); }

TTrayWindowFactory StatusBarWindowFactory() {
  return [](ITolvaneTrayIcon*) -> std::shared_ptr<ITrayWindow> {
    auto window = std::make_shared<TfTrayWin>();
    window->FormCreate();
    return window;
  };
}

void InstallTrayItem(bool on) {
  if (on) {
    Menu() = std::make_unique<QMenu>();
    Menu()->setObjectName("TrayMenu");
    QObject::connect(Menu().get(), &QMenu::aboutToShow, [] {
      QMenu* menu = TrayMenu();
      if (!menu) return;
      // The user came back to the program: its open windows come forward.
      TWindowOrder::RearrangeZOrder();
      try {
        menu->clear();
        if (Builder()) Builder()(*menu);
      } catch (...) {
        // An exception must not pass through Qt's signal delivery; the menu keeps what was added
        // before it.
        TLog::AddCurrentException("TrayMenu.aboutToShow");
      }
    });
    SetTrayWindowFactory(StatusBarWindowFactory());
    SetStatusItemNativeFactory([] {
      auto item = std::make_unique<TQtStatusItem>();
      // QSystemTrayIcon does not own its context menu, so the menu must exist before the entry and
      // outlive it.
      item->Tray().setContextMenu(TrayMenu());
      GEntry = item.get();
      return item;
    });
    return;
  }
  // The item goes before the menu its entry points to.
  if (TInterfaceController* ic = InterfaceControllerOrNull()) ic->ReleaseTolvaneTrayIcon();
  FreeTolvaneTrayIcon();
  GEntry = nullptr;
  SetTrayWindowFactory(nullptr);
  SetStatusItemNativeFactory(nullptr);
  Menu().reset();
}

std::string DescribeTrayItem() {
  if (!GEntry) return std::string();
  QSystemTrayIcon& tray = GEntry->Tray();
  return "icon " + std::to_string(GEntry->ShownImage()) + ", visible " + (tray.isVisible() ? "1" : "0") +
         ", menu " + (tray.contextMenu() ? "1" : "0");
}

TTrayRect TrayItemGeometry() { return GEntry ? GEntry->Geometry() : TTrayRect{}; }
