// The preference pages of the main window: General (General, Sync,
// Language), Account (Account, Advanced, Status), Bandwidth, Proxy, Mobile
// apps and About; the used-space bar; the window's height that follows the
// page shown. The controls are the preference controller's view; their
// events go to it, the account and page commands to the main controller.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolBar>

#include <cmath>
#include <cstdio>

#include "controllers/uInterfaceController.h"
#include "desktop/uMacRegistry.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "model/uLanguageOptions.h"
#include "model/uUserOptions.h"
#include "service/uDesktop.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "windows/uLayout.h"
#include "windows/uMainForm.h"
#include "windows/uMainFormParts.h"
#include "windows/uMacTrayPopupMenu.h"
#include "windows/uZTabViewMan.h"
#include "windows/qt/uFontsQt.h"
#include "controllers/uTrayMenuItems.h"

namespace {

// The strings of the model, the translation and the controller are std::string, taken here as
// UTF-8; the way back is toStdString, which also gives UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kMargin = 20;     // a sub-page's left and top inside its page
constexpr int kFirstLine = 32;  // the first line inside a sub-page
// These numbers serve as positions in tcMain, in the toolbar's action list and in the switch of
// GetBottomPoint. The order of pages must be the same in all three places.
constexpr int kGeneral = 0, kAccount = 1, kBandwidth = 2, kProxy = 3, kMobile = 4, kAbout = 5;

// The object name is more than a label here: SetFonts looks controls up by it, and the style
// sheets of pAccountInfo and pFolderLocation select by it. The parent owns the new widget.
QWidget* Panel(const char* name, QWidget* parent) {
  auto* p = new QWidget(parent);
  p->setObjectName(name);
  return p;
}

// The weight comes from a style sheet, so the label is bold even when SetFonts finds no font set
// to apply.
QLabel* Bold(const char* name, QWidget* parent) {
  QLabel* l = Plain(name, parent);
  l->setStyleSheet("font-weight: bold;");
  return l;
}

// The size is only a start; LayoutPages stretches the line over the panel and keeps the height of
// 2.
QFrame* Bevel(const char* name, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setFrameShape(QFrame::HLine);
  f->setFrameShadow(QFrame::Sunken);
  f->resize(100, 2);
  return f;
}

// A phone drawn in outline, with the platform's mark on its screen.
QPixmap PhonePicture(bool apple) {
  QPixmap pm(56, 96);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x44, 0x44, 0x44), 2));
  p.setBrush(QColor(0xf4, 0xf4, 0xf4));
  p.drawRoundedRect(QRectF(3, 2, 50, 92), 8, 8);
  // The flag changes nothing but the colour of the screen: a light blue for true, a light green
  // for false.
  p.setBrush(apple ? QColor(0x9a, 0xb8, 0xe0) : QColor(0xa4, 0xd0, 0x8a));
  // Without the pen the screen fills exactly its 40 by 66 rectangle; the outline pen set above
  // would add a border of its own.
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(8, 12, 40, 66));
  p.setBrush(QColor(0x44, 0x44, 0x44));
  p.drawEllipse(QPointF(28, 86), 3.5, 3.5);
  return pm;
}

// The program's picture: a cloud over a folder.
QPixmap AboutPicture() {
  QPixmap pm(96, 72);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath cloud;
  // The ellipses overlap. With the path's default odd-even rule the overlaps would come out as
  // holes; with the winding rule, simplified() joins the parts into one silhouette.
  cloud.setFillRule(Qt::WindingFill);
  cloud.addEllipse(QRectF(8, 24, 40, 36));
  cloud.addEllipse(QRectF(28, 8, 44, 44));
  cloud.addEllipse(QRectF(52, 24, 38, 36));
  // The rectangle closes the gap between the two outer ellipses and gives the cloud a flat base:
  // it ends at y 60, where both of them end too (24 + 36).
  cloud.addRect(QRectF(26, 40, 46, 20));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3b, 0x7d, 0xd8));
  p.drawPath(cloud.simplified());
  // An arrow up: the files go to the service.
  p.setBrush(Qt::white);
  QPolygonF arrow;
  // The points run clockwise from the tip at (48, 22): a head 24 wide at y 36, then a shaft 10
  // wide, from x 43 to 53, down to y 50.
  arrow << QPointF(48, 22) << QPointF(60, 36) << QPointF(53, 36) << QPointF(53, 50) << QPointF(43, 50)
        << QPointF(43, 36) << QPointF(36, 36);
  p.drawPolygon(arrow);
  return pm;
}

// Used when the controller writes a value into the view. Without the blocker, toggled would go
// straight back to the controller as if the user had clicked. The blocker restores the former
// signal state when it leaves scope.
void SetCheck(QAbstractButton* b, bool v) {
  QSignalBlocker block(b);
  b->setChecked(v);
}

void SetText(QLineEdit* e, const std::string& v) {
  QSignalBlocker block(e);
  e->setText(Q(v));
}

// Text that is no whole number in the range of int, such as "" or "12a", leaves the old value in
// the box. A number outside the box's own range is brought to the nearest end by setValue. Signals
// are blocked, so loading a value does not count as an edit.
void SetSpin(QSpinBox* e, const std::string& v) {
  QSignalBlocker block(e);
  bool ok = false;
  const int n = QString::fromStdString(v).toInt(&ok);
  if (ok) e->setValue(n);
}

}  // namespace

// PrefsOverride wins over the main controller's own preference controller. The result is null when
// there is neither, so callers have to test it, as the event closures and cLanguageChange do.
TPreferencesController* TMainForm::Prefs() const {
  if (PrefsOverride) return PrefsOverride;
  return Controller ? Controller->Preferences.get() : nullptr;
}

int TMainForm::CurrentPage() const { return tcMain->currentIndex(); }

