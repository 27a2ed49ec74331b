// TDesktop: the global state of the running application.
//
// Reached through the accessor Desktop() (foundation/uObjects.h), which
// raises the silent exit exception once the object is gone.
//
// Threading: the flags are atomics read from any thread; the paths and
// settings are set at start-up and sign-in, before the workers that read them.
#pragma once

#include <atomic>
#include <string>

#include "foundation/uDateTime.h"

struct TMyPath {
  std::string userDir;    // the data folder, "<home>/.Brelvo"
  std::string myUserDir;  // the signed-in account's data folder
};

class TDesktop {
 public:
  TDesktop();
  TDesktop(const TDesktop&) = delete;
  TDesktop& operator=(const TDesktop&) = delete;

  // Set once when the program starts to stop.
  std::atomic<bool> stopProcess{false};

  bool loggedIn() const { return FLoggedIn.load(); }
  void SetLoggedIn(bool value) { FLoggedIn.store(value); }

  // The application's fixed formats: "dd.MM.yyyy", "h:mm:ss", "." and ":".
  TFormatSettings FormatSettings;
  TMyPath Path;
  // The service's current downtime message, the status text of asDowntime.
  std::string DowntimeMessage;

 private:
  std::atomic<bool> FLoggedIn{false};
};
