// Texts of the "QuestionsTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TQuestionsTranslation;
// Provides the wordings of confirmation prompts, and QuestionsTexts() hands them out as one
// section tied to the Questions member of TTranslation. Several prompts are split over numbered
// rows, so a translation of one part has to read well beside its neighbours. Button names such as
// "No" and "Cancel" are plain text inside the sentences, not taken from other rows, so they must
// be kept in step with the buttons by hand. The two rows marked TEmptyMarker::Exact carry that
// fourth value explicitly; the other rows leave it out.
const TTextRow<S> kRows[] = {
    {&S::proxyTurnOff,
     {"proxyTurnOff", "proxyTurnOff", "Turn the proxy off?"}},
    {&S::createSubdirsLocally,
     {"createSubdirsLocally", "createSubdirsLocally", "Create subdirectories locally?"}},
    {&S::createSubdirsOnSite,
     {"createSubdirsOnSite", "createSubdirsOnSite", "Create subdirectories on server?"}},
    {&S::createSubDir,
     {"createSubDir", "createSubDir", "Create this directory and its subfolders at"}},
    {&S::syncSearchFolder1,
     {"syncSearchFolder1", "syncSearchFolder1",
      "Would you like to specify a new location or replacement folder?"}},
    {&S::syncSearchFolder2,
     {"syncSearchFolder2", "syncSearchFolder2",
      "\"No\" will break synchronization of the directory"}},
    {&S::syncDeleteLocalItems1,
     {"syncDeleteLocalItems1", "syncDeleteLocalItems1", "Some items of your synchronizing folder",
      TEmptyMarker::Exact}},
    {&S::syncDeleteLocalItems2,
     {"syncDeleteLocalItems2", "syncDeleteLocalItems2", "were deleted on server",
      TEmptyMarker::Exact}},
    {&S::syncDeleteLocalItems3,
     {"syncDeleteLocalItems3", "syncDeleteLocalItems3",
      "Would you like to delete them from local drive?"}},
    {&S::updateNewName1,
     {"updateNewName1", "updateNewName1",
      "The name of the file you are about to upload differs from the name of the existing file"}},
    {&S::updateNewName2,
     {"updateNewName2", "updateNewName2",
      "Click \"OK\" to keep the existing name or \"Cancel\" to upload file with new name"}},
    {&S::updateNewName3,
     {"updateNewName3", "updateNewName3", "The sharing link remains active in any event"}},
    {&S::uploadFileExists1,
     {"uploadFileExists1", "uploadFileExists1",
      "File with such name already exists in the destination directory. Would you like to update existing file?"}},
    {&S::uploadFileExists2,
     {"uploadFileExists2", "uploadFileExists2",
      "\"No\" will upload new file, \"Cancel\" will stop uploading of this file"}},
    {&S::downloadFileExists1,
     {"downloadFileExists1", "downloadFileExists1",
      "File with such name already exists in the destination directory. Would you like to overwrite existing file?"}},
    {&S::downloadFileExists2,
     {"downloadFileExists2", "downloadFileExists2",
      "\"No\" will download new file, \"Cancel\" will stop downloading of this file"}},
    {&S::downloadAgain, {"downloadAgain", "downloadAgain", "Download it again?"}},
    {&S::wouldLikeSubscribe,
     {"wouldLikeSubscribe", "wouldLikeSubscribe", "Would you like to subscribe?"}},
    {&S::deletedonServer,
     {"deletedonServer", "deletedonserver",
      "Some files at your web-account have been deleted. You can confirm their deletion from computer or restore them at your account. The selected option will be applied to all deleted files in future but you can change these settings in the \"General\" menu tab."}},
    {&S::important, {"important", "important", "Important!"}},
    {&S::deletedFileOnServer,
     {"deletedFileOnServer", "deletedFileOnServer",
      "File '%s' was deleted from your %s web account."}},
    {&S::deletedFolderOnServer,
     {"deletedFolderOnServer", "deletedFolderOnServer",
      "Folder '%s' was deleted from your %s web account."}},
    {&S::deleteOnLocal,
     {"deleteOnLocal", "deleteOnLocal", "Would you like to remove it from your computer as well?"}},
};
}  // namespace

// The rows for a file or folder deleted on the server take two %s, in a fixed order: the item's
// name, then the name put before "web account". With "a.txt" and "My", the file row gives "File
// 'a.txt' was deleted from your My web account." Swapped arguments would still format, but the
// sentence would be wrong.
const TTextSection& QuestionsTexts() {
  // Nearly all keys in the table passed here equal their field names; deletedonServer is the
  // exception, with "deletedonserver". Its default also quotes the "General" tab literally, so
  // rewording General in the options table doesn't change this sentence.
  static const TTextSectionOf<S> section("Questions", "QuestionsTranslation",
                                         &TTranslation::Questions, kRows);
  return section;
}

// Leaves the fields at their own initial values; the prompts in kRows are not copied in here.
TQuestionsTranslation::TQuestionsTranslation() = default;
TQuestionsTranslation::~TQuestionsTranslation() = default;
TQuestionsTranslation::TQuestionsTranslation(const TQuestionsTranslation&) = default;
TQuestionsTranslation& TQuestionsTranslation::operator=(const TQuestionsTranslation&) = default;
