// The workspace helpers of the badges: the program's resources folder, the
// custom icons of files and folders, and the program's folder icon.
//
// Custom icons live in the custom-icon store (platform/CustomIcons.h), never
// in the user's files.
//
// Threading: any thread; setting and removing icons is serialised by the
// store's process-wide lock.
#pragma once

#include <string>

#include "platform/IconImages.h"

class TWorkSpace {
 public:
  // "<folder of the executable>/../Resources/", expanded, with a final "/";
  // or the folder set with SetResourcesDir.
  static std::string GetResourcesDir();
  // Empty restores the default.
  static void SetResourcesDir(const std::string& dir);

  // Sets the image as the path's custom icon, or removes the program's
  // custom icon with no image. Removing it from the local root of the
  // active synchronised folder then gives the root the program's folder
  // icon. Failures are logged.
  static void SetFileCustomIcon(const std::string& path, const platform::TIconImagePtr& image);
  // Gives the path the program's folder icon ("Brelvofolder.icns").
  static void SetFolderIcon(const std::string& path);
  // The local root of the active synchronised folder; empty without one.
  static std::string ActiveRoot();
};
