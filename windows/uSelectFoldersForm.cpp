/*
 * Shows the controller's folder tree as check-box items and passes the user's clicks to the
 * controller. Each item stores the address of its node, so an event goes from item to node to
 * controller, while the overrides let the controller rebuild the tree, re-mark it or switch the
 * choices and OK. IsCheckingFlag is set while the code itself alters items, so that those changes
 * are not taken for the user's. Items must not be used after their nodes are gone, which fixes the
 * order in the destructor. SetControls places everything by measuring the texts, so fonts and
 * translation have to be set before it.
 */
#include "windows/uSelectFoldersForm.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uWindowKit.h"

namespace {

constexpr int kGap = 10;
constexpr int kWideGap = 15;
constexpr int kImageSize = 20;

// A round mark: green with a tick for "Synchronize", grey with a bar for
// "Don't synchronize".
QPixmap ChoicePicture(bool synchronize) {
  QPixmap pixmap(kImageSize, kImageSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(synchronize ? QColor(0x3C, 0xA5, 0x4A) : QColor(0x9A, 0x9A, 0x9A));
  // One pixel is left free on each side, so the circle is 18 across in the 20 pixel square and its
  // smoothed edge is not cut off.
  p.drawEllipse(1, 1, kImageSize - 2, kImageSize - 2);
  p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (synchronize) {
    // The points are fixed pixels for a 20 pixel image; they do not follow kImageSize.
    const QPointF tick[] = {{5.5, 10.5}, {8.5, 13.5}, {14.5, 6.5}};
    p.drawPolyline(tick, 3);
  } else {
    p.drawLine(QPointF(5.5, 10), QPointF(14.5, 10));
  }
  return pixmap;
}

// The text broken at spaces into lines no wider than `width`.
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  // Words are added to the line while they fit. With a width of 100, a space of 4 and words of 60,
  // 30 and 40, the first two make 94 and share a line; the third would make 138 and starts the
  // next.
  QString result, line;
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    const QString candidate = line.isEmpty() ? word : line + ' ' + word;
    // An empty line takes its word whatever the width, so a word that is too long stands alone on
    // its line and is not split.
    if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
      result += (result.isEmpty() ? QString() : QString('\n')) + line;
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.isEmpty()) result += (result.isEmpty() ? QString() : QString('\n')) + line;
  return result;
}

void SetBold(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

}  // namespace

TfSelectFolders::TfSelectFolders(QWidget* parent) : QDialog(parent) {
  setObjectName("fSelectFolders");
  // An accepted close deletes the window, so a pointer to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
  ctAccount = new QTreeWidget(this);
  ctAccount->setObjectName("ctAccount");
  ctAccount->setHeaderHidden(true);
  ctAccount->setColumnCount(1);
  ctAccount->header()->setStretchLastSection(true);
  PanelHint = new QWidget(this);
  PanelHint->setObjectName("PanelHint");
  LabelHint = new QLabel(PanelHint);
  LabelFolder = new QLabel(PanelHint);
  RBChecked = new QRadioButton(PanelHint);
  RBUnchecked = new QRadioButton(PanelHint);
  ImageChecked = new QLabel(PanelHint);
  ImageUnchecked = new QLabel(PanelHint);
  PanelNote = new QWidget(PanelHint);
  PanelNote->setObjectName("PanelNote");
  LabelNoteTitle = new QLabel(PanelNote);
  LabelNote = new QLabel(PanelNote);
  LabelTitle = new QLabel(this);
  lProcessingStatus = new QLabel(this);
  bOk = new QPushButton(this);
  bCancel = new QPushButton(this);
  bOk->setDefault(true);
  bOk->setEnabled(false);  // until the user changes a mark
  for (QWidget* w : std::initializer_list<QWidget*>{LabelTitle, LabelFolder, LabelNoteTitle}) SetBold(w);
  Busy = new TBusyOverlay(this);

  // Without a TGUI the form makes its own controller, because the handlers below use FController
  // unchecked.
  TGUI* gui = GUIOrNull();
  FController = gui ? gui->SelectFolders() : std::make_unique<TSelectFoldersController>();

  // This also fires with no item when the tree is cleared while an item is current; NodeOf then
  // gives nullptr and OnNodeCheck receives it.
  connect(ctAccount, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { FController->OnNodeCheck(NodeOf(item)); });
  // Qt sends itemChanged for changes made by code as well as by the user, and for text and data as
  // well as marks; the flag lets only the user's through.
  connect(ctAccount, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (IsCheckingFlag) return;
    FController->OnChangeCheck(NodeOf(item), item->checkState(0) == Qt::Checked);
  });
  // clicked, unlike toggled, is not sent by setChecked, so the controller can set the choices
  // through the form without being called back here.
  for (QRadioButton* rb : {RBChecked, RBUnchecked})
    connect(rb, &QRadioButton::clicked, this,
            [this, rb](bool checked) { FController->OnRBCheckClick(rb == RBChecked, checked); });
  connect(bOk, &QPushButton::clicked, this, [this] { FController->OnbOKClick(); });
  connect(bCancel, &QPushButton::clicked, this, [this] { FController->OnbCancelClick(); });

  try {
    FController->OnFormCreate(this);
  } catch (...) {
    TLog::AddCurrentException("TfSelectFolders.FormCreate");
  }
  // The texts go in before the layout, since SetControls derives sizes and line breaks from them.
  FMessages = std::make_unique<TWindowMessages>([this] {
    SetTranslation();
    SetControls();
  });
  CentreOnScreen(this);
}

