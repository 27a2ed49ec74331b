// Texts of the "AboutFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TAboutFormTranslation;
const TTextRow<S> kRows[] = {
    {&S::Version, {"Version", "version", "Version"}},
    {&S::copyright_, {"copyright_", "copyright_", "Copyright © %s. All rights reserved."}},
    {&S::features, {"features", "features", "Features"}},
    {&S::blog, {"blog", "blog", "Blog"}},
    {&S::lGetGB_, {"lGetGB_", "lGetGB_", "Upgrade to get %d Gb"}},
};
}  // namespace

const TTextSection& AboutFormTexts() {
  // The local static is built on the first call and reused, so later calls return the same object.
  static const TTextSectionOf<S> section("AboutForm", "AboutFormTranslation",
                                         &TTranslation::AboutForm, kRows);
  return section;
}

TAboutFormTranslation::TAboutFormTranslation() = default;
TAboutFormTranslation::~TAboutFormTranslation() = default;
TAboutFormTranslation::TAboutFormTranslation(const TAboutFormTranslation&) = default;
TAboutFormTranslation& TAboutFormTranslation::operator=(const TAboutFormTranslation&) = default;
