#include "windows/uLoginForm.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "texts/uTranslation.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TfLogin::TfLogin(TLoginController& controller, QWidget* parent)
    : QWidget(parent),
      eLogin(new QLineEdit),
      ePassword(new QLineEdit),
      eComputerNameLogin(new QLineEdit),
      eFolderLocation(new QLineEdit),
      pngbNext(new QPushButton),
      lProcessingStatus(new QLabel),
      FController(controller),
      FPages(new QStackedWidget),
      pLogin(new QWidget),
      pFolder(new QWidget) {
  auto tr = Translation();
  setWindowTitle(QStringLiteral("Brelvo"));
  ePassword->setEchoMode(QLineEdit::Password);
  auto* login = new QFormLayout(pLogin);
  login->addRow(new QLabel(Q(tr->LoginForm.logInToTolvane_)));
  login->addRow(Q(tr->LoginForm.Login), eLogin);
  login->addRow(Q(tr->LoginForm.Password), ePassword);
  login->addRow(Q(tr->LoginForm.computerName), eComputerNameLogin);
  auto* folder = new QFormLayout(pFolder);
  folder->addRow(new QLabel(Q(tr->LoginForm.installFolderIn_)));
  folder->addRow(eFolderLocation);
  FPages->addWidget(pLogin);
  FPages->addWidget(pFolder);
  pngbNext->setText(Q(tr->Common.Next));
  lProcessingStatus->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FPages);
  layout->addWidget(lProcessingStatus);
  layout->addWidget(pngbNext, 0, Qt::AlignRight);
  QObject::connect(pngbNext, &QPushButton::clicked, this, [this] {
    if (pngbNext->isEnabled()) FController.OnNextMouseUp();
  });
  for (QLineEdit* e : {eLogin, ePassword, eComputerNameLogin, eFolderLocation})
    QObject::connect(e, &QLineEdit::returnPressed, pngbNext, &QPushButton::click);
}

void TfLogin::SetActivePage(TLoginFormPage page) { FPages->setCurrentWidget(page == lfpFolder ? pFolder : pLogin); }

TLoginFormPage TfLogin::GetActivePage() { return FPages->currentWidget() == pFolder ? lfpFolder : lfpLogin; }

std::string TfLogin::GetLoginText() { return eLogin->text().trimmed().toStdString(); }
void TfLogin::SetLoginText(const std::string& text) { eLogin->setText(Q(text)); }
std::string TfLogin::GetPasswordText() { return ePassword->text().toStdString(); }
void TfLogin::SetPasswordText(const std::string& text) { ePassword->setText(Q(text)); }
std::string TfLogin::GetComputerName() { return eComputerNameLogin->text().trimmed().toStdString(); }
void TfLogin::SetComputerName(const std::string& text) { eComputerNameLogin->setText(Q(text)); }
std::string TfLogin::GetFolderLocationText() { return eFolderLocation->text().trimmed().toStdString(); }
void TfLogin::SetFolderLocationText(const std::string& text) { eFolderLocation->setText(Q(text)); }
void TfLogin::SetErrorText(const std::string& text) { lProcessingStatus->setText(Q(text)); }
void TfLogin::SetNextButtonEnabled(bool value) { pngbNext->setEnabled(value); }

void TfLogin::Show() {
  QWidget::show();
  raise();
  activateWindow();
}

void TfLogin::Hide() { QWidget::hide(); }

bool TfLogin::GetVisible() { return isVisible(); }
