// Exclusion of tasks and their errors: the retry count that excludes a task
// at its third failure, which exclusions are told to the user, the error list,
// the texts of stop and error types, and exclusion by the user, which deletes
// the local copy but never a local change the service does not have yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/uExceptions.h"
#include "foundation/uLockOrder.h"
#include "sync/uSync.h"
#include "tests/syncmodel/SyncModelFixture.h"
#include "texts/uTranslation.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

namespace {

// Creates the missing parent folders first, since an output stream does not make them and would
// fail silently. The stream is a temporary, so the text is flushed and the file closed when the
// statement ends, before the caller goes on.
void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// Gives the whole content. A file that cannot be opened reads as an empty string, so it shows up
// as a wrong text and not as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of a folder whose name holds the conflict tag.
std::vector<std::string> ConflictedCopies(const std::string& dir) {
  std::vector<std::string> found;
  // Looks only at the direct entries, not into sub-folders, and throws when dir does not exist.
  // The order of the entries is unspecified, so a caller that compares them has to sort first.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(" (conflicted by ") != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

// The result holds plain pointers and owns none of the errors: fetch it anew after each call that
// may change the list, as the tests do.
std::vector<const TSTaskError*> Errors() {
  std::vector<const TSTaskError*> result;
  for (const TSTaskError* e : Sync().ActiveTasks.Error.Snapshot()) result.push_back(e);
  return result;
}

// Finds the first error with this task id, or null when the task has none. Null is an expected
// answer in several tests, so check it before using the result.
const TSTaskError* ErrorOf(int64_t id) {
  for (const TSTaskError* e : Errors())
    if (e->STask_id == id) return e;
  return nullptr;
}

class ExclusionTest : public SyncModelTest {};

}  // namespace

TEST_F(ExclusionTest, TheThirdFailureExcludesTheTaskAndListsItsErrorOnce) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  auto t = MakeTask(*folder, 10, "a.txt");
  // Each failure is counted on the same task object, while the checks read the stored task again,
  // so they also show that the count and its text were saved.
  IncRetry(*t, TSyncException("upload refused"));
  EXPECT_EQ("(1):upload refused", TSyncList::GetSTask(true, 10)->FErrorText);
  IncRetry(*t, TSyncException("upload refused"));
  auto stored = TSyncList::GetSTask(true, 10);
  EXPECT_EQ("(2):upload refused", stored->FErrorText);
  EXPECT_EQ(sstNone, stored->stopType) << "two failures only count";
  EXPECT_EQ(nullptr, ErrorOf(10));

  // The third failure turns counting into exclusion: the text loses its "(n):" prefix, the stop
  // type becomes sstError and the retry count goes back to 0.
  IncRetry(*t, TSyncException("upload refused"));
  stored = TSyncList::GetSTask(true, 10);
  EXPECT_EQ(sstError, stored->stopType);
  EXPECT_EQ("upload refused", stored->FErrorText);
  EXPECT_EQ(0, stored->retry);
  ASSERT_NE(nullptr, ErrorOf(10));
  EXPECT_TRUE(ErrorOf(10)->showMsg) << "a new error is told";

  // The same failure again lists nothing more.
  SetDoNotSync(*stored, TSyncException("upload refused"), false);
  // Counts the whole list, not just the errors of task 10, so a duplicate under any id would show.
  EXPECT_EQ(1u, Errors().size());

  // The periodic restart includes it again: the error list lets it go, its
  // text stays until it is synced.
  SetDoNotSync(*stored, sstNone, false, false);
  stored = TSyncList::GetSTask(true, 10);
  EXPECT_EQ(sstNone, stored->stopType);
  EXPECT_EQ("upload refused", stored->FErrorText);
  EXPECT_EQ(nullptr, ErrorOf(10));
}

TEST_F(ExclusionTest, AnyFailureWhileTheFolderIsAnalysedExcludesAtOnce) {
  // The folder status is what matters here: with sfsAnalyzed, as in the test above, a first
  // failure would only give "(1):" and leave the stop type at sstNone.
  auto folder = MakeFolder(1, "Main", sfsAnalyzing);
  auto t = MakeTask(*folder, 10, "a.txt");
  IncRetry(*t, TSyncException("no answer"));
  EXPECT_EQ(sstError, TSyncList::GetSTask(true, 10)->stopType);
}

