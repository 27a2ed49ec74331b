// TGUI: the application's controllers that live for the run; the main
// window creates it right after the application state and takes its main
// controller from it.
//
// Threading: made, read and freed on the main thread.
#pragma once

#include <memory>

class TMainController;
class TLoginController;

class TGUI {
 public:
  TGUI();
  ~TGUI();
  TGUI(const TGUI&) = delete;
  TGUI& operator=(const TGUI&) = delete;

  std::unique_ptr<TMainController> Main;
  std::unique_ptr<TLoginController> Login;
};

// The run's controllers; null before the main window made them and after
// they are freed.
TGUI* GUIOrNull();
// Raises the silent exit exception when there are none.
TGUI& GUI();
// Installs (null: frees) the run's controllers.
void SetGlobalGUI(std::unique_ptr<TGUI> gui);
