// The folder sharing and file share controllers with recording views against
// the stand-in: sharing modes and the password round trip, members invited,
// given rights and removed, what a stranger, a reader and a writer of
// someone else's folder get, addresses checked, and results that arrive
// after the window went.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controllers/uFileShareController.h"
#include "controllers/uFolderShareController.h"
#include "foundation/uFileType.h"
#include "foundation/uFormat.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "platform/MainThread.h"
#include "records/uMyItem.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "tests/fakeservice/FakeAccount.h"
#include "tests/fakeservice/FakeService.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/ScriptedUserInterface.h"
#include "texts/uTranslation.h"

namespace {

using fakeservice::TFakeAccount;

// Shows what the controller read as the window does and plays the user's part.
class TShareView : public IFolderShareForm {
 public:
  // Only the reference is stored, so the controller must exist before the view is made and outlast
  // any use of the view that reaches it.
  explicit TShareView(TFolderShareController& c) : C(c) {}
  void Close() override { ++Closed; }
  int ShowModal() override { return 0; }
  void Show() override {}
  void Hide() override {}
  void SetFonts() override {}
  void SetControls() override {}
  void SetTranslation() override {}
  void Processing(bool) override {}
  void DoFormShow() override {}
  // Without properties, as for a folder of someone else, the fields keep their defaults and only
  // Filled counts the call. Otherwise ShareMode 0 means private and Access 1 selects permission
  // index 1. Password is left alone on purpose: the service reports only whether there is one.
  void FillFolderProperties() override {
    ++Filled;
    if (const TFolderProperties* p = C.SFProperties()) {
      C.DoNotSharedFlag = p->ShareMode == 0;
      Permission = p->Access == 1 ? 1 : 0;
      PasswordTicked = p->HasPassword;
      Subdomain = p->SubDomain;
    }
  }
  void BringToFront() override {}
  std::string OnBeforeCheckSubdomain() override { return Subdomain; }
  void ShowSubdomainResult(const std::string& r) override { SubdomainResults.push_back(r); }
  std::string GetSubdomainText() override { return Subdomain; }
  // Answers with the tick alone, even when Password is empty. A ticked box with no text is how the
  // tests express "keep the password the folder has".
  bool HasNewPassword() override { return PasswordTicked; }
  std::string GetPasswordText() override { return Password; }
  bool CheckConfirmPassword() override { return Password == Confirm; }
  int GetPermissionsIndex() override { return Permission; }
  std::string GetSharingLinkText() override { return C.FolderLink(); }
  bool NewInvitesExist() override { return !InviteText.empty(); }
  std::string InviteMembersText() override { return InviteText; }
  std::string CustomizeMessageText() override { return "Have a look"; }
  uint8_t GetNewMemberPresmissions() override { return NewAccess; }
  // Appends to the caller's list and hands over Rows as it stands, so a test changes a member's
  // rights by editing Rows before the save.
  void GetInvitedMemberList(std::vector<RInvitedMember>& list) override {
    list.insert(list.end(), Rows.begin(), Rows.end());
  }
  // A null list means the members could not be read, an empty one that there are none. ListRead
  // keeps the two apart, while Rows is empty in both cases. The controller is told through
  // SetHasInvites whether members exist.
  void DoFillInvites(const std::vector<RInvitedMember>* list) override {
    ++Fills;
    ListRead = list != nullptr;
    Rows = list ? *list : std::vector<RInvitedMember>();
    C.SetHasInvites(list && !list->empty());
  }
  // Sorted, so that comparisons do not depend on the order in which the service lists members.
  std::vector<std::string> Emails() const {
    std::vector<std::string> e;
    for (const auto& r : Rows) e.push_back(r.email);
    std::sort(e.begin(), e.end());
    return e;
  }

