// The item dialogs and the history window on Qt's offscreen platform: the
// sections that size the properties windows, what the file window reports
// as changed, the one history window, and a language change in the
// change-password sheet.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "platform/MainThread.h"
#include "records/uMyItem.h"
#include "records/uSyncHistoryTask.h"
#include "tests/windows/TestApp.h"
#include "windows/uChangePasswordForm.h"
#include "windows/uFilePropertiesForm.h"
#include "windows/uFolderPropertiesForm.h"
#include "windows/uSHistoryForm.h"
#include "windows/uWindowKit.h"

namespace {

class ItemWindows : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is built.
  ItemWindows() { TestApp(); }
};

TEST_F(ItemWindows, SectionsSizeThePropertiesWindows) {
  TFilePropertiesForm2 file;
  TfFolderProperties folder;
  struct {
    QWidget* Window;
    TExpander* Section;
  } cases[] = {{&file, file.exGeneral}, {&file, file.exDesc}, {&folder, folder.exDesc}, {&folder, folder.exName}};
  for (const auto& k : cases) {
    const int before = k.Window->height();
    const bool open = k.Section->Expanded();
    k.Section->SetExpanded(!open);
    // Closing an open section takes its content height off the window and opening adds it: with 80
    // of content, 400 becomes 320, or 480 if the section was closed.
    EXPECT_EQ(before + (open ? -1 : 1) * k.Section->ContentHeight(), k.Window->height());
    // Put back as it was, because the next case may use the same window.
    k.Section->SetExpanded(open);
    EXPECT_EQ(before, k.Window->height());
  }
}

TEST_F(ItemWindows, FileWindowReportsOnlyWhatTheUserChanged) {
  TFilePropertiesForm2 w;
  RFilePropertiesInfo info;
  info.fileID = 9;
  info.Description.tags = "a,b";
  info.Description.description = "words";
  w.OnGetFilePropertiesInfo(info);
  EXPECT_EQ("Never", w.lLastDTimeValue->text().toStdString());

  auto changed = [&w] {
    // The strings start as the marker, and a getter overwrites its string only if the field was
    // changed, so a marker that is left means no change.
    std::string t = TFilePropertiesController::NotChanged, d = t, p = t;
    w.GetTags(t);
    w.GetDescription(d);
    w.GetPrivate(p);
    return t + "|" + d + "|" + p;
  };
  EXPECT_EQ("NOT_CHANGED|NOT_CHANGED|NOT_CHANGED", changed());
  w.eTags->setText("  a,b ");  // blanks only: no change
  EXPECT_EQ("NOT_CHANGED|NOT_CHANGED|NOT_CHANGED", changed());
  w.eTags->setText(" c ");
  w.mDesc->setPlainText("");
  // With its signals blocked the box can be ticked without running handlers connected to it;
  // GetPrivate still reads the new state.
  w.cbMakePrivate->blockSignals(true);
  w.cbMakePrivate->setChecked(true);
  // The tags come back trimmed. An emptied description is a change too and is reported as an empty
  // text, which is not the same as the marker.
  EXPECT_EQ("c||-1", changed());
}

TEST_F(ItemWindows, OneHistoryWindowAtATime) {
  TfSHistory::ShowOrBringToFront();
  TfSHistory* first = TfSHistory::SHistoryForm();
  ASSERT_TRUE(first->isVisible());
  TfSHistory::ShowOrBringToFront();
  EXPECT_EQ(first, TfSHistory::SHistoryForm());
  // Lets the window finish filling, within a limit, before the details are set by hand.
  platform::ProcessMainQueueUntil([first] { return !first->Controller().Filling(); }, 5000);

  // A deleted file shows two rows of details, an upload six.
  TSyncHistoryTask t;
  t.Action = shtaDeleted;
  first->ShowDetails(TSHistoryController::DetailRows(t), true);
  // isVisibleTo() tells whether a row would show inside the window. Indexes start at 0, so two
  // rows means that 1 shows and 2 doesn't.
  EXPECT_TRUE(first->Values[1]->isVisibleTo(first) && !first->Values[2]->isVisibleTo(first));
  t.Action = shtaUploaded;
  t.url = "https://x.example/f";
  first->ShowDetails(TSHistoryController::DetailRows(t), true);
  EXPECT_TRUE(first->Values[5]->isVisibleTo(first));
  EXPECT_GT(first->PanelDetails->height(), 0);
  first->ShowDetails({}, true);
  EXPECT_EQ(0, first->PanelDetails->height());

  first->close();
  // Closing leaves work to the event loop, which has to run before the window is asked for again.
  QApplication::processEvents();
  TfSHistory* second = TfSHistory::SHistoryForm();
  EXPECT_NE(nullptr, second);
  // Asking for the window does not show it, unlike ShowOrBringToFront().
  EXPECT_FALSE(second->isVisible());
  // This one was never shown, so no close will free it.
  delete second;
}

TEST_F(ItemWindows, LanguageChangeEmptiesThePasswordFields) {
  TfChangePassword sheet;
  sheet.eCur->setText("old");
  sheet.eNew->setText("new");
  sheet.eNewConf->setText("new");
  sheet.SetError("something");
  // The texts are set by hand first, so the checks below show that it was this call that emptied
  // them.
  sheet.SetTranslation();
  for (QLineEdit* e : {sheet.eCur, sheet.eNew, sheet.eNewConf}) EXPECT_TRUE(e->text().isEmpty());
  EXPECT_TRUE(sheet.lError->text().isEmpty());
}

}  // namespace
