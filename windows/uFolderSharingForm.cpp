/*
 * Builds the folder sharing dialog: a main panel with the link, the members and the invitation,
 * and a sheet with four pages that opens on top of it. The controller pushes data in through
 * FillFolderProperties and DoFillInvites and reads the user's input back through the getters.
 * OnInitFlag mutes the change handlers while the code itself fills the fields, and the
 * controller's DoNotSharedFlag follows the first entry of cbFolderSharing. Positions are measured
 * from texts and fonts, so SetControls has to run after either of them changes.
 */
#include "windows/uFolderSharingForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uUserInterface.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "model/uAccount.h"
#include "records/uMyItem.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uListWindows.h"
#include "windows/uWindowKit.h"
#include "windows/uZListBoxItems.h"

namespace {

// The place of a page inside the sheet. The contents of a page start at kPageTop again, counted
// from the page's own top.
constexpr int kPageLeft = 20, kPageTop = 32, kPageWidth = 490;
// Shown in the password fields while the folder has a password: the password
// itself never comes to the window.
const char* const kPasswordSetMark = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

QPushButton* Button(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  return b;
}

// Qt groups auto-exclusive buttons by their parent. The four tabs on pHover therefore form one
// group, and BFolder and bWidget on pEmbed form another.
QPushButton* TabButton(QWidget* parent, const char* name) {
  QPushButton* b = Button(parent, name);
  b->setCheckable(true);
  b->setAutoExclusive(true);
  return b;
}

QLabel* Label(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

// Sizes a button to its text but not below 70 wide: a text that needs 48 gives 70, one that needs
// 95 gives 95.
void FitButton(QPushButton* b, const std::string& text) {
  b->setText(Q(text));
  b->resize(std::max(70, b->sizeHint().width()), b->sizeHint().height());
}

// Takes the whole text whatever was selected before; the selection and the focus show the user
// what was copied.
void CopyAll(QLineEdit* e) {
  e->selectAll();
  e->setFocus();
  QApplication::clipboard()->setText(e->text());
}

void CopyAll(QPlainTextEdit* m) {
  m->selectAll();
  m->setFocus();
  QApplication::clipboard()->setText(m->toPlainText());
}

// Gives the first free pixel below the widget, so a gap can be added directly: a widget at y 20
// with height 30 gives 50. QRect::bottom() would give 49.
int Bottom(const QWidget* w) { return w->y() + w->height(); }

std::string Trimmed(const std::string& s) { return S(Q(s).trimmed()); }

// The suffix comes first, and case is ignored.
bool EndsText(const std::string& suffix, const std::string& s) {
  return Q(s).endsWith(Q(suffix), Qt::CaseInsensitive);
}

}  // namespace

TfFolderSharing::TfFolderSharing(QWidget* parent) : QWidget(parent) {
  setObjectName("fFolderSharing");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  try {
    cbFolderSharing = new QComboBox(this);
    cbFolderSharing->setObjectName("cbFolderSharing");
    lFolderSharing = Label(this, "lFolderSharing");
    cbPermissions = new QComboBox(this);
    cbPermissions->setObjectName("cbPermissions");
    lPermissions = Label(this, "lPermissions");

    pFolderSharing = new QFrame(this);
    pFolderSharing->setObjectName("pFolderSharing");
    pFolderSharing->setFrameShape(QFrame::StyledPanel);
    lSharingLink = Label(pFolderSharing, "lSharingLink");
    lSharingLinkHint = Label(pFolderSharing, "lSharingLinkHint");
    lMoreOptions = Label(pFolderSharing, "lMoreOptions");
    lMoreOptions->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter opens the sheet on mouse release and
    // underlines the text while the pointer is over it.
    lMoreOptions->installEventFilter(this);
    eSharingLink = Edit(pFolderSharing, "eSharingLink");
    eSharingLink->setReadOnly(true);
    bGo = Button(pFolderSharing, "bGo");
    bFolderSharing = new QFrame(pFolderSharing);
    bFolderSharing->setObjectName("bFolderSharing");
    bFolderSharing->setFrameShape(QFrame::HLine);
    bFolderSharing->setFrameShadow(QFrame::Plain);
    lMembersList = Label(pFolderSharing, "lMembersList");
    lbMembersList = new QListWidget(pFolderSharing);
    lbMembersList->setObjectName("lbMembersList");
    lbMembersList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lInviteMembers = Label(pFolderSharing, "lInviteMembers");
    eInviteMembers = Edit(pFolderSharing, "eInviteMembers");
    eInviteMembers->installEventFilter(this);
    cbPermissionsMemberNew = new QComboBox(pFolderSharing);
    cbPermissionsMemberNew->setObjectName("cbPermissionsMemberNew");
    lCustomizeMessage = Label(pFolderSharing, "lCustomizeMessage");
    eCustomizeMessage = Edit(pFolderSharing, "eCustomizeMessage");
    eCustomizeMessage->installEventFilter(this);
    bSave = Button(this, "bSave");

    // The sheet is a child of the window, not a window of its own. It fills its background so that
    // the main panel does not show through.
    pHover = new QFrame(this);
    pHover->setObjectName("pHover");
    pHover->setFrameShape(QFrame::StyledPanel);
    pHover->setAutoFillBackground(true);
    bLinks = TabButton(pHover, "bLinks");
    bSubdomain = TabButton(pHover, "bSubdomain");
    bPassword = TabButton(pHover, "bPassword");
    bEmbed = TabButton(pHover, "bEmbed");
    pLinks = new QWidget(pHover);
    pSubdomain = new QWidget(pHover);
    pPassword = new QWidget(pHover);
    pEmbed = new QWidget(pHover);
    bOk2 = Button(pHover, "bOk2");

    lHTMLCode = Label(pLinks, "lHTMLCode");
    eHTMLCode = Edit(pLinks, "eHTMLCode");
    eHTMLCode->setReadOnly(true);
    bCopyHTMLCode = Button(pLinks, "bCopyHTMLCode");
    lForumsCode = Label(pLinks, "lForumsCode");
    eForumsCode = Edit(pLinks, "eForumsCode");
    eForumsCode->setReadOnly(true);
    bCopyForumsCode = Button(pLinks, "bCopyForumsCode");

    lSubdomainName = Label(pSubdomain, "lSubdomainName");
    eSubdomainName = Edit(pSubdomain, "eSubdomainName");
    eSubdomainName->installEventFilter(this);
    lTolvanecom = Label(pSubdomain, "lTolvanecom");
    bCheck = Button(pSubdomain, "bCheck");
    bChange = Button(pSubdomain, "bChange");
    bRemove = Button(pSubdomain, "bRemove");
    lCheckSubdomainResult = Label(pSubdomain, "lCheckSubdomainResult");
    lCheckSubdomainResult->setWordWrap(true);

    cbAddPassword = new QCheckBox(pPassword);
    cbAddPassword->setObjectName("cbAddPassword");
    lPassword = Label(pPassword, "lPassword");
    ePassword = Edit(pPassword, "ePassword");
    ePassword->setEchoMode(QLineEdit::Password);
    lConfirmPassword = Label(pPassword, "lConfirmPassword");
    eConfirmPassword = Edit(pPassword, "eConfirmPassword");
    eConfirmPassword->setEchoMode(QLineEdit::Password);
    lCantSetPassword = Label(pPassword, "lCantSetPassword");

    lAddCode = Label(pEmbed, "lAddCode");
    lAddCode->setWordWrap(true);
    BFolder = TabButton(pEmbed, "BFolder");
    bWidget = TabButton(pEmbed, "bWidget");
    pFolder = new QWidget(pEmbed);
    pWidget = new QWidget(pEmbed);
    mEmbedFolder = new QPlainTextEdit(pFolder);
    mEmbedFolder->setReadOnly(true);
    bCopyEmbed = Button(pFolder, "bCopyEmbed");
    bPreviewEmbed = Button(pFolder, "bPreviewEmbed");
    lWidth = Label(pWidget, "lWidth");
    eWidth = Edit(pWidget, "eWidth");
    lHeight = Label(pWidget, "lHeight");
    eHeight = Edit(pWidget, "eHeight");
    mWidget = new QPlainTextEdit(pWidget);
    mWidget->setReadOnly(true);
    bCopyWidget = Button(pWidget, "bCopyWidget");
    bPreviewWidget = Button(pWidget, "bPreviewWidget");
    Busy = new TBusyOverlay(this);

    TGUI* gui = GUIOrNull();
    FController = gui ? gui->FolderShare() : std::make_unique<TFolderShareController>();
    FController->OnFormCreate(this);
    // The member rows carry translated status texts, so they are reloaded after the texts have
    // changed. GetInvitedMemberList compares those texts with the current language.
    FMessages = std::make_unique<TWindowMessages>([this] {
      SetTranslation();
      FController->ReloadMembers();
    });

    // The handlers are connected before DoFormCreate fills the fields, so they rely on OnInitFlag
    // to ignore the changes made there.
    connect(cbFolderSharing, &QComboBox::currentIndexChanged, this, [this](int) { OnFolderSharingChange(); });
    connect(bSave, &QPushButton::clicked, this, [this] { FController->bSaveClick(); });
    connect(bCheck, &QPushButton::clicked, this, [this] { FController->bCheckClick(); });
    connect(bGo, &QPushButton::clicked, this, [this] { FController->bGoClick(); });
    connect(bPreviewEmbed, &QPushButton::clicked, this, [this] { FController->PreviewEmbedFolder(); });
    connect(bPreviewWidget, &QPushButton::clicked, this, [this] { FController->PreviewWidget(); });
    connect(bCopyHTMLCode, &QPushButton::clicked, this, [this] { CopyAll(eHTMLCode); });
    connect(bCopyForumsCode, &QPushButton::clicked, this, [this] { CopyAll(eForumsCode); });
    connect(bCopyEmbed, &QPushButton::clicked, this, [this] { CopyAll(mEmbedFolder); });
    connect(bCopyWidget, &QPushButton::clicked, this, [this] { CopyAll(mWidget); });
    connect(eWidth, &QLineEdit::textChanged, this, [this] { OnWidgetSize(); });
    connect(eHeight, &QLineEdit::textChanged, this, [this] { OnWidgetSize(); });
    connect(cbAddPassword, &QCheckBox::toggled, this, [this] { OnPasswordBox(); });
    connect(bOk2, &QPushButton::clicked, this, [this] { ShowSheet(false); });
    // The field holds the full address at this point; SetSubdomainField takes it apart and leaves
    // the bare name for editing.
    connect(bChange, &QPushButton::clicked, this, [this] { SetSubdomainField(true, S(eSubdomainName->text())); });
    // Removing just empties the field and returns it to editing. Nothing is sent from here, which
    // is why the user is reminded to save.
    connect(bRemove, &QPushButton::clicked, this, [this] {
      SetSubdomainField(true, "");
      auto tr = Translation();
      TMyProc::MessageBox(tr->Infos.SaveChanges, tr->Captions.SaveChanges, mtInformation, {mbOK});
    });
    const QPushButton* pages[] = {bLinks, bSubdomain, bPassword, bEmbed};
    // The order of pages matches the sp constants and both arrays in SelectSheetPage. The index is
    // captured by value because i changes with the loop.
    for (int i = 0; i < 4; ++i)
      connect(pages[i], &QPushButton::clicked, this, [this, i] { SelectSheetPage(i); });
    connect(BFolder, &QPushButton::clicked, this, [this] { SelectEmbedPanel(false); });
    connect(bWidget, &QPushButton::clicked, this, [this] { SelectEmbedPanel(true); });

    DoFormCreate();
  } catch (...) {
    TLog::AddCurrentException("TfFolderSharing.FormCreate");
  }
  // Needs the size that SetControls has set, so it comes last. It stands outside the try block and
  // also runs after a logged failure.
  CentreOnScreen(this);
}

// The message callback uses both this window and FController, so it is dropped before the
// controller is told of the end. The catch keeps an exception from leaving the destructor, which
// would end the program.
TfFolderSharing::~TfFolderSharing() {
  try {
    FMessages.reset();
    FController->OnFormDestroy();
  } catch (...) {
    TLog::AddCurrentException("TfFolderSharing.FormDestroy");
  }
}

// The order matters: fonts and texts decide the widths that SetControls measures.
void TfFolderSharing::DoFormCreate() {
  SetFonts();
  SetTranslation();
  SetControls();
}

TfFolderSharing* TfFolderSharing::Open(std::unique_ptr<TMyItem> item, const std::string& directory,
                                       TProcessType kind) {
  auto* w = new TfFolderSharing();
  w->setObjectName(QString());
  w->FController->Show(std::move(item), directory, kind);
  return w;
}

// A refusal from the controller ignores the event, which keeps the window open and also alive,
// since WA_DeleteOnClose acts on an accepted close. OnFormClose is reached only after the
// controller has agreed.
void TfFolderSharing::closeEvent(QCloseEvent* event) {
  if (!FController->OnFormCloseQuery()) {
    event->ignore();
    return;
  }
  FController->OnFormClose();
  QWidget::closeEvent(event);
}

// Handles the hints, the link-like label and the end of subdomain editing. The hints are real text
// in the fields, so other methods recognise an untouched field by comparing it with the hint. The
// event is passed on afterwards, so the widgets still react to it in their usual way.
bool TfFolderSharing::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (watched == lMoreOptions) {
    if (t == QEvent::MouseButtonRelease) ShowSheet(true);
    if (t == QEvent::Enter || t == QEvent::Leave) {
      QFont f = lMoreOptions->font();
      f.setUnderline(t == QEvent::Enter);
      lMoreOptions->setFont(f);
    }
  } else if (watched == eInviteMembers) {
    if (t == QEvent::FocusIn) {
      // The comparison has to come before TextFieldEnter, while the hint is still in the field. On
      // leaving it comes after TextFieldLeave, when an unused field shows its hint again and the
      // access choice has nothing to apply to.
      if (eInviteMembers->text() == Q(InviteHint())) cbPermissionsMemberNew->setEnabled(true);
      TLayout::TextFieldEnter(eInviteMembers, InviteHint());
    } else if (t == QEvent::FocusOut) {
      TLayout::TextFieldLeave(eInviteMembers, InviteHint());
      if (eInviteMembers->text() == Q(InviteHint())) cbPermissionsMemberNew->setEnabled(false);
    }
  } else if (watched == eCustomizeMessage) {
    if (t == QEvent::FocusIn) TLayout::TextFieldEnter(eCustomizeMessage, MessageHint());
    else if (t == QEvent::FocusOut) {
      TLayout::TextFieldLeave(eCustomizeMessage, MessageHint());
      eCustomizeMessage->setCursorPosition(0);
    }
  } else if (watched == eSubdomainName && t == QEvent::FocusOut && FSubdomainEditing) {
    eSubdomainName->setText(Q(FController->OnSubdomainExit(S(eSubdomainName->text()))));
  }
  return QWidget::eventFilter(watched, event);
}

