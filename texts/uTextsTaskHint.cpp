// Texts of the "TaskHintTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TTaskHintTranslation;
// Eight keys differ from their field in case: Error, Deleted, Files, Folders, AddToMyAccount,
// Comments, PreView and Play. The lookup compares case, so preview is found in a file but PreView
// is not. Renaming a field leaves language files readable as long as its key string stays;
// changing a key makes existing files fall back to the English text for it.
const TTextRow<S> kRows[] = {
    {&S::folderAnalyzing, {"folderAnalyzing", "folderAnalyzing", "Analyzing folder"}},
    {&S::folderNotAnalyzed,
     {"folderNotAnalyzed", "folderNotAnalyzed", "Folder has not been analyzed yet"}},
    {&S::fileInQueue, {"fileInQueue", "fileInQueue", "File is in queue"}},
    {&S::fileLoaded, {"fileLoaded", "fileLoaded", "File is loaded"}},
    {&S::fileLoading, {"fileLoading", "fileLoading", "File is loading"}},
    {&S::fileStopped, {"fileStopped", "fileStopped", "File loading is stopped"}},
    {&S::taskDeleted, {"taskDeleted", "taskDeleted", "Load task is deleted"}},
    {&S::fileCheckingMD5, {"fileCheckingMD5", "fileCheckingMD5", "Checking file MD5"}},
    {&S::fileGettingData, {"fileGettingData", "fileGettingData", "Getting file data"}},
    {&S::fileSyncStopped, {"fileSyncStopped", "fileSyncStopped", "File synchronization stopped"}},
    {&S::fileAdded, {"fileAdded", "fileAdded", "New file added"}},
    {&S::fileUpToDate, {"fileUpToDate", "fileUpToDate", "File is up to date"}},
    {&S::fileUpdated, {"fileUpdated", "fileUpdated", "File updated"}},
    {&S::fileDeleted, {"fileDeleted", "fileDeleted", "File deleted"}},
    {&S::folderLoading, {"folderLoading", "folderLoading", "Folder is loading"}},
    {&S::folderSyncStopped,
     {"folderSyncStopped", "folderSyncStopped", "Folder synchronization stopped"}},
    {&S::folderAdded, {"folderAdded", "folderAdded", "New folder added"}},
    {&S::folderUpToDate, {"folderUpToDate", "folderUpToDate", "Folder is up to date"}},
    {&S::folderUpdated, {"folderUpdated", "folderUpdated", "Updates found"}},
    {&S::folderDeleted, {"folderDeleted", "folderDeleted", "Folder deleted"}},
    {&S::folderInQueue, {"folderInQueue", "folderInQueue", "Folder is in queue"}},
    {&S::folderCreating, {"folderCreating", "folderCreating", "Folder is creating"}},
    {&S::folderCreated, {"folderCreated", "folderCreated", "Folder is created"}},
    {&S::folderSynced, {"folderSynced", "folderSynced", "All files are up to date"}},
    {&S::Error, {"Error", "error", "Error"}},
    {&S::syncPaused, {"syncPaused", "syncPaused", "Synchronization paused"}},
    {&S::added, {"added", "added", "added"}},
    {&S::Deleted, {"Deleted", "deleted", "deleted"}},
    {&S::uploaded, {"uploaded", "uploaded", "uploaded"}},
    {&S::downloaded, {"downloaded", "downloaded", "downloaded"}},
    {&S::downloaded2, {"downloaded2", "downloaded2", "has been downloaded successfully."}},
    {&S::renamed, {"renamed", "renamed", "renamed"}},
    {&S::moved, {"moved", "moved", "moved"}},
    {&S::changed, {"changed", "changed", "changed"}},
    {&S::updated, {"updated", "updated", "updated"}},
    {&S::copied, {"copied", "copied", "copied"}},
    {&S::restored, {"restored", "restored", "restored"}},
    {&S::newFiles, {"newFiles", "newFiles", "new file(s)"}},
    {&S::newFolders, {"newFolders", "newFolders", "new folder(s)"}},
    {&S::andMy, {"andMy", "andMy", "and"}},
    {&S::Files, {"Files", "files", "file(s)"}},
    {&S::Folders, {"Folders", "folders", "folder(s)"}},
    {&S::ofMy, {"ofMy", "ofMy", "of"}},
    {&S::tasksUploading, {"tasksUploading", "tasksUploading", "tasks uploading"}},
    {&S::tasksDownloading, {"tasksDownloading", "tasksDownloading", "tasks downloading"}},
    {&S::tasksSynchronizing, {"tasksSynchronizing", "tasksSynchronizing", "tasks synchronizing"}},
    {&S::noTasksInQueue, {"noTasksInQueue", "noTasksInQueue", "No tasks in queue"}},
    {&S::AddToMyAccount, {"AddToMyAccount", "addToMyAccount", "Add to my account"}},
    {&S::Comments, {"Comments", "comments", "Comments"}},
    {&S::PreView, {"PreView", "preview", "Preview"}},
    {&S::Play, {"Play", "play", "Play"}},
};
}  // namespace

// Used in two ways: TextSections lists it for loading and saving the whole catalogue, and
// LoadTaskHintTranslation passes it alone to reset just these texts to English without touching
// the other sections.
const TTextSection& TaskHintTexts() {
  // FindTextSection knows this section as TaskHint, while the language file holds it in an element
  // named TaskHintTranslation. The two strings are not interchangeable: a changed first one breaks
  // lookups by record, a changed second one makes Load miss the whole element and keep English for
  // each row.
  static const TTextSectionOf<S> section("TaskHint", "TaskHintTranslation", &TTranslation::TaskHint,
                                         kRows);
  // The reference stays valid until the statics are destroyed at exit, so callers may keep it.
  return section;
}

TTaskHintTranslation::TTaskHintTranslation() = default;
TTaskHintTranslation::~TTaskHintTranslation() = default;
// Copies each text, so a later change to the copy does not show in the source. SwitchLanguage
// depends on that: it edits a copy while other code still reads the published catalogue.
TTaskHintTranslation::TTaskHintTranslation(const TTaskHintTranslation&) = default;
TTaskHintTranslation& TTaskHintTranslation::operator=(const TTaskHintTranslation&) = default;
