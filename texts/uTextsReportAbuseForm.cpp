// Texts of the "ReportAbuseFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TReportAbuseFormTranslation;
// Supplies the wordings of the abuse report window, bound by ReportAbuseFormTexts() to the
// matching member of TTranslation. The table can't be reached by name from other source files, so
// the accessor is the way in. Where a field starts with a capital, its key starts in lower case,
// as with Email and "email"; the other keys repeat the field name.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Report abuse"}},
    {&S::useFormToReport,
     {"useFormToReport", "useFormToReport",
      "Use this form to report inappropriate materials on %s"}},
    {&S::reportType, {"reportType", "reportType", "Report type"}},
    {&S::reportAbuse, {"reportAbuse", "reportAbuse", "Abuse"}},
    {&S::reportCopyright, {"reportCopyright", "reportCopyright", "Copyright infringement"}},
    {&S::linkToMaterial,
     {"linkToMaterial", "linkToMaterial",
      "Link to where the material you claim is infringed is located on the %s website"}},
    {&S::descriptionOfMaterial,
     {"descriptionOfMaterial", "descriptionOfMaterial", "Description of the material"}},
    {&S::iBelieve,
     {"iBelieve", "iBelieve",
      "I believe in good faith that the use of the material is not authorized"}},
    {&S::contactInfo, {"contactInfo", "contactInfo", "Contact information"}},
    {&S::Name, {"Name", "name", "Name"}},
    {&S::Email, {"Email", "email", "E-mail"}},
    {&S::Address, {"Address", "address", "Address"}},
    {&S::phone, {"phone", "phone", "Phone"}},
    {&S::reportAbuseButton, {"reportAbuseButton", "reportAbuseButton", "Send report"}},
};
}  // namespace

// Two defaults, useFormToReport and linkToMaterial, hold one %s each and need one argument when
// formatted. Similar names have different wordings: reportAbuse is "Abuse", while
// reportAbuseButton is "Send report".
const TTextSection& ReportAbuseFormTexts() {
  static const TTextSectionOf<S> section("ReportAbuseForm", "ReportAbuseFormTranslation",
                                         &TTranslation::ReportAbuseForm, kRows);
  return section;
}

TReportAbuseFormTranslation::TReportAbuseFormTranslation() = default;
TReportAbuseFormTranslation::~TReportAbuseFormTranslation() = default;
TReportAbuseFormTranslation::TReportAbuseFormTranslation(const TReportAbuseFormTranslation&) = default;
TReportAbuseFormTranslation& TReportAbuseFormTranslation::operator=(const TReportAbuseFormTranslation&) = default;