std::string TfFolderSharing::InviteHint() const { return Translation()->FolderPropertiesForm.enterEmail; }

// The text contains the folder's name, so the hint changes when the controller gets another
// folder. See DoFormShow for what follows from that.
std::string TfFolderSharing::MessageHint() const {
  return FormatText(Translation()->FolderPropertiesForm.customizeMessageExample, {FController->FolderName()});
}

// ---- texts, fonts and layout

void TfFolderSharing::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  for (QWidget* w : findChildren<QWidget*>()) ApplyFont(w, fonts->GetControlFont());
  for (QLabel* l : {lSharingLink, lMembersList, lInviteMembers}) ApplyFont(l, fonts->GetBoldControlFont());
  ApplyFont(lCantSetPassword, fonts->GetErrorFont(), 0xFFFF0000);
  for (QPushButton* b : {bCopyEmbed, bPreviewEmbed, bCopyWidget, bPreviewWidget}) ApplyFont(b, fonts->GetTextFont());
  ApplyFont(lMoreOptions, fonts->GetControlFont(), 0xFF0000FF);
}

// Writes the texts in the current language and puts the choices and invitation fields back to
// their starting state. It can run again at any time during the window's life, through FMessages.
void TfFolderSharing::SetTranslation() {
  try {
    auto tr = Translation();
    const auto& f = tr->FolderPropertiesForm;
    OnInitFlag = true;
    setWindowTitle(Q(f.CaptionShare));
    // The blocker covers only the clearing. The first entry added to an empty box makes it current
    // and does send a signal, which OnInitFlag then stops in OnFolderSharingChange.
    for (QComboBox* c : {cbFolderSharing, cbPermissions, cbPermissionsMemberNew}) {
      const QSignalBlocker quiet(c);
      c->clear();
    }
    cbFolderSharing->addItems({Q(f.onlyMe), Q(f.everyOne)});
    cbPermissions->addItems({Q(f.PermissionsView), Q(f.PermissionsEdit)});
    cbPermissionsMemberNew->addItems({Q(f.PermissionsView), Q(f.PermissionsEdit)});
    cbPermissionsMemberNew->setEnabled(false);
    std::string perm = f.LabelPermissions;
    // The translated label may end in a colon that is not wanted here: "Access:" becomes "Access".
    // The test for empty comes first because back() on an empty string is undefined.
    if (!perm.empty() && perm.back() == ':') perm.pop_back();
    lPermissions->setText(Q(perm));
    lMoreOptions->setText(Q(f.TSMoreOptions));
    lSharingLink->setText(Q(f.sharingLink1));
    lSharingLinkHint->setText(Q("(" + f.sharingLink2 + "):"));
    bGo->setText(Q(f.go));
    lMembersList->setText(Q(f.membersList + ":"));
    lInviteMembers->setText(Q(f.inviteMembers + ":"));
    lCustomizeMessage->setText(Q(f.customizeMessage + ":"));
    lSubdomainName->setText(Q(f.subdomainName + ":"));
    lPassword->setText(Q(f.Password + ":"));
    lConfirmPassword->setText(Q(f.confirmPassword + ":"));
    lWidth->setText(Q(f.Width + ":"));
    lHeight->setText(Q(f.Height + ":"));
    bSave->setText(Q(tr->Common.Save));
    lHTMLCode->setText(Q(f.lHTMLCode));
    lForumsCode->setText(Q(f.lForumsCode));
    for (QPushButton* b : {bCopyHTMLCode, bCopyForumsCode, bCopyEmbed, bCopyWidget}) b->setText(Q(tr->PopupMenus.Copy));
    bChange->setText(Q(tr->Common.Change));
    bCheck->setText(Q(f.Check));
    bRemove->setText(Q(f.Remove));
    // The same suffix that SetSubdomainField strips from the name in editing and adds in the
    // read-only state.
    lTolvanecom->setText(Q("." + TFolderShareController::WebDomain()));
    cbAddPassword->setText(Q(f.addPassword));
    lCantSetPassword->setText(Q(f.cantSetPassword));
    lAddCode->setText(Q(FormatText(f.addCode_, {"Brelvo"})));
    bPreviewEmbed->setText(Q(tr->TaskHint.PreView));
    bPreviewWidget->setText(Q(tr->TaskHint.PreView));
    bOk2->setText(Q(tr->Common.OK));
    bLinks->setText(Q(f.TS_Links));
    bSubdomain->setText(Q(f.subdomain));
    bPassword->setText(Q(f.TS_Password));
    bEmbed->setText(Q(f.TSEmbed));
    BFolder->setText(Q(f.TSFolder));
    bWidget->setText(Q(f.TSWidget));
    // The popups start on their first entries again.
    cbFolderSharing->setCurrentIndex(0);
    cbPermissions->setCurrentIndex(0);
    cbPermissionsMemberNew->setCurrentIndex(0);
    // Set by hand to agree with the first entry, because the handler that normally does this is
    // muted here.
    FController->DoNotSharedFlag = true;
    lFolderSharing->setText(Q(f.onlyMeHint));
    // Cleared first, since a hint left over in the previous language would no longer equal the
    // current one and would count as text typed by the user.
    eInviteMembers->clear();
    eCustomizeMessage->clear();
    TLayout::TextFieldLeave(eInviteMembers, InviteHint());
    TLayout::TextFieldLeave(eCustomizeMessage, MessageHint());
    eInviteMembers->setCursorPosition(0);
    eCustomizeMessage->setCursorPosition(0);
    OnInitFlag = false;
    // New texts have new widths, so the layout is measured again. OnInitFlag is already off here;
    // SetControls switches it on and off for itself.
    if (pHover->width() > 0) SetControls();
  } catch (...) {
    // Without this reset a failure above would leave the change handlers muted.
    OnInitFlag = false;
    TLog::AddCurrentException("TfFolderSharing.SetTranslation");
  }
}

