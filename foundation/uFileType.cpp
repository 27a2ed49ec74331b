/*
 * Turns a constant table of file kinds into a searchable list and publishes it for the whole
 * program. Building the list copies each row into an object of its own, reads its description from
 * the current translation and then indexes the objects by case-folded extension. Lookups fall back
 * to the first row, and the media kinds can also be exported as search strings grouped by class
 * and first character. CreateFileTypes must run before FileTypes returns a list, and readers share
 * ownership of it, so it can be replaced or released while in use.
 */
#include "foundation/uFileType.h"

#include <atomic>

#include "foundation/uLog.h"
#include "foundation/uUtf8.h"
#include "texts/uTranslation.h"

namespace {

// One row of the constant table, copied field by field into a TFileType when the list is built.
struct TKindRow {
  const char* ext;
  // A pointer to member rather than a text: the row says which catalogue entry to read, and the
  // words are fetched when a list is constructed.
  std::string TCommonTranslation::*description;
  int32_t idIconPlay, idIcon32, idIcon16;
  TFileGlobalType globalType;
  uint8_t trayFileIcon;
};

// Row 0 is the fall-back kind; rows 1–4 are the folder pictures, 5–7 the
// generic file pictures. ".tif"/".tiff" show "font.png" and ".ini" shows
// "dll.png" on purpose: the menu has always drawn them so.
const TKindRow kKinds[] = {
    {"", &TCommonTranslation::file1, -1, 4, 4, fgtNone, 0},
    {"folder", &TCommonTranslation::file1, -1, 0, 0, fgtNone, 1},
    {"shared_folder", &TCommonTranslation::file1, -1, 1, 1, fgtNone, 1},
    {"openfoldersharedicon", &TCommonTranslation::file1, -1, 1, 2, fgtNone, 1},
    {"root", &TCommonTranslation::file1, -1, 1, 3, fgtNone, 1},
    {"file", &TCommonTranslation::file1, -1, 4, 4, fgtNone, 0},
    {"file_public", &TCommonTranslation::file1, -1, 4, 5, fgtNone, 0},
    {"generic", &TCommonTranslation::file1, -1, 5, 6, fgtNone, 0},
    {".3gp", &TCommonTranslation::file1, -1, 6, 20, fgtVideo, 29},
    {".avi", &TCommonTranslation::videoClip, -1, 7, 7, fgtVideo, 29},
    {".bmp", &TCommonTranslation::windowsBitmap, 69, 9, 8, fgtPhoto, 20},
    {".doc", &TCommonTranslation::document, -1, 11, 9, fgtNone, 7},
    {".docx", &TCommonTranslation::document, -1, 12, 9, fgtNone, 7},
    {".eml", &TCommonTranslation::file1, -1, 13, 10, fgtNone, 0},
    {".exe", &TCommonTranslation::program1, -1, 14, 11, fgtNone, 8},
    {".fla", &TCommonTranslation::file1, -1, 15, 12, fgtNone, 9},
    {".flv", &TCommonTranslation::file1, -1, 16, 12, fgtNone, 9},
    {".gif", &TCommonTranslation::gifImage, 69, 17, 13, fgtPhoto, 20},
    {".htm", &TCommonTranslation::htmlFile, -1, 18, 14, fgtNone, 11},
    {".html", &TCommonTranslation::htmlFile, -1, 19, 15, fgtNone, 11},
    {".ini", &TCommonTranslation::iniFile, -1, 20, 16, fgtNone, 6},
    {".jpeg", &TCommonTranslation::jpegImage, 69, 21, 17, fgtPhoto, 20},
    {".jpg", &TCommonTranslation::jpegImage, 69, 22, 17, fgtPhoto, 20},
    {".m4a", &TCommonTranslation::file1, -1, 23, 4, fgtNone, 17},
    {".mdb", &TCommonTranslation::file1, -1, 24, 18, fgtNone, 15},
    {".mid", &TCommonTranslation::file1, -1, 25, 19, fgtNone, 17},
    {".midi", &TCommonTranslation::file1, -1, 26, 19, fgtNone, 17},
    {".mov", &TCommonTranslation::file1, -1, 27, 20, fgtVideo, 29},
    {".mp3", &TCommonTranslation::mpegAudioStream, 68, 28, 21, fgtAudio, 17},
    {".mpeg", &TCommonTranslation::mpegMovie, -1, 29, 22, fgtVideo, 29},
    {".mpg", &TCommonTranslation::mpegVideoFile, -1, 30, 23, fgtVideo, 29},
    {".nfo", &TCommonTranslation::file1, -1, 31, 24, fgtNone, 26},
    {".ogg", &TCommonTranslation::file1, -1, 32, 25, fgtVideo, 29},
    {".pdf", &TCommonTranslation::file1, -1, 33, 26, fgtNone, 18},
    {".png", &TCommonTranslation::file1, 69, 34, 27, fgtPhoto, 20},
    {".pps", &TCommonTranslation::file1, -1, 35, 28, fgtNone, 22},
    {".ppsx", &TCommonTranslation::file1, -1, 36, 28, fgtNone, 22},
    {".ppt", &TCommonTranslation::file1, -1, 37, 29, fgtNone, 22},
    {".pptx", &TCommonTranslation::file1, -1, 38, 29, fgtNone, 22},
    {".psd", &TCommonTranslation::file1, -1, 39, 30, fgtNone, 19},
    {".ra", &TCommonTranslation::file1, -1, 40, 31, fgtNone, 17},
    {".ram", &TCommonTranslation::file1, -1, 41, 32, fgtNone, 17},
    {".rar", &TCommonTranslation::file1, -1, 42, 33, fgtNone, 4},
    {".rm", &TCommonTranslation::file1, -1, 43, 34, fgtNone, 29},
    {".rmvb", &TCommonTranslation::file1, -1, 44, 35, fgtNone, 29},
    {".rtf", &TCommonTranslation::richTextFormat, -1, 45, 36, fgtNone, 7},
    {".swf", &TCommonTranslation::shockwaveFlash, -1, 46, 37, fgtNone, 9},
    {".tar", &TCommonTranslation::file1, -1, 47, 4, fgtNone, 4},
    {".tif", &TCommonTranslation::file1, -1, 48, 38, fgtPhoto, 10},
    {".tiff", &TCommonTranslation::file1, -1, 49, 39, fgtPhoto, 10},
    {".txt", &TCommonTranslation::textFile, -1, 50, 40, fgtNone, 26},
    {".wav", &TCommonTranslation::waveSoundFormat, -1, 51, 41, fgtAudio, 17},
    {".wma", &TCommonTranslation::audioVideoFile, -1, 52, 42, fgtAudio, 17},
    {".wmv", &TCommonTranslation::mediaVideoFile, -1, 53, 43, fgtVideo, 29},
    {".xls", &TCommonTranslation::file1, -1, 54, 44, fgtNone, 25},
    {".xlsx", &TCommonTranslation::file1, -1, 55, 44, fgtNone, 25},
    {".zip", &TCommonTranslation::zipFile, -1, 56, 45, fgtNone, 4},
};

// The position is the number kept in trayFileIcon: ".pdf" has 18, which is "pdf.png". Inserting a
// name in the middle would shift the pictures of all later kinds, so the rows of kKinds would have
// to be renumbered too.
const std::array<const char*, TrayFileIconCount> kTrayIcons = {
    "Unknown.png",   "folder.png",    "android.png",     "apple.png",      "archive.png",
    "blackberry.png", "dll.png",      "doc.png",         "exe.png",        "flash.png",
    "font.png",      "html.png",      "illustrator.png", "indesign.png",   "java.png",
    "mdb.png",       "mobilesis.png", "music.png",       "pdf.png",        "photoshop.png",
    "pictures.png",  "playlist.png",  "powerpoint.png",  "raw.png",        "subtitles.png",
    "table.png",     "text.png",      "torrent.png",     "vector.png",     "video.png",
    "virtualCD.png",
};

// Swapped as a whole; a reader that has loaded the pointer keeps its list alive even after the
// global one changes.
std::atomic<std::shared_ptr<const TFileTypesList>> GFileTypes;

}  // namespace

