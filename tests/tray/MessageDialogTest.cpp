/*
 * Tests the message dialog TFormMD: its layout, its remembered answers and its use from worker
 * threads. The layout test only calls Prepare and reads the widgets, so no dialog has to be
 * answered there. The other tests run dialogs modally, while a TAnswerer on the main thread ticks
 * the box and clicks a button from a timer. Remembered answers and the installed user interface
 * last beyond a single dialog, so TearDown clears both.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <thread>

#include "foundation/uUserInterface.h"
#include "windows/qt/uMacUnitMD.h"
#include "tests/tray/TrayFixture.h"

namespace {

// Fixed captions keep the button widths independent of the translations. The default button is OK
// even when the set lacks it.
RMessageDlg Dlg(const std::string& text, TMsgDlgButtons buttons, TMsgDlgBtn def = mbOK) {
  RMessageDlg d;
  d.Caption = "Brelvo";
  d.Text = text;
  d.DlgType = mtConfirmation;
  d.Buttons = std::move(buttons);
  d.DefaultButton = def;
  d.OkCaption = "OK";
  d.CancelCaption = "Cancel";
  d.YesCaption = "Yes";
  d.NoCaption = "No";
  return d;
}

// Answers every dialog that comes up: `answer` decides from the dialog
// which button to press and whether to tick the box first.
class TAnswerer {
 public:
  using TAnswer = std::function<QPushButton*(TFormMD*)>;
  // Looks for an active modal TFormMD every 5 ms. The timer fires inside the dialog's own event
  // loop, which is what allows a blocking call to be answered from the same thread. FAnswer must
  // return a button, since the result is clicked at once.
  explicit TAnswerer(TAnswer answer) : FAnswer(std::move(answer)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      if (auto* form = qobject_cast<TFormMD*>(QApplication::activeModalWidget())) {
        ++FShown;
        FAnswer(form)->click();
      }
    });
    FTimer.start(5);
  }
  int FShown = 0;

 private:
  TAnswer FAnswer;
  QTimer FTimer;
};

// Hands the foundation's dialogs to the Qt dialog.
class TQtDialogs : public IUserInterface {
 public:
  // The one method these tests need; the others do nothing or return null.
  int ShowMessageDlg(const RMessageDlg& dlg, bool& ticked) override {
    return ::ShowMessageDlg(dlg, ticked);
  }
  void ShowHintPanel(const std::string&, TControlRef, int) override {}
  std::shared_ptr<IPNGMessageForm> CreatePNGMessageForm() override { return nullptr; }
  void ShowRecycleBin() override {}
  void OpenInternetExplorer(const std::string&) override {}
  void PostMessage(TMessageTarget, int, int64_t, int64_t) override {}
  std::shared_ptr<IRegistry> GetRegistry() override { return nullptr; }
};

class MessageDialogTest : public TrayFixture {
 protected:
  void TearDown() override {
    DontShowList().Clear();
    SetUserInterface(nullptr);
    TrayFixture::TearDown();
  }
  // The edge just past the widget, x + width, one more than QRect::right() would give, so that
  // gaps come out as plain differences.
  int Right(QWidget* w) { return w->x() + w->width(); }
};

TEST_F(MessageDialogTest, ShortAndLongTextsAndCaptionsSizeTheWindow) {
  int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
  int remembered = 0;
  {
    TFormMD form;
    ASSERT_TRUE(form.Prepare(Dlg("Exit?", {mbYes, mbNo}, mbNo), remembered));
    EXPECT_EQ(form.width(), 445);
    EXPECT_EQ(form.LabelText->x(), 99);
    EXPECT_EQ(form.ButtonYes->width(), 75);
    // With a width of 445 the right edge of Yes is at 425. At 75 wide it starts at 350, and No
    // ends 15 before that, at 335.
    EXPECT_EQ(Right(form.ButtonYes), 445 - 20) << "Yes rightmost";
    EXPECT_EQ(Right(form.ButtonNo), form.ButtonYes->x() - 15) << "No to its left";
    EXPECT_TRUE(form.ButtonNo->isDefault());
    EXPECT_EQ(form.EscButton, form.ButtonNo);
    EXPECT_FALSE(form.ButtonOK->isVisibleTo(&form));
    // The larger of two needs: 61 + 40 = 101, or the button height plus 79 for the text line and
    // the gaps.
    EXPECT_EQ(form.height(), std::max(61 + 40, form.ButtonOK->height() + 20 + 19 + 20 + 20));
  }
  {
    // Long enough to pass the minimum width of 445, yet short enough to stay on one line of the
    // screen.
    std::string text(45, 'W');
    TFormMD form;
    ASSERT_TRUE(form.Prepare(Dlg(text, {}), remembered));
    ASSERT_LT(form.LabelText->width() + 99 + 20, screenWidth) << "the text fits the screen";
    EXPECT_GT(form.width(), 445);
    EXPECT_EQ(form.width(), form.LabelText->width() + 99 + form.iWarning->x()) << "widened to the text";
    EXPECT_TRUE(form.ButtonOK->isVisibleTo(&form));
    EXPECT_TRUE(form.ButtonOK->isDefault()) << "the empty set means OK alone";
  }
  {
    TFormMD form;
    ASSERT_TRUE(form.Prepare(Dlg(std::string(40, 'W'), {}), remembered));
    int oneLine = form.LabelText->height();
    TFormMD wide;
    // The single space is the place where the text can break. The window stops growing at the
    // screen width, so the label has to become at least two lines high.
    ASSERT_TRUE(wide.Prepare(Dlg(std::string(400, 'W') + " " + std::string(400, 'W'), {}),
                             remembered));
    EXPECT_EQ(wide.width(), screenWidth);
    EXPECT_GE(wide.LabelText->height(), 2 * oneLine) << "the text wraps";
    EXPECT_LE(Right(wide.LabelText), screenWidth);
  }
  {
    RMessageDlg d = Dlg("Delete?", {mbOK, mbCancel}, mbCancel);
    d.OkCaption = "Delete every selected item";
    TFormMD form;
    ASSERT_TRUE(form.Prepare(d, remembered));
    // Caption width plus one and a half button heights; adding 0.5 before the cut to int rounds to
    // nearest. A height of 25 adds 37.5 + 0.5 = 38.
    int expected = QFontMetrics(form.font()).horizontalAdvance("Delete every selected item") +
                   1.5 * form.ButtonOK->height() + 0.5;
    EXPECT_EQ(form.ButtonOK->width(), expected);
    EXPECT_EQ(form.ButtonCancel->width(), expected) << "every button as wide as the widest";
    EXPECT_EQ(Right(form.ButtonOK), form.width() - 20) << "OK rightmost";
    EXPECT_TRUE(form.ButtonCancel->isDefault());
  }
  {
    // The default Yes is not among the buttons, so none becomes the default. The text keeps its
    // place at 99 although no icon is shown.
    RMessageDlg d = Dlg("Note", {mbCancel, mbNo}, mbYes);
    d.DlgType = mtCustom;
    d.ShowCloseButton = false;
    TFormMD form;
    ASSERT_TRUE(form.Prepare(d, remembered));
    EXPECT_FALSE(form.iWarning->isVisibleTo(&form));
    EXPECT_FALSE(form.iInformation->isVisibleTo(&form));
    EXPECT_EQ(form.LabelText->x(), 99);
    EXPECT_EQ(form.DButton, nullptr) << "no button answers Return";
    EXPECT_EQ(form.EscButton, nullptr) << "without the close button Escape does nothing";
  }
}

TEST_F(MessageDialogTest, TickedAnswersAreRememberedButNotANoToExit) {
  RMessageDlg ask = Dlg("Really?", {mbYes, mbNo}, mbNo);
  ask.ShowDontAsk = true;
  ask.DontAskID = "A1B2-question";
  ask.DontAskMess = "Don't ask again";
  RMessageDlg exitQ = ask;
  // Differs from the first question in its ID, which is what exempts a No from being remembered.
  exitQ.DontAskID = ExitQuestionID;

  // Ticks the box each time, then answers Yes to "Really?" and No to any other text.
  TAnswerer yes([](TFormMD* f) {
    f->CBDontShow->setChecked(true);
    return f->LabelText->text() == "Really?" ? f->ButtonYes : f->ButtonNo;
  });
  bool ticked = false;
  TFormMD first;
  EXPECT_EQ(first.MessageDlgEx(ask, ticked), mrYes);
  EXPECT_TRUE(ticked);
  // The same ID with its letter case swapped must still find the stored answer.
  ask.DontAskID = "a1b2-QUESTION";
  TFormMD second;
  EXPECT_EQ(second.MessageDlgEx(ask, ticked), mrYes);
  EXPECT_EQ(yes.FShown, 1) << "answered from memory, in any letter case";

  exitQ.Text = "Exit?";
  for (int i = 0; i < 2; ++i) {
    TFormMD form;
    EXPECT_EQ(form.MessageDlgEx(exitQ, ticked), mrNo);
  }
  // One dialog for the first question plus one for each of the two exit rounds: 1 + 2 = 3.
  EXPECT_EQ(yes.FShown, 3) << "a ticked No to the exit question is asked again";
}

TEST_F(MessageDialogTest, WorkerThreadsGetTheirAnswersAndTheirOwnCheckBoxStates) {
  SetUserInterface(std::make_shared<TQtDialogs>());
  TAnswerer answer([](TFormMD* f) {
    bool a = f->LabelText->text() == "From A";
    f->CBDontShow->setChecked(a);
    return a ? f->ButtonYes : f->ButtonNo;
  });
  // The starting values differ from what B expects, so a worker that stored nothing cannot pass
  // for a correct one.
  struct Result {
    int answer = -1;
    bool ticked = true;
  } a, b;
  std::atomic<int> done{0};
  // Runs on a worker thread. The count goes up last, so both results are written by the time the
  // main thread sees done reach 2.
  auto ask = [&](const char* text, const char* id, Result& r) {
    RMessageDlg d = Dlg(text, {mbYes, mbNo});
    d.ShowDontAsk = true;
    d.DontAskID = id;
    bool t = false;
    r.answer = MessageDlgExTHREAD(d, t);
    r.ticked = t;
    ++done;
  };
  std::thread ta(ask, "From A", "id-a", std::ref(a));
  std::thread tb(ask, "From B", "id-b", std::ref(b));
  // The dialogs run on this thread while the workers wait for their answers, so the queue must be
  // served before the joins; joining first would block both sides.
  EXPECT_TRUE(platform::ProcessMainQueueUntil([&] { return done == 2; }, 20000));
  ta.join();
  tb.join();
  EXPECT_EQ(a.answer, mrYes);
  EXPECT_TRUE(a.ticked);
  EXPECT_EQ(b.answer, mrNo);
  EXPECT_FALSE(b.ticked) << "not the state of whichever dialog closed last";
}

}  // namespace
