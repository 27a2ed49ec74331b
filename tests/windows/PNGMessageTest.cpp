// The picture message window: its button rows, the answers of its buttons
// and callback, the remembered "don't show again", the error line and the
// folder field.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/uMacRegistry.h"
#include "tests/support/FakeAppPlatform.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "tests/windows/TestApp.h"
#include "windows/uPNGMessage.h"

namespace {

// Casts every index below kMsgDlgBtnCount to the enum, so it relies on the button values running
// from zero without gaps.
TMsgDlgButtons AllButtons() {
  TMsgDlgButtons all;
  for (int i = 0; i < kMsgDlgBtnCount; ++i) all.insert(static_cast<TMsgDlgBtn>(i));
  return all;
}

class PNGMessageTest : public ::testing::Test {
 protected:
  // Qt widgets need an application object before they are constructed, so this runs ahead of each
  // test body that builds a form.
  void SetUp() override { TestApp(); }
  // Returns the buttons in enum order, not in screen order. It asks isHidden() because isVisible()
  // stays false for any child until its window is shown, and the layout tests measure forms that
  // were never shown.
  std::vector<QPushButton*> Shown(TfmPNGMessage& f) {
    std::vector<QPushButton*> out;
    for (int i = 0; i < kMsgDlgBtnCount; ++i)
      if (!f.Button(static_cast<TMsgDlgBtn>(i))->isHidden()) out.push_back(f.Button(static_cast<TMsgDlgBtn>(i)));
    return out;
  }
  // Presses the button once the modal loop runs.
  static void PressSoon(TfmPNGMessage* f, TMsgDlgBtn b) {
    // A zero timer fires only when an event loop runs, so this has to be called before
    // ShowModal(), which blocks. Passing the form as context drops the click if the form is
    // destroyed first.
    QTimer::singleShot(0, f, [f, b] { f->Button(b)->click(); });
  }
  TScopedUserInterface Ui;
};

TEST_F(PNGMessageTest, TwelveButtonsFormCentredRowsThatOverlapNothing) {
  for (bool box : {false, true}) {
    auto f = NewPNGMessageForm();
    f->SetMessage("A message long enough to wrap onto a second line inside the window, so that the rows of "
                  "buttons have to keep clear of more than one line of text.",
                  "Twelve answers", AllButtons(), nullptr, box, "");
    const std::vector<QPushButton*> buttons = Shown(*f);
    // Stops the test here on a wrong count, since the row checks below assume the full set.
    ASSERT_EQ(buttons.size(), 12u);
    const QRect card = f->iBackground->geometry();
    // The map sorts by y, so begin() is the top row and rbegin() the bottom one. Within a row the
    // buttons keep enum order.
    std::map<int, std::vector<QPushButton*>> rows;  // by y
    for (QPushButton* b : buttons) {
      EXPECT_TRUE(card.contains(b->geometry())) << b->objectName().toStdString();
      EXPECT_TRUE(b->isEnabled());
      EXPECT_GT(b->y(), f->lMessage->geometry().bottom()) << "below the message";
      rows[b->y()].push_back(b);
      for (QPushButton* other : buttons) {
        if (other != b) EXPECT_FALSE(b->geometry().intersects(other->geometry()));
      }
    }
    ASSERT_GT(rows.size(), 1u);
    for (auto& [y, row] : rows) {
      const int left = row.front()->x() - card.x();
      // QRect::right() is the last pixel inside, so both gaps count alike: a card at x 0 and 400
      // wide has right() 399, and a row covering 50 to 349 gives 50 on each side.
      const int right = card.right() - row.back()->geometry().right();
      EXPECT_LE(std::abs(left - right), 12) << "row at " << y << " is centred";
    }
    // Enum order: left to right, and the first buttons in the bottom row.
    for (size_t i = 1; i < buttons.size(); ++i)
      EXPECT_TRUE(buttons[i]->y() < buttons[i - 1]->y() || buttons[i]->x() > buttons[i - 1]->x());
    EXPECT_EQ(rows.rbegin()->second.front(), f->Button(mbYes));
    if (box) {
      EXPECT_FALSE(f->cbMain->isHidden());
      EXPECT_LT(f->cbMain->geometry().bottom(), rows.begin()->first) << "the box sits above the rows";
      EXPECT_GT(f->cbMain->y(), f->lMessage->geometry().bottom());
    }
    EXPECT_EQ(f->size(), card.size());
  }
}

TEST_F(PNGMessageTest, OkAndCancelSitCentredSideBySide) {
  auto f = NewPNGMessageForm();
  // Cancel is listed first on purpose of the check below: OK must still come out on the left, so
  // the order written here does not decide the layout.
  f->SetMessage("Short", "Caption", {mbCancel, mbOK}, nullptr, false, "");
  ASSERT_EQ(Shown(*f).size(), 2u);
  QPushButton* ok = f->Button(mbOK);
  QPushButton* cancel = f->Button(mbCancel);
  EXPECT_EQ(ok->y(), cancel->y());
  EXPECT_LT(ok->geometry().right(), cancel->x());
  // width() is one more than the last pixel, so this right gap reads one too large: in a 300 wide
  // window a button ending at 249 gives 51, not 50. The tolerance absorbs it.
  const int left = ok->x(), right = f->width() - cancel->geometry().right();
  EXPECT_LE(std::abs(left - right), 10);
  EXPECT_TRUE(f->cbMain->isHidden());
  const QRect header = f->lHeader->geometry(), card = f->iBackground->geometry();
  // Each sum of edges is twice a centre, so a difference of 2 allows the header to be one pixel
  // off.
  EXPECT_LE(std::abs((header.left() + header.right()) - (card.left() + card.right())), 2) << "header centred";
  EXPECT_GT(header.width(), 0);
}

TEST_F(PNGMessageTest, ModalButtonsAnswerTheirResults) {
  const std::map<TMsgDlgBtn, int> expected = {
      {mbYes, mrYes},     {mbNo, mrNo},       {mbOK, mrOk},           {mbCancel, mrCancel},
      {mbAbort, mrAbort}, {mbRetry, mrRetry}, {mbIgnore, mrIgnore},   {mbAll, mrAll},
      {mbNoToAll, mrNoToAll}, {mbYesToAll, mrYesToAll}, {mbHelp, mrHelp}, {mbClose, mrClose},
  };
  for (const auto& [button, result] : expected) {
    // A fresh form for each button keeps one answer from being mistaken for the next.
    auto f = NewPNGMessageForm();
    f->SetMessage("Which one?", "Question", AllButtons(), nullptr, false, "");
    PressSoon(f.get(), button);
    EXPECT_EQ(f->ShowModal(), result) << button;
  }
}

TEST_F(PNGMessageTest, CallbackDecidesWhetherTheWindowCloses) {
  std::vector<TMsgDlgBtn> heard;
  // The callback captures this by reference, so assigning it later changes what the next click is
  // told.
  int answer = caNone;
  auto f = NewPNGMessageForm();
  f->SetMessage("Resend?", "Caption", {mbOK, mbCancel},
                [&](IPNGMessageForm* sender, TMsgDlgBtn b) {
                  EXPECT_EQ(sender, f.get());
                  heard.push_back(b);
                  return answer;
                },
                false, "");
  // Show() returns at once, unlike ShowModal(), which lets the test click and inspect the window
  // in turns.
  f->Show();
  f->Button(mbOK)->click();
  EXPECT_TRUE(f->isVisible()) << "anything but caFree leaves it open";
  f->ClickClosePicture();
  EXPECT_TRUE(f->isVisible());
  answer = caFree;
  f->Button(mbCancel)->click();
  EXPECT_FALSE(f->isVisible());
  // Cancel was the click that closed the window, yet the result is mrOk: with a callback, the
  // result does not name the closing button.
  EXPECT_EQ(f->result(), mrOk);
  EXPECT_EQ(heard, (std::vector<TMsgDlgBtn>{mbOK, mbClose, mbCancel})) << "the close picture is not a Yes";
}

TEST_F(PNGMessageTest, AWindowShownWithoutWaitingOutlivesItsHandle) {
  // A QPointer turns null when its object is destroyed, so the window can be checked after the
  // handle has gone without touching freed memory.
  QPointer<TfmPNGMessage> window;
  {
    auto f = NewPNGMessageForm();
    window = f.get();
    f->SetMessage("Notice", "Caption", {mbOK}, nullptr, false, "");
    f->Show();
  }
  // Forces pending deleteLater() calls to run now; otherwise a window already due for deletion
  // would still look alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  window->Button(mbOK)->click();
  // Closing may need several rounds of events, and processEvents() alone does not run deferred
  // deletes here. The loop ends as soon as the window is gone, or after 20 rounds.
  for (int i = 0; i < 20 && window; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_FALSE(window) << "freed once closed";
}

TEST_F(PNGMessageTest, TickedBoxKeepsTheSameTextFromShowingAgain) {
  TTempDir dir;
  // Must be in place before the first form is used, so that the remembered answer goes to a
  // temporary file that both forms share.
  Ui->Registry = std::make_shared<TRegistry>((dir.Path() / "registry.ini").string());
  const std::string text = "Your folder is almost full.";
  {
    auto f = NewPNGMessageForm();
    f->SetMessage(text, "Caption", {mbOK}, nullptr, true, "");
    // The flag is computed from the message text alone, which is why the different caption further
    // down still matches.
    EXPECT_EQ(f->Flag(), TfmPNGMessage::FlagOfMessage(text));
    EXPECT_EQ(f->Flag().size(), 36u);
    // The tick has to precede the click, because the click ends the modal loop.
    QTimer::singleShot(0, f.get(), [&f] {
      f->cbMain->setChecked(true);
      f->Button(mbOK)->click();
    });
    EXPECT_EQ(f->ShowModal(), mrOk);
  }
  auto again = NewPNGMessageForm();
  again->SetMessage(text, "Another caption", {mbOK}, nullptr, true, "");
  // No press is queued, so if the window did appear this call would wait instead of returning.
  EXPECT_EQ(again->ShowModal(), mrCancel) << "answered at once, nothing shown";
  EXPECT_FALSE(again->isVisible());

  auto other = NewPNGMessageForm();
  other->SetMessage("Another text", "Caption", {mbOK}, nullptr, true, "");
  PressSoon(other.get(), mbOK);
  EXPECT_EQ(other->ShowModal(), mrOk);
}

TEST_F(PNGMessageTest, OwnCaptionSurvivesTranslation) {
  auto f = NewPNGMessageForm();
  f->SetMessage("Text", "Caption", {mbNoToAll, mbYesToAll}, nullptr, false, "");
  const QString yesToAll = f->Button(mbYesToAll)->text();
  f->SetButtonCaption(mbNoToAll, "Skip all");
  f->SetTranslation();
  EXPECT_EQ(f->Button(mbNoToAll)->text(), "Skip all");
  EXPECT_EQ(f->Button(mbYesToAll)->text(), yesToAll);
  // Without this, two empty captions would pass the comparison above.
  EXPECT_FALSE(yesToAll.isEmpty());
}

TEST_F(PNGMessageTest, ErrorLineAndProcessing) {
  auto f = NewPNGMessageForm();
  f->SetMessage("Text", "Caption", {mbOK, mbCancel}, nullptr, true, "key");
  // An unbroken run of 400 letters offers no space to wrap at, so the text has to be shortened;
  // the 150 limit includes the dots.
  f->SetError(std::string(400, 'e'));
  EXPECT_FALSE(f->lErrorText->isHidden());
  EXPECT_LE(f->lErrorText->width(), f->width());
  EXPECT_TRUE(f->lErrorText->text().endsWith("..."));
  EXPECT_LE(f->lErrorText->text().size(), 150);
  EXPECT_GT(f->lErrorText->y(), f->lMessage->geometry().bottom());
  f->SetError("");
  EXPECT_TRUE(f->lErrorText->isHidden());

  f->Processing(true);
  EXPECT_FALSE(f->Button(mbOK)->isEnabled());
  EXPECT_FALSE(f->cbMain->isEnabled());
  f->Processing(false);
  EXPECT_TRUE(f->Button(mbOK)->isEnabled());
  EXPECT_TRUE(f->cbMain->isEnabled());
  // Yes was not among the requested buttons, so ending the processing state must not enable
  // everything blindly.
  EXPECT_FALSE(f->Button(mbYes)->isEnabled()) << "a hidden button stays disabled";
}

// Plays the folder dialog: an empty Choice acts as a cancel, any other value as the picked folder.
class TChoosingPlatform : public TFakeAppPlatform {
 public:
  std::string Choice;
  std::string Started;
  bool SelectDirectory(const std::string&, std::string& directory) override {
    // The argument carries the starting folder in and the choice out, so it is recorded before
    // being overwritten. A cancel leaves it untouched.
    Started = directory;
    if (Choice.empty()) return false;
    directory = Choice;
    return true;
  }
};

TEST_F(PNGMessageTest, ChangeButtonPicksAnotherFolder) {
  auto chooser = std::make_shared<TChoosingPlatform>();
  platform::SetAppPlatform(chooser);
  auto f = NewPNGMessageFormWithDir();
  f->SetMessageForDir("The folder is missing.", "Caption", "/home/user/Brelvo", {mbOK, mbCancel}, nullptr, false, "");
  EXPECT_EQ(f->GetPath(), "/home/user/Brelvo");
  EXPECT_FALSE(f->_ePath->isEnabled());
  EXPECT_GT(f->_ePath->y(), f->lMessage->geometry().bottom());
  EXPECT_LT(f->_ePath->geometry().bottom(), f->Button(mbOK)->y());
  // right() + 1 is the first pixel past the field, leaving a gap of 4: a field at x 20 and 300
  // wide ends at 319, so the button starts at 324.
  EXPECT_EQ(f->_pngbEdit->x(), f->_ePath->geometry().right() + 1 + 4);

  f->_pngbEdit->click();  // cancelled: the field keeps its folder
  EXPECT_EQ(chooser->Started, "/home/user/Brelvo");
  EXPECT_EQ(f->GetPath(), "/home/user/Brelvo");
  chooser->Choice = "/data/Brelvo";
  f->_pngbEdit->click();
  EXPECT_EQ(f->GetPath(), "/data/Brelvo");
  // Unhooks the fake for later tests. The checks above are EXPECT, not ASSERT, so a failed one
  // still reaches this line.
  platform::SetAppPlatform(nullptr);
}

}  // namespace
