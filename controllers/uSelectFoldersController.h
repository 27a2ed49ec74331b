// TSelectFoldersController: the controller of the selective-sync dialog. Its window is not built yet: the
// object exists so that the window access (TGUI) hands it out.
//
// Threading: main thread.
#pragma once

#include <functional>
#include <memory>

class TSyncFolder;

class TSelectFoldersController {
 public:
  TSelectFoldersController() = default;
  virtual ~TSelectFoldersController() = default;
  TSelectFoldersController(const TSelectFoldersController&) = delete;
  TSelectFoldersController& operator=(const TSelectFoldersController&) = delete;

  // Opens the dialog modally on a synchronised folder; installed by the
  // window layer (empty: there is no dialog to open).
  static inline std::function<void(std::shared_ptr<TSyncFolder>)> OpenForFolder;
};
