// TFolderShareController: the controller of the folder sharing window. Its window is not built yet: the
// object exists so that the window access (TGUI) hands it out.
//
// Threading: main thread.
#pragma once

class TFolderShareController {
 public:
  TFolderShareController() = default;
  virtual ~TFolderShareController() = default;
  TFolderShareController(const TFolderShareController&) = delete;
  TFolderShareController& operator=(const TFolderShareController&) = delete;
};
