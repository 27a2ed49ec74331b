// Pictures of the windows for people to look at (docs/screenshots/).
//
// Each window's shot file registers its main states with BRELVO_SHOT; the
// program `brelvo_screenshots` (run by scripts/screenshots) draws every one,
// or those whose window name is given, to <out>/<window>-<state>.png.
// A shot builds its window in the state it names, then hands the widget to
// SaveWidget. Runs on the main thread of a QApplication on the offscreen
// platform, with the pinned fonts.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

struct TShot {
  std::string Window;  // plain window name: "tray", "wizard", "tasks", ...
  std::string State;   // "idle", "error", "login", ...
  std::function<void(const std::string& file)> Render;  // file: full .png path
};

std::vector<TShot>& RegisteredShots();

struct TShotRegistrar {
  TShotRegistrar(const char* window, const char* state,
                 std::function<void(const std::string&)> render);
};

// Shows the widget, lets the event loop lay it out and paint, and writes
// it to `file`. Raises std::runtime_error when nothing could be written.
void SaveWidget(QWidget* widget, const std::string& file);

// Runs the event loop for about `ms` milliseconds (animations, timers).
void SettleEvents(int ms = 50);

#define BRELVO_SHOT_CAT2(a, b) a##b
#define BRELVO_SHOT_CAT(a, b) BRELVO_SHOT_CAT2(a, b)
// BRELVO_SHOT("tray", "idle") { ... build the window ...; SaveWidget(w, file); }
#define BRELVO_SHOT(window, state)                                                      \
  static void BRELVO_SHOT_CAT(BrelvoShot_, __LINE__)(const std::string& file);          \
  static const TShotRegistrar BRELVO_SHOT_CAT(BrelvoShotReg_, __LINE__)(                \
      window, state, &BRELVO_SHOT_CAT(BrelvoShot_, __LINE__));                          \
  static void BRELVO_SHOT_CAT(BrelvoShot_, __LINE__)([[maybe_unused]] const std::string& file)
