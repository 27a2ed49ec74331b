// Texts of the "CreateFolderFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TCreateFolderFormTranslation;
// Only Caption differs from its key, which starts with a small letter. The array has no written
// size, so a row can be added without updating a count.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Create folder"}},
    {&S::enterName, {"enterName", "enterName", "Enter folder name"}},
    {&S::shareFolder, {"shareFolder", "shareFolder", "Share this folder"}},
    {&S::doNotShare, {"doNotShare", "doNotShare", "Do not share"}},
};
}  // namespace

const TTextSection& CreateFolderFormTexts() {
  // kRows has static storage, so its rows exist for as long as the section can be used, whether
  // the section refers to them or copies them.
  static const TTextSectionOf<S> section("CreateFolderForm", "CreateFolderFormTranslation",
                                         &TTranslation::CreateFolderForm, kRows);
  return section;
}

TCreateFolderFormTranslation::TCreateFolderFormTranslation() = default;
TCreateFolderFormTranslation::~TCreateFolderFormTranslation() = default;
TCreateFolderFormTranslation::TCreateFolderFormTranslation(const TCreateFolderFormTranslation&) = default;
TCreateFolderFormTranslation& TCreateFolderFormTranslation::operator=(const TCreateFolderFormTranslation&) = default;