  TFolderShareController& C;
  int Closed = 0, Filled = 0, Fills = 0, Permission = 0;
  uint8_t NewAccess = 0;
  bool PasswordTicked = false, ListRead = false;
  std::string Password, Confirm, Subdomain, InviteText;
  std::vector<std::string> SubdomainResults;
  std::vector<RInvitedMember> Rows;
};

// Records what the file share controller shows. C has to be set before the controller is shown
// with this view, because SetTabs calls straight back through it.
class TFileView : public IFileShareForm {
 public:
  void Close() override { ++Closed; }
  int ShowModal() override { return 0; }
  void Show() override {}
  void Hide() override {}
  void SetFonts() override {}
  void SetControls() override {}
  void SetTranslation() override {}
  // Reports the selected tab back to the controller, as a real tab control does when its page
  // changes.
  void SetTabs(SFilePropertiesTab, eFilePropertiesTab current) override { C->OnChangePage(current); }
  void Processing(bool v) override { Busy = v; }
  // The only method that reveals SendShown to the controller: the Save caption stands for a
  // visible send button, the Close caption for a hidden one.
  std::string GetBtnCloseCaption() override {
    return SendShown ? Translation()->Common.Save : Translation()->Common.Close;
  }
  std::string GetMessageText() override { return Message; }
  std::string GetAddPeopleText() override { return People; }
  void SetDownloadLinkText(const std::string& s) override { Download = s; }
  void SetDirectLinkText(const std::string& s) override { Direct = s; }
  void SetHTMLText(const std::string& s) override { HTML = s; }
  void SetForumText(const std::string& s) override { Forum = s; }
  void SetDirectLinkEnabled(bool v) override { DirectEnabled = v; }
  void SetPremiumVisible(bool v) override { Premium = v; }
  intptr_t GetHandle() override { return 0; }
  void AlignLinks() override { ++Aligned; }
  void ShowSaveBtn(bool v) override { SendShown = v; }
  // An empty error reports that the picture could be shown; Previews counts how often one was
  // offered.
  void SetPreviewFromStream(platform::TMemoryStream&, std::string& error) override {
    error.clear();
    ++Previews;
  }
  void BringToFront() override {}

