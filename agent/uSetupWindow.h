// Setup mode with its install window.
#pragma once

#include <iosfwd>

class TAppLauncher;

// When a display can be used, shows the install progress window, runs the
// launcher's installation from it and returns true once the window's event
// loop has ended. False, with nothing done, when there is no display.
bool RunInstallWindow(TAppLauncher& launcher, std::ostream& out);
