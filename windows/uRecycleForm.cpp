/*
 * Builds the recycle bin window and connects it to its controller. Clicks go to the controller,
 * which answers through the view methods: DoUpdateList rebuilds the rows from its sorted list, and
 * SetButtonEnabled sets the page counter and the buttons. Rows only borrow the controller's items,
 * so the list must be rebuilt when items go. Closing asks the controller first and, once accepted,
 * deletes the window.
 */
#include "windows/uRecycleForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uDateTime.h"
#include "foundation/uFileType.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uWindowMessages.h"
#include "windows/qt/uFontsQt.h"
#include "records/uMyItem.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uListWindows.h"
#include "windows/uWindowKit.h"
#include "windows/uZListBoxItems.h"

namespace {
constexpr int kMargin = 20;
// Used for the list's top and also for the strip kept free below it, where the Close button and
// the error text go.
constexpr int kListTop = 55;
}  // namespace

// Without the GUI object the window makes a controller of its own, so FController is set in both
// cases.
TfRecycle::TfRecycle(QWidget* parent)
    : QWidget(parent), FController(GUIOrNull() ? GUI().Recycled() : std::make_unique<TRecycleController>()) {
  setObjectName("fRecycle");
  // Closing deletes the object, so it must be created with new and not used after an accepted
  // close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(640, 480);
  setWindowTitle("Recycle");

  bControl = new QWidget(this);
  bControl->setObjectName("bControl");
  bControl->setGeometry(kMargin, kMargin, 45, 22);
  tbLeft = new QToolButton(bControl);
  tbLeft->setObjectName("tbLeft");
  tbLeft->setIcon(ListPicture(lpPageLeft));
  tbLeft->setGeometry(0, 0, 22, 22);
  tbRight = new QToolButton(bControl);
  tbRight->setObjectName("tbRight");
  tbRight->setIcon(ListPicture(lpPageRight));
  tbRight->setGeometry(23, 0, 22, 22);
  lCount = new QLabel(this);
  lCount->setObjectName("lCount");
  auto button = [this](const char* name) {
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    b->resize(80, 22);
    return b;
  };
  TBRestore = button("TBRestore");
  TBDelete = button("TBDelete");
  tbDeleteAll = button("tbDeleteAll");
  TBRefresh = button("TBRefresh");
  bOK = button("bOK");
  lvRecycle = new QListWidget(this);
  lvRecycle->setObjectName("lvRecycle");
  lvRecycle->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvRecycle->setAlternatingRowColors(true);
  // In the 640 by 480 window this gives a list of 600 by 370 at (20, 55), ending at y 425.
  lvRecycle->setGeometry(kMargin, kListTop, width() - 2 * kMargin, height() - 2 * kListTop);
  lError = new QLabel(this);
  lError->setObjectName("lError");
  lError->hide();
  // Made after the other children, so it is stacked above them.
  FBusy = new TBusyOverlay(this);

  connect(bOK, &QPushButton::clicked, this, [this] { FController->Close(); });
  connect(TBRefresh, &QPushButton::clicked, this, [this] { FController->Refresh(); });
  connect(tbLeft, &QToolButton::clicked, this, [this] { FController->GoLeft(); });
  connect(tbRight, &QToolButton::clicked, this, [this] { FController->GoRight(); });
  connect(TBDelete, &QPushButton::clicked, this, [this] { FController->Delete(); });
  connect(tbDeleteAll, &QPushButton::clicked, this, [this] { FController->DeleteAll(); });
  connect(TBRestore, &QPushButton::clicked, this, [this] { FController->Restore(); });
  // Restore and Delete need a selection. This handler is what turns them on again after
  // SetButtonEnabled has switched them off.
  connect(lvRecycle, &QListWidget::itemSelectionChanged, this, [this] {
    const bool any = !lvRecycle->selectedItems().isEmpty();
    TBDelete->setEnabled(any);
    TBRestore->setEnabled(any);
  });

  try {
    // The controller gets its view before anything else here runs, and SetButtonEnabled below
    // reads the controller's list. An exception in this block is logged and leaves the window
    // built.
    FController->OnFormCreate(this);
    // Captions are set before the layout because the layout uses the sizes of the controls.
    // SetControls also empties the list and the counter.
    FMessages = std::make_unique<TWindowMessages>([this] {
      SetTranslation();
      SetControls();
    });
    SetButtonEnabled(1, 1);
    tbDeleteAll->setEnabled(false);
  } catch (...) {
    TLog::AddCurrentException("TfRecycle.FormCreate");
  }
}

