/*
 * Builds a fixed-width dialog with a header above two expanders and leaves the decisions to its
 * controller, which calls back through the form interface. The constructor creates the widgets,
 * then the controller, then sets fonts, texts and positions in that order, because positions are
 * measured from the finished texts. When an expander changes its height, FitHeight stacks the
 * sections again and fits the window around them.
 */
#include "windows/uFolderPropertiesForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "foundation/uUtf8.h"
#include "records/uMyItem.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uWindowKit.h"

namespace {
constexpr int kHeaderHeight = 73;
constexpr int kIconLeft = 16;
constexpr int kMaxDescription = 255;
}  // namespace

TfFolderProperties::TfFolderProperties(QWidget* parent) : QWidget(parent) {
  setObjectName("fFolderProperties");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  pFolderName = new QWidget(this);
  pFolderName->setObjectName("pFolderName");
  pFolderName->setGeometry(0, 0, ClientWidth, kHeaderHeight);
  lFolderName = new QLabel(pFolderName);
  QFont f = lFolderName->font();
  f.setBold(true);
  f.setPointSizeF(13);
  lFolderName->setFont(f);
  lFolderProps = new QLabel(pFolderName);
  lFolderSizeOFF = new QLabel(pFolderName);
  lError = new QLabel(pFolderName);
  exDesc = new TExpander(this, "exDesc", 112);
  exName = new TExpander(this, "exName", 40);
  mDesc = new QPlainTextEdit(exDesc->Content());
  lCharLeft = new QLabel(exDesc->Content());
  eName = new QLineEdit(exName->Content());
  Busy = new TBusyOverlay(this);
  for (TExpander* e : {exDesc, exName}) e->OnResized = [this] { FitHeight(); };
  connect(mDesc, &QPlainTextEdit::textChanged, this, [this] { SetCharLeft(); });

  TGUI* gui = GUIOrNull();
  // Without a TGUI the window makes its own controller, so it can also be built alone. The widgets
  // must exist by now, since OnFormCreate is given the form.
  FController = gui ? gui->FolderProperties() : std::make_unique<TFolderPropertiesController>();
  FController->OnFormCreate(this);
  FMessages = std::make_unique<TWindowMessages>([this] { SetTranslation(); });
  SetFonts();
  SetTranslation();
  SetControls();
  CentreOnScreen(this);
}

TfFolderProperties::~TfFolderProperties() {
  // An exception leaving a destructor would end the program, so it is logged instead. FMessages
  // goes first because its callback uses this window.
  try {
    FMessages.reset();
    FController->OnFormDestroy();
  } catch (...) {
    TLog::AddCurrentException("TfFolderProperties.FormDestroy");
  }
}

TfFolderProperties* TfFolderProperties::Open(std::unique_ptr<TMyItem> item, const std::string& directory,
                                             TProcessType kind) {
  auto* w = new TfFolderProperties();
  w->FController->Show(std::move(item), directory, kind);
  return w;
}

void TfFolderProperties::closeEvent(QCloseEvent* event) {
  FController->OnFormClose();
  QWidget::closeEvent(event);
}

// Stacks the sections below the header and makes the window end where the last one ends. With
// section heights of 140 and 24 they start at 73 and 213, and the window becomes 237 high.
void TfFolderProperties::FitHeight() {
  int y = kHeaderHeight;
  for (TExpander* e : {exDesc, exName}) {
    e->setGeometry(0, y, ClientWidth, e->height());
    y += e->height();
  }
  setFixedSize(ClientWidth, y);
  Busy->setGeometry(rect());
}

void TfFolderProperties::SetCharLeft() {
  const int left = kMaxDescription - static_cast<int>(Utf8Length(S(mDesc->toPlainText())));
  lCharLeft->setText(Q(FormatText(Translation()->FilePropertiesForm.charactersLeft, {left})));
  lCharLeft->adjustSize();
  // QRect::right() is the last pixel inside the box, hence the + 1. The box ends at 401, so a
  // counter 100 wide starts at 301 and both share the same right edge.
  lCharLeft->move(mDesc->geometry().right() + 1 - lCharLeft->width(), mDesc->y() - lCharLeft->height() - 3);
}

