/*
 * Lays out and runs a modal message box whose size follows its text, captions and button set. The
 * constructor creates the controls at provisional places; MessageDlgEx calls Prepare to fill and
 * arrange them, then runs the window and stores the answer if the box was ticked and the answer
 * may be remembered. Prepare can instead find a stored answer, and then no window appears. The
 * state of the tick box is also kept process-wide for later queries.
 */
#include "windows/qt/uMacUnitMD.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "desktop/uMyFonts.h"
#include "windows/qt/uFontsQt.h"

namespace {

// Written after a dialog has been shown and closed; a remembered answer leaves it as it was.
// Atomic, so a read from another thread is well defined.
std::atomic<bool> gLastDontAskChecked{false};

constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 61;

// The two pictures: a warning triangle and an information disc.
QPixmap DrawPicture(bool warning) {
  QPixmap pixmap(kPictureWidth, kPictureHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f("DejaVu Sans");
  f.setBold(true);
  // A size in pixels keeps the sign in proportion to the fixed 64 x 61 picture at any screen
  // resolution.
  f.setPixelSize(34);
  p.setFont(f);
  if (warning) {
    QPainterPath path;
    path.moveTo(32, 3);
    path.lineTo(61, 57);
    path.lineTo(3, 57);
    path.closeSubpath();
    p.fillPath(path, QColor(0xE8, 0xA3, 0x17));
    p.setPen(Qt::black);
    // The text box starts at 14 so that the mark sits low, where the triangle is wide enough for
    // it.
    p.drawText(QRect(0, 14, 64, 44), Qt::AlignCenter, "!");
  } else {
    p.setBrush(QColor(0x2B, 0x6C, 0xC4));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(3, 2, 57, 57));
    p.setPen(Qt::white);
    p.drawText(QRect(3, 2, 57, 57), Qt::AlignCenter, "i");
  }
  return pixmap;
}

// Gives an empty caption for a kind that has no button here.
std::string Button2Str(const RMessageDlg& dlg, TMsgDlgBtn kind) {
  switch (kind) {
    case mbYes: return dlg.YesCaption;
    case mbNo: return dlg.NoCaption;
    case mbOK: return dlg.OkCaption;
    case mbCancel: return dlg.CancelCaption;
    default: break;
  }
  return "";
}

// The label's text measured with its font: unbounded, or wrapped at its
// width when word wrap is on.
void SetLabelTextWithAutoSize(QLabel* label, const QString& text) {
  label->setText(text);
  QFontMetrics fm(label->font());
  QRect r = label->wordWrap()
                ? fm.boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, text)
                : fm.boundingRect(QRect(0, 0, 100000, 100000), 0, text);
  // A wrapped label keeps its width and changes its height alone, so the caller must set the width
  // first.
  label->resize(label->wordWrap() ? label->width() : r.width(), r.height());
}

}  // namespace

TFormMD::TFormMD(QWidget* owner) : QDialog(owner) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
  resize(440, 109);
  auto makeButton = [this](const char* text, int result, int left) {
    auto* b = new QPushButton(text, this);
    b->setGeometry(left, 72, 80, 21);
    // Otherwise a focused button would become the default one, and Return would no longer belong
    // to DButton.
    b->setAutoDefault(false);
    // Ends the dialog directly with this button's result, without passing through reject.
    connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    return b;
  };
  ButtonOK = makeButton("OK", mrOk, 48);
  ButtonCancel = makeButton("Cancel", mrCancel, 136);
  ButtonYes = makeButton("Yes", mrYes, 224);
  ButtonNo = makeButton("No", mrNo, 312);
  LabelText = new QLabel(this);
  LabelText->setGeometry(80, 8, 50, 19);
  LabelText->setWordWrap(false);
  iWarning = new QLabel(this);
  iWarning->setGeometry(16, 8, kPictureWidth, kPictureHeight);
  iWarning->setPixmap(DrawPicture(true));
  iWarning->hide();
  iInformation = new QLabel(this);
  iInformation->setGeometry(288, -8, kPictureWidth, kPictureHeight);
  iInformation->setPixmap(DrawPicture(false));
  iInformation->hide();
  CBDontShow = new QCheckBox(this);
  CBDontShow->setGeometry(160, 88, 120, 19);
}

bool TFormMD::LastDontAskChecked() { return gLastDontAskChecked.load(); }

QPushButton* TFormMD::Button(TMsgDlgBtn kind) {
  switch (kind) {
    case mbYes: return ButtonYes;
    case mbNo: return ButtonNo;
    case mbOK: return ButtonOK;
    case mbCancel: return ButtonCancel;
    default: break;
  }
  return nullptr;
}

