// TFileLinksController: the controller of the links window. Its window is not built yet: the
// object exists so that the window access (TGUI) hands it out.
//
// Threading: main thread.
#pragma once

class TFileLinksController {
 public:
  TFileLinksController() = default;
  virtual ~TFileLinksController() = default;
  TFileLinksController(const TFileLinksController&) = delete;
  TFileLinksController& operator=(const TFileLinksController&) = delete;
};
