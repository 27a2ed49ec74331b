/*
 * Builds the share window's controls in code, places them by pixel arithmetic and passes clicks,
 * typing and closing to the controller. The controller calls back through the IFileShareForm
 * methods to fill the pages with texts, links and the preview. The layout rests on FPage,
 * FTabsMade and whether iPreview and bClose are hidden. SetTranslation has to come before
 * SetControls, which measures the captions, and before the link setters, because it empties their
 * fields. A page change ends in ApplyHeight, which fits the window to the page.
 */
#include "windows/uFileShareForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "platform/Stream.h"
#include "records/uMyItem.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uWindowKit.h"

namespace {

constexpr int kPreviewSize = 103;
constexpr int kPreviewLeft = 25, kPreviewTop = 30;
constexpr int kTabBarHeight = 26;

// One past the last pixel row, unlike QRect::bottom(): y 20 with height 16 gives 36, not 35, so
// gaps can be added directly.
int Bottom(const QWidget* w) { return w->y() + w->height(); }

QLabel* Label(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}

QLineEdit* Edit(QWidget* parent, const char* name, bool readOnly) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(readOnly);
  return e;
}

// Auto-exclusive buttons group by parent, so the tabs must all be children of the form itself.
QPushButton* TabButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(name);
  b->setCheckable(true);
  b->setAutoExclusive(true);
  return b;
}

}  // namespace

TFileShareForm::TFileShareForm(QWidget* parent) : QWidget(parent) {
  setObjectName("FileShareForm");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  try {
    lFileName = Label(this, "lFileName");
    bLinks = TabButton(this, "bLinks");
    bSend = TabButton(this, "bSend");
    bMoreOptions = TabButton(this, "bMoreOptions");
    pLinks = new QWidget(this);
    pSend = new QWidget(this);
    pMoreOptions = new QWidget(this);
    iPreview = Label(pLinks, "iPreview");
    iPreview->setGeometry(kPreviewLeft, kPreviewTop, kPreviewSize, kPreviewSize);
    iPreview->setAlignment(Qt::AlignCenter);
    iPreview->hide();
    lDownloadLink = Label(pLinks, "lDownloadLink");
    eDownloadLink = Edit(pLinks, "eDownloadLink", true);
    lDirectLink = Label(pLinks, "lDirectLink");
    eDirectLink = Edit(pLinks, "eDirectLink", true);
    lUpgradePremium = Label(pLinks, "lUpgradePremium");
    lUpgradePremium->setCursor(Qt::PointingHandCursor);
    lUpgradePremium->installEventFilter(this);
    lAddPeople = Label(pSend, "lAddPeople");
    eAddPeople = Edit(pSend, "eAddPeople", false);
    eAddPeople->installEventFilter(this);
    lAddMessage = Label(pSend, "lAddMessage");
    mAddMessage = new QTextEdit(pSend);
    mAddMessage->setObjectName("mAddMessage");
    mAddMessage->setAcceptRichText(false);
    mAddMessage->installEventFilter(this);
    lHTML = Label(pMoreOptions, "lHTML");
    eHTML = Edit(pMoreOptions, "eHTML", true);
    lForum = Label(pMoreOptions, "lForum");
    eForum = Edit(pMoreOptions, "eForum", true);
    bClose = new QPushButton(this);
    bClose->setObjectName("bClose");
    bClose->resize(80, 21);
    bClose->hide();
    for (QLineEdit* e : {eDownloadLink, eDirectLink, eHTML, eForum}) e->installEventFilter(this);
    Busy = new TBusyOverlay(this);

    TGUI* gui = GUIOrNull();
    FController = gui ? gui->FileShare() : std::make_unique<TFileShareController>();
    // Runs before FMessages exists, so GetHandle returns 0 if it is called from here.
    FController->OnFormCreate(this);
    FMessages = std::make_unique<TWindowMessages>([this] { SetTranslation(); });

    const QPushButton* tabs[] = {bLinks, bSend, bMoreOptions};
    // setChecked does not send clicked, so SelectPage can set the tabs without being called again.
    for (int i = 0; i < 3; ++i) connect(tabs[i], &QPushButton::clicked, this, [this, i] { SelectPage(i); });
    connect(bClose, &QPushButton::clicked, this, [this] { FController->bCloseClick(); });
    // The hint is held in the field as real text, so it is filtered out here, or putting it in
    // would count as typing. Emptying the field does not hide the button again.
    connect(eAddPeople, &QLineEdit::textChanged, this, [this](const QString& t) {
      if (!t.isEmpty() && t != Q(Translation()->FolderPropertiesForm.enterEmail)) ShowSaveBtn(true);
    });
    connect(mAddMessage, &QTextEdit::textChanged, this, [this] {
      const QString t = mAddMessage->toPlainText();
      if (!t.isEmpty() && t != Q(MessageHint())) ShowSaveBtn(true);
    });
    SetFonts();
  } catch (...) {
    TLog::AddCurrentException("TFileShareForm.FormCreate");
  }
}