// The steps build on each other: fonts decide the text and caption sizes, these the width, the
// width the wrapping, and the wrapped text the height and button row. Moving a step up makes it
// measure stale values.
bool TFormMD::Prepare(const RMessageDlg& dlg, int& remembered) {
  // Measure with the fonts the controls will show (the style sets them).
  ensurePolished();
  for (QWidget* w : findChildren<QWidget*>()) w->ensurePolished();
  // Fonts of the set, the style's text colour left in force.
  if (std::shared_ptr<IFonts> fonts = AppFonts()) {
    const TFont* control = fonts->GetControlFont();
    for (QWidget* w : std::initializer_list<QWidget*>{LabelText, CBDontShow, ButtonOK,
                                                      ButtonCancel, ButtonYes, ButtonNo})
      ApplyFont(w, control, kOpaqueBlack);
  }
  // Text column right of the pictures.
  int pictureWidth = std::max(iWarning->width(), iInformation->width());
  // With pictures 64 wide the text starts at 64 + 20 + 15 = 99, whether or not a picture is shown.
  LabelText->move(pictureWidth + 20 + 15, LabelText->y());
  iWarning->hide();
  iInformation->hide();
  QLabel* picture = nullptr;
  if (dlg.DlgType == mtWarning || dlg.DlgType == mtError) picture = iWarning;
  if (dlg.DlgType == mtInformation || dlg.DlgType == mtConfirmation) picture = iInformation;
  if (picture) {
    picture->move(20, 20);
    picture->show();
  }

  setWindowTitle(QString::fromStdString(dlg.Caption));
  QString text = QString::fromStdString(dlg.Text);
  // Wrapping is switched off first so that the natural width of the text is measured.
  LabelText->setWordWrap(false);
  SetLabelTextWithAutoSize(LabelText, text);

  FShowCloseButton = dlg.ShowCloseButton;
  // Changing the flags hides a visible window, so this belongs before exec shows it.
  if (!dlg.ShowCloseButton)
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);

  // An empty set becomes a single OK button, so the dialog can be answered.
  TMsgDlgButtons buttons = dlg.Buttons.empty() ? TMsgDlgButtons{mbOK} : dlg.Buttons;
  static const TMsgDlgBtn kKinds[] = {mbOK, mbCancel, mbYes, mbNo};
  int count = 0;
  // Counts the four kinds that have a button; any other kind in the set takes no room.
  for (TMsgDlgBtn k : kKinds) count += buttons.count(k) ? 1 : 0;

  RMessageDlg captions = dlg;
  if (dlg.NoBlankCaptions) {
    if (captions.OkCaption.empty()) captions.OkCaption = "OK";
    if (captions.CancelCaption.empty()) captions.CancelCaption = "Cancel";
    if (captions.YesCaption.empty()) captions.YesCaption = "Yes";
    if (captions.NoCaption.empty()) captions.NoCaption = "No";
  }

  // Default choice and cancel choice.
  std::optional<TMsgDlgBtn> def;
  // OK goes before Yes, and the requested default replaces both if it is in the set: Yes and No
  // with DefaultButton mbNo gives No.
  if (buttons.count(mbOK)) def = mbOK;
  else if (buttons.count(mbYes)) def = mbYes;
  if (buttons.count(dlg.DefaultButton)) def = dlg.DefaultButton;
  DButton = def ? Button(*def) : nullptr;
  // The cancel choice is Cancel, else No, else OK.
  TMsgDlgBtn cancel = buttons.count(mbCancel) ? mbCancel : buttons.count(mbNo) ? mbNo : mbOK;

  // Every button as wide as the widest caption, at least ButtonWidth.
  QFontMetrics fm(font());
  int widest = 0;
  for (TMsgDlgBtn k : kKinds)
    if (buttons.count(k))
      widest = std::max(widest,
                        fm.horizontalAdvance(QString::fromStdString(Button2Str(captions, k))));
  // Half the button height again and again is not needed: one and a half heights serve as padding.
  // With a height of 21, a widest caption of 60 gives 60 + 31.5 = 91.5, rounded to 92; a caption
  // of 40 gives 71.5, so a ButtonWidth of 80 wins.
  int BW = static_cast<int>(
      std::lround(std::max<double>(widest + 1.5 * ButtonOK->height(), dlg.ButtonWidth)));
  // Width of the whole row with gaps of 15: three buttons of 92 take 276 + 30 = 306.
  int R = count > 0 ? count * BW + (count - 1) * 15 : 0;

  // The widest need wins. With a warning picture at x 20, a text of 300 and a row of 306, the
  // needs are 300 + 99 + 20 = 419, 346, the minimum 445 and 64 + 55 + 306 = 425, which gives 445.
  int clientWidth = std::max(LabelText->width() + LabelText->x() + iWarning->x(), R + 40);
  clientWidth = std::max(clientWidth, 445);
  clientWidth = std::max(clientWidth, iWarning->width() + 40 + 15 + R);
  int clientHeight = height();
  QScreen* screen = QGuiApplication::primaryScreen();
  int screenWidth = screen ? screen->availableGeometry().width() : clientWidth;
  // On a narrower screen the text gives way: the label takes what is left between its column and
  // the right margin, and is wrapped when measured again below.
  if (screenWidth < clientWidth) {
    clientWidth = screenWidth;
    LabelText->setWordWrap(true);
    LabelText->resize(clientWidth - LabelText->x() - iWarning->x(), LabelText->height());
  }
  resize(clientWidth, clientHeight);
  SetLabelTextWithAutoSize(LabelText, text);
  LabelText->move(LabelText->x(), 20);

  if (dlg.ShowDontAsk) {
    // Leaves with the window half laid out, so the caller must not show it after false.
    if (DontShowList().Find(dlg.DontAskID, remembered)) return false;
    CBDontShow->setText(QString::fromStdString(dlg.DontAskMess));
    QFontMetrics cfm(CBDontShow->font());
    // The height plus 2 stands for the tick square and its gap beside the text.
    CBDontShow->resize(cfm.horizontalAdvance(CBDontShow->text()) + CBDontShow->height() + 2,
                       CBDontShow->height());
    CBDontShow->move(LabelText->x(), LabelText->y() + LabelText->height() + 10);
    CBDontShow->show();
    // Just the y matters here: it feeds the height below, and all buttons are then put on one row
    // at the bottom.
    ButtonOK->move(ButtonOK->x(), CBDontShow->y() + CBDontShow->height() + 20);
  } else {
    CBDontShow->hide();
    ButtonOK->move(ButtonOK->x(), LabelText->y() + LabelText->height() + 20);
  }

  // Either the picture with margins of 20 or the button row decides. A text 60 high without the
  // tick box puts the button at 100, giving 21 + 100 + 20 = 141 against 61 + 40 = 101.
  clientHeight = std::max(iWarning->height() + 40, ButtonOK->height() + ButtonOK->y() + 20);
  resize(clientWidth, clientHeight);
  setFixedSize(clientWidth, clientHeight);

  const std::pair<QPushButton*, TMsgDlgBtn> all[] = {
      {ButtonOK, mbOK}, {ButtonCancel, mbCancel}, {ButtonYes, mbYes}, {ButtonNo, mbNo}};
  for (auto [b, k] : all) {
    b->setText(QString::fromStdString(Button2Str(captions, k)));
    b->setVisible(buttons.count(k) > 0);
    b->setDefault(false);
    b->setGeometry(b->x(), clientHeight - 20 - ButtonOK->height(), BW, b->height());
  }
  // Right to left: OK, Yes, No, Cancel.
  const std::pair<QPushButton*, TMsgDlgBtn> order[] = {
      {ButtonOK, mbOK}, {ButtonYes, mbYes}, {ButtonNo, mbNo}, {ButtonCancel, mbCancel}};
  int i = 0;
  QWidget* previous = nullptr;
  for (auto [b, k] : order) {
    if (!buttons.count(k)) continue;
    // With a client width of 445 and buttons of 92, the left edges are 333, 226 and 119. The tab
    // order follows the same sequence, starting at the right.
    b->move(static_cast<int>(std::lround(clientWidth - BW - 20 - i * (BW + 15.0))), b->y());
    if (previous) setTabOrder(previous, b);
    previous = b;
    ++i;
  }
  if (DButton) DButton->setDefault(true);
  // Null without the close button, which makes reject do nothing.
  EscButton = dlg.ShowCloseButton ? Button(cancel) : nullptr;
  if (DButton) DButton->setFocus();

  if (dlg.OwnerFormCenter && parentWidget()) {
    QRect owner = parentWidget()->frameGeometry();
    move(owner.center() - QPoint(clientWidth / 2, clientHeight / 2));
  } else if (screen) {
    move(screen->availableGeometry().center() - QPoint(clientWidth / 2, clientHeight / 2));
  }
  return true;
}