TEST_F(ExclusionTest, OnlyNewErrorsAreToldAndTheFilesLimitOncePerEngine) {
  const std::string filesLimit = "Files limit exceeded in the directory";
  const std::string destMissing = Translation()->Errors.destDirNotFound;
  // The old type and text are put on the task before it is excluded, as if it had failed before.
  // The rows depend on their order: the last two are alike but for the sentence and the expected
  // result, because the first of them uses up the one time the files limit is told.
  struct Case {
    const char* sentence;
    TSyncErrorType oldType;
    std::string oldText;
    std::string newText;
    bool silent;
    bool told;
  } cases[] = {
      {"a first error is told", setNone, "", "disk full", false, true},
      {"a silent exclusion is not told", setNone, "", "disk full", true, false},
      {"the same text as the last error is not told again", setOther, "disk full", "disk full", false, false},
      {"another text after an error is told", setOther, "disk full", "no answer", false, true},
      {"a missing destination is never told", setNone, "", destMissing + ": x", false, false},
      {"the files limit is told the first time", setNone, "", filesLimit, false, true},
      {"the files limit is not told for a second task", setNone, "", filesLimit, false, false},
  };
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  int64_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    // A new id for each case (101, 102 and so on) keeps ErrorOf from finding the error of an
    // earlier case, as the list is not emptied in between.
    ++id;
    auto t = MakeTask(*folder, id, "f" + std::to_string(id));
    t->FErrorType = c.oldType;
    t->FErrorText = c.oldText;
    ASSERT_TRUE(SetDoNotSync(*t, TSyncException(c.newText), c.silent));
    const TSTaskError* e = ErrorOf(id);
    ASSERT_NE(nullptr, e) << "every exclusion after an error is listed";
    // An error that is not told is still in the list; only showMsg tells the two apart.
    EXPECT_EQ(c.told, e->showMsg);
  }
}

TEST_F(ExclusionTest, ATaskExcludedBecauseOfItsParentIsNeverInTheErrorList) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  auto dir = MakeTask(*folder, 10, "dir", false);
  auto child = MakeTask(*folder, 11, "a.txt", true, 10);
  // The parent id and the path are separate fields. Both are set, and saved, so that the stored
  // child lies under "dir" by either.
  child->directory = folder->PCFolder + "/dir";
  ASSERT_TRUE(child->Save());
  ASSERT_TRUE(SetDoNotSync(*dir, TSyncException("no answer"), false));
  EXPECT_EQ(sstParent, TSyncList::GetSTask(true, 11)->stopType);
  EXPECT_NE(nullptr, ErrorOf(10));
  EXPECT_EQ(nullptr, ErrorOf(11));
  auto stored = TSyncList::GetSTask(true, 11);
  // The second way into the list: the child is handed to it directly, with its stored stop type
  // sstParent, and must still be left out.
  AddActiveStatus(*stored, true, shtaNone, false);
  EXPECT_EQ(nullptr, ErrorOf(11));
}

