#include "windows/uLoginForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "foundation/uFormat.h"
#include "foundation/uObjects.h"
#include "platform/UserDirs.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kPageCount = lfpWizardPage4 + 1;

// The name of the synchronised folder the welcome texts speak of.
std::string FolderName() {
  TSync* sync = SyncOrNull();
  return sync ? sync->activeRootName : std::string("Brelvo");
}

QWidget* ChoicePage(QLabel* header, QLabel* text, QRadioButton* first, QRadioButton* second) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 16, 24, 16);
  if (header) layout->addWidget(header, 0, Qt::AlignHCenter);
  if (text) {
    text->setWordWrap(true);
    layout->addWidget(text);
  }
  layout->addStretch(1);
  layout->addWidget(first, 0, Qt::AlignHCenter);
  layout->addSpacing(13);
  layout->addWidget(second, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return page;
}

}  // namespace

TfLogin::TfLogin(TLoginController& controller, QWidget* parent)
    : QWidget(parent),
      rbSignUp(new QRadioButton),
      rbLogin(new QRadioButton),
      eLogin(new QLineEdit),
      ePassword(new QLineEdit),
      eComputerNameLogin(new QLineEdit),
      eFirstName(new QLineEdit),
      eLastName(new QLineEdit),
      eSignUpEmail(new QLineEdit),
      eSignUpPassword(new QLineEdit),
      eComputerNameSignup(new QLineEdit),
      lPIText1(new QLabel),
      rbRestoreSync(new QRadioButton),
      rbSetUpNewSync(new QRadioButton),
      eFolderLocation(new QLineEdit),
      lOpenFolder(new QCheckBox),
      pngbBack(new QPushButton),
      pngbNext(new QPushButton),
      pngbFinish(new QPushButton),
      lPage(new QLabel),
      lProcessingStatus(new QLabel),
      FController(controller),
      FPages(new QStackedWidget) {
  auto tr = Translation();
  ePassword->setEchoMode(QLineEdit::Password);
  eSignUpPassword->setEchoMode(QLineEdit::Password);
  rbSignUp->setChecked(true);
  rbRestoreSync->setChecked(true);
  lOpenFolder->setChecked(true);

  QWidget* pages[kPageCount] = {};
  pages[lfpStart] = ChoicePage(nullptr, nullptr, rbSignUp, rbLogin);

  pages[lfpLogin] = new QWidget;
  auto* login = new QFormLayout(pages[lfpLogin]);
  login->addRow(new QLabel(Q(FormatText(tr->LoginForm.logInToTolvane_, {"Brelvo"}))));
  login->addRow(Q(tr->LoginForm.Login + ":"), eLogin);
  login->addRow(Q(tr->LoginForm.Password + ":"), ePassword);
  login->addRow(Q(tr->LoginForm.computerName + ":"), eComputerNameLogin);

  pages[lfpSignUp] = new QWidget;
  auto* signUp = new QFormLayout(pages[lfpSignUp]);
  signUp->addRow(new QLabel(Q(FormatText(tr->LoginForm.createAccount_, {"Brelvo"}))));
  signUp->addRow(Q(tr->LoginForm.FirstName), eFirstName);
  signUp->addRow(Q(tr->LoginForm.LastName), eLastName);
  signUp->addRow(Q(tr->LoginForm.Email + ":"), eSignUpEmail);
  signUp->addRow(Q(tr->LoginForm.Password + ":"), eSignUpPassword);
  signUp->addRow(Q(tr->LoginForm.computerName + ":"), eComputerNameSignup);
  signUp->addRow(new QLabel(Q(tr->LoginForm.bySigningUp + " " + tr->LoginForm.termsOfUse)));

  pages[lfpPreviousInstall] =
      ChoicePage(new QLabel(Q(tr->LoginForm.previousInstall)), lPIText1, rbRestoreSync, rbSetUpNewSync);

  pages[lfpFolder] = new QWidget;
  auto* folder = new QFormLayout(pages[lfpFolder]);
  folder->addRow(new QLabel(Q(FormatText(tr->LoginForm.installFolderIn_, {"Brelvo", platform::HomeDir()}))));
  folder->addRow(eFolderLocation);

  for (int n = 1; n <= 4; ++n)
    pages[lfpWizardPage1 + n - 1] = MakeWelcomePage(n, FWelcomeHeaders[n - 1], FWelcomeTexts[n - 1]);
  for (QWidget*& p : pages) {
    if (!p) p = new QWidget;  // pages not drawn yet
    FPages->addWidget(p);
  }
  FPages->setCurrentIndex(lfpStart);

  lProcessingStatus->setWordWrap(true);
  lProcessingStatus->setStyleSheet("color: #ffff0000;");
  lProcessingStatus->hide();
  pngbFinish->hide();
  pngbBack->hide();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lProcessingStatus, 1);
  buttons->addWidget(lPage);
  buttons->addWidget(pngbBack);
  buttons->addWidget(pngbNext);
  buttons->addWidget(pngbFinish);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FPages, 1);
  layout->addLayout(buttons);
  SetTranslation();

  QObject::connect(pngbNext, &QPushButton::clicked, this, [this] {
    if (pngbNext->isEnabled()) FController.OnNextMouseUp();
  });
  QObject::connect(pngbBack, &QPushButton::clicked, this, [this] { FController.OnBackMouseUp(); });
  QObject::connect(pngbFinish, &QPushButton::clicked, this, [this] { FController.OnFinishMouseUp(); });
  // Enter acts as Next only while Next is enabled.
  for (QLineEdit* e : {eLogin, ePassword, eComputerNameLogin, eFirstName, eLastName, eSignUpEmail, eSignUpPassword,
                       eComputerNameSignup, eFolderLocation})
    QObject::connect(e, &QLineEdit::returnPressed, this, [this] {
      if (pngbNext->isEnabled()) pngbNext->click();
    });
  // The two computer-name fields stay equal.
  for (QLineEdit* e : {eLogin, ePassword, eComputerNameLogin})
    QObject::connect(e, &QLineEdit::textChanged, this, [this] {
      if (eComputerNameSignup->text() != eComputerNameLogin->text())
        eComputerNameSignup->setText(eComputerNameLogin->text());
      FController.OnLoginChange();
    });
  for (QLineEdit* e : {eFirstName, eLastName, eSignUpEmail, eSignUpPassword, eComputerNameSignup})
    QObject::connect(e, &QLineEdit::textChanged, this, [this] {
      if (eComputerNameLogin->text() != eComputerNameSignup->text())
        eComputerNameLogin->setText(eComputerNameSignup->text());
      FController.OnSignUpEmailChange();
    });
  QObject::connect(rbLogin, &QRadioButton::toggled, this, [this](bool on) { FController.SetToLogin(on); });
  QObject::connect(rbRestoreSync, &QRadioButton::toggled, this, [this](bool on) { FController.SetToRestore(on); });
}

