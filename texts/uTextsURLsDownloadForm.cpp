// Texts of the "URLsDownloadFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TURLsDownloadFormTranslation;
// Caption is read from the key caption; the other keys equal their field names, capitals included.
// No default has a placeholder, so a translation that brings in a %s differs from the English text
// and is not taken.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Download by links"}},
    {&S::pasteFilesURLs,
     {"pasteFilesURLs", "pasteFilesURLs", "Paste the links of the files to download"}},
    {&S::everyURL, {"everyURL", "everyURL", "Put every link on a new line"}},
    {&S::newURLs, {"newURLs", "newURLs", "New links"}},
    {&S::openBrowser, {"openBrowser", "openBrowser", "Open browser"}},
    {&S::pleaseNote, {"pleaseNote", "pleaseNote", "Please note"}},
    {&S::someSites, {"someSites", "someSites", "Some sites do not allow direct downloads"}},
    {&S::noValidLinks, {"noValidLinks", "noValidLinks", "No valid links found"}},
};
}  // namespace

const TTextSection& URLsDownloadFormTexts() {
  // The row table and the member pointer must speak of the same class, which the alias S ties
  // together.
  static const TTextSectionOf<S> section("URLsDownloadForm", "URLsDownloadFormTranslation",
                                         &TTranslation::URLsDownloadForm, kRows);
  // Returned by reference to the one static object, so its address is the same on each call.
  return section;
}

TURLsDownloadFormTranslation::TURLsDownloadFormTranslation() = default;
TURLsDownloadFormTranslation::~TURLsDownloadFormTranslation() = default;
TURLsDownloadFormTranslation::TURLsDownloadFormTranslation(const TURLsDownloadFormTranslation&) = default;
TURLsDownloadFormTranslation& TURLsDownloadFormTranslation::operator=(const TURLsDownloadFormTranslation&) = default;
