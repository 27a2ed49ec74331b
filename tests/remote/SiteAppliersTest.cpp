// The site appliers' guards: deletions go to the trash, the delete question,
// a local edit kept as a conflicted copy or sent after a service rename, a
// file open for writing waited for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "foundation/uLocalProc.h"
#include "foundation/uUserInterface.h"
#include "sync/uSiteNames.h"
#include "sync/uSyncEngine.h"
#include "tests/remote/RemoteFixture.h"

namespace {

class SiteAppliersTest : public RemoteFixture {
 protected:
  // A stored file in step with the service: its content, MD5 and time.
  std::unique_ptr<TSyncTask> SyncedFile(int64_t id, const std::string& name, const std::string& content) {
    WriteText(Root() + "/" + name, content);
    auto t = Stored(id, name, true);
    t->md5 = TLocalProc::GetFileMD5(Root() + "/" + name, 15);
    t->size = static_cast<int64_t>(content.size());
    t->dateLocal = TLocalProc::GetFileDateTime(Root() + "/" + name);
    EXPECT_TRUE(t->Save(SetOf({stpMD5, stpSize, stpDateLocal})));
    return t;
  }
  static std::string Md5Of(const std::string& text) { return TLocalProc::GetStringMD5(text); }
};

TEST_F(SiteAppliersTest, ServiceDeletionsGoToTheTrash) {
  auto file = SyncedFile(10, "a.txt", "file body");
  fs::create_directories(Root() + "/d");
  WriteText(Root() + "/d/inner.txt", "inner body");
  auto folder = Stored(11, "d", false);
  Stored(12, "inner.txt", true, 11, stsSynced, Root() + "/d");

  EXPECT_TRUE(OnDeleteSiteSTask(*file, "other-pc", "test"));
  EXPECT_TRUE(OnDeleteSiteSTask(*folder, "other-pc", "test"));

  EXPECT_TRUE(Entries(Root()).empty());
  EXPECT_FALSE(Read(10));
  EXPECT_FALSE(Read(11));
  EXPECT_FALSE(Read(12));
  std::map<std::string, std::string> trashed;
  for (const auto& e : Trashed()) trashed[e.OriginalPath] = e.FilesPath;
  ASSERT_EQ(trashed.size(), 2u);
  EXPECT_EQ(ReadText(trashed.at(Root() + "/a.txt")), "file body");
  EXPECT_EQ(ReadText(trashed.at(Root() + "/d") + "/inner.txt"), "inner body");
}

TEST_F(SiteAppliersTest, TheDeleteQuestionDecidesAndCanBeRemembered) {
  TScopedUserInterface ui;
  Options().Sync.DeleteOnLocal = sdlAsk;
  auto kept = SyncedFile(20, "kept.txt", "1");
  auto gone = SyncedFile(21, "gone.txt", "2");
  auto later = SyncedFile(22, "later.txt", "3");
  auto silent = SyncedFile(23, "silent.txt", "4");

  ui->Script(mrNo);  // "Restore"
  EXPECT_TRUE(OnDeleteSiteSTask(*kept, "other-pc", "test"));
  EXPECT_EQ(Restored(), std::vector<int64_t>{20});
  EXPECT_TRUE(fs::exists(Root() + "/kept.txt"));

  ui->Script(mrYes, true);  // "Delete", for all
  EXPECT_TRUE(OnDeleteSiteSTask(*gone, "other-pc", "test"));
  EXPECT_FALSE(fs::exists(Root() + "/gone.txt"));
  EXPECT_EQ(Options().Sync.DeleteOnLocal, sdlYes);

  // Remembered: no further question.
  EXPECT_TRUE(OnDeleteSiteSTask(*later, "other-pc", "test"));
  EXPECT_FALSE(fs::exists(Root() + "/later.txt"));
  // A deletion reported without a user is never asked about.
  Options().Sync.DeleteOnLocal = sdlAsk;
  EXPECT_TRUE(OnDeleteSiteSTask(*silent, "", "test"));
  EXPECT_FALSE(fs::exists(Root() + "/silent.txt"));

  EXPECT_EQ(ui->Dialogs().size(), 2u);
  EXPECT_EQ(Trashed().size(), 3u);
}

TEST_F(SiteAppliersTest, AServiceUpdateKeepsALocalEditAsAConflictedCopy) {
  auto edited = SyncedFile(30, "doc.txt", "old");
  WriteText(Root() + "/doc.txt", "mine, not uploaded yet");
  // The edit came after the time the task last saw.
  edited->dateLocal = edited->dateLocal - 1.0;
  edited->Save(SetOf({stpDateLocal}));
  auto untouched = SyncedFile(31, "plain.txt", "old");
  Options().SetComputerName("office-pc");

  ASSERT_TRUE(OnUpdateSiteSTask(*edited, Md5Of("theirs"), "other-pc", 6, Now()));
  ASSERT_TRUE(OnUpdateSiteSTask(*untouched, Md5Of("theirs"), "other-pc", 6, Now()));

  std::vector<std::string> copies;
  for (const auto& name : Entries(Root()))
    if (name.find("(conflicted by ") != std::string::npos) copies.push_back(name);
  ASSERT_EQ(copies.size(), 1u);
  // The name the user gave this computer, not the host's.
  EXPECT_EQ(copies[0].rfind("doc (conflicted by office-pc ", 0), 0u);
  EXPECT_EQ(ReadText(Root() + "/" + copies[0]), "mine, not uploaded yet");
  // Both then download the service's version under their own names.
  EXPECT_EQ(Read(30)->Action, staDownload);
  EXPECT_EQ(Read(31)->Action, staDownload);
  EXPECT_EQ(Transfers(), (std::vector<int64_t>{30, 31}));
}

TEST_F(SiteAppliersTest, ALocalEditOfAFileTheServiceRenamesIsSentUnderTheNewName) {
  // The edit's event names the old path, so the event queue cannot send it.
  auto edited = SyncedFile(40, "draft.txt", "synced text");
  WriteText(Root() + "/draft.txt", "edited text");
  auto untouched = SyncedFile(41, "plain.txt", "synced text");

  ASSERT_TRUE(OnRenameSiteSTask(*edited, "final.txt", "", "other-pc"));
  ASSERT_TRUE(OnRenameSiteSTask(*untouched, "renamed.txt", "", "other-pc"));

  EXPECT_EQ(ReadText(Root() + "/final.txt"), "edited text");
  EXPECT_EQ(Read(40)->Action, staUpload);
  EXPECT_NE(Read(41)->Action, staUpload);
  EXPECT_EQ(Transfers(), std::vector<int64_t>{40});
}

// Closes the descriptor at its second sleep and remembers what the task's
// row held at each sleep.
class TClosingSleeper : public platform::ISleeper {
 public:
  TClosingSleeper(int fd, int64_t id) : FFd(fd), FId(id), FOwner(std::this_thread::get_id()) {}
  void SleepMs(int64_t) override {
    if (std::this_thread::get_id() != FOwner) return;  // the engine's own threads
    auto row = DB().GetSTaskByID(FId);
    ActionsSeen.push_back(row ? row->Action : staNone);
    if (++Sleeps == 2) ::close(FFd);
  }
  int Sleeps = 0;
  std::vector<TSyncTaskAction> ActionsSeen;