QWidget* TfLogin::MakeWelcomePage(int n, QLabel*& header, QLabel*& text) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 16, 24, 16);
  header = new QLabel;
  text = new QLabel;
  text->setWordWrap(true);
  layout->addWidget(header, 0, Qt::AlignHCenter);
  layout->addWidget(text);
  layout->addStretch(1);
  if (n == 4) layout->addWidget(lOpenFolder, 0, Qt::AlignHCenter);
  return page;
}

void TfLogin::SetTranslation() {
  auto tr = Translation();
  const TLoginFormTranslation& l = tr->LoginForm;
  const std::string folder = FolderName();
  setWindowTitle(Q("Brelvo " + tr->Common.setup));
  rbLogin->setText(Q(l.loginExistingAccount));
  rbSignUp->setText(Q(FormatText(l.signUp_, {"Brelvo"})));
  rbRestoreSync->setText(Q(l.restoreSync));
  rbSetUpNewSync->setText(Q(l.setUpNewSync));
  const std::string headers[4] = {FormatText(tr->WelcomeForm.welcome_, {"Brelvo"}), l.liWPage2HeaderText,
                                  l.liWPage3HeaderText, l.liWPage4HeaderText};
  const std::string texts[4] = {FormatText(l.wPage1Text1_, {"Brelvo", 5}),
                                FormatText(l.wPage2Text1_, {"Brelvo", "Brelvo"}),
                                FormatText(l.wPage3Text1_, {"Brelvo", folder, tr->PopupMenus.getLink}),
                                FormatText(l.wPage4Text1_, {"Brelvo", "Brelvo"})};
  for (int i = 0; i < 4; ++i) {
    FWelcomeHeaders[i]->setText(Q(headers[i]));
    FWelcomeTexts[i]->setText(Q(texts[i]));
  }
  lOpenFolder->setText(Q(FormatText(l.openFolder_, {folder})));
  pngbFinish->setText(Q(tr->WelcomeForm.Finish));
  pngbBack->setText(Q(tr->WelcomeForm.ButtonPrev));
  pngbNext->setText(Q(tr->FormSearchFiles.ButtonContinue));
}

