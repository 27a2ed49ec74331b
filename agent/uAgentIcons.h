// The agent's own reader of the application's custom-icon store, to clear the
// program's icons of a folder tree after the application has ended.
//
// The store's layout (the application writes it): a folder, "CustomIcons" in
// the data folder, where the custom icon of a path is the PNG file
// "<lower-case hexadecimal SHA-1 of the path's bytes>.png". Where the
// desktop's file-metadata service runs, the application also sets the
// path's "metadata::custom-icon" to the "file://" address of that file. An
// address outside the store is a custom icon the user chose: it is never
// touched.
//
// Threading: one object, used from one thread.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

namespace agent {

// The file manager's custom icon of a path (its address).
class IIconMetadata {
 public:
  virtual ~IIconMetadata() = default;
  virtual bool Available() = 0;
  virtual std::string Get(const std::string& path) = 0;
  virtual void Set(const std::string& path, const std::string& uri) = 0;
  virtual void Unset(const std::string& path) = 0;
};

// The desktop's file metadata, where the program was built with it; else a
// metadata that is never available.
std::shared_ptr<IIconMetadata> DesktopIconMetadata();

class TAgentIconStore {
 public:
  TAgentIconStore(const std::string& folder, std::shared_ptr<IIconMetadata> metadata);

  // "<store>/<sha1 of path>.png".
  std::string EntryFile(const std::string& path) const;
  // Removes the program's icon of the path: the store's file and, when it
  // points into the store, the path's metadata.
  void Remove(const std::string& path);
  // Makes the PNG bytes the path's icon, unless the user chose one of their
  // own. False when the store cannot be written.
  bool SetPng(const std::string& path, const std::string& png);

 private:
  bool IsOurs(const std::string& uri) const;

  std::string FFolder;
  std::shared_ptr<IIconMetadata> FMetadata;
};

// The lower-case hexadecimal SHA-1 of the text's bytes.
std::string Sha1Hex(const std::string& text);
// "file://" and the absolute path, with every byte other than letters,
// digits and "/-_.~" written as "%XX".
std::string FileUri(const std::string& path);
// The largest PNG picture held in an icon file ("icns"); empty when it has
// none.
std::string LargestPngOfIcns(const std::string& bytes);

// Clears the icons of the tree at `folder`: the folder itself, its files
// (hidden ones too), then its sub-folders, each of which is walked in turn.
// Links are not followed. A relative path, or one beginning with ".", is
// not walked. A level that fails is written to `out` with the prefix
// "TOverIcon.ResetShellDirItems: "; the walk goes on with the next folder.
// When `syncFolder` is met, it gets `folderPng` (when not empty) as its
// icon after its own is removed.
void ClearTreeIcons(TAgentIconStore& store, const std::string& folder, const std::string& syncFolder,
                    const std::string& folderPng, std::ostream& out);

}  // namespace agent
