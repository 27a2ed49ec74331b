/*
 * Drives the message box and balloon hint helpers of TMyProc against a scripted user interface
 * that records what would have been shown. Answers are queued before a call and come back as its
 * result, and the recorded dialogs then tell which boxes really appeared. A box asked for on a
 * worker is shown by the main thread, so the main queue must be served while such a call waits.
 * Later tests cover failures, shutdown, hints queued for the main window and the windows shown
 * when storage runs out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "foundation/uHintManager.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/MainThread.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"

namespace {

class MessageBoxes : public RuntimeFixture {
 protected:
  // The hint tests read and change the options stored here, so an instance has to be in place
  // before a test body starts.
  void SetUp() override {
    RuntimeFixture::SetUp();
    Runtime().Options.Set(std::make_unique<TUserOptions>());
  }

  // Runs `body` on a worker thread while the main thread serves the queue.
  template <class F>
  void OnWorker(F body) {
    std::atomic<bool> done{false};
    // The body must not throw, because an exception leaving a thread function ends the process.
    std::thread worker([&] {
      body();
      // Set last, so a true flag means that the body has finished writing its captured results.
      done = true;
    });
    // Joining straight away would deadlock: the worker waits for the main thread to show its box
    // while the main thread waits for the worker.
    EXPECT_TRUE(platform::ProcessMainQueueUntil([&] { return done.load(); }));
    worker.join();
  }

  TScopedUserInterface Ui;
};

TEST_F(MessageBoxes, WorkerGetsTheScriptedAnswerFromTheMainThread) {
  // Answers are used up in the order they were scripted, one for each box shown.
  Ui->Script(mrYes);
  Ui->Script(mrCancel);
  int first = -1, second = -1;
  OnWorker([&] {
    first = TMyProc::MessageBox("Delete?", "Brelvo", mtConfirmation, {mbYes, mbNo});
    second = TMyProc::MessageBox("Stop?", "Brelvo", mtWarning, {mbOK, mbCancel});
  });
  EXPECT_EQ(first, mrYes);
  EXPECT_EQ(second, mrCancel);
  EXPECT_EQ(Ui->DialogsOnMainThread(), (std::vector<bool>{true, true}));
  auto dlgs = Ui->Dialogs();
  ASSERT_EQ(dlgs.size(), 2u);
  EXPECT_EQ(dlgs[0].Text, "Delete?");
  EXPECT_EQ(dlgs[1].DlgType, mtWarning);
}

TEST_F(MessageBoxes, DefaultButtonAndCaptions) {
  // Yes is preferred, then OK, and a box with neither falls back to No. With both Yes and OK on
  // offer, Yes is the default.
  struct {
    TMsgDlgButtons buttons;
    TMsgDlgBtn expected;
  } cases[] = {
      {{mbYes, mbNo}, mbYes},
      {{mbOK, mbCancel}, mbOK},
      {{mbOK}, mbOK},
      {{mbYes, mbOK}, mbYes},
      {{mbCancel}, mbNo},  // Cancel alone still gets No as its default
  };
  for (const auto& c : cases) TMyProc::MessageBox("t", "c", mtInformation, c.buttons);
  auto dlgs = Ui->Dialogs();
  ASSERT_EQ(dlgs.size(), std::size(cases));
  for (size_t i = 0; i < dlgs.size(); ++i) EXPECT_EQ(dlgs[i].DefaultButton, cases[i].expected) << i;
  // The calls pass just text, caption, type and buttons, so the fields below show the values
  // filled in for a caller who leaves the rest out.
  const RMessageDlg& d = dlgs[0];
  EXPECT_EQ(d.OkCaption, "OK");
  EXPECT_EQ(d.CancelCaption, "Cancel");
  EXPECT_EQ(d.YesCaption, "Yes");
  EXPECT_EQ(d.NoCaption, "No");
  EXPECT_EQ(d.DontAskMess, "Don't ask again");
  EXPECT_EQ(d.DontAskID, NoDontAskID);
  EXPECT_EQ(d.MaxShowTime, -1);
  EXPECT_EQ(d.ButtonWidth, 75);
  EXPECT_TRUE(d.ShowCloseButton);
  EXPECT_TRUE(d.NoBlankCaptions);
}

TEST_F(MessageBoxes, TickedAnswerIsRememberedForTheRunOnly) {
  const std::string key = "{4C2C30BB-37BF-458B-A079-371C6FA6AA9C}";
  Ui->Script(mrNo, /*ticked=*/true);
  EXPECT_EQ(TMyProc::MessageBox("Break?", "Brelvo", mtInformation, {mbYes, mbNo}, true, key), mrNo);
  // Asked again with the same key: the stored answer, nothing shown.
  Ui->Script(mrYes);
  // No box appears, so the mrYes scripted just above is not used up here. It stays queued and
  // answers the box with key k2 below.
  EXPECT_EQ(TMyProc::MessageBox("Break?", "Brelvo", mtInformation, {mbYes, mbNo}, true, key), mrNo);
  EXPECT_EQ(Ui->Dialogs().size(), 1u);
  // Another key is asked.
  EXPECT_EQ(TMyProc::MessageBox("Other?", "Brelvo", mtInformation, {mbYes, mbNo}, true, "k2"), mrYes);
  // A box without its check box is always shown.
  Ui->Script(mrYes);
  TMyProc::MessageBox("Plain", "Brelvo", mtInformation, {mbYes, mbNo}, false, key);
  // The three are the first Break, Other and Plain; the repeat answered from the stored value does
  // not count.
  EXPECT_EQ(Ui->Dialogs().size(), 3u);
  // The next run asks again.
  DontShowList().Clear();
  Ui->Script(mrYes);
  EXPECT_EQ(TMyProc::MessageBox("Break?", "Brelvo", mtInformation, {mbYes, mbNo}, true, key), mrYes);
  EXPECT_EQ(Ui->Dialogs().size(), 4u);
}