// Builds the controls and wires their events, once. tcMain with its six pages, FSpaceRow and the
// OK, Cancel and Apply buttons must exist already. Most controls leave here without text or place:
// PagesTranslation gives the captions, SetFonts the fonts, and LayoutPages the positions, which
// depend on both.
void TMainForm::MakePages() {
  // Turns a controller method into a slot. Prefs() is asked when the event comes, not when the
  // connection is made, so a controller that is set or replaced later still gets the events; with
  // none, the event is dropped. The arguments of the signal are ignored.
  auto prefs = [this](void (TPreferencesController::*event)()) {
    return [this, event] {
      if (TPreferencesController* p = Prefs()) (p->*event)();
    };
  };
  // The same for the main controller's commands. PrefsOverride has no effect on these.
  auto main = [this](void (TMainController::*event)()) {
    return [this, event] {
      if (Controller) (Controller->*event)();
    };
  };

  // ---- General
  QWidget* page = tcMain->widget(kGeneral);
  // The three sub-pages lie on the same rectangle of the page. Their order in the TZTabViewMan
  // call below is the index used by SetCaption and by GetBottomPoint.
  pGeneralGeneral = Panel("pGeneralGeneral", page);
  pGeneralSync = Panel("pGeneralSync", page);
  pGeneralLang = Panel("pGeneralLang", page);
  cbShowBalloonHint = new QCheckBox(pGeneralGeneral);
  cbShowBalloonHint->setObjectName("cbShowBalloonHint");
  cbRunOnWinStartUp = new QCheckBox(pGeneralGeneral);
  cbRunOnWinStartUp->setObjectName("cbRunOnWinStartUp");
  cbOpenFolderOnStartup = new QCheckBox(pGeneralGeneral);
  cbOpenFolderOnStartup->setObjectName("cbOpenFolderOnStartup");
  cbUseSSL = new QCheckBox(pGeneralGeneral);
  cbUseSSL->setObjectName("cbUseSSL");
  cbHandleScreenshots = new QCheckBox(pGeneralGeneral);
  cbHandleScreenshots->setObjectName("cbHandleScreenshots");
  for (QCheckBox* b : {cbShowBalloonHint, cbRunOnWinStartUp, cbOpenFolderOnStartup})
    connect(b, &QCheckBox::toggled, this, prefs(&TPreferencesController::OnAnyChange));
  // These two boxes have handlers of their own, while the three above just report that something
  // has changed.
  connect(cbUseSSL, &QCheckBox::toggled, this, prefs(&TPreferencesController::OnUseSSLClick));
  connect(cbHandleScreenshots, &QCheckBox::toggled, this, prefs(&TPreferencesController::OnHandleScreenshotsClick));

  lSync = Bold("lSync", pGeneralSync);
  lWhendeleted = Plain("lWhendeleted", pGeneralSync);
  cWhendeleted = new QComboBox(pGeneralSync);
  cWhendeleted->setObjectName("cWhendeleted");
  // The signal also comes when the list is cleared, filled or set by code, which is why
  // PagesTranslation and SetDeleteOnServerIndex block it while they work.
  connect(cWhendeleted, &QComboBox::currentIndexChanged, this, prefs(&TPreferencesController::OnAnyChange));

  lLanguage = Plain("lLanguage", pGeneralLang);
  cLanguage = new QComboBox(pGeneralLang);
  cLanguage->setObjectName("cLanguage");
  connect(cLanguage, &QComboBox::currentIndexChanged, this, [this] { cLanguageChange(); });

  // The tab buttons are locals, since the page owns them and SetFonts finds them by name. bLang
  // alone is a member, because FindLangs and SetCurrLangInCB hide it when there is no language to
  // choose.
  auto* bGeneral = new QPushButton(page);
  bGeneral->setObjectName("bGeneral");
  auto* bSync = new QPushButton(page);
  bSync->setObjectName("bSync");
  bLang = new QPushButton(page);
  bLang->setObjectName("bLang");
  // A first size only: LayoutPages sets the width from the page, and GetBottomPoint sets the
  // height from the content of the chosen sub-page.
  for (QWidget* p : {pGeneralGeneral, pGeneralSync, pGeneralLang}) p->setGeometry(kMargin, kMargin, 560, 200);
  GeneralTabs = new TZTabViewMan({pGeneralGeneral, pGeneralSync, pGeneralLang}, {}, {bGeneral, bSync, bLang},
                                 nullptr, false, false);
  // Made without a parent widget, the tab manager is put under the form here, so that it is
  // deleted with the form.
  GeneralTabs->setParent(this);
  // Sub-pages differ in height, so the window follows each change. The page measured is the one
  // now shown, which need not be General when the sub-page is changed by code.
  GeneralTabs->ItemChanged = [this](int) { SetFormHeight(CurrentPage()); };

  // ---- Account
  page = tcMain->widget(kAccount);
  pAccountAccount = Panel("pAccountAccount", page);
  pAccountAdvanced = Panel("pAccountAdvanced", page);
  pAccountStatus = Panel("pAccountStatus", page);
  pAccountInfo = Panel("pAccountInfo", pAccountAccount);
  // A plain QWidget needs this attribute for Qt to paint the background and border of the style
  // sheet below.
  pAccountInfo->setAttribute(Qt::WA_StyledBackground);
  // The selector by name keeps the border and the white ground on the box itself; a rule without
  // it would be inherited by the labels and the button inside.
  pAccountInfo->setStyleSheet("#pAccountInfo { background: #ffffff; border: 1px solid #d6d6d6; border-radius: 4px; }");
  // Stays hidden until SetAccountInfo brings a name. GetBottomPoint reads this state to find the
  // lowest control of the Account sub-page.
  pAccountInfo->hide();
  lName = Bold("lName", pAccountInfo);
  lComputerName = Bold("lComputerName", pAccountInfo);
  lLastLogin = Bold("lLastLogin", pAccountInfo);
  lExpirationDate = Bold("lExpirationDate", pAccountInfo);
  lAccountType = Bold("lAccountType", pAccountInfo);
  lNameValue = Plain("lNameValue", pAccountInfo);
  lComputerNameValue = Plain("lComputerNameValue", pAccountInfo);
  lLastLoginValue = Plain("lLastLoginValue", pAccountInfo);
  lExpirationDateValue = Plain("lExpirationDateValue", pAccountInfo);
  lAccountTypeValue = Plain("lAccountTypeValue", pAccountInfo);
  for (QLabel* l : {lNameValue, lComputerNameValue, lLastLoginValue, lExpirationDateValue, lAccountTypeValue})
    SetColor(l, 0xFF707070);
  wlChangePassword = new QPushButton(pAccountInfo);
  wlChangePassword->setObjectName("wlChangePassword");
  connect(wlChangePassword, &QPushButton::clicked, this, prefs(&TPreferencesController::OnChangePasswordClick));

  pFolderLocation = Panel("pFolderLocation", pAccountAdvanced);
  pFolderLocation->setAttribute(Qt::WA_StyledBackground);
  pFolderLocation->setStyleSheet("#pFolderLocation { background: #ffffff; border: 1px solid #c9c9c9; border-radius: 3px; }");
  // The width is provisional; LayoutPages gives the field the room that the Change button leaves.
  pFolderLocation->resize(300, 24);
  bChange = new QPushButton(pAccountAdvanced);
  bChange->setObjectName("bChange");
  connect(bChange, &QPushButton::clicked, this, main(&TMainController::OnChangeClick));
  BevelAdv1 = Bevel("BevelAdv1", pAccountAdvanced);
  lSelectFoldersCaption = Bold("lSelectFoldersCaption", pAccountAdvanced);
  lSelectFolders = Plain("lSelectFolders", pAccountAdvanced);
  SetColor(lSelectFolders, 0xFF707070);
  bSelectFolders = new QPushButton(pAccountAdvanced);
  bSelectFolders->setObjectName("bSelectFolders");
  connect(bSelectFolders, &QPushButton::clicked, this, prefs(&TPreferencesController::OnSelectFoldersClick));
  BevelAdv2 = Bevel("BevelAdv2", pAccountAdvanced);
  lRecycle = Bold("lRecycle", pAccountAdvanced);
  lRecycleDesc = Plain("lRecycleDesc", pAccountAdvanced);
  SetColor(lRecycleDesc, 0xFF707070);
  bOpenRecycle = new QPushButton(pAccountAdvanced);
  bOpenRecycle->setObjectName("bOpenRecycle");
  connect(bOpenRecycle, &QPushButton::clicked, this, main(&TMainController::OnOpenRecycleClick));

  auto* bAccount = new QPushButton(page);
  bAccount->setObjectName("bAccount");
  auto* bAdvanced = new QPushButton(page);
  bAdvanced->setObjectName("bAdvanced");
  auto* bStatus = new QPushButton(page);
  bStatus->setObjectName("bStatus");
  for (QWidget* p : {pAccountAccount, pAccountAdvanced, pAccountStatus}) p->setGeometry(kMargin, kMargin, 560, 200);
  AccountTabs = new TZTabViewMan({pAccountAccount, pAccountAdvanced, pAccountStatus}, {},
                                 {bAccount, bAdvanced, bStatus}, nullptr, false, false);
  AccountTabs->setParent(this);
  AccountTabs->ItemChanged = [this](int) { SetFormHeight(CurrentPage()); };

  // ---- Bandwidth
  page = tcMain->widget(kBandwidth);
  lUpload = Bold("lUpload", page);
  lDownload = Bold("lDownload", page);
  cbULimitSpeedOff = new QRadioButton(page);
  cbULimitSpeedOff->setObjectName("cbULimitSpeedOff");
  cbULimitSpeedOn = new QRadioButton(page);
  cbULimitSpeedOn->setObjectName("cbULimitSpeedOn");
  // The four radio buttons share one parent, and Qt would treat them as a single exclusive set.
  // The two groups split them, so that upload and download each keep a choice of their own.
  auto* uploadGroup = new QButtonGroup(page);
  uploadGroup->addButton(cbULimitSpeedOff);
  uploadGroup->addButton(cbULimitSpeedOn);
  cbDLimitSpeedOff = new QRadioButton(page);
  cbDLimitSpeedOff->setObjectName("cbDLimitSpeedOff");
  cbDLimitSpeedOn = new QRadioButton(page);
  cbDLimitSpeedOn->setObjectName("cbDLimitSpeedOn");
  auto* downloadGroup = new QButtonGroup(page);
  downloadGroup->addButton(cbDLimitSpeedOff);
  downloadGroup->addButton(cbDLimitSpeedOn);
  // Both defaults are set before the connections below are made, so they raise no event.
  cbULimitSpeedOff->setChecked(true);
  cbDLimitSpeedOff->setChecked(true);
  // Listening to one button of the pair is enough: its toggled signal comes both when it is
  // switched on and when the other button switches it off. Connecting both would report each
  // change twice.
  connect(cbULimitSpeedOn, &QRadioButton::toggled, this, prefs(&TPreferencesController::OnUToLimitSpeedClick));
  connect(cbDLimitSpeedOn, &QRadioButton::toggled, this, prefs(&TPreferencesController::OnDToLimitSpeedClick));
  eUMaxSpeed = new QSpinBox(page);
  eUMaxSpeed->setObjectName("eUMaxSpeed");
  eDMaxSpeed = new QSpinBox(page);
  eDMaxSpeed->setObjectName("eDMaxSpeed");
  // One click on the arrows changes the download limit by 16, from 100 to 116 for example; the
  // upload box keeps Qt's step of 1.
  eDMaxSpeed->setSingleStep(16);
  for (QSpinBox* e : {eUMaxSpeed, eDMaxSpeed}) {
    // Wide enough a range that the controller's check, not the box, says
    // what is allowed.
    e->setRange(0, 9999999);
    e->resize(90, 24);
    // textChanged follows the typing itself. Text that ParseInt does not accept raises no change
    // event; the parsed number is not used here, since the controller reads the text through
    // GetUploadSpeed and GetDownloadSpeed.
    connect(e, &QSpinBox::textChanged, this, [this](const QString& text) {
      int64_t v = 0;
      if (TPreferencesController::ParseInt(text.toStdString(), v))
        if (TPreferencesController* p = Prefs()) p->OnAnyChange();
    });
  }
  lUMaxSpeed = Plain("lUMaxSpeed", page);
  lDMaxSpeed = Plain("lDMaxSpeed", page);

  // ---- Proxy
  page = tcMain->widget(kProxy);
  lProxySettings = Plain("lProxySettings", page);
  rbNoProxy = new QRadioButton(page);
  rbNoProxy->setObjectName("rbNoProxy");
  rbManualProxy = new QRadioButton(page);
  rbManualProxy->setObjectName("rbManualProxy");
  rbNoProxy->setChecked(true);
  // As with the speed limits, one button of the pair reports both directions. The default above is
  // set before the connection and so stays silent.
  connect(rbManualProxy, &QRadioButton::toggled, this, prefs(&TPreferencesController::OnUseProxyClick));
  lProxyServer = Plain("lProxyServer", page);
  eProxyServer = new QLineEdit(page);
  eProxyServer->setObjectName("eProxyServer");
  eProxyServer->resize(200, 24);
  lProxyPort = Plain("lProxyPort", page);
  // The port has no worded label: the colon stands between server and port, and PagesTranslation
  // leaves it alone.
  lProxyPort->setText(":");
  eProxyPort = new QLineEdit(page);
  eProxyPort->setObjectName("eProxyPort");
  eProxyPort->resize(60, 24);
  cbAuthenticate = new QCheckBox(page);
  cbAuthenticate->setObjectName("cbAuthenticate");
  connect(cbAuthenticate, &QCheckBox::toggled, this, prefs(&TPreferencesController::OnAuthenticateClick));
  lProxyUser = Plain("lProxyUser", page);
  eProxyUser = new QLineEdit(page);
  eProxyUser->setObjectName("eProxyUser");
  lProxyPassword = Plain("lProxyPassword", page);
  eProxyPassword = new QLineEdit(page);
  eProxyPassword->setObjectName("eProxyPassword");
  // The password is never shown in the clear.
  eProxyPassword->setEchoMode(QLineEdit::Password);
  // 266 is the server field, the port field and two gaps of 3 (200 + 60 + 6). LayoutPages relies
  // on this when it works out the width of the proxy column.
  for (QLineEdit* e : {eProxyUser, eProxyPassword}) e->resize(266, 24);
  // textEdited comes from the user's typing only, not from setText, so filling the fields by code
  // does not look like a change.
  for (QLineEdit* e : {eProxyServer, eProxyPort, eProxyUser, eProxyPassword})
    connect(e, &QLineEdit::textEdited, this, prefs(&TPreferencesController::OnProxyChange));

  // ---- Mobile apps
  page = tcMain->widget(kMobile);
  lMobileTitle = Plain("lMobileTitle", page);
  ImageIPhone = Plain("ImageIPhone", page);
  ImageIPhone->setPixmap(PhonePicture(true));
  ImageIPhone->resize(56, 96);
  ImageAndroid = Plain("ImageAndroid", page);
  ImageAndroid->setPixmap(PhonePicture(false));
  ImageAndroid->resize(56, 96);
  lIPhone = Plain("lIPhone", page);
  // The two platform captions are fixed text; PagesTranslation does not replace them.
  lIPhone->setText("Brelvo for iPhone");
  lAndroid = Plain("lAndroid", page);
  lAndroid->setText("Brelvo for Android");
  for (QLabel* l : {lIPhone, lAndroid}) SetColor(l, 0xFF808080);
  bIPhone = new QPushButton(page);
  bIPhone->setObjectName("bIPhone");
  bAndroid = new QPushButton(page);
  bAndroid->setObjectName("bAndroid");
  // Both buttons lead to the same controller method; the argument tells them apart, 0 for iPhone
  // and 1 for Android.
  connect(bIPhone, &QPushButton::clicked, this, [this] {
    if (Controller) Controller->OnAppleClick(0);
  });
  connect(bAndroid, &QPushButton::clicked, this, [this] {
    if (Controller) Controller->OnAppleClick(1);
  });

  // ---- About
  page = tcMain->widget(kAbout);
  iAbout = Plain("iAbout", page);
  iAbout->setPixmap(AboutPicture());
  iAbout->resize(96, 72);
  lAboutVersion = Plain("lAboutVersion", page);
  SetColor(lAboutVersion, 0xFF808080);
  bCheckForUpdates = new QPushButton(page);
  bCheckForUpdates->setObjectName("bCheckForUpdates");
  connect(bCheckForUpdates, &QPushButton::clicked, this, main(&TMainController::OnCheckForUpdatesClick));
  // Makes a label that acts as a link. The closure looks at Controller at the time of the click,
  // as the closure of main does. The text comes later, from PagesTranslation.
  auto link = [this, page](const char* name, void (TMainController::*event)()) {
    auto* l = new TClickLabel(name, page, [this, event] {
      if (Controller) (Controller->*event)();
    });
    SetColor(l, 0xFF0000FF);
    l->setCursor(Qt::PointingHandCursor);
    return l;
  };
  lBlog = link("lBlog", &TMainController::OnBlogClick);
  lUpgradeToGet100 = link("lUpgradeToGet100", &TMainController::OnGetPremiumClick);
  lFeatures = link("lFeatures", &TMainController::OnFeaturesClick);
  lSiteURL = link("lSiteURL", &TMainController::OnSiteURLClick);
  lCopyright = Plain("lCopyright", page);
  SetColor(lCopyright, 0xFF808080);
  // The footer is drawn at 0.85 of the normal size, so 10 points become 8.5. This is what remains
  // if SetFonts finds no font set; otherwise the small system font is applied to these labels.
  for (QLabel* l : {lBlog, lUpgradeToGet100, lFeatures, lSiteURL, lCopyright}) {
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
  }

  // ---- the used-space bar
  gSpace = new QProgressBar(FSpaceRow);
  gSpace->setObjectName("gSpace");
  // The bar counts whole percent of the space used. It has no text of its own: the exact figure
  // goes into gSpaceText beside it.
  gSpace->setRange(0, 100);
  gSpace->setTextVisible(false);
  gSpace->resize(560, 12);
  // The bar appears with the first FillSpaceBar(true).
  gSpace->hide();
  gSpaceText = Plain("gSpaceText", FSpaceRow);
  SetColor(gSpaceText, 0xFF808080);
  lShowLog = new TClickLabel("lShowLog", FSpaceRow, main(&TMainController::OnViewLogClick));
  SetColor(lShowLog, 0xFF0000FF);
  lShowLog->setCursor(Qt::PointingHandCursor);
  lShowLog->setText("View Log");
  // The row keeps its height whether it holds the bar or the log link, so the window does not jump
  // when one takes the place of the other.
  FSpaceRow->setFixedHeight(24);

  // OK and Cancel; Apply is never shown (OK applies).
  connect(bOk, &QPushButton::clicked, this, prefs(&TPreferencesController::OnOkClick));
  connect(bCancel, &QPushButton::clicked, this, prefs(&TPreferencesController::OnCancelClick));
  connect(bApply, &QPushButton::clicked, this, prefs(&TPreferencesController::OnApplyClick));
  // Hidden but still wired: SetApplyEnabled can go on switching it without any effect on the
  // window.
  bApply->hide();
  bApply->setEnabled(false);
}

