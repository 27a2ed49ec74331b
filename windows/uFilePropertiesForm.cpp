/*
 * Shows one file's properties in a fixed-width window of collapsible sections and passes the
 * user's edits to a controller, which calls back through the form's interface methods. Open hands
 * over the item before showing the window, because the first show makes the controller start its
 * work. FLoaded keeps the last properties received, and the getters report a field only when it
 * differs from them. Two flags, FShown and FSettingPrivate, keep changes made by the code from
 * being taken for the user's. A section that changes its height makes the whole window stack its
 * sections again.
 */
#include "windows/uFilePropertiesForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

#include <algorithm>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uDateTime.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "model/uUserOptions.h"
#include "records/uMyItem.h"
#include "service/uDesktop.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uWindowKit.h"

namespace {

constexpr int kHeaderHeight = 73;

// The user's own formats win; the defaults serve as long as there are no options.
std::string DateText(TDateTime dt) {
  TFormatSettings fs = DefaultFormatSettings();
  if (TUserOptions* o = OptionsOrNull()) fs = o->FormatSettings;
  return DateTimeToStr(dt, fs);
}

// The keypad modifier is ignored because the keypad's Enter carries it; with Shift, Ctrl or Alt
// held the key does not count.
bool PlainKey(QKeyEvent* k, int key) {
  return k->key() == key && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

TFilePropertiesForm2::TFilePropertiesForm2(QWidget* parent) : QWidget(parent) {
  setObjectName("FilePropertiesForm2");
  // Closing deletes the form, so a pointer returned by Open is valid only until then.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle("File properties");

  pFileName = new QWidget(this);
  pFileName->setObjectName("pFileName");
  pFileName->setGeometry(0, 0, ClientWidth, kHeaderHeight);
  lFileName = new QLabel(pFileName);
  lFileSize = new QLabel(pFileName);
  lFileProps = new QLabel(pFileName);
  lError = new QLabel(pFileName);
  bUpdate = new QPushButton(pFileName);
  for (QLabel* l : {lFileName, lFileSize}) {
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(13);
    l->setFont(f);
  }
  lError->hide();

  exGeneral = new TExpander(this, "exGeneral", 120);
  exDesc = new TExpander(this, "exDesc", 112);
  exTags = new TExpander(this, "exTags", 58);
  exName = new TExpander(this, "exName", 40);
  exPreview = new TExpander(this, "exPreview", 80);

  QWidget* g = exGeneral->Content();
  lDLink = new QLabel(g);
  eDLink = new QLineEdit(g);
  eDLink->setReadOnly(true);
  lLocation = new QLabel(g);
  lLocationValue = new QLabel(g);
  lSize = new QLabel(g);
  lSizeValue = new QLabel(g);
  lDCount = new QLabel(g);
  lDCountValue = new QLabel(g);
  lLastDTime = new QLabel(g);
  lLastDTimeValue = new QLabel(g);
  cbMakePrivate = new QCheckBox(g);

  mDesc = new QPlainTextEdit(exDesc->Content());
  mDesc->setObjectName("mDesc");
  lCharLeft = new QLabel(exDesc->Content());
  eTags = new QLineEdit(exTags->Content());
  eTags->setObjectName("eTags");
  lTagsHint = new QLabel(exTags->Content());
  eName = new QLineEdit(exName->Content());
  eName->setObjectName("eName");
  iPreview = new QLabel(exPreview->Content());
  iPreview->setAlignment(Qt::AlignCenter);
  Busy = new TBusyOverlay(this);

  for (TExpander* e : {exGeneral, exDesc, exTags, exName, exPreview}) e->OnResized = [this] { FitHeight(); };
  for (QWidget* w : {static_cast<QWidget*>(mDesc), static_cast<QWidget*>(eTags), static_cast<QWidget*>(eName)})
    w->installEventFilter(this);
  // Text set before the first show does not count as typing; SetDescriptionText clears the same
  // flag for its own change.
  connect(mDesc, &QPlainTextEdit::textChanged, this, [this] {
    if (FShown) FController->DoDescKeyPress();
  });
  // The signal also comes when code sets the box, so OnGetFilePropertiesInfo raises the flag
  // around its own change to avoid saving what was just loaded.
  connect(cbMakePrivate, &QCheckBox::toggled, this, [this] {
    if (!FSettingPrivate) FController->OnButtonSaveClick();
  });
  connect(bUpdate, &QPushButton::clicked, this, [this] { FController->OnUpdateSaveClick(); });

  TGUI* gui = GUIOrNull();
  // The controller must exist before the message receiver and the first SetTranslation, since that
  // method asks it for the characters left. SetControls comes after the fonts and texts because it
  // measures them.
  FController = gui ? gui->FileProperties() : std::make_unique<TFilePropertiesController>();
  FController->OnFormCreate(this);
  FMessages = std::make_unique<TWindowMessages>([this] { SetTranslation(); });
  SetFonts();
  SetTranslation();
  SetControls();
  CentreOnScreen(this);
}

TFilePropertiesForm2::~TFilePropertiesForm2() {
  try {
    // The receiver's callback reaches the controller through SetTranslation, so it is removed
    // before the controller is told of the end.
    FMessages.reset();
    FController->OnFormDestroy();
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesForm2.FormDestroy");
  }
}

// Takes over the item. It must be set before show, since the first show event already calls
// DoFormShow.
TFilePropertiesForm2* TFilePropertiesForm2::Open(std::unique_ptr<TMyItem> item, const std::string& directory) {
  auto* w = new TFilePropertiesForm2();
  w->FController->SetMyItem(std::move(item), directory);
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

int TFilePropertiesForm2::ShowModal() {
  show();
  return 0;
}

// A window can get several show events in its life; only the first one starts the controller.
void TFilePropertiesForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  FController->DoFormShow();
}

void TFilePropertiesForm2::closeEvent(QCloseEvent* event) {
  FController->OnFormClose();
  QWidget::closeEvent(event);
}

// Leaving the description or the tags saves, and leaving the name renames. Return does the same at
// once in the one-line fields and is swallowed there; in the description it is left alone and
// starts a new line.
bool TFilePropertiesForm2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == mDesc || watched == eTags) FController->OnButtonSaveClick();
    // A rename disables the field, which moves the focus away; this check keeps that FocusOut from
    // starting a second rename.
    if (watched == eName && eName->isEnabled()) FController->DoRenameFile();
  } else if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (watched == eTags && (PlainKey(k, Qt::Key_Return) || PlainKey(k, Qt::Key_Enter))) {
      FController->OnButtonSaveClick();
      return true;
    }
    if (watched == eName && (PlainKey(k, Qt::Key_Return) || PlainKey(k, Qt::Key_Enter))) {
      FController->DoRenameFile();
      return true;
    }
    if (watched == eName && PlainKey(k, Qt::Key_Escape)) {
      FController->DoCancelRename();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Stacks the sections below the header and fits the window to them. With sections 200, 24, 24, 24
// and 24 high, the window becomes 73 + 200 + 96 = 369 high. The busy layer has to be given the new
// size too.
void TFilePropertiesForm2::FitHeight() {
  int y = kHeaderHeight;
  for (TExpander* e : {exGeneral, exDesc, exTags, exName, exPreview}) {
    e->setGeometry(0, y, ClientWidth, e->height());
    y += e->height();
  }
  setFixedSize(ClientWidth, y);
  Busy->setGeometry(rect());
}

// ---- IFilePropertiesForm

void TFilePropertiesForm2::GetTags(std::string& ATags) {
  std::string t;
  if (TFilePropertiesController::FileFieldChanged(S(eTags->text()), FLoaded.Description.tags, FLoadedAny, t)) ATags = t;
}

void TFilePropertiesForm2::GetDescription(std::string& ADescription) {
  std::string t;
  if (TFilePropertiesController::FileFieldChanged(S(mDesc->toPlainText()), FLoaded.Description.description,
                                                  FLoadedAny, t))
    ADescription = t;
}

// Writes "-1" for a box newly ticked and "0" for one newly cleared. If the box agrees with the
// loaded state, the caller's string stays untouched.
void TFilePropertiesForm2::GetPrivate(std::string& AMakePrivate) {
  if (cbMakePrivate->isChecked() != FLoaded.forPublisherOnly) AMakePrivate = cbMakePrivate->isChecked() ? "-1" : "0";
}

// Locks the field for the length of the rename; OnAfterRenameFile must follow to unlock it,
// whether the rename worked or not.
void TFilePropertiesForm2::OnBeforeRenameFile(std::string& ANewFileName) {
  eName->setEnabled(false);
  ANewFileName = S(eName->text());
}

void TFilePropertiesForm2::OnAfterRenameFile(const std::string& ANewFileName, bool ASuccess) {
  if (ASuccess) {
    eName->setText(Q(ANewFileName));
    ShowFileName(ANewFileName);
  } else {
    if (const TMyItem* item = FController->MyItem()) eName->setText(Q(item->name));
    TMyProc::MessageBox(Translation()->Errors.RenameFile, "Brelvo", mtError, {mbOK});
  }
  // Enabled last, so that a focus change caused by the message box finds the field still disabled
  // and does not rename again.
  eName->setEnabled(true);
}

void TFilePropertiesForm2::OnCancelRanameFile() {
  if (const TMyItem* item = FController->MyItem()) eName->setText(Q(item->name));
  // With the old name selected, the next key typed replaces it.
  eName->selectAll();
}

void TFilePropertiesForm2::SetEditDirectLink(const std::string& AText) {
  eDLink->setText(Q(AText));
  // Puts the caret at the front so that a long link shows its beginning.
  eDLink->setCursorPosition(0);
}

// The error and the date share one place in the header, so showing one hides the other. The line
// may hold a cut text while the tooltip has it all. The caller's string is emptied on return.
void TFilePropertiesForm2::OnSetError(std::string& AErrorMessage) {
  if (AErrorMessage.empty()) {
    lError->hide();
    lFileProps->show();
  } else {
    lFileProps->hide();
    lError->setText(Q(TLayout::CutLongText(AErrorMessage, &lError->font(), lError->width(), 500)));
    lError->setToolTip(Q(AErrorMessage));
    lError->show();
  }
  AErrorMessage.clear();
}

// Takes a number rather than a flag: above zero the form is locked, at zero or below it is free.
void TFilePropertiesForm2::OnProcessing(int AInWork) {
  Busy->SetBusy(AInWork > 0);
  for (QWidget* w : {static_cast<QWidget*>(exGeneral), static_cast<QWidget*>(exDesc), static_cast<QWidget*>(exTags),
                     static_cast<QWidget*>(exName), static_cast<QWidget*>(exPreview), static_cast<QWidget*>(bUpdate)})
    w->setEnabled(AInWork <= 0);
}

// A description with an error changes nothing, and an empty title keeps the name shown, but empty
// tags or text do empty their fields. FLoaded is not updated, so later comparisons still use the
// last loaded properties.
void TFilePropertiesForm2::OnGetFileDescription(const TFileDescription& FileDesc) {
  if (!FileDesc.error.empty()) return;
  if (!FileDesc.title.empty()) ShowFileName(FileDesc.title);
  eTags->setText(Q(FileDesc.tags));
  mDesc->setPlainText(Q(FileDesc.description));
}

void TFilePropertiesForm2::OnGetFilePropertiesInfo(const RFilePropertiesInfo& Info) {
  if (Info.fileID <= 0) return;
  // Stored before the fields are filled, so whatever the change signals set off already compares
  // with the new values.
  FLoaded = Info;
  FLoadedAny = true;
  eTags->setText(Q(Info.Description.tags));
  mDesc->setPlainText(Q(Info.Description.description));
  FSettingPrivate = true;
  cbMakePrivate->setChecked(Info.forPublisherOnly);
  FSettingPrivate = false;
  // A zero time stands for a file never downloaded.
  if (Info.lastDownloadTime.Val == 0) {
    lLastDTimeValue->setText(Q(Translation()->FilePropertiesForm.Never));
  } else {
    const TFormatSettings& fs = DesktopOrNull() ? Desktop().FormatSettings : DefaultFormatSettings();
    lLastDTimeValue->setText(Q(FormatDateTime(fs.ShortDateFormat, Info.lastDownloadTime, fs)));
  }
  lLastDTimeValue->adjustSize();
  lDCountValue->setText(QString::number(Info.timesDownload));
  lDCountValue->adjustSize();
  SetCharLeft();
}

void TFilePropertiesForm2::SetCharLeft() {
  lCharLeft->setText(Q(FormatText(Translation()->FilePropertiesForm.charactersLeft, {FController->CharLeft()})));
  lCharLeft->adjustSize();
  // Called again after each change because the label's width follows its number. QRect::right() is
  // x + width - 1, hence the + 1: a memo at 8 with width 400 ends at 408, and a label 60 wide
  // starts at 348.
  lCharLeft->move(mDesc->geometry().right() + 1 - lCharLeft->width(), mDesc->y() - lCharLeft->height() - 3);
}

void TFilePropertiesForm2::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  ApplyFont(lFileName, fonts->GetHeaderFont());
  ApplyFont(lFileSize, fonts->GetHeaderFont());
  ApplyFont(lFileProps, fonts->GetSmallSysFont());
  ApplyFont(lError, fonts->GetErrorFont(), 0xFFFF0000);
  for (QWidget* w : std::initializer_list<QWidget*>{bUpdate, eDLink, eTags, eName, cbMakePrivate, lDLink, lLocation,
                                                    lSize, lDCount, lLastDTime, lLocationValue, lSizeValue,
                                                    lDCountValue, lLastDTimeValue})
    ApplyFont(w, fonts->GetControlFont());
  for (TExpander* e : {exGeneral, exDesc, exTags, exName, exPreview}) ApplyFont(e->Header(), fonts->GetTextFont());
  for (QWidget* w : std::initializer_list<QWidget*>{lCharLeft, mDesc, lTagsHint}) ApplyFont(w, fonts->GetTextFont());
}

