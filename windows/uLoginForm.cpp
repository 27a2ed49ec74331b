/*
 * Builds the setup and login window as a stack of equally sized pages in one area, with a shared
 * bottom line of buttons, page number and status text. User input goes out to the
 * TLoginController, which in turn drives the window through the getters and setters here. The
 * constructor makes the controls, puts them on pages indexed by TLoginFormPage, hands these to the
 * panels container, fills in the texts and only then connects the signals. Texts come from
 * SetTranslation, which can run again at any later time; whatever changes the size of a
 * bottom-line item there goes through PlaceBottomLine.
 */
#include "windows/uLoginForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/uFormat.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uPanelsContainer.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Relies on lfpWizardPage4 being the last page of the enumeration; a page added after it would not
// get a slot.
constexpr int kPageCount = lfpWizardPage4 + 1;
// The window's fixed client size and the parts placed in it.
constexpr int kWidth = 500, kHeight = 468;
constexpr int kLogoWidth = 210, kLogoHeight = 93, kLogoTop = 24;
constexpr int kButtonHeight = 30;

// The name of the synchronised folder the texts speak of.
std::string FolderName() {
  // Falls back to the fixed folder name when there is no sync object or its root name is still
  // empty, so the texts can be built before an account is set up.
  TSync* sync = SyncOrNull();
  return sync && !sync->activeRootName.empty() ? sync->activeRootName : std::string(kSyncFolderName);
}

std::string AccountLogin() {
  TAccount* account = AccountOrNull();
  return account ? account->GetLogin() : std::string();
}

QLabel* Header() {
  auto* l = new QLabel;
  QFont f = l->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  l->setFont(f);
  l->setAlignment(Qt::AlignHCenter);
  l->setWordWrap(true);
  return l;
}

QLabel* Link() {
  auto* l = new QLabel;
  l->setTextFormat(Qt::RichText);
  l->setCursor(Qt::PointingHandCursor);
  return l;
}

// The "#" target leads nowhere; it only makes the label emit linkActivated. The text is escaped
// because the label reads rich text, and a "<" or "&" in a translation would otherwise be taken as
// markup.
void SetLink(QLabel* label, const std::string& text) {
  label->setText("<a href=\"#\" style=\"color:#0000ff\">" + Q(text).toHtmlEscaped() + "</a>");
}

QLabel* Text() {
  auto* l = new QLabel;
  l->setWordWrap(true);
  return l;
}

// A header, an optional text and a radio pair centred in the page; `extra`
// goes under the second button.
QWidget* ChoicePage(QLabel* header, QLabel* text, QRadioButton* first, QRadioButton* second,
                    QWidget* extra = nullptr) {
  // Adding the layouts makes the page the parent of the widgets passed in. That shared parent is
  // also what makes the two radio buttons exclude each other, so a page must not hold a second
  // pair without a button group. The stretches above, below and at both sides keep the block
  // centred.
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 16, 24, 8);
  if (header) layout->addWidget(header);
  if (text) layout->addWidget(text);
  layout->addStretch(1);
  auto* block = new QVBoxLayout;
  block->setSpacing(13);
  block->addWidget(first);
  block->addWidget(second);
  if (extra) block->addWidget(extra);
  auto* centre = new QHBoxLayout;
  centre->addStretch(1);
  centre->addLayout(block);
  centre->addStretch(1);
  layout->addLayout(centre);
  layout->addStretch(1);
  return page;
}

QLineEdit* Edit() {
  auto* e = new QLineEdit;
  e->setFixedWidth(193);
  return e;
}

}  // namespace

