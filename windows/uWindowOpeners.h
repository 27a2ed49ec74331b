// Installs into the run's controllers (TGUI::Openers) how the item dialogs
// and the diagnostic windows open, so that controllers, the status-bar menu
// and the Finder commands open them without knowing Qt.
//
// Threading: main thread only.
#pragma once

class QWidget;
class TGUI;

// `mainWindow` is the window the change-password sheet covers.
void InstallWindowOpeners(TGUI& gui, QWidget* mainWindow);