// Lays out the form once, while the captions have their texts and the values are still to come.
// Each section's content height is set from its last control where that control has a natural
// height; the description and the preview instead fill the height their section has.
void TFilePropertiesForm2::SetControls() {
  const int w = ClientWidth;
  // 1. Header.
  lFileName->move(16, 16);
  lFileName->adjustSize();
  lFileSize->adjustSize();
  lFileSize->move(TLayout::Round(w - lFileSize->width() - 16.0), lFileName->y());
  TLayout::SetPositionY(lFileProps, lFileName, 8);
  lFileProps->move(lFileName->x(), lFileProps->y());
  // 3. The update button on the date line, right-aligned with the size.
  bUpdate->adjustSize();
  bUpdate->move(w - 16 - bUpdate->width(), lFileProps->y() + (lFileProps->height() - bUpdate->height()) / 2);
  // Keeps the button's bottom at least 2 above the header's end: a button 30 high starts no lower
  // than 73 - 2 - 30 = 41.
  if (bUpdate->y() + bUpdate->height() > kHeaderHeight - 2) bUpdate->move(bUpdate->x(), kHeaderHeight - 2 - bUpdate->height());
  // 2. The error line takes the date's place, up to the button.
  QPalette p = lError->palette();
  p.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
  lError->setPalette(p);
  // The width runs to 8 before the button, which is why the button is placed first.
  lError->setGeometry(lFileProps->x(), lFileProps->y(), bUpdate->x() - lFileProps->x() - 8, lFileProps->height());
  lError->hide();

  // 4. General section.
  const int sw = w;
  int widest = 0;
  for (QLabel* l : {lDLink, lLocation, lSize, lDCount, lLastDTime}) {
    l->adjustSize();
    widest = std::max(widest, l->width());
  }
  // The value column starts at a third of the inner width or further right if a caption needs it;
  // the 21 is a margin of 16 plus the gap of 5 used below. At a width of 400 and a widest caption
  // of 120, the third is 122 and the caption needs 141, so x is 141.
  const int x = std::max((sw - 32) / 3, widest + 21);
  eDLink->setGeometry(x, 4, sw - x - 16, eDLink->sizeHint().height());
  QWidget* prev = eDLink;
  int gap = 8;
  for (QLabel* v : {lLocationValue, lSizeValue, lDCountValue, lLastDTimeValue}) {
    // The fixed height keeps the rows in place when adjustSize runs later on new texts. With a
    // link field 22 high the rows start at 34, 56, 78 and 100.
    v->setFixedHeight(17);
    v->setMinimumWidth(0);
    v->move(x, prev->y() + prev->height() + gap);
    prev = v;
    gap = 5;
  }
  cbMakePrivate->adjustSize();
  cbMakePrivate->move(x, lLastDTimeValue->y() + lLastDTimeValue->height() + 8);
  const std::pair<QLabel*, QWidget*> pairs[] = {{lDLink, eDLink},
                                                {lLocation, lLocationValue},
                                                {lSize, lSizeValue},
                                                {lDCount, lDCountValue},
                                                {lLastDTime, lLastDTimeValue}};
  for (const auto& [caption, value] : pairs) TLayout::SetPositionX(caption, value, -5, true);
  exGeneral->SetContentHeight(cbMakePrivate->y() + cbMakePrivate->height() + 8);

  // Description: the memo with margins 8, the characters left above it.
  lCharLeft->adjustSize();
  // The memo takes what the label and the margins leave. For a content height of 112 and a label
  // 13 high it starts at 24 and is 80 high, ending 8 above the bottom.
  mDesc->setGeometry(8, 8 + lCharLeft->height() + 3, sw - 16, exDesc->ContentHeight() - 16 - lCharLeft->height() - 3);
  SetCharLeft();
  // Tags: the hint right-aligned above the field.
  lTagsHint->adjustSize();
  eTags->setGeometry(8, 8 + lTagsHint->height() + 3, sw - 16, eTags->sizeHint().height());
  lTagsHint->move(eTags->geometry().right() + 1 - lTagsHint->width(), 8);
  exTags->SetContentHeight(eTags->y() + eTags->height() + 8);
  eName->setGeometry(8, 8, sw - 16, eName->sizeHint().height());
  exName->SetContentHeight(eName->height() + 16);
  iPreview->setGeometry(8, 8, sw - 16, exPreview->ContentHeight() - 16);

  // 6. General open, the others closed.
  exGeneral->SetExpanded(true);
  for (TExpander* e : {exDesc, exTags, exName, exPreview}) e->SetExpanded(false);
  // 7. Empty values until the item comes.
  for (QLabel* l : {lFileName, lFileProps, lFileSize, lLocationValue, lSizeValue, lDCountValue, lLastDTimeValue})
    l->clear();
  FitHeight();
}

