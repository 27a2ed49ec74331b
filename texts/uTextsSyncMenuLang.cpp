// Texts of the "SyncMenuLang" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TSyncMenuLang;
// PremiumFeatures has neither key nor default, so loading leaves it as it was and Save writes
// nothing for it. Retry has a default but no key: it is "Retry" after each load, whatever the file
// holds. Element names are compared by case, so a file must spell Syncfolder and fileVersions
// exactly as here.
const TTextRow<S> kRows[] = {
    {&S::CopyTo, {"CopyTo", "CopyTo", "Copy to %s"}},
    {&S::CopyUrlToClip, {"CopyUrlToClip", "CopyUrlToClip", "Copy URL to clipboard"}},
    {&S::GetLink, {"GetLink", "GetLink", "Get links"}},
    {&S::Get100GB, {"Get100GB", "Get100GB", "Get 100GB storage"}},
    {&S::Help, {"Help", "Help", "Help"}},
    {&S::PremiumFeatures, {"PremiumFeatures", nullptr, nullptr}},
    {&S::Properties, {"Properties", "Properties", "Properties"}},
    {&S::SharingSecurity, {"SharingSecurity", "SharingSecurity", "Share"}},
    {&S::Retry, {"Retry", nullptr, "Retry"}},
    {&S::SyncFolder, {"SyncFolder", "Syncfolder", "Sync this folder"}},
    {&S::Share, {"Share", "Share", "Share"}},
    {&S::FileVersions, {"FileVersions", "fileVersions", "File versions"}},
};
}  // namespace

const TTextSection& SyncMenuLangTexts() {
  // The lookup name and the XML element name happen to be equal here; in other sections they can
  // differ.
  static const TTextSectionOf<S> section("SyncMenuLang", "SyncMenuLang",
                                         &TTranslation::SyncMenuLang, kRows);
  return section;
}

TSyncMenuLang::TSyncMenuLang() = default;
TSyncMenuLang::~TSyncMenuLang() = default;
TSyncMenuLang::TSyncMenuLang(const TSyncMenuLang&) = default;
TSyncMenuLang& TSyncMenuLang::operator=(const TSyncMenuLang&) = default;
