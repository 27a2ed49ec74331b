// The program update against the stand-in: a newer version is found and
// offered, the archive comes down through the transfer engine and is
// checked against what the service announced before it may be installed.
#include <gtest/gtest.h>
#include <zip.h>

#include "foundation/uHintManager.h"
#include "foundation/uMD5.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uUtf8.h"
#include "controllers/uMainController.h"
#include "desktop/uMacRegistry.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "model/uParamFiles.h"
#include "model/uProgramUpdate.h"
#include "tests/download/DownloadFixture.h"
#include "tests/queues/WaitUntil.h"
#include "tests/support/FakeAppPlatform.h"
#include "tests/support/ScriptedUserInterface.h"

namespace fs = std::filesystem;

namespace {

// The pending update as it stands: the download's threads change it under its lock.
TUpdate UpdateNow() {
  std::lock_guard<std::recursive_mutex> g(UpdateLock());
  // The copy is made while the guard is still held, so a caller can read several fields of the
  // result later without the lock.
  return Desktop().Update;
}

// Makes a one-entry archive at the path and returns its bytes. The source only points at the
// content, because the last argument is 0, and libzip reads it and writes the file in zip_close.
// So the content must live until then, and the file can be read back only after it.
std::string ZipWith(const std::string& path, const std::string& content) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
  zip_file_add(z, "Brelvo.app/readme.txt", src, 0);
  zip_close(z);
  return ReadFile(path);
}

// Each test starts signed in as version 1.2.3, with 1.3.0 published as the tool and no update
// pending. A test that needs another case publishes again or changes the pending update.
class ProgramUpdateTest : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    OpenLog();
    Desktop().FAPISettingsLoaded = true;
    TMyProcLinks::SetLinkCodeDecoder([](const std::string& code) { return CommonMyWeb()->decodeId(code); });
    SetIniParams(std::make_unique<TIniParams>(FDataDir + "/sync.ini"));
    Desktop().Version = TMyProc::StrToVersion("1.2.3", false);
    Desktop().Path.tempDir = FHome.Str() + "/tmp";
    fs::create_directories(Desktop().Path.tempDir);
    Desktop().SetLoggedIn(true);
    // Desktop() is shared by the tests, so a status left by an earlier one must not reach the
    // next.
    Desktop().Update = TUpdate{};
    FArchive = ZipWith(FHome.Str() + "/made.zip", RandomBytes(5000, 3));
    FToolId = FAccount->SetTool("MAC", "UPDATER_SYNC", "1.3.0", FArchive);
  }
  void TearDown() override {
    // The update's threads end before what they use goes.
    EXPECT_TRUE(WaitUntil([] {
      return ThreadCount().GetProgramUpdate.load() == 0 && ThreadCount().DownloadFile.load() == 0 &&
             ThreadCount().CheckUpdate.load() == 0;
    }));
    TMyProcLinks::SetLinkCodeDecoder(nullptr);
    SetIniParams(nullptr);
    DownloadFixture::TearDown();
  }
  // Runs a check to its end handler (the offer), as after a sign-in.
  void CheckNow(bool silent) {
    // Set only after the end handler has returned, so dialogs can be counted as soon as CheckNow
    // is back. A download started by a yes may still be running then.
    bool ended = false;
    UpdateCheck(silent, [&](platform::TThread* t) {
      UpdateOnCheckTerminate(*static_cast<TCheckUpdateThread*>(t));
      ended = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return ended; }));
  }
  std::string Placed() const { return Desktop().Path.tempDir + "/" + UpdateArchiveName; }

  TScopedUserInterface FUi;
  std::string FArchive;
  int64_t FToolId = 0;
};

TEST_F(ProgramUpdateTest, ANewerVersionIsOfferedAndAYesDownloadsTheCheckedArchive) {
  // The answer is scripted before the check, since the question comes up inside the check's end
  // handler.
  FUi->Script(mrYes);
  CheckNow(true);
  ASSERT_EQ(1u, FUi->Dialogs().size());
  EXPECT_TRUE(FUi->Dialogs()[0].ShowDontAsk);
  // The download goes on after CheckNow returns, so its end is polled for. The log is gathered
  // only when the wait fails.
  ASSERT_TRUE(WaitUntil([] { return UpdateNow().Status == usDownloaded; })) << [&] {
    std::string all;
    for (auto& l : LogLines()) all += l + "\n";
    return all;
  }();
  const TUpdate u = UpdateNow();
  EXPECT_EQ("1.3.0", TMyProc::VersionToStr(u.Version, true, true, false));
  EXPECT_EQ(UpdateArchiveName, u.name);
  EXPECT_EQ(FArchive, ReadFile(Placed()));
  EXPECT_EQ(static_cast<int64_t>(FArchive.size()), u.fileSize);
  // The digest is worked out here from the archive's own bytes, so the announced one is compared
  // with an independent value.
  TMD5Context ctx;
  MD5Init(ctx);
  MD5Update(ctx, FArchive.data(), FArchive.size());
  TMD5Digest digest{};
  MD5Final(ctx, digest);
  EXPECT_TRUE(SameText(MD5DigestToLowerStr(digest), u.md5));
  EXPECT_NO_THROW(TLocalProc::CheckUpdateArchive(Placed(), u));
}