// Gives fonts and colours to the controls by object name. Without a font set it returns at once,
// and the colours and sizes from MakePages stay. Caption widths depend on the font, so a layout
// has to follow a change made here.
void TMainForm::SetFonts() {
  std::shared_ptr<IFonts> fonts = AppFonts();
  if (!fonts) return;
  constexpr uint32_t kBlack = 0xFF000000, kBlue = 0xFF0000FF, kDarkGrey = 0xFFA9A9A9, kGrey = 0xFF808080;
  const TFont* control = fonts->GetControlFont();
  const TFont* boldControl = fonts->GetBoldControlFont();
  const TFont* text = fonts->GetTextFont();
  const TFont* smallSys = fonts->GetSmallSysFont();
  // One font and one colour, with the names of the controls that take both.
  struct RGroup {
    const TFont* Font;
    uint32_t Colour;
    std::vector<const char*> Names;
  };
  const RGroup groups[] = {
      {control, kBlack,
       {"cbShowBalloonHint", "cbRunOnWinStartUp", "cbOpenFolderOnStartup", "cbUseSSL", "cbHandleScreenshots",
        "lWhendeleted", "cWhendeleted", "cLanguage", "lLanguage", "lAccount", "lUnlink", "lNameValue",
        "lComputerNameValue", "lLastLoginValue", "lExpirationDateValue", "lAccountTypeValue", "wlChangePassword",
        "bChange", "bSelectFolders", "bOpenRecycle", "lsFolderStatus", "lAnalyzeProgress", "lDownload", "lUpload",
        "eDMaxSpeed", "eUMaxSpeed", "cbULimitSpeedOff", "cbULimitSpeedOn", "cbDLimitSpeedOff", "cbDLimitSpeedOn",
        "lUMaxSpeed", "lDMaxSpeed", "eProxyServer", "eProxyPort", "eProxyUser", "eProxyPassword", "lProxySettings",
        "lProxyServer", "lProxyUser", "lProxyPassword", "rbNoProxy", "rbManualProxy", "cbAuthenticate",
        "lMobileTitle", "bAndroid", "bIPhone",
        // the tab bars' buttons take the control font too
        "bGeneral", "bSync", "bLang", "bAccount", "bAdvanced", "bStatus"}},
      {boldControl, kBlack,
       {"lSync", "lLinked", "lName", "lComputerName", "lLastLogin", "lExpirationDate", "lAccountType", "lRecycle",
        "lSelectFoldersCaption", "lFolderLocationCaption", "lState"}},
      {control, kBlue, {"lHistory", "lErrorStatus", "lOtherStatus", "lDownloadStatus", "lUploadStatus", "lShowLog"}},
      {control, kDarkGrey, {"lMoveProgress", "lSelectFolders", "lRecycleDesc"}},
      {text, kDarkGrey, {"lFolderLocation"}},
      {control, kGrey, {"lAndroid", "lIPhone", "lAboutVersion"}},
      {smallSys, kGrey, {"lCopyright"}},
      {smallSys, kBlue, {"lBlog", "lUpgradeToGet100", "lFeatures", "lSiteURL"}},
      {text, kBlack, {"bCheckForUpdates"}},
      {text, kGrey, {"gSpaceText", "lProcessingStatus"}},
  };
  // The search goes through all descendants of the form. findChild gives null for a name that no
  // widget bears, so an object name and its entry in the table must be changed together.
  for (const RGroup& g : groups)
    for (const char* name : g.Names) ApplyFont(findChild<QWidget*>(QString::fromLatin1(name)), g.Font, g.Colour);
  // These three are reached through their members, not through the table of names.
  for (QPushButton* b : {bOk, bCancel, bApply}) ApplyFont(b, control, kBlack);
}