// Controls created without a parent get one when their page's layout takes them; those created
// with this as parent sit directly on the window.
TfLogin::TfLogin(TLoginController& controller, QWidget* parent)
    : QWidget(parent),
      rbSignUp(new QRadioButton),
      rbLogin(new QRadioButton),
      eLogin(Edit()),
      ePassword(Edit()),
      eComputerNameLogin(Edit()),
      lForgotPassword(Link()),
      lSignUp(Link()),
      eFirstName(Edit()),
      eLastName(Edit()),
      eSignUpEmail(Edit()),
      eSignUpPassword(Edit()),
      eComputerNameSignup(Edit()),
      lTermsOfUse(Link()),
      lPIText1(Text()),
      rbRestoreSync(new QRadioButton),
      rbSetUpNewSync(new QRadioButton),
      rbStandard(new QRadioButton),
      rbCustom(new QRadioButton),
      rbInstallFolderIn(new QRadioButton),
      rbChooseWhereToPut(new QRadioButton),
      eFolderLocation(new QLineEdit),
      bChangeFolderLocation(new QPushButton),
      rbAllFolders(new QRadioButton),
      rbSelectFolders(new QRadioButton),
      bSelectFolders(new QPushButton),
      eMissingFolderLocation(new QLineEdit),
      bMissingChange(new QPushButton),
      lOpenFolder(new QCheckBox),
      pngbBack(new QPushButton(this)),
      pngbNext(new QPushButton(this)),
      pngbFinish(new QPushButton(this)),
      lPage(new QLabel(this)),
      lProcessingStatus(new QLabel(this)),
      FController(controller),
      FPageArea(new QWidget(this)),
      FLogo(new QLabel(this)),
      FBusy(new QProgressBar(this)),
      FResend(new QLabel),
      FBySigningUp(new QLabel) {
  setFixedSize(kWidth, kHeight);
  ePassword->setEchoMode(QLineEdit::Password);
  eSignUpPassword->setEchoMode(QLineEdit::Password);
  // This field only displays a path; SetMissingFolderLocationText fills it.
  eMissingFolderLocation->setEnabled(false);
  // The defaults are set before any signal is connected, so the controller hears nothing of them.
  // The disabled states below match these choices: the folder field and its button belong to
  // rbChooseWhereToPut, and bSelectFolders belongs to rbSelectFolders.
  rbSignUp->setChecked(true);
  rbRestoreSync->setChecked(true);
  rbStandard->setChecked(true);
  rbInstallFolderIn->setChecked(true);
  rbAllFolders->setChecked(true);
  lOpenFolder->setChecked(true);
  bChangeFolderLocation->setEnabled(false);
  eFolderLocation->setEnabled(false);
  bSelectFolders->setEnabled(false);
  for (QLabel*& h : FHeaders) h = Header();

  // The logo, and the busy animation at its place.
  FLogo->setGeometry((kWidth - kLogoWidth) / 2, kLogoTop, kLogoWidth, kLogoHeight);
  FLogo->setAlignment(Qt::AlignCenter);
  FLogo->setText("Brelvo");
  QFont logoFont = FLogo->font();
  logoFont.setBold(true);
  logoFont.setPointSizeF(logoFont.pointSizeF() * 3);
  FLogo->setFont(logoFont);
  FLogo->setStyleSheet("color: #ff1c6fb8;");
  // An equal minimum and maximum of 0 puts the bar into Qt's endless busy mode, which needs no
  // progress values.
  FBusy->setRange(0, 0);
  FBusy->setTextVisible(false);
  FBusy->setGeometry(FLogo->x() + 30, FLogo->y() + kLogoHeight - 12, kLogoWidth - 60, 8);
  FBusy->hide();
  const int areaTop = kLogoTop + kLogoHeight + kLogoTop;
  // With the constants above, the area starts at 24 + 93 + 24 = 141 and is 468 - 30 - 141 - 16 - 8
  // = 273 high. It ends at 414, 12 above the buttons, whose top is 426.
  FPageArea->setGeometry(16, areaTop, kWidth - 32, kHeight - kButtonHeight - areaTop - 16 - 8);

  QWidget* pages[kPageCount] = {};
  pages[lfpStart] = ChoicePage(nullptr, nullptr, rbSignUp, rbLogin);

  {  // login
    pages[lfpLogin] = new QWidget;
    auto* layout = new QVBoxLayout(pages[lfpLogin]);
    layout->setContentsMargins(16, 16, 16, 8);
    layout->addWidget(FHeaders[lfpLogin]);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(6);
    form->setVerticalSpacing(8);
    // The caption labels start empty; SetTranslation finds them again through the field they stand
    // beside.
    form->addRow(new QLabel, eLogin);
    form->addRow(new QLabel, ePassword);
    form->addRow(QString(), lForgotPassword);
    form->addRow(new QLabel, eComputerNameLogin);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addLayout(form);
    centre->addStretch(1);
    layout->addLayout(centre);
    FResend->setAlignment(Qt::AlignHCenter);
    FResend->hide();
    layout->addWidget(FResend);
    layout->addStretch(1);
    for (QLabel*& l : FNoAccount) l = new QLabel;
    // The link itself takes the middle slot, so that SetNoAccountVisible hides and shows it
    // together with the words around it.
    FNoAccount[1] = lSignUp;
    auto* noAcc = new QVBoxLayout;
    noAcc->setSpacing(4);
    noAcc->addWidget(FNoAccount[0], 0, Qt::AlignHCenter);
    auto* second = new QHBoxLayout;
    second->addStretch(1);
    second->addWidget(lSignUp);
    second->addWidget(FNoAccount[2]);
    second->addStretch(1);
    noAcc->addLayout(second);
    layout->addLayout(noAcc);
  }
  {  // sign-up
    pages[lfpSignUp] = new QWidget;
    auto* layout = new QVBoxLayout(pages[lfpSignUp]);
    layout->setContentsMargins(16, 16, 16, 8);
    layout->addWidget(FHeaders[lfpSignUp]);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(6);
    form->setVerticalSpacing(8);
    for (QLineEdit* e : {eFirstName, eLastName, eSignUpEmail, eSignUpPassword, eComputerNameSignup})
      form->addRow(new QLabel, e);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addLayout(form);
    centre->addStretch(1);
    layout->addLayout(centre);
    auto* terms = new QHBoxLayout;
    terms->addStretch(1);
    QFont small = FBySigningUp->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    FBySigningUp->setFont(small);
    lTermsOfUse->setFont(small);
    terms->addWidget(FBySigningUp);
    terms->addWidget(lTermsOfUse);
    terms->addStretch(1);
    layout->addLayout(terms);
    layout->addStretch(1);
  }
  pages[lfpPreviousInstall] = ChoicePage(FHeaders[lfpPreviousInstall], lPIText1, rbRestoreSync, rbSetUpNewSync);
  // This page has no controls, but its slot still needs a widget because the loop over the pages
  // below uses each entry.
  pages[lfpAccountType] = new QWidget;
  pages[lfpInstallType] = ChoicePage(FHeaders[lfpInstallType], nullptr, rbStandard, rbCustom);
  {  // folder
    auto* where = new QWidget;
    auto* row = new QHBoxLayout(where);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    eFolderLocation->setMinimumWidth(260);
    row->addWidget(eFolderLocation, 1);
    row->addWidget(bChangeFolderLocation);
    pages[lfpFolder] = ChoicePage(nullptr, nullptr, rbInstallFolderIn, rbChooseWhereToPut, where);
  }
  pages[lfpSelectFolders] =
      ChoicePage(FHeaders[lfpSelectFolders], nullptr, rbAllFolders, rbSelectFolders, bSelectFolders);
  // Keeps the button at its natural size; the layout would otherwise stretch it to the width of
  // the radio buttons above.
  bSelectFolders->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  {  // missing folder
    pages[lfpMissing] = new QWidget;
    auto* layout = new QVBoxLayout(pages[lfpMissing]);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(2);
    layout->addWidget(FHeaders[lfpMissing]);
    for (int i = 0; i < 7; ++i) {
      FMissingTexts[i] = Text();
      // Seven texts share the page: a smaller face keeps them whole.
      QFont f = FMissingTexts[i]->font();
      f.setPointSizeF(f.pointSizeF() * 0.8);
      FMissingTexts[i]->setFont(f);
      layout->addWidget(FMissingTexts[i]);
      // The path row comes straight after the third text, so the order of the texts in
      // SetTranslation must fit this place.
      if (i == 2) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(eMissingFolderLocation, 1);
        row->addWidget(bMissingChange);
        layout->addLayout(row);
      }
    }
    layout->addStretch(1);
  }
  // Needs the four wizard pages to follow each other in the enumeration: n = 3 fills slot
  // lfpWizardPage1 + 2.
  for (int n = 1; n <= 4; ++n) pages[lfpWizardPage1 + n - 1] = MakeWelcomePage(n);

  std::vector<QWidget*> panels;
  // The panels are pushed in the order of the enumeration, so a panel's index equals its
  // TLoginFormPage value. GetActivePage and SetActivePage cast between the two on that basis.
  for (QWidget* p : pages) {
    p->setParent(FPageArea);
    p->setGeometry(0, 0, FPageArea->width(), FPageArea->height());
    panels.push_back(p);
  }
  FPanels = std::make_unique<TPanelsContainer>(panels);
  // The controller is told first and the page is read afterwards, so if the controller moves to
  // another page meanwhile, the focus goes to the page that is then showing.
  FPanels->OnChange = [this] {
    FController.OnLoginPageChange();
    const TLoginFormPage page = GetActivePage();
    if (page == lfpLogin) {
      eLogin->setFocus();
      eLogin->selectAll();
    } else if (page == lfpSignUp) {
      eFirstName->setFocus();
      eFirstName->selectAll();
    }
  };

  lProcessingStatus->setWordWrap(true);
  lProcessingStatus->hide();
  pngbFinish->hide();
  pngbBack->hide();
  // Needs the finished pages, because the captions are looked up through their form layouts, and a
  // controller whose defaultLocation can already be read.
  SetTranslation();
  FPanels->SetPanelIndexSilent(lfpStart);

  QObject::connect(pngbNext, &QPushButton::clicked, this, [this] {
    if (pngbNext->isEnabled()) FController.OnNextMouseUp();
  });
  QObject::connect(pngbBack, &QPushButton::clicked, this, [this] { FController.OnBackMouseUp(); });
  QObject::connect(pngbFinish, &QPushButton::clicked, this, [this] { FController.OnFinishMouseUp(); });
  QObject::connect(bChangeFolderLocation, &QPushButton::clicked, this, [this] { FController.OnChangeMouseUp(); });
  QObject::connect(bMissingChange, &QPushButton::clicked, this, [this] { FController.OnMissingChangeMouseUp(); });
  QObject::connect(bSelectFolders, &QPushButton::clicked, this, [this] { FController.OnSelectMouseUp(); });
  QObject::connect(lForgotPassword, &QLabel::linkActivated, this,
                   [this] { FController.OnForgotPasswordMouseUp(); });
  QObject::connect(lTermsOfUse, &QLabel::linkActivated, this, [this] { FController.OnTermsOfUseMouseUp(); });
  // This link changes the page directly; the controller learns of it through OnChange.
  QObject::connect(lSignUp, &QLabel::linkActivated, this, [this] { SetActivePage(lfpSignUp); });
  // Enter in a field or on a radio button goes to the controller (it acts as
  // Next only while Next is enabled).
  for (QWidget* w : std::initializer_list<QWidget*>{
           eLogin, ePassword, eComputerNameLogin, eFirstName, eLastName, eSignUpEmail, eSignUpPassword,
           eComputerNameSignup, rbSignUp, rbLogin, rbRestoreSync, rbSetUpNewSync, rbStandard, rbCustom,
           rbInstallFolderIn, rbChooseWhereToPut, rbAllFolders, rbSelectFolders, pngbNext})
    w->installEventFilter(this);
  // The two computer-name fields stay equal.
  for (QLineEdit* e : {eLogin, ePassword, eComputerNameLogin})
    QObject::connect(e, &QLineEdit::textChanged, this, [this] {
      // The comparison ends the echo between the two fields. Typing "PC" into the login field
      // copies it to the sign-up field, whose own handler finds both equal and copies nothing
      // back. Both controller calls still run: OnSignUpEmailChange from inside setText, then
      // OnLoginChange.
      if (eComputerNameSignup->text() != eComputerNameLogin->text())
        eComputerNameSignup->setText(eComputerNameLogin->text());
      FController.OnLoginChange();
    });
  for (QLineEdit* e : {eFirstName, eLastName, eSignUpEmail, eSignUpPassword, eComputerNameSignup})
    QObject::connect(e, &QLineEdit::textChanged, this, [this] {
      // The same copy in the other direction, with OnLoginChange running first, from inside
      // setText.
      if (eComputerNameLogin->text() != eComputerNameSignup->text())
        eComputerNameLogin->setText(eComputerNameSignup->text());
      FController.OnSignUpEmailChange();
    });
  // One button of each pair is enough, since choosing the other one toggles this one off. If the
  // controller answers by setting the same choice on the form, setChecked sees no change and emits
  // nothing, so the exchange ends there.
  QObject::connect(rbLogin, &QRadioButton::toggled, this, [this](bool on) { FController.SetToLogin(on); });
  QObject::connect(rbRestoreSync, &QRadioButton::toggled, this, [this](bool on) { FController.SetToRestore(on); });
  QObject::connect(rbStandard, &QRadioButton::toggled, this, [this](bool on) { FController.SetToStandard(on); });
  QObject::connect(rbInstallFolderIn, &QRadioButton::toggled, this,
                   [this](bool on) { FController.SetToDefaultFolder(on); });
  QObject::connect(rbAllFolders, &QRadioButton::toggled, this,
                   [this](bool on) { FController.SetToAllFolders(on); });
  // Tab goes from the password straight to Next, passing over the forgotten-password link and the
  // computer name.
  setTabOrder(eLogin, ePassword);
  setTabOrder(ePassword, pngbNext);
}