// Lays out the window from top to bottom, with each row placed from the Bottom of the one before
// it, so a new row has to be linked into that chain. OnInitFlag is a plain bool and not a counter:
// it is off on return, and a caller that wants it on afterwards must set it again.
void TfFolderSharing::SetControls() {
  OnInitFlag = true;
  try {
    // A folder that is not shared has no access to choose, so the permission box and its label are
    // greyed out.
    const bool shared = !FController->DoNotSharedFlag;
    cbFolderSharing->adjustSize();
    cbFolderSharing->resize(std::max(cbFolderSharing->width(), 150), cbFolderSharing->height());
    cbPermissions->resize(cbFolderSharing->size());
    cbFolderSharing->move(20, 20);
    lFolderSharing->adjustSize();
    TLayout::SetPositionX(lFolderSharing, cbFolderSharing, 10, true);
    cbPermissions->move(cbFolderSharing->x() + cbFolderSharing->width() - cbPermissions->width(),
                        Bottom(cbFolderSharing) + 10);
    lPermissions->adjustSize();
    TLayout::SetPositionX(lPermissions, cbPermissions, 10, true);
    cbPermissions->setEnabled(shared);
    lPermissions->setEnabled(shared);

    const int pw = ClientWidth - 40;
    pFolderSharing->setGeometry(20, Bottom(cbPermissions) + 10, pw, pFolderSharing->height());
    lSharingLink->adjustSize();
    lSharingLink->move(20, 20);
    lMoreOptions->adjustSize();
    lMoreOptions->move(pw - 20 - lMoreOptions->width(), lSharingLink->y());
    lSharingLinkHint->adjustSize();
    // The hint continues the sentence of lSharingLink, so the gap is one space in its own font.
    TLayout::SetPositionX(lSharingLinkHint, lSharingLink, TLayout::GetSpaceLength(&lSharingLinkHint->font()), true);
    TLayout::SetLongCaption(lSharingLinkHint, S(lSharingLinkHint->text()), lMoreOptions->x() - 10);
    bGo->adjustSize();
    bGo->resize(std::max(50, bGo->width()), bGo->height());
    // The field first gets its height with a makeshift width, then the button is centred on it,
    // and the field takes what is left. With pw 500 and a button 50 wide, the button starts at 430
    // and the field is 400 wide, from 20 to 420.
    eSharingLink->resize(10, eSharingLink->sizeHint().height());
    eSharingLink->move(20, Bottom(lSharingLink) + 10);
    bGo->move(pw - 20 - bGo->width(), eSharingLink->y() + (eSharingLink->height() - bGo->height()) / 2);
    eSharingLink->resize(bGo->x() - 10 - 20, eSharingLink->height());
    bFolderSharing->setGeometry(20, Bottom(eSharingLink) + 20, pw - 40, 1);
    lMembersList->adjustSize();
    lMembersList->move(20, Bottom(bFolderSharing) + 20);
    lbMembersList->setGeometry(20, Bottom(lMembersList) + 10, pw - 40, 140);
    lInviteMembers->adjustSize();
    lInviteMembers->move(20, Bottom(lbMembersList) + 10);
    cbPermissionsMemberNew->resize(cbPermissions->size());
    eInviteMembers->resize(10, eInviteMembers->sizeHint().height());
    eInviteMembers->move(20, Bottom(lInviteMembers) + 10);
    cbPermissionsMemberNew->move(pw - 20 - cbPermissionsMemberNew->width(),
                                 eInviteMembers->y() + (eInviteMembers->height() - cbPermissionsMemberNew->height()) / 2);
    eInviteMembers->resize(cbPermissionsMemberNew->x() - 10 - 20, eInviteMembers->height());
    lCustomizeMessage->adjustSize();
    lCustomizeMessage->move(20, Bottom(eInviteMembers) + 10);
    eCustomizeMessage->setGeometry(20, Bottom(lCustomizeMessage) + 10, pw - 40, eCustomizeMessage->sizeHint().height());
    // The panel's height is known only after its last row, and the Save button and the window
    // height follow from it.
    pFolderSharing->resize(pw, Bottom(eCustomizeMessage) + 20);

    FitButton(bSave, S(bSave->text()));
    bSave->move(pFolderSharing->x() + pw - bSave->width(), Bottom(pFolderSharing) + 20);
    setFixedSize(ClientWidth, Bottom(bSave) + 20);
    Busy->setGeometry(rect());

    LayoutSheet();
    if (eWidth->text().isEmpty()) eWidth->setText("200");
    if (eHeight->text().isEmpty()) eHeight->setText("200");
    if (FController->HasItem()) {
      mEmbedFolder->setPlainText(Q(FController->GetEmbedCode()));
      mWidget->setPlainText(Q(FController->GetWidgetCode(200, 200)));
    }
  } catch (...) {
    TLog::AddCurrentException("TfFolderSharing.SetControls");
  }
  OnInitFlag = false;
}

