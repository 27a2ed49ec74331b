// TFolderPropertiesController: the controller of the folder properties window. Its window is not built yet: the
// object exists so that the window access (TGUI) hands it out.
//
// Threading: main thread.
#pragma once

class TFolderPropertiesController {
 public:
  TFolderPropertiesController() = default;
  virtual ~TFolderPropertiesController() = default;
  TFolderPropertiesController(const TFolderPropertiesController&) = delete;
  TFolderPropertiesController& operator=(const TFolderPropertiesController&) = delete;
};