// Defined here, where TPanelsContainer is a complete type, as deleting it through FPanels
// requires.
TfLogin::~TfLogin() = default;

// Takes n from 1 to 4 and uses it less one as offset: n = 4 uses header lfpWizardPage1 + 3 and
// FWelcomeTexts[3]. Only that last page carries the open-folder checkbox.
QWidget* TfLogin::MakeWelcomePage(int n) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 16, 24, 8);
  FHeaders[lfpWizardPage1 + n - 1]->setParent(page);
  FWelcomeTexts[n - 1] = Text();
  layout->addWidget(FHeaders[lfpWizardPage1 + n - 1]);
  layout->addWidget(FWelcomeTexts[n - 1]);
  layout->addStretch(1);
  if (n == 4) layout->addWidget(lOpenFolder, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return page;
}

// Can be called repeatedly: it replaces texts and creates no widgets. The folder name and login
// are read afresh on each call, which is why the page setters call it before showing a page that
// names them.
void TfLogin::SetTranslation() {
  auto tr = Translation();
  const TLoginFormTranslation& l = tr->LoginForm;
  const std::string folder = FolderName(), login = AccountLogin();
  setWindowTitle(Q("Brelvo " + tr->Common.setup));
  TLayout::SetCaption(rbLogin, l.loginExistingAccount);
  TLayout::SetCaption(rbSignUp, FormatText(l.signUp_, {"Brelvo"}));
  FHeaders[lfpLogin]->setText(Q(FormatText(l.logInToTolvane_, {"Brelvo"})));
  // Finds a field's caption through the form layout holding it, so no caption pointers need to be
  // kept. The field's parent must already be its page. A form that does not contain the field
  // returns null, which the cast passes on and the check skips.
  auto label = [](QLineEdit* e, const std::string& text) {
    QWidget* page = e->parentWidget();
    for (QFormLayout* form : page->findChildren<QFormLayout*>())
      if (auto* l = qobject_cast<QLabel*>(form->labelForField(e))) l->setText(Q(text));
  };
  label(eLogin, l.Login + ":");
  label(ePassword, l.Password + ":");
  label(eComputerNameLogin, l.computerName + ":");
  label(eFirstName, l.FirstName);
  label(eLastName, l.LastName);
  label(eSignUpEmail, l.Email + ":");
  label(eSignUpPassword, l.Password + ":");
  label(eComputerNameSignup, l.computerName + ":");
  SetLink(lForgotPassword, l.forgotPassword);
  FNoAccount[0]->setText(Q(FormatText(l.NoAcc1, {"Brelvo"})));
  SetLink(lSignUp, l.NoAccLink);
  FNoAccount[2]->setText(Q(l.NoAcc2));
  FResend->setText(Q(l.resendConfirmation));
  FHeaders[lfpSignUp]->setText(Q(FormatText(l.createAccount_, {"Brelvo"})));
  FBySigningUp->setText(Q(l.bySigningUp));
  SetLink(lTermsOfUse, l.termsOfUse);
  FHeaders[lfpPreviousInstall]->setText(Q(l.previousInstall));
  lPIText1->setText(Q(FormatText(l.lpIText1_, {"Brelvo", login})));
  rbRestoreSync->setText(Q(l.restoreSync));
  rbSetUpNewSync->setText(Q(l.setUpNewSync));
  FHeaders[lfpInstallType]->setText(Q(l.installType));
  rbStandard->setText(Q(l.standard));
  rbCustom->setText(Q(l.custom));
  rbInstallFolderIn->setText(Q(FormatText(l.installFolderIn_, {"Brelvo", FController.defaultLocation})));
  rbChooseWhereToPut->setText(Q(FormatText(l.chooseWhereToPut_, {"Brelvo"})));
  bChangeFolderLocation->setText(Q(tr->Common.Change + "..."));
  bMissingChange->setText(Q(tr->Common.Change + "..."));
  bSelectFolders->setText(Q(tr->Common.Select + "..."));
  FHeaders[lfpSelectFolders]->setText(Q(tr->AccountForm.selectFoldersCaption));
  rbAllFolders->setText(Q(l.allFolders));
  rbSelectFolders->setText(Q(tr->AccountForm.selectFolders));
  FHeaders[lfpMissing]->setText(Q(FormatText(l.folderMissing_, {folder})));
  // The order here is the order of FMissingTexts on the page, with the path row between the third
  // and fourth text.
  const std::string missing[7] = {
      FormatText(l.text1_, {"", folder}),          FormatText(l.text2_, {"", tr->Common.Change}),
      FormatText(l.text3_, {""}),                  FormatText(l.text4_, {tr->Common.Next, "Brelvo"}),
      FormatText(l.text5_, {"", login}),           FormatText(l.text6_, {"", folder, tr->Common.Next}),
      FormatText(l.text7_, {"", tr->Common.Back, login})};
  for (int i = 0; i < 7; ++i) FMissingTexts[i]->setText(Q(missing[i]).trimmed());
  const std::string headers[4] = {FormatText(tr->WelcomeForm.welcome_, {"Brelvo"}), l.liWPage2HeaderText,
                                  l.liWPage3HeaderText, l.liWPage4HeaderText};
  const std::string texts[4] = {FormatText(l.wPage1Text1_, {"Brelvo", 5}),
                                FormatText(l.wPage2Text1_, {"Brelvo", "Brelvo"}),
                                FormatText(l.wPage3Text1_, {"Brelvo", folder, tr->PopupMenus.getLink}),
                                FormatText(l.wPage4Text1_, {"Brelvo", "Brelvo"})};
  for (int i = 0; i < 4; ++i) {
    FHeaders[lfpWizardPage1 + i]->setText(Q(headers[i]));
    FWelcomeTexts[i]->setText(Q(texts[i]));
  }
  lOpenFolder->setText(Q(FormatText(l.openFolder_, {folder})));
  pngbFinish->setText(Q(tr->WelcomeForm.Finish));
  pngbBack->setText(Q(tr->WelcomeForm.ButtonPrev));
  pngbNext->setText(Q(tr->FormSearchFiles.ButtonContinue));
  // New captions change the width the buttons need, so the bottom line is laid out again last.
  PlaceBottomLine();
}

