// A stand-in of the application for the agent's tests.
//
// Each start writes "<dir>/run<n>.txt" (n from 1) with the words it was given,
// one a line, then ends as its words say:
//   -test_dir=<dir>        where the runs are recorded (required)
//   -crashes=<n>|all       the first n starts (or all) crash, later ones exit 0
//   -crash_by=abort|code   a crash is an abort signal (default) or exit status 3
//   -close_flag=<path>     writes the close flag there before ending
#include <sys/prctl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {
std::string Value(int argc, char** argv, const std::string& name) {
  const std::string prefix = name + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind(prefix, 0) == 0) return word.substr(prefix.size());
  }
  return {};
}
}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = Value(argc, argv, "-test_dir");
  if (dir.empty()) return 2;
  int run = 1;
  while (fs::exists(dir / ("run" + std::to_string(run) + ".txt"))) ++run;
  {
    std::ofstream out(dir / ("run" + std::to_string(run) + ".txt"));
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }

  const std::string flag = Value(argc, argv, "-close_flag");
  if (!flag.empty()) std::ofstream(flag) << "closed\n";

  const std::string crashes = Value(argc, argv, "-crashes");
  const bool crash = crashes == "all" || (!crashes.empty() && run <= std::stoi(crashes));
  if (!crash) return 0;
  if (Value(argc, argv, "-crash_by") == "code") return 3;
  // No core file for a crash on purpose.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  std::abort();
}
