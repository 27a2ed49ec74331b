// The one Qt application of the window tests, made on first use.
#pragma once

#include "windows/qt/QtApplication.h"

inline platform::qt::TQtApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test_windows";
  static char* argv[] = {name, nullptr};
  static auto* app = new platform::qt::TQtApplication(argc, argv);
  return *app;
}
