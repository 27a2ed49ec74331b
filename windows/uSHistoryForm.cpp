/*
 * Shows the synchronization history as a paged list with a details panel that slides open below
 * it. User actions go to the controller, which fills the window through the view methods at the
 * end. The list and the details share the height of PanelBk, and FDetailsHeight says how much of
 * it the details take. PlacePanels turns that value into positions, so each change of it, animated
 * or immediate, is followed by a call there. One shared window is made on demand and forgotten
 * when it closes.
 */
#include "windows/uSHistoryForm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uWindowKit.h"
#include "windows/uZListBoxItems.h"

namespace {

// A QPointer turns null by itself when the window is destroyed, so it does not dangle even if the
// window goes without a close event.
QPointer<TfSHistory> GSHistoryForm;

constexpr int kMargin = 20;
constexpr int kDetailsGap = 6;

}  // namespace

TfSHistory::TfSHistory(QWidget* parent) : QWidget(parent) {
  setObjectName("fSHistory");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle("Synchronization History");
  resize(640, 480);

  bControl = new QWidget(this);
  bControl->setObjectName("bControl");
  bControl->setGeometry(kMargin, kMargin, 45, 22);
  tbLeft = new QPushButton(QString::fromUtf8("\u25C0"), bControl);
  tbRight = new QPushButton(QString::fromUtf8("\u25B6"), bControl);
  tbLeft->setGeometry(0, 0, 22, 22);
  tbRight->setGeometry(23, 0, 22, 22);
  lCount = new QLabel(this);
  lCount->setAlignment(Qt::AlignCenter);
  tbRefresh = new QPushButton(this);
  tbClear = new QPushButton(this);
  bOK = new QPushButton(this);
  for (QPushButton* b : {tbRefresh, tbClear, bOK}) b->resize(80, 22);
  PanelBk = new QWidget(this);
  PanelBk->setObjectName("PanelBk");
  lvSHistory = new QListWidget(PanelBk);
  lvSHistory->setObjectName("lvSHistory");
  lvSHistory->setAlternatingRowColors(true);
  PanelDetails = new QWidget(PanelBk);
  PanelDetails->setObjectName("PanelDetails");
  // ShowDetails relies on this count: it fills at most six caption and value pairs.
  for (int i = 0; i < 6; ++i) {
    Labels[i] = new QLabel(PanelDetails);
    Labels[i]->setObjectName(QString("Label%1").arg(i + 1));
    Values[i] = new QLabel(PanelDetails);
    Values[i]->setObjectName(QString("Label%1Value").arg(i + 1));
    Values[i]->setWordWrap(false);
  }
  DetailsHeightFloatAnimation = new QVariantAnimation(this);
  DetailsHeightFloatAnimation->setDuration(200);
  // Each animation step stores the height and lays the panels out again, so the list shrinks as
  // the details grow.
  connect(DetailsHeightFloatAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    FDetailsHeight = v.toInt();
    PlacePanels();
  });
  Busy = new TBusyOverlay(this);

  connect(tbLeft, &QPushButton::clicked, this, [this] { FController->PrevPage(); });
  connect(tbRight, &QPushButton::clicked, this, [this] { FController->NextPage(); });
  connect(tbRefresh, &QPushButton::clicked, this, [this] { FController->Refresh(); });
  connect(tbClear, &QPushButton::clicked, this, [this] { FController->Clear(); });
  connect(bOK, &QPushButton::clicked, this, [this] { close(); });
  connect(lvSHistory, &QListWidget::currentRowChanged, this, [this](int row) { FController->SelectionChanged(row); });

  TGUI* gui = GUIOrNull();
  // The button and selection handlers above use FController without a test, so it must be set
  // before any of them can fire, including through the list clearing in SetControls.
  FController = gui ? gui->SHistory() : std::make_unique<TSHistoryController>();
  FController->SetView(this);
  SetFonts();
  SetTranslation();
  SetControls();
  FMessages = std::make_unique<TWindowMessages>([this] { SetTranslation(); });
  CentreOnScreen(this);
}

TfSHistory::~TfSHistory() {
  try {
    // The message callback goes first, as it would touch this window. After an ordinary close
    // FormClose has already run in closeEvent, so it must bear a second call. The view is taken
    // away last, while the object still exists.
    FMessages.reset();
    FController->FormClose();
    FController->SetView(nullptr);
  } catch (...) {
    TLog::AddCurrentException("TfSyncHistory.FormDestroy");
  }
}

