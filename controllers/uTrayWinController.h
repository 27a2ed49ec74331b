// TTrayWinController: the controller of the status-bar window. The window
// is not built yet; the status-bar item sets Tray when it makes one.
//
// Threading: main thread.
#pragma once

#include <memory>

class ITolvaneTrayIcon;

class TTrayWinController {
 public:
  TTrayWinController() = default;
  virtual ~TTrayWinController() = default;
  TTrayWinController(const TTrayWinController&) = delete;
  TTrayWinController& operator=(const TTrayWinController&) = delete;

  std::shared_ptr<ITolvaneTrayIcon> Tray;
};