  TFileShareController* C = nullptr;
  int Closed = 0, Aligned = 0, Previews = 0;
  // DirectEnabled starts as true, so finding it false proves that the controller switched the
  // field off.
  bool Busy = false, DirectEnabled = true, Premium = false, SendShown = false;
  std::string Message = "See this", People, Download, Direct, HTML, Forum;
};

class ShareControllersTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    CreateFileTypes();
    FAccount = StandInAccount(FSoap, (FHome.Path() / "stand-in").string());
    InitMyWebPool(20);
    CreateGlobalAccount();
    // The calls sign in as the stand-in's account, not the new (empty) one.
    SetCredentialsProvider([] { return RServiceCredentials{"ann@example.org", "ann-pc", TestPassword}; });
    // The controllers take this as the user's own address, which the sending test relies on when
    // ann's address is refused as a recipient.
    Account().SetEMail("ann@example.org");
    fakeservice::TFakeUser bob;
    bob.Login = "bob@example.org";
    bob.Password = "bob-pw";
    FBobRoot = FAccount->AddUser(bob);
  }
  // The order matters: outstanding calls are finished first, then the pool that runs them goes,
  // and only then the service they talk to and its data folder. The premium flag is reset because
  // the account is global.
  void TearDown() override {
    EXPECT_TRUE(platform::ProcessMainQueueUntil([] { return Idle(); }, 30000));
    Account().premium = false;
    DoneMyWebPool();
    FSoap.Stop();
    std::filesystem::remove_all(FAccount->DataDir());
    FreeFileTypes();
    FrameFixture::TearDown();
  }
  // True when no background call of the listed kinds is outstanding. A kind missing from this sum
  // is not waited for, so a controller that starts using a new kind of call needs its counter
  // added here.
  static bool Idle() {
    const auto& c = ThreadCount();
    return c.GetProperties + c.SetProperties + c.CheckSubdomain + c.GetActiveInvites + c.Uninvite + c.SharingDir +
               c.SetInvitesPermissions + c.StartFolderSharing + c.GetItemDirectLink + c.GetMyItemPreview ==
           0;
  }
  // Processes the main queue until the condition holds and returns false if it does not in the
  // time allowed. Merely sleeping would not do, since results are delivered by that queue.
  template <class F>
  static bool RunUntil(F done) {
    return platform::ProcessMainQueueUntil(done, 30000);
  }
  // The name goes into the link unescaped; the test of the link codes sets a link of its own where
  // escaping matters.
  static std::unique_ptr<TMyItem> Folder(int64_t id, const std::string& name) {
    auto item = std::make_unique<TMyItem>();
    item->id = id;
    item->isFile = false;
    item->name = name;
    item->downloadLink = "https://www.brelvo.com/dir/" + std::to_string(id) + "/" + name;
    return item;
  }
  // A controller with its view, opened on the folder and done loading.
  struct TWindow {
    // The controller is declared before the view because members are initialised in that order and
    // the view takes a reference to it.
    TFolderShareController C;
    TShareView View{C};
    // The view is attached before Show starts loading, so that the results have a window to arrive
    // in. On return the properties and members are loaded or were refused.
    bool Open(int64_t id, const std::string& name) {
      C.OnFormCreate(&View);
      C.Show(Folder(id, name), "/home/ann/Brelvo", ptNone);
      return Settle();
    }
    bool Settle() {
      // Both conditions are needed: InProcess covers this controller's own work, Idle the calls
      // counted for the whole process.
      const bool ok = RunUntil([&] { return C.InProcess() == 0 && Idle(); });
      if (!ok) {
        // On a timeout the counters tell which call did not come back.
        const auto& c = ThreadCount();
        ADD_FAILURE() << "busy " << C.InProcess() << " props " << c.GetProperties << " set " << c.SetProperties
                      << " invites " << c.GetActiveInvites;
      }
      return ok;
    }
  };
  std::vector<TFakeAccount::TInvite> LiveInvites(int64_t folder) const {
    // The account keeps withdrawn invitations with the status UNINVITED, so the plain list would
    // count them too.
    std::vector<TFakeAccount::TInvite> out;
    for (const auto& i : FAccount->Invites())
      if (i.FolderId == folder && i.Status != "UNINVITED") out.push_back(i);
    return out;
  }
  std::vector<std::string> DialogTexts() {
    std::vector<std::string> t;
    for (const auto& d : FUi->Dialogs()) t.push_back(d.Text);
    return t;
  }

  fakeservice::TFakeService FSoap;
  std::unique_ptr<TFakeAccount> FAccount;
  TScopedUserInterface FUi;
  int64_t FBobRoot = 0;
};