TfRecycle::~TfRecycle() {
  try {
    // The message callback goes first, so it cannot run on a window being taken apart. Exceptions
    // are swallowed because a destructor must not let them out.
    FMessages.reset();
    FController->OnFormDestroy();
  } catch (...) {
  }
}

// Does not wait: it shows the window like Show and returns 0 at once.
int TfRecycle::ShowModal() {
  Show();
  return 0;
}

void TfRecycle::Show() {
  QWidget::show();
  raise();
  activateWindow();
}

void TfRecycle::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimized window is
  // restored; they must not fetch the bin again.
  if (event->spontaneous()) return;
  if (FetchOnShow) FController->OnFormShow();
}

void TfRecycle::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  // The controller can refuse the close by clearing the flag. The window then stays open, and
  // neither OnClose nor the deletion happens.
  FController->OnCloseQuery(canClose);
  if (!canClose) {
    event->ignore();
    return;
  }
  FController->OnClose();
  event->accept();
}

void TfRecycle::Processing(bool inProcess) {
  try {
    FBusy->SetBusy(inProcess);
  } catch (...) {
    TLog::AddCurrentException("TfRecycle.Processing");
  }
}

bool TfRecycle::IsProcessingVisible() { return FBusy->Busy(); }

void TfRecycle::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  for (QWidget* b : {static_cast<QWidget*>(bOK), static_cast<QWidget*>(TBRestore), static_cast<QWidget*>(TBDelete),
                     static_cast<QWidget*>(tbDeleteAll), static_cast<QWidget*>(TBRefresh)})
    ApplyFont(b, fonts->GetControlFont(), kOpaqueBlack);
  ApplyFont(lCount, fonts->GetTextFont(), kOpaqueBlack);
  ApplyFont(lError, fonts->GetTextFont(), 0xFFFF0000);
}

void TfRecycle::SetTranslation() {
  auto t = Translation();
  if (!t) return;
  setWindowTitle(Q(t->RecycleForm.Caption));
  TLayout::SetCaption(bOK, t->RecycleForm.Close);
  TLayout::SetCaption(TBRefresh, t->RecycleForm.Refresh);
  TLayout::SetCaption(TBDelete, t->RecycleForm.Delete);
  TLayout::SetCaption(tbDeleteAll, t->RecycleForm.deleteall);
  TLayout::SetCaption(TBRestore, t->RecycleForm.Restore);
  TLayout::SetLabelTextWithAutoSize(lError, t->RecycleForm.Error);
  lError->setStyleSheet("color: #FF0000;");
}

void TfRecycle::SetControls() {
  bControl->move(kMargin, kMargin);
  lCount->clear();
  // QRect::right() is the last column inside the rectangle, so 1 is added to get the edge: 20 +
  // 600 - 1 + 1 = 620. An 80 wide Refresh button then starts at x 540.
  const int listRight = lvRecycle->geometry().right() + 1;
  TBRefresh->move(listRight - TBRefresh->width(), kMargin);
  // The row is built from right to left, each button placed from the one before it, so these calls
  // must keep their order.
  TLayout::SetPositionX(tbDeleteAll, TBRefresh, -20, true);
  TLayout::SetPositionX(TBDelete, tbDeleteAll, -10, true);
  TLayout::SetPositionX(TBRestore, TBDelete, -10, true);
  // bottom() is also the last row inside, hence the 1; the button starts 15 below the list, at y
  // 440.
  bOK->move(listRight - bOK->width(), lvRecycle->geometry().bottom() + 1 + 15);
  lError->move(lvRecycle->x(), bOK->y() + (bOK->height() - lError->height()) / 2);
  lError->hide();
  lvRecycle->clear();
}

