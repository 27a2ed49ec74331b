// Texts of the "ServerMessagesTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TServerMessagesTranslation;
// Supplies wordings for replies about login, registration and downtime, and ServerMessagesTexts()
// serves them as one section. DowntimeMessageDef has a null key, so code that walks these rows
// must test the key before using it as a string. Its product name is written out, with no %s to
// fill.
const TTextRow<S> kRows[] = {
    {&S::specifyEmailAsLogin,
     {"specifyEmailAsLogin", "specifyEmailAsLogin", "You should specify email as your login"}},
    {&S::userExists, {"userExists", "userExists", "User already exists"}},
    {&S::DowntimeMessageDef,
     {"DowntimeMessageDef", nullptr,
      "Brelvo is down for maintenance. We expect to be back soon. Thank you for your patience."}},
};
}  // namespace

const TTextSection& ServerMessagesTexts() {
  // The table is passed whole, including the row without a key.
  static const TTextSectionOf<S> section("ServerMessages", "ServerMessagesTranslation",
                                         &TTranslation::ServerMessages, kRows);
  return section;
}

TServerMessagesTranslation::TServerMessagesTranslation() = default;
TServerMessagesTranslation::~TServerMessagesTranslation() = default;
TServerMessagesTranslation::TServerMessagesTranslation(const TServerMessagesTranslation&) = default;
TServerMessagesTranslation& TServerMessagesTranslation::operator=(const TServerMessagesTranslation&) = default;
