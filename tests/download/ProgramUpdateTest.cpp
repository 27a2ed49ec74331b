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
#include "model/uParamFiles.h"
#include "model/uProgramUpdate.h"
#include "tests/download/DownloadFixture.h"
#include "tests/queues/WaitUntil.h"
#include "tests/support/ScriptedUserInterface.h"

namespace fs = std::filesystem;

namespace {

std::string ZipWith(const std::string& path, const std::string& content) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
  zip_file_add(z, "Brelvo.app/readme.txt", src, 0);
  zip_close(z);
  return ReadFile(path);
}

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
  FUi->Script(mrYes);
  CheckNow(true);
  ASSERT_EQ(1u, FUi->Dialogs().size());
  EXPECT_TRUE(FUi->Dialogs()[0].ShowDontAsk);
  ASSERT_TRUE(WaitUntil([] { return Desktop().Update.Status == usDownloaded; })) << [&] {
    std::string all;
    for (auto& l : LogLines()) all += l + "\n";
    return all;
  }();
  const TUpdate& u = Desktop().Update;
  EXPECT_EQ("1.3.0", TMyProc::VersionToStr(u.Version, true, true, false));
  EXPECT_EQ(UpdateArchiveName, u.name);
  EXPECT_EQ(FArchive, ReadFile(Placed()));
  EXPECT_EQ(static_cast<int64_t>(FArchive.size()), u.fileSize);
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
  other[other.size() / 2] ^= 0x55;
  std::ofstream(FAccount->DataDir() + "/files/" + std::to_string(FToolId), std::ios::binary) << other;
  Desktop().Update.Status = usAvailable;
  GetUpdate(0, nullptr);
  ASSERT_TRUE(WaitUntil([] { return ThreadCount().GetProgramUpdate.load() == 0 && ThreadCount().DownloadFile.load() == 0; }));
  EXPECT_EQ(usAvailable, Desktop().Update.Status);
  EXPECT_FALSE(fs::exists(Placed()));
}

TEST_F(ProgramUpdateTest, ACriticalUpdateIsStillOfferedAndANoDownloadsNothing) {
  Desktop().Update.criticalUpdate = true;
  FUi->Script(mrNo);
  CheckNow(true);
  ASSERT_EQ(1u, FUi->Dialogs().size());
  EXPECT_FALSE(FUi->Dialogs()[0].ShowDontAsk) << "an earlier 'Don't ask again' does not hide it";
  EXPECT_EQ(usAvailable, Desktop().Update.Status);
  EXPECT_EQ(0, ThreadCount().GetProgramUpdate.load());
  EXPECT_FALSE(fs::exists(Placed()));
}

TEST_F(ProgramUpdateTest, NoNewerVersionShowsNothingOnASilentCheckAndSaysSoOtherwise) {
  FAccount->SetTool("MAC", "UPDATER_SYNC", "1.2.3", FArchive);
  CheckNow(true);
  EXPECT_TRUE(FUi->Dialogs().empty());
  CheckNow(false);
  ASSERT_EQ(1u, FUi->Dialogs().size());
  EXPECT_EQ(mtInformation, FUi->Dialogs()[0].DlgType);
  EXPECT_EQ(usNone, Desktop().Update.Status);
}

TEST_F(ProgramUpdateTest, HandleStatusAfterSignInDropsAHalfDoneUpdate) {
  TUpdate& u = Desktop().Update;
  for (TUpdateStatus s : {usAvailable, usDownloading}) {
    u.Status = s;
    u.id = 5;
    EXPECT_FALSE(UpdateHandleStatus());
    EXPECT_EQ(usNone, u.Status);
    EXPECT_EQ(0, u.id);
  }
  u.Status = usUpdated;
  u.directory = Desktop().Path.tempDir;
  u.name = UpdateArchiveName;
  std::ofstream(Placed()) << "old";
  EXPECT_FALSE(UpdateHandleStatus());
  EXPECT_FALSE(fs::exists(Placed()));
  EXPECT_EQ(usNone, u.Status);
}

}  // namespace