TEST_F(MessageBoxes, UntickedAnswerIsNotRemembered) {
  Ui->Script(mrYes, false);
  Ui->Script(mrNo, false);
  EXPECT_EQ(TMyProc::MessageBox("q", "c", mtConfirmation, {mbYes, mbNo}, true, "k"), mrYes);
  EXPECT_EQ(TMyProc::MessageBox("q", "c", mtConfirmation, {mbYes, mbNo}, true, "k"), mrNo);
}

TEST_F(MessageBoxes, ApplyForAllAsksAgainAfterATickedAnswer) {
  const std::string key = "7A5D307E-1D47-4136-983C-9DDD49165DE2";
  // The flag goes in by reference and is rewritten by each answered box: true after the ticked
  // one, false after the unticked one.
  auto ask = [&](bool& apply) {
    return TMyProc::MessageBoxWithApplyForAll("Deleted on the service", {mbYes, mbOK}, apply, mbYes,
                                              "Restore", "", "Delete", "", key, "", false);
  };
  bool apply = false;
  Ui->Script(mrYes, /*ticked=*/true);
  int result = -1;
  // The first call comes from a worker and the second from the main thread itself, so both routes
  // to the dialog are covered.
  OnWorker([&] { result = ask(apply); });
  EXPECT_EQ(result, mrYes);
  EXPECT_TRUE(apply);

  Ui->Script(mrOk, false);
  // Same key as before, yet the box is shown: the earlier tick was reported through the flag and
  // not stored as an answer, unlike with MessageBox.
  EXPECT_EQ(ask(apply), mrOk);
  EXPECT_FALSE(apply);

  auto dlgs = Ui->Dialogs();
  ASSERT_EQ(dlgs.size(), 2u) << "the second call is shown again";
  EXPECT_EQ(dlgs[0].Caption, "Brelvo");
  EXPECT_EQ(dlgs[0].DlgType, mtConfirmation);
  EXPECT_TRUE(dlgs[0].ShowDontAsk);
  EXPECT_EQ(dlgs[0].DontAskMess, "Apply for all");
  // Of the four caption arguments, the first labels OK and the third labels Yes.
  EXPECT_EQ(dlgs[0].YesCaption, "Delete");
  EXPECT_EQ(dlgs[0].OkCaption, "Restore");
  EXPECT_FALSE(dlgs[0].ShowCloseButton);
}

