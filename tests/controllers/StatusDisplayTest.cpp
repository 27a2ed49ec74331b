// The status display's progress lines and clicks: the analysis progress of a
// folder, the move progress, the status lines' clicks, the notice about
// nearly used-up space, and the folder-status refresh that messages ask for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controllers/uTasksController.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "records/uMyItem.h"
#include "service/uDesktop.h"
#include "sync/uSyncAnalysis.h"
#include "tests/controllers/ControllerFixture.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace {

// The main window's status area as the controller drives it.
class TStatusForm : public TTimedMainForm {
 public:
  using TTimedMainForm::TTimedMainForm;
  // These setters keep just the latest value, so a test sees the state after a call and not how
  // often it was set.
  void SetAnalyzeProgressVisible(bool v) override { AnalyzeVisible = v; }
  void SetAnalyzeProgressCaption(const std::string& t) override { AnalyzeCaption = t; }
  void SetMoveProgressVisible(bool v) override { MoveVisible = v; }
  void SetMoveProgressCaption(const std::string& t) override { MoveCaption = t; }
  // Set by the test and read back by the controller, which decides from this text whether a click
  // on the other line opens a list.
  std::string GetOtherStatusCaption() override { return OtherCaption; }
  bool GetStatusPageVisible() override { return StatusPage; }
  // Sets the flag that GetStatusPageVisible returns, so a later click finds the page already
  // visible and the counter shows whether it was brought up again.
  void ShowStatusPage() override {
    StatusPage = true;
    ++StatusPageShown;
  }
  // Appended rather than overwritten, so that the number of recomputations can be counted.
  void SetSFolderStatusData(const TLabelData& d) override { FolderStatus.push_back(d.text); }

  bool AnalyzeVisible = false, MoveVisible = false, StatusPage = false;
  std::string AnalyzeCaption, MoveCaption, OtherCaption;
  int StatusPageShown = 0;
  std::vector<std::string> FolderStatus;
};

// A tasks window that counts its showings.
class TCountedForm : public ITaskForm {
 public:
  void UpdateList() override {}
  void SetForUpdate() override {}
  void Close() override {}
  int ShowModal() override { return 0; }
  void Show() override { ++Shown; }
  void Hide() override {}
  int Shown = 0;
};

class TRecordingTasks : public TTasksController {
 public:
  explicit TRecordingTasks(std::vector<TSyncHistoryTaskAction>& asked) : FAsked(asked) {}
  ITaskForm* GetTasksForm(TSyncHistoryTaskAction kind) override {
    FAsked.push_back(kind);
    return &Window;
  }
  TCountedForm Window;

 private:
  std::vector<TSyncHistoryTaskAction>& FAsked;
};

class StatusDisplayTest : public RuntimeFixture, public ControllerFixtureBase {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    CreateGlobalAccount();
    StartControllers();
    Controller->OnFormCreate(&FStatus);
    auto tasks = std::make_unique<TRecordingTasks>(Asked);
    // The plain pointer is taken before the move, which leaves the local unique_ptr empty. GUI()
    // owns the object from then on.
    Tasks = tasks.get();
    GUI().TEST_SetTasks(std::move(tasks));
  }
  void TearDown() override {
    // The paused state is not part of the fixture; it is cleared so that a test which paused the
    // program does not pass that on to the next one.
    SetAppPaused(false);
    StopControllers();
    RuntimeFixture::TearDown();
  }

  // The account's listed folders: the root and n below it.
  void ListFolders(int n) {
    // The list is cleared first, so calls do not add up. It ends with n + 1 entries: for n = 2 the
    // root with id 1 and parent -1, then ids 2 and 3 with parent 1.
    TAccount& account = Account();
    account.List->Dirs.Clear();
    for (int i = 0; i <= n; ++i) {
      TMyItem item;
      item.id = i + 1;
      item.parentId = i == 0 ? -1 : 1;
      item.name = "f" + std::to_string(i);
      account.List->AddDir(item, true);
    }
  }

  TStatusForm FStatus{kHandle};
  TRecordingTasks* Tasks = nullptr;
  std::vector<TSyncHistoryTaskAction> Asked;
  TScopedUserInterface Ui;
};

