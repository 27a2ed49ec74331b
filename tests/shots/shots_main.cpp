// brelvo_screenshots [--out DIR] [window ...]
// Draws every registered window state (or those of the windows named) to
// DIR/<window>-<state>.png; DIR defaults to docs/screenshots. Ends with 1
// when a shot failed.
#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

#include "platform/MainThread.h"
#include "tests/shots/Shots.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string out = "docs/screenshots";
  std::set<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (arg == "--list") {
      for (const auto& s : RegisteredShots()) std::printf("%s-%s\n", s.Window.c_str(), s.State.c_str());
      return 0;
    } else
      wanted.insert(arg);
  }
  // As in the program: windows that hand work to the main thread run it here.
  platform::InitMainThread();
  QApplication app(argc, argv);
  QApplication::setFont(QFont("DejaVu Sans", 10));
  int failed = 0;
  for (const auto& shot : RegisteredShots()) {
    if (!wanted.empty() && !wanted.count(shot.Window)) continue;
    const std::string file = out + "/" + shot.Window + "-" + shot.State + ".png";
    try {
      shot.Render(file);
      std::printf("%s\n", file.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