// A user interface that throws instead of answering, which lets a test see how each helper treats
// a dialog that cannot be shown.
class TFailingUi : public TScriptedUserInterface {
 public:
  int ShowMessageDlg(const RMessageDlg&, bool&) override { throw std::runtime_error("no screen"); }
};

TEST_F(MessageBoxes, DialogFailures) {
  OpenLog();
  SetUserInterface(std::make_shared<TFailingUi>());
  // MessageBox passes the failure on.
  EXPECT_THROW(TMyProc::MessageBox("t", "c", mtError, {mbOK}), std::runtime_error);
  // The apply-for-all box logs it, answers 0 and leaves the flag alone.
  bool apply = true;
  EXPECT_EQ(TMyProc::MessageBoxWithApplyForAll("t", {mbYes}, apply, mbYes, "", "", "", "", "k", "",
                                               true),
            0);
  // The flag started as true, so a call that cleared it on failure would be noticed here.
  EXPECT_TRUE(apply);
  EXPECT_EQ(CountLinesWith(LogLines(), "TMyProc.MessageBoxWithApplyForAll"), 1u);
}

TEST_F(MessageBoxes, AfterShutdownAWorkerIsNotLeftWaiting) {
  OpenLog();
  platform::ShutdownMainQueue();
  bool apply = false;
  int result = -1;
  // A bare thread is used instead of OnWorker because nothing serves the queue any more. If the
  // call still waited for the main thread, the join below would never return.
  std::thread worker([&] {
    result = TMyProc::MessageBoxWithApplyForAll("t", {mbYes}, apply, mbYes, "", "", "", "", "k", "",
                                                true);
  });
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(apply);
  EXPECT_EQ(CountLinesWith(LogLines(), "MessageBoxWithApplyForAll"), 0u) << "a stop is silent";
}

TEST_F(MessageBoxes, BalloonHints) {
  // Information hints need the option or the force argument, a summary is dropped when both are
  // off, and the two error kinds get through without either. Empty text is dropped even when
  // forced, and so is a permission error whose shown flag is already set.
  struct {
    const char* what;
    bool option;
    THintTypeEx kind;
    bool force;
    std::string text;
    bool shownBefore;
    bool queued;
  } cases[] = {
      {"info with the option on", true, htInfo, false, "Link copied", false, true},
      {"info, option off, not forced", false, htInfo, false, "Link copied", false, false},
      {"info, option off, forced", false, htInfo, true, "Link copied", false, true},
      {"error with the option off", false, htError, false, "Upload failed", false, true},
      {"permission error with the option off", false, htErrorPermission, false, "No right", false,
       true},
      {"permission error already shown for the task", true, htErrorPermission, false, "No right",
       true, false},
      {"summary, option off", false, htSummaryInfo, false, "3 files synced", false, false},
      {"empty text even when forced", true, htError, true, "", false, false},
  };
  for (const auto& c : cases) {
    // Emptying the queue for each row keeps the count at 0 or 1 and tied to that row alone.
    HintManager().Clear();
    Options().General.ShowBalloonHint = c.option;
    bool shown = c.shownBefore;
    // The result is true even for a dropped hint, so it does not tell whether anything was queued;
    // the shown flag does.
    EXPECT_TRUE(TMyProc::ShowBalloonHint(c.text, c.kind, c.force, &shown)) << c.what;
    EXPECT_EQ(HintManager().Count(), c.queued ? 1 : 0) << c.what;
    // A queued hint raises the flag and a dropped one leaves it as it was, so a flag that came in
    // true stays true.
    EXPECT_EQ(shown, c.shownBefore || c.queued) << c.what;
    if (c.queued) {
      RHintItem hint;
      ASSERT_TRUE(HintManager().GetHint(hint));
      EXPECT_EQ(hint.Mess, c.text);
      EXPECT_EQ(hint.Header, "");
      EXPECT_EQ(hint.HintType, c.kind);
    }
  }
  // Without a shown flag the hint is queued each time.
  Options().General.ShowBalloonHint = true;
  TMyProc::ShowBalloonHint("a", htInfo, false);
  TMyProc::ShowBalloonHint("b", htInfo, false);
  EXPECT_EQ(HintManager().Count(), 2);
}