// Arranges the tabs and the four pages, whether the sheet is open or not. A page gets its final
// height after its own contents are placed, because SelectSheetPage computes the height of the
// sheet from it.
void TfFolderSharing::LayoutSheet() {
  // Tab buttons side by side at the top of the sheet.
  int x = 20;
  for (QPushButton* b : {bLinks, bSubdomain, bPassword, bEmbed}) {
    b->adjustSize();
    b->move(x, 6);
    x += b->width();
  }
  // Centres the row of tabs. If SheetWidth is 530 and the tabs are 80 wide each, x ends at 340 and
  // the shift is 85, so the row runs from 105 to 425 with 105 free on both sides.
  const int shift = (SheetWidth - x - 20) / 2;
  for (QPushButton* b : {bLinks, bSubdomain, bPassword, bEmbed}) b->move(b->x() + shift, b->y());
  // The height of 100 is provisional; the sections below replace it.
  for (QWidget* p : {pLinks, pSubdomain, pPassword, pEmbed}) p->setGeometry(kPageLeft, kPageTop, kPageWidth, 100);

  // Links.
  lHTMLCode->adjustSize();
  lForumsCode->adjustSize();
  // Both fields start at the same x, set by the wider label. With a column of 80 they start at
  // 110, which leaves 20 before that label and 10 after it.
  const int column = std::max(lHTMLCode->width(), lForumsCode->width());
  for (QPushButton* b : {bCopyHTMLCode, bCopyForumsCode}) FitButton(b, S(b->text()));
  eHTMLCode->resize(10, eHTMLCode->sizeHint().height());
  eHTMLCode->move(column + 30, kPageTop);
  bCopyHTMLCode->move(kPageWidth - 20 - bCopyHTMLCode->width(),
                      eHTMLCode->y() + (eHTMLCode->height() - bCopyHTMLCode->height()) / 2);
  eHTMLCode->resize(bCopyHTMLCode->x() - 10 - eHTMLCode->x(), eHTMLCode->height());
  TLayout::SetPositionX(lHTMLCode, eHTMLCode, -10, true);
  eForumsCode->setGeometry(eHTMLCode->x(), Bottom(eHTMLCode) + 10, eHTMLCode->width(), eHTMLCode->height());
  bCopyForumsCode->move(bCopyHTMLCode->x(), eForumsCode->y() + (eForumsCode->height() - bCopyForumsCode->height()) / 2);
  TLayout::SetPositionX(lForumsCode, eForumsCode, -10, true);
  pLinks->resize(kPageWidth, Bottom(eForumsCode) + 20);

  // Subdomain.
  lSubdomainName->adjustSize();
  lTolvanecom->adjustSize();
  for (QPushButton* b : {bCheck, bChange, bRemove}) FitButton(b, S(b->text()));
  // The three buttons share one width, because SetSubdomainField computes the field's width from
  // bChange alone, in editing too, where bCheck takes that place.
  const int buttonW = std::max({bCheck->width(), bChange->width(), bRemove->width()});
  for (QPushButton* b : {bCheck, bChange, bRemove}) b->resize(buttonW, b->height());
  // Runs again with the present state and text. This can be repeated: a bare name stays bare, and
  // an address that is already complete is not extended a second time.
  SetSubdomainField(FSubdomainEditing, S(eSubdomainName->text()));

  // Password.
  cbAddPassword->adjustSize();
  cbAddPassword->move(20, kPageTop);
  lPassword->adjustSize();
  lConfirmPassword->adjustSize();
  const int labels = std::max(lPassword->width(), lConfirmPassword->width());
  int fieldW = 220;
  // Long labels narrow the fields. Labels of 100 keep 220, and the fields run from 190 to 410.
  // Labels of 260 leave 180, and the fields run from 290 to 470, which still keeps 20 free at the
  // right.
  if (labels + 10 + fieldW + 40 > kPageWidth) fieldW = kPageWidth - (labels + 50);
  const int left = (kPageWidth - (labels + 10 + fieldW)) / 2 + labels + 10;
  ePassword->setGeometry(left, Bottom(cbAddPassword) + 10, fieldW, ePassword->sizeHint().height());
  TLayout::SetPositionX(lPassword, ePassword, -10, true);
  eConfirmPassword->setGeometry(left, Bottom(ePassword) + 10, fieldW, ePassword->height());
  TLayout::SetPositionX(lConfirmPassword, eConfirmPassword, -10, true);
  lCantSetPassword->adjustSize();
  lCantSetPassword->move(20, Bottom(eConfirmPassword) + 10);
  lCantSetPassword->hide();
  pPassword->resize(kPageWidth, Bottom(eConfirmPassword) + 20);
  OnPasswordBox();

  // Embed.
  lAddCode->setGeometry(20, kPageTop, kPageWidth - 40, 10);
  // The height of a wrapped text depends on its width, so it is asked for the width the label will
  // have.
  lAddCode->resize(kPageWidth - 40, lAddCode->heightForWidth(kPageWidth - 40));
  BFolder->adjustSize();
  bWidget->adjustSize();
  BFolder->move(20, Bottom(lAddCode) + 6);
  bWidget->move(Bottom(BFolder) > 0 ? BFolder->x() + BFolder->width() : 0, BFolder->y());
  const int panelW = kPageWidth - 40;
  for (QPushButton* b : {bCopyEmbed, bPreviewEmbed, bCopyWidget, bPreviewWidget}) FitButton(b, S(b->text()));
  bPreviewEmbed->move(panelW - 20 - bPreviewEmbed->width(), 12);
  TLayout::SetPositionX(bCopyEmbed, bPreviewEmbed, -10, true);
  mEmbedFolder->setGeometry(20, Bottom(bPreviewEmbed) + 10, panelW - 40, 90);
  const int panelH = Bottom(mEmbedFolder) + 20;
  pFolder->setGeometry(20, Bottom(BFolder), panelW, panelH);
  // Both panels have the same place, and their buttons too, so nothing jumps when the user
  // switches between them.
  pWidget->setGeometry(pFolder->geometry());
  bPreviewWidget->move(bPreviewEmbed->pos());
  bCopyWidget->move(bCopyEmbed->pos());
  lWidth->adjustSize();
  lWidth->move(20, bCopyWidget->y() + (bCopyWidget->height() - lWidth->height()) / 2);
  eWidth->resize(40, eWidth->sizeHint().height());
  TLayout::SetPositionX(eWidth, lWidth, 10, true);
  lHeight->adjustSize();
  TLayout::SetPositionX(lHeight, eWidth, 10, true);
  eHeight->resize(40, eWidth->height());
  TLayout::SetPositionX(eHeight, lHeight, 10, true);
  mWidget->setGeometry(20, Bottom(bPreviewWidget) + 10, panelW - 40, mEmbedFolder->height());
  pEmbed->resize(kPageWidth, Bottom(pFolder) + 20);
  // At first neither button is checked, which selects the folder panel. Later the user's choice is
  // kept.
  SelectEmbedPanel(bWidget->isChecked());

  FitButton(bOk2, S(bOk2->text()));
  // Needs the finished page heights and the size of bOk2, so it comes after both.
  SelectSheetPage(FSheetPage);
  // Before the window is shown, isVisible() is false for its children, yet Qt would show them
  // along with the window. The explicit hide() keeps the sheet closed until ShowSheet opens it.
  if (!pHover->isVisible()) pHover->hide();
}