void TFilePropertiesForm2::SetTranslation() {
  auto tr = Translation();
  const auto& t = tr->FilePropertiesForm;
  exGeneral->SetCaption(t.General);
  exDesc->SetCaption(t.description);
  exTags->SetCaption(t.tags);
  // A button shows "&&" as one "&".
  std::string nameExt = t.NameExt;
  exName->SetCaption(nameExt);
  exPreview->SetCaption(t.Preview);
  bUpdate->setText(Q(t.UpdateFile + "..."));
  lDLink->setText(Q(t.DownloadLink + ":"));
  lLocation->setText(Q(t.location + ":"));
  lSize->setText(Q(t.Size + ":"));
  lDCount->setText(Q(t.timesDownloaded + ":"));
  lLastDTime->setText(Q(t.lastDownloaded + ":"));
  cbMakePrivate->setText(Q(t.makePrivate));
  lTagsHint->setText(Q(t.TagsHint));
  // The count is part of a translated sentence, so a new language changes its text and width.
  SetCharLeft();
}

// Shortens the name only if it would run into the file size, or into the right margin while no
// size is shown. With the size at x = 300 the name must end by 295.
void TFilePropertiesForm2::ShowFileName(const std::string& name) {
  lFileName->setText(Q(name));
  lFileName->adjustSize();
  const int maxRight = lFileSize->text().isEmpty() ? ClientWidth - 16 : lFileSize->x() - 5;
  if (lFileName->x() + lFileName->width() > maxRight) TLayout::SetLongCaption(lFileName, name, maxRight);
}

