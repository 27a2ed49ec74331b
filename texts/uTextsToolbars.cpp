// Texts of the "ToolbarTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TToolbarTranslation;
// The fields DeleteHint, DeleteFinalHint and DeleteFromFavoritesHint have keys that begin with a
// small d, while URLsDownloadHint keeps its capitals in the file too. exitHint is the one row with
// a placeholder: a translation of it without the %s is not taken, and Load reports it as
// ToolbarTranslation/exitHint and keeps "Exit %s".
const TTextRow<S> kRows[] = {
    {&S::backHint, {"backHint", "backHint", "Back"}},
    {&S::forwardHint, {"forwardHint", "forwardHint", "Forward"}},
    {&S::upHint, {"upHint", "upHint", "Up one level"}},
    {&S::copyHint, {"copyHint", "copyHint", "Copy"}},
    {&S::cutHint, {"cutHint", "cutHint", "Cut"}},
    {&S::pasteHint, {"pasteHint", "pasteHint", "Paste"}},
    {&S::DeleteHint, {"DeleteHint", "deleteHint", "Move to Recycle Bin"}},
    {&S::addToFavoritesHint, {"addToFavoritesHint", "addToFavoritesHint", "Add to Favorites"}},
    {&S::DeleteFinalHint, {"DeleteFinalHint", "deleteFinalHint", "Delete permanently"}},
    {&S::emptyBinHint, {"emptyBinHint", "emptyBinHint", "Empty Recycle Bin"}},
    {&S::restoreHint, {"restoreHint", "restoreHint", "Restore"}},
    {&S::DeleteFromFavoritesHint,
     {"DeleteFromFavoritesHint", "deleteFromFavoritesHint", "Remove from Favorites"}},
    {&S::newFolderHint, {"newFolderHint", "newFolderHint", "Create new folder"}},
    {&S::shareFolderHint, {"shareFolderHint", "shareFolderHint", "Share folder"}},
    {&S::refreshHint, {"refreshHint", "refreshHint", "Refresh"}},
    {&S::downloadHint, {"downloadHint", "downloadHint", "Download"}},
    {&S::emailHint, {"emailHint", "emailHint", "Send link by e-mail"}},
    {&S::linkHint, {"linkHint", "linkHint", "Get links"}},
    {&S::newSyncHint, {"newSyncHint", "newSyncHint", "Add new synchronization"}},
    {&S::startSyncHint, {"startSyncHint", "startSyncHint", "Start synchronization"}},
    {&S::sHistoryHint, {"sHistoryHint", "sHistoryHint", "Show synchronization history"}},
    {&S::startHint, {"startHint", "startHint", "Start"}},
    {&S::pauseHint, {"pauseHint", "pauseHint", "Pause"}},
    {&S::moveUpHint, {"moveUpHint", "moveUpHint", "Move up"}},
    {&S::moveDownHint, {"moveDownHint", "moveDownHint", "Move down"}},
    {&S::propertiesHint, {"propertiesHint", "propertiesHint", "Properties"}},
    {&S::uHistoryHint, {"uHistoryHint", "uHistoryHint", "Show upload history"}},
    {&S::dHistoryHint, {"dHistoryHint", "dHistoryHint", "Show download history"}},
    {&S::uploadHint, {"uploadHint", "uploadHint", "Upload files"}},
    {&S::URLsDownloadHint, {"URLsDownloadHint", "URLsDownloadHint", "Download by links"}},
    {&S::exitHint, {"exitHint", "exitHint", "Exit %s"}},
    {&S::addToMyAccountHint, {"addToMyAccountHint", "addToMyAccountHint", "Add to my account"}},
    {&S::detailsHint, {"detailsHint", "detailsHint", "Details"}},
    {&S::thumbnailsHint, {"thumbnailsHint", "thumbnailsHint", "Thumbnails"}},
};
}  // namespace

// Reached through TextSections; no separate loader in uTranslation.cpp resets the toolbar texts
// alone, so their defaults come back with LoadDefault.
const TTextSection& ToolbarsTexts() {
  // The record is the plural Toolbars but the XML element is the singular ToolbarTranslation. The
  // member pointer tells the section which part of a TTranslation its rows belong to, so one
  // section object serves each catalogue passed to it.
  static const TTextSectionOf<S> section("Toolbars", "ToolbarTranslation", &TTranslation::Toolbars,
                                         kRows);
  return section;
}

TToolbarTranslation::TToolbarTranslation() = default;
TToolbarTranslation::~TToolbarTranslation() = default;
// A plain memberwise copy, so a field added to the class is copied without a change here.
TToolbarTranslation::TToolbarTranslation(const TToolbarTranslation&) = default;
TToolbarTranslation& TToolbarTranslation::operator=(const TToolbarTranslation&) = default;