const std::array<const char*, TrayFileIconCount>& TrayFileIconNames() { return kTrayIcons; }

// An index past the end gives the first picture, "Unknown.png"; the unsigned type rules out
// negative values.
std::string TrayFileIconName(uint8_t index) {
  return index < TrayFileIconCount ? kTrayIcons[index] : kTrayIcons[0];
}

TFileTypesList::TFileTypesList() {
  // One snapshot is held for the whole loop, so all descriptions come from the same catalogue.
  auto t = Translation();
  for (const auto& row : kKinds) {
    auto kind = std::make_unique<TFileType>();
    kind->ext = row.ext;
    kind->description = t->Common.*row.description;
    kind->idIconPlay = row.idIconPlay;
    kind->idIcon32 = row.idIcon32;
    kind->idIcon16 = row.idIcon16;
    kind->globalType = row.globalType;
    kind->TrayFileIcon = row.trayFileIcon;
    // Each kind lives in its own allocation, so its address stays the same while FTypes grows; the
    // extension index relies on that.
    FTypes.push_back(std::move(kind));
  }
  // Must follow the loop, since the index is built from the finished FTypes.
  UpdateTypesByExt();
}

// Rebuilds the index from scratch. It stores plain pointers into FTypes, which remains the owner,
// so it has to be run again whenever kinds are added or removed.
void TFileTypesList::UpdateTypesByExt() {
  // emplace does not overwrite an existing entry, so old pointers would survive without this.
  FTypesByExt.clear();
  for (const auto& kind : FTypes) FTypesByExt.emplace(Utf8CaseFold(kind->ext), kind.get());
}