// Lays the line out from right to left, since each place depends on the width of the item to its
// right. Next and Finish share the right end. With buttons 90 wide, Next stands at 484 - 90 = 394,
// Back at 394 - 4 - 90 = 300, and the status line gets 300 - 4 - 16 = 280.
void TfLogin::PlaceBottomLine() {
  const QRect area = FPageArea->geometry();
  const int top = kHeight - 12 - kButtonHeight;
  for (QPushButton* b : {pngbNext, pngbFinish, pngbBack}) b->resize(std::max(90, b->sizeHint().width()), kButtonHeight);
  // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the true edge; the
  // same holds for bottom() further down.
  pngbNext->move(area.right() + 1 - pngbNext->width(), top);
  pngbFinish->move(area.right() + 1 - pngbFinish->width(), top);
  pngbBack->move(pngbNext->x() - 4 - pngbBack->width(), top);
  lPage->adjustSize();
  lPage->move((kWidth - lPage->width()) / 2, top + (kButtonHeight - lPage->height()) / 2);
  // The status line runs from the page area's left edge to Back.
  const int width = pngbBack->x() - 4 - area.left();
  // The width must be fixed before adjustSize, because the wrapped text's height follows from it.
  lProcessingStatus->setFixedWidth(width);
  lProcessingStatus->adjustSize();
  int y = top + (kButtonHeight - lProcessingStatus->height()) / 2;
  // A tall status text would reach into the page when centred, so its top is held 4 below the
  // area. At a height of 60 the centred top is 426 - 15 = 411 and is moved down to 418; the text
  // then grows downwards.
  y = std::max(y, area.bottom() + 1 + 4);
  lProcessingStatus->move(area.left(), y);
}

