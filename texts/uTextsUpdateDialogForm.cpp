// Texts of the "UpdateDialogFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TUpdateDialogFormTranslation;
// Five defaults hold one %s each: caption_, installToolbar_, setSearch_, setHomePage_ and
// youAgree_. A translation must keep it, or Load stays with the English text. The trailing
// underscore is part of the key, so a file element named caption is not read here. The youAgree_
// text ends in mid-sentence and needs something after it.
const TTextRow<S> kRows[] = {
    {&S::caption_, {"caption_", "caption_", "%s Update"}},
    {&S::installToolbar_,
     {"installToolbar_", "installToolbar_", "Install %s Toolbar for IE and Firefox"}},
    {&S::setSearch_, {"setSearch_", "setSearch_", "Set the %s web search as my default search"}},
    {&S::setHomePage_, {"setHomePage_", "setHomePage_", "Set the %s web search as my home page"}},
    {&S::youAgree_,
     {"youAgree_", "youAgree_",
      "If you opted to install the %s community toolbar, then you agree to the"}},
    {&S::eula, {"eula", "eula", "End User License Agreement"}},
    {&S::privacyPolicy, {"privacyPolicy", "privacyPolicy", "Privacy Policy"}},
    {&S::cbNotShowMessage,
     {"cbNotShowMessage", "cbNotShowMessage", "Do not show this message again"}},
};
}  // namespace

const TTextSection& UpdateDialogFormTexts() {
  // A file without the UpdateDialogFormTranslation element is still accepted; the rows then keep
  // their English defaults.
  static const TTextSectionOf<S> section("UpdateDialogForm", "UpdateDialogFormTranslation",
                                         &TTranslation::UpdateDialogForm, kRows);
  return section;
}

TUpdateDialogFormTranslation::TUpdateDialogFormTranslation() = default;
TUpdateDialogFormTranslation::~TUpdateDialogFormTranslation() = default;
TUpdateDialogFormTranslation::TUpdateDialogFormTranslation(const TUpdateDialogFormTranslation&) = default;
TUpdateDialogFormTranslation& TUpdateDialogFormTranslation::operator=(const TUpdateDialogFormTranslation&) = default;