TfSelectFolders::~TfSelectFolders() {
  try {
    // Dropped first, so that the callback cannot run on a window that is being taken apart.
    FMessages.reset();
    // The items point into the controller's tree: they go first.
    IsCheckingFlag = true;
    ctAccount->clear();
    FController->OnFormDestroy();
  } catch (...) {
    TLog::AddCurrentException("TfSelectFolders.FormDestroy");
  }
}

TfSelectFolders* TfSelectFolders::Open(std::shared_ptr<TSyncFolder> folder) {
  auto* w = new TfSelectFolders();
  // Set before ShowModal, because showing leads through showEvent to OnFormShow. OnFormCreate has
  // already run in the constructor, before this assignment.
  w->FController->SFolder = std::move(folder);
  w->ShowModal();
  return w;
}

int TfSelectFolders::ShowModal() {
  // Modal to the whole program, without a nested event loop: the caller
  // goes on and the dialog lives until it is closed.
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  // The value is no answer from the user: the dialog is still open at this point.
  return 0;
}

void TfSelectFolders::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // OnFormShow runs for the first showing only; hiding and showing again does not repeat it.
  // TEST_SkipFill sets the same flag in advance.
  if (FShown) return;
  FShown = true;
  FController->OnFormShow();
}

void TfSelectFolders::closeEvent(QCloseEvent* event) {
  try {
    // The controller can refuse by clearing canClose, and the window then stays open. If the query
    // throws, the exception is logged and the closing goes on.
    bool canClose = true;
    FController->OnFormCloseQuery(canClose);
    if (!canClose) {
      event->ignore();
      return;
    }
  } catch (...) {
    TLog::AddCurrentException("TfSelectFolders.FormCloseQuery");
  }
  // Reached only once the close is no longer refused, and before Qt deletes the window.
  FController->OnFormClose();
  // Not QDialog's: it would reject, which comes back here.
  event->accept();
  QWidget::closeEvent(event);
}

void TfSelectFolders::DoFormCreate() { SetControls(); }

void TfSelectFolders::SetFonts() {
  // With no fonts available the constructor's stay in use, where the three headings are already
  // bold.
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  for (QWidget* w : std::initializer_list<QWidget*>{LabelTitle, LabelFolder, LabelNoteTitle})
    ApplyFont(w, fonts->GetBoldControlFont());
  for (QWidget* w : std::initializer_list<QWidget*>{RBChecked, RBUnchecked, LabelHint, LabelNote, bOk, bCancel})
    ApplyFont(w, fonts->GetControlFont());
  ApplyFont(lProcessingStatus, fonts->GetTextFont(), 0xFF808080u);
}

