// The second start of the program in the Services entry's test: forwards
// the selection on its command line to the socket named first.
//   tray_test_child <socket> -actionMenu <paths...>
// Exit status 0 when the running program took the selection, 1 when not.
#include <QCoreApplication>
#include <string>
#include <vector>

#include "windows/qt/uServicesEntry.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  std::vector<std::string> args(argv + 2, argv + argc);
  auto selection = SelectionFromCommandLine(args);
  if (!selection) return 2;
  return ForwardSelection(argv[1], *selection) ? 0 : 1;
}