TEST_F(StatusDisplayTest, TheAnalysisProgressShowsTheStepAndItsPercentCappedAt100) {
  auto tr = Translation();
  struct Case {
    const char* what;
    TAnalyzeFolderStatus status;
    int done;
    int accountFolders;
    std::string caption;
  };
  // Site items are measured against the listed folders with the root: 1 of 2 + 1 is 33%, rounded
  // down, and 150 of 99 + 1 is cut to 100%. With nothing listed there is no total to divide by,
  // and the step counts as done. For indexing and queues the number passed is already the percent,
  // so the 5 folders play no part.
  const Case cases[] = {
      {"site items count against the account's folders", afsGetSiteItems, 1, 2,
       "(" + tr->SyncTranslation.statusGetSiteItem + ": 33%)"},
      {"150 items of 100 folders are 100%", afsGetSiteItems, 150, 99,
       "(" + tr->SyncTranslation.statusGetSiteItem + ": 100%)"},
      {"an account without folders is done", afsGetSiteItems, 0, -1,
       "(" + tr->SyncTranslation.statusGetSiteItem + ": 100%)"},
      {"indexing counts in percent", afsIndexLocalItems, 42, 5,
       "(" + tr->SyncTranslation.statusIndexLocalItems + ": 42%)"},
      {"a queue's percent stops at 100", afsProcessSiteQueue, 250, 5,
       "(" + tr->SyncTranslation.statusProcessSiteQueue + ": 100%)"},
      {"local items carry no percent", afsGetLocalItems, 70, 5,
       "(" + tr->SyncTranslation.statusGetLocalItems + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ListFolders(0) would still list the root, so the case without any folder has to clear the
    // list itself.
    if (c.accountFolders >= 0) ListFolders(c.accountFolders);
    else Account().List->Dirs.Clear();
    // Hidden again before each case, so that the call under test has to show the line and not an
    // earlier one.
    FStatus.AnalyzeVisible = false;
    Controller->SetAnalyzeProgress(c.status, c.done);
    EXPECT_EQ(c.caption, FStatus.AnalyzeCaption);
    EXPECT_TRUE(FStatus.AnalyzeVisible);
  }

  Controller->SetAnalyzeProgress(afsNone, 0);
  EXPECT_FALSE(FStatus.AnalyzeVisible);

  // While paused the caption follows, the line stays hidden.
  SetAppPaused(true);
  // The line was hidden by afsNone just before, so this shows that a step does not bring it back
  // during a pause.
  Controller->SetAnalyzeProgress(afsIndexSiteItems, 7);
  EXPECT_EQ("(" + tr->SyncTranslation.statusIndexSiteItems + ": 7%)", FStatus.AnalyzeCaption);
  EXPECT_FALSE(FStatus.AnalyzeVisible);
}

TEST_F(StatusDisplayTest, AnAnalysisStepReachesTheProgressLineThroughItsMessage) {
  // An id above 32 bits travels in two halves.
  const int64_t id = (int64_t{3} << 32) + 17;
  auto folder = std::make_shared<TSyncFolder>();
  folder->ID = id;
  folder->Name = "Brelvo";
  Sync().List.Add(folder);
  // The message carries only the folder's id. Step and percent are put into the folder's analysis
  // here, and the controller has to fetch them from there.
  std::shared_ptr<TSyncFolderAnalysis> analysis = FolderAnalysis(*folder);
  analysis->FStatus = afsIndexSiteItems;
  analysis->FDone = 64;

  Controller->OnUpdateAnalysisStatusMessage(JoinHalves(static_cast<uintptr_t>(id >> 32), id & 0xFFFFFFFF));
  EXPECT_EQ("(" + Translation()->SyncTranslation.statusIndexSiteItems + ": 64%)", FStatus.AnalyzeCaption);
  EXPECT_TRUE(FStatus.AnalyzeVisible);

  // A folder that is gone changes nothing.
  FStatus.AnalyzeCaption.clear();
  Controller->UpdateAnalysisStatus(id + 1);
  EXPECT_EQ("", FStatus.AnalyzeCaption);
}

TEST_F(StatusDisplayTest, TheMoveProgressCountsItemsAndHidesWithoutAny) {
  // The first number is the items done and the second the total; a total of 0 hides the line
  // again.
  Controller->OnSetMoveProgressMessage(3, 10);
  EXPECT_EQ("(3/10)", FStatus.MoveCaption);
  EXPECT_TRUE(FStatus.MoveVisible);
  Controller->OnSetMoveProgressMessage(0, 0);
  EXPECT_FALSE(FStatus.MoveVisible);
}

TEST_F(StatusDisplayTest, EachStatusLineOpensTheTasksWindowOfItsList) {
  // The error line asks for shtaNone, the upload and download lines for their own kinds.
  Controller->OnErrorStatusClick();
  Controller->OnUploadStatusClick();
  Controller->OnDownloadStatusClick();
  // The other line has a list only while it tells of a move.
  FStatus.OtherCaption = "Deleting 2 items";
  // This click must open nothing, which is why six calls leave five entries in Asked.
  Controller->OnOtherStatusClick();
  // Built from the translation's own word, as the controller recognises a move by that text and
  // not by a fixed English one.
  FStatus.OtherCaption = Translation()->SyncTranslation.moving + " 3 items";
  Controller->OnOtherStatusClick();
  Controller->OnShowTasksFormMessage(shtaDownloaded);
  EXPECT_EQ((std::vector<TSyncHistoryTaskAction>{shtaNone, shtaUploaded, shtaDownloaded, shtaMoved, shtaDownloaded}),
            Asked);
  EXPECT_EQ(5, Tasks->Window.Shown);

  // The processing line brings the status page up, once.
  Controller->OnProcessingStatusClick();
  Controller->OnProcessingStatusClick();
  EXPECT_EQ(1, FStatus.StatusPageShown);
}

TEST_F(StatusDisplayTest, TheNearlyFullNoticeOpensThePaymentPageOnlyOnYes) {
  // Both answers return mrCancel, so only the opened address tells yes from no.
  EXPECT_EQ(mrCancel, Controller->OnFreeSpaceUsed(nullptr, mbNo));
  EXPECT_TRUE(Ui->OpenedUrls().empty());
  EXPECT_EQ(mrCancel, Controller->OnFreeSpaceUsed(nullptr, mbYes));
  ASSERT_EQ(1u, Ui->OpenedUrls().size());
  EXPECT_NE(std::string::npos, Ui->OpenedUrls()[0].find("/payment.jsp"));
}

TEST_F(StatusDisplayTest, FolderStatusMessagesWithinATickMakeOneRecomputation) {
  Controller->OnUpdateSFolderStatusMessage();
  Controller->OnUpdateSFolderStatusMessage();
  Controller->OnUpdateSFolderStatusMessage();
  EXPECT_TRUE(FStatus.FolderStatus.empty()) << "not at once";
  // The first tick does the one recomputation for all three messages. The second finds nothing
  // pending and must not add another line, so a single entry remains.
  Controller->OnUpdateSFolderStatusTimer();
  Controller->OnUpdateSFolderStatusTimer();
  // Not linked: the line says so.
  EXPECT_EQ(std::vector<std::string>{Translation()->SyncTranslation.statusNotSet}, FStatus.FolderStatus);
}

}  // namespace