 private:
  int FFd;
  int64_t FId;
  std::thread::id FOwner;
};

TEST_F(SiteAppliersTest, AFileOpenForWritingIsWaitedFor) {
  auto busy = SyncedFile(40, "busy.txt", "same");
  const int fd = ::open((Root() + "/busy.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  auto sleeper = std::make_shared<TClosingSleeper>(fd, 40);
  platform::SetSleeper(sleeper);
  const bool applied = OnUpdateSiteSTask(*busy, Md5Of("theirs"), "other-pc", 6, Now());
  platform::SetSleeper(nullptr);

  EXPECT_TRUE(applied);
  // Nothing changed while the file was open.
  EXPECT_GE(sleeper->Sleeps, 2);
  EXPECT_EQ(sleeper->ActionsSeen, std::vector<TSyncTaskAction>(sleeper->Sleeps, staNone));
  EXPECT_EQ(Read(40)->Action, staDownload);
}

// Renames the file in letter case at the wait for a writer, the way the
// user does as the service's rename comes, and lets the writer go.
class TCaseRenamingSleeper : public platform::ISleeper {
 public:
  TCaseRenamingSleeper(int fd, std::string from, std::string to)
      : FFd(fd), FFrom(std::move(from)), FTo(std::move(to)), FOwner(std::this_thread::get_id()) {}
  void SleepMs(int64_t) override {
    if (std::this_thread::get_id() != FOwner || FFd < 0) return;
    fs::rename(FFrom, FTo);
    ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd;
  std::string FFrom, FTo;
  std::thread::id FOwner;
};

// The file left its name as the service's rename came (renamed here in
// letter case only): the rename takes it from where it is now. Failed, the
// file's task was excluded at once during a start's analysis (found by the
// randomised two-client test, seed 842: the file stayed here only).
TEST_F(SiteAppliersTest, AServiceRenameFindsAFileRenamedHereInCaseAsItCame) {
  auto notes = SyncedFile(42, "notes", "the notes");
  const int fd = ::open((Root() + "/notes").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  platform::SetSleeper(std::make_shared<TCaseRenamingSleeper>(fd, Root() + "/notes", Root() + "/Notes"));
  const bool renamed = OnRenameSiteSTask(*notes, "a.txt", "", "other-pc");
  platform::SetSleeper(nullptr);

  EXPECT_TRUE(renamed);
  EXPECT_EQ(ReadText(Root() + "/a.txt"), "the notes");
  EXPECT_FALSE(fs::exists(Root() + "/Notes"));
  auto row = Read(42);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "a.txt");
  EXPECT_EQ(row->stopType, sstNone);
  EXPECT_EQ(row->retry, 0);
}

TEST_F(SiteAppliersTest, AFileThatStaysOpenFailsTheChangeAndIsTriedAgainLater) {
  auto busy = SyncedFile(41, "held.txt", "same");
  const int fd = ::open((Root() + "/held.txt").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  SiteOpenFileWaitMsRef() = 2000;  // on the simulated clock
  const bool deleted = OnDeleteSiteSTask(*busy, "other-pc", "test");
  SiteOpenFileWaitMsRef() = 60000;
  ::close(fd);

  EXPECT_FALSE(deleted);
  EXPECT_TRUE(fs::exists(Root() + "/held.txt"));
  auto row = Read(41);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->retry, 1);
  EXPECT_TRUE(Trashed().empty());
}

}  // namespace