TEST_F(ShareControllersTest, SharingModesAndThePasswordRoundTripWithoutThePasswordEverComingBack) {
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "Team");
  {
    TWindow w;
    ASSERT_TRUE(w.Open(folder, "Team"));
    ASSERT_NE(nullptr, w.C.SFProperties());
    EXPECT_TRUE(w.C.DoNotSharedFlag) << "a new folder is private";
    EXPECT_FALSE(w.View.PasswordTicked);
    EXPECT_TRUE(w.View.ListRead);

    // Everyone, upload and edit, a password, a subdomain typed as an address.
    w.C.DoNotSharedFlag = false;
    w.View.Permission = 1;
    w.View.PasswordTicked = true;
    w.View.Password = w.View.Confirm = "pw-1";
    w.View.Subdomain = "http://myteam.brelvo.com";
    // One save carries all of it: sharing, write access, password and subdomain. The typed web
    // address has to arrive as the bare name, myteam.
    w.C.bSaveClick();
    ASSERT_TRUE(w.Settle());
    EXPECT_EQ(1, w.View.Closed);
  }
  TFakeAccount::TFolderSharing s = FAccount->Sharing(folder);
  EXPECT_TRUE(FAccount->Item(folder)->Shared);
  EXPECT_TRUE(s.Write);
  EXPECT_EQ("pw-1", s.Password);
  EXPECT_EQ("myteam", s.SubDomain) << "sent as the bare name";

  struct Step {
    const char* what;
    bool shared;
    int permission;
    bool ticked;
    const char* typed;
    const char* password;  // on the service afterwards
    bool write;
  };
  // Each step starts from what the previous one left on the service, so the order cannot be
  // changed. The first begins with pw-1 and write access, the third with pw-2, which has to
  // survive the folder turning private, and the last clears the password.
  const Step steps[] = {
      {"a save without a new password keeps the one the folder has", true, 0, true, "", "pw-1", false},
      {"a new password replaces it", true, 1, true, "pw-2", "pw-2", true},
      {"turning the folder private keeps password and subdomain", false, 1, true, "", "pw-2", true},
      {"sharing again with the box cleared removes the password", true, 0, false, "", "", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    TWindow w;
    ASSERT_TRUE(w.Open(folder, "Team"));
    ASSERT_NE(nullptr, w.C.SFProperties());
    EXPECT_EQ("", w.C.SFProperties()->Password) << "the service's password text never comes back";
    // Before the step changes anything, the box must be ticked exactly when the service holds a
    // password.
    EXPECT_EQ(std::string(FAccount->Sharing(folder).Password).empty(), !w.View.PasswordTicked);
    EXPECT_EQ("", w.View.Password) << "the view is shown no password";
    w.C.DoNotSharedFlag = !step.shared;
    w.View.Permission = step.permission;
    w.View.PasswordTicked = step.ticked;
    // Both fields get the same text, so the confirmation passes and only the tick and the text
    // decide what happens to the password.
    w.View.Password = w.View.Confirm = step.typed;
    w.C.bSaveClick();
    ASSERT_TRUE(w.Settle());
    EXPECT_EQ(1, w.View.Closed);
    s = FAccount->Sharing(folder);
    EXPECT_EQ(step.shared, FAccount->Item(folder)->Shared);
    EXPECT_EQ(step.password, s.Password);
    EXPECT_EQ(step.write, s.Write);
    // No step types a subdomain. The view was filled with the stored one and hands it back on
    // saving, so it has to stay unchanged.
    EXPECT_EQ("myteam", s.SubDomain);
  }
}

TEST_F(ShareControllersTest, NothingIsSentWhileThePasswordIsNotConfirmed) {
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "Team");
  TWindow w;
  ASSERT_TRUE(w.Open(folder, "Team"));
  w.C.DoNotSharedFlag = false;
  w.View.PasswordTicked = true;
  w.View.Password = "one";
  w.View.Confirm = "two";
  w.View.InviteText = "bob@example.org";
  // Together with the invitation text this gives the save something to do in each of its parts, so
  // a part that ran ahead of the password check would leave a trace.
  w.C.InvitesAccessChanged = true;
  // The answer to the expected error dialog has to be queued before the click that raises it.
  FUi->Script(mrOk);
  w.C.bSaveClick();
  ASSERT_TRUE(w.Settle());
  EXPECT_EQ(DialogTexts(), std::vector<std::string>{Translation()->Errors.confirmPassword});
  EXPECT_EQ(0, w.View.Closed);
  EXPECT_TRUE(LiveInvites(folder).empty()) << "no invitation before the password step";
  EXPECT_FALSE(FAccount->Item(folder)->Shared);
  EXPECT_EQ("", FAccount->Sharing(folder).Password);
}

TEST_F(ShareControllersTest, ARefusedSaveSendsNoInvitationAndTheRepeatedSaveSendsItOnce) {
  const int64_t other = FAccount->AddFolder(FAccount->RootId(), "Other");
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "Team");
  {
    // Gives the name "taken" to another folder, so that the save below is refused by the service
    // and not by a check in the window.
    TWindow first;
    ASSERT_TRUE(first.Open(other, "Other"));
    first.C.DoNotSharedFlag = false;
    first.View.Subdomain = "taken";
    first.C.bSaveClick();
    ASSERT_TRUE(first.Settle());
  }
  TWindow w;
  ASSERT_TRUE(w.Open(folder, "Team"));
  w.C.DoNotSharedFlag = false;
  w.View.Subdomain = "taken";
  w.View.InviteText = "bob@example.org";
  FUi->Script(mrOk);
  w.C.bSaveClick();
  ASSERT_TRUE(w.Settle());
  ASSERT_EQ(1u, FUi->Dialogs().size());
  EXPECT_EQ(Translation()->Captions.savePropertiesErr, FUi->Dialogs()[0].Caption);
  EXPECT_EQ(0, w.View.Closed) << "the window keeps what was typed";
  EXPECT_TRUE(LiveInvites(folder).empty());

  w.View.Subdomain = "free-name";
  // InviteText still holds bob's address from the refused attempt. Finding one invitation
  // afterwards shows that the invitation waits for the properties to be saved and is not sent
  // twice.
  w.C.bSaveClick();
  ASSERT_TRUE(w.Settle());
  EXPECT_EQ(1, w.View.Closed);
  EXPECT_EQ(1u, LiveInvites(folder).size());
  EXPECT_EQ("free-name", FAccount->Sharing(folder).SubDomain);
}

