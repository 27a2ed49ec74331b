// Texts of the "SelectFolderForm" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TSelectFolderFormTranslation;
// Provides the wordings of the folder selection window, some in two variants, one for uploading
// and one, with Sync in its name, for synchronizing. SelectFolderFormTexts() wraps them in a
// section for the SelectFolderForm member of TTranslation. The variants are separate rows, so a
// change of wording often has to be made in both.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Select Folders"}},
    {&S::LabelTitle, {"LabelTitle", "labelTitle", "Select the folders to synchronize"}},
    {&S::labelHint_,
     {"labelHint_", "labelHint_",
      "%s has scanned your computer and found media files in the folders, displayed in the left part of the window. %s recommends adding all media files to your account, but you can cancel addition of some of them."}},
    {&S::labelHintSync,
     {"labelHintSync", "labelHintSync",
      "Select the account folders that will be synchronized with this computer."}},
    {&S::LabelFolder, {"LabelFolder", "labelFolder", "Folder"}},
    {&S::RBUnchecked, {"RBUnchecked", "rBUnchecked", "Do not upload unchecked folders"}},
    {&S::rBUncheckedSync,
     {"rBUncheckedSync", "rBUncheckedSync", "Do not synchronize unchecked folders"}},
    {&S::LabelNoteTitle, {"LabelNoteTitle", "labelNoteTitle", "Note"}},
    {&S::LabelNote,
     {"LabelNote", "labelNote", "Checked folders will be uploaded to your account."}},
    {&S::labelNoteSync,
     {"labelNoteSync", "labelNoteSync", "Checked folders will be synchronized with your account."}},
    {&S::mess1,
     {"mess1", "mess1", "Folder synchronization list will be updated according to your changes."}},
};
}  // namespace

// labelHint_ holds two %s, each starting a sentence, so formatting it takes two arguments even if
// both are the same name.
const TTextSection& SelectFolderFormTexts() {
  // Both names are "SelectFolderForm" here, although the struct's name ends in "Translation";
  // adding the suffix would change the second name.
  static const TTextSectionOf<S> section("SelectFolderForm", "SelectFolderForm",
                                         &TTranslation::SelectFolderForm, kRows);
  return section;
}

TSelectFolderFormTranslation::TSelectFolderFormTranslation() = default;
TSelectFolderFormTranslation::~TSelectFolderFormTranslation() = default;
TSelectFolderFormTranslation::TSelectFolderFormTranslation(const TSelectFolderFormTranslation&) = default;
TSelectFolderFormTranslation& TSelectFolderFormTranslation::operator=(const TSelectFolderFormTranslation&) = default;
