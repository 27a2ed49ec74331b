// Texts of the "SiteFolderDialogFormTranslation" section: field, language-file key and English
// default.
#include "texts/uTextTables.h"

namespace {
using S = TTolvaneFolderDialogFormTranslation;
// Holds the wordings for choosing a destination folder and exposes them through
// SiteFolderDialogFormTexts(). The struct's name differs from the section's, so the alias S can't
// be guessed from the strings. Fields ending in 2 are separate texts for a second use of the
// window, such as picking where to upload.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Select folder"}},
    {&S::caption2, {"caption2", "caption2", "Select destination folder"}},
    {&S::Directory, {"Directory", "directory", "%s directory"}},
    {&S::folderLocation, {"folderLocation", "folderLocation", "Folder location"}},
    {&S::folderLocation2, {"folderLocation2", "folderLocation2", "Destination folder location"}},
    {&S::selectTolvaneDirectory,
     {"selectTolvaneDirectory", "selectTolvaneDirectory", "Select %s directory for synchronization",
      TEmptyMarker::Trimmed}},
    {&S::selectTolvaneDirectory2,
     {"selectTolvaneDirectory2", "selectTolvaneDirectory2", "Select %s directory where upload to",
      TEmptyMarker::Trimmed}},
    {&S::Folder, {"Folder", "folder", "Folder"}},
    {&S::selectWhereToPut,
     {"selectWhereToPut", "selectWhereToPut", "Select where to put the folder",
      TEmptyMarker::Trimmed}},
    {&S::selectWhereToPut2,
     {"selectWhereToPut2", "selectWhereToPut2", "Select where to put the files",
      TEmptyMarker::Trimmed}},
};
}  // namespace

// Three defaults, Directory and the two that begin "Select %s directory", take one argument. The
// four longer "Select" rows also pass TEmptyMarker::Trimmed, which has to be kept when their
// wording is edited.
const TTextSection& SiteFolderDialogFormTexts() {
  static const TTextSectionOf<S> section("SiteFolderDialogForm", "SiteFolderDialogFormTranslation",
                                         &TTranslation::SiteFolderDialogForm, kRows);
  return section;
}

TTolvaneFolderDialogFormTranslation::TTolvaneFolderDialogFormTranslation() = default;
TTolvaneFolderDialogFormTranslation::~TTolvaneFolderDialogFormTranslation() = default;
TTolvaneFolderDialogFormTranslation::TTolvaneFolderDialogFormTranslation(const TTolvaneFolderDialogFormTranslation&) = default;
// Assigns each member in turn, so fields added later are included.
TTolvaneFolderDialogFormTranslation& TTolvaneFolderDialogFormTranslation::operator=(const TTolvaneFolderDialogFormTranslation&) = default;
