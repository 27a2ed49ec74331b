// TRecycleController: the controller of the recycle-bin window. Its window is not built yet: the
// object exists so that the window access (TGUI) hands it out.
//
// Threading: main thread.
#pragma once

class TRecycleController {
 public:
  TRecycleController() = default;
  virtual ~TRecycleController() = default;
  TRecycleController(const TRecycleController&) = delete;
  TRecycleController& operator=(const TRecycleController&) = delete;
};