TEST_F(ExclusionTest, ErrorTextsComeFromTheStopTypeThenTheErrorType) {
  auto tr = Translation();
  struct Case {
    TSyncStopType stop;
    TSyncErrorType type;
    std::string text;
  } cases[] = {
      {sstManually, setNone, tr->Infos.manuallyByUser},
      {sstParent, setOther, tr->Infos.syncParentFolderNotSync},
      {sstPermission, setNone, tr->Errors.hasntFolderPermission},
      {sstEmptyFile, setNone, tr->Errors.fileEmpty},
      {sstError, setAccountFreeSpace, tr->Errors.spaceNotEnoughOnSite},
      {sstError, setLocalFreeSpace, tr->Errors.spaceNotEnough},
      {sstError, setFileSizeLimit, tr->Errors.uploadFileLarge},
      {sstError, setFilesCountLimit, tr->Errors.limitExceeded},
      {sstError, setFoldersCountLimit, tr->Errors.foldersLimitExceeded},
      {sstError, setParentNotFound, tr->Errors.parentFolderNotFoundInList},
      {sstError, setOther, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new task each time, with no stored text, since a stored one would win and hide the text
    // derived from the types. With setOther, sstParent still gives its own text but sstError gives
    // an empty one.
    TSyncTask t;
    t.stopType = c.stop;
    t.FErrorType = c.type;
    EXPECT_EQ(c.text, GetErrorText(t));
  }
  TSyncTask stored;
  stored.stopType = sstManually;
  stored.FErrorText = "kept";
  EXPECT_EQ("kept", GetErrorText(stored)) << "a stored text wins";
}

TEST_F(ExclusionTest, ExcludingAFolderDeletesItLocallyAndIncludingItBringsItBack) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  const std::string dirPath = folder->PCFolder + "/dir";
  WriteFile(dirPath + "/synced.txt", "on both sides");
  auto dir = MakeTask(*folder, 10, "dir", false);
  auto synced = MakeTask(*folder, 11, "synced.txt", true, 10);
  synced->directory = dirPath;
  ASSERT_TRUE(synced->Save());

  ASSERT_TRUE(SetDoNotSync(*dir, sstManually, false, false));
  EXPECT_FALSE(fs::exists(dirPath));
  EXPECT_TRUE(ConflictedCopies(folder->PCFolder).empty()) << "nothing unsent, nothing kept";
  auto d = TSyncList::GetSTask(false, 10);
  auto s = TSyncList::GetSTask(true, 11);
  EXPECT_EQ(sstManually, d->stopType);
  // The mark is already set while the folder is excluded, and including it must not clear it.
  EXPECT_TRUE(d->GetNewOnSite());
  EXPECT_EQ(sstParent, s->stopType);
  EXPECT_TRUE(s->GetNewOnSite());

  // Only the folder is included; the child's sstParent has to be lifted along with it.
  ASSERT_TRUE(SetDoNotSync(*d, sstNone, false, false));
  d = TSyncList::GetSTask(false, 10);
  s = TSyncList::GetSTask(true, 11);
  EXPECT_EQ(sstNone, d->stopType);
  EXPECT_EQ(sstNone, s->stopType);
  EXPECT_TRUE(d->GetNewOnSite()) << "the folder comes back by download";
  EXPECT_TRUE(s->GetNewOnSite());
}

// The fault: excluding an item whose local change was not yet uploaded
// deleted that change for good.
TEST_F(ExclusionTest, ExcludingNeverDeletesALocalChangeTheServiceLacks) {
  auto folder = MakeFolder(1, "Main", sfsAnalyzed);
  const std::string dirPath = folder->PCFolder + "/dir";
  WriteFile(dirPath + "/pending.txt", "edited here");
  // No task is made for this file, so only a look at the disk itself can reveal it.
  WriteFile(dirPath + "/unknown.txt", "queued event not handled yet");
  WriteFile(dirPath + "/synced.txt", "on both sides");
  auto dir = MakeTask(*folder, 10, "dir", false);
  auto pending = MakeTask(*folder, -3, "pending.txt", true, 10);
  pending->directory = dirPath;
  pending->Status = stsNew;
  // Status and action together mark the file as still to be uploaded; synced.txt, made without
  // them, must not be kept.
  pending->Action = staUpload;
  ASSERT_TRUE(pending->Save());
  auto synced = MakeTask(*folder, 11, "synced.txt", true, 10);
  synced->directory = dirPath;
  ASSERT_TRUE(synced->Save());

  ASSERT_TRUE(SetDoNotSync(*dir, sstManually, false, false));
  EXPECT_FALSE(fs::exists(dirPath));
  std::vector<std::string> kept = ConflictedCopies(folder->PCFolder);
  ASSERT_EQ(2u, kept.size()) << "the pending and the unknown file are kept beside the folder";
  std::vector<std::string> texts;
  for (const auto& k : kept) texts.push_back(ReadFile(k));
  // Sorted because the copies come in directory order, which is unspecified.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ((std::vector<std::string>{"edited here", "queued event not handled yet"}), texts);

  // A single file with an update waiting for its upload.
  const std::string filePath = folder->PCFolder + "/report.txt";
  WriteFile(filePath, "new version");
  auto file = MakeTask(*folder, 20, "report.txt");
  file->Status = stsUpdated;
  file->Action = staUpload;
  ASSERT_TRUE(file->Save());
  ASSERT_TRUE(SetDoNotSync(*file, sstManually, false, false));
  EXPECT_FALSE(fs::exists(filePath));
  // The two copies from the folder above are still there, and report.txt adds the third.
  EXPECT_EQ(3u, ConflictedCopies(folder->PCFolder).size());
  // The edit lives on in the copy, while the task itself is marked to come from the service again.
  EXPECT_TRUE(TSyncList::GetSTask(true, 20)->GetNewOnSite());
}