// Puts the current language into the controls; it can run again after each change of language.
// Without a translation the old texts stay. It needs the controls and tab managers from MakePages,
// and only sets texts: the new widths take effect in LayoutPages.
void TMainForm::PagesTranslation() {
  auto t = Translation();
  if (!t) return;
  const std::string product = "Brelvo";
  // The index is the place of the sub-page in the list given to the tab manager in MakePages.
  GeneralTabs->SetCaption(0, t->OptionsForm.General);
  GeneralTabs->SetCaption(1, t->MainForm.SyncTab);
  GeneralTabs->SetCaption(2, t->MainForm.Lang);
  AccountTabs->SetCaption(0, t->MainForm.Account);
  AccountTabs->SetCaption(1, t->MainForm.advanced);
  AccountTabs->SetCaption(2, t->MainForm.Status);
  lName->setText(Q(t->MainForm.Name + ":"));
  lComputerName->setText(Q(t->MainForm.computerName + ":"));
  lLastLogin->setText(Q(t->MainForm.lastLogin + ":"));
  lExpirationDate->setText(Q(t->MainForm.expirationDate + ":"));
  lAccountType->setText(Q(t->MainForm.accountType + ":"));
  wlChangePassword->setText(Q(TTranslation::TrimDelims(t->MainForm.changePassword)));
  bSelectFolders->setText(Q(t->Common.Select + "..."));
  bChange->setText(Q(t->Common.Change + "..."));
  lSelectFoldersCaption->setText(Q(t->AccountForm.selectFoldersCaption));
  lSelectFolders->setText(Q(t->AccountForm.selectFolders));
  cbShowBalloonHint->setText(Q(t->OptionsForm.showBalloonHint));
  cbRunOnWinStartUp->setText(Q(TMyProc::Format2(t->OptionsForm.runOnMacStartup, {product})));
  cbUseSSL->setText(Q(t->OptionsForm.UseSSL));
  cbOpenFolderOnStartup->setText(Q(TMyProc::Format2(t->OptionsForm.openFolderOnStartup_, {product})));
  cbHandleScreenshots->setText(Q(t->OptionsForm.HandleScreenshots));
  lSync->setText(Q(t->MainMenu.syncsettings));
  {
    // Emptying and refilling the list moves its index. Unblocked, each step would reach
    // OnAnyChange as if the user had chosen something.
    QSignalBlocker block(cWhendeleted);
    // clear() drops the selection, so the index is kept and set again after the refill. An index
    // of -1 is restored too, although adding the first item selects it.
    const int index = cWhendeleted->currentIndex();
    cWhendeleted->clear();
    // The position is the value: 0 asks, 1 deletes locally, 2 restores on the server.
    // GetDeleteOnServerIndex hands out this number, so a new order would change the meaning of the
    // setting.
    cWhendeleted->addItems({Q(t->OptionsForm.ask), Q(t->OptionsForm.deleteThemOnLocal),
                            Q(t->OptionsForm.restoreThemOnServer)});
    cWhendeleted->setCurrentIndex(index);
  }
  lRecycle->setText(Q(t->RecycleForm.Caption));
  lRecycleDesc->setText(Q(t->Common.recycleDesc));
  bOpenRecycle->setText(Q(t->PopupMenus.Open + "..."));
  lWhendeleted->setText(Q(t->OptionsForm.whenDeletedOnLocal));
  lLanguage->setText(Q(t->MainMenu.Language));
  cbDLimitSpeedOn->setText(Q(t->OptionsForm.dToLimitSpeed));
  cbULimitSpeedOn->setText(Q(t->OptionsForm.uToLimitSpeed));
  cbDLimitSpeedOff->setText(Q(t->OptionsForm.dToLimitSpeedOff));
  cbULimitSpeedOff->setText(Q(t->OptionsForm.uToLimitSpeedOff));
  lUpload->setText(Q(t->SyncTranslation.uploading + ":"));
  lDownload->setText(Q(t->SyncTranslation.downloading + ":"));
  lUMaxSpeed->setText(Q(t->SyncTranslation.kbsec));
  lDMaxSpeed->setText(Q(t->SyncTranslation.kbsec));
  lProxySettings->setText(Q(t->OptionsForm.ProxySettings + ":"));
  rbNoProxy->setText(Q(t->OptionsForm.NoProxy));
  rbManualProxy->setText(Q(t->OptionsForm.ManualProxy));
  lProxyServer->setText(Q(t->OptionsForm.server + ":"));
  cbAuthenticate->setText(Q(t->OptionsForm.authenticate));
  lProxyUser->setText(Q(t->OptionsForm.User + ":"));
  lProxyPassword->setText(Q(t->OptionsForm.Password + ":"));
  lMobileTitle->setText(Q(t->MainForm.MobileTitle));
  bIPhone->setText(Q(t->MainForm.wlApple));
  bAndroid->setText(Q(t->MainForm.wlAndroid));
  // The literal is shown only while there is no TDesktop object to give the running version.
  std::string version = "v1.0.0";
  if (TDesktop* d = DesktopOrNull()) version = TMyProc::VersionToStr(d->Version, true, true, true);
  lAboutVersion->setText(Q(version + " Beta"));
  // Fixed text, the same in each language.
  lSiteURL->setText("www.brelvo.com");
  bCheckForUpdates->setText(Q(t->MainMenu.checkForUpdates));
  lFeatures->setText(Q(t->AboutForm.features));
  lBlog->setText(Q(t->AboutForm.blog));
  // The number goes into the placeholder of the translated sentence.
  lUpgradeToGet100->setText(Q(TMyProc::Format2(t->AboutForm.lGetGB_, {100})));
  lCopyright->setText(Q(TMyProc::Format2(t->AboutForm.copyright_, {"2012-2026"})));
  lShowLog->setText(Q(t->MainMenu.viewLog));
}

// ---- layout