void TfSelectFolders::SetTranslation() {
  try {
    auto tr = Translation();
    setWindowTitle(Q(tr->SelectFolderForm.Caption));
    bOk->setText(Q(tr->Common.OK));
    bCancel->setText(Q(tr->Common.Cancel));
    LabelTitle->setText(Q(tr->SelectFolderForm.LabelTitle));
    LabelHint->setText(Q(tr->SelectFolderForm.labelHintSync));
    LabelFolder->setText(Q(tr->SelectFolderForm.LabelFolder));
    // The unbroken text is kept in a property because SetControls puts line breaks into the
    // visible one. Each layout wraps from the property again, so breaks made for an earlier font
    // or language do not remain.
    RBChecked->setProperty("plainText", Q(tr->PopupMenus.Synchronize));
    RBUnchecked->setProperty("plainText", Q(tr->SelectFolderForm.rBUncheckedSync));
    RBChecked->setText(RBChecked->property("plainText").toString());
    RBUnchecked->setText(RBUnchecked->property("plainText").toString());
    LabelNoteTitle->setText(Q(tr->SelectFolderForm.LabelNoteTitle));
    LabelNote->setText(Q(tr->SelectFolderForm.labelNoteSync));
  } catch (...) {
    TLog::AddCurrentException("TfSelectFolders.SetTranslation");
  }
}

void TfSelectFolders::SetControls() {
  LabelTitle->adjustSize();
  LabelTitle->move(TreeLeft, kWideGap);
  ctAccount->setGeometry(TreeLeft, LabelTitle->y() + LabelTitle->height() + 6, TreeWidth, TreeHeight);
  PanelHint->setGeometry(ctAccount->x() + TreeWidth + kWideGap, ctAccount->y(), TreeWidth, TreeHeight);
  // 280 - 2 * 10 = 260 pixels, the width shared by the hint, the choices and the note.
  const int inner = TreeWidth - 2 * kGap;

  LabelHint->setWordWrap(true);
  LabelHint->setGeometry(kGap, 0, inner, LabelHint->heightForWidth(inner));
  LabelFolder->adjustSize();
  TLayout::SetPositionY(LabelFolder, LabelHint, kWideGap);
  LabelFolder->move(kGap, LabelFolder->y());

  ImageChecked->setPixmap(ChoicePicture(true));
  ImageUnchecked->setPixmap(ChoicePicture(false));
  for (QLabel* image : {ImageChecked, ImageUnchecked}) image->setFixedSize(kImageSize, kImageSize);
  // From here y is the top of the next row; each row moves it on by its own height and a gap.
  int y = LabelFolder->y() + LabelFolder->height() + kGap;
  for (auto [rb, image] : {std::pair{RBChecked, ImageChecked}, std::pair{RBUnchecked, ImageUnchecked}}) {
    // A long choice takes two lines rather than leaving the panel.
    const int textWidth = inner - kImageSize - kGap - 24;
    // The width available is 260 - 20 - 10 - 24 = 206 pixels.
    rb->setText(WrapToWidth(rb->property("plainText").toString(), rb->fontMetrics(), textWidth));
    rb->adjustSize();
    // The taller of picture and button sets the row, and the other is centred in it. A two-line
    // button 34 high puts the picture 7 pixels down; one 16 high gives a row of 20 and sits 2
    // pixels down itself.
    const int rowHeight = std::max(kImageSize, rb->height());
    image->move(kGap, y + (rowHeight - kImageSize) / 2);
    rb->move(image->x() + kImageSize + kGap, y + (rowHeight - rb->height()) / 2);
    y += rowHeight + kGap;
  }

  PanelNote->setStyleSheet("#PanelNote { background: #F3F3F3; border: 1px solid #DADADA; border-radius: 4px; }");
  LabelNoteTitle->adjustSize();
  LabelNoteTitle->move(kGap, kGap / 2 + 2);
  LabelNote->setWordWrap(true);
  const int noteInner = inner - 2 * kGap;
  LabelNote->setGeometry(kGap, LabelNoteTitle->y() + LabelNoteTitle->height() + 4, noteInner,
                         LabelNote->heightForWidth(noteInner));
  const int noteHeight = LabelNote->y() + LabelNote->height() + kGap;
  // y already includes the gap after the last choice, so the note begins 20 pixels below that row.
  PanelNote->setGeometry(kGap, y + kGap, inner, noteHeight);

  const int buttonTop = ctAccount->y() + TreeHeight + kWideGap;
  // At least 90 wide, and wider when the translated caption needs it.
  for (QPushButton* b : {bOk, bCancel}) b->setFixedSize(std::max(90, b->sizeHint().width()), b->sizeHint().height());
  // The right edge is 20 + 280 + 15 + 280 = 595. The buttons are placed leftwards from it, and the
  // window becomes 595 + 20 = 615 wide.
  const int right = PanelHint->x() + TreeWidth;
  bOk->move(right - bOk->width(), buttonTop);
  bCancel->move(bOk->x() - kGap - bCancel->width(), buttonTop);
  lProcessingStatus->setGeometry(TreeLeft, buttonTop, bCancel->x() - TreeLeft - kGap, bOk->height());
  setFixedSize(right + TreeLeft, buttonTop + bOk->height() + kWideGap);
}

