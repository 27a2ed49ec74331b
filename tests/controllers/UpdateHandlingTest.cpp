// The program update as the main controller handles it: the state the last
// run left at start-up, the offer of a downloaded update (installed only
// once its checks pass) and the progress window's controller.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controllers/uProcessingController.h"
#include "foundation/uHintManager.h"
#include "foundation/uMD5.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "model/uProgramUpdate.h"
#include "platform/IniFile.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"

namespace fs = std::filesystem;

namespace {

// A release archive as the service publishes it.
void MakeRelease(const std::string& path) {
  int error = 0;
  // ZIP_TRUNCATE drops what an earlier call left at this path, so a test can make the release
  // repeatedly.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  const std::pair<const char*, const char*> entries[] = {
      {"brelvo/brelvo-release", "2.0\n"}, {"brelvo/bin/BrelvoAgent", "#!/bin/sh\n"}, {"brelvo/bin/Brelvo", "x"}};
  for (const auto& [name, content] : entries) {
    // The last argument 0 tells libzip not to free the buffer. It reads the data only when the
    // archive is closed, which works because the contents are string literals.
    zip_source_t* src = zip_source_buffer(z, content, std::strlen(content), 0);
    // On success the archive takes over the source, so it is not freed here.
    ASSERT_GE(zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8), 0);
  }
  // The file is written at this point. Its size and MD5 can only be taken afterwards.
  ASSERT_EQ(zip_close(z), 0);
}

// Sets up the state a previous run could have left and lets the controller act on it. Download
// writes a real archive and the record that describes it, StartWith plays a program start with
// given arguments, and SavedStatus reads back what reached the parameter file. Ui answers the
// dialogs, and Platform notes started programs and requests to end.
class UpdateHandlingTest : public RuntimeFixture, public ControllerFixtureBase {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    OpenLog();
    StartControllers();
    // The same file that SavedStatus loads, so a test can compare the state in memory with the one
    // on disk.
    SetIniParams(std::make_unique<TIniParams>(FDataDir + "/sync.ini"));
    Desktop().Path.userDir = FDataDir;
    // Update files are created and deleted below this folder, which keeps the deletions inside the
    // test's own data.
    Desktop().Path.tempDir = FDataDir + "/temp";
    fs::create_directories(Desktop().Path.tempDir);
    // The notices are shared by the whole program, and the tests count them from zero.
    HintManager().Clear();
  }
  void TearDown() override {
    HintManager().Clear();
    StopControllers();
    RuntimeFixture::TearDown();
  }

  std::string Temp() const { return Desktop().Path.tempDir; }
  std::string Archive() const { return Temp() + "/" + UpdateArchiveName; }

  // A downloaded update in the temporary folder, announced as it is
  // (tampered: the service announced another MD5).
  void Download(TUpdateStatus status, bool tampered = false) {
    MakeRelease(Archive());
    TUpdate& u = Desktop().Update;
    // Clears fields left from an earlier download before the new ones are set.
    u = TUpdate{};
    u.Status = status;
    u.id = 42;
    u.directory = Temp();
    u.name = UpdateArchiveName;
    u.fileSize = static_cast<int64_t>(fs::file_size(Archive()));
    TMD5Digest d{};
    MD5File(Archive(), d);
    // The false digest has the right length for an MD5 in hexadecimal, so the archive is refused
    // for its content and not for a malformed record.
    u.md5 = tampered ? std::string(32, '0') : MD5DigestToLowerStr(d);
    // Without saving, the file would still hold the status of an earlier case.
    IniParamsOrNull()->Update->Save();
  }
  int SavedStatus() const {
    // Loads the file afresh, so it shows what was really saved; -1 stands for a missing entry.
    return static_cast<int>(platform::TIniFile::Load(FDataDir + "/sync.ini").ReadInteger("Update", "status", -1));
  }
  // A run started with these arguments.
  void StartWith(std::vector<std::string> args) {
    Platform->Args = std::move(args);
    // A controller of its own, as a new run would have. The desktop object and its update record
    // are shared with the fixture.
    TMainController run;
    run.HandleUpdateStatus();
  }

  TScopedUserInterface Ui;
};