TEST_F(MessageBoxes, HintFromAWorkerIsPostedToTheMainWindowLater) {
  Options().General.ShowBalloonHint = true;
  // The thread is joined without the queue being served, so a hint must not wait for the main
  // thread the way a message box does.
  std::thread worker([] { TMyProc::ShowBalloonHint("Done", htInfo, false); });
  worker.join();
  EXPECT_EQ(HintManager().Count(), 1);
  EXPECT_TRUE(Ui->Posted().empty()) << "delivered by the main loop, not on the worker";
  platform::CheckSynchronize();
  auto posted = Ui->Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Target, mtgMainWindow);
  EXPECT_EQ(posted[0].Msg, MSG_SHOW_HINT_EX);
  // Both parameters are 0: the message carries no text, which sits in the hint queue counted
  // above.
  EXPECT_EQ(posted[0].Hi, 0);
  EXPECT_EQ(posted[0].Lo, 0);
}

TEST_F(MessageBoxes, ErrorHintNextToTheControl) {
  // Just the address matters here, so a plain int can play the control.
  int control = 0;
  TMyProc::ShowErrorHint(&control, "Please enter an integer");
  auto panels = Ui->HintPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].Text, "Please enter an integer");
  EXPECT_EQ(panels[0].Control, &control);
  EXPECT_EQ(panels[0].TimeMs, 5000);
}

TEST_F(MessageBoxes, PremiumAccountWithoutSpaceMayOpenTheRecycleBin) {
  auto form = Ui->Form;
  // This is the answer the form gives once it is shown modally, so it has to be set before the
  // call.
  form->ModalResult = mrYes;
  EXPECT_TRUE(TMyProc::NotEnoughtAccountSpaceQMess(true));
  EXPECT_EQ(form->ShownModal, 1);
  EXPECT_EQ(form->Caption, "Insufficient storage space!");
  EXPECT_NE(form->Text.find("added to Brelvo folder"), std::string::npos) << form->Text;
  EXPECT_EQ(form->Buttons, (TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_EQ(form->ButtonCaptions[0], "Open");
  EXPECT_FALSE(form->ClickCallBack);
  EXPECT_EQ(Ui->RecycleBinShown(), 1);

  form->ModalResult = mrNo;
  // The result is true for No as well, so it does not carry the answer. The recycle bin count
  // staying at 1 shows that nothing was opened.
  EXPECT_TRUE(TMyProc::NotEnoughtAccountSpaceQMess(true));
  EXPECT_EQ(Ui->RecycleBinShown(), 1);
}

TEST_F(MessageBoxes, FreeAccountWithoutSpaceIsOfferedThePaymentPage) {
  Runtime().Account.Set(std::make_unique<TAccount>());
  Account().premium = false;
  auto form = Ui->Form;
  EXPECT_TRUE(TMyProc::NotEnoughtAccountSpaceQMess(false));
  EXPECT_EQ(form->Shown, 1);
  EXPECT_EQ(form->ShownModal, 0) << "returns while the window stays open";
  EXPECT_EQ(form->Caption, "More storage space required!");
  EXPECT_NE(form->Text.find("added to Brelvo folder"), std::string::npos);

  // Press gives 2 for either button, so the list of opened addresses is what tells Yes and No
  // apart.
  EXPECT_EQ(form->Press(mbNo), 2);
  EXPECT_TRUE(Ui->OpenedUrls().empty());
  EXPECT_EQ(form->Press(mbYes), 2);
  EXPECT_EQ(Ui->OpenedUrls(), std::vector<std::string>{"https://www.brelvo.com/payment.jsp"});

  // The account became premium meanwhile: nothing to pay for.
  Account().premium = true;
  // The premium flag is read at the time of the click, not when the window opened, so the same
  // open window leads to no second page.
  EXPECT_EQ(form->Press(mbYes), 2);
  EXPECT_EQ(Ui->OpenedUrls().size(), 1u);
}

TEST_F(MessageBoxes, NoMessageWindowNoMessage) {
  // With no form available the two helpers answer differently, false for account space and true
  // for disk space, so their results cannot be read alike.
  Ui->Form = nullptr;
  EXPECT_FALSE(TMyProc::NotEnoughtAccountSpaceQMess(false));
  EXPECT_TRUE(TMyProc::NotEnoughtDiskSpaceQMess());
}

}  // namespace