// The text is lowered and folded before the search, so ".JPG" finds the ".jpg" row. The dot is
// part of the key: "jpg" matches nothing and yields the fall-back kind. The returned reference
// points into this list, so the caller must keep the list alive while using it.
const TFileType& TFileTypesList::GetTypeByExt(const std::string& ext) const {
  try {
    auto it = FTypesByExt.find(Utf8CaseFold(Utf8LowerCase(ext)));
    if (it != FTypesByExt.end()) return *it->second;
  } catch (...) {
    TLog::AddCurrentException("TFileTypesList.GetTypeByExt");
  }
  // Serves both an unknown extension and a logged failure; the constructor has put row 0 of the
  // table at the front.
  return *FTypes.front();
}

// Appends one extension to the string for its media class and first character, so that a search
// needs to scan just one short string.
void TFileTypesList::AddNewExt(const std::string& ext, TFileGlobalType mediaClass,
                               TSearchExts& searchExts) {
  // The character after the dot is read below, so a lone "." or a name without a dot, such as
  // "folder", is ignored.
  if (ext.size() < 2 || ext[0] != '.') return;
  std::string lower = Utf8LowerCase(ext);
  char c = lower[1];
  // Bucket 0 takes other characters, 1 to 10 the digits and 11 to 36 the letters: ".3gp" goes to 1
  // + 3 = 4 and ".mp3" to 11 + 12 = 23.
  size_t bucket = 0;
  if (c >= '0' && c <= '9') bucket = 1 + static_cast<size_t>(c - '0');
  else if (c >= 'a' && c <= 'z') bucket = 11 + static_cast<size_t>(c - 'a');
  // The colon ends each entry, so the video string in bucket 23 becomes ".mov:.mpeg:.mpg:". The
  // class value is used directly as an array index and must stay within TSearchExts.
  searchExts[static_cast<size_t>(mediaClass)][bucket] += lower + ":";
}

void TFileTypesList::GetAllTypes(TSearchExts& searchExts) const {
  // AddNewExt only appends, so a reused array would otherwise collect its entries twice.
  for (auto& bucketList : searchExts) bucketList.fill(std::string());
  for (const auto& kind : FTypes)
    if (kind->globalType != fgtNone) AddNewExt(kind->ext, kind->globalType, searchExts);
}

// Returns null before CreateFileTypes and after FreeFileTypes. Keep the returned pointer for as
// long as a kind from the list is in use.
std::shared_ptr<const TFileTypesList> FileTypes() { return GFileTypes.load(); }

// The new list is complete before it is stored, so readers see either the old one or the new one,
// and an exception while building leaves the old one in place. Calling it again picks up the
// current translation.
void CreateFileTypes() { GFileTypes.store(std::make_shared<const TFileTypesList>()); }

// Gives up the global reference only; the list is destroyed once the last reader has let go of it.
void FreeFileTypes() { GFileTypes.store(nullptr); }
