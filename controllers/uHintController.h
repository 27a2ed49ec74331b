// THintController: the controller of the notification window. Its window is not built yet: the
// object exists so that the window access (TGUI) hands it out.
//
// Threading: main thread.
#pragma once

class THintController {
 public:
  THintController() = default;
  virtual ~THintController() = default;
  THintController(const THintController&) = delete;
  THintController& operator=(const THintController&) = delete;
};