void TMainForm::LayoutPages() {
  // Before MakePages there is nothing to place; while FLayingOut is set the call is dropped.
  if (!GeneralTabs || FLayingOut) return;
  try {
    // The lower limit keeps the arithmetic below positive in a very narrow window: at 240 a panel
    // still has 200. At a page width of 600 it has 560.
    const int pageWidth = std::max(tcMain->width(), 240);
    const int panelWidth = pageWidth - 2 * kMargin;
    for (QWidget* p : {pGeneralGeneral, pGeneralSync, pGeneralLang, pAccountAccount, pAccountAdvanced, pAccountStatus})
      p->setGeometry(kMargin, kMargin, panelWidth, p->height());

    // General: the check boxes in one column, centred in the panel.
    int widest = 0;
    QCheckBox* boxes[] = {cbShowBalloonHint, cbRunOnWinStartUp, cbOpenFolderOnStartup, cbUseSSL, cbHandleScreenshots};
    // First pass: size each box to its caption and find the widest. Hidden boxes count too, so the
    // column does not shift when one is shown or hidden.
    for (QCheckBox* b : boxes) {
      TLayout::SetCaption(b, b->text().toStdString());
      widest = std::max(widest, b->width());
    }
    QWidget* prev = nullptr;
    for (QCheckBox* b : boxes) {
      // A hidden box is passed over and does not become prev, so the next one closes up and no gap
      // is left.
      if (b->isHidden()) continue;
      // With a panel of 560 and a widest box of 200 the column starts at x 180. The first visible
      // box keeps the y given here; the others get theirs from the box above, and the second move
      // sets the common x again.
      b->move(TLayout::Round((panelWidth - widest) / 2.0), kFirstLine);
      if (prev) TLayout::SetPositionY(b, prev, 8);
      b->move(TLayout::Round((panelWidth - widest) / 2.0), b->y());
      prev = b;
    }
    // Sync: the title, then the question and its list.
    lSync->move(kMargin, kFirstLine);
    TLayout::SetCaption(lSync, lSync->text().toStdString());
    TLayout::SetCaption(lWhendeleted, lWhendeleted->text().toStdString());
    TLayout::SetPositionY(lWhendeleted, lSync, 12);
    lWhendeleted->move(kMargin, lWhendeleted->y());
    cWhendeleted->adjustSize();
    TLayout::SetPositionX(cWhendeleted, lWhendeleted, 4, true);
    // A long list is cut at the right margin. In a panel of 560 with the list at x 300, 560 - 20 -
    // 300 leaves 240, so a list of 260 becomes 240 wide.
    const int roomRight = panelWidth - kMargin - cWhendeleted->x();
    if (cWhendeleted->width() > roomRight) cWhendeleted->resize(roomRight, cWhendeleted->height());
    // Language: label and list as one row, centred.
    TLayout::SetCaption(lLanguage, lLanguage->text().toStdString());
    cLanguage->adjustSize();
    // At least 180 wide, so that the list does not shrink to a few letters when the names are
    // short.
    cLanguage->resize(std::max(cLanguage->width(), 180), cLanguage->height());
    // The row is centred as a whole: a label of 60, the gap of 4 and a list of 180 make 244, so in
    // a panel of 560 the label starts at 158.
    const int row = lLanguage->width() + 4 + cLanguage->width();
    lLanguage->move(TLayout::Round((panelWidth - row) / 2.0), kFirstLine);
    TLayout::SetPositionX(cLanguage, lLanguage, 4, true);

    // Advanced: the folder location, the select-folders and recycle-bin rows.
    const int right = panelWidth - kMargin;
    // The button is sized first, because the width of the folder field is what the button leaves
    // over.
    TLayout::SetCaption(bChange, bChange->text().toStdString(), true);
    // For a panel of 560 and a button of 90 the field is 560 - 40 - 20 - 90 = 410 wide. It ends at
    // x 430 and the button starts at 450. The field never gets narrower than 60.
    pFolderLocation->setGeometry(kMargin, kFirstLine + 28, std::max(60, panelWidth - 2 * kMargin - 20 - bChange->width()),
                                 26);
    // This call is for the x; the 0 is provisional, and SetPositionCenter then lines the button up
    // with the field. The other two buttons of this sub-page are placed in the same two steps.
    bChange->move(right - bChange->width(), 0);
    TLayout::SetPositionCenter(bChange, pFolderLocation, false, true);
    BevelAdv1->setGeometry(kMargin, pFolderLocation->y() + pFolderLocation->height() + 20, panelWidth - 2 * kMargin, 2);
    TLayout::SetCaption(lSelectFoldersCaption, lSelectFoldersCaption->text().toStdString());
    TLayout::SetPositionY(lSelectFoldersCaption, BevelAdv1, 20);
    lSelectFoldersCaption->move(kMargin, lSelectFoldersCaption->y());
    TLayout::SetCaption(bSelectFolders, bSelectFolders->text().toStdString(), true);
    lSelectFolders->setWordWrap(true);
    // The height of a wrapped text follows from its width, so the width is fixed before
    // adjustSize. The rows below hang on the resulting height.
    lSelectFolders->setFixedWidth(std::max(60, right - bSelectFolders->width() - 20 - kMargin));
    lSelectFolders->setText(lSelectFolders->text());
    lSelectFolders->adjustSize();
    TLayout::SetPositionY(lSelectFolders, lSelectFoldersCaption, 10);
    lSelectFolders->move(kMargin, lSelectFolders->y());
    bSelectFolders->move(right - bSelectFolders->width(), 0);
    TLayout::SetPositionCenter(bSelectFolders, lSelectFolders, false, true);
    // Either the wrapped text or the button may reach lower, depending on the length of the
    // translation, so the line goes 20 below the lower of the two.
    BevelAdv2->setGeometry(kMargin, std::max(lSelectFolders->geometry().bottom(), bSelectFolders->geometry().bottom()) + 20,
                           panelWidth - 2 * kMargin, 2);
    TLayout::SetCaption(lRecycle, lRecycle->text().toStdString());
    TLayout::SetPositionY(lRecycle, BevelAdv2, 20);
    lRecycle->move(kMargin, lRecycle->y());
    TLayout::SetCaption(bOpenRecycle, bOpenRecycle->text().toStdString(), true);
    lRecycleDesc->setWordWrap(true);
    lRecycleDesc->setFixedWidth(std::max(60, right - bOpenRecycle->width() - 20 - kMargin));
    lRecycleDesc->adjustSize();
    TLayout::SetPositionY(lRecycleDesc, lRecycle, 10);
    lRecycleDesc->move(kMargin, lRecycleDesc->y());
    bOpenRecycle->move(right - bOpenRecycle->width(), 0);
    TLayout::SetPositionCenter(bOpenRecycle, lRecycleDesc, false, true);

    // Bandwidth: two radio groups, their titles right-aligned on the left,
    // the speed fields beside the "limit" choices; centred on the page.
    for (QRadioButton* r : {cbULimitSpeedOff, cbULimitSpeedOn, cbDLimitSpeedOff, cbDLimitSpeedOn})
      TLayout::SetCaption(r, r->text().toStdString());
    TLayout::SetCaption(lUpload, lUpload->text().toStdString());
    TLayout::SetCaption(lDownload, lDownload->text().toStdString());
    TLayout::SetCaption(lUMaxSpeed, lUMaxSpeed->text().toStdString());
    TLayout::SetCaption(lDMaxSpeed, lDMaxSpeed->text().toStdString());
    // g, r and sp are the widths of the three columns: titles, choices, and speed field with its
    // unit. The widest entry of each column decides, with its gap included.
    const int g = std::max(lUpload->width(), lDownload->width()) + 5;
    const int r = std::max({cbULimitSpeedOff->width(), cbULimitSpeedOn->width(), cbDLimitSpeedOff->width(),
                            cbDLimitSpeedOn->width()}) + 10;
    const int sp = eUMaxSpeed->width() + 5 + lUMaxSpeed->width();
    // The x of the radio buttons. With a page of 600 and g 85, r 160, sp 140, half of the rest is
    // 107 in whole numbers, and 107 + 85 + 5 gives 197. The speed fields then start at 197 + 160 +
    // 10 = 367.
    const int left = (pageWidth - (g + r + sp)) / 2 + g + 5;
    cbULimitSpeedOff->move(left, 20);
    TLayout::SetPositionY(cbULimitSpeedOn, cbULimitSpeedOff, 5);
    cbULimitSpeedOn->move(left, cbULimitSpeedOn->y());
    // The gap of 32, against 5 inside a group, sets the download choices apart from the upload
    // choices.
    TLayout::SetPositionY(cbDLimitSpeedOff, cbULimitSpeedOn, 32);
    cbDLimitSpeedOff->move(left, cbDLimitSpeedOff->y());
    TLayout::SetPositionY(cbDLimitSpeedOn, cbDLimitSpeedOff, 5);
    cbDLimitSpeedOn->move(left, cbDLimitSpeedOn->y());
    // A negative distance puts the title to the left of its radio button. The buttons must have
    // their places by now.
    TLayout::SetPositionX(lUpload, cbULimitSpeedOff, -5, true);
    TLayout::SetPositionX(lDownload, cbDLimitSpeedOff, -5, true);
    eUMaxSpeed->move(left + r + 10, 0);
    TLayout::SetPositionCenter(eUMaxSpeed, cbULimitSpeedOn, false, true);
    eDMaxSpeed->move(left + r + 10, 0);
    TLayout::SetPositionCenter(eDMaxSpeed, cbDLimitSpeedOn, false, true);
    TLayout::SetPositionX(lUMaxSpeed, eUMaxSpeed, 4, true);
    TLayout::SetPositionX(lDMaxSpeed, eDMaxSpeed, 4, true);

    // Proxy: the labels right-aligned left of their fields, the fields in
    // one column; centred on the page.
    TLayout::SetCaption(cbAuthenticate, cbAuthenticate->text().toStdString());
    TLayout::SetCaption(rbNoProxy, rbNoProxy->text().toStdString());
    TLayout::SetCaption(rbManualProxy, rbManualProxy->text().toStdString());
    TLayout::SetCaption(lProxyPort, ":");
    // The server row or the authentication box, whichever is wider. The user and password fields
    // need no place in the comparison: their 266 equals the server row without the colon's width.
    const int f = std::max(cbAuthenticate->width(), eProxyServer->width() + 3 + lProxyPort->width() + 3 + eProxyPort->width());
    int l = 0;
    for (QLabel* x : {lProxySettings, lProxyServer, lProxyUser, lProxyPassword}) {
      TLayout::SetCaption(x, x->text().toStdString());
      l = std::max(l, x->width());
    }
    // The x of the field column. With a page of 600, l 100 and f 270, it is (600 - 375) / 2 = 112,
    // plus 105, so 217; the labels end 5 before it.
    const int pleft = (pageWidth - (l + 5 + f)) / 2 + l + 5;
    rbNoProxy->move(pleft, 20);
    prev = rbNoProxy;
    // The list is the order from top to bottom, each control 5 below the one before.
    // GetBottomPoint takes eProxyPassword as the end of this page, so a control added below it has
    // to be entered there too.
    for (QWidget* w : std::initializer_list<QWidget*>{rbManualProxy, eProxyServer, cbAuthenticate, eProxyUser, eProxyPassword}) {
      TLayout::SetPositionY(w, prev, 5);
      w->move(pleft, w->y());
      prev = w;
    }
    // The colon hangs on the server field and the port field on the colon, so these two lines
    // depend on their order and on the loop above.
    TLayout::SetPositionX(lProxyPort, eProxyServer, 3, true);
    TLayout::SetPositionX(eProxyPort, lProxyPort, 3, true);
    TLayout::SetPositionX(lProxySettings, rbNoProxy, -5, true);
    TLayout::SetPositionX(lProxyServer, eProxyServer, -5, true);
    TLayout::SetPositionX(lProxyUser, eProxyUser, -5, true);
    TLayout::SetPositionX(lProxyPassword, eProxyPassword, -5, true);

    // Mobile apps: the title centred, the two phones side by side.
    TLayout::SetCaption(lMobileTitle, lMobileTitle->text().toStdString());
    lMobileTitle->move(TLayout::Round((pageWidth - lMobileTitle->width()) / 2.0), 24);
    TLayout::SetCaption(bIPhone, bIPhone->text().toStdString(), true);
    TLayout::SetCaption(bAndroid, bAndroid->text().toStdString(), true);
    TLayout::SetCaption(lIPhone, lIPhone->text().toStdString());
    TLayout::SetCaption(lAndroid, lAndroid->text().toStdString());
    // The two buttons set the widths of the columns. Two buttons of 120 with the gap of 24 make
    // 264; on a page of 600 the first starts at 168 and the second at 312.
    const int bx = TLayout::Round((pageWidth - (bIPhone->width() + bAndroid->width() + 24)) / 2.0);
    const int pictureTop = lMobileTitle->y() + lMobileTitle->height() + 16;
    struct {
      QLabel* picture;
      QLabel* label;
      QPushButton* button;
    } phones[] = {{ImageIPhone, lIPhone, bIPhone}, {ImageAndroid, lAndroid, bAndroid}};
    int x = bx;
    for (auto& p : phones) {
      // The x of the button comes first, because picture and label are centred on it: a picture of
      // 56 over a button of 120 stands 32 to its right. The y comes last, once the label above has
      // its place.
      p.button->move(x, 0);
      x += p.button->width() + 24;
      p.picture->move(TLayout::Round((p.button->width() - p.picture->width()) / 2.0 + p.button->x()), pictureTop);
      TLayout::SetPositionY(p.label, p.picture, 4);
      p.label->move(TLayout::Round((p.button->width() - p.label->width()) / 2.0 + p.button->x()), p.label->y());
      TLayout::SetPositionY(p.button, p.label, 4);
    }

    // About: everything centred, one under the other.
    iAbout->move(TLayout::Round((pageWidth - iAbout->width()) / 2.0), 40);
    TLayout::SetCaption(lAboutVersion, lAboutVersion->text().toStdString());
    TLayout::SetPositionY(lAboutVersion, iAbout, 8, true);
    TLayout::SetCaption(bCheckForUpdates, bCheckForUpdates->text().toStdString());
    // A lower limit measured from the text itself with 12 to spare; the button is widened if its
    // caption size came out smaller, and never narrowed.
    const int need = TLayout::GetTextLength(bCheckForUpdates->text().toStdString(), &bCheckForUpdates->font()) + 12;
    if (bCheckForUpdates->width() < need) bCheckForUpdates->resize(need, bCheckForUpdates->height());
    TLayout::SetPositionY(bCheckForUpdates, lAboutVersion, 8, true);
    for (QLabel* x2 : {lBlog, lUpgradeToGet100, lFeatures, lCopyright, lSiteURL})
      TLayout::SetCaption(x2, x2->text().toStdString());
    // The three links form one row that is centred as a whole; only the first is placed by this
    // sum, the other two follow it.
    const int rowWidth = lBlog->width() + 8 + lUpgradeToGet100->width() + 8 + lFeatures->width();
    TLayout::SetPositionY(lBlog, bCheckForUpdates, 8);
    lBlog->move(TLayout::Round((pageWidth - rowWidth) / 2.0), lBlog->y());
    TLayout::SetPositionX(lUpgradeToGet100, lBlog, 8, true);
    TLayout::SetPositionX(lFeatures, lUpgradeToGet100, 8, true);
    TLayout::SetPositionY(lCopyright, lBlog, 8);
    lCopyright->move(TLayout::Round((pageWidth - lCopyright->width()) / 2.0), lCopyright->y());
    TLayout::SetPositionY(lSiteURL, lCopyright, 8, true);

    // The space row.
    gSpace->setGeometry(kMargin, 6, std::max(100, tcMain->width() - 2 * kMargin) / 2, 12);
    TLayout::SetCaption(gSpaceText, gSpaceText->text().toStdString());
    TLayout::SetPositionX(gSpaceText, gSpace, 8, true);
    TLayout::SetCaption(lShowLog, lShowLog->text().toStdString());
    // The link starts at the same x as the bar, since the two are not meant to be seen together.
    lShowLog->move(kMargin, TLayout::Round((FSpaceRow->height() - lShowLog->height()) / 2.0));

    GeneralTabs->UpdateControlsProps();
    AccountTabs->UpdateControlsProps();
  } catch (...) {
    TLog::AddCurrentException("TMainForm.SetControls");
  }
  // Outside the try block, so the status area is laid out even when something above has failed.
  LayoutStatusArea();
}

