// Texts of the "WelcomeFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TWelcomeFormTranslation;
// Placeholders must match the English text row by row. synchronizeText2 has three %s, so a
// translation with two is dropped and reported as WelcomeFormTranslation/synchronizeText2, while
// the other rows of the section are still taken. Caption, Synchronize and Finish have lower-case
// keys, but ButtonPrev keeps its capitals in the file.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Welcome"}},
    {&S::welcome_, {"welcome_", "welcome_", "Welcome to %s!"}},
    {&S::welcomeText,
     {"welcomeText", "welcomeText",
      "%s is a special tool developed to speed up the routine process of uploading hundreds files to your account, sharing and downloading them to your computer and make it much easier and handier."}},
    {&S::uploadDownload, {"uploadDownload", "uploadDownload", "Upload and download"}},
    {&S::uploadDownloadText,
     {"uploadDownloadText", "uploadDownloadText",
      "Friendly well-known interface and perfect usability of %s will increase productivity of your work and greatly lighten performance of tasks. This easy to use software is designed specifically to help manage multiple file uploads and downloads."}},
    {&S::Synchronize, {"Synchronize", "synchronize", "Synchronize with %s!"}},
    {&S::synchronizeText1,
     {"synchronizeText1", "synchronizeText1",
      "Now you can easy synchronize your files with %s account and between other computers."}},
    {&S::synchronizeText2,
     {"synchronizeText2", "synchronizeText2",
      "The special folder \"%s\" will be automatically created on your computer and %s account. Simply move files to this folder and they will be uploaded to %s at once. All changes and updates will be synchronized immediately with your online account and other computers."}},
    {&S::changeLocation, {"changeLocation", "changeLocation", "Change location of \"%s\" folder"}},
    {&S::skipThisTour, {"skipThisTour", "skipThisTour", "Skip this tour"}},
    {&S::Finish, {"Finish", "finish", "Finish"}},
    {&S::ButtonPrev, {"ButtonPrev", "ButtonPrev", "Previous"}},
};
}  // namespace

const TTextSection& WelcomeFormTexts() {
  // The table's length comes with the array, so a new row needs no count to be updated, only a
  // matching field in the class.
  static const TTextSectionOf<S> section("WelcomeForm", "WelcomeFormTranslation",
                                         &TTranslation::WelcomeForm, kRows);
  return section;
}

TWelcomeFormTranslation::TWelcomeFormTranslation() = default;
TWelcomeFormTranslation::~TWelcomeFormTranslation() = default;
// Long texts are copied in full with each catalogue copy, which happens in Load and again in
// SwitchLanguage; both run only when a language is loaded.
TWelcomeFormTranslation::TWelcomeFormTranslation(const TWelcomeFormTranslation&) = default;
TWelcomeFormTranslation& TWelcomeFormTranslation::operator=(const TWelcomeFormTranslation&) = default;
