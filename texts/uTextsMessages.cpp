// Texts of the "MessagesTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TMessagesTranslation;
// Holds the wordings about screenshots and publishes them through MessagesTexts(), which joins the
// table to the Messages member of TTranslation. FirstScreenshotMsg has two %s, so code that
// formats it must pass two arguments, and a translation needs the same two. It also holds a line
// break and a non-ASCII apostrophe, so keep the file's encoding when editing.
const TTextRow<S> kRows[] = {
    {&S::FirstScreenshotCaption,
     {"FirstScreenshotCaption", "FirstScreenshotCaption", "Save screenshot to %s!"}},
    {&S::FirstScreenshotMsg,
     {"FirstScreenshotMsg", "FirstScreenshotMsg",
      "From now on %s uploads your screenshots to the cloud. No need to clutter your computer with more files.\nDon’t want your screenshots to be uploaded? You can turn off this feature in the %s settings."}},
    {&S::ScreenshotHeaderMsg,
     {"ScreenshotHeaderMsg", "ScreenshotHeaderMsg", "Screenshot was added to %s:"}},
};
}  // namespace

const TTextSection& MessagesTexts() {
  // A function-local static, so the section is constructed when first asked for.
  static const TTextSectionOf<S> section("Messages", "MessagesTranslation", &TTranslation::Messages,
                                         kRows);
  return section;
}

TMessagesTranslation::TMessagesTranslation() = default;
TMessagesTranslation::~TMessagesTranslation() = default;
TMessagesTranslation::TMessagesTranslation(const TMessagesTranslation&) = default;
TMessagesTranslation& TMessagesTranslation::operator=(const TMessagesTranslation&) = default;
