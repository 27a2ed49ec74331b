// Texts of the "FilePropertiesFormTranslation" section: field, language-file key and English
// default.
#include "texts/uTextTables.h"

namespace {
using S = TFilePropertiesFormTranslation;
// Key spelling follows three patterns: a small first letter (DownloadLink, "downloadLink"), all
// lower case (moreOptions, "moreoptions") and the field name unchanged (NameExt, "NameExt"). Copy
// the key from the language file and don't work it out from the field. location_ and location are
// two separate texts, "%s path" and "Location", told apart in both columns by the underscore
// alone. Update and updateLowerCase likewise stay separate, so that a translator can supply a form
// for the start of a label and one for the middle of a sentence.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "File Properties"}},
    {&S::General, {"General", "general", "General"}},
    {&S::Update, {"Update", "update", "Update"}},
    {&S::updateLowerCase, {"updateLowerCase", "updateLowerCase", "update"}},
    {&S::Delete, {"Delete", "delete", "Delete"}},
    {&S::typeOfFile, {"typeOfFile", "typeOfFile", "Type of file"}},
    {&S::location_, {"location_", "location_", "%s path"}},
    {&S::Size, {"Size", "size", "Size"}},
    {&S::DownloadLink, {"DownloadLink", "downloadLink", "Download link"}},
    {&S::DirectLink, {"DirectLink", "directLink", "Direct link"}},
    {&S::getLink, {"getLink", "getLink", "Get link"}},
    {&S::dateUploaded, {"dateUploaded", "dateUploaded", "Date uploaded"}},
    {&S::youCanUpdate,
     {"youCanUpdate", "youCanUpdate", "You can replace this file with a newer version"}},
    {&S::UpdateFile, {"UpdateFile", "updateFile", "Update file"}},
    {&S::pleaseNote_, {"pleaseNote_", "pleaseNote_", "Please note file size limit is %d %s"}},
    {&S::Title, {"Title", "title", "Title"}},
    {&S::tags, {"tags", "tags", "Tags"}},
    {&S::separateTags, {"separateTags", "separateTags", "Separate tags with commas"}},
    {&S::applyToAllFiles, {"applyToAllFiles", "applyToAllFiles", "Apply to all files"}},
    {&S::FileDescription, {"FileDescription", "fileDescription", "File description"}},
    {&S::Make, {"Make", "make", "Camera maker"}},
    {&S::model, {"model", "model", "Camera model"}},
    {&S::datetimeOriginal, {"datetimeOriginal", "datetimeOriginal", "Date taken"}},
    {&S::exifImageHeight, {"exifImageHeight", "exifImageHeight", "Image height"}},
    {&S::exifImageWidth, {"exifImageWidth", "exifImageWidth", "Image width"}},
    {&S::artist, {"artist", "artist", "Artist"}},
    {&S::album, {"album", "album", "Album"}},
    {&S::year, {"year", "year", "Year"}},
    {&S::genre, {"genre", "genre", "Genre"}},
    {&S::bitRate, {"bitRate", "bitRate", "Bit rate"}},
    {&S::sampleRate, {"sampleRate", "sampleRate", "Sample rate"}},
    {&S::deleteMess,
     {"deleteMess", "deletemess", "Are you sure you want to permanently delete '%s'"}},
    {&S::deleteDesc, {"deleteDesc", "deteledesc", "Deleting file"}},
    {&S::fileVersion, {"fileVersion", "fileversion", "File version"}},
    {&S::enterEmail, {"enterEmail", "enteremail", "Enter e-mail addresses"}},
    {&S::shareFile, {"shareFile", "sharefile", "Share file %s"}},
    {&S::links, {"links", "links", "Links"}},
    {&S::send, {"send", "send", "Send"}},
    {&S::moreOptions, {"moreOptions", "moreoptions", "More Options"}},
    {&S::addPeople, {"addPeople", "addpeople", "Add people"}},
    {&S::trysharing, {"trysharing", "trysharing", "Try sharing this file with your friends"}},
    {&S::canconnectToFB, {"canconnectToFB", "canconnecttofb", "You can connect to Facebook"}},
    {&S::connectToFB, {"connectToFB", "connecttofb", "Connect to Facebook"}},
    {&S::addCustomMessage, {"addCustomMessage", "addcustommessage", "Add a custom message"}},
    {&S::HTMLcode, {"HTMLcode", "htmlcode", "HTML code"}},
    {&S::forumCode, {"forumCode", "forumcode", "Forum code"}},
    {&S::captionShare, {"captionShare", "captionshare", "Share File"}},
    {&S::description, {"description", "description", "Description"}},
    {&S::charactersLeft, {"charactersLeft", "charactersleft", "%d characters left"}},
    {&S::audio, {"audio", "audio", "Audio"}},
    {&S::image, {"image", "image", "Image"}},
    {&S::location, {"location", "location", "Location"}},
    {&S::timesDownloaded, {"timesDownloaded", "timesdownloaded", "Times Downloaded"}},
    {&S::lastDownloaded, {"lastDownloaded", "lastdownloaded", "Last Downloaded"}},
    {&S::makePrivate, {"makePrivate", "makeprivate", "Make this file private"}},
    {&S::date, {"date", "date", "Date"}},
    {&S::trackNumber, {"trackNumber", "tracknumber", "Track number"}},
    {&S::customizeMessage,
     {"customizeMessage", "customizemessage",
      "I've shared '%s' with you. Follow the link below to access the file"}},
    {&S::fileWasShared, {"fileWasShared", "filewasshared", "Your file was successfully sent"}},
    {&S::UpdateFileOK, {"UpdateFileOK", "UpdateFileOK", "Updated file will be uploaded shortly"}},
    {&S::DirectLinkUpdate, {"DirectLinkUpdate", "DirectLinkUpdate", "Update direct link"}},
    {&S::Never, {"Never", "never", "Never"}},
    {&S::NameExt, {"NameExt", "NameExt", "Name && Extension"}},
    {&S::Preview, {"Preview", "Preview", "Preview"}},
    {&S::TagsHint, {"TagsHint", "TagsHint", "separate tags with comma"}},
    {&S::ShowExt, {"ShowExt", "ShowExt", "Show extension"}},
    {&S::TimeJustNow, {"TimeJustNow", "TimeJustNow", "Just now"}},
    {&S::TimeAgo, {"TimeAgo", "TimeAgo", "ago"}},
    {&S::TimeMin, {"TimeMin", "TimeMin", "min"}},
    {&S::TimeHour, {"TimeHour", "TimeHour", "hr"}},
    {&S::TimeDay, {"TimeDay", "TimeDay", "day"}},
    {&S::TimeMonth, {"TimeMonth", "TimeMonth", "month"}},
    {&S::TimeYear, {"TimeYear", "TimeYear", "year"}},
};
}  // namespace

