/*
 * Shows lists of links on tabbed pages and copies selected or all rows to the clipboard. The
 * constructor builds the widgets, then obtains a controller and hands itself over; Open gives that
 * controller the items before showing the window. Clicks on tabs, copy buttons and menu entries go
 * to the controller, which gets a list as an opaque view that ListOf turns back into a widget. One
 * page index ties together the page, its list, its copy button, its tab and the tab's button id.
 */
#include "windows/uLinksForm.h"

#include <algorithm>
#include <cstdlib>

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uLog.h"
#include "foundation/uMyObjects.h"
#include "foundation/uMyProc.h"
#include "records/uMyItem.h"
#include "texts/uTranslation.h"
#include "windows/uQtUserInterface.h"
#include "windows/uWindowKit.h"

namespace {
constexpr int kMargin = 20;
constexpr int kTabTop = 10;
constexpr int kTabWidth = 80;
constexpr int kTabHeight = 22;
constexpr int kCopyWidth = 80;
constexpr int kCopyHeight = 21;
constexpr int kListTop = 50;
}  // namespace

TfLinks::TfLinks(QWidget* parent) : QWidget(parent) {
  setObjectName("fLinks");
  // Closing deletes the window, so it has to be created with new, and pointers to it are invalid
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  // The order is the page number used everywhere: the captions in SetTranslation and the numbers
  // passed to Fill have to follow it.
  static const char* const kNames[PageCount] = {"PlainLinks", "DirectLinks", "HTMLCode", "ForumCode"};
  FTabGroup = new QButtonGroup(this);
  FTabGroup->setExclusive(true);
  pmLinks = new QMenu(this);
  pmCopy = pmLinks->addAction(QString());
  pmCopyAll = pmLinks->addAction(QString());
  for (int i = 0; i < PageCount; ++i) {
    Pages[i] = new QFrame(this);
    Pages[i]->setObjectName(QString("p") + kNames[i]);
    Pages[i]->setFrameShape(QFrame::StyledPanel);
    CopyButtons[i] = new QPushButton(Pages[i]);
    CopyButtons[i]->setObjectName(QString("b") + kNames[i] + "Copy");
    Lists[i] = new QListWidget(Pages[i]);
    Lists[i]->setObjectName(QString("lb") + kNames[i]);
    Lists[i]->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Lists[i]->setAlternatingRowColors(true);
    Lists[i]->setContextMenuPolicy(Qt::CustomContextMenu);
    Lists[i]->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Tabs[i] = new QToolButton(this);
    Tabs[i]->setObjectName(QString("b") + kNames[i]);
    Tabs[i]->setCheckable(true);
    Tabs[i]->setAutoRaise(false);
    // With the page number as id, idClicked delivers the page directly. It is sent for clicks
    // only, so ShowPage called from code does not report a page change to the controller.
    FTabGroup->addButton(Tabs[i], i);
    QListWidget* list = Lists[i];
    connect(CopyButtons[i], &QPushButton::clicked, this,
            [this, list] { FController->OnCopyLinks(list, CheckAllSelect(list)); });
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { CheckCopyLabels(); });
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& p) {
      // The entries are enabled or disabled first, so the menu opens in the state of this list.
      // The position is relative to the viewport, not to the list's frame.
      SetMenuItemStatus(list);
      pmLinks->popup(list->viewport()->mapToGlobal(p));
    });
  }
  // The menu is shared by the lists, so the current page decides which one is copied; only that
  // page is visible to be clicked.
  connect(pmCopy, &QAction::triggered, this, [this] { FController->OnCopyLinks(GetViewFromPage(FPage), false); });
  connect(pmCopyAll, &QAction::triggered, this, [this] { FController->OnCopyLinks(GetViewFromPage(FPage), true); });
  connect(FTabGroup, &QButtonGroup::idClicked, this, [this](int id) {
    ShowPage(id);
    FController->OnPageChange(id);
  });
  Busy = new TBusyOverlay(this);

  TGUI* gui = GUIOrNull();
  // Without a TGUI object the window makes a plain controller, so FController is set before the
  // first event can use it.
  FController = gui ? gui->FileLinks() : std::make_unique<TFileLinksController>();
  // Comes after all widgets exist, because the methods the window offers use them without
  // checking.
  FController->OnFormCreate(this);
  CentreOnScreen(this);
}

