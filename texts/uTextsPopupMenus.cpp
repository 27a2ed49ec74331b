// Texts of the "PopupMenuTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TPopupMenuTranslation;
// Collects the wordings for context menu commands, with a few status lines among them, and exposes
// them as a single section through PopupMenusTexts(). Control is simple: the first call binds
// kRows to the PopupMenus member of TTranslation, and later calls return the same object. Keys
// here either equal the field name or differ just in a lower-case first letter, as with OpenFile
// and "openFile". Names such as NewSync, PauseSync and URLsDownload keep their capital in the key,
// so the change can't be applied blindly.
const TTextRow<S> kRows[] = {
    {&S::getLink, {"getLink", "getLink", "Get link"}},
    {&S::Download, {"Download", "download", "Download"}},
    {&S::emailLink, {"emailLink", "emailLink", "E-mail link"}},
    {&S::addToFavorites, {"addToFavorites", "addToFavorites", "Add to Favorites"}},
    {&S::sharingAndSecurity, {"sharingAndSecurity", "sharingAndSecurity", "Sharing and security"}},
    {&S::fileLinks, {"fileLinks", "fileLinks", "File links"}},
    {&S::NewSync, {"NewSync", "NewSync", "New synchronization"}},
    {&S::RemoveSync, {"RemoveSync", "RemoveSync", "Remove synchronization"}},
    {&S::selectFiles, {"selectFiles", "selectFiles", "Select files"}},
    {&S::selectFolder, {"selectFolder", "selectFolder", "Select folder"}},
    {&S::Restore, {"Restore", "restore", "Restore"}},
    {&S::emptyRecycleBin, {"emptyRecycleBin", "emptyRecycleBin", "Empty Recycle Bin"}},
    {&S::Minimize, {"Minimize", "minimize", "Minimize"}},
    {&S::About, {"About", "about", "About"}},
    {&S::Synchronize, {"Synchronize", "synchronize", "Synchronize"}},
    {&S::synchronizeAll, {"synchronizeAll", "synchronizeAll", "Synchronize all"}},
    {&S::addNewSync, {"addNewSync", "addNewSync", "Add new synchronization"}},
    {&S::breakSync, {"breakSync", "breakSync", "Break synchronization"}},
    {&S::reanalyze, {"reanalyze", "reanalyze", "Reanalyze"}},
    {&S::OpenFile, {"OpenFile", "openFile", "Open file"}},
    {&S::BrowseFolder, {"BrowseFolder", "browseFolder", "Browse folder"}},
    {&S::Start, {"Start", "start", "Start"}},
    {&S::Pause, {"Pause", "pause", "Pause"}},
    {&S::startAll, {"startAll", "startAll", "Start all"}},
    {&S::pauseAll, {"pauseAll", "pauseAll", "Pause all"}},
    {&S::moveUp, {"moveUp", "moveUp", "Move up"}},
    {&S::moveDown, {"moveDown", "moveDown", "Move down"}},
    {&S::properties, {"properties", "properties", "Properties"}},
    {&S::browseDestinationDir,
     {"browseDestinationDir", "browseDestinationDir", "Browse destination folder"}},
    {&S::uHistory, {"uHistory", "uHistory", "Upload history"}},
    {&S::dHistory, {"dHistory", "dHistory", "Download history"}},
    {&S::sHistory, {"sHistory", "sHistory", "Synchronization history"}},
    {&S::copyURLToClipboard, {"copyURLToClipboard", "copyURLToClipboard", "Copy URL to clipboard"}},
    {&S::copiedURLToClipboard,
     {"copiedURLToClipboard", "copiedURLToClipboard", "URL was copied to clipboard"}},
    {&S::URLsDownload, {"URLsDownload", "URLsDownload", "Download by links"}},
    {&S::arrangeIconsBy, {"arrangeIconsBy", "arrangeIconsBy", "Arrange icons by"}},
    {&S::Cut, {"Cut", "cut", "Cut"}},
    {&S::Copy, {"Copy", "copy", "Copy"}},
    {&S::Paste, {"Paste", "paste", "Paste"}},
    {&S::Delete, {"Delete", "delete", "Delete"}},
    {&S::Rename, {"Rename", "rename", "Rename"}},
    {&S::Refresh, {"Refresh", "refresh", "Refresh"}},
    {&S::newFolder, {"newFolder", "newFolder", "New folder"}},
    {&S::Open, {"Open", "open", "Open"}},
    {&S::openInBrowser, {"openInBrowser", "openInBrowser", "Open in browser"}},
    {&S::sendToSupport, {"sendToSupport", "sendToSupport", "Send to support"}},
    {&S::copyAll, {"copyAll", "copyAll", "Copy All"}},
    {&S::Empty, {"Empty", "empty", "Empty"}},
    {&S::PauseSync, {"PauseSync", "PauseSync", "Pause Synchronization"}},
    {&S::LastUpdatedFiles, {"LastUpdatedFiles", "LastUpdatedFiles", "Last updated files"}},
    {&S::RecentlySync, {"RecentlySync", "RecentlySync", "Recently synchronized"}},
    {&S::NiceDay, {"NiceDay", "NiceDay", "Have a nice sharing day"}},
};
}  // namespace

// Some rows look alike but are independent: Pause, pauseAll and PauseSync each have their own key,
// as do NewSync and addNewSync. Rewording one leaves the others as they were. The same holds
// across files, since Rename or Refresh in another section belongs to a different struct.
const TTextSection& PopupMenusTexts() {
  // The two names differ in more than the suffix: "PopupMenus" is plural, like the TTranslation
  // member, while "PopupMenuTranslation" is singular, like the struct. Neither can be built from
  // the other by adding or cutting "Translation".
  static const TTextSectionOf<S> section("PopupMenus", "PopupMenuTranslation",
                                         &TTranslation::PopupMenus, kRows);
  return section;
}

// The defaults in the table are not applied by this constructor; it only initializes the members.
TPopupMenuTranslation::TPopupMenuTranslation() = default;
TPopupMenuTranslation::~TPopupMenuTranslation() = default;
TPopupMenuTranslation::TPopupMenuTranslation(const TPopupMenuTranslation&) = default;
// Assigns field by field. If one assignment throws, the fields before it already hold the new
// values and the rest keep the old ones.
TPopupMenuTranslation& TPopupMenuTranslation::operator=(const TPopupMenuTranslation&) = default;