TFileShareForm::~TFileShareForm() {
  try {
    // The messages go first because their callback works on this form. The controls still exist at
    // this point: Qt deletes them later, in the base destructor.
    FMessages.reset();
    FController.reset();
  } catch (...) {
    TLog::AddCurrentException("TFileShareForm.FormDestroy");
  }
}

TFileShareForm* TFileShareForm::Open(std::unique_ptr<TMyItem> item) {
  auto* w = new TFileShareForm();
  w->setObjectName(QString());
  w->Show(AllFileTabs, efpLinks, std::move(item));
  CentreOnScreen(w);
  return w;
}

void TFileShareForm::Show(SFilePropertiesTab ShownTab, eFilePropertiesTab CurrentTab,
                          std::unique_ptr<TMyItem> FileItem) {
  // Copied before the move empties FileItem, and before the controller can ask for captions that
  // contain the name. A null item gives an empty name.
  FFileName = FileItem ? FileItem->name : std::string();
  FController->Show(ShownTab, CurrentTab, std::move(FileItem));
}

void TFileShareForm::closeEvent(QCloseEvent* event) {
  // The controller is told while the form is still whole; WA_DeleteOnClose deletes it afterwards.
  FController->OnFormClose();
  QWidget::closeEvent(event);
}

bool TFileShareForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  const std::string peopleHint = Translation()->FolderPropertiesForm.enterEmail;
  if (watched == lUpgradePremium) {
    if (t == QEvent::MouseButtonRelease) FController->lPremiumClick();
    if (t == QEvent::Enter || t == QEvent::Leave) {
      QFont f = lUpgradePremium->font();
      f.setUnderline(t == QEvent::Enter);
      lUpgradePremium->setFont(f);
    }
  } else if (watched == eAddPeople) {
    if (t == QEvent::FocusIn) TLayout::TextFieldEnter(eAddPeople, peopleHint);
    else if (t == QEvent::FocusOut) TLayout::TextFieldLeave(eAddPeople, peopleHint);
  } else if (watched == mAddMessage) {
    if (t == QEvent::FocusIn) TLayout::TextFieldEnter(mAddMessage, MessageHint());
    else if (t == QEvent::FocusOut) TLayout::TextFieldLeave(mAddMessage, MessageHint());
  } else if (t == QEvent::MouseButtonRelease) {
    // Reached by the read-only link and code fields, where a click selects the whole text.
    // eAddPeople is taken by an earlier branch, so clicking there keeps the user's own selection.
    if (auto* e = qobject_cast<QLineEdit*>(watched)) e->selectAll();
  }
  return QWidget::eventFilter(watched, event);
}

std::string TFileShareForm::MessageHint() const {
  return FormatText(Translation()->FilePropertiesForm.customizeMessage, {FFileName});
}

// ---- texts, fonts and layout

void TFileShareForm::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  // The general font goes to every child first; the two special labels follow, or this loop would
  // overwrite them.
  for (QWidget* w : findChildren<QWidget*>()) ApplyFont(w, fonts->GetControlFont(), 0xFF000000);
  ApplyFont(lFileName, fonts->GetHeaderFont(), 0xFF000000);
  ApplyFont(lUpgradePremium, fonts->GetTextFont(), 0xFF0000FF);
}

