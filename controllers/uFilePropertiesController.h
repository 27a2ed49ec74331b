// TFilePropertiesController: the controller of the file properties window. Its window is not built yet: the
// object exists so that the window access (TGUI) hands it out.
//
// Threading: main thread.
#pragma once

class TFilePropertiesController {
 public:
  TFilePropertiesController() = default;
  virtual ~TFilePropertiesController() = default;
  TFilePropertiesController(const TFilePropertiesController&) = delete;
  TFilePropertiesController& operator=(const TFilePropertiesController&) = delete;
};
