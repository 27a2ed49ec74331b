// The folder sharing and file share windows on Qt's offscreen platform: the
// popups and the hint beside them, the subdomain page's states, a password
// shown only as set, the member rows, the widget size, a language change,
// and the file window's send button, cut title and preview room.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include "records/uMyItem.h"
#include "tests/windows/TestApp.h"
#include "texts/uTranslation.h"
#include "windows/uFileShareForm.h"
#include "windows/uFolderSharingForm.h"
#include "windows/uLayout.h"
#include "windows/uWindowKit.h"
#include "windows/uZListBoxItems.h"

namespace {

// The windows are filled from the records made here, and the tests then change widgets and compare
// them with the controller's state. The folder window is never shown, so visibility is judged by
// the hidden flag, not by isVisible().
class ShareWindows : public ::testing::Test {
 protected:
  ShareWindows() { TestApp(); }

  static std::unique_ptr<TMyItem> Folder() {
    auto item = std::make_unique<TMyItem>();
    item->id = 5;
    item->isFile = false;
    item->name = "Team";
    item->downloadLink = "https://www.brelvo.com/dir/5/Team";
    return item;
  }
  // Access is 1 in every record, so a popup at index 1 shows that the value was taken over and is
  // not just the initial 0.
  static std::unique_ptr<TFolderProperties> Props(uint8_t mode, bool password, const std::string& subdomain) {
    auto p = std::make_unique<TFolderProperties>();
    p->ShareMode = mode;
    p->Access = 1;
    p->HasPassword = password;
    p->SubDomain = subdomain;
    return p;
  }
  std::string Text(const QLabel* l) { return l->text().toStdString(); }
};

TEST_F(ShareWindows, EveryoneEnablesTheAccessPopupAndChangesTheHint) {
  TfFolderSharing w;
  // Mode 0 is the first entry of the sharing popup, only me; 1 is everyone.
  w.TEST_Fill(Folder(), Props(0, false, ""));
  const auto& f = Translation()->FolderPropertiesForm;
  EXPECT_FALSE(w.cbPermissions->isEnabled());
  EXPECT_EQ(f.onlyMeHint, Text(w.lFolderSharing));
  w.cbFolderSharing->setCurrentIndex(1);
  EXPECT_TRUE(w.cbPermissions->isEnabled());
  // The flag follows the popup in both directions: cleared for everyone, set again on the way
  // back.
  EXPECT_FALSE(w.Controller().DoNotSharedFlag);
  EXPECT_EQ(f.everyOneHint, Text(w.lFolderSharing));
  w.cbFolderSharing->setCurrentIndex(0);
  EXPECT_FALSE(w.cbPermissions->isEnabled());
  EXPECT_TRUE(w.Controller().DoNotSharedFlag);

  // A language change resets the popups; the properties stay with the controller.
  w.cbFolderSharing->setCurrentIndex(1);
  w.cbPermissions->setCurrentIndex(1);
  w.SetTranslation();
  EXPECT_EQ(0, w.cbFolderSharing->currentIndex());
  EXPECT_EQ(0, w.cbPermissions->currentIndex());
  ASSERT_NE(nullptr, w.Controller().SFProperties());
  // The popups are back at 0 while Access is still 1, so resetting them must not write through to
  // the properties.
  EXPECT_EQ(1, w.Controller().SFProperties()->Access);
}

TEST_F(ShareWindows, APasswordIsShownOnlyAsSetAndASubdomainAsItsAddress) {
  TfFolderSharing w;
  w.TEST_Fill(Folder(), Props(1, true, "myteam"));
  EXPECT_TRUE(w.cbAddPassword->isChecked());
  // The fields stay empty although a password exists; the placeholder alone tells that there is
  // one.
  EXPECT_TRUE(w.ePassword->text().isEmpty());
  EXPECT_TRUE(w.eConfirmPassword->text().isEmpty());
  EXPECT_FALSE(w.ePassword->placeholderText().isEmpty()) << "shown as set";
  EXPECT_TRUE(w.ePassword->isEnabled());
  EXPECT_EQ(1, w.cbFolderSharing->currentIndex());
  EXPECT_EQ(1, w.cbPermissions->currentIndex());

  // The stored name "myteam" is shown as a whole address.
  EXPECT_EQ("http://myteam.brelvo.com", w.eSubdomainName->text().toStdString());
  EXPECT_TRUE(w.bChange->isVisibleTo(&w) || !w.bChange->isHidden());
  EXPECT_TRUE(w.bCheck->isHidden());
  // Remove's editing state with an empty field.
  w.SetSubdomainField(true, "");
  EXPECT_TRUE(w.eSubdomainName->text().isEmpty());
  EXPECT_FALSE(w.bCheck->isHidden());
  EXPECT_TRUE(w.bRemove->isHidden());

  w.cbAddPassword->setChecked(false);
  EXPECT_FALSE(w.ePassword->isEnabled());
  EXPECT_FALSE(w.eConfirmPassword->isEnabled());
}

TEST_F(ShareWindows, MemberRowsKeepTheOwnerOutOfRemovalAndAccess) {
  TfFolderSharing w;
  w.TEST_Fill(Folder(), Props(1, false, ""));
  // Set before the rows are filled, since the first row is made from it.
  w.TEST_OwnerLogin = "me@example.org";
  std::vector<RInvitedMember> members(3);
  members[0].email = "ann@example.org";
  members[0].status = seisAccepted;
  members[0].Access = 1;
  members[1].email = "bob@example.org";
  members[2].email = "cy@example.org";
  members[2].status = seisPending;
  w.DoFillInvites(&members);
  // Three members and the owner's row in front, so member i is in row i + 1.
  ASSERT_EQ(4, w.lbMembersList->count());
  auto row = [&](int i) { return dynamic_cast<TZInviteListBoxItem*>(w.lbMembersList->itemWidget(w.lbMembersList->item(i))); };
  EXPECT_EQ("me@example.org", row(0)->Text());
  EXPECT_EQ(-1, row(0)->GetPermissionsIndex()) << "the owner row has no access";
  EXPECT_TRUE(w.Controller().SFProperties()->HasInvites);

  // Two rows selected: one delete removes both; the owner row never goes.
  for (int i : {0, 1, 3}) w.lbMembersList->item(i)->setSelected(true);
  // Rows 0, 1 and 3 are the owner, ann and cy. The owner is left out, and the others come from the
  // bottom row upwards.
  EXPECT_EQ(w.SelectedMembers(row(3)), (std::vector<std::string>{"cy@example.org", "ann@example.org"}));
  EXPECT_EQ(w.SelectedMembers(row(2)), std::vector<std::string>{"bob@example.org"})
      << "a click on a row not selected takes that row";

  // Rows read back with their access; a changed popup marks the change.
  EXPECT_FALSE(w.Controller().InvitesAccessChanged);
  // Row 2 is bob, who is read back as back[1] because the owner's row is not returned.
  row(2)->FPermissionsBox->setCurrentIndex(1);
  EXPECT_TRUE(w.Controller().InvitesAccessChanged);
  std::vector<RInvitedMember> back;
  w.GetInvitedMemberList(back);
  ASSERT_EQ(3u, back.size());
  EXPECT_EQ(1, back[1].Access);
  EXPECT_EQ(seisPending, back[2].status);

  // No list at all: not even the owner row.
  w.DoFillInvites(nullptr);
  EXPECT_EQ(0, w.lbMembersList->count());
  EXPECT_FALSE(w.Controller().SFProperties()->HasInvites);
}

TEST_F(ShareWindows, WidgetCodeFollowsOnlyWholeNumbers) {
  TfFolderSharing w;
  w.TEST_Fill(Folder(), Props(1, false, ""));
  w.eWidth->setText("300");
  w.eHeight->setText("250");
  // Kept to compare with the text after the invalid width: "3x0" must leave the last valid code
  // standing, not produce one with a wrong or empty size.
  const QString code = w.mWidget->toPlainText();
  EXPECT_TRUE(code.endsWith("scrolling=\"no\" width=\"300\" height=\"250\"></iframe>")) << code.toStdString();
  w.eWidth->setText("3x0");
  EXPECT_EQ(code, w.mWidget->toPlainText());
}

TEST_F(ShareWindows, FileWindowSendButtonTitleAndPreviewRoom) {
  auto item = std::make_unique<TMyItem>();
  item->id = 3;
  // Long enough to need cutting in the title; the message further down must still hold all 120
  // letters.
  item->name = std::string(120, 'n') + ".txt";
  auto* w = new TFileShareForm();
  w->Show(AllFileTabs, efpSend, std::move(item));
  EXPECT_LE(w->lFileName->x() + w->lFileName->width(), 525) << "the title is cut";
  // The hint is real text in the field, not a placeholder, so the getter has to tell it from an
  // address.
  EXPECT_TRUE(w->GetAddPeopleText().empty()) << "the hint is no address";
  EXPECT_EQ(Translation()->Common.Close, w->GetBtnCloseCaption());
  const int before = w->height();
  // Entering the field comes before typing, as it does for a user, so that the hint gives way to
  // the address.
  TLayout::TextFieldEnter(w->eAddPeople, Translation()->FolderPropertiesForm.enterEmail);
  w->eAddPeople->setText("bob@example.org");
  EXPECT_FALSE(w->bClose->isHidden());
  EXPECT_EQ(Translation()->Common.Save, w->GetBtnCloseCaption());
  // The window grows by the button and a margin of 20: a button 30 high adds 50.
  EXPECT_EQ(before + w->bClose->height() + 20, w->height());
  // With no message typed, the hint with the file's name is the message.
  EXPECT_NE(std::string::npos, w->GetMessageText().find(std::string(120, 'n')));

  w->SelectPage(efpLinks);
  const int left = w->eDownloadLink->x();
  const int right = left + w->eDownloadLink->width();
  // The left edge moves right and the field narrows by as much, which keeps its right edge in
  // place.
  w->AlignLinks();
  EXPECT_GT(w->eDownloadLink->x(), left);
  EXPECT_EQ(right, w->eDownloadLink->x() + w->eDownloadLink->width()) << "the right edge stays";
  const QRect once = w->eDownloadLink->geometry();
  // A second call must change nothing; otherwise the field would shrink every time the links are
  // aligned.
  w->AlignLinks();
  EXPECT_EQ(once, w->eDownloadLink->geometry());

  // A language change empties the fields and puts the hints back.
  w->SetDownloadLinkText("https://x");
  w->SetTranslation();
  EXPECT_TRUE(w->eDownloadLink->text().isEmpty());
  EXPECT_TRUE(w->GetAddPeopleText().empty());
  // The hint is back as the field's text, while the getter above still reports no address.
  EXPECT_EQ(Translation()->FolderPropertiesForm.enterEmail, w->eAddPeople->text().toStdString());
  delete w;
}

}  // namespace
