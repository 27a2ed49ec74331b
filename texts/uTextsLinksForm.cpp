// Texts of the "LinksFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TLinksFormTranslation;
// copyLowerCase keeps its capitals in the key, but copyallLowerCase uses "copyalllowercase", so
// two similar fields follow different spellings. toShareFolder and folderisshared take one folder
// name each and already contain the quotes: "Docs" gives "Folder 'Docs' isn't shared." Passing a
// name that is already quoted would double them.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "File Links"}},
    {&S::plainLinks, {"plainLinks", "plainLinks", "Plain Links"}},
    {&S::directLinks, {"directLinks", "directLinks", "Direct Links"}},
    {&S::htmlCode, {"htmlCode", "htmlCode", "HTML Code"}},
    {&S::forumCode, {"forumCode", "forumCode", "Forum Code"}},
    {&S::embedCode, {"embedCode", "embedCode", "Embed code"}},
    {&S::done, {"done", "done", "Done"}},
    {&S::copyLowerCase, {"copyLowerCase", "copyLowerCase", "copy"}},
    {&S::copyPlainLinksHint,
     {"copyPlainLinksHint", "copyplainlinkshint", "Copy plain links to clipboard"}},
    {&S::toShareFolder,
     {"toShareFolder", "tosharefolder",
      "Folder '%s' isn't shared. Would you like to share this folder?"}},
    {&S::folderisshared,
     {"folderisshared", "folderisshared",
      "Please note that shared folders '%s' would have public access"}},
    {&S::copyallLowerCase, {"copyallLowerCase", "copyalllowercase", "copy all"}},
};
}  // namespace

const TTextSection& LinksFormTexts() {
  // No row count is passed beside kRows, so a new row needs no second edit in this call.
  static const TTextSectionOf<S> section("LinksForm", "LinksFormTranslation",
                                         &TTranslation::LinksForm, kRows);
  return section;
}

TLinksFormTranslation::TLinksFormTranslation() = default;
TLinksFormTranslation::~TLinksFormTranslation() = default;
// The source of the copy is taken by const reference and is left unchanged.
TLinksFormTranslation::TLinksFormTranslation(const TLinksFormTranslation&) = default;
TLinksFormTranslation& TLinksFormTranslation::operator=(const TLinksFormTranslation&) = default;