void TFileShareForm::SetTranslation() {
  try {
    auto tr = Translation();
    const auto& f = tr->FilePropertiesForm;
    setWindowTitle(Q(f.captionShare));
    TLayout::SetCaption(lDownloadLink, f.DownloadLink + ":");
    TLayout::SetCaption(lDirectLink, f.DirectLink + ":");
    TLayout::SetCaption(lAddPeople, f.addPeople + ":");
    TLayout::SetCaption(lAddMessage, f.addCustomMessage + ":");
    TLayout::SetCaption(lHTML, f.HTMLcode + ":");
    TLayout::SetCaption(lForum, f.forumCode + ":");
    // A hint left over from another language would no longer match the comparisons and would pass
    // for typed text, so the fields are emptied first. The links go too and must be set again
    // after this call.
    for (QLineEdit* e : {eDownloadLink, eDirectLink, eAddPeople, eHTML, eForum}) e->clear();
    mAddMessage->clear();
    TLayout::SetCaption(lUpgradePremium, tr->STaskPropertiesForm.buyPremium);
    TLayout::TextFieldLeave(eAddPeople, tr->FolderPropertiesForm.enterEmail);
    TLayout::TextFieldLeave(mAddMessage, MessageHint());
    bClose->setText(Q(tr->Common.Save));
    bLinks->setText(Q(f.links));
    bSend->setText(Q(f.send));
    bMoreOptions->setText(Q(f.moreOptions));
    // New captions change the label widths, so pages that are already laid out are measured again.
    if (FTabsMade) LayoutPages();
  } catch (...) {
    TLog::AddCurrentException("TFileShareForm.SetTranslation");
  }
}

void TFileShareForm::SetControls() {
  try {
    lFileName->move(20, 20);
    TLayout::SetLongCaption(lFileName, FormatText(Translation()->FilePropertiesForm.shareFile, {FFileName}),
                            ClientWidth - lFileName->x() - 20);
    // The tab bar: three buttons of equal height over the pages.
    int x = 20;
    const int top = Bottom(lFileName) + 10;
    for (QPushButton* b : {bLinks, bSend, bMoreOptions}) {
      b->adjustSize();
      b->setGeometry(x, top, std::max(b->width(), 100), kTabBarHeight);
      x += b->width();
    }
    // Centres the row of tabs. Three tabs of 100 end at x 320, so the shift is (565 - 320 - 20) /
    // 2 = 112 and the first tab lands at 132.
    const int shift = (ClientWidth - x - 20) / 2;
    for (QPushButton* b : {bLinks, bSend, bMoreOptions}) b->move(b->x() + shift, b->y());
    // 44 below the file name: a gap of 10, the tab bar's 26 and 8 more. The height is provisional
    // until LayoutPages sets it.
    pLinks->setGeometry(20, Bottom(lFileName) + 30 + 14, PageWidth, pLinks->height());
    for (QWidget* p : {pSend, pMoreOptions}) p->setGeometry(pLinks->x(), pLinks->y(), PageWidth, p->height());
    eAddPeople->setAttribute(Qt::WA_SetPalette, false);
    iPreview->hide();
    LayoutPages();
    FTabsMade = true;
    bClose->hide();
    // Does nothing while no page has been selected; SelectPage then sizes the window.
    ApplyHeight();
    Busy->setGeometry(rect());
  } catch (...) {
    TLog::AddCurrentException("TFileShareForm.SetControls");
  }
}

