// Texts of the "SendEmailFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TSendEmailFormTranslation;
// Lists the labels of the e-mail window and returns them as one section from SendEmailFormTexts(),
// tied to the SendEmailForm member of TTranslation.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Send e-mail"}},
    {&S::from, {"from", "from", "From"}},
    {&S::toField, {"toField", "toField", "To"}},
    {&S::cc, {"cc", "cc", "Cc"}},
    {&S::bcc, {"bcc", "bcc", "Bcc"}},
    {&S::subject, {"subject", "subject", "Subject"}},
    {&S::Send, {"Send", "send", "Send"}},
};
}  // namespace

// The key of toField is "toField", though its wording is just "To"; Caption and Send have keys
// with a lower-case first letter.
const TTextSection& SendEmailFormTexts() {
  static const TTextSectionOf<S> section("SendEmailForm", "SendEmailFormTranslation",
                                         &TTranslation::SendEmailForm, kRows);
  return section;
}

// Initializes the members without reading kRows.
TSendEmailFormTranslation::TSendEmailFormTranslation() = default;
TSendEmailFormTranslation::~TSendEmailFormTranslation() = default;
TSendEmailFormTranslation::TSendEmailFormTranslation(const TSendEmailFormTranslation&) = default;
TSendEmailFormTranslation& TSendEmailFormTranslation::operator=(const TSendEmailFormTranslation&) = default;
