// Installs what the account and the foundation ask of the program update,
// the usage statistics and the link decoding while the interface
// controller exists (the account's update and event hooks, the decoder of
// the service's link codes).
//
// Threading: main thread, with the interface controller's creation and end.
#pragma once

void InstallPeripheryServices(bool on);

// Installs (off: removes) the file pop-up menu's command entry: a chosen
// command goes to the main controller (TMainController::OnMenuProc).
// Main thread, while the main controller exists.
void InstallFileMenuCommands(bool on);

// Makes (off: stops and frees) the screenshot mover and the watch of the
// screenshot folder that feeds it. The mover acts while the user option
// HandleScreenshots is on. Main thread, after the data folder is known.
void InstallScreenshotMover(bool on);
