// The folder sharing and file share windows, filled as after their reads.
#include <QLineEdit>
#include <QTextEdit>

#include "records/uMyItem.h"
#include "records/uMyObjects.h"
#include "tests/shots/Shots.h"
#include "windows/uFileShareForm.h"
#include "windows/uFolderSharingForm.h"
#include "windows/uLayout.h"
#include "texts/uTranslation.h"
#include "windows/uWindowKit.h"

namespace {

// Builds a shared folder window with three invited members; the password flag and subdomain vary
// by shot. The caller owns the window and deletes it.
TfFolderSharing* SharedFolder(bool withPassword, const std::string& subdomain) {
  auto* w = new TfFolderSharing();
  auto item = std::make_unique<TMyItem>();
  item->id = 77;
  item->isFile = false;
  item->name = "Team documents";
  item->downloadLink = "https://www.brelvo.com/dir/77/Team_documents";
  auto props = std::make_unique<TFolderProperties>();
  // Matches the item's id, so that the properties and the item speak of the same folder.
  props->FolderID = 77;
  props->ShareMode = 1;
  props->Access = 1;
  props->HasPassword = withPassword;
  props->SubDomain = subdomain;
  // Both pointers are moved, so the window holds the item and its properties from here on.
  w->TEST_Fill(std::move(item), std::move(props));
  // One member for each of three states: accepted, waiting and pending. Only the accepted one gets
  // an Access value here.
  std::vector<RInvitedMember> members(3);
  members[0].email = "ann@example.org";
  members[0].status = seisAccepted;
  members[0].Access = 1;
  members[1].email = "bob@example.org";
  members[1].status = seisWaiting;
  members[2].email = "carol@example.org";
  members[2].status = seisPending;
  // Set before the invites are filled in, so the owner is known by then; the address is not among
  // the three members.
  w->TEST_OwnerLogin = "me@example.org";
  w->DoFillInvites(&members);
  return w;
}

// Makes the item that the file share shots pass on; its name also ends its link, so the two agree.
std::unique_ptr<TMyItem> File(const std::string& name) {
  auto item = std::make_unique<TMyItem>();
  item->id = 42;
  item->name = name;
  item->downloadLink = "https://www.brelvo.com/file/42/" + name;
  return item;
}

}  // namespace

BRELVO_SHOT("share", "folder") {
  TfFolderSharing* w = SharedFolder(false, "");
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("share", "folder-private") {
  auto* w = new TfFolderSharing();
  auto item = std::make_unique<TMyItem>();
  item->id = 78;
  item->isFile = false;
  item->name = "Holiday photos";
  item->downloadLink = "https://www.brelvo.com/dir/78/Holiday_photos";
  auto props = std::make_unique<TFolderProperties>();
  // ShareMode and Access are 0 here and 1 in SharedFolder, which is what sets the private folder
  // apart.
  props->ShareMode = 0;
  props->Access = 0;
  w->TEST_Fill(std::move(item), std::move(props));
  std::vector<RInvitedMember> none;
  w->TEST_OwnerLogin = "me@example.org";
  // The list is empty but not null: the invites were read and there are none.
  w->DoFillInvites(&none);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("share", "folder-password") {
  TfFolderSharing* w = SharedFolder(true, "");
  // The sheet is opened before its page is chosen, here and in the two shots that follow.
  w->ShowSheet(true);
  w->SelectSheetPage(TfFolderSharing::spPassword);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("share", "folder-subdomain") {
  // The subdomain is passed in so that the sheet's page has a value to show; the other shots leave
  // it empty.
  TfFolderSharing* w = SharedFolder(false, "teamdocs");
  w->ShowSheet(true);
  w->SelectSheetPage(TfFolderSharing::spSubdomain);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("share", "folder-embed") {
  TfFolderSharing* w = SharedFolder(false, "");
  w->ShowSheet(true);
  w->SelectSheetPage(TfFolderSharing::spEmbed);
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("share", "file-links") {
  auto* w = new TFileShareForm();
  // The file shots offer the same tabs and differ in the page they open on, the second argument.
  w->Show(AllFileTabs, efpLinks, File("Quarterly report.pdf"));
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("share", "file-send") {
  auto* w = new TFileShareForm();
  w->Show(AllFileTabs, efpSend, File("Quarterly report.pdf"));
  // Run with the prompt text before the addresses go in; the other way round it would act on a
  // field that already holds them.
  TLayout::TextFieldEnter(w->eAddPeople, Translation()->FolderPropertiesForm.enterEmail);
  w->eAddPeople->setText("ann@example.org, bob@example.org");
  SaveWidget(w, file);
  delete w;
}

BRELVO_SHOT("share", "file-codes") {
  auto* w = new TFileShareForm();
  w->Show(AllFileTabs, efpOther, File("Quarterly report.pdf"));
  SaveWidget(w, file);
  delete w;
}
