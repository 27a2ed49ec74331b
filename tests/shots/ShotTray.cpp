// The status-bar menu and window: idle, while files synchronise, after an
// error; the window also as it greets a user with no recent files.
#include <QMenu>

#include "tests/shots/Shots.h"
#include "tests/tray/TrayScene.h"

namespace {

// Three files done, the newest first in the window.
void SeedFiles(TTrayScene& s) {
  s.AddRecentFile(11, "Quarterly report 2026.pdf", 1843200, 190);
  s.AddRecentFile(12, "Team photo.jpg", 2516582, 42);
  s.AddRecentFile(13, "Budget.xlsx", 48640, 3);
}

void ShootMenu(TTrayScene& s, const std::string& file) {
  s.Click();
  QMenu* menu = s.Form.Menu->Menu();
  menu->adjustSize();
  SaveWidget(menu, file);
  menu->hide();
}

}  // namespace

BRELVO_SHOT("tray-window", "idle") {
  TTrayScene s;
  s.SignIn("Ann Lee");
  SeedFiles(s);
  s.SetStatus("Synchronized", siOK);
  SaveWidget(s.Click(), file);
}

BRELVO_SHOT("tray-window", "syncing") {
  TTrayScene s;
  s.SignIn("Ann Lee");
  SeedFiles(s);
  s.SetStatus("3 files syncing, 2 min left", siProcess);
  SaveWidget(s.Click(), file);
}

BRELVO_SHOT("tray-window", "error") {
  TTrayScene s;
  s.SignIn("Ann Lee");
  SeedFiles(s);
  s.SetStatus("Error: the folder 'Brelvo' cannot be read", siError);
  SaveWidget(s.Click(), file);
}

BRELVO_SHOT("tray-window", "empty") {
  TTrayScene s;
  s.SignIn("Ann Lee");
  s.SetStatus("Synchronized", siOK);
  SaveWidget(s.Click(), file);
}

BRELVO_SHOT("tray-menu", "idle") {
  TTrayScene s;
  s.SignIn("Ann Lee");
  ShootMenu(s, file);
}

BRELVO_SHOT("tray-menu", "syncing") {
  // A processing operation runs: the used-space item steps aside.
  TTrayScene s;
  s.SignIn("Ann Lee");
  Desktop().InProcess = true;
  s.Form.Processing = "Analysing folder...";
  ShootMenu(s, file);
  Desktop().InProcess = false;
}

BRELVO_SHOT("tray-menu", "error") {
  // The sign-in failed: only the program's own commands remain.
  TTrayScene s;
  ShootMenu(s, file);
}