int TfFolderSharing::SubdomainPageHeight() const {
  if (lCheckSubdomainResult->isVisible() || !lCheckSubdomainResult->isHidden())
    return Bottom(eSubdomainName) + 10 + lCheckSubdomainResult->height() + 20;
  return Bottom(eSubdomainName) + 20;
}

// Switches the subdomain page between two states. In editing, the bare name stands between its
// label and the domain, followed by bCheck. In the read-only state the field shows the whole
// address, with bChange beside it and bRemove below. Texts and button widths must be measured
// beforehand, as LayoutSheet does.
void TfFolderSharing::SetSubdomainField(bool editing, const std::string& text) {
  FSubdomainEditing = editing;
  const int fieldH = eSubdomainName->sizeHint().height();
  if (editing) {
    const int left = lSubdomainName->width() + 30;
    // The 70 is the sum of the margins and gaps. With a label of 90, a domain of 80 and buttons of
    // 70, the field is 180 wide from 120, the domain starts at 310 and the button at 400, which
    // ends at 470.
    const int width = kPageWidth - (lSubdomainName->width() + lTolvanecom->width() + bChange->width() + 70);
    eSubdomainName->setGeometry(left, kPageTop, width, fieldH);
    std::string bare = TMyProcLinks::NoDomain(TMyProcLinks::NoHTTPPrefix(text), "." + TFolderShareController::WebDomain());
    eSubdomainName->setText(Q(bare));
    eSubdomainName->setReadOnly(false);
    TLayout::SetPositionX(lSubdomainName, eSubdomainName, -10, true);
    TLayout::SetPositionX(lTolvanecom, eSubdomainName, 10, true);
    TLayout::SetPositionX(bCheck, lTolvanecom, 10, true);
    bChange->hide();
    bRemove->hide();
    lSubdomainName->show();
    lTolvanecom->show();
    bCheck->show();
  } else {
    lSubdomainName->hide();
    lTolvanecom->hide();
    bCheck->hide();
    std::string shown = text;
    if (!StartsText("http://", shown) && !StartsText("https://", shown) &&
        !EndsText("." + TFolderShareController::WebDomain(), shown))
      shown = "http://" + TMyProcLinks::EncodeLinkPart(text) + "." + TFolderShareController::WebDomain();
    eSubdomainName->setGeometry(20, kPageTop, kPageWidth - 40 - bChange->width() - 10, fieldH);
    eSubdomainName->setText(Q(shown));
    eSubdomainName->setReadOnly(true);
    bChange->move(Bottom(eSubdomainName) > 0 ? eSubdomainName->x() + eSubdomainName->width() + 10 : 0,
                  eSubdomainName->y() + (fieldH - bChange->height()) / 2);
    bRemove->move(bChange->x(), Bottom(eSubdomainName) + 10);
    bChange->show();
    bRemove->show();
    // The result belongs to a name being edited, so it goes when the address is shown as settled.
    lCheckSubdomainResult->hide();
  }
  lCheckSubdomainResult->setGeometry(editing ? lSubdomainName->x() : 20, Bottom(eSubdomainName) + 10,
                                     kPageWidth - 40, lCheckSubdomainResult->height());
  int h = SubdomainPageHeight();
  // bRemove stands below the field and can reach lower than the height computed from it. With a
  // field ending at 54 and a button 24 high, the button ends at 88 and the page needs 108 instead
  // of 74.
  if (!editing) h = std::max(h, Bottom(bRemove) + 20);
  pSubdomain->resize(kPageWidth, h);
  // The sheet's height depends on the page in front, so it is fitted again. The test keeps a
  // change here from bringing this page forward while another one is selected.
  if (FSheetPage == spSubdomain) SelectSheetPage(spSubdomain);
}