void TfLogin::SetActivePage(TLoginFormPage page) {
  // Asking for the current page does nothing: the texts are not renewed and the panel is not set
  // again.
  if (page == GetActivePage()) return;
  // The welcome and missing-folder texts name the folder once it exists.
  if (page >= lfpMissing) SetTranslation();
  FPanels->SetPanelIndex(page);
}

// Unlike SetActivePage, this has no check for the current page, so the texts are renewed and the
// index is set even when the page stays the same.
void TfLogin::SetActivePageIndex(TLoginFormPage page) {
  if (page >= lfpMissing) SetTranslation();
  FPanels->SetPanelIndexSilent(page);
}

TLoginFormPage TfLogin::GetActivePage() { return static_cast<TLoginFormPage>(FPanels->GetPanelIndex()); }

std::string TfLogin::GetLoginText() { return eLogin->text().trimmed().toStdString(); }
// setText emits textChanged when the text differs, so the controller gets OnLoginChange just as if
// the user had typed. The password, sign-up password and computer name setters behave alike.
void TfLogin::SetLoginText(const std::string& text) { eLogin->setText(Q(text)); }
// Not trimmed, unlike the login and the computer name, because spaces can be part of a password.
std::string TfLogin::GetPasswordText() { return ePassword->text().toStdString(); }
void TfLogin::SetPasswordText(const std::string& text) { ePassword->setText(Q(text)); }
std::string TfLogin::GetComputerName() { return eComputerNameLogin->text().trimmed().toStdString(); }
void TfLogin::SetComputerName(const std::string& text) {
  // The textChanged handler already carries a changed name to the other field; the second call
  // then finds the same text and has no further effect.
  eComputerNameLogin->setText(Q(text));
  eComputerNameSignup->setText(Q(text));
}
std::string TfLogin::GetFolderLocationText() { return eFolderLocation->text().trimmed().toStdString(); }
void TfLogin::SetFolderLocationText(const std::string& text) { eFolderLocation->setText(Q(text)); }
std::string TfLogin::GetMissingFolderLocationText() {
  return eMissingFolderLocation->text().trimmed().toStdString();
}
void TfLogin::SetMissingFolderLocationText(const std::string& text) { eMissingFolderLocation->setText(Q(text)); }