void TfFolderProperties::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  ApplyFont(lFolderName, fonts->GetHeaderFont());
  ApplyFont(lFolderProps, fonts->GetSmallSysFont());
  ApplyFont(lError, fonts->GetErrorFont(), 0xFFFF0000);
  ApplyFont(eName, fonts->GetControlFont());
  for (TExpander* e : {exDesc, exName}) ApplyFont(e->Header(), fonts->GetTextFont());
  ApplyFont(lCharLeft, fonts->GetTextFont());
  ApplyFont(mDesc, fonts->GetTextFont());
}

void TfFolderProperties::SetControls() {
  lFolderName->move(kIconLeft, 16);
  lFolderName->adjustSize();
  lFolderSizeOFF->adjustSize();
  lFolderSizeOFF->move(TLayout::Round(ClientWidth - lFolderSizeOFF->width() - 16.0), lFolderName->y());
  lFolderSizeOFF->clear();
  lFolderSizeOFF->hide();
  TLayout::SetPositionY(lFolderProps, lFolderName, 8);
  lFolderProps->move(lFolderName->x(), lFolderProps->y());
  lCharLeft->adjustSize();
  // The counter's room is taken from the top. With a counter 13 high and a content height of 112,
  // the box starts at 24 and is 80 high, which leaves 8 below it.
  mDesc->setGeometry(8, 8 + lCharLeft->height() + 3, ClientWidth - 16,
                     exDesc->ContentHeight() - 16 - lCharLeft->height() - 3);
  SetCharLeft();
  QPalette p = lError->palette();
  p.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
  lError->setPalette(p);
  // The error lies exactly where the properties line is; OnSetError shows one of the two and hides
  // the other.
  lError->setGeometry(lFolderProps->x(), lFolderProps->y(), ClientWidth - kIconLeft - lFolderProps->x(),
                      lFolderProps->height());
  lError->hide();
  eName->setGeometry(8, 8, ClientWidth - 16, eName->sizeHint().height());
  exName->SetContentHeight(eName->height() + 16);
  lFolderName->clear();
  lFolderProps->clear();
  exDesc->SetExpanded(true);
  exName->SetExpanded(false);
  // Called outright so that the window gets its size even if neither SetExpanded call changed a
  // height.
  FitHeight();
}

void TfFolderProperties::SetTranslation() {
  auto tr = Translation();
  setWindowTitle(Q(tr->FolderPropertiesForm.Caption));
  exDesc->SetCaption(tr->FolderPropertiesForm.Description);
  std::string nameExt = tr->FilePropertiesForm.NameExt;
  exName->SetCaption(nameExt);
  // The counter's wording is translated too, so it is written again with the current count.
  SetCharLeft();
}

void TfFolderProperties::DoFormShow() {
  const TMyItem* item = FController->MyItem();
  if (!item) return;
  TLayout::SetLongCaption(lFolderName, item->name, ClientWidth - kIconLeft);
  eName->setText(Q(item->name));
}

void TfFolderProperties::OnProcessing(bool InProcess) {
  Busy->SetBusy(InProcess);
  exDesc->setEnabled(!InProcess);
  exName->setEnabled(!InProcess);
}

std::string TfFolderProperties::GetDescriptionText() { return S(mDesc->toPlainText()); }

void TfFolderProperties::SetDescriptionText(const std::string& AText) { mDesc->setPlainText(Q(AText)); }

// An empty message brings the properties line back. The caller's string is emptied on return, so a
// caller that still needs the text must copy it first.
void TfFolderProperties::OnSetError(std::string& AErrorMessage) {
  if (AErrorMessage.empty()) {
    lError->hide();
    lFolderProps->show();
  } else {
    lFolderProps->hide();
    lError->setText(Q(AErrorMessage));
    lError->show();
  }
  AErrorMessage.clear();
}

void TfFolderProperties::BringToFront() {
  raise();
  activateWindow();
}

void TfFolderProperties::TEST_SetItem(const std::string& name) {
  auto item = std::make_unique<TMyItem>();
  item->name = name;
  item->isFile = false;
  FController->TEST_SetItem(std::move(item));
  DoFormShow();
}
