// Texts of the "RenameFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TRenameFormTranslation;
// Offers the rename window's two wordings as a section, built from kRows on the first call to
// RenameFormTexts().
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Rename"}},
    {&S::NewName, {"NewName", "newName", "New name"}},
};
}  // namespace

const TTextSection& RenameFormTexts() {
  // Caption appears in other sections with the same key "caption", so the section names passed
  // here are what tell this one apart.
  static const TTextSectionOf<S> section("RenameForm", "RenameFormTranslation",
                                         &TTranslation::RenameForm, kRows);
  return section;
}

TRenameFormTranslation::TRenameFormTranslation() = default;
TRenameFormTranslation::~TRenameFormTranslation() = default;
TRenameFormTranslation::TRenameFormTranslation(const TRenameFormTranslation&) = default;
TRenameFormTranslation& TRenameFormTranslation::operator=(const TRenameFormTranslation&) = default;