// With a remembered answer, DontAskChecked keeps the caller's value, since no box was shown.
int TFormMD::MessageDlgEx(const RMessageDlg& dlg, bool& DontAskChecked) {
  int remembered = mrNone;
  if (!Prepare(dlg, remembered)) return remembered;
  int result = exec();
  bool checked = dlg.ShowDontAsk && CBDontShow->isChecked();
  // The tick alone is not enough: MayRememberAnswer must also accept this answer for the question.
  if (checked && MayRememberAnswer(dlg.DontAskID, result))
    DontShowList().Add(dlg.DontAskID, result);
  DontAskChecked = checked;
  gLastDontAskChecked = checked;
  return result;
}

// QDialog sends Escape here. The base method is not called, so without an EscButton the dialog
// stays open; otherwise the click ends it with that button's own result.
void TFormMD::reject() {
  // Escape answers with the cancel choice, and only with the close button kept.
  if (EscButton) EscButton->click();
}

// Closing by the window frame gives mrCancel even if the set has no Cancel button, unlike Escape,
// which clicks the cancel choice.
void TFormMD::closeEvent(QCloseEvent* event) {
  if (!FShowCloseButton) {
    event->ignore();
    return;
  }
  event->accept();
  done(mrCancel);
}

int ShowMessageDlg(const RMessageDlg& dlg, bool& dontAskTicked) {
  // The form has no owner, so it is centred on the primary screen whatever OwnerFormCenter says.
  TFormMD form;
  return form.MessageDlgEx(dlg, dontAskTicked);
}
