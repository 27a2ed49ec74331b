// The status-bar item as the running program installs it: the desktop's
// tray entry (QSystemTrayIcon), the one menu of the item (its context menu)
// and the factory of the status-bar window.
//
// Hook points for the status-bar menu and window:
// - SetTrayMenuBuilder: fills the item's menu; called each time before the
//   menu shows, with the menu emptied first. Without a builder the menu
//   has no items.
// - SetTrayWindowFactory (desktop/uMacSystemStatusBarItem.h): makes the
//   status-bar window. InstallTrayItem installs StatusBarWindowFactory,
//   which makes the status-bar window (TfTrayWin).
//
// Threading: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/uMacSystemStatusBarItem.h"

class QMenu;

using TTrayMenuBuilder = std::function<void(QMenu& menu)>;
void SetTrayMenuBuilder(TTrayMenuBuilder builder);

// The item's menu; null while the item is not installed.
QMenu* TrayMenu();

// The status-bar window's factory as the program installs it.
TTrayWindowFactory StatusBarWindowFactory();

// What the tray entry shows, for the log of a test run: "icon <image>,
// visible <0|1>, menu <0|1>"; empty before the entry exists.
std::string DescribeTrayItem();

// The tray entry's place on screen; empty when unknown.
TTrayRect TrayItemGeometry();

// On: the tray entry, the menu and the window factory are installed, so
// the item made on first use (TolvaneTrayIcon) shows in the desktop's tray.
// Off: the item is freed, then the factory, the menu and the entry go.
void InstallTrayItem(bool on);
