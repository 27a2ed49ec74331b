// Texts of the "TaskForm" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TTaskFormTranslation;
// The key of miRetryAll is all lower case. Element names are compared by case, so a file element
// spelled miRetryAll is not found and the text stays "Retry all".
const TTextRow<S> kRows[] = {
    {&S::shtaNone, {"shtaNone", "shtaNone", "No tasks"}},
    {&S::shtaUploaded, {"shtaUploaded", "shtaUploaded", "Uploaded"}},
    {&S::shtaDownloaded, {"shtaDownloaded", "shtaDownloaded", "Downloaded"}},
    {&S::shtaMoved, {"shtaMoved", "shtaMoved", "Moved"}},
    {&S::miRestart, {"miRestart", "miRestart", "Restart"}},
    {&S::miRetryAll, {"miRetryAll", "miretryall", "Retry all"}},
    {&S::shtaActive, {"shtaActive", "shtaActive", "Active"}},
};
}  // namespace

const TTextSection& TaskFormTexts() {
  // The static is initialised once, even when several threads make the first call together, and
  // later calls return the same object.
  static const TTextSectionOf<S> section("TaskForm", "TaskForm", &TTranslation::TaskForm, kRows);
  return section;
}

TTaskFormTranslation::TTaskFormTranslation() = default;
TTaskFormTranslation::~TTaskFormTranslation() = default;
TTaskFormTranslation::TTaskFormTranslation(const TTaskFormTranslation&) = default;
TTaskFormTranslation& TTaskFormTranslation::operator=(const TTaskFormTranslation&) = default;