TfLinks::~TfLinks() {
  // An exception leaving a destructor would end the program, so it is logged here.
  try {
    FController->OnFormDestroy();
  } catch (...) {
    TLog::AddCurrentException("TfLinks.FormDestroy");
  }
}

TfLinks* TfLinks::Open(std::unique_ptr<TMyList<TMyItem>> items) {
  auto* w = new TfLinks();
  // Has to come before show, which triggers OnFormShow through showEvent. The returned pointer
  // does not own the window.
  w->FController->SetItems(std::move(items));
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

void TfLinks::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again whenever a hidden window reappears; the controller hears only of the
  // first.
  if (FShown) return;
  FShown = true;
  FController->OnFormShow();
}

void TfLinks::closeEvent(QCloseEvent* event) {
  FController->OnFormClose();
  QWidget::closeEvent(event);
}

void TfLinks::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  for (QPushButton* b : CopyButtons) ApplyFont(b, fonts->GetControlFont(), 0xFF000000u);
  for (QToolButton* t : Tabs) ApplyFont(t, fonts->GetControlFont());
  for (QListWidget* l : Lists) ApplyFont(l, fonts->GetControlFont());
}

void TfLinks::SetControls() {
  setFixedSize(ClientWidth, ClientHeight);
  const int pageWidth = ClientWidth - 2 * kMargin;
  const int pageHeight = ClientHeight - 2 * kMargin;
  // The tabs sit as one row across the pages' top edge, centred, each as
  // wide as its caption needs.
  int tabWidth = kTabWidth;
  // The tabs share one width, set by the widest caption plus 20 and at least kTabWidth: a caption
  // of 70 gives 90, one of 50 stays at 80.
  for (QToolButton* t : Tabs) tabWidth = std::max(tabWidth, t->fontMetrics().horizontalAdvance(t->text()) + 20);
  const int tabsLeft = (ClientWidth - PageCount * tabWidth) / 2;
  for (int i = 0; i < PageCount; ++i) {
    Pages[i]->setGeometry(kMargin, kMargin, pageWidth, pageHeight);
    CopyButtons[i]->setGeometry(kMargin, kMargin, kCopyWidth, kCopyHeight);
    Lists[i]->setGeometry(kMargin, kListTop, pageWidth - 2 * kMargin, pageHeight - kListTop - kMargin);
    Tabs[i]->setGeometry(tabsLeft + i * tabWidth, kTabTop, tabWidth, kTabHeight);
    // The tabs reach from 10 to 32 while the pages start at 20, so they must lie above the pages.
    // The busy overlay is raised after them to cover both.
    Tabs[i]->raise();
  }
  Busy->setGeometry(rect());
  Busy->raise();
  ShowPage(FPage);
}

void TfLinks::SetTranslation() {
  auto tr = Translation();
  setWindowTitle(Q(tr->LinksForm.Caption));
  const std::string captions[PageCount] = {tr->LinksForm.plainLinks, tr->LinksForm.directLinks,
                                           tr->LinksForm.htmlCode, tr->LinksForm.forumCode};
  for (int i = 0; i < PageCount; ++i) {
    Tabs[i]->setText(Q(captions[i]));
    CopyButtons[i]->setText(Q(tr->LinksForm.copyLowerCase));
  }
  // The tab widths depend on the captions just set, so the layout is redone. SetControls uses
  // Busy, hence the check.
  if (Busy) SetControls();
  pmCopy->setText(Q(tr->PopupMenus.Copy));
  pmCopyAll->setText(Q(tr->PopupMenus.copyAll));
  // Replaces the uniform captions set in the loop with the ones that fit each list's selection.
  CheckCopyLabels();
}

