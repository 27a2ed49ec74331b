// Texts of the "ViewLogFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TViewLogFormTranslation;
// Caption, Close and Clear are read from lower-case keys, while doubleClickOnRecord has the same
// spelling in both places.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Session log"}},
    {&S::Close, {"Close", "close", "Close"}},
    {&S::Clear, {"Clear", "clear", "Clear"}},
    {&S::doubleClickOnRecord,
     {"doubleClickOnRecord", "doubleClickOnRecord", "Double-click a record to see its details"}},
};
}  // namespace

const TTextSection& ViewLogFormTexts() {
  // Save writes one child element for each row, in table order, so moving rows changes the order
  // in the file but not what Load reads.
  static const TTextSectionOf<S> section("ViewLogForm", "ViewLogFormTranslation",
                                         &TTranslation::ViewLogForm, kRows);
  return section;
}

TViewLogFormTranslation::TViewLogFormTranslation() = default;
TViewLogFormTranslation::~TViewLogFormTranslation() = default;
TViewLogFormTranslation::TViewLogFormTranslation(const TViewLogFormTranslation&) = default;
TViewLogFormTranslation& TViewLogFormTranslation::operator=(const TViewLogFormTranslation&) = default;