// Shows the message in red in the status line. Text that is empty after trimming hides the line
// and leaves its old text in place.
void TfLogin::SetErrorText(const std::string& text) {
  // "$NEW_LINE$" breaks the line.
  QString shown = Q(text).replace("$NEW_LINE$", "\n").trimmed();
  if (shown.isEmpty()) {
    lProcessingStatus->hide();
    return;
  }
  // Errors and progress share one label, so the colour is set on each use;
  // SetProcessingStatusVisible may have left it grey.
  lProcessingStatus->setStyleSheet("color: #ff0000;");
  // Goes through the setter so that the line is measured and placed again, as a message with
  // breaks is taller.
  SetProcessingStatusText(shown.toStdString());
  lProcessingStatus->show();
}

void TfLogin::SetProcessingStatusText(const std::string& text) {
  lProcessingStatus->setText(Q(text));
  PlaceBottomLine();
}

void TfLogin::SetProcessingStatusVisible(bool value) {
  // Showing the line turns it grey even if it held an error, so SetErrorText has to come after
  // this call to be seen in red. Hiding leaves the colour as it is.
  if (value) lProcessingStatus->setStyleSheet("color: #808080;");
  lProcessingStatus->setVisible(value);
}

void TfLogin::SetNextButtonEnabled(bool value) { pngbNext->setEnabled(value); }
bool TfLogin::GetNextButtonEnabled() { return pngbNext->isEnabled(); }
void TfLogin::SetBackButtonEnabled(bool value) { pngbBack->setEnabled(value); }
void TfLogin::SetResendConfirmationVisible(bool) {}  // the offer has no control here
void TfLogin::SetNoAccountVisible(bool value) {
  for (QLabel* l : FNoAccount) l->setVisible(value);
}