void TfSelectFolders::Processing(bool busy, const std::string& statusText, bool okEnabled) {
  lProcessingStatus->setText(busy ? Q(statusText) : QString());
  lProcessingStatus->setVisible(busy);
  // okEnabled counts only when the work is over; while busy, OK is off whatever the caller passes.
  bOk->setEnabled(!busy && okEnabled);
  // Fitted on each call, as SetControls may have resized the window since the last one.
  Busy->setGeometry(rect());
  Busy->SetBusy(busy);
}

void TfSelectFolders::SetOKEnabled(bool value) { bOk->setEnabled(value); }

TFolderNode* TfSelectFolders::NodeOf(const QTreeWidgetItem* item) {
  // Reads back the address that TreeChanged stored; no item gives nullptr.
  return item ? reinterpret_cast<TFolderNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem* TfSelectFolders::ItemOf(const TFolderNode* node) const {
  if (!node) return nullptr;
  // Searches depth first through the drawn items and compares addresses, so the cost grows with
  // the tree. It is a std::function because it calls itself.
  std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
    if (NodeOf(item) == node) return item;
    for (int i = 0; i < item->childCount(); ++i)
      if (QTreeWidgetItem* found = find(item->child(i))) return found;
    return nullptr;
  };
  for (int i = 0; i < ctAccount->topLevelItemCount(); ++i)
    if (QTreeWidgetItem* found = find(ctAccount->topLevelItem(i))) return found;
  return nullptr;
}

void TfSelectFolders::TreeChanged() {
  // Filling an item changes its text, data and mark, and each of these would otherwise reach
  // OnChangeCheck as if the user had clicked.
  IsCheckingFlag = true;
  ctAccount->clear();
  std::function<void(QTreeWidgetItem*, TFolderNode&)> add = [&](QTreeWidgetItem* item, TFolderNode& node) {
    item->setText(0, Q(node.Text));
    // A bare address, with no ownership: the node must stay alive and in place until the items are
    // cleared or rebuilt.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, node.Checked ? Qt::Checked : Qt::Unchecked);
    for (auto& child : node.Children) add(new QTreeWidgetItem(item), *child);
    item->setExpanded(node.Expanded);
  };
  for (auto& top : FController->Tree().Items) add(new QTreeWidgetItem(ctAccount), *top);
  IsCheckingFlag = false;
}

void TfSelectFolders::RefreshChecks(QTreeWidgetItem* item) {
  if (const TFolderNode* node = NodeOf(item)) {
    const Qt::CheckState state = node->Checked ? Qt::Checked : Qt::Unchecked;
    // The node's mark wins over the box, and items that already agree are left untouched.
    if (item->checkState(0) != state) item->setCheckState(0, state);
  }
  for (int i = 0; i < item->childCount(); ++i) RefreshChecks(item->child(i));
}

void TfSelectFolders::ChecksChanged() {
  // Only marks are updated, so selection and expanded branches survive, unlike in TreeChanged. The
  // nodes must be those of the last TreeChanged.
  IsCheckingFlag = true;
  for (int i = 0; i < ctAccount->topLevelItemCount(); ++i) RefreshChecks(ctAccount->topLevelItem(i));
  IsCheckingFlag = false;
}

TFolderNode* TfSelectFolders::GetSelectedNode() { return NodeOf(ctAccount->currentItem()); }

void TfSelectFolders::SetRBCheckedEnabled(bool value) { RBChecked->setEnabled(value); }
void TfSelectFolders::SetRBUncheckedEnabled(bool value) { RBUnchecked->setEnabled(value); }
// The two buttons share a parent and so exclude each other: checking one unchecks the other.
void TfSelectFolders::SetRBCheckedChecked(bool value) { RBChecked->setChecked(value); }
void TfSelectFolders::SetRBUncheckedChecked(bool value) { RBUnchecked->setChecked(value); }
