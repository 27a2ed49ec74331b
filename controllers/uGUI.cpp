#include "controllers/uGUI.h"

#include <atomic>

#include "controllers/uLoginController.h"
#include "controllers/uMainController.h"
#include "foundation/uObjects.h"

TGUI::TGUI() : Main(std::make_unique<TMainController>()), Login(std::make_unique<TLoginController>()) {}

TGUI::~TGUI() = default;

namespace {
// Read by workers that look up the main window's handle.
std::atomic<TGUI*> GGUI{nullptr};
}  // namespace

TGUI* GUIOrNull() { return GGUI.load(); }

TGUI& GUI() {
  TGUI* gui = GGUI.load();
  if (!gui) RaiseExitException();
  return *gui;
}

void SetGlobalGUI(std::unique_ptr<TGUI> gui) {
  std::unique_ptr<TGUI> old(GGUI.exchange(gui.release()));
}
