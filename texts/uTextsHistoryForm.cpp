// Texts of the "HistoryFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = THistoryFormTranslation;
// Event texts such as fileRenamed ("File renamed. Was") and fileMoved ("File moved from") stop
// where the old name or path belongs. They have no placeholder, so the value can only be joined on
// after the text: "File moved from" and "C:\Docs" give "File moved from C:\Docs". A translation
// has to be worded so that the value can still come last.
const TTextRow<S> kRows[] = {
    {&S::dCaption, {"dCaption", "dCaption", "Download history"}},
    {&S::uCaption, {"uCaption", "uCaption", "Upload history"}},
    {&S::sCaption, {"sCaption", "sCaption", "Synchronization history"}},
    {&S::Close, {"Close", "close", "Close"}},
    {&S::Refresh, {"Refresh", "refresh", "Refresh"}},
    {&S::Clear, {"Clear", "clear", "Clear"}},
    {&S::Name, {"Name", "name", "Name"}},
    {&S::computer, {"computer", "computer", "Computer"}},
    {&S::Size, {"Size", "size", "Size"}},
    {&S::completionTime, {"completionTime", "completionTime", "Completion Time"}},
    {&S::parameter, {"parameter", "parameter", "Parameter"}},
    {&S::Value, {"Value", "value", "Value"}},
    {&S::ClearAll, {"ClearAll", "clearAll", "Clear all"}},
    {&S::openDownloadedFile, {"openDownloadedFile", "openDownloadedFile", "Open downloaded file"}},
    {&S::openSourceFile, {"openSourceFile", "openSourceFile", "Open source file"}},
    {&S::URL, {"URL", "url", "URL"}},
    {&S::Destination, {"Destination", "destination", "Destination"}},
    {&S::localFile, {"localFile", "localFile", "Local file"}},
    {&S::FileSize, {"FileSize", "fileSize", "File Size"}},
    {&S::elapsedTime, {"elapsedTime", "elapsedTime", "Elapsed Time"}},
    {&S::averangeSpeed, {"averangeSpeed", "averangeSpeed", "Averange Speed"}},
    {&S::Action, {"Action", "action", "Action"}},
    {&S::Location, {"Location", "location", "Location"}},
    {&S::fileAdded, {"fileAdded", "fileAdded", "New file added"}},
    {&S::folderAdded, {"folderAdded", "folderAdded", "New folder added"}},
    {&S::fileDeleted, {"fileDeleted", "fileDeleted", "File deleted"}},
    {&S::folderDeleted, {"folderDeleted", "folderDeleted", "Folder deleted"}},
    {&S::fileUploaded, {"fileUploaded", "fileUploaded", "File uploaded"}},
    {&S::fileDownloaded, {"fileDownloaded", "fileDownloaded", "File downloaded"}},
    {&S::fileRenamed, {"fileRenamed", "fileRenamed", "File renamed. Was"}},
    {&S::folderRenamed, {"folderRenamed", "folderRenamed", "Folder renamed. Was"}},
    {&S::fileMoved, {"fileMoved", "fileMoved", "File moved from"}},
    {&S::folderMoved, {"folderMoved", "folderMoved", "Folder moved from"}},
    {&S::fileUpdated, {"fileUpdated", "fileUpdated", "File updated with new one from"}},
    {&S::fileCopied, {"fileCopied", "fileCopied", "File copied from"}},
    {&S::folderCopied, {"folderCopied", "folderCopied", "Folder copied from"}},
    {&S::nexthint, {"nexthint", "nexthint", "Next page"}},
    {&S::predhint, {"predhint", "predhint", "Previous page"}},
    {&S::folderLinked, {"folderLinked", "folderLinked", "Folder linked to the account"}},
    {&S::folderCanceled, {"folderCanceled", "folderCanceled", "Folder synchronization canceled"}},
};
}  // namespace

// Added, deleted, renamed, moved and copied events have both a file and a folder text. Uploaded,
// downloaded and updated exist for files only, and linked and canceled for folders only, so code
// that picks a text by item kind can't assume a matching pair.
const TTextSection& HistoryFormTexts() {
  // Fields with a capital first letter have keys with a small one, URL becomes "url", and the rest
  // are unchanged. The three window titles differ only in their first letter: d for download, u
  // for upload and s for synchronization.
  static const TTextSectionOf<S> section("HistoryForm", "HistoryFormTranslation",
                                         &TTranslation::HistoryForm, kRows);
  return section;
}

THistoryFormTranslation::THistoryFormTranslation() = default;
// Since the destructor is defined here and not in the class, other source files call it and don't
// generate it themselves.
THistoryFormTranslation::~THistoryFormTranslation() = default;
THistoryFormTranslation::THistoryFormTranslation(const THistoryFormTranslation&) = default;
THistoryFormTranslation& THistoryFormTranslation::operator=(const THistoryFormTranslation&) = default;
