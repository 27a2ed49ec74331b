// Named lists that the desktop shares between programs, in the shape that the
// start-at-login and favourites code expects: open a list, take a snapshot of
// its items (each resolving to a local path, or not), insert an item at the
// head, remove one item.
//
// Session login items: the freedesktop.org autostart folder
// "<config>/autostart", one desktop entry file per item. An item resolves to
// the program of its Exec line; an entry marked "Hidden=true" does not
// resolve (the desktop treats it as removed). A folder has no order: the
// snapshot lists the entries by file name, and an inserted entry is simply
// added.
// Favourites: the GTK bookmarks file "<config>/gtk-3.0/bookmarks", one
// address per line (a label may follow after a blank), the first line the
// head of the list. An item resolves when its address is a "file://" one.
//
// A change touches only its own item: an insert writes a new entry file under
// a name nobody uses yet (never over another program's entry) or puts one
// line before the others; a removal deletes that entry file or that one line.
// Every other byte stays as the user left it. Files are replaced whole through
// a synced temporary file and a rename.
//
// Threading: a list object belongs to one thread at a time. Two programs
// changing the same list at the same moment are not coordinated (the last
// rename wins).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class TSharedFileListName { SessionLoginItems, FavoriteItems };

struct TSharedFileListItem {
  // What names the item in its list: the entry's file name, or the line.
  std::string Ref;
  // Its place in the snapshot, from 0.
  size_t Index = 0;
  // The local path it resolves to; empty when it does not resolve.
  std::string Path;
};

class TSharedFileList {
 public:
  // The list of that name; none when it cannot be had.
  static std::unique_ptr<TSharedFileList> Create(TSharedFileListName name);

  virtual ~TSharedFileList() = default;
  TSharedFileList(const TSharedFileList&) = delete;
  TSharedFileList& operator=(const TSharedFileList&) = delete;

  // The items in list order; a list that does not exist yet is empty. None
  // when the list cannot be read.
  virtual std::optional<std::vector<TSharedFileListItem>> CopySnapshot() = 0;
  // Adds an item for `path` at the head; false when it could not be added
  // (a list that cannot be read is never written).
  virtual bool InsertItemAtHead(const std::string& path) = 0;
  // Removes the item a snapshot gave; false when it could not be removed.
  virtual bool RemoveItem(const TSharedFileListItem& item) = 0;

 protected:
  TSharedFileList() = default;
};

// The folder of the session login items and the favourites file.
std::string AutostartDir();
std::string BookmarksFile();

// A program's path as one field of a desktop entry's Exec line: quoted, with
// '"', '`', '$' and '\' escaped and '%' doubled, so that no part of the path
// is read as a field code or a second argument.
std::string QuoteDesktopExec(const std::string& path);
// The reverse: the program an Exec line starts (its first field, unquoted);
// empty when there is none.
std::string DesktopExecProgram(const std::string& exec);

}  // namespace platform