TEST_F(ProgramUpdateTest, AnArchiveThatIsNotTheAnnouncedOneIsRefusedAndDeleted) {
  // The service serves other bytes of the same size than it announces.
  std::string other = FArchive;
  // XOR with a non-zero value always changes the byte, so the content differs while the length
  // stays the same and a size check alone would not notice.
  other[other.size() / 2] ^= 0x55;
  // Written straight over the stored file, after SetTool was given the right archive. The
  // temporary stream closes at the end of the statement, so the bytes are on disk before the
  // download starts.
  std::ofstream(FAccount->DataDir() + "/files/" + std::to_string(FToolId), std::ios::binary) << other;
  Desktop().Update.Status = usAvailable;
  GetUpdate(0, nullptr);
  // Waits for the threads and not for a status: the status expected at the end is the one set
  // above, so polling for it would succeed at once.
  ASSERT_TRUE(WaitUntil([] { return ThreadCount().GetProgramUpdate.load() == 0 && ThreadCount().DownloadFile.load() == 0; }));
  EXPECT_EQ(usAvailable, UpdateNow().Status);
  EXPECT_FALSE(fs::exists(Placed()));
}

TEST_F(ProgramUpdateTest, ACriticalUpdateIsStillOfferedAndANoDownloadsNothing) {
  Desktop().Update.criticalUpdate = true;
  FUi->Script(mrNo);
  CheckNow(true);
  ASSERT_EQ(1u, FUi->Dialogs().size());
  EXPECT_FALSE(FUi->Dialogs()[0].ShowDontAsk) << "an earlier 'Don't ask again' does not hide it";
  EXPECT_EQ(usAvailable, UpdateNow().Status);
  EXPECT_EQ(0, ThreadCount().GetProgramUpdate.load());
  EXPECT_FALSE(fs::exists(Placed()));
}

TEST_F(ProgramUpdateTest, NoNewerVersionShowsNothingOnASilentCheckAndSaysSoOtherwise) {
  // Equal to the installed version, so there is nothing to offer.
  FAccount->SetTool("MAC", "UPDATER_SYNC", "1.2.3", FArchive);
  CheckNow(true);
  EXPECT_TRUE(FUi->Dialogs().empty());
  CheckNow(false);
  // One dialog in total, as the silent check before it added none.
  ASSERT_EQ(1u, FUi->Dialogs().size());
  EXPECT_EQ(mtInformation, FUi->Dialogs()[0].DlgType);
  EXPECT_EQ(usNone, UpdateNow().Status);
}

TEST_F(ProgramUpdateTest, HandleStatusAfterSignInDropsAHalfDoneUpdate) {
  TUpdate& u = Desktop().Update;
  // Both states lose their status and id, so the update has to be found afresh by a new check.
  for (TUpdateStatus s : {usAvailable, usDownloading}) {
    u.Status = s;
    u.id = 5;
    EXPECT_FALSE(UpdateHandleStatus());
    EXPECT_EQ(usNone, u.Status);
    EXPECT_EQ(0, u.id);
  }
  // For an installed update the archive left behind is deleted as well; directory and name
  // together must lead to the file Placed() names.
  u.Status = usUpdated;
  u.directory = Desktop().Path.tempDir;
  u.name = UpdateArchiveName;
  std::ofstream(Placed()) << "old";
  EXPECT_FALSE(UpdateHandleStatus());
  EXPECT_FALSE(fs::exists(Placed()));
  EXPECT_EQ(usNone, u.Status);
}

// The progress window as the update sees it: it publishes its handle.
class TPublishedProgressWindow : public IProcessingWindow {
 public:
  // A value the test can recognise: every recorded post is compared with it.
  static constexpr intptr_t Handle = 555;
  TPublishedProgressWindow() { Desktop().processingHandle = Handle; }
  void ShowInFront() override {}
  void CloseWindow() override {}
};

