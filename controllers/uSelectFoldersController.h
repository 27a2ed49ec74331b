// TSelectFoldersController: the controller of the selective-sync dialog. Its window is not built yet: the
// object exists so that the window access (TGUI) hands it out.
//
// Threading: main thread.
#pragma once

class TSelectFoldersController {
 public:
  TSelectFoldersController() = default;
  virtual ~TSelectFoldersController() = default;
  TSelectFoldersController(const TSelectFoldersController&) = delete;
  TSelectFoldersController& operator=(const TSelectFoldersController&) = delete;
};
