#include "platform/Autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace platform {

namespace {

fs::path ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".config";
}

}  // namespace

std::string AutostartFile() { return (ConfigHome() / "autostart" / "Brelvo.desktop").string(); }

std::string QuoteDesktopExec(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A literal '%' would be read as a field code.
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

bool SetAutostart(bool enable, const std::string& executable) {
  const fs::path file = AutostartFile();
  std::error_code ec;
  if (!enable) {
    fs::remove(file, ec);
    return !ec;
  }
  fs::create_directories(file.parent_path(), ec);
  if (ec) return false;
  const fs::path tmp = file.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Brelvo\n"
        << "Exec=" << QuoteDesktopExec(executable) << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return false;
  }
  return true;
}

bool IsAutostartSet() {
  std::error_code ec;
  return fs::is_regular_file(AutostartFile(), ec);
}

}  // namespace platform