TEST_F(ProgramUpdateTest, CheckForUpdatesOffersOnlyANewerVersionAndDecliningHoldsForThatVersionOnly) {
  TScopedAppPlatform app;
  FUi->Registry = CreateRegistryInstance(FDataDir);  // keeps "Don't ask again"
  TMainController main;
  struct Case {
    const char* published;
    // 1.1.9 is older than 1.2.3 although 9 is greater than 3, because the second part decides
    // first.
    bool offered;
  } cases[] = {{"1.3.0", true}, {"1.2.3", false}, {"1.1.9", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.published);
    FAccount->SetTool("MAC", "UPDATER_SYNC", c.published, FArchive);
    Desktop().Update = TUpdate{};
    // The dialog list keeps growing through the test, so each round counts from where it began.
    const size_t before = FUi->Dialogs().size();
    FUi->Script(mrNo, true);  // declined, "Don't ask again" ticked
    main.OnCheckForUpdatesClick();
    ASSERT_TRUE(WaitUntil([&] { return FUi->Dialogs().size() == before + 1; }));
    const RMessageDlg asked = FUi->Dialogs().back();
    if (c.offered) {
      EXPECT_EQ(mtConfirmation, asked.DlgType);
      EXPECT_TRUE(asked.ShowDontAsk);
      EXPECT_EQ(usAvailable, UpdateNow().Status);
    } else {
      EXPECT_EQ(mtInformation, asked.DlgType);
      EXPECT_NE(std::string::npos, asked.Text.find("no updated version"));
      EXPECT_EQ(usNone, UpdateNow().Status);
    }
    EXPECT_EQ(0, ThreadCount().GetProgramUpdate.load()) << "nothing downloaded";
  }
  // The declined version is not offered again; a newer one is.
  FAccount->SetTool("MAC", "UPDATER_SYNC", "1.3.0", FArchive);
  Desktop().Update = TUpdate{};
  const size_t before = FUi->Dialogs().size();
  // Declining silences the question but not the finding: no dialog is added, yet the status
  // becomes usAvailable.
  CheckNow(true);
  EXPECT_EQ(before, FUi->Dialogs().size());
  EXPECT_EQ(usAvailable, UpdateNow().Status);
  FAccount->SetTool("MAC", "UPDATER_SYNC", "1.4.0", FArchive);
  FUi->Script(mrNo);
  CheckNow(true);
  ASSERT_EQ(before + 1, FUi->Dialogs().size());
  EXPECT_EQ(mtConfirmation, FUi->Dialogs().back().DlgType);
}

TEST_F(ProgramUpdateTest, AYesShowsTheDownloadInTheProgressWindowUntilTheArchiveIsInPlace) {
  struct TPost {
    intptr_t handle;
    uint32_t msg;
    intptr_t p1, p2;
  };
  std::mutex lock;
  std::vector<TPost> posts;
  // A reference to the installed function, so assigning to it redirects the posts. The replacement
  // captures locals of this test and must be taken out before they go.
  auto& post = AccountServices().PostMessage;
  const auto oldPost = post;
  post = [&](intptr_t h, uint32_t m, intptr_t p1, intptr_t p2) {
    std::lock_guard<std::mutex> g(lock);
    posts.push_back({h, m, p1, p2});
    return true;
  };
  std::vector<std::string> opened;
  Desktop().OnCreateProcessingForm = [&](TProcessingFormStatus s, bool bar) {
    opened.push_back(std::to_string(s) + (bar ? " bar" : ""));
    return std::make_unique<TPublishedProgressWindow>();
  };
  FUi->Script(mrYes);
  CheckNow(false);
  const auto downloaded = [&] {
    std::lock_guard<std::mutex> g(lock);
    for (const TPost& p : posts)
      if (p.msg == MSG_UPDATE_DOWNLOADED) return true;
    return false;
  };
  EXPECT_TRUE(WaitUntil(downloaded));
  // Once the threads have ended, the old function can be put back and the posts read without the
  // lock.
  EXPECT_TRUE(WaitUntil([] { return ThreadCount().GetProgramUpdate.load() == 0 && ThreadCount().DownloadFile.load() == 0; }));
  post = oldPost;
  Desktop().ProcessingForm.reset();
  Desktop().OnCreateProcessingForm = nullptr;
  EXPECT_EQ(std::vector<std::string>{std::to_string(pfsDownloadUpdate) + " bar"}, opened);
  std::vector<std::string> seen;
  for (const TPost& p : posts) {
    EXPECT_EQ(TPublishedProgressWindow::Handle, p.handle);
    if (p.msg == MSG_SET_PROGRESS) {
      // A run of progress posts folds into one entry holding its latest value: 20, 60, 100 leaves
      // just "progress 100". The number of steps may therefore vary.
      if (seen.empty() || seen.back().rfind("progress", 0) != 0) seen.push_back("progress");
      seen.back() = "progress " + std::to_string(p.p1);
    } else {
      seen.push_back(std::to_string(p.msg) + " " + std::to_string(p.p1) + " " + std::to_string(p.p2));
    }
  }
  // Guards the indexing below, and leaves room for the opening status, the folded progress and the
  // final message.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(std::to_string(MSG_SET_PROCESSING_STATUS) + " " + std::to_string(pfsGetFileLink) + " 1", seen.front());
  EXPECT_EQ("progress 100", seen[seen.size() - 2]);
  EXPECT_EQ(std::to_string(MSG_UPDATE_DOWNLOADED) + " 0 0", seen.back());
  EXPECT_EQ(usDownloaded, UpdateNow().Status);
}

}  // namespace
