// Texts of the "ChangePasswordFormTranslation" section: field, language-file key and English
// default.
#include "texts/uTextTables.h"

namespace {
using S = TChangePasswordFormTranslation;
// Keys can't be derived from the field names. The first four rows repeat the field name exactly,
// while the four message rows use it in lower case, as with confMismatch and "confmismatch".
// Changing a key cuts the field off from language files that already use the old spelling.
const TTextRow<S> kRows[] = {
    {&S::formCaption, {"formCaption", "formCaption", "Change password"}},
    {&S::oldpsw, {"oldpsw", "oldpsw", "Current password"}},
    {&S::newpsw, {"newpsw", "newpsw", "New password"}},
    {&S::newpswConf, {"newpswConf", "newpswConf", "Confirm new password"}},
    {&S::confMismatch, {"confMismatch", "confmismatch", "Password confirmation mismatch"}},
    {&S::curMismatch, {"curMismatch", "curmismatch", "Invalid current password"}},
    {&S::newpswEmpty, {"newpswEmpty", "newpswempty", "New password is empty"}},
    {&S::pswChanged, {"pswChanged", "pswchanged", "Password was successfully changed"}},
};
}  // namespace

const TTextSection& ChangePasswordFormTexts() {
  static const TTextSectionOf<S> section("ChangePasswordForm", "ChangePasswordFormTranslation",
                                         &TTranslation::ChangePasswordForm, kRows);
  return section;
}

TChangePasswordFormTranslation::TChangePasswordFormTranslation() = default;
TChangePasswordFormTranslation::~TChangePasswordFormTranslation() = default;
// Copying goes member by member, so a field added to the struct is copied without an edit here. It
// still needs its own row in kRows to get a key and a default.
TChangePasswordFormTranslation::TChangePasswordFormTranslation(const TChangePasswordFormTranslation&) = default;
TChangePasswordFormTranslation& TChangePasswordFormTranslation::operator=(const TChangePasswordFormTranslation&) = default;