// Fills the form from the item alone, before the loaded properties arrive. The size is set and
// placed before the name, because ShowFileName takes its right limit from it. A negative size or a
// zero date is shown as blank. An exception is logged and leaves the values filled so far.
void TFilePropertiesForm2::OnFormShow(const TMyItem& AMyItem) {
  try {
    const std::string size = AMyItem.size >= 0 ? TMyProc::BytesToText(AMyItem.size) : std::string();
    lFileSize->setText(Q(size));
    lFileSize->adjustSize();
    lFileSize->move(ClientWidth - lFileSize->width() - 16, lFileName->y());
    lSizeValue->setText(Q(size));
    ShowFileName(AMyItem.name);
    const std::string date = AMyItem.date.Val != 0 ? DateText(AMyItem.date) : std::string();
    lFileProps->setText(Q(date));
    lFileProps->adjustSize();
    lLastDTimeValue->setText(Q(date));
    lLocationValue->setText(Q(FController->Location()));
    lDCountValue->setText(QString::number(AMyItem.downloadCount));
    for (QLabel* l : {lSizeValue, lLastDTimeValue, lLocationValue, lDCountValue}) {
      l->adjustSize();
      // The labels grow with their text, so the cap stops a long location 16 before the window's
      // edge.
      l->setMaximumWidth(ClientWidth - l->x() - 16);
    }
    eName->setText(Q(AMyItem.name));
    eDLink->setText(Q(AMyItem.downloadLink));
    eDLink->setCursorPosition(0);
  } catch (...) {
    TLog::AddCurrentException("TFilePropertiesForm2.OnFormShow");
  }
}