TEST_F(ShareControllersTest, MembersAreInvitedGivenRightsAndWithdrawn) {
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "Team");
  {
    TWindow w;
    ASSERT_TRUE(w.Open(folder, "Team"));
    EXPECT_TRUE(w.View.Rows.empty());
    EXPECT_FALSE(w.C.SFProperties()->HasInvites);
    // Comma and semicolon both separate addresses. "nobody" has no @ and is reported in a dialog,
    // but it does not hold up the other two.
    w.View.InviteText = "bob@example.org, carol@example.org;nobody";
    w.View.NewAccess = 1;
    FUi->Script(mrOk);
    w.C.bSaveClick();
    ASSERT_TRUE(w.Settle());
    EXPECT_EQ(1, w.View.Closed);
    EXPECT_EQ(DialogTexts(), std::vector<std::string>{FormatText(Translation()->Errors.invalidEmail, {"nobody"})});
  }
  auto invites = LiveInvites(folder);
  ASSERT_EQ(2u, invites.size());
  for (const auto& i : invites) EXPECT_EQ("write", i.Rights) << i.Email;
  size_t hints = 0;
  // A lower bound is enough, as the test does not depend on how many notifications two invitations
  // give.
  for (const auto& p : FUi->Posted()) hints += p.Msg == MSG_SHOW_HINT_EX ? 1 : 0;
  EXPECT_GE(hints, 1u) << "the invitation's notification";

  TWindow w;
  ASSERT_TRUE(w.Open(folder, "Team"));
  EXPECT_EQ(w.View.Emails(), (std::vector<std::string>{"bob@example.org", "carol@example.org"}));
  EXPECT_TRUE(w.C.SFProperties()->HasInvites);
  for (const auto& r : w.View.Rows) EXPECT_EQ(1, r.Access);

  // Bob down to view only.
  for (auto& r : w.View.Rows)
    if (r.email == "bob@example.org") r.Access = 0;
  // Editing Rows alone does not mark the rights as changed; the flag tells the controller that
  // there are rights to send.
  w.C.InvitesAccessChanged = true;
  w.C.bSaveClick();
  ASSERT_TRUE(w.Settle());
  // Carol's rights are checked as well, so that a change meant for one member cannot spill over to
  // the other.
  for (const auto& i : LiveInvites(folder)) EXPECT_EQ(i.Email == "bob@example.org" ? "read" : "write", i.Rights);

  // Carol withdrawn: the list shows what the service keeps.
  TWindow again;
  ASSERT_TRUE(again.Open(folder, "Team"));
  // The members to remove are passed in this field, which RemoveMembers reads.
  again.C.AEMails = {"carol@example.org"};
  again.C.RemoveMembers();
  ASSERT_TRUE(again.Settle());
  EXPECT_EQ(again.View.Emails(), std::vector<std::string>{"bob@example.org"});
  // Filled once when the window opened and once more after the removal, so the list shown comes
  // from a new reading and not from deleting a row locally.
  EXPECT_EQ(2, again.View.Fills);
  ASSERT_EQ(1u, LiveInvites(folder).size());
}

