// Texts of the "ConfirmsTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TConfirmsTranslation;
// Several prompts are pieces that go around an item name. With "a.txt", moveItemToRecycleBin1 and
// moveItemToRecycleBin2 read "Are you sure you want to send a.txt to the Recycle Bin?", and
// moveItemToRecycleBin3 is a full sentence that follows. DeleteItemFinal1 and deleteItemFinal2
// surround the name in the same way. These five rows are the ones that pass TEmptyMarker::Exact;
// the others leave the fourth value out and get whatever the row type supplies by default, so a
// new piece of this kind needs the marker written out.
const TTextRow<S> kRows[] = {
    {&S::Exit, {"Exit", "exit", "Are you sure you want to exit now?"}},
    {&S::deleteActiveTasks,
     {"deleteActiveTasks", "deleteActiveTasks",
      "Are you sure you want to delete loading task(s)?"}},
    {&S::moveIncompletedFile,
     {"moveIncompletedFile", "moveIncompletedFile", "Move incompleted file to new directory?"}},
    {&S::breakSync,
     {"breakSync", "breakSync", "Are you sure you want to break synchronization of the folder?"}},
    {&S::DeleteItems,
     {"DeleteItems", "deleteItems", "Are you sure you want to delete selected item(s)?"}},
    {&S::breakSearch,
     {"breakSearch", "breakSearch",
      "Are you sure you want to interrupt a process without files' addition?"}},
    {&S::syncMoveToNotSync1,
     {"syncMoveToNotSync1", "syncMoveToNotSync1",
      "You are about to move items into directory which is not synchronized."}},
    {&S::syncMoveToNotSync2,
     {"syncMoveToNotSync2", "syncMoveToNotSync2",
      "This will stop synchronization for the items you are moving. Are you sure?"}},
    {&S::RestoreItem, {"RestoreItem", "restoreItem", "Are you sure you want to restore"}},
    {&S::RestoreItems,
     {"RestoreItems", "restoreItems", "Are you sure you want to restore selected items?"}},
    {&S::DeleteItemFinal1,
     {"DeleteItemFinal1", "deleteItemFinal1", "Are you sure you want to delete",
      TEmptyMarker::Exact}},
    {&S::deleteItemFinal2,
     {"deleteItemFinal2", "deleteItemFinal2", "permanently", TEmptyMarker::Exact}},
    {&S::DeleteItemsFinal,
     {"DeleteItemsFinal", "deleteItemsFinal",
      "Are you sure you want to delete selected items permanently?"}},
    {&S::deleteUpdater,
     {"deleteUpdater", "deleteUpdater",
      "Are you sure you want to cancel update of %s to a new version?"}},
    {&S::moveItemToRecycleBin1,
     {"moveItemToRecycleBin1", "moveItemToRecycleBin1", "Are you sure you want to send",
      TEmptyMarker::Exact}},
    {&S::moveItemToRecycleBin2,
     {"moveItemToRecycleBin2", "moveItemToRecycleBin2", "to the Recycle Bin?",
      TEmptyMarker::Exact}},
    {&S::moveItemToRecycleBin3,
     {"moveItemToRecycleBin3", "moveItemToRecycleBin3",
      "Items in your Recycle Bin are subject to deletion at any time.", TEmptyMarker::Exact}},
    {&S::moveItemsToRecycleBin,
     {"moveItemsToRecycleBin", "moveItemsToRecycleBin",
      "Are you sure you want to send selected items to the Recycle Bin?"}},
    {&S::emptyRecycleBin,
     {"emptyRecycleBin", "emptyRecycleBin",
      "Are you sure you want to permanently delete all files in the Recycle Bin?"}},
    {&S::clearUploadHistory,
     {"clearUploadHistory", "clearUploadHistory",
      "Are you sure you want to clear upload history?"}},
    {&S::clearDownloadHistory,
     {"clearDownloadHistory", "clearDownloadHistory",
      "Are you sure you want to clear download history?"}},
    {&S::clearSyncHistory,
     {"clearSyncHistory", "clearSyncHistory",
      "Are you sure you want to clear synchronization history?"}},
    {&S::saveFileDescriptionDefaultAll,
     {"saveFileDescriptionDefaultAll", "saveFileDescriptionDefaultAll",
      "Are you sure you want to make this description the default and to apply it for all your files?"}},
    {&S::saveDirDescriptionDefaultAll,
     {"saveDirDescriptionDefaultAll", "saveDirDescriptionDefaultAll",
      "Are you sure you want to make this description the default and to apply it for all your folders?"}},
    {&S::saveDescriptionDefault,
     {"saveDescriptionDefault", "saveDescriptionDefault",
      "Are you sure you want to make this description the default?"}},
    {&S::saveFileDescriptionAll,
     {"saveFileDescriptionAll", "saveFileDescriptionAll",
      "Are you sure you want to apply the description to all your files?"}},
    {&S::saveDirDescriptionAll,
     {"saveDirDescriptionAll", "saveDirDescriptionAll",
      "Are you sure you want to apply the description to all your folders?"}},
};
}  // namespace

// The pieces hold no leading or trailing spaces, so whoever joins them with a name has to add the
// separators. moveItemToRecycleBin2 ends with its own question mark, while RestoreItem and the
// DeleteItemFinal pair have none, so the end of the prompt can't be handled the same way for each.
const TTextSection& ConfirmsTexts() {
  // deleteUpdater is the one text in this section with a placeholder, a single %s. Formatting any
  // other row with an argument would leave that argument unused.
  static const TTextSectionOf<S> section("Confirms", "ConfirmsTranslation", &TTranslation::Confirms,
                                         kRows);
  return section;
}

TConfirmsTranslation::TConfirmsTranslation() = default;
// Defaulting the destructor outside the class still counts as user-provided, so the struct is not
// trivially copyable and must not be duplicated with memcpy.
TConfirmsTranslation::~TConfirmsTranslation() = default;
TConfirmsTranslation::TConfirmsTranslation(const TConfirmsTranslation&) = default;
TConfirmsTranslation& TConfirmsTranslation::operator=(const TConfirmsTranslation&) = default;