// Places the box of account data 20 below the given control and arranges its rows, captions in one
// column and values in another. The two arrays run in parallel: captions[i] belongs to values[i].
void TMainForm::LayoutAccountInfo(QWidget* above) {
  const int width = StatusAreaWidth();
  TLayout::SetPositionY(pAccountInfo, above, 20);
  pAccountInfo->move(kMargin, pAccountInfo->y());
  QLabel* captions[] = {lName, lComputerName, lLastLogin, lExpirationDate, lAccountType};
  QLabel* values[] = {lNameValue, lComputerNameValue, lLastLoginValue, lExpirationDateValue, lAccountTypeValue};
  int widestCaption = 0, widestValue = 0;
  for (QLabel* c : captions) {
    TLayout::SetCaption(c, c->text().toStdString());
    widestCaption = std::max(widestCaption, c->width());
  }
  for (QLabel* v : values) {
    TLayout::SetCaption(v, v->text().toStdString());
    widestValue = std::max(widestValue, v->width());
  }
  TLayout::SetCaption(wlChangePassword, wlChangePassword->text().toStdString(), true);
  // Placed before the columns, because its x is the limit that the values are tested against. The
  // y of 16 is replaced at the end, when the button is centred on the first row.
  wlChangePassword->move(width - 16 - wlChangePassword->width(), 16);
  lName->move(16, 16);
  // The values' column: 32 right of the captions, or 10 when the widest
  // value would not fit beside the change-password button.
  int column = 16 + widestCaption + 32;
  // In a box of 520 a button of 130 starts at 374, so values must end by 366. Captions of 120 put
  // the column at 168; a value of 210 would end at 378, so the column moves to 146 and the value
  // ends at 356.
  if (column + widestValue > wlChangePassword->x() - 8) column = 16 + widestCaption + 10;
  QLabel* prev = nullptr;
  for (int i = 0; i < 5; ++i) {
    if (prev) TLayout::SetPositionY(captions[i], prev, 5);
    captions[i]->move(16, captions[i]->y());
    prev = captions[i];
    values[i]->move(column, captions[i]->y());
  }
  TLayout::SetPositionCenter(wlChangePassword, lName, false, true);
  // The height follows the last row, with the same 16 below it as at the other edges.
  pAccountInfo->resize(width, lAccountType->y() + lAccountType->height() + 16);
}

// Finds where the content of a page ends, in the page's own coordinates. For General and Account
// it also resizes the chosen sub-page to its content, so it is not a plain query. The controls
// must have been laid out before, since their present geometry is read.
int TMainForm::GetBottomPoint(int page) {
  auto last = [](QWidget* w, int extra) { return w->y() + w->height() + extra; };
  // The answer for an unknown page or sub-page, and after an exception: each case assigns bottom
  // as its last step.
  int bottom = 260;
  try {
    switch (page) {
      case kGeneral: {
        QWidget* panel = nullptr;
        int content = 0;
        switch (GeneralTabs->SelectedIndex) {
          case 0: {
            // The start value counts even when no box is visible. isHidden is used because it
            // tells the control's own state; isVisible would be false for all controls of a page
            // that is not on the screen.
            QWidget* lowest = cbOpenFolderOnStartup;
            for (QWidget* w : std::initializer_list<QWidget*>{cbShowBalloonHint, cbRunOnWinStartUp,
                                                               cbOpenFolderOnStartup, cbUseSSL, cbHandleScreenshots})
              if (!w->isHidden() && w->geometry().bottom() > lowest->geometry().bottom()) lowest = w;
            panel = pGeneralGeneral;
            content = last(lowest, 30);
            break;
          }
          case 1: panel = pGeneralSync; content = last(cWhendeleted, 30); break;
          case 2: panel = pGeneralLang; content = last(cLanguage, 30); break;
          default: break;
        }
        if (panel) {
          // The extra 30 is the space under the lowest control. A control ending at y 86 gives a
          // panel of 116; with the panel at y 20 the result is 137, and SetFormHeight adds its 20
          // to make 157.
          panel->resize(panel->width(), content);
          bottom = last(panel, 1);
        }
        break;
      }
      case kAccount: {
        QWidget* panel = nullptr;
        int content = 0;
        switch (AccountTabs->SelectedIndex) {
          case 0:
            panel = pAccountAccount;
            // With the account box hidden the end is the unlink control, or lLinked when that is
            // hidden too. With the box shown it is the history link if visible, else the box
            // itself.
            content = pAccountInfo->isHidden() ? last(lUnlink->isHidden() ? static_cast<QWidget*>(lLinked) : lUnlink, 30)
                      : !lHistory->isHidden()  ? last(lHistory, 20)
                                               : last(pAccountInfo, 20);
            // A visible history link also decides the end when the account box is hidden, and
            // replaces the value found above.
            if (pAccountInfo->isHidden() && !lHistory->isHidden()) content = last(lHistory, 20);
            break;
          // Text and button are centred on each other, so the taller of the two is also the one
          // that reaches lower.
          case 1: panel = pAccountAdvanced; content = last(lRecycleDesc->height() > bOpenRecycle->height() ? static_cast<QWidget*>(lRecycleDesc) : bOpenRecycle, 30); break;
          case 2:
            panel = pAccountStatus;
            content = last(pStatusDetails->isHidden() ? static_cast<QWidget*>(lsFolderStatus) : pStatusDetails, 30);
            break;
          default: break;
        }
        if (panel) {
          panel->resize(panel->width(), content);
          bottom = last(panel, 1);
        }
        break;
      }
      // The pages without sub-pages name their lowest control directly. When a control is added
      // below one of these, it has to take its place here.
      case kBandwidth: bottom = last(eDMaxSpeed, 1); break;
      case kProxy: bottom = last(eProxyPassword, 1); break;
      case kMobile: bottom = last(bIPhone, 1); break;
      case kAbout: bottom = last(lSiteURL, 1); break;
      default: break;
    }
  } catch (...) {
  }
  return bottom;
}

