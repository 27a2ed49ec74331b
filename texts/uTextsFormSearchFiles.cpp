// Texts of the "FormSearchFiles" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TFormSearchFilesTranslation;
// LabelNote has two %s placeholders, both standing for the directory name, so it needs the
// argument twice. Its $NEW_LINE$ token means nothing to C++ and stays in the string as ordinary
// characters until other code replaces it; a translation should keep the token whole. LabelTitle
// takes one string at the very start of the sentence.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "Caption", "Search for media files"}},
    {&S::LabelTitle,
     {"LabelTitle", "LabelTitle", "%s is ready to run the search of media files on your computer"}},
    {&S::LabelTotal, {"LabelTotal", "LabelTotal", "Search the whole computer"}},
    {&S::LabelCustom, {"LabelCustom", "LabelCustom", "Search selected folders only"}},
    {&S::CB_Total, {"CB_Total", "CB_Total", "Total search"}},
    {&S::CB_Custom, {"CB_Custom", "CB_Custom", "Custom search"}},
    {&S::LabelDesc, {"LabelDesc", "LabelDesc", "The search may take several minutes."}},
    {&S::LabelFolder, {"LabelFolder", "LabelFolder", "Folder"}},
    {&S::RBUnchecked, {"RBUnchecked", "RBUnchecked", "Do not link unchecked folders"}},
    {&S::RBChecked, {"RBChecked", "RBChecked", "Link checked folders only"}},
    {&S::LabelHint,
     {"LabelHint", "LabelHint",
      "%s has scanned your computer and found folders with almost 100% media content. We recommend you to add them to your web-account, but you can cancel their synchronization, if you wish."}},
    {&S::LabelNote,
     {"LabelNote", "LabelNote",
      "Every selected media folder will be linked to your account by adding its shortcut to %s directory in My Photo, My Music, My Video subfolders accordingly. The folders containing different types of media files will be added to a Media subfolder.$NEW_LINE$You'll be able to stop synchronization anytime simply by removing the corresponding shortcut from the %s directory."}},
    {&S::LabelNoteTitle, {"LabelNoteTitle", "LabelNoteTitle", "Note"}},
    {&S::ButtonContinue, {"ButtonContinue", "ButtonContinue", "Continue"}},
};
}  // namespace

// The CB_ rows and the Label rows for the same choice are separate texts: CB_Total is the short
// "Total search" and LabelTotal the longer "Search the whole computer". Changing one leaves the
// other as it was.
const TTextSection& FormSearchFilesTexts() {
  // Member name and section name are the same string here, with no "Translation" ending, although
  // the struct type does carry one.
  static const TTextSectionOf<S> section("FormSearchFiles", "FormSearchFiles",
                                         &TTranslation::FormSearchFiles, kRows);
  return section;
}

TFormSearchFilesTranslation::TFormSearchFilesTranslation() = default;
TFormSearchFilesTranslation::~TFormSearchFilesTranslation() = default;
TFormSearchFilesTranslation::TFormSearchFilesTranslation(const TFormSearchFilesTranslation&) = default;
TFormSearchFilesTranslation& TFormSearchFilesTranslation::operator=(const TFormSearchFilesTranslation&) = default;