// Works from measured label sizes, so fonts and captions must be set first. The link fields are
// placed at full width and narrowed again if the preview is showing, which lets the method be
// repeated.
void TFileShareForm::LayoutPages() {
  // Links, laid out while the preview is hidden.
  lDownloadLink->move(20, 32);
  const int fieldW = PageWidth - 40;
  eDownloadLink->setGeometry(20, Bottom(lDownloadLink) + 7, fieldW, eDownloadLink->sizeHint().height());
  lDirectLink->move(20, Bottom(eDownloadLink) + 14);
  eDirectLink->setGeometry(20, Bottom(lDirectLink) + 7, fieldW, eDownloadLink->height());
  // Right-aligned to the field's end, which is x 505 in both layouts: 20 + 485 without the
  // preview, 148 + 357 with it. PlaceLinkFields therefore need not move it.
  lUpgradePremium->move(eDirectLink->x() + eDirectLink->width() - lUpgradePremium->width(),
                        lDirectLink->y() + (lDirectLink->height() - lUpgradePremium->height()) / 2);
  pLinks->resize(PageWidth, Bottom(eDirectLink) + 20);
  if (!iPreview->isHidden()) PlaceLinkFields(kPreviewSize + kPreviewLeft + 20);

  // Send.
  pSend->resize(PageWidth, 172);
  // The fields start at 30 % of the page, rounded to 158, or further right if a label needs it. A
  // widest label of 100 gives column 158 and width 525 - 158 - 58 = 309; one of 150 gives 170 and
  // 335.
  const int sendWider = std::max(lAddPeople->width(), lAddMessage->width());
  const int sendCol = std::max(static_cast<int>(std::lround(PageWidth * 0.3)), sendWider + 20);
  const int sendW = PageWidth - sendCol - (sendCol - sendWider);
  eAddPeople->setGeometry(sendCol, 32, sendW, eAddPeople->sizeHint().height());
  TLayout::SetPositionX(lAddPeople, eAddPeople, -10, true);
  // Takes what is left of the page's 172 above a margin of 20: if the field above ends at 53, this
  // one starts at 67 and is 85 high.
  mAddMessage->setGeometry(sendCol, Bottom(eAddPeople) + 14, sendW, 172 - 20 - (Bottom(eAddPeople) + 14));
  lAddMessage->move(mAddMessage->x() - 10 - lAddMessage->width(), mAddMessage->y());

  // More Options.
  const int moreWider = std::max(lHTML->width(), lForum->width());
  // The same column rule, measured on this page's own labels, so its fields need not line up with
  // those on Send.
  const int moreCol = std::max(static_cast<int>(std::lround(PageWidth * 0.3)), moreWider + 20);
  const int moreW = PageWidth - moreCol - (moreCol - moreWider);
  eHTML->setGeometry(moreCol, 32, moreW, eHTML->sizeHint().height());
  TLayout::SetPositionX(lHTML, eHTML, -10, true);
  eForum->setGeometry(moreCol, Bottom(eHTML) + 14, moreW, eHTML->height());
  TLayout::SetPositionX(lForum, eForum, -10, true);
  pMoreOptions->resize(PageWidth, Bottom(eForum) + 20);
}

void TFileShareForm::PlaceLinkFields(int left) {
  for (auto [field, label] : {std::pair<QLineEdit*, QLabel*>{eDownloadLink, lDownloadLink}, {eDirectLink, lDirectLink}}) {
    field->setGeometry(left, field->y(), PageWidth - left - 20, field->height());
    label->move(left, label->y());
  }
}

void TFileShareForm::ApplyHeight() {
  if (FPage < 0 || FPage > 2) return;
  const QWidget* pages[] = {pLinks, pSend, pMoreOptions};
  int h = pages[FPage]->height() + pLinks->y() + 20;
  // isHidden() is used because isVisible() is false for every control until the window itself is
  // shown. A page of 172 at y 80 gives h = 272; the button's 21 + 20 makes it 313, with the button
  // at y 272.
  if (!bClose->isHidden()) h += bClose->height() + 20;
  setFixedSize(ClientWidth, h);
  Busy->setGeometry(rect());
  if (!bClose->isHidden()) bClose->move(ClientWidth - bClose->width() - 20, h - bClose->height() - 20);
}

void TFileShareForm::SelectPage(int index) {
  if (index < 0 || index > 2) return;
  FPage = index;
  QWidget* pages[] = {pLinks, pSend, pMoreOptions};
  QPushButton* tabs[] = {bLinks, bSend, bMoreOptions};
  for (int i = 0; i < 3; ++i) {
    pages[i]->setVisible(i == index);
    tabs[i]->setChecked(i == index);
  }
  // Called after the switch and before the height is fitted, so that a save button shown by the
  // controller meanwhile is counted. It runs even if the page was already current.
  FController->OnChangePage(index);
  ApplyHeight();
}