// Fits the tab area and then the window to the page. It runs after a layout, as it measures placed
// controls. FSettingHeight turns away a call that arrives while one is at work, for instance
// through the resize; it is cleared after the catch, so a failure does not block later calls.
void TMainForm::SetFormHeight(int page) {
  if (FSettingHeight || !GeneralTabs) return;
  FSettingHeight = true;
  try {
    const int content = GetBottomPoint(page) + 20;
    tcMain->setFixedHeight(content);
    // The window's height is the sum of its rows; the width stays the user's.
    layout()->activate();
    const int h = layout()->sizeHint().height();
    // No resize when the height is right already, which spares a needless round of resize events.
    if (h != height()) resize(width(), h);
  } catch (...) {
    TLog::AddCurrentException("TMainForm.SetFormHeight");
  }
  FSettingHeight = false;
}

// ---- toolbar and pages

void TMainForm::MainToolbarItemClick(int index) {
  // While a sheet is open the page stays.
  if (!MainToolbar->isEnabled()) {
    // The page does not change, so the check mark is put back on the item of the page still shown.
    FToolbarItems->actions()[CurrentPage()]->setChecked(true);
    return;
  }
  // The chosen sub-page is selected again before its page comes to the front. A height set through
  // ItemChanged at this moment would still be that of the old page, so SetFormHeight is called for
  // the new one at the end.
  if (index == kGeneral) GeneralTabs->Change(GeneralTabs->SelectedIndex);
  if (index == kAccount) AccountTabs->Change(AccountTabs->SelectedIndex);
  tcMain->setCurrentIndex(index);
  FToolbarItems->actions()[index]->setChecked(true);
  SetFormHeight(index);
}

// The cast goes by number, so the two enumerations must give the same pages the same values.
void TMainForm::SetActivePage(TPrefsPage page) { SetActivePage(static_cast<TMainFormPage>(page)); }

void TMainForm::ShowErrorHint(const std::string& text, TPrefsField field) {
  // Fields other than the proxy port and the upload speed end at the download speed box.
  QWidget* control = field == pfProxyPort ? static_cast<QWidget*>(eProxyPort)
                     : field == pfUploadSpeed ? static_cast<QWidget*>(eUMaxSpeed)
                                              : eDMaxSpeed;
  try {
    // The hint and its control are recorded before the hint is shown, so they are known even if
    // showing it fails.
    LastErrorHint = text;
    LastErrorControl = control;
    TMyProc::ShowErrorHint(control, text);
    // A disabled control cannot take the focus. When it can, the whole text is selected, so that
    // typing replaces the refused value; of the two casts below, only the one that fits the
    // control gives a pointer.
    if (control->isEnabled()) {
      control->setFocus();
      if (auto* e = qobject_cast<QLineEdit*>(control)) e->selectAll();
      if (auto* e = qobject_cast<QSpinBox*>(control)) e->selectAll();
    }
  } catch (...) {
    TLog::AddCurrentException("TfMain.ShowErrorHint");
  }
}

// Records the error like ShowErrorHint but leaves the focus where it is, since a button has no
// text to correct.
void TMainForm::ShowChangeButtonError(const std::string& text) {
  try {
    LastErrorHint = text;
    LastErrorControl = bChange;
    TMyProc::ShowErrorHint(bChange, text);
  } catch (...) {
    TLog::AddCurrentException("TfMain.ShowErrorHint");
  }
}

// close() goes through the window's close event, so that handler has the last word on whether the
// window goes away.
void TMainForm::ClosePreferences() { close(); }

void TMainForm::SetChangeButtonVisible(bool value) { bChange->setVisible(value); }

void TMainForm::SetAccountInfo(const std::string& name, const std::string& computer, const std::string& lastLogin,
                               const std::string& expires, const std::string& type) {
  lNameValue->setText(Q(name));
  lComputerNameValue->setText(Q(computer));
  lLastLoginValue->setText(Q(lastLogin));
  lExpirationDateValue->setText(Q(expires));
  lAccountTypeValue->setText(Q(type));
  // The box needs both a name and a visible lAccount; an empty name therefore clears it from the
  // page. The new texts and the changed visibility are then taken up by LayoutStatusArea.
  pAccountInfo->setVisible(!name.empty() && !lAccount->isHidden());
  LayoutStatusArea();
}

// ---- languages

void TMainForm::FindLangs() {
  try {
    // Adding the first item to an empty list selects it, which would otherwise reach the
    // controller as a change of language.
    QSignalBlocker block(cLanguage);
    cLanguage->clear();
    std::shared_ptr<IRegistry> registry = UserInterface()->GetRegistry();
    // Languages are offered only if the registry allows several and the options are loaded;
    // otherwise the list stays empty and its tab button is hidden at the end.
    if (registry && registry->GetMultiLanguage() && OptionsOrNull()) {
      TLanguageOptions& langs = Options().Language;
      // The read lock is held while the list is walked. The inner handler releases it and throws
      // on, so a failure in the loop leaves no lock behind and is still logged by the outer one.
      langs.List.RWLock(ltLockForRead);
      try {
        // Each item carries a bare pointer to a language that the list owns. It is good only as
        // long as the list keeps that entry, so the box has to be filled again after the list is
        // rebuilt.
        for (const auto& lang : langs.List)
          if (lang) cLanguage->addItem(Q(lang->name), QVariant::fromValue(static_cast<void*>(lang.get())));
      } catch (...) {
        langs.List.RWUnLock(ltLockForRead);
        throw;
      }
      langs.List.RWUnLock(ltLockForRead);
    }
  } catch (...) {
    TLog::AddCurrentException("TfMain.FindLangs");
  }
  bLang->setVisible(cLanguage->count() > 0);
}

// Selects the current language without telling the controller. It looks for the same name first,
// then for the entry whose path is "default", and leaves the box without a selection if neither is
// there. FindLangs has to fill the box before.
void TMainForm::SetCurrLangInCB() {
  if (cLanguage->count() == 0) {
    bLang->hide();
    return;
  }
  QSignalBlocker block(cLanguage);
  int selected = -1;
  TLanguage* current = OptionsOrNull() ? Options().Language.GetCurrent() : nullptr;
  // The names are compared, not the pointers. Without a current language the loop does not run,
  // and the default entry is sought next.
  for (int i = 0; current && selected < 0 && i < cLanguage->count(); ++i) {
    auto* lang = static_cast<TLanguage*>(cLanguage->itemData(i).value<void*>());
    if (lang && lang->name == current->name) selected = i;
  }
  for (int i = 0; selected < 0 && i < cLanguage->count(); ++i) {
    auto* lang = static_cast<TLanguage*>(cLanguage->itemData(i).value<void*>());
    if (lang && lang->path == "default") selected = i;
  }
  cLanguage->setCurrentIndex(selected);
}

// Passes the chosen language to the controller, or null when nothing is selected.
void TMainForm::cLanguageChange() {
  TPreferencesController* p = Prefs();
  if (!p) return;
  const int i = cLanguage->currentIndex();
  p->OnLanguageChange(i < 0 ? nullptr : static_cast<TLanguage*>(cLanguage->itemData(i).value<void*>()));
}

// ---- the used-space bar

