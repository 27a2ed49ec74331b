// Texts of the "DTaskPropertiesFormTranslation" section: field, language-file key and English
// default.
#include "texts/uTextTables.h"

namespace {
using S = TDTaskPropertiesFormTranslation;
// Fields that start with a capital have keys that start with a small letter, and URL becomes "url"
// as a whole. errorText is the label "Error" and noErrors the text for the case without one, so
// they are separate rows and not two forms of one string.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Download task properties"}},
    {&S::URL, {"URL", "url", "URL"}},
    {&S::Directory, {"Directory", "directory", "Directory"}},
    {&S::splitFile, {"splitFile", "splitFile", "Split file into parts"}},
    {&S::partsSimultaneous,
     {"partsSimultaneous", "partsSimultaneous", "Parts downloaded simultaneously"}},
    {&S::errorText, {"errorText", "errorText", "Error"}},
    {&S::noErrors, {"noErrors", "noErrors", "No errors"}},
    {&S::Destination, {"Destination", "destination", "Destination"}},
};
}  // namespace

// The return type is the common TTextSection, which hides the struct type from callers, so
// sections for different structs can be handled by the same code.
const TTextSection& DTaskPropertiesFormTexts() {
  static const TTextSectionOf<S> section("DTaskPropertiesForm", "DTaskPropertiesFormTranslation",
                                         &TTranslation::DTaskPropertiesForm, kRows);
  return section;
}

TDTaskPropertiesFormTranslation::TDTaskPropertiesFormTranslation() = default;
TDTaskPropertiesFormTranslation::~TDTaskPropertiesFormTranslation() = default;
TDTaskPropertiesFormTranslation::TDTaskPropertiesFormTranslation(const TDTaskPropertiesFormTranslation&) = default;
TDTaskPropertiesFormTranslation& TDTaskPropertiesFormTranslation::operator=(const TDTaskPropertiesFormTranslation&) = default;