TEST_F(ShareControllersTest, OnlyTheOwnerManagesSharingStrangersReadersAndWritersGetNothing) {
  const int64_t folder = FAccount->AddFolder(FBobRoot, "Bob's");
  // Carol's read invitation is the probe: later code tries both to raise and to remove it as a
  // user who is not the owner.
  FAccount->InviteMember(folder, "carol@example.org", "read");
  struct Case {
    const char* who;
    const char* rights;  // ann's invitation, accepted; none for a stranger
  };
  const Case cases[] = {{"a stranger", nullptr}, {"a reader", "read"}, {"a writer", "write"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    if (c.rights) {
      // Drops the invitation of the previous case, so that ann holds only the rights under test.
      // The first case skips this and leaves her a stranger.
      FAccount->UnInviteMember(folder, "ann@example.org");
      FAccount->AcceptMemberInvite(FAccount->InviteMember(folder, "ann@example.org", c.rights));
    }
    // Taken after ann's own invitation was set up and with withdrawn ones included, so that any
    // difference later comes from the save.
    const auto before = FAccount->Invites().size();
    TWindow w;
    ASSERT_TRUE(w.Open(folder, "Bob's"));
    EXPECT_EQ(nullptr, w.C.SFProperties()) << "the sharing properties are the owner's";
    EXPECT_FALSE(w.View.ListRead) << "so is the member list";
    EXPECT_TRUE(w.View.Rows.empty());

    // Sharing, inviting and changing rights are refused; the window stays.
    w.C.DoNotSharedFlag = false;
    w.View.InviteText = "dave@example.org";
    // No member list was delivered, so the row is made up. Access 1 would raise carol to write if
    // the service accepted it.
    w.View.Rows = {RInvitedMember{"", "carol@example.org", seisWaiting, 1}};
    w.C.InvitesAccessChanged = true;
    w.C.bSaveClick();
    ASSERT_TRUE(w.Settle());
    EXPECT_EQ(0, w.View.Closed);
    EXPECT_EQ(before, FAccount->Invites().size());
    EXPECT_FALSE(FAccount->Item(folder)->Shared);

    // Nor can another member be removed.
    w.C.AEMails = {"carol@example.org"};
    w.C.RemoveMembers();
    ASSERT_TRUE(w.Settle());
    bool carol = false;
    // Checks presence and rights together: this fails if carol was removed and also if the made-up
    // row changed her to write.
    for (const auto& i : LiveInvites(folder)) carol |= i.Email == "carol@example.org" && i.Rights == "read";
    EXPECT_TRUE(carol);
  }
}

TEST_F(ShareControllersTest, SubdomainCheckShowsTheServiceAnswer) {
  const int64_t other = FAccount->AddFolder(FAccount->RootId(), "Other");
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "Team");
  {
    TWindow first;
    ASSERT_TRUE(first.Open(other, "Other"));
    first.C.DoNotSharedFlag = false;
    first.View.Subdomain = "taken";
    first.C.bSaveClick();
    ASSERT_TRUE(first.Settle());
  }
  TWindow w;
  ASSERT_TRUE(w.Open(folder, "Team"));
  // Three names but two answers: the service's message for "taken", an empty text for a free name,
  // and no call at all for the empty one.
  for (const char* name : {"taken", "free-name", ""}) {
    w.View.Subdomain = name;
    w.C.bCheckClick();
    ASSERT_TRUE(w.Settle());
  }
  EXPECT_EQ(w.View.SubdomainResults, (std::vector<std::string>{"Subdomain is already in use", ""}))
      << "an empty name asks nothing";
}