// Brings one page forward and fits the sheet to it; an index out of range changes nothing. For a
// page 150 high and a button 24 high the sheet is 246 high. The page ends at 182 and the button
// starts at 202, so there are 20 above and 20 below it.
void TfFolderSharing::SelectSheetPage(int index) {
  if (index < spLinks || index > spEmbed) return;
  FSheetPage = index;
  QWidget* pages[] = {pLinks, pSubdomain, pPassword, pEmbed};
  QPushButton* buttons[] = {bLinks, bSubdomain, bPassword, bEmbed};
  for (int i = 0; i < 4; ++i) {
    pages[i]->setVisible(i == index);
    // A checked auto-exclusive button ignores setChecked(false). The old tab is released when the
    // new one is checked, so the order within the loop does not matter.
    buttons[i]->setChecked(i == index);
  }
  const int h = pages[index]->height() + bOk2->height() + kPageTop + 40;
  bOk2->move(SheetWidth - 20 - bOk2->width(), h - 20 - bOk2->height());
  pHover->setGeometry((ClientWidth - SheetWidth) / 2, 0, SheetWidth, h);
}

void TfFolderSharing::SelectEmbedPanel(bool widget) {
  BFolder->setChecked(!widget);
  bWidget->setChecked(widget);
  pFolder->setVisible(!widget);
  pWidget->setVisible(widget);
}

// Opening raises the sheet above the main panel and then the busy overlay above the sheet. In the
// other order the sheet would cover the overlay.
void TfFolderSharing::ShowSheet(bool on) {
  if (on) {
    pHover->show();
    pHover->raise();
    Busy->raise();
  } else {
    pHover->hide();
  }
}

// Looks at the sheet's own state, so an opened sheet counts even if the window itself is not on
// screen.
bool TfFolderSharing::SheetVisible() const { return !pHover->isHidden(); }

// ---- events

void TfFolderSharing::OnFolderSharingChange() {
  if (OnInitFlag) return;
  FController->DoNotSharedFlag = cbFolderSharing->currentIndex() == 0;
  auto tr = Translation();
  lFolderSharing->setText(Q(FController->DoNotSharedFlag ? tr->FolderPropertiesForm.onlyMeHint
                                                         : tr->FolderPropertiesForm.everyOneHint));
  SetControls();
}

void TfFolderSharing::OnPasswordBox() {
  const bool on = cbAddPassword->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{lPassword, ePassword, lConfirmPassword, eConfirmPassword})
    w->setEnabled(on);
}

