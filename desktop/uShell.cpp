#include "desktop/uShell.h"

#include <filesystem>

#include "desktop/uMacOverlayIcon.h"
#include "foundation/uLog.h"

namespace fs = std::filesystem;

std::string TShellIcon::DBFileName(const std::string& userDir) { return userDir + "/overlay.db"; }

TShellIcon::TShellIcon(const std::string& userDir, const TCreateOverlayIcon& create) {
  const std::string name = DBFileName(userDir);
  // The file is opened in WAL mode: its journal files go with it. A failed
  // deletion is not reported; the service's tables are emptied anyway.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    fs::remove(name + suffix, ec);
  }
  if (!create) return;
  try {
    ShareMem = create(name);
  } catch (...) {
    TLog::AddCurrentException("TShellIcon.Create");
  }
}

TShellIcon::~TShellIcon() {
  if (!ShareMem) return;
  try {
    ShareMem->SetActive(false);
  } catch (...) {
    TLog::AddCurrentException("TShellIcon.Destroy");
  }
  try {
    ShareMem.reset();
  } catch (...) {
    TLog::AddCurrentException("TShellIcon.Destroy", "SafeFreeAndNilIntf [ShareMem]");
  }
}