// Arguments must match the placeholders in type and order. pleaseNote_ takes an integer and then a
// string, so 300 and "MB" give "Please note file size limit is 300 MB"; swapping them would pair
// %d with text. charactersLeft takes one integer, while location_, deleteMess, shareFile and
// customizeMessage take one string each. The trailing underscore is no reliable sign of a
// placeholder, since the last three lack it.
const TTextSection& FilePropertiesFormTexts() {
  // The doubled ampersand in NameExt follows the Windows caption convention, where a single &
  // marks the shortcut letter and && shows one ampersand. The label thus reads "Name & Extension",
  // but a control that doesn't process prefixes would show both characters.
  static const TTextSectionOf<S> section("FilePropertiesForm", "FilePropertiesFormTranslation",
                                         &TTranslation::FilePropertiesForm, kRows);
  // The time units are bare words without a number or a plural form: "5", TimeMin and TimeAgo join
  // into "5 min ago". The number and the spaces have to come from the code that builds the phrase,
  // while TimeJustNow stands alone.
  return section;
}

TFilePropertiesFormTranslation::TFilePropertiesFormTranslation() = default;
TFilePropertiesFormTranslation::~TFilePropertiesFormTranslation() = default;
// A copy holds its own set of fields, copied one by one by each member's copy constructor. The
// table is not part of the struct, so copying leaves kRows and the section untouched.
TFilePropertiesFormTranslation::TFilePropertiesFormTranslation(const TFilePropertiesFormTranslation&) = default;
TFilePropertiesFormTranslation& TFilePropertiesFormTranslation::operator=(const TFilePropertiesFormTranslation&) = default;
