// TShellIcon: the application state's hold on the badge service. Made at the
// first sign-in of a run: it replaces the badge state file of the previous
// run ("overlay.db" in the data folder) and has the badge service made on it,
// which creates the file again with its tables.
//
// Threading: made and freed on the main thread; ShareMem is then read from
// any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

class IOverlayIcon;

class TShellIcon {
 public:
  // Makes the badge service on a file (the interface controller's
  // CreateOverlayIconInstance); none when it cannot.
  using TCreateOverlayIcon = std::function<std::shared_ptr<IOverlayIcon>(const std::string& dbFileName)>;

  // Holds no service: no badge is drawn.
  TShellIcon() = default;
  // Deletes "overlay.db" in `userDir` (the data folder, no trailing "/")
  // together with its journal files, then makes the service on that file
  // with `create`. Failures are logged; the service is then none.
  TShellIcon(const std::string& userDir, const TCreateOverlayIcon& create);
  // Switches the service off (its state tables are emptied) and releases it.
  ~TShellIcon();
  TShellIcon(const TShellIcon&) = delete;
  TShellIcon& operator=(const TShellIcon&) = delete;

  // The full name of the badge state file in a data folder.
  static std::string DBFileName(const std::string& userDir);

  std::shared_ptr<IOverlayIcon> ShareMem;
};
