// Texts of the "IEFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TIEFormTranslation;
// openingPage and done are the texts for a page being loaded and a finished one. The dots are part
// of the first, so code showing it should not add more.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Browser"}},
    {&S::Address, {"Address", "address", "Address"}},
    {&S::openingPage, {"openingPage", "openingPage", "Opening page..."}},
    {&S::done, {"done", "done", "Done"}},
    {&S::goToHint, {"goToHint", "goToHint", "Go to the address"}},
};
}  // namespace

const TTextSection& IEFormTexts() {
  // Initialization of a local static is thread-safe since C++11, so simultaneous first calls still
  // build one section.
  static const TTextSectionOf<S> section("IEForm", "IEFormTranslation", &TTranslation::IEForm,
                                         kRows);
  return section;
}

TIEFormTranslation::TIEFormTranslation() = default;
TIEFormTranslation::~TIEFormTranslation() = default;
TIEFormTranslation::TIEFormTranslation(const TIEFormTranslation&) = default;
TIEFormTranslation& TIEFormTranslation::operator=(const TIEFormTranslation&) = default;