void TfLogin::StartAnimate() {
  // Disables only the page showing now; the bottom buttons are left alone. StopAnimate enables the
  // page showing at its own call, so the page should stay the same between the two.
  if (QWidget* page = FPanels->GetPanels(FPanels->GetPanelIndex())) page->setEnabled(false);
  FBusy->show();
}

void TfLogin::StopAnimate() {
  FBusy->hide();
  if (QWidget* page = FPanels->GetPanels(FPanels->GetPanelIndex())) page->setEnabled(true);
}

void TfLogin::SetEnabled(bool value) {
  // Does not touch the enabled state of any control: true brings a visible window to the front,
  // and false has no effect.
  if (value && isVisible()) activateWindow();
}

// The sign-up texts are returned as typed, so spaces around them reach the caller; only the
// computer name is trimmed, in GetComputerName.
std::string TfLogin::GetSignUpEmailText() { return eSignUpEmail->text().toStdString(); }
std::string TfLogin::GetSignUpPasswordText() { return eSignUpPassword->text().toStdString(); }
void TfLogin::SetSignUpPasswordText(const std::string& text) { eSignUpPassword->setText(Q(text)); }
std::string TfLogin::GetFirstNameText() { return eFirstName->text().toStdString(); }
std::string TfLogin::GetLastNameText() { return eLastName->text().toStdString(); }