// Rebuilds the code while the user types. Both fields must be whole numbers: with "300" and an
// empty height the last code stays in place until the height is filled in.
void TfFolderSharing::OnWidgetSize() {
  if (OnInitFlag) return;
  bool okW = false, okH = false;
  const int w = eWidth->text().trimmed().toInt(&okW);
  const int h = eHeight->text().trimmed().toInt(&okH);
  if (okW && okH) mWidget->setPlainText(Q(FController->GetWidgetCode(w, h)));
}

// Finds the addresses a click on a row applies to. A row outside the selection becomes the only
// selected one; a row inside it keeps the whole selection. With a and c selected out of a, b and
// c, a click on c gives c and a, and a click on b gives b alone. The loop stops at 1 because
// DoFillInvites puts the owner in row 0.
std::vector<std::string> TfFolderSharing::SelectedMembers(TZInviteListBoxItem* row) {
  if (row && row->ListItem() && !row->ListItem()->isSelected()) {
    lbMembersList->clearSelection();
    row->ListItem()->setSelected(true);
  }
  std::vector<std::string> emails;
  for (int i = lbMembersList->count() - 1; i >= 1; --i) {
    QListWidgetItem* it = lbMembersList->item(i);
    auto* r = dynamic_cast<TZInviteListBoxItem*>(lbMembersList->itemWidget(it));
    if (it->isSelected() && r && !r->Text().empty()) emails.push_back(r->Text());
  }
  return emails;
}

void TfFolderSharing::OnMemberDelete(TZInviteListBoxItem* row) {
  try {
    // RemoveMembers takes no arguments, so the addresses have to be in AEMails before the call.
    FController->AEMails = SelectedMembers(row);
    FController->RemoveMembers();
  } catch (...) {
    TLog::AddCurrentException("TfFolderSharing.OnMemberDelete");
  }
}

// ---- IFolderShareForm

void TfFolderSharing::Processing(bool InProcess) {
  try {
    Busy->SetBusy(FController->InProcess() > 0);
    if (Busy->Busy()) Busy->raise();
    bSave->setEnabled(FController->InProcess() <= 0);
  } catch (...) {
    TLog::AddCurrentException("TfFolderSharing.Processing");
  }
  (void)InProcess;
}

// Must run once the controller has its folder. The message field is cleared first because its old
// hint may name no folder or another one and would then pass for a typed message. The invitation
// hint does not depend on the folder, so that field is not cleared.
void TfFolderSharing::DoFormShow() {
  TLayout::TextFieldLeave(eInviteMembers, InviteHint());
  eCustomizeMessage->clear();
  TLayout::TextFieldLeave(eCustomizeMessage, MessageHint());
  eInviteMembers->setCursorPosition(0);
  eCustomizeMessage->setCursorPosition(0);
}

// Shows what the controller knows of the folder. The links and codes are filled in any case, the
// rest only if there are properties.
void TfFolderSharing::FillFolderProperties() {
  try {
    const TFolderProperties* p = FController->SFProperties();
    const std::string link = FController->FolderLink();
    eSharingLink->setText(Q(TMyProcLinks::EncodeLink(link)));
    // Setting a long text leaves the cursor at its end, so it is moved back to show the beginning
    // of the link.
    eSharingLink->setCursorPosition(0);
    eHTMLCode->setText(Q(FController->GetHTMLCode()));
    eHTMLCode->setCursorPosition(0);
    eForumsCode->setText(Q(FController->GetForumCode()));
    eForumsCode->setCursorPosition(0);
    mEmbedFolder->setPlainText(Q(FController->GetEmbedCode()));
    OnWidgetSize();
    if (!p) return;
    // Only whether there is a password: typing one replaces it.
    ePassword->clear();
    eConfirmPassword->clear();
    // The mark is a placeholder and not text, so GetPasswordText stays empty until something is
    // typed, and two untouched fields still match in CheckConfirmPassword.
    const QString mark = p->HasPassword ? QString::fromUtf8(kPasswordSetMark) : QString();
    ePassword->setPlaceholderText(mark);
    eConfirmPassword->setPlaceholderText(mark);
    cbAddPassword->setChecked(p->HasPassword);
    // A folder without a subdomain starts in editing, one with a subdomain shows its address.
    SetSubdomainField(p->SubDomain.empty(), p->SubDomain);
    FController->DoNotSharedFlag = p->ShareMode == 0;
    // Muted because OnFolderSharingChange would lay out the window while the boxes are half set.
    // The hint and the layout it would renew are done once below.
    OnInitFlag = true;
    cbFolderSharing->setCurrentIndex(FController->DoNotSharedFlag ? 0 : 1);
    cbPermissions->setCurrentIndex(p->Access == 1 ? 1 : 0);
    OnInitFlag = false;
    auto tr = Translation();
    lFolderSharing->setText(Q(FController->DoNotSharedFlag ? tr->FolderPropertiesForm.onlyMeHint
                                                           : tr->FolderPropertiesForm.everyOneHint));
    SetControls();
  } catch (...) {
    OnInitFlag = false;
    TLog::AddCurrentException("TfFolderSharing.FillFolderProperties");
  }
}

void TfFolderSharing::BringToFront() {
  raise();
  activateWindow();
}

// Gives the name to be checked, without outer spaces. For an empty name the old result is taken
// away first, so that SetSubdomainField no longer counts its room in the page height.
std::string TfFolderSharing::OnBeforeCheckSubdomain() {
  const std::string name = S(eSubdomainName->text().trimmed());
  if (name.empty() && !lCheckSubdomainResult->isHidden()) {
    lCheckSubdomainResult->hide();
    SetSubdomainField(FSubdomainEditing, name);
  }
  return name;
}

// An empty result means that the name is available and is shown in green; other texts are shown in
// red as they come.
void TfFolderSharing::ShowSubdomainResult(const std::string& AResult) {
  const bool free = AResult.empty();
  lCheckSubdomainResult->setText(Q(free ? Translation()->FolderPropertiesForm.available : AResult));
  QPalette pal = lCheckSubdomainResult->palette();
  pal.setColor(QPalette::WindowText, free ? QColor(0, 0x80, 0) : QColor(0xFF, 0, 0));
  lCheckSubdomainResult->setPalette(pal);
  lCheckSubdomainResult->resize(kPageWidth - 40, lCheckSubdomainResult->heightForWidth(kPageWidth - 40));
  // Shown before SetSubdomainField, which measures the page and leaves out a hidden label.
  lCheckSubdomainResult->show();
  SetSubdomainField(FSubdomainEditing, S(eSubdomainName->text()));
  // In the read-only state SetSubdomainField hides the label, so it is shown again and the page
  // and sheet are measured once more.
  lCheckSubdomainResult->show();
  pSubdomain->resize(kPageWidth, SubdomainPageHeight());
  if (FSheetPage == spSubdomain) SelectSheetPage(spSubdomain);
}

