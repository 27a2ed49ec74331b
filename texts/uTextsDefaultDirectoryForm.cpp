// Texts of the "DefaultDirectoryFormTranslation" section: field, language-file key and English
// default.
#include "texts/uTextTables.h"

namespace {
using S = TDefaultDirectoryFormTranslation;
// The compiler checks the member pointer in a row but not the name string beside it, so renaming a
// field means editing both by hand.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Default directory"}},
    {&S::SelectDirectory, {"SelectDirectory", "selectDirectory", "Select the default directory"}},
};
}  // namespace

const TTextSection& DefaultDirectoryFormTexts() {
  static const TTextSectionOf<S> section("DefaultDirectoryForm", "DefaultDirectoryFormTranslation",
                                         &TTranslation::DefaultDirectoryForm, kRows);
  return section;
}

TDefaultDirectoryFormTranslation::TDefaultDirectoryFormTranslation() = default;
TDefaultDirectoryFormTranslation::~TDefaultDirectoryFormTranslation() = default;
// User-declared copy operations keep the compiler from adding move operations implicitly, so
// without declared ones a move from a temporary copies the fields.
TDefaultDirectoryFormTranslation::TDefaultDirectoryFormTranslation(const TDefaultDirectoryFormTranslation&) = default;
TDefaultDirectoryFormTranslation& TDefaultDirectoryFormTranslation::operator=(const TDefaultDirectoryFormTranslation&) = default;
