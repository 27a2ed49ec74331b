// The badge database: any sequence of errors set and cleared on a small tree
// of paths. A path shows the error badge exactly while it holds an error of
// its own or one lies below it inside its synchronised folder.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "desktop/uOverlayIconCommon.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Near names on purpose: case, "%" and "_" and a shared prefix ("/r/ab").
const char* const kPaths[] = {"/r",       "/r/a",   "/r/a/b", "/r/a/b/f", "/r/a/c", "/r/A",
                              "/r/ab",    "/r/a%",  "/r/a_",  "/r/a/b/g", "/s",     "/s/x"};
constexpr size_t kPathCount = sizeof kPaths / sizeof kPaths[0];

bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool Badged(const std::string& path, const std::set<std::string>& errors) {
  if (errors.count(path)) return true;
  if (path != "/r" && !Below(path, "/r")) return false;  // marks stop at the folder's root
  for (const std::string& e : errors)
    if (Below(e, path)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static const std::string file = (fuzz::Scratch() / "overlay.db").string();
  static TFolderPath roots(file);
  static TStatusError errors(file);
  static const bool made = [] {
    roots.CreateDB();
    return true;
  }();
  (void)made;
  roots.ClearTable(TDBOverIcon::tlError);
  roots.ClearTable(TDBOverIcon::tlPath);
  roots.Add("/r");
  std::set<std::string> own;
  for (size_t i = 0; i < size; ++i) {
    const std::string path = kPaths[(data[i] >> 2) % kPathCount];
    switch (data[i] & 3) {
      case 0:
      case 1:
        errors.Add(path, "E" + std::to_string(i), false, nullptr);
        // Outside every folder only the path itself is marked.
        own.insert(path);
        break;
      case 2:
        errors.Delete(path, nullptr);
        own.erase(path);
        break;
      case 3:
        errors.DeleteDir(path, nullptr);
        break;
    }
    for (const char* p : kPaths)
      fuzz::Check(errors.IsPresent(p, TDBOverIcon::tlError) == Badged(p, own),
                  std::string("the error mark of ") + p + " after step " + std::to_string(i));
  }
  return 0;
}