int TfRecycle::GetItemsCount() { return lvRecycle->count(); }

int TfRecycle::GetSelectedCount() { return static_cast<int>(lvRecycle->selectedItems().size()); }

void TfRecycle::SetLeftEnable(bool value) { tbLeft->setEnabled(value); }

void TfRecycle::SetRightEnable(bool value) { tbRight->setEnabled(value); }

// Returns null for an index out of range, for an unselected row when checkSelected is set, and for
// a row without data. The pointer is borrowed from the controller and must not be deleted or kept
// past a rebuild.
TMyItem* TfRecycle::GetMyItemFromList(int index, bool checkSelected) {
  if (index < 0 || index >= lvRecycle->count()) return nullptr;
  if (checkSelected && !lvRecycle->item(index)->isSelected()) return nullptr;
  TZSimpleListBoxItem* row = TZSimpleListBoxItem::At(lvRecycle, index);
  return row ? static_cast<TMyItem*>(row->DataObject.get()) : nullptr;
}

void TfRecycle::SetErrorVisible(bool value) { lError->setVisible(value); }

void TfRecycle::DoUpdateList() {
  try {
    // Painting is held back while the rows are replaced, so the half-filled list is not drawn.
    lvRecycle->setUpdatesEnabled(false);
    lvRecycle->clear();
    std::shared_ptr<IFonts> fonts = AppFonts();
    const TFont* font = fonts ? fonts->GetTextFont() : nullptr;
    const TRecycleController& c = *FController;
    // Start is included and Stop is not; the size test cuts a short last page. With Start 20, Stop
    // 40 and 25 entries, rows 20 to 24 are added.
    for (int i = c.Start; i < c.Stop && i < static_cast<int>(c.SortList.size()); ++i) {
      TMyItem* item = c.SortList[i].Item;
      const bool file = item->isFile;
      // Folders get an empty size and type, and a file without a known type gets an empty
      // description.
      auto* row = TZRecycledListBoxItem::AddNewRecycledItem(
          lvRecycle, &ListPicture(file ? lpFile : lpFolder), item->name, file ? TMyProc::BytesToText(item->size) : "",
          file && item->fileType ? item->fileType->description : "", DateTimeToStr(item->date),
          std::to_string(item->downloadCount), font);
      // The controller keeps the item; the rows are rebuilt whenever it drops one.
      row->DataObject = std::shared_ptr<void>(std::shared_ptr<void>(), item);
    }
  } catch (...) {
    TLog::AddCurrentException("TfRecycle.DoUpdateList");
  }
  // Stands after the try block so that painting resumes even when filling the list failed.
  lvRecycle->setUpdatesEnabled(true);
}

// Pages count from 1: on page 1 of 3 only Right is enabled, on 1 of 1 neither is.
void TfRecycle::SetButtonEnabled(int curPage, int cntPage) {
  tbRight->setEnabled(curPage < cntPage);
  tbLeft->setEnabled(curPage > 1);
  TLayout::SetLabelTextWithAutoSize(lCount, std::to_string(curPage) + "/" + std::to_string(cntPage));
  TLayout::SetPositionX(lCount, bControl, 5, true);
  // Follows the controller's whole list, not the page shown, while Delete and Restore wait for a
  // new selection.
  tbDeleteAll->setEnabled(!FController->List.empty());
  TBDelete->setEnabled(false);
  TBRestore->setEnabled(false);
}