// Makes the window on first use and again after a close; otherwise returns the one already open.
TfSHistory* TfSHistory::SHistoryForm() {
  if (!GSHistoryForm) GSHistoryForm = new TfSHistory();
  return GSHistoryForm;
}

void TfSHistory::ShowOrBringToFront() {
  TfSHistory* w = SHistoryForm();
  if (!w->isVisible()) w->show();
  w->raise();
  w->activateWindow();
}

void TfSHistory::SetControls() {
  // The counter is sized and placed first because PlacePanels takes the top of the panel from it.
  lCount->adjustSize();
  TLayout::SetPositionY(lCount, bControl, 5, true);
  PlacePanels();
  lvSHistory->clear();
  SetDetailsHeight(0, true);
}

void TfSHistory::PlacePanels() {
  const int w = width(), h = height();
  const int top = lCount->y() + lCount->height() + 8;
  // Leaves room for the OK button with 15 above and below: at height 480 and a button height of 22
  // the panel ends at 480 - 15 - 22 - 15 = 428.
  const int bottom = h - 15 - bOK->height() - 15;
  PanelBk->setGeometry(kMargin, top, w - 2 * kMargin, std::max(0, bottom - top));
  // Coordinates are relative to PanelBk. With a panel height of 350 and details of 150, the list
  // takes the upper 200 and the details start at y 200.
  PanelDetails->setGeometry(0, PanelBk->height() - FDetailsHeight, PanelBk->width(), FDetailsHeight);
  PanelDetails->setVisible(FDetailsHeight > 0);
  lvSHistory->setGeometry(0, 0, PanelBk->width(), PanelBk->height() - FDetailsHeight);
  tbClear->move(PanelBk->x() + PanelBk->width() - tbClear->width(), kMargin);
  TLayout::SetPositionX(tbRefresh, tbClear, -10, true);
  bOK->move(PanelBk->x() + PanelBk->width() - bOK->width(), PanelBk->y() + PanelBk->height() + 15);
  Busy->setGeometry(rect());
}

void TfSHistory::SetTranslation() {
  auto tr = Translation();
  setWindowTitle(Q(tr->HistoryForm.sCaption));
  // The counter is not a fixed text; it stays empty until the next SetPaging.
  lCount->clear();
  tbRefresh->setText(Q(tr->HistoryForm.Refresh));
  tbClear->setText(Q(tr->HistoryForm.Clear));
  bOK->setText(Q(tr->Common.OK));
}

void TfSHistory::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  for (QWidget* w : std::initializer_list<QWidget*>{tbRefresh, tbClear, bOK, lCount})
    ApplyFont(w, fonts->GetControlFont());
  for (QLabel* l : Labels) ApplyFont(l, fonts->GetBoldControlFont());
  for (QLabel* l : Values) ApplyFont(l, fonts->GetControlFont());
}

void TfSHistory::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The controller's FormShow runs on the first show only, so restoring or raising the window does
  // not repeat it.
  if (FShown) return;
  FShown = true;
  FController->FormShow();
}

void TfSHistory::closeEvent(QCloseEvent* event) {
  FController->FormClose();
  // WA_DeleteOnClose deletes the window later, from the event loop. Until then the QPointer would
  // still be set and SHistoryForm would hand out a window about to disappear.
  if (GSHistoryForm == this) GSHistoryForm = nullptr;
  QWidget::closeEvent(event);
}

void TfSHistory::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps 200 for everything besides the details: with details of 150 the window is at least 350
  // high.
  const int minHeight = FDetailsHeight + 200;
  if (width() < MinClientWidth || height() < minHeight) {
    // The corrected size brings another resize event, which does the layout, so this call ends
    // here.
    resize(std::max(width(), MinClientWidth), std::max(height(), minHeight));
    return;
  }
  PlacePanels();
  // Caption and value positions depend on the panel width, so the current row is passed to the
  // controller again; it is -1 when there is none. Before the first show this is skipped.
  if (FShown) FController->SelectionChanged(lvSHistory->currentRow());
}

void TfSHistory::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- ISHistoryView

void TfSHistory::SetBusy(bool on) { Busy->SetBusy(on); }

void TfSHistory::SetListUpdating(bool on) {
  lvSHistory->setUpdatesEnabled(!on);
  lvSHistory->setEnabled(!on);
  // Disabling the list takes the keyboard focus from it, and a disabled widget cannot receive
  // focus, so it is given back only after enabling.
  if (!on) lvSHistory->setFocus();
}

