// The state files of earlier releases: the same bytes read as a folder's
// sync tasks, its transfers and the history. Whatever they hold, nothing
// taken from them names a place outside the synchronised folder (a transfer's
// incomplete file is deleted on failure).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "records/uSyncFolder.h"
#include "sync/uOldStateFiles.h"
#include "sync/uSyncHistory.h"

namespace fs = std::filesystem;

namespace {

bool Inside(const std::string& path, const std::string& base, bool orBase) {
  if (path.empty() || path[0] != '/') return false;
  for (const auto& part : fs::path(path))
    if (part == "..") return false;
  const std::string normal = fs::path(path).lexically_normal().string();
  if (normal == base) return orBase;
  return normal.size() > base.size() && normal.compare(0, base.size(), base) == 0 && normal[base.size()] == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  const std::string dir = fuzz::Scratch().string();
  for (const char* name : {"sync.stasks.100.xml", "sync.dtasks.100.xml", "shistory.xml"})
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
  TSyncFolder folder;
  folder.ID = 100;
  folder.Name = "Sync";
  folder.PCFolder = "/home/ann/Sync";
  auto stasks = LoadSTasksXML(folder, dir);
  if (stasks) {
    for (const auto& t : *stasks)
      fuzz::Check((t->id == folder.ID && !t->isFile && t->directory == "/home/ann") || Inside(t->directory, folder.PCFolder, true),
                  "a task outside the folder: " + t->directory);
    auto dtasks = LoadDTasksXML(folder, dir, *stasks);
    if (dtasks)
      for (const auto& d : *dtasks) {
        fuzz::Check(Inside(d->directory, folder.PCFolder, true), "a transfer outside the folder: " + d->directory);
        fuzz::Check(d->TempFile.empty() || Inside(d->TempFile, folder.PCFolder, false),
                    "an incomplete file outside the folder: " + d->TempFile);
      }
  }
  TSyncHistory history;
  LoadSyncHistoryXML(history, dir + "/shistory.xml");
  return 0;
}