void TFileShareForm::SetTabs(SFilePropertiesTab ShownTab, eFilePropertiesTab CurrentTab) {
  bLinks->setEnabled(ShownTab & FileTabBit(efpLinks));
  bSend->setEnabled(ShownTab & FileTabBit(efpSend));
  bMoreOptions->setEnabled(ShownTab & FileTabBit(efpOther));
  // The enum value doubles as the page index. If the wanted tab is not among those shown, Links
  // opens instead and is enabled even when the set leaves it out.
  if (ShownTab & FileTabBit(CurrentTab)) {
    SelectPage(CurrentTab);
  } else {
    bLinks->setEnabled(true);
    SelectPage(efpLinks);
  }
}

void TFileShareForm::Processing(bool InProcess) {
  try {
    Busy->SetBusy(InProcess);
    if (InProcess) Busy->raise();
    // Mouse clicks are blocked without disabling the tabs, so the enabled states chosen by SetTabs
    // survive.
    for (QPushButton* b : {bLinks, bSend, bMoreOptions}) b->setAttribute(Qt::WA_TransparentForMouseEvents, InProcess);
  } catch (...) {
    TLog::AddCurrentException("TFileShareForm.Processing");
  }
}

std::string TFileShareForm::GetBtnCloseCaption() {
  auto tr = Translation();
  return bClose->isHidden() ? tr->Common.Close : tr->Common.Save;
}

std::string TFileShareForm::GetMessageText() {
  const std::string text = S(mAddMessage->toPlainText());
  // Trimming serves the test alone: a message of blanks gives the hint as the default message,
  // while other text is returned with its spaces.
  return S(Q(text).trimmed()).empty() ? MessageHint() : text;
}

std::string TFileShareForm::GetAddPeopleText() {
  const QString t = eAddPeople->text();
  // Unlike in the message, the hint here means no entry and becomes an empty string.
  return t == Q(Translation()->FolderPropertiesForm.enterEmail) ? std::string() : S(t);
}

void TFileShareForm::SetDownloadLinkText(const std::string& s) {
  eDownloadLink->setText(Q(s));
  // Setting the text leaves the cursor at the end; moving it back shows the start of a long link.
  eDownloadLink->setCursorPosition(0);
}
void TFileShareForm::SetDirectLinkText(const std::string& s) {
  eDirectLink->setText(Q(s));
  eDirectLink->setCursorPosition(0);
}
void TFileShareForm::SetHTMLText(const std::string& s) {
  eHTML->setText(Q(s));
  eHTML->setCursorPosition(0);
}
void TFileShareForm::SetForumText(const std::string& s) {
  eForum->setText(Q(s));
  eForum->setCursorPosition(0);
}
void TFileShareForm::SetDirectLinkEnabled(bool v) { eDirectLink->setEnabled(v); }
void TFileShareForm::SetPremiumVisible(bool v) { lUpgradePremium->setVisible(v); }
intptr_t TFileShareForm::GetHandle() { return FMessages ? static_cast<intptr_t>(FMessages->Handle()) : 0; }

void TFileShareForm::AlignLinks() {
  // The hidden flag makes repeated calls harmless. The first one moves the fields from x 20 to 103
  // + 25 + 20 = 148, clear of the picture.
  if (!iPreview->isHidden()) return;
  iPreview->show();
  PlaceLinkFields(kPreviewSize + kPreviewLeft + 20);
}

void TFileShareForm::ShowSaveBtn(bool v) {
  // Before SetControls has run there is no layout to fit the button into.
  if (!FTabsMade) return;
  bClose->setVisible(v);
  ApplyHeight();
}

void TFileShareForm::SetPreviewFromStream(platform::TMemoryStream& stream, std::string& error) {
  error.clear();
  try {
    QPixmap picture;
    const auto& data = stream.Data();
    // Unreadable data ends in the catch below, so the caller learns of it from error, and the
    // label keeps its former picture.
    if (!picture.loadFromData(data.data(), static_cast<uint>(data.size())))
      throw std::runtime_error("The preview picture cannot be read");
    // Fits the square with the proportions kept: 1030 by 800 becomes 103 by 80. AlignLinks makes
    // the label visible.
    iPreview->setPixmap(picture.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } catch (const std::exception& e) {
    error = e.what();
  }
}

void TFileShareForm::BringToFront() {
  raise();
  activateWindow();
}