namespace {
// Both calls are needed. Qt does not let the checked button of an exclusive pair be unchecked
// directly, so with value false the first call leaves a checked first button alone, and checking
// the second one is what switches the pair.
void CheckPair(QRadioButton* first, QRadioButton* second, bool value) {
  first->setChecked(value);
  second->setChecked(!value);
}
}  // namespace

void TfLogin::SetToLogin(bool value) { CheckPair(rbLogin, rbSignUp, value); }
void TfLogin::SetToRestore(bool value) { CheckPair(rbRestoreSync, rbSetUpNewSync, value); }
void TfLogin::SetToStandard(bool value) { CheckPair(rbStandard, rbCustom, value); }
void TfLogin::SetToDefaultFolder(bool value) {
  CheckPair(rbInstallFolderIn, rbChooseWhereToPut, value);
  // The path field and its button are usable only while the user's own location is chosen.
  bChangeFolderLocation->setEnabled(!value);
  eFolderLocation->setEnabled(!value);
}
void TfLogin::SetToAllFolders(bool value) {
  CheckPair(rbAllFolders, rbSelectFolders, value);
  bSelectFolders->setEnabled(!value);
}

// Holds until the next SetTranslation, which writes the standard text with the login into this
// label again.
void TfLogin::SetPreviousInstallText(const std::string& text) { lPIText1->setText(Q(text)); }
void TfLogin::SetPageCaption(const std::string& text) {
  lPage->setText(Q(text));
  // The label is centred by its width, which the new caption may have changed.
  PlaceBottomLine();
}
void TfLogin::SetBackButtonVisible(bool value) { pngbBack->setVisible(value); }
void TfLogin::SetNextButtonVisible(bool value) { pngbNext->setVisible(value); }
void TfLogin::SetFinishButtonVisible(bool value) { pngbFinish->setVisible(value); }
void TfLogin::SetFinishButtonEnabled(bool value) { pngbFinish->setEnabled(value); }
bool TfLogin::GetOpenFolderChecked() { return lOpenFolder->isChecked(); }

void TfLogin::Show() {
  QWidget::show();
  raise();
  activateWindow();
}

void TfLogin::Hide() { QWidget::hide(); }

bool TfLogin::GetVisible() { return isVisible(); }

void TfLogin::closeEvent(QCloseEvent* event) {
  // The controller decides whether the window may close; an ignored event leaves it open.
  if (FController.OnCloseQuery())
    event->accept();
  else
    event->ignore();
}

bool TfLogin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Return and the keypad's Enter are both reported as 13. Returning true keeps the key from
      // the control itself, so the controller alone decides what it does; other keys pass on as
      // usual.
      FController.OnKeyDown(13);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
