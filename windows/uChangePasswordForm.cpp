/*
 * Builds the password sheet and acts as the view of its controller: button clicks, key presses and
 * leaving a field go to the controller, which reads the fields and sets the error line, the OK
 * button and the busy state through the view methods. Execute makes a sheet that frees itself on
 * closing, so the caller gets no pointer to it. The constructor connects the view before it sets
 * fonts, texts and positions, in that order, because the layout measures the finished texts.
 */
#include "windows/uChangePasswordForm.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uWindowKit.h"

TfChangePassword::TfChangePassword(QWidget* parent) : TSheetForm(parent) {
  setObjectName("fChangePassword");
  if (!parent)
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowStaysOnTopHint);
  lCur = new QLabel(this);
  lNew = new QLabel(this);
  lNewConf = new QLabel(this);
  eCur = new QLineEdit(this);
  eNew = new QLineEdit(this);
  eNewConf = new QLineEdit(this);
  for (QLineEdit* e : {eCur, eNew, eNewConf}) {
    e->setEchoMode(QLineEdit::Password);
    e->installEventFilter(this);
  }
  lError = new QLabel(this);
  lError->setAlignment(Qt::AlignCenter);
  lError->setWordWrap(true);
  bOK = new QPushButton(this);
  bCancel = new QPushButton(this);
  bOK->setDefault(true);
  Busy = new TBusyOverlay(this);
  connect(bOK, &QPushButton::clicked, this, [this] { FController->OKClick(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { close(); });

  TGUI* gui = GUIOrNull();
  // Without a TGUI the form makes a plain controller itself, so FController is set in either case
  // and the button handlers need no null check.
  FController = gui ? gui->ChangePassword() : std::make_unique<TChangePasswordController>();
  FController->SetView(this);
  FMessages = std::make_unique<TWindowMessages>([this] { SetTranslation(); });
  SetFonts();
  SetTranslation();
  SetControls();
  CentreOnScreen(this);
}

TfChangePassword::~TfChangePassword() {
  try {
    // The message receiver goes first, so its callback cannot call SetTranslation on a form being
    // destroyed; then the controller lets go of the view.
    FMessages.reset();
    FController->SetView(nullptr);
  } catch (...) {
    TLog::AddCurrentException("TfChangePassword.FormDestroy");
  }
}

void TfChangePassword::Execute(QWidget* owner, std::function<void()> onClosed) {
  auto* sheet = new TfChangePassword();
  sheet->OnClose = [](TSheetForm*, TCloseAction& action) { action = caFree; };
  if (owner && ShowMessForm(owner, sheet, [onClosed](TAniMessCommon*) {
        if (onClosed) onClosed();
      }))
    return;
  // No main window to slide over: a window of its own.
  if (onClosed) QObject::connect(sheet, &QObject::destroyed, [onClosed] { onClosed(); });
  sheet->setWindowModality(Qt::ApplicationModal);
  sheet->show();
}

bool TfChangePassword::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the key before the field does, so the controller is called while the field
  // still holds its old text. The event then goes on to the field.
  if (event->type() == QEvent::KeyPress) FController->KeyDown();
  if (event->type() == QEvent::FocusOut && (watched == eNew || watched == eNewConf)) FController->NewExit();
  return TSheetForm::eventFilter(watched, event);
}

void TfChangePassword::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  for (QWidget* w : std::initializer_list<QWidget*>{lCur, lNew, lNewConf, eCur, eNew, eNewConf, bOK, bCancel})
    ApplyFont(w, fonts->GetControlFont());
  ApplyFont(lError, fonts->GetControlFont(), 0xFFFF0000);
}

void TfChangePassword::SetTranslation() {
  auto tr = Translation();
  const auto& t = tr->ChangePasswordForm;
  setWindowTitle(Q(t.formCaption));
  TLayout::SetLabelTextWithAutoSize(lCur, t.oldpsw);
  TLayout::SetLabelTextWithAutoSize(lNew, t.newpsw);
  TLayout::SetLabelTextWithAutoSize(lNewConf, t.newpswConf);
  bOK->setText(Q(tr->Common.OK));
  bCancel->setText(Q(tr->Common.Cancel));
  lError->clear();
  for (QLineEdit* e : {eCur, eNew, eNewConf}) e->clear();
}

void TfChangePassword::SetControls() {
  const int editWidth = ClientWidth - 40;
  lCur->move(20, 20);
  for (QLineEdit* e : {eCur, eNew, eNewConf}) e->resize(editWidth, e->sizeHint().height());
  TLayout::SetPositionY(eCur, lCur, 6);
  TLayout::SetPositionY(lNew, eCur, 20);
  TLayout::SetPositionY(eNew, lNew, 6);
  TLayout::SetPositionY(lNewConf, eNew, 20);
  TLayout::SetPositionY(eNewConf, lNewConf, 6);
  for (QWidget* w : std::initializer_list<QWidget*>{eCur, lNew, eNew, lNewConf, eNewConf}) w->move(lCur->x(), w->y());
  // SetFonts leaves early when there are no fonts, so the red of the error line is set here too.
  QPalette p = lError->palette();
  p.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
  lError->setPalette(p);
  // The top of 0 is provisional and the next line sets the real one; the height leaves room for
  // two wrapped lines.
  lError->setGeometry(lCur->x(), 0, ClientWidth - 2 * lCur->x(), lError->fontMetrics().height() * 2);
  TLayout::SetPositionY(lError, eNewConf, 20);
  for (QPushButton* b : {bOK, bCancel}) b->resize(std::max(80, b->sizeHint().width()), 22);
  // Both buttons get the width of Cancel, since the centring below counts that width twice. With
  // buttons 80 wide, Cancel starts at (369 - 160 - 15) / 2 = 97 and OK at 97 + 80 + 15 = 192,
  // which leaves 97 on the right as well.
  bOK->resize(bCancel->size());
  TLayout::SetPositionY(bCancel, lError, 20);
  bCancel->move(TLayout::Round((ClientWidth - 2 * bCancel->width() - 15) / 2.0), bCancel->y());
  TLayout::SetPositionX(bOK, bCancel, 15, true);
  setFixedSize(ClientWidth, bOK->y() + bOK->height() + 20);
}

std::string TfChangePassword::GetCurrentPassword() { return S(eCur->text()); }
std::string TfChangePassword::GetNewPassword() { return S(eNew->text()); }
std::string TfChangePassword::GetNewPasswordConfirmation() { return S(eNewConf->text()); }

void TfChangePassword::SetError(const std::string& text) { lError->setText(Q(text)); }

void TfChangePassword::SetOKEnabled(bool value) { bOK->setEnabled(value); }

void TfChangePassword::SetBusy(bool on) { Busy->SetBusy(on); }