void TMainForm::FillSpaceBar(bool toShow) {
  // These two keep whether the log link was visible just before the bar took its place, for the
  // last decision on the link below.
  bool rememberedLog = false, remembered = false;
  try {
    TAccount* account = AccountOrNull();
    const int64_t space = account ? account->Space.load() : 0;
    const int64_t freeSpace = account ? account->FreeSpace.load() : 0;
    // Starts at 100 and is replaced only when the total space is known; without an account both
    // numbers are 0.
    double used = 100;
    if (space > 0) {
      // With 2000 in all and 500 free, 75 percent are used. More free space than total counts as
      // 0, not as a negative share.
      used = freeSpace > space ? 0 : (1.0 - static_cast<double>(freeSpace) / static_cast<double>(space)) * 100.0;
      gSpace->setValue(static_cast<int>(std::lround(used)));
      // The notice at 80 percent is independent of toShow. It tests the exact share, so 79.6 shows
      // as 80 in the bar but raises nothing yet. A free account with no space left takes neither
      // branch, and the flag stays set for a later call.
      if (_fmpercentused && used >= 80) {
        auto t = Translation();
        if (!account->premium && freeSpace > 0) {
          // Cleared before the form opens: ShowModal runs events, and a further FillSpaceBar
          // during that time would otherwise open a second notice.
          _fmpercentused = false;
          if (std::shared_ptr<IPNGMessageForm> form = TInterfaceController::CreatePNGMessageFormInstance()) {
            // The pointer is copied, so the callback holds the controller and not this window.
            TMainController* c = Controller;
            form->SetMessage(TMyProc::Format2(t->Common.freespaceUsed, {"80%"}),
                             TMyProc::Format2(t->Common.freespaceUsedDesc, {"80%"}), {mbYes, mbNo},
                             [c](IPNGMessageForm* sender, TMsgDlgBtn button) {
                               return c ? c->OnFreeSpaceUsed(sender, button) : 2;
                             },
                             true, "");
            form->ShowModal();
          }
        } else if (account->premium) {
          // Cleared before the question for the same reason. A yes opens the recycle bin, where
          // space can be won back.
          _fmpercentused = false;
          if (TMyProc::MessageBox(TMyProc::Format2(t->Common.openRecycle, {"80%"}), "Brelvo", mtConfirmation,
                                  {mbYes, mbNo}, false) == mrYes &&
              Controller)
            Controller->OnOpenRecycleClick();
        }
      }
    }
    if (toShow) {
      if (space > 0) {
        char number[32];
        // Rounded to one decimal before printing: 33.333 becomes 333, then 33.3. The bar shows
        // whole percent, so the text is the finer of the two.
        std::snprintf(number, sizeof number, "%.1f", std::round(used * 10.0) / 10.0);
        const std::string text = std::string(number) + "% " +
                                 TMyProc::Format2(Translation()->SyncTranslation.mes5_, {TMyProc::BytesToText(space)});
        gSpaceText->setText(Q(text));
        // The tray menu, if there is one, repeats the same sentence, so both places agree.
        if (TTrayMenuItems* menu = GetTrayMenu()) menu->SetFreeSpaceCaption(text);
        SetFreeSpaceMenuVisible(true);
      } else {
        // With no known space the bar is empty and the menu entry goes, rather than showing the
        // 100 that used starts with.
        gSpace->setValue(0);
        gSpaceText->clear();
        SetFreeSpaceMenuVisible(false);
      }
      // Done only when the bar goes from hidden to shown; on later updates the link is hidden
      // already.
      if (gSpace->isHidden()) {
        rememberedLog = !lShowLog->isHidden();
        remembered = true;
        lShowLog->hide();
        gSpace->show();
        gSpaceText->show();
      }
    } else {
      gSpace->hide();
      gSpaceText->hide();
    }
    // The text has a new width and the row may have changed its content, so the places are worked
    // out again before the height is set.
    LayoutPages();
  } catch (const TEmptyException&) {
  } catch (...) {
    // A TEmptyException is passed over without an entry in the log; the other exceptions are
    // recorded.
    TLog::AddCurrentException("TfMain.FillSpaceBar");
  }
  // The log link shares the row with the bar: it shows only without it.
  lShowLog->setVisible(remembered ? rememberedLog && gSpace->isHidden() : gSpace->isHidden() && !lShowLog->isHidden());
  SetFormHeight(CurrentPage());
}

// ---- IPreferencesView

bool TMainForm::GetShowNotifications() { return cbShowBalloonHint->isChecked(); }
// The setters of this view write without raising events, so the controller can load its settings
// without being told of changes. The getters read the controls directly; no copy of the values is
// kept.
void TMainForm::SetShowNotifications(bool v) { SetCheck(cbShowBalloonHint, v); }
bool TMainForm::GetStartAtLogin() { return cbRunOnWinStartUp->isChecked(); }
void TMainForm::SetStartAtLogin(bool v) { SetCheck(cbRunOnWinStartUp, v); }
bool TMainForm::GetUseSSL() { return cbUseSSL->isChecked(); }
void TMainForm::SetUseSSL(bool v) { SetCheck(cbUseSSL, v); }
bool TMainForm::GetHandleScreenshots() { return cbHandleScreenshots->isChecked(); }
void TMainForm::SetHandleScreenshots(bool v) { SetCheck(cbHandleScreenshots, v); }
bool TMainForm::GetOpenFolderAtStart() { return cbOpenFolderOnStartup->isChecked(); }
void TMainForm::SetOpenFolderAtStart(bool v) { SetCheck(cbOpenFolderOnStartup, v); }
int TMainForm::GetDeleteOnServerIndex() { return cWhendeleted->currentIndex(); }
// Takes the positions of the list filled in PagesTranslation; -1 leaves it without a selection.
void TMainForm::SetDeleteOnServerIndex(int v) {
  QSignalBlocker block(cWhendeleted);
  cWhendeleted->setCurrentIndex(v);
}
bool TMainForm::GetUseProxy() { return rbManualProxy->isChecked(); }
// Both buttons are set on purpose: Qt does not let the checked button of an exclusive set be
// unchecked directly, so for false it is the second call that moves the mark. Both are blocked, as
// that move would make rbManualProxy signal.
void TMainForm::SetUseProxy(bool v) {
  QSignalBlocker a(rbManualProxy), b(rbNoProxy);
  rbManualProxy->setChecked(v);
  rbNoProxy->setChecked(!v);
}
std::string TMainForm::GetProxyServer() { return eProxyServer->text().toStdString(); }
void TMainForm::SetProxyServer(const std::string& v) { SetText(eProxyServer, v); }
std::string TMainForm::GetProxyPort() { return eProxyPort->text().toStdString(); }
void TMainForm::SetProxyPort(const std::string& v) { SetText(eProxyPort, v); }
bool TMainForm::GetProxyAuthenticate() { return cbAuthenticate->isChecked(); }
void TMainForm::SetProxyAuthenticate(bool v) { SetCheck(cbAuthenticate, v); }
std::string TMainForm::GetProxyUser() { return eProxyUser->text().toStdString(); }
void TMainForm::SetProxyUser(const std::string& v) { SetText(eProxyUser, v); }
// The echo mode hides the characters on the screen only; this returns the password as typed.
std::string TMainForm::GetProxyPassword() { return eProxyPassword->text().toStdString(); }
void TMainForm::SetProxyPassword(const std::string& v) { SetText(eProxyPassword, v); }
// The server row and the authentication box go together. User and password have a switch of their
// own below, as they depend on that box as well.
void TMainForm::SetProxyServerEnabled(bool v) {
  for (QWidget* w : std::initializer_list<QWidget*>{lProxyServer, eProxyServer, lProxyPort, eProxyPort, cbAuthenticate})
    w->setEnabled(v);
}
void TMainForm::SetProxyUserEnabled(bool v) {
  for (QWidget* w : std::initializer_list<QWidget*>{lProxyUser, eProxyUser, lProxyPassword, eProxyPassword})
    w->setEnabled(v);
}
bool TMainForm::GetLimitUpload() { return cbULimitSpeedOn->isChecked(); }
// The same double step as in SetUseProxy: switching off works by checking the other button of the
// pair.
void TMainForm::SetLimitUpload(bool v) {
  QSignalBlocker a(cbULimitSpeedOn), b(cbULimitSpeedOff);
  cbULimitSpeedOn->setChecked(v);
  cbULimitSpeedOff->setChecked(!v);
}
// The text is returned, not the number, so the controller can also judge a field that is empty or
// half typed.
std::string TMainForm::GetUploadSpeed() { return eUMaxSpeed->text().toStdString(); }
// Text that is no number is ignored by SetSpin, and the box keeps what it had.
void TMainForm::SetUploadSpeed(const std::string& v) { SetSpin(eUMaxSpeed, v); }
// The unit label is greyed together with its field.
void TMainForm::SetUploadSpeedEnabled(bool v) {
  eUMaxSpeed->setEnabled(v);
  lUMaxSpeed->setEnabled(v);
}
bool TMainForm::GetLimitDownload() { return cbDLimitSpeedOn->isChecked(); }
void TMainForm::SetLimitDownload(bool v) {
  QSignalBlocker a(cbDLimitSpeedOn), b(cbDLimitSpeedOff);
  cbDLimitSpeedOn->setChecked(v);
  cbDLimitSpeedOff->setChecked(!v);
}
std::string TMainForm::GetDownloadSpeed() { return eDMaxSpeed->text().toStdString(); }
void TMainForm::SetDownloadSpeed(const std::string& v) { SetSpin(eDMaxSpeed, v); }
void TMainForm::SetDownloadSpeedEnabled(bool v) {
  eDMaxSpeed->setEnabled(v);
  lDMaxSpeed->setEnabled(v);
}
void TMainForm::SetApplyEnabled(bool v) { bApply->setEnabled(v); }