TEST_F(ShareControllersTest, CodesCarryTheLinkPercentEncodedAndTheNameEscaped) {
  TFolderShareController c;
  auto item = Folder(9, "Tom & <Jerry> [1]");
  // The blank and the quotes would break out of an HTML attribute or end a forum link early, so
  // they are expected as %20 and %22.
  item->downloadLink = "https://www.brelvo.com/dir/9/Tom \"x\"";
  c.TEST_SetFolder(std::move(item), nullptr);
  EXPECT_EQ("<a href=\"https://www.brelvo.com/dir/9/Tom%20%22x%22\" target=_blank>Tom &amp; &lt;Jerry&gt; [1]</a>",
            c.GetHTMLCode());
  // Forum code has other special characters than HTML: & and < stay as they are, while the square
  // brackets of [1] become round ones, as they would read as a tag.
  EXPECT_EQ("[URL=https://www.brelvo.com/dir/9/Tom%20%22x%22]Tom & <Jerry> (1)[/URL]", c.GetForumCode());
  const std::string widget = c.GetWidgetCode(300, 250);
  // The widget address uses the minifolder path in place of dir but keeps the folder number and
  // the encoded name.
  EXPECT_NE(std::string::npos, widget.find("/minifolder/9/Tom%20%22x%22"));
  EXPECT_TRUE(widget.ends_with("scrolling=\"no\" width=\"300\" height=\"250\"></iframe>")) << widget;

  // The link field is opened only as a web address.
  TShareView view(c);
  c.OnFormCreate(&view);
  c.PreviewWidget();
  c.bGoClick();
  // The preview and the go button each open an address, and both have to be the encoded form of
  // the folder's link.
  EXPECT_EQ(FUi->OpenedUrls(), (std::vector<std::string>{"https://www.brelvo.com/dir/9/Tom%20%22x%22",
                                                         "https://www.brelvo.com/dir/9/Tom%20%22x%22"}));
}

TEST_F(ShareControllersTest, AResultArrivingAfterTheWindowWentIsDropped) {
  const int64_t folder = FAccount->AddFolder(FAccount->RootId(), "Team");
  auto c = std::make_unique<TFolderShareController>();
  // The view outlives the controller here, so a late result that still reached it would show up in
  // its counters.
  TShareView view(*c);
  c->OnFormCreate(&view);
  c->Show(Folder(folder, "Team"), "", ptNone);
  // The window says goodbye before its controller is deleted, while the loading calls may still be
  // running. Pumping the queue afterwards gives their results the chance to arrive at nothing.
  c->OnFormDestroy();
  c.reset();
  ASSERT_TRUE(RunUntil([] { return Idle(); }));
  EXPECT_EQ(0, view.Filled);
  EXPECT_EQ(0, view.Fills);

  // The file window closed while its direct link was asked.
  Account().premium = true;
  const int64_t file = FAccount->AddFile(FAccount->RootId(), "notes.txt", "words");
  auto fc = std::make_unique<TFileShareController>();
  TFileView fview;
  fview.C = fc.get();
  fc->OnFormCreate(&fview);
  auto item = std::make_unique<TMyItem>();
  item->id = file;
  item->name = "notes.txt";
  fc->Show(AllFileTabs, efpLinks, std::move(item));
  // Proves that the request is still open when the window closes; otherwise the check on Direct
  // would say nothing about late results.
  EXPECT_TRUE(fc->IsDirectLinkGetting());
  fc->OnFormClose();
  fc.reset();
  ASSERT_TRUE(RunUntil([] { return Idle(); }));
  EXPECT_EQ("", fview.Direct);
}