TEST_F(UpdateHandlingTest, TheStateTheLastRunLeftIsHandledAtStart) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    TUpdateStatus stored;
    bool tampered;
    TUpdateStatus after;
    bool installs;       // the new agent started with "-update" and this run ends
    bool archiveStays;
    bool unpackedStays;  // "tmp" with an unpacked release beside the archive
  } cases[] = {
      {"nothing pending", {}, usNone, false, usNone, false, true, true},
      {"a check that found an update", {}, usAvailable, false, usNone, false, true, true},
      {"a download that did not end", {}, usDownloading, false, usNone, false, true, true},
      {"a downloaded update is installed", {}, usDownloaded, false, usNone, true, true, true},
      {"a downloaded archive that is not the announced one", {}, usDownloaded, true, usNone, false, false, true},
      {"an installed update leaves nothing behind", {}, usUpdated, false, usNone, false, false, false},
      {"the first start after the installation", {"-afterUpdate"}, usNone, false, usNone, false, false, false},
      {"-afterUpdate not first marks nothing", {"-x", "-afterUpdate"}, usNone, false, usNone, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Temp());
    // Stands for a release that was unpacked earlier, so each row can show whether the cleaning
    // removes it.
    fs::create_directories(Temp() + "/tmp/brelvo");
    Download(c.stored, c.tampered);
    // Started programs and terminations add up over the rows, so the counts are taken before each
    // run.
    const size_t started = Platform->Started().size();
    const int terminated = Platform->TerminateCount();
    // The position of the argument decides. With nothing stored, "-afterUpdate" in first place
    // cleans up just as a stored usUpdated does; behind "-x" it leaves both the archive and the
    // unpacked release.
    StartWith(c.args);
    EXPECT_EQ(c.after, Desktop().Update.Status);
    // Checked on disk as well, since a status reset only in memory would be handled again at the
    // next start.
    EXPECT_EQ(c.after, SavedStatus());
    EXPECT_EQ(c.installs ? started + 1 : started, Platform->Started().size());
    if (c.installs) EXPECT_EQ(Temp() + "/tmp/brelvo/bin/BrelvoAgent -update", Platform->Started().back());
    EXPECT_EQ(c.installs ? terminated + 1 : terminated, Platform->TerminateCount());
    EXPECT_EQ(c.archiveStays, fs::exists(Archive()));
    EXPECT_EQ(c.unpackedStays, fs::exists(Temp() + "/tmp/brelvo"));
    // Applies to the two rows in which both the archive and the unpacked release go: the installed
    // update and the first start after it.
    if (!c.archiveStays && !c.unpackedStays && c.stored != usDownloaded) {
      EXPECT_FALSE(fs::exists(Temp())) << "the update's folder goes once empty";
    }
  }
}

TEST_F(UpdateHandlingTest, AnArchiveThatCannotBeDeletedKeepsTheRecordForTheNextStart) {
  Download(usUpdated);
  fs::remove(Archive());
  // The folder takes the archive's name, so the deletion fails without any need for special file
  // permissions.
  fs::create_directories(Archive() + "/held");  // a folder with content is not deleted as a file
  fs::create_directories(Temp() + "/tmp/brelvo");
  StartWith({"-afterUpdate"});
  EXPECT_EQ(usUpdated, Desktop().Update.Status);
  EXPECT_EQ(42, Desktop().Update.id);
  EXPECT_EQ(usUpdated, SavedStatus());
  // The unpacked release stays too: cleaning does not go past an archive it could not delete, and
  // the kept record lets the next start try again.
  EXPECT_TRUE(fs::exists(Temp() + "/tmp/brelvo"));
}

TEST_F(UpdateHandlingTest, OnlyTheProgramsOwnUpdateFolderIsCleared) {
  // A record pointing elsewhere (an edited parameter file): only the
  // archive it names goes.
  const std::string other = FHome.Str() + "/elsewhere";
  // Lies where a cleaning that followed the recorded directory would look for the unpacked
  // release.
  fs::create_directories(other + "/tmp/keep");
  std::ofstream(other + "/" + UpdateArchiveName) << "x";
  TUpdate& u = Desktop().Update;
  u.Status = usUpdated;
  u.directory = other;
  u.name = UpdateArchiveName;
  Controller->HandleUpdateStatus();
  EXPECT_EQ(usNone, u.Status);
  EXPECT_FALSE(fs::exists(other + "/" + UpdateArchiveName));
  EXPECT_TRUE(fs::exists(other + "/tmp/keep"));
}