std::string TfFolderSharing::GetSubdomainText() { return S(eSubdomainName->text().trimmed()); }

// Tells whether the box is ticked, not whether a password was typed. FillFolderProperties ticks it
// for a folder that already has one, so a true here can go with an empty GetPasswordText.
bool TfFolderSharing::HasNewPassword() { return cbAddPassword->isChecked(); }

std::string TfFolderSharing::GetPasswordText() { return S(ePassword->text()); }

// On a mismatch it opens the sheet at the password page, so that the user sees the field that gets
// the focus, and returns false.
bool TfFolderSharing::CheckConfirmPassword() {
  if (ePassword->text() == eConfirmPassword->text()) return true;
  ShowSheet(true);
  SelectSheetPage(spPassword);
  eConfirmPassword->setFocus();
  return false;
}

// Anything but the second entry counts as 0, including the -1 that Qt gives for an empty box.
int TfFolderSharing::GetPermissionsIndex() { return cbPermissions->currentIndex() == 1 ? 1 : 0; }

std::string TfFolderSharing::GetSharingLinkText() { return S(eSharingLink->text()); }

// The hint is ordinary text in the field, so a field left alone is recognised by comparison.
bool TfFolderSharing::NewInvitesExist() { return eInviteMembers->text() != Q(InviteHint()); }

std::string TfFolderSharing::InviteMembersText() { return S(eInviteMembers->text()); }

// The example text also serves as the default message. A field left alone returns it as its own
// text, and one with nothing but spaces gets it here.
std::string TfFolderSharing::CustomizeMessageText() {
  const std::string text = S(eCustomizeMessage->text());
  return Trimmed(text).empty() ? MessageHint() : text;
}

uint8_t TfFolderSharing::GetNewMemberPresmissions() { return cbPermissionsMemberNew->currentIndex() == 1 ? 1 : 0; }

// Reads the rows back into records and appends them to AList, which is not cleared first. The
// owner's row and rows without an address are left out.
void TfFolderSharing::GetInvitedMemberList(std::vector<RInvitedMember>& AList) {
  try {
    const auto& f = Translation()->FolderPropertiesForm;
    const std::pair<const std::string*, eSharedEntityInviteStatus> statuses[] = {
        {&f.waiting, seisWaiting}, {&f.accepted, seisAccepted}, {&f.uninvited, seisUninvited}, {&f.pending, seisPending}};
    for (int i = 0; i < lbMembersList->count(); ++i) {
      auto* row = dynamic_cast<TZInviteListBoxItem*>(lbMembersList->itemWidget(lbMembersList->item(i)));
      if (!row || SameText(row->Status(), f.owner)) continue;
      RInvitedMember m;
      // Starts from the record kept by DoFillInvites, so that fields the row does not show
      // survive. The cast is not checked at run time: DataObject on these rows must hold an
      // RInvitedMember or be empty.
      if (auto kept = std::static_pointer_cast<RInvitedMember>(row->DataObject)) m = *kept;
      m.email = row->Text();
      if (m.email.empty()) continue;
      m.Access = row->GetPermissionsIndex() == 1 ? 1 : 0;
      // The status is found by its translated text. If none matches, as with the single space of
      // an unknown status, the one in the kept record remains.
      for (const auto& [text, status] : statuses)
        if (row->Status() == *text) m.status = status;
      AList.push_back(m);
    }
  } catch (...) {
    TLog::AddCurrentException("TfFolderSharing.GetInvitedMemberList");
  }
}

// Rebuilds the member list. A null pointer leaves it empty, while an empty vector still gives the
// owner's row; both report that there are no invites.
void TfFolderSharing::DoFillInvites(const std::vector<RInvitedMember>* AEMails) {
  try {
    lbMembersList->setUpdatesEnabled(false);
    lbMembersList->clear();
    if (!AEMails) {
      FController->SetHasInvites(false);
      lbMembersList->setUpdatesEnabled(true);
      return;
    }
    const auto& f = Translation()->FolderPropertiesForm;
    std::shared_ptr<IFonts> fonts = AppFonts();
    const TFont* font = fonts ? fonts->GetControlFont() : nullptr;
    TAccount* account = AccountOrNull();
    // The owner must stay the first row, since SelectedMembers skips row 0. It gets no delete
    // picture and no access choices. Without an account TEST_OwnerLogin stands in for the login.
    TZInviteListBoxItem::AddNewInviteItem(lbMembersList, nullptr, account ? account->GetLogin() : TEST_OwnerLogin,
                                          f.owner, {}, -1, font);
    FController->SetHasInvites(!AEMails->empty());
    const std::vector<std::string> access = {f.PermissionsView, f.PermissionsEdit};
    for (const RInvitedMember& m : *AEMails) {
      std::string status = " ";
      switch (m.status) {
        case seisWaiting: status = f.waiting; break;
        case seisAccepted: status = f.accepted; break;
        case seisUninvited: status = f.uninvited; break;
        case seisPending: status = f.pending; break;
      }
      auto* row = TZInviteListBoxItem::AddNewInviteItem(lbMembersList, &ListPicture(lpDelete), m.email, status,
                                                        access, m.Access == 1 ? 1 : 0, font);
      // The row keeps its own copy, so it does not depend on how long the caller's vector lives.
      row->DataObject = std::make_shared<RInvitedMember>(m);
      row->FOnDeleteClick = [this](TZInviteListBoxItem* r) { OnMemberDelete(r); };
      // Only notes that something changed; the new value is read from the row by
      // GetInvitedMemberList.
      row->FOnPermissionsClick = [this](TZInviteListBoxItem*) { FController->InvitesAccessChanged = true; };
    }
  } catch (...) {
    TLog::AddCurrentException("TfFolderSharing.DoFillInvites");
  }
  // Placed after the catch so that the list is drawn again after a failure too. The early return
  // above has to do this for itself.
  lbMembersList->setUpdatesEnabled(true);
}

// Keeps the order the other methods need: the folder first, because the message hint contains its
// name, then the hints, then the properties.
void TfFolderSharing::TEST_Fill(std::unique_ptr<TMyItem> item, std::unique_ptr<TFolderProperties> props) {
  FController->TEST_SetFolder(std::move(item), std::move(props));
  DoFormShow();
  FillFolderProperties();
}
