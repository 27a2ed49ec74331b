// Custom icons of files and folders: the program's own store of them, and
// their publication to the file manager.
//
// The store is a folder (normally "CustomIcons" in the data folder). The
// custom icon of a path is the PNG file named by the lower-case hexadecimal
// SHA-1 of the path's bytes, exactly as given (case kept), with ".png":
// "<store>/<sha1 of path>.png". Paths that share an image share its bytes
// through hard links, so a tree of many files of one kind costs one image.
// Nothing is ever written into the user's files or their attributes, so a
// watcher of the user's folders sees no event of ours.
//
// Where the desktop's file-metadata service runs, the icon is also published
// as the file manager's custom icon of the path (the file metadata
// "metadata::custom-icon", holding the "file://" address of the store's
// file). A custom icon that the user set there (an address outside the store)
// is never replaced or removed. Without the service the store alone is used.
//
// Clearing a tree (the agent after an orderly end): for every path of the
// tree, delete "<store>/<sha1 of path>.png" and, when its "metadata::custom-
// icon" points into the store, unset it.
//
// Threading: every operation may be called from any thread; setting and
// removing run under one process-wide lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/IconImages.h"

namespace platform {

// The file manager's custom icon of a path (its address), where the desktop
// keeps one. The default publisher uses file metadata through GIO.
class ICustomIconPublisher {
 public:
  virtual ~ICustomIconPublisher() = default;
  // False when the desktop keeps no custom icons (no metadata service).
  virtual bool Available() = 0;
  // The address set as the path's custom icon; empty when none.
  virtual std::string Get(const std::string& path) = 0;
  virtual void Set(const std::string& path, const std::string& uri) = 0;
  virtual void Unset(const std::string& path) = 0;
};

class TCustomIconStore {
 public:
  TCustomIconStore();
  // Replaces the publisher (none: the default).
  void SetPublisher(std::shared_ptr<ICustomIconPublisher> publisher);

  // The store's folder; made on the first icon set. Empty: nothing is stored.
  void SetFolder(const std::string& folder);
  std::string Folder();
  // Makes the image the path's custom icon. The path itself is neither read
  // nor followed. False when the image has no PNG form or the store cannot
  // be written.
  bool Set(const std::string& path, const TIconImagePtr& image);
  // Removes the program's custom icon of the path, if any.
  void Remove(const std::string& path);
  // The store's file for the path (whether it exists or not); empty without
  // a folder.
  std::string EntryFile(const std::string& path);
  bool Has(const std::string& path);
  // Whether icons are also published to the file manager.
  bool Publishes();

 private:
  // An image already in the store, as one of its files, to link new paths to.
  struct TStored {
    std::weak_ptr<const TIconImage> Image;
    std::string File;
    unsigned long Inode = 0;
  };
  std::string EntryFileLocked(const std::string& path);
  bool WriteEntry(const std::string& target, const TIconImagePtr& image);
  // REQUIRES: FLock held.
  bool IsOurs(const std::string& uri) const;
  void Publish(const std::string& path, const std::string& entry);
  void Unpublish(const std::string& path);

  std::mutex FLock;
  std::string FFolder;                         // guarded by FLock
  std::map<const TIconImage*, TStored> FStored;  // guarded by FLock
  std::shared_ptr<ICustomIconPublisher> FPublisher;  // guarded by FLock
};

// The process's store.
TCustomIconStore& CustomIcons();

// The lower-case hexadecimal SHA-1 of the text's bytes.
std::string Sha1Hex(const std::string& text);

}  // namespace platform