// Returns 0 while there is no receiver, which is the case when the controller gets OnFormCreate
// and OnFormDestroy.
uintptr_t TFilePropertiesForm2::GetHandle() { return FMessages ? FMessages->Handle() : 0; }

void TFilePropertiesForm2::OnGetMyItemPreview(const std::vector<uint8_t>& AImage) {
  QPixmap picture;
  // Data that is no readable picture leaves the present preview as it is.
  if (!picture.loadFromData(AImage.data(), static_cast<uint>(AImage.size()))) return;
  // Fits the picture into 64 by 64 without distorting it: 200 by 100 becomes 64 by 32.
  iPreview->setPixmap(picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// False when the user cancels, with ANewName untouched, and also when the chosen name equals the
// old one by SameText, though ANewName is then set.
bool TFilePropertiesForm2::OpenDialogExecute(const std::string& AOldName, std::string& ANewName) {
  const QString chosen = QFileDialog::getOpenFileName(this, QString(), Q(AOldName));
  if (chosen.isEmpty()) return false;
  ANewName = S(chosen);
  return !SameText(ANewName, AOldName);
}

std::string TFilePropertiesForm2::GetDescriptionText() { return S(mDesc->toPlainText()); }

void TFilePropertiesForm2::SetDescriptionText(const std::string& AText) {
  // The former value is put back rather than true, so a call before the first show does not switch
  // the typing handler on early.
  const bool shown = FShown;
  FShown = false;  // no second key handling for our own change
  mDesc->setPlainText(Q(AText));
  FShown = shown;
}

// Line and Pos count from 0. A line is a text block, so a long line wrapped on the screen still
// counts as one.
TCaretPos TFilePropertiesForm2::GetDescriptionCaretPos() {
  const QTextCursor c = mDesc->textCursor();
  return TCaretPos{c.blockNumber(), c.positionInBlock()};
}

// Accepts a position taken from a longer text: a line that no longer exists becomes the last one,
// and a Pos past the end becomes the end.
void TFilePropertiesForm2::SetDescriptionCaretPos(const TCaretPos& ACaretPos) {
  QTextBlock block = mDesc->document()->findBlockByNumber(ACaretPos.Line);
  if (!block.isValid()) block = mDesc->document()->lastBlock();
  QTextCursor c(block);
  // A block's length includes its separator, so "abc" has length 4 and a Pos of 10 is cut to 3.
  c.setPosition(block.position() + std::min(ACaretPos.Pos, block.length() - 1));
  mDesc->setTextCursor(c);
}
