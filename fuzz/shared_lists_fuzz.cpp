// The desktop's shared lists: the favourites file and a login item's desktop
// entry as any bytes, then an item for a path put in and taken out again.
// An item added resolves to its own path, and taking it out gives back the
// favourites file byte for byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/SharedFileList.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same place: "a//b" and "a/b/" name what "a/b" names.
std::string Place(const std::string& path) {
  std::string p = fs::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

void WriteAll(const std::string& file, const std::string& text) {
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

void Bookmarks(const std::string& text, const std::string& path) {
  const std::string file = BookmarksFile();
  WriteAll(file, text);
  auto list = TSharedFileList::Create(TSharedFileListName::FavoriteItems);
  fuzz::Check(list && list->CopySnapshot(), "the favourites are not read");
  if (!list->InsertItemAtHead(path)) return;
  auto items = list->CopySnapshot();
  fuzz::Check(items && !items->empty(), "the favourites lost their new head");
  fuzz::Check(Place((*items)[0].Path) == Place(path), "the new favourite resolves to \"" + (*items)[0].Path + "\"");
  fuzz::Check(list->RemoveItem((*items)[0]), "the new favourite is not removed");
  fuzz::Check(ReadAll(file) == text, "the favourites changed beyond their own line");
}

void LoginItems(const std::string& entry, const std::string& path) {
  const fs::path dir = AutostartDir();
  fs::remove_all(dir);
  WriteAll((dir / "other.desktop").string(), entry);
  auto list = TSharedFileList::Create(TSharedFileListName::SessionLoginItems);
  fuzz::Check(list && list->CopySnapshot(), "the login items are not read");
  if (!list->InsertItemAtHead(path)) return;
  auto items = list->CopySnapshot();
  fuzz::Check(items.has_value(), "the login items are not read after the insert");
  bool found = false;
  for (const auto& item : *items)
    if (item.Ref != "other.desktop" && Place(item.Path) == Place(path)) found = true;
  fuzz::Check(found, "the new login item does not resolve to its path");
  fuzz::Check(ReadAll((dir / "other.desktop").string()) == entry, "another program's entry changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool home = [] {
    ::setenv("XDG_CONFIG_HOME", fuzz::Scratch().c_str(), 1);
    return true;
  }();
  (void)home;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // "<file text>\0<path>": the path of the item put in, made absolute.
  const size_t cut = input.find('\0');
  const std::string text = input.substr(0, cut);
  std::string path = cut == std::string::npos ? "/home/ann/Sync" : input.substr(cut + 1);
  if (path.find('\0') != std::string::npos) return 0;
  if (path.empty() || path[0] != '/') path = "/" + path;
  fuzz::Check(DesktopExecProgram(QuoteDesktopExec(path)) == path, "a quoted program reads back otherwise");
  Bookmarks(text, path);
  LoginItems(text, path);
  return 0;
}
