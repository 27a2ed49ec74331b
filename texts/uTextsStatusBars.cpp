// Texts of the "StatusBarsTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TStatusBarsTranslation;
// Both rows have a key and a default, so LoadDefault sets them and a language file may replace
// them.
const TTextRow<S> kRows[] = {
    {&S::dragFilesOnForm,
     {"dragFilesOnForm", "dragFilesOnForm",
      "Drag files onto form or click \"Select Files\" to add files to the list"}},
    {&S::createNewFolder,
     {"createNewFolder", "createNewFolder",
      "Use 'Create new folder' button to create a subfolder in the current folder. 'Refresh' button allows you to refresh the current folder."}},
};
}  // namespace

const TTextSection& StatusBarsTexts() {
  // Built on the first call and kept for the run, which lets TextSections store its address.
  static const TTextSectionOf<S> section("StatusBars", "StatusBarsTranslation",
                                         &TTranslation::StatusBars, kRows);
  return section;
}

TStatusBarsTranslation::TStatusBarsTranslation() = default;
TStatusBarsTranslation::~TStatusBarsTranslation() = default;
// Copies both texts. Load relies on this when it fills a copy of the catalogue before replacing
// the current one.
TStatusBarsTranslation::TStatusBarsTranslation(const TStatusBarsTranslation&) = default;
TStatusBarsTranslation& TStatusBarsTranslation::operator=(const TStatusBarsTranslation&) = default;
