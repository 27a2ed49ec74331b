// The styled list rows: values kept until their elements exist, refreshes
// only on change, and the clickable parts of each kind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "tests/windows/TestApp.h"
#include "windows/uZListBoxItems.h"

namespace {


// Runs the event loop until `done` holds, at most about a second.
template <class F>
bool WaitFor(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  // The condition is asked once more after the loop, so one that came true in the last round of
  // events still counts even though the time ran out.
  return done();
}

QString LabelText(QLabel* l) { return l ? l->text() : QStringLiteral("<none>"); }

// The order of the members matters: app is initialised before list, and Qt allows no widget before
// the application object exists.
class ListRows : public ::testing::Test {
 protected:
  ListRows() : app(TestApp()), list(new QListWidget) { list->resize(560, 300); }
  // The list has no parent, so nothing else deletes it.
  ~ListRows() override { delete list; }
  QApplication& app;
  QListWidget* list;
};

TEST_F(ListRows, TaskRowWritesItsColumnsAndRefreshesOnlyOnChange) {
  QPixmap picture(16, 16);
  picture.fill(Qt::red);
  auto* row = TZTaskListBoxItem::AddNewTaskItem(list, &picture, "a.txt", "1 KB", "10 %", "", nullptr);
  ASSERT_EQ(TZSimpleListBoxItem::At(list, 0), row);
  EXPECT_EQ(row->ListItem()->sizeHint().height(), 24);
  EXPECT_TRUE(row->HasBitmap);
  EXPECT_EQ(LabelText(row->FSizeText), "1 KB");
  EXPECT_EQ(LabelText(row->FPercentText), "10 %");

  // Creating the row may refresh it already, so the test counts from here: the same percent adds
  // 0, a new one adds exactly 1.
  const int before = row->RefreshCount();
  row->SetPercent("10 %");
  EXPECT_EQ(row->RefreshCount(), before) << "the same percent again must not refresh";
  row->SetPercent("20 %");
  EXPECT_EQ(row->RefreshCount(), before + 1);
  EXPECT_EQ(LabelText(row->FPercentText), "20 %");
}

TEST_F(ListRows, ValuesWaitForAStyleThatHasTheirElement) {
  // A style without the speed column: the value stays in the row.
  TRowStyles::Register("NoSpeedStyle", [](QWidget* root) -> TRowLayout {
    auto* size = new QLabel(root);
    size->setObjectName("Size");
    // The widget just made is the last child of root, so back() finds it. It bears the percent
    // column's name but is no QLabel.
    new QWidget(root);  // "Percent" of the wrong type
    root->findChildren<QWidget*>().back()->setObjectName("Percent");
    return nullptr;
  });
  auto* row = TZTaskListBoxItem::AddNewTaskItem(list, nullptr, "b", "", "", "", nullptr);
  // The style goes on before the values are set, so SetSpeed finds no label to write to and the
  // row itself has to keep the text.
  row->SetStyleLookup("NoSpeedStyle");
  row->SetSpeed("5 KB/sec");
  row->SetSize("2 KB");
  EXPECT_EQ(row->FSpeedText, nullptr);
  EXPECT_EQ(row->FPercentText, nullptr) << "an element of another type is skipped";
  EXPECT_EQ(LabelText(row->FSizeText), "2 KB");

  // Freeing the style clears the element pointers but not the row's values. The style applied next
  // has both labels again, and they get "5 KB/sec" and "2 KB" from the row.
  row->FreeStyle();
  EXPECT_EQ(row->FSizeText, nullptr);
  row->SetStyleLookup(QString());
  row->ApplyStyle();
  EXPECT_EQ(LabelText(row->FSpeedText), "5 KB/sec");
  EXPECT_EQ(LabelText(row->FSizeText), "2 KB");
}

TEST_F(ListRows, InvitePermissionsListFollowsItsTexts) {
  // Without permission texts the box still exists but is empty and disabled, and the index reads
  // -1 although 0 was passed in.
  auto* none = TZInviteListBoxItem::AddNewInviteItem(list, nullptr, "a@b.c", "Invited", {}, 0, nullptr);
  ASSERT_NE(none->FPermissionsBox, nullptr);
  EXPECT_EQ(none->FPermissionsBox->count(), 0);
  EXPECT_FALSE(none->FPermissionsBox->isEnabled());
  EXPECT_EQ(none->GetPermissionsIndex(), -1);

  int changes = 0;
  auto* some = TZInviteListBoxItem::AddNewInviteItem(list, nullptr, "d@e.f", "Member", {"View only", "Edit"}, 1,
                                                     nullptr);
  // Set after the row was made, so choosing index 1 during creation is not counted as a change.
  some->FOnPermissionsClick = [&](TZInviteListBoxItem* r) {
    EXPECT_EQ(r, some);
    ++changes;
  };
  EXPECT_TRUE(some->FPermissionsBox->isEnabled());
  EXPECT_EQ(some->GetPermissionsIndex(), 1);
  EXPECT_EQ(LabelText(some->FTextLabel), "d@e.f");
  some->SetStatus("Owner");
  EXPECT_EQ(changes, 0) << "refilling the list is not the user's choice";
  // Qt signals an index change only when the index differs, so the step from 1 to 0 is what makes
  // the handler run.
  some->FPermissionsBox->setCurrentIndex(0);
  EXPECT_EQ(changes, 1);
  // With the style gone there is no box to ask: the index reads -1, not the 0 chosen last.
  some->FreeStyle();
  EXPECT_EQ(some->GetPermissionsIndex(), -1);
}

TEST_F(ListRows, ShareButtonTakesClicksOnlyWhileItShows) {
  QWidget form;
  int shares = 0, clicks = 0;
  // The number 7 travels as the row's DataObject. The static cast that reads it back checks no
  // type, so the code that stores an object and the code that reads it must agree on what it is.
  auto* row = TZTasksShareListBoxItem::AddNewTasksShareItem(&form, list, nullptr, "report.pdf", "now, 1 KB", "Share",
                                                            nullptr, std::make_shared<int>(7));
  row->FOnShareClick = [&](TZTasksShareListBoxItem*) { ++shares; };
  row->FOnClick = [&](TZTasksShareListBoxItem*) { ++clicks; };
  ASSERT_NE(row->FShareButton, nullptr);
  EXPECT_EQ(row->ListItem()->sizeHint().height(), 40);
  EXPECT_EQ(row->FShareButton->text(), "Share");
  EXPECT_EQ(*std::static_pointer_cast<int>(row->DataObject), 7);

  row->FShareButton->click();
  EXPECT_EQ(shares, 0) << "a click on the invisible button does nothing";

  row->HoverEnter();
  // The opacity changes while events run, so the click has to wait until it has reached 1.0.
  ASSERT_TRUE(WaitFor([&] { return row->ShareOpacity() == 1.0; }));
  EXPECT_EQ(row->FBk->Fill(), QColor(0xF2, 0xF2, 0xF2));
  row->FShareButton->click();
  EXPECT_EQ(shares, 1);
  row->FBk->Click();
  EXPECT_EQ(clicks, 1);

  // From the background onto the button, and from a text onto the
  // background: the look stays.
  row->HoverLeave(row->FShareButton);
  row->HoverLeave(row->FDescriptionText);
  EXPECT_TRUE(row->HoverShown());
  EXPECT_EQ(row->ShareOpacity(), 1.0);
  EXPECT_EQ(row->FBk->Fill(), QColor(0xF2, 0xF2, 0xF2));

  // Out of the row: back to white, button hidden.
  row->HoverLeave(&form);
  // The hover state ends at once, while the opacity and the colour arrive over later events. Only
  // those two need the wait.
  EXPECT_FALSE(row->HoverShown());
  EXPECT_TRUE(WaitFor([&] { return row->ShareOpacity() == 0.0 && row->FBk->Fill() == QColor(Qt::white); }));
}

TEST_F(ListRows, OthersRowReportsClicksOnItsHoverArea) {
  int clicks = 0;
  auto* row = TZTasksOthersListBoxItem::AddNewTasksOthersItem(list);
  row->FOnClick = [&](TZTasksOthersListBoxItem* r) {
    EXPECT_EQ(r, row);
    ++clicks;
  };
  EXPECT_EQ(row->ListItem()->sizeHint().height(), 20);
  EXPECT_FALSE(row->HasBitmap);
  ASSERT_NE(row->FBackgroundHover, nullptr);
  row->FBackgroundHover->Click();
  EXPECT_EQ(clicks, 1);
}

TEST_F(ListRows, FileVersionRowWithoutPicturesStillTakesClicks) {
  std::vector<std::string> got;
  auto* row = TZFileVerListBoxItem::AddFileVerItem(
      list, "a.txt", "3 KB", "01.02.2026 10:00", nullptr, nullptr, nullptr,
      [&](TZFileVerListBoxItem* r) { got.push_back("delete " + r->FileName()); },
      [&](TZFileVerListBoxItem* r) { got.push_back("restore " + r->FileName()); });
  // Null pictures leave both image elements in place, so the delete and restore callbacks can
  // still be reached.
  ASSERT_NE(row->FDeleteImage, nullptr);
  ASSERT_NE(row->FRestoreImage, nullptr);
  EXPECT_EQ(row->FDeleteImage->cursor().shape(), Qt::PointingHandCursor);
  row->FDeleteImage->Click();
  row->FRestoreImage->Click();
  EXPECT_EQ(got, (std::vector<std::string>{"delete a.txt", "restore a.txt"}));
  EXPECT_EQ(LabelText(row->FDateText), "01.02.2026 10:00");
}

TEST_F(ListRows, HistoryRowShowsItsPictureOnlyWhenGiven) {
  QPixmap picture(16, 16);
  picture.fill(Qt::blue);
  auto* with = TZHistoryListBoxItem::AddNewHistoryItem(list, &picture, "x", "Uploaded", "10:00", "pc", nullptr);
  auto* without = TZHistoryListBoxItem::AddNewHistoryItem(list, nullptr, "y", "Deleted", "11:00", "pc", nullptr);
  // The icon element exists in both rows and is merely hidden when there is no picture. isHidden
  // reads the widget's own flag; isVisible would be false for both rows, as the list is never
  // shown.
  ASSERT_NE(with->FIcon, nullptr);
  EXPECT_FALSE(with->FIcon->isHidden());
  ASSERT_NE(without->FIcon, nullptr);
  EXPECT_TRUE(without->FIcon->isHidden());
  EXPECT_EQ(LabelText(without->FActionText), "Deleted");
}

}  // namespace