TEST_F(UpdateHandlingTest, TheOfferInstallsOnYesOnlyAfterTheChecksAndANoKeepsTheUpdate) {
  // No: nothing ends, the update stays for the next start.
  Download(usDownloaded);
  // The answer has to be ready beforehand, because the dialog is answered while SuggestUpdate
  // runs.
  Ui->Script(mrNo);
  Controller->SuggestUpdate();
  ASSERT_EQ(1u, Ui->Dialogs().size());
  EXPECT_EQ(mtInformation, Ui->Dialogs()[0].DlgType);
  EXPECT_FALSE(Ui->Dialogs()[0].ShowDontAsk);
  EXPECT_FALSE(Desktop().stopProcess.load());
  EXPECT_EQ(usDownloaded, Desktop().Update.Status);

  // A tampered archive is never offered: dropped, and the user told.
  Download(usDownloaded, true);
  Controller->SuggestUpdate();
  // Still the one dialog of the first case. No answer was scripted for this call because no
  // question may appear.
  EXPECT_EQ(1u, Ui->Dialogs().size());
  EXPECT_EQ(usNone, Desktop().Update.Status);
  EXPECT_FALSE(fs::exists(Archive()));
  // The user learns of the dropped update from this notice instead of a dialog.
  ASSERT_EQ(1, HintManager().Count());

  // Yes: the program ends in order (close flag), then the new agent starts.
  Download(usDownloaded);
  Ui->Script(mrYes);
  Controller->SuggestUpdate();
  EXPECT_TRUE(Desktop().stopProcess.load());
  EXPECT_TRUE(Desktop().exitProgram);
  EXPECT_TRUE(fs::exists(FDataDir + "/sync_close.pid"));
  // SuggestUpdate only begins the ending. The rest arrives through the main queue, so the queue is
  // served until the program is asked to terminate, for 30 s at most.
  ASSERT_TRUE(platform::ProcessMainQueueUntil([this] { return Platform->TerminateCount() > 0; }, 30000));
  ASSERT_EQ(1u, Platform->Started().size());
  EXPECT_EQ(Temp() + "/tmp/brelvo/bin/BrelvoAgent -update", Platform->Started()[0]);
}

TEST_F(UpdateHandlingTest, CheckForUpdatesTellsAboutADownloadUnderWayAndOffersADownloadedOne) {
  // Only the status is set and no archive exists, so the message has to come from the status
  // alone.
  Desktop().Update.Status = usDownloading;
  Ui->Script(mrOk);
  Controller->OnCheckForUpdatesClick();
  ASSERT_EQ(1u, Ui->Dialogs().size());
  EXPECT_NE(std::string::npos, Ui->Dialogs()[0].Text.find("currently downloading"));
  Download(usDownloaded);
  Ui->Script(mrNo);
  Controller->OnCheckForUpdatesClick();
  ASSERT_EQ(2u, Ui->Dialogs().size());
  // With a downloaded update the same click leads to the offer that SuggestUpdate makes, and the
  // No keeps the update.
  EXPECT_NE(std::string::npos, Ui->Dialogs()[1].Text.find("ready to be updated"));
}

// ---- the progress window's controller

class TRecordingProgressForm : public IProcessingForm {
 public:
  void Close() override { Calls.push_back("Close"); }
  void ShowModal() override {}
  void Show() override {}
  void Hide() override {}
  void SetFonts() override { Calls.push_back("SetFonts"); }
  void SetControls() override {}
  void SetTranslation() override {}
  // A fixed value the test can recognise in the desktop's processingHandle.
  intptr_t GetHandle() override { return 777; }
  void DoFormCreate() override { Calls.push_back("DoFormCreate"); }
  void AfterFormCreate() override { Calls.push_back("AfterFormCreate"); }
  // The flag is written as 1 or 0, so "Processing 1 38" means show, with status 38.
  void Processing(bool show, int status) override {
    Calls.push_back("Processing " + std::to_string(show) + " " + std::to_string(status));
  }
  void SetProcessPosition(int value) override { Calls.push_back("Position " + std::to_string(value)); }
  std::vector<std::string> Calls;
};

