// TFileShareController: the controller of the file share window. Its window is not built yet: the
// object exists so that the window access (TGUI) hands it out.
//
// Threading: main thread.
#pragma once

class TFileShareController {
 public:
  TFileShareController() = default;
  virtual ~TFileShareController() = default;
  TFileShareController(const TFileShareController&) = delete;
  TFileShareController& operator=(const TFileShareController&) = delete;
};