TEST(EMailAddressesTest, SplitAndValidated) {
  struct Case {
    const char* what;
    const char* text;
    const char* own;
    std::vector<std::string> valid, rejected;
  };
  const Case cases[] = {
      {"comma and blank, then a semicolon and an entry without @", "a@bcd.com, e@fgh.org;x", "",
       {"a@bcd.com", "e@fgh.org"}, {"x"}},
      {"two commas in a row give an empty part, skipped silently", "a@bcd.com,,e@fgh.org", "",
       {"a@bcd.com", "e@fgh.org"}, {}},
      {"a second @", "a@b@cde.com", "", {}, {"a@b@cde.com"}},
      {"fewer than 4 characters after the @", "a@b.c", "", {}, {"a@b.c"}},
      {"the first . after the @ less than two characters before the end", "a@bcde.f", "", {}, {"a@bcde.f"}},
      {"the user's own address, any case", "Ann@Example.org", "ann@example.org", {}, {"Ann@Example.org"}},
      {"only blanks", "  ,  ", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TAddressSplit split = SplitEMailAddresses(c.text, c.own);
    EXPECT_EQ(c.valid, split.Valid);
    EXPECT_EQ(c.rejected, split.Rejected);
  }
}

TEST_F(ShareControllersTest, FileShareLinksForFreeAndPremiumAccounts) {
  const int64_t file = FAccount->AddFile(FAccount->RootId(), "notes.txt", "words");
  // Opens the links page for the file and waits for two things: the view no longer being marked
  // busy and the background calls being done.
  auto open = [&](TFileShareController& c, TFileView& v) {
    v.C = &c;
    c.OnFormCreate(&v);
    auto item = std::make_unique<TMyItem>();
    item->id = file;
    item->name = "notes.txt";
    c.Show(AllFileTabs, efpLinks, std::move(item));
    return RunUntil([&] { return !v.Busy && Idle(); });
  };
  {
    TFileShareController c;
    TFileView v;
    ASSERT_TRUE(open(c, v));
    EXPECT_FALSE(c.IsDirectLinkGetting());
    // A free account gets an explanation in the field in place of a link, together with a disabled
    // field and the premium offer.
    EXPECT_EQ(Translation()->Errors.directLinkForBigFile2, v.Direct);
    EXPECT_FALSE(v.DirectEnabled);
    EXPECT_TRUE(v.Premium);
    EXPECT_EQ(0, v.Previews) << "no preview for a file that is no picture";
  }
  Account().premium = true;
  TFileShareController c;
  TFileView v;
  ASSERT_TRUE(open(c, v));
  EXPECT_FALSE(v.Direct.empty());
  // The link must come without a query part.
  EXPECT_EQ(std::string::npos, v.Direct.find('?'));
  EXPECT_TRUE(v.DirectEnabled);
  EXPECT_FALSE(v.Premium);
  // The HTML and forum codes are looked at after switching to the page that shows them.
  c.OnChangePage(efpOther);
  EXPECT_NE(std::string::npos, v.HTML.find("notes.txt</a>"));
  EXPECT_NE(std::string::npos, v.Forum.find("[URL="));
}

TEST_F(ShareControllersTest, SendingAFileGoesToTheValidAddressesAndClosesTheWindow) {
  const int64_t file = FAccount->AddFile(FAccount->RootId(), "notes.txt", "words");
  struct Case {
    const char* what;
    bool sendShown;
    const char* people;
    size_t warnings, invited;
  };
  const Case cases[] = {
      {"only the user's own address: one warning, nothing sent", true, "ann@example.org", 1, 0},
      {"two valid addresses and a bad one", true, "bob@example.org; carol@example.org, nope", 1, 2},
      {"the send button never showed: nothing is read", false, "dave@example.org", 0, 0},
  };
  // The account keeps the invitations of earlier cases, so each case is judged by how many were
  // added: 0, then 2, then 0.
  size_t invitedSoFar = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t dialogs = FUi->Dialogs().size();
    TFileShareController c;
    TFileView v;
    v.C = &c;
    c.OnFormCreate(&v);
    auto item = std::make_unique<TMyItem>();
    item->id = file;
    item->name = "notes.txt";
    c.Show(AllFileTabs, efpSend, std::move(item));
    // Set after Show, so that nothing the controller does to the button while opening can override
    // the case.
    v.SendShown = k.sendShown;
    v.People = k.people;
    // One answer is queued for each expected warning; refused addresses of one attempt share a
    // single dialog.
    for (size_t i = 0; i < k.warnings; ++i) FUi->Script(mrOk);
    c.bCloseClick();
    // The window closes at once, before the sending is known to be finished; only after the wait
    // below may the invitations be counted.
    EXPECT_EQ(1, v.Closed);
    ASSERT_TRUE(RunUntil([] { return Idle(); }));
    EXPECT_EQ(k.warnings, FUi->Dialogs().size() - dialogs);
    size_t invited = 0;
    // Invitations to files sit in the same list as those to folders and keep the file's number in
    // FolderId, so the File mark has to be checked as well.
    for (const auto& i : FAccount->Invites()) invited += i.File && i.FolderId == file ? 1 : 0;
    EXPECT_EQ(invitedSoFar + k.invited, invited);
    invitedSoFar = invited;
  }
}

}  // namespace
