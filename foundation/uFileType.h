// File kinds: the description, icon numbers, tray picture and media class of
// a file, found from its extension.
//
// One global table is built when the main controller starts and freed at
// termination. It does not change once built, so any thread may read it
// without a lock; FileTypes() hands out a shared reference that keeps the
// table alive while it is used.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Media class; the order is the order of the search arrays.
enum TFileGlobalType : int { fgtNone = 0, fgtAudio = 1, fgtVideo = 2, fgtPhoto = 3 };

struct TFileType {
  std::string description;  // the kind's name for the user (catalogue text)
  std::string ext;          // ".jpg" (lower case), a special kind's name, or empty
  int32_t idIconPlay = -1;  // "play" overlay icon, -1 for none
  int32_t idIcon32 = 4;
  int32_t idIcon16 = 4;
  TFileGlobalType globalType = fgtNone;
  uint8_t TrayFileIcon = 0;  // index into TrayFileIconNames()
};

constexpr size_t TrayFileIconCount = 31;
// "Unknown.png", "folder.png", … the pictures of the status-bar menu.
const std::array<const char*, TrayFileIconCount>& TrayFileIconNames();
// The picture name of a kind ("Unknown.png" for a number out of range).
std::string TrayFileIconName(uint8_t index);

// Per media class, 37 buckets by the extension's first character: 0 for any
// other character, 1–10 for "0"–"9", 11–36 for "a"–"z". Each bucket holds
// ".ext:" entries one after the other, so a caller tests an extension with one
// search for "." + ext + ":".
constexpr size_t SearchExtBuckets = 37;
using TSearchExts = std::array<std::array<std::string, SearchExtBuckets>, 4>;

class TFileTypesList {
 public:
  // Builds every kind (descriptions from the catalogue in use) and the index.
  TFileTypesList();
  TFileTypesList(const TFileTypesList&) = delete;
  TFileTypesList& operator=(const TFileTypesList&) = delete;

  // The kind of an extension (".JPG" finds ".jpg") or special name
  // ("folder"); kind 0 for anything unknown. Never fails.
  const TFileType& GetTypeByExt(const std::string& ext) const;
  // Resets the arrays to empty texts and adds every media kind.
  void GetAllTypes(TSearchExts& searchExts) const;

  const std::vector<std::unique_ptr<TFileType>>& Types() const { return FTypes; }

  // Adds ".ext:" to its bucket of the array of `mediaClass`; nothing for a
  // text shorter than two characters or not beginning with ".".
  static void AddNewExt(const std::string& ext, TFileGlobalType mediaClass,
                        TSearchExts& searchExts);

 private:
  void UpdateTypesByExt();

  std::vector<std::unique_ptr<TFileType>> FTypes;
  // Case-folded ext -> kind.
  std::map<std::string, const TFileType*> FTypesByExt;
};

// The global table; null before CreateFileTypes and after FreeFileTypes.
std::shared_ptr<const TFileTypesList> FileTypes();
void CreateFileTypes();
void FreeFileTypes();