void TfLogin::SetActivePage(TLoginFormPage page) {
  if (page < lfpStart || page >= kPageCount) return;
  FPages->setCurrentIndex(page);
  // The welcome texts name the folder once it exists.
  if (page >= lfpWizardPage1) SetTranslation();
  FController.OnLoginPageChange();
  if (page == lfpLogin) eLogin->setFocus();
  if (page == lfpSignUp) eFirstName->setFocus();
}

TLoginFormPage TfLogin::GetActivePage() { return static_cast<TLoginFormPage>(FPages->currentIndex()); }

std::string TfLogin::GetLoginText() { return eLogin->text().trimmed().toStdString(); }
void TfLogin::SetLoginText(const std::string& text) { eLogin->setText(Q(text)); }
std::string TfLogin::GetPasswordText() { return ePassword->text().toStdString(); }
void TfLogin::SetPasswordText(const std::string& text) { ePassword->setText(Q(text)); }
std::string TfLogin::GetComputerName() { return eComputerNameLogin->text().trimmed().toStdString(); }
void TfLogin::SetComputerName(const std::string& text) {
  eComputerNameLogin->setText(Q(text));
  eComputerNameSignup->setText(Q(text));
}
std::string TfLogin::GetFolderLocationText() { return eFolderLocation->text().trimmed().toStdString(); }
void TfLogin::SetFolderLocationText(const std::string& text) { eFolderLocation->setText(Q(text)); }

void TfLogin::SetErrorText(const std::string& text) {
  // "$NEW_LINE$" breaks the line.
  QString shown = Q(text).replace("$NEW_LINE$", "\n").trimmed();
  lProcessingStatus->setText(shown);
  lProcessingStatus->setVisible(!shown.isEmpty());
}

void TfLogin::SetNextButtonEnabled(bool value) { pngbNext->setEnabled(value); }
std::string TfLogin::GetSignUpEmailText() { return eSignUpEmail->text().toStdString(); }
std::string TfLogin::GetSignUpPasswordText() { return eSignUpPassword->text().toStdString(); }
void TfLogin::SetSignUpPasswordText(const std::string& text) { eSignUpPassword->setText(Q(text)); }
std::string TfLogin::GetFirstNameText() { return eFirstName->text().toStdString(); }
std::string TfLogin::GetLastNameText() { return eLastName->text().toStdString(); }

void TfLogin::SetToLogin(bool value) {
  rbLogin->setChecked(value);
  rbSignUp->setChecked(!value);
}

void TfLogin::SetToRestore(bool value) {
  rbRestoreSync->setChecked(value);
  rbSetUpNewSync->setChecked(!value);
}

void TfLogin::SetPreviousInstallText(const std::string& text) { lPIText1->setText(Q(text)); }
void TfLogin::SetPageCaption(const std::string& text) { lPage->setText(Q(text)); }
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