void TfSHistory::ClearHistoryList() { lvSHistory->clear(); }

void TfSHistory::AddHistoryRow(const RHistoryRow& row) {
  TZHistoryListBoxItem::AddNewHistoryItem(lvSHistory, nullptr, row.Text, row.Action, row.Time, row.Computer, nullptr);
}

void TfSHistory::SetPaging(bool leftEnabled, bool rightEnabled, bool controlEnabled, const std::string& counter) {
  tbLeft->setEnabled(leftEnabled);
  tbRight->setEnabled(rightEnabled);
  bControl->setEnabled(controlEnabled);
  lCount->setText(Q(counter));
  // The counter's width changes with its text, so it is sized anew before being placed against the
  // page buttons.
  lCount->adjustSize();
  TLayout::SetPositionY(lCount, bControl, 5, true);
}

void TfSHistory::SetDetailsHeight(int height, bool immediate) {
  // A running animation must stop first, or its next step would overwrite the new height.
  DetailsHeightFloatAnimation->stop();
  if (immediate || !isVisible()) {
    FDetailsHeight = height;
    PlacePanels();
    return;
  }
  // Starts from the height reached so far, so a reversal does not jump: closing at 80 on the way
  // to 150 runs from 80 to 0.
  DetailsHeightFloatAnimation->setStartValue(FDetailsHeight);
  DetailsHeightFloatAnimation->setEndValue(height);
  DetailsHeightFloatAnimation->start();
}

void TfSHistory::ShowDetails(const std::vector<std::pair<std::string, std::string>>& rows, bool immediate) {
  try {
    // With no rows the panel just closes; the old texts stay in place while it slides shut.
    if (rows.empty()) {
      SetDetailsHeight(0, immediate);
      return;
    }
    for (int i = 0; i < 6; ++i) {
      Labels[i]->hide();
      Values[i]->hide();
    }
    const int panelWidth = PanelBk->width();
    // Captions end 6 left of the split and values start at it. The first try puts it at 40 percent
    // of the width, 240 of 600.
    int split = TLayout::Round(panelWidth * 0.4);
    int top = 20, widestCaption = 0, widestValue = 0;
    const int n = std::min<int>(6, static_cast<int>(rows.size()));
    for (int i = 0; i < n; ++i) {
      QLabel* c = Labels[i];
      QLabel* v = Values[i];
      c->show();
      v->show();
      TLayout::SetLabelTextWithAutoSize(c, rows[i].first + ":");
      TLayout::SetLabelTextWithAutoSize(v, rows[i].second);
      widestCaption = std::max(widestCaption, c->width());
      widestValue = std::max(widestValue, v->width());
      c->move(split - c->width() - kDetailsGap, top);
      v->move(split, top);
      // Ends up as the panel height needed: three rows of height 16 give 20 + 3 * (16 + 6) = 86.
      top = c->y() + c->height() + kDetailsGap;
    }
    // The widest caption and value do not fit side by side. Captions keep their full width and
    // values are cut to the rest: with 150 and 500 in a panel of 600, the split is 156 and values
    // get 444.
    if (widestCaption + widestValue + kDetailsGap > panelWidth) {
      split = widestCaption + kDetailsGap;
      for (int i = 0; i < n; ++i) {
        Labels[i]->move(split - Labels[i]->width() - kDetailsGap, Labels[i]->y());
        const int w = panelWidth - widestCaption - kDetailsGap;
        Values[i]->setText(Q(TLayout::CutLongText(rows[i].second, &Values[i]->font(), w, 10000)));
        Values[i]->setGeometry(split, Values[i]->y(), w, Values[i]->height());
      }
    } else if (widestCaption + kDetailsGap > split || panelWidth - split < widestValue) {
      // Both fit, but not around the 40 percent split, so the pair is centred. With 100 and 400 in
      // 600, the split is (600 - 506) / 2 + 100 + 6 = 153, leaving 47 free on each side.
      split = (panelWidth - (widestCaption + widestValue + kDetailsGap)) / 2 + widestCaption + kDetailsGap;
      for (int i = 0; i < n; ++i) {
        Labels[i]->move(split - Labels[i]->width() - kDetailsGap, Labels[i]->y());
        Values[i]->move(split, Values[i]->y());
      }
    }
    // The labels are already in their final places, so the panel only uncovers them as it opens.
    SetDetailsHeight(top, immediate);
  } catch (...) {
    TLog::AddCurrentException("TfSyncHistory.lvSHistorySelectItem");
  }
}