TEST_F(UpdateHandlingTest, TheProgressControllerDrivesItsWindowFromTheMessages) {
  TRecordingProgressForm form;
  {
    TProcessingController c;
    // Set before the window is created, because FormShow takes the status it displays from here.
    c.processStatus = pfsDownloadUpdate;
    c.FormCreate(&form);
    EXPECT_EQ(777, Desktop().processingHandle.load()) << "workers post to the open window";
    c.FormShow();
    c.SetProcessingStatus(1, pfsGetFileLink);
    c.SetProcessingStatus(2, pfsGetFileLink);  // neither show nor hide
    c.SetProcessingStatus(0x100, pfsLoad);     // the low byte counts: hide
    c.SetProgress(0, 40);
    // In this list 38 is pfsDownloadUpdate, 10 is pfsGetFileLink and 41 is pfsLoad. The call with
    // 2 leaves no entry, and 0x100 hides because its low byte is 0.
    const std::vector<std::string> expected{"DoFormCreate", "Processing 1 38", "Processing 1 10", "Processing 0 41",
                                            "Position 40"};
    EXPECT_EQ(expected, form.Calls);

    // A failed download: one error notice, the window closes; a download
    // that went well leaves it to the finished message.
    form.Calls.clear();
    // Neither thread is started; the handler only looks at the result text, and an empty one means
    // success.
    TGetProgramUpdateThread ok, failed;
    failed.resultText = "URL field is empty";
    c.OnGetProgramUpdateTerminate(&ok);
    EXPECT_TRUE(form.Calls.empty());
    EXPECT_EQ(0, HintManager().Count());
    c.OnGetProgramUpdateTerminate(&failed);
    EXPECT_EQ(std::vector<std::string>{"Close"}, form.Calls);
    EXPECT_EQ(1, HintManager().Count());

    // The handle still belongs to this window, so closing it sets the handle back to 0 and workers
    // no longer find a window to post to.
    c.FormClose();
    EXPECT_EQ(0, Desktop().processingHandle.load());
  }
  // A controller that goes leaves another window's handle alone.
  Desktop().processingHandle = 999;
  {
    TProcessingController c;
    c.FormCreate(&form);
    // Another window takes over while this controller still exists. Its destructor must find a
    // handle that is not its own 777 and leave it.
    Desktop().processingHandle = 1000;
  }
  EXPECT_EQ(1000, Desktop().processingHandle.load());
}

// The main window as it gets the offer after the download.
class TSuggestInbox : public IPostMessageCallBack {
 public:
  explicit TSuggestInbox(TRecordingProgressForm& form) : FForm(form) {}
  bool PostMessageHandler(uint32_t Msg, uintptr_t, intptr_t, std::unique_ptr<TMsgPayload>) override {
    // Written into the progress window's own list, so one sequence shows the order across both
    // windows.
    if (Msg == MSG_SUGGEST_UPDATE) FForm.Calls.push_back("main: suggest update");
    return true;
  }

 private:
  TRecordingProgressForm& FForm;
};

TEST_F(UpdateHandlingTest, AFinishedDownloadClosesTheWindowBeforeTheMainWindowOffersTheUpdate) {
  TRecordingProgressForm form;
  // The fixture has already registered a handler for this handle, so that one is removed before
  // the inbox takes its place.
  InterfaceController().UnregisterPostMessageHandler(kHandle);
  InterfaceController().RegisterPostMessageHandler(kHandle, std::make_shared<TSuggestInbox>(form));
  CreateGlobalAccount();
  Controller->OnFormCreate(&Form);  // the main window's handle
  TProcessingController c;
  c.FormCreate(&form);
  // Drops the entries made while the window was created, so that only the reaction to the finished
  // download remains.
  form.Calls.clear();
  c.updateDownloaded(0, 0);
  // The offer is posted and not called directly, so the queue has to run until both entries are
  // there, or until 30 s have passed.
  platform::ProcessMainQueueUntil([&] { return form.Calls.size() >= 2; }, 30000);
  const std::vector<std::string> expected{"Close", "main: suggest update"};
  EXPECT_EQ(expected, form.Calls);
}

}  // namespace
