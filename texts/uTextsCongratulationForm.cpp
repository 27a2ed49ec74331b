// Texts of the "CongratulationFormTranslation" section: field, language-file key and English
// default.
#include "texts/uTextTables.h"

namespace {
using S = TCongratulationFormTranslation;
// Keys repeat the field names with their capitals, so the caption key is "Caption" here but
// "caption" in the CreateFolderForm table. Congratulation takes one string, placed just before the
// final full stop.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "Caption", "Congratulations"}},
    {&S::Congratulation,
     {"Congratulation", "Congratulation",
      "Congratulations! You've uploaded your first file to %s."}},
    {&S::AllowSearch,
     {"AllowSearch", "AllowSearch", "Allow others to find my public files by search"}},
};
}  // namespace

const TTextSection& CongratulationFormTexts() {
  // &TTranslation::CongratulationForm is a pointer to member and names no object, so a
  // TTranslation instance is needed before a field can be reached through it.
  static const TTextSectionOf<S> section("CongratulationForm", "CongratulationFormTranslation",
                                         &TTranslation::CongratulationForm, kRows);
  return section;
}

TCongratulationFormTranslation::TCongratulationFormTranslation() = default;
TCongratulationFormTranslation::~TCongratulationFormTranslation() = default;
TCongratulationFormTranslation::TCongratulationFormTranslation(const TCongratulationFormTranslation&) = default;
TCongratulationFormTranslation& TCongratulationFormTranslation::operator=(const TCongratulationFormTranslation&) = default;