void TfLinks::ShowPage(int index) {
  // An index out of range leaves the current page showing.
  if (index < 0 || index >= PageCount) return;
  FPage = index;
  for (int i = 0; i < PageCount; ++i) {
    Pages[i]->setVisible(i == index);
    Tabs[i]->setChecked(i == index);
  }
}

void TfLinks::SetActivePageIndex(int Value) { ShowPage(Value); }

int TfLinks::GetActivePageIndex() { return FPage; }

void TfLinks::Fill(int page, const std::vector<std::string>& lines) {
  // Rows are added below those already there; a second call does not replace the first. The page
  // number is not checked.
  for (const std::string& line : lines) Lists[page]->addItem(Q(line));
}

void TfLinks::FillPlainLinksView(const std::vector<std::string>& AList) {
  Fill(0, AList);
  if (std::getenv(TestAnswerVariable)) {
    // Test hook: what the window shows goes to the log.
    std::string lines;
    for (const std::string& l : AList) lines += (lines.empty() ? "" : ", ") + l;
    TLog::AddText("Test links window: " + lines, "<no>", false);
  }
}
void TfLinks::FillDirectLinksView(const std::vector<std::string>& AList) { Fill(1, AList); }
void TfLinks::FillHTMLView(const std::vector<std::string>& AList) { Fill(2, AList); }
void TfLinks::FillForumCodeView(const std::vector<std::string>& AList) { Fill(3, AList); }

void TfLinks::CheckCopyLabels() {
  auto tr = Translation();
  for (int i = 0; i < PageCount; ++i) {
    // An empty list counts as fully selected, so its button shows the "copy all" caption but is
    // disabled.
    const bool some = !CheckAllSelect(Lists[i]);
    CopyButtons[i]->setText(Q(some ? tr->LinksForm.copyLowerCase : tr->LinksForm.copyallLowerCase));
    CopyButtons[i]->setEnabled(Lists[i]->count() > 0);
  }
}

void TfLinks::Processing(bool InProcess) { Busy->SetBusy(InProcess); }

QListWidget* TfLinks::ListOf(TLinksView AView) const {
  // Compares pointers only, so a null or foreign view gives nullptr without being touched.
  for (QListWidget* l : Lists)
    if (l == AView) return l;
  return nullptr;
}

bool TfLinks::CheckAllSelect(TLinksView AView) {
  QListWidget* list = ListOf(AView);
  if (!list) return true;
  const int selected = static_cast<int>(list->selectedItems().size());
  // Of five rows, 0 or 5 selected give true and 3 give false.
  return selected == 0 || selected == list->count();
}

void TfLinks::CopyListItems(TLinksView AView, bool CopyAll) {
  try {
    QListWidget* list = ListOf(AView);
    if (!list) return;
    std::string text;
    // Rows are copied in list order, whatever the order of selection.
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* row = list->item(i);
      if (!CopyAll && !row->isSelected()) continue;
      text += S(row->text()) + "\n";
    }
    // Drops the line break after the last row. If nothing remains, the clipboard keeps its old
    // contents.
    if (!text.empty()) text.pop_back();
    if (!text.empty()) TMyProc::CopyToClipboard(text);
  } catch (...) {
    TLog::AddCurrentException("TfLinks.CopyListItems");
  }
}

void TfLinks::SelectAll(TLinksView AView) {
  if (QListWidget* list = ListOf(AView)) list->selectAll();
}

TLinksView TfLinks::GetViewFromPage(int APageIndex) {
  if (APageIndex < 0 || APageIndex >= PageCount) return nullptr;
  return Lists[APageIndex];
}

void TfLinks::SetMenuItemStatus(TLinksView AView) {
  QListWidget* list = ListOf(AView);
  const bool any = list && list->count() > 0;
  pmCopyAll->setEnabled(any);
  // Testing "any" first also keeps a null list from being used.
  pmCopy->setEnabled(any && !list->selectedItems().isEmpty());
}
