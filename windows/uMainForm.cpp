/*
 * Runs the program's main window: a toolbar with its pages, the account and status texts, and the
 * messages other code sends to it. The constructor builds the controls; FormCreate later sets up
 * the global objects and fetches Controller, which is why handlers test it for null. Clicks, timer
 * ticks and messages go to the controller, which writes back through the setters. The status
 * setters keep their text and have LayoutStatusArea place everything again. The destructor clears
 * the global hooks that FormCreate installed, since they point at this window.
 */
#include "windows/uMainForm.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QActionGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QKeyEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdlib>

#include "controllers/uGUI.h"
#include "controllers/uLoginController.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uUtf8.h"
#include "foundation/uUserInterface.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "platform/AppPlatform.h"
#include "windows/qt/QtApplication.h"
#include "records/uSyncFolder.h"
#include "service/uDesktop.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"
#include "controllers/uTrayMenuItems.h"
#include "windows/qt/uMacContextMenuManager.h"
#include "windows/uLayout.h"
#include "windows/uListWindows.h"
#include "windows/uLoginForm.h"
#include "windows/uMacTrayPopupMenu.h"
#include "windows/uMainFormParts.h"
#include "windows/uZTabViewMan.h"
#include "windows/uProcessingForm.h"
#include "windows/uQtUserInterface.h"
#include "windows/uTrayItem.h"
#include "windows/uWindowOrder.h"
#include "windows/uWindowOpeners.h"

namespace {

// The toolbar's items in page order (tcMain's index).
constexpr int kPageCount = 6;

// "As Boolean": the parameter's low byte, non-zero being true.
bool AsBool(uintmax_t v) { return (v & 0xFF) != 0; }
// An 8-bit argument: the parameter's low byte.
uint8_t Byte(uintmax_t v) { return static_cast<uint8_t>(v & 0xFF); }

// Gives an empty string both for a missing payload and for one of another type, because
// dynamic_cast yields null in either case. Callers can't tell these from a text that is really
// empty.
std::string TextOf(const std::unique_ptr<TMsgPayload>& p) {
  auto* text = dynamic_cast<TTextPayload*>(p.get());
  return text ? text->Text : std::string();
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Null when there is no interface controller, so callers test the result before using it.
std::shared_ptr<ITolvaneTrayIcon> Tray() {
  TInterfaceController* ic = InterfaceControllerOrNull();
  return ic ? ic->GetTolvaneTrayIcon() : nullptr;
}

// Frames of the busy picture.
const char* const kAnimationFrames[] = {"\u25D0", "\u25D3", "\u25D1", "\u25D2"};

// The account page in tcMain.
constexpr int kAccountItem = 1;
constexpr int kPageMargin = 20;
constexpr int kPanelMargin = 10;
constexpr int kStripHeight = 28;
// The first line of a sub-page.
constexpr int kFirstLine = 32;

// The file pop-up menu's pictures, drawn at 20 x 20: plain outlines in the
// menu's text grey, the two network marks in their own colours.
QPixmap MenuPicture(TMenuBitmap kind) {
  QPixmap pm(20, 20);
  // A new QPixmap has undefined contents, so it is cleared before anything is drawn. Transparent
  // lets the menu's background show through.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0x50, 0x50, 0x50);
  p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // Changes the painter's font and pen and doesn't restore them. It is therefore the last drawing
  // step in each case that uses it; outlines drawn after it would take the letter's colour.
  auto letter = [&p](const QString& s, const QColor& colour, int pixelSize) {
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(pixelSize);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, s);
  };
  switch (kind) {
    case bmpCopyUrl:  // a clipboard
      p.drawRoundedRect(QRectF(4, 3.5, 12, 14.5), 1.5, 1.5);
      p.setBrush(ink);
      p.drawRect(QRectF(7, 2, 6, 3));
      p.setBrush(Qt::NoBrush);
      p.drawLine(QPointF(7, 10), QPointF(13, 10));
      p.drawLine(QPointF(7, 13.5), QPointF(13, 13.5));
      break;
    case bmpLink:  // two chain links
      // The origin moves to the picture's centre so the rotation turns the links about it. Along
      // the turned axis one link runs from -8.5 to 0.5 and the other from -0.5 to 8.5, so they
      // overlap by 1 in the middle.
      p.translate(10, 10);
      p.rotate(-45);
      p.drawRoundedRect(QRectF(-8.5, -3, 9, 6), 3, 3);
      p.drawRoundedRect(QRectF(-0.5, -3, 9, 6), 3, 3);
      break;
    case bmpProperties:  // an "i" in a circle
      p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
      letter("i", ink, 11);
      break;
    case bmpShared: {  // two people
      p.setBrush(ink);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QRectF(3, 4, 5, 5));
      p.drawEllipse(QRectF(11, 4, 5, 5));
      // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock. A span
      // of 180 * 16 is thus the upper half of the ellipse, which forms the shoulders under each
      // head.
      p.drawPie(QRectF(1, 10, 9, 10), 0, 180 * 16);
      p.drawPie(QRectF(9.5, 10, 9, 10), 0, 180 * 16);
      break;
    }
    case bmpTwitter:  // the network's light-blue mark
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x1D, 0xA1, 0xF2));
      p.drawEllipse(QRectF(1.5, 1.5, 17, 17));
      letter("t", Qt::white, 12);
      break;
    case bmpHelp:  // a question mark in a circle
      p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
      letter("?", ink, 11);
      break;
    case bmpFacebook:  // the network's dark-blue mark
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x3B, 0x59, 0x98));
      p.drawRoundedRect(QRectF(2, 2, 16, 16), 3, 3);
      letter("f", Qt::white, 13);
      break;
    case bmpFVersion:  // a clock
      p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
      p.drawLine(QPointF(10, 10), QPointF(10, 5.5));
      p.drawLine(QPointF(10, 10), QPointF(13.5, 12));
      break;
    // These two kinds get no drawing and would come back blank. MakeStatusArea doesn't ask for
    // them, and OnGetMenuBitmap answers them by saying there is no picture.
    case bmpContext:
    case bmpPremium:
      break;
  }
  return pm;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), FHandle(platform::qt::NewWindowHandle()) {
  setObjectName("MainForm");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle("Brelvo");
  resize(646, 632);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  MainToolbar = new QToolBar(this);
  MainToolbar->setObjectName("MainToolbar");
  MainToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  MainToolbar->setMovable(false);
  FToolbarItems = new QActionGroup(this);
  FToolbarItems->setExclusive(true);
  tcMain = new QStackedWidget(this);
  tcMain->setObjectName("tcMain");
  static const char* const kTabNames[kPageCount] = {"tiGeneral", "tiAccout", "tiBandwidth",
                                                    "tiProxy",   "tiMobile", "tiAbout"};
  // Toolbar item i and page i of tcMain are made in the same pass, so one index serves both. The
  // names, the titles in SetTranslation and the table in SetActivePage depend on this order.
  for (int i = 0; i < kPageCount; ++i) {
    QAction* item = MainToolbar->addAction(QString());
    item->setCheckable(true);
    FToolbarItems->addAction(item);
    connect(item, &QAction::triggered, this, [this, i] { MainToolbarItemClick(i); });
    auto* page = new QWidget(tcMain);
    page->setObjectName(kTabNames[i]);
    tcMain->addWidget(page);
  }
  // setChecked doesn't emit triggered, so this only marks the first item and MainToolbarItemClick
  // isn't called from here.
  FToolbarItems->actions().first()->setChecked(true);
  for (QAction* item : FToolbarItems->actions())
    if (QWidget* button = MainToolbar->widgetForAction(item)) button->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(MainToolbar);
  layout->addWidget(tcMain, 1);
  // The used-space bar and its text, with the log link while it is hidden.
  FSpaceRow = new QWidget(this);
  FSpaceRow->setObjectName("SpaceRow");
  layout->addWidget(FSpaceRow);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(12, 8, 12, 8);
  buttons->addStretch(1);
  bOk = new QPushButton(this);
  bOk->setObjectName("bOk");
  bCancel = new QPushButton(this);
  bCancel->setObjectName("bCancel");
  bApply = new QPushButton(this);
  bApply->setObjectName("bApply");
  buttons->addWidget(bCancel);
  buttons->addWidget(bOk);
  buttons->addWidget(bApply);
  // The default button is the one that Return presses in a dialog when no other button takes the
  // key.
  bOk->setDefault(true);
  layout->addLayout(buttons);

  FStatusStrip = new QWidget(this);
  FStatusStrip->setObjectName("StatusStrip");
  layout->addWidget(FStatusStrip);

  // The order matters: MakeStatusArea parents its labels on the account's sub-pages, so those must
  // exist first, and LayoutPages comes last because it works on finished controls.
  MakePages();
  MakeStatusArea();
  LayoutPages();

  // Makes a timer that calls one controller method on each tick. The timers are created stopped
  // and started later through the Set...Enabled methods. Controller is read at the tick, not
  // captured, because it isn't known yet when the constructor runs.
  auto makeTimer = [this](const char* name, int interval, void (TMainController::*tick)()) {
    auto* t = new QTimer(this);
    t->setObjectName(name);
    t->setInterval(interval);
    connect(t, &QTimer::timeout, this, [this, tick] {
      if (Controller) (Controller->*tick)();
    });
    return t;
  };
  tCheckHistory = makeTimer("tCheckHistory", 15000, &TMainController::OnCheckSiteHistoryTimer);
  tmrUpdateSFolderStatus = makeTimer("tmrUpdateSFolderStatus", 1000, &TMainController::OnUpdateSFolderStatusTimer);
  tmrAvgSpeedCalc = makeTimer("tmrAvgSpeedCalc", 1000, &TMainController::OnAvgSpeedCalcTimer);
  tmrActiveStatus = makeTimer("tmrActiveStatus", 1000, &TMainController::OnActiveStatusTimer);

  auto* accThreadStat = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), this);
  connect(accThreadStat, &QShortcut::activated, this, [this] {
    if (Controller) Controller->OnOpenThreadsStats();
  });
  auto* accViewLog = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L), this);
  connect(accViewLog, &QShortcut::activated, this, [this] {
    if (Controller) Controller->OnViewLogClick();
  });
}

TMainForm::~TMainForm() {
  // An exception that leaves a destructor ends the program, so whatever the teardown throws is
  // caught and logged here. The steps after the one that threw are then skipped.
  try {
    // The timers are child objects that Qt deletes only after this body has finished. They are
    // stopped first so that no tick calls the controller during the teardown.
    for (QTimer* t : {tmrUpdateSFolderStatus, tmrAvgSpeedCalc, tmrActiveStatus, tCheckHistory}) t->stop();
    // Unlike the original window this one removes its registrations: no
    // message may reach it once it is gone.
    Unregister();
    // The status-bar window and the menu go with the windows, before the
    // application.
    SetTrayMenuBuilder(nullptr);
    if (TInterfaceController* ic = InterfaceControllerOrNull())
      if (auto tray = ic->TolvaneTrayIconIfMade()) {
        // The handler holds a plain controller pointer, so it is dropped before the status-bar
        // window is disposed of.
        tray->SetOnClickHandler(nullptr);
        tray->DisposeTrayWin();
      }
    if (Controller) Controller->OnFormDestroy();
    // From here on no new login window can be made through the factory; one that is still open is
    // then freed on the next line.
    SetLoginFormFactory(nullptr);
    if (TGUI* gui = GUIOrNull(); gui && gui->Login) gui->Login->FreeForm();
    if (TGUI* gui = GUIOrNull()) InstallListWindows(*gui, false);
    TMyProc::SetClipboardHandler(nullptr);
    // The progress window goes with the windows, before the application.
    if (TDesktop* d = DesktopOrNull()) {
      d->ProcessingForm.reset();
      d->OnCreateProcessingForm = nullptr;
    }
  } catch (...) {
    TLog::AddCurrentException("TMainForm.FormDestroy");
  }
}

void TMainForm::FormCreate() {
  try {
    // The handlers registered below can receive messages before the controller exists. While this
    // is null, PostMessageHandler reports them as handled and drops them, except for the context
    // menu message.
    Controller = nullptr;
    TLog::AddText("Run Brelvo", "<no>", false);
    TLog::AddText("Executing: " + platform::AppPlatform().ExecutablePath(), "<no>", false);
    _fmpercentused = true;
    _first = true;
    TInterfaceController& ic = InterfaceController();
    // The window is not reference-counted: the registrations only point at it.
    ic.RegisterPostMessageHandler(FHandle, std::shared_ptr<IPostMessageCallBack>(this, [](IPostMessageCallBack*) {}));
    // The empty deleter matters: the shared_ptr only wraps the pointer, and dropping the last
    // reference must not delete the window. The price is that Unregister has to run before the
    // window dies.
    ic.RegisterSendMessageHandler(FHandle, std::shared_ptr<ISendMessageCallBack>(this, [](ISendMessageCallBack*) {}));
    FRegistered = true;
    QWidget::hide();
    // The order is binding. Desktop() is used on the next line and needs the global object, and
    // the controller comes from the GUI object that is created and wired below.
    SetGlobalDesktop(std::make_unique<TDesktop>());
    Desktop().OnCreateProcessingForm = &TfProcessing::Create;
    SetLoginFormFactory([](TLoginController& c) { return std::make_unique<TfLogin>(c); });
    SetGlobalGUI(std::make_unique<TGUI>());
    InstallWindowOpeners(GUI(), this);
    InstallListWindows(GUI(), true);
    Controller = GUI().Main.get();
    // When the controller refuses to start, no status-bar menu or tray entry is made. _trayMenu
    // then isn't set here, which is why GetTrayMenu and the builder test it. The registrations
    // made above stay until the destructor.
    if (!Controller->OnFormCreate(this)) return;
    // The status-bar menu: popped up by the status-bar window's third
    // button, and the tray entry's own menu shows the same items.
    _trayMenu = std::make_unique<TMacTrayPopupMenu>(Controller);
    // Runs each time the tray entry's menu is built. The states are refreshed first because
    // FillMenu copies the entries as they stand and later changes don't reach that copy. The
    // lambda holds this, so the destructor clears it.
    SetTrayMenuBuilder([this](QMenu& menu) {
      if (!Controller || !_trayMenu) return;
      Controller->SetTrayMenuStates();
      _trayMenu->FillMenu(menu);
    });
    if (std::shared_ptr<ITolvaneTrayIcon> tray = Tray()) {
      TMainController* c = Controller;
      // Captures the controller's pointer, not the window. During shutdown, when exitProgram is
      // set, the windows are not reordered, but OnTrayPopup is still called.
      tray->SetOnClickHandler([c] {
        // The user came back to the program: its open windows come forward.
        if (TDesktop* d = DesktopOrNull(); d && !d->exitProgram) TWindowOrder::RearrangeZOrder();
        c->OnTrayPopup();
      });
      tray->AddIcon();
      if (std::getenv(TestAnswerVariable)) TLog::AddText("Test tray: " + DescribeTrayItem(), "<no>", false);
    }
  } catch (...) {
    TLog::AddCurrentException("TMainForm.FormCreate");
  }
}

void TMainForm::Unregister() {
  // The flag makes a second call harmless, and it also covers a window whose FormCreate never got
  // as far as registering.
  if (!FRegistered) return;
  FRegistered = false;
  if (TInterfaceController* ic = InterfaceControllerOrNull()) {
    ic->UnregisterPostMessageHandler(FHandle);
    ic->UnregisterSendMessageHandler(FHandle);
  }
}

// ---- IForm

void TMainForm::Close() { close(); }

int TMainForm::ShowModal() {
  QWidget::show();
  return 0;
}

void TMainForm::Show() {
  // Hide leaves the window at opacity 0, so it has to be made opaque again or it would be shown
  // but invisible.
  setWindowOpacity(1.0);
  QWidget::show();
}

void TMainForm::Hide() {
  setWindowOpacity(0.0);
  QWidget::hide();
}

// ---- IMainForm

bool TMainForm::GetVisible() { return isVisible(); }

void TMainForm::SendToBack() { lower(); }

void TMainForm::SetUpdateSFolderStatusTimerEnabled(bool value) {
  value ? tmrUpdateSFolderStatus->start() : tmrUpdateSFolderStatus->stop();
}

void TMainForm::SetActiveStatusTimerEnabled(bool value) { value ? tmrActiveStatus->start() : tmrActiveStatus->stop(); }

void TMainForm::SetAvgSpeedCalcTimerEnabled(bool value) { value ? tmrAvgSpeedCalc->start() : tmrAvgSpeedCalc->stop(); }

void TMainForm::SetCheckSiteHistoryTimerInterval(int ms) { tCheckHistory->setInterval(ms); }

void TMainForm::SetCheckSiteHistoryTimerEnabled(bool value) { value ? tCheckHistory->start() : tCheckHistory->stop(); }

// Does nothing while no translation is loaded. The titles are listed in toolbar order, not in the
// order of TMainFormPage. The layout is redone at the end because the new texts have other widths.
void TMainForm::SetTranslation() {
  auto t = Translation();
  if (!t) return;
  setWindowTitle("Brelvo");
  const std::string items[kPageCount] = {t->OptionsForm.General, t->MainForm.Account, t->MainForm.bandwidth,
                                         t->OptionsForm.Proxy,   t->MainForm.MobileApps, t->MainForm.About};
  const QList<QAction*> actions = FToolbarItems->actions();
  for (int i = 0; i < kPageCount; ++i) actions[i]->setText(Q(items[i]));
  bOk->setText(Q(t->Common.OK));
  bCancel->setText(Q(t->Common.Cancel));
  bApply->setText(Q(t->MainForm.Apply));
  lState->setText(Q(t->AccountForm.State + ":"));
  lUnlink->setText(Q(t->AccountForm.unlink2));
  lHistory->setText(Q(t->Toolbars.sHistoryHint));
  TSync* sync = SyncOrNull();
  // The caption names the active root folder; before a sync object exists the program's name
  // stands in for it.
  lFolderLocationCaption->setText(
      Q(TMyProc::Format2(t->AccountForm.folderLocationCaption_, {sync ? sync->activeRootName : std::string("Brelvo")})));
  PagesTranslation();
  LayoutPages();
}

// With onTranslation false the window goes back to its blank state: texts cleared, status lines
// hidden, first pages chosen. With true only the language box is set again. Both ways then lay the
// pages out and let the controller write the account and folder status anew, so those texts come
// out in the current language.
void TMainForm::SetControls(bool onTranslation) {
  try {
    if (!onTranslation) {
      SetCurrLangInCB();
      for (QLabel* l : {lFolderLocation, gSpaceText}) l->clear();
      FFolderLocation.clear();
      SetAccountInfo("", "", "", "", "");
      lHistory->hide();
      bApply->setEnabled(false);
      lProcessingStatus->hide();
      lMoveProgress->hide();
      // A fresh layout starts on the first sub-pages and the General page;
      // a new language keeps the page the user is on.
      GeneralTabs->Change(0);
      AccountTabs->Change(0);
      MainToolbarItemClick(0);
    } else {
      SetCurrLangInCB();
    }
    bApply->hide();
    LayoutPages();
    if (Controller) {
      if (TDesktop* d = DesktopOrNull()) Controller->ShowAccountStatus(d->loggedIn());
      Controller->UpdateSFolderStatus(nullptr);
    }
    StatusDetailsVisible();
  } catch (...) {
  }
}

// Turns a page value into the toolbar's index, which has another order: mfpAccount gives item 1,
// the same as kAccountItem. Values outside the table are ignored. With the toolbar disabled the
// check mark stays where it was, but MainToolbarItemClick still runs.
void TMainForm::SetActivePage(TMainFormPage page) {
  // The toolbar's item of each page, in the order of TMainFormPage.
  static const int kItemOfPage[] = {1, 0, 2, 3, 5, 4};
  if (page < mfpAccount || page > mfpMobile) return;
  const int item = kItemOfPage[page];
  if (MainToolbar->isEnabled()) FToolbarItems->actions()[item]->setChecked(true);
  // Called explicitly because setChecked above doesn't emit triggered.
  MainToolbarItemClick(item);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutPages();
}

// ---- events

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  try {
    // The height is fitted to the current page before the controller hears of the showing.
    SetFormHeight(CurrentPage());
    if (Controller) Controller->OnFormShow();
    // Qt never shows the main window by itself, so the first showing is a
    // real one too.
    _first = false;
    raise();
    activateWindow();
  } catch (...) {
    TLog::AddCurrentException("TMainForm.FormShow");
  }
}

// The controller may veto the closing. Without a controller, or when its query throws, canClose
// keeps its initial true and the window closes, so a failure there can't trap the user.
void TMainForm::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  try {
    if (Controller) canClose = Controller->OnCloseQuery();
  } catch (...) {
    TLog::AddCurrentException("TMainForm.FormCloseQuery");
  }
  canClose ? event->accept() : event->ignore();
}

// ---- messages

bool TMainForm::PostMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                   std::unique_ptr<TMsgPayload> Payload) {
  // Handled before the controller test because this message needs only the desktop and its
  // payload. The payload is moved out here, so nothing after this may read it.
  if (Msg == MSG_SHOW_CONTEXT_MENU) {
    OnShowContextMenu(std::move(Payload));
    return true;
  }
  // Unpacks each message and passes it to the controller. Parameter order differs between
  // messages: MSG_SET_PROCESSING_STATUS passes LowParam first, while MSG_SET_MOVE_PROGRESS passes
  // HighParam first. Flags are cut to their low byte, so 0x100 counts as 0. The result is true for
  // every message, even an unknown one.
  TMainController* c = Controller;
  if (!c) return true;
  switch (Msg) {
    case MSG_SET_PROCESSING_STATUS: c->OnSetProcessingStatusMessage(LowParam, HighParam); break;
    case MSG_SHOW_BALLOON_HINT: c->OnShowBalloonHintMessage(TextOf(Payload), HighParam); break;
    case MSG_ANIMATE_TRAY_ICON: c->OnAnimateTrayIconMessage(Byte(HighParam)); break;
    case MSG_SHOW_SFOLDER_STATUS: c->OnShowSFolderStatusMessage(HighParam); break;
    case MSG_FILL_SPACE_BAR: c->OnFillSpaceBarMessage(); break;
    case MSG_OPEN_LOGIN_FORM: c->OnOpenLoginFormMessage(HighParam, TextOf(Payload)); break;
    case MSG_SHOW_ACCOUNT_STATUS: c->OnShowAccountStatusMessage(Byte(HighParam)); break;
    case MSG_UPDATE_ACTIVE_STATUS: c->OnUpdateActiveStatusMessage(Byte(HighParam)); break;
    case MSG_ENABLE_ACTIVE_STATUS_TIMER: c->OnEnableActiveStatusTimerMessage(Byte(HighParam)); break;
    case MSG_SUGGEST_UPDATE: c->OnSuggestUpdateMessage(); break;
    case MSG_OPEN_PROCESSING_FORM: c->OnOpenProcessingFormMessage(HighParam, LowParam); break;
    case MSG_SET_MOVE_PROGRESS: c->OnSetMoveProgressMessage(HighParam, LowParam); break;
    case MSG_SET_ANALYZE_PROGRESS: c->OnSetAnalyzeProgressMessage(HighParam, LowParam); break;
    case MSG_SYNC_FOLDER_MISSING: c->OnSyncFolderMissingMessage(JoinHalves(HighParam, LowParam)); break;
    case MSG_UPDATE_ANALYSIS_STATUS: c->OnUpdateAnalysisStatusMessage(JoinHalves(HighParam, LowParam)); break;
    case MSG_UPDATE_SFOLDER_STATUS: c->OnUpdateSFolderStatusMessage(); break;
    case MSG_SET_ACTION_FOR_DELETE_ON_SERVER: c->OnSetActionForDeleteOnServerMessage(std::move(Payload)); break;
    case MSG_SHOW_HINT_EX: c->OnShowHintExMessage(); break;
    case MSG_NEED_VERIFICATION: c->OnNeedVerificationMessage(AsBool(static_cast<uintptr_t>(LowParam))); break;
    case MSG_CHANGE_LANGUAGE: c->OnChangeLanguageMessage(); break;
    case MSG_SHOW_MESS_UPLOAD: c->OnShowMessUploadMessage(); break;
    case MSG_SHOW_MESS_DOWNLOAD: c->OnShowMessDownloadMessage(); break;
    case MSG_SHOW_TASKS_FORM: c->OnShowTasksFormMessage(HighParam); break;
    case MSG_INET_STATE_CHANGED: c->OnInetStateChangedMessage(HighParam); break;
    case MSG_NEED_RELOGIN: c->OnNeedReloginMessage(LowParam); break;
    case MSG_VERIFIED_CHANGED: c->OnVerifiedChangedMessage(); break;
    default: break;  // not the main window's: ignored
  }
  return true;
}

intptr_t TMainForm::SendMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                       std::unique_ptr<TMsgPayload> Payload) {
  // Runs the same dispatch at once and returns its outcome as a number. Since PostMessageHandler
  // returns true on every path, a sender gets 1 and learns nothing about the message itself.
  return PostMessageHandler(Msg, HighParam, LowParam, std::move(Payload)) ? 1 : 0;
}

void TMainForm::OnShowContextMenu(std::unique_ptr<TMsgPayload> Selection) {
  try {
    // The selection is freed on every way out.
    auto* selection = dynamic_cast<TSelectionPayload*>(Selection.get());
    TDesktop* desktop = DesktopOrNull();
    // A payload of another type, a missing desktop or a logged-out account ends the request
    // without a menu.
    if (!selection || !desktop || !desktop->loggedIn()) return;
    std::vector<std::string> paths;
    // Keeps absolute paths without a carriage return: "/home/a.txt" stays, "a.txt" and an empty
    // string go. Dropped entries are not reported; the menu opens for the rest, or not at all when
    // none is left.
    for (const std::string& p : selection->Paths)
      if (!p.empty() && p[0] == '/' && p.find('\r') == std::string::npos) paths.push_back(p);
    if (paths.empty()) return;
    if (std::getenv(TestAnswerVariable)) {
      // Test hook: the menu that pops up is logged and closed unchosen.
      auto* poll = new QTimer(this);
      // Counts only the ticks that find no menu. At 50 ms a tick, the hundredth miss, after about
      // 5 seconds, gives up and logs that none was shown. The counter is shared so that it lives
      // as long as the lambda.
      auto tries = std::make_shared<int>(0);
      connect(poll, &QTimer::timeout, this, [poll, tries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu && ++*tries < 100) return;
        poll->deleteLater();
        if (!menu) {
          TLog::AddText("Test menu: none shown", "<no>", false);
          return;
        }
        std::string items;
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) items += (items.empty() ? "" : ", ") + a->text().toStdString();
        TLog::AddText("Test menu: " + items, "<no>", false);
        // BRELVO_TEST_MENU_CHOICE names the entry to choose instead.
        QAction* chosen = nullptr;
        if (const char* choice = std::getenv("BRELVO_TEST_MENU_CHOICE"))
          for (QAction* a : menu->actions())
            if (a->text().toStdString() == choice) chosen = a;
        if (!chosen) {
          menu->close();
          return;
        }
        menu->setActiveAction(chosen);
        // Posting leaves the key press until this timer handler has returned, and Return then
        // triggers the action made active above. The event must be made with new because Qt's
        // queue takes ownership and deletes it.
        QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
      });
      // The poll starts before the menu is opened so that it can find the popup while it is on
      // screen.
      poll->start(50);
    }
    ShowContextMenuForPaths(paths, [this](TContextMenuManager* sender, TMenuBitmap kind, QPixmap& bitmap,
                                          bool& hasBitmap) { OnGetMenuBitmap(sender, kind, bitmap, hasBitmap); });
  } catch (...) {
    TLog::AddCurrentException("TMainForm.OnShowContextMenu");
  }
}

// ---- status area

void TMainForm::OnGetMenuBitmap(TContextMenuManager*, TMenuBitmap AMenuBitmap, QPixmap& ABitmap,
                                bool& AHasBitmap) {
  // ABitmap comes in with the wanted size and goes out with the picture scaled to fit it. A null
  // bitmap gives no size, so nothing is done.
  if (ABitmap.isNull()) return;
  if (AMenuBitmap == bmpContext || AMenuBitmap == bmpPremium) {
    AHasBitmap = false;
    return;
  }
  // find is used so that an unknown kind leaves the map and the caller's bitmap as they were; the
  // index operator would add an empty picture.
  auto it = FMenuPictures.find(AMenuBitmap);
  if (it == FMenuPictures.end()) return;
  ABitmap = it->second.scaled(ABitmap.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void TMainForm::MakeStatusArea() {
  for (TMenuBitmap kind : {bmpCopyUrl, bmpLink, bmpProperties, bmpShared, bmpTwitter, bmpHelp, bmpFacebook,
                           bmpFVersion})
    FMenuPictures[kind] = MenuPicture(kind);
  // Builds a click handler for one controller method. The controller is looked up at the click,
  // because these labels are made in the constructor, before FormCreate has set it.
  auto call = [this](void (TMainController::*click)()) {
    return [this, click] {
      if (Controller) (Controller->*click)();
    };
  };
  // The account's sub-pages: the account lines (Account), the folder
  // location with the move progress (Advanced), the folder's status and the
  // four status links (Status). Placed by LayoutStatusArea whenever a text
  // or the window's size changes.
  lLinked = Plain("lLinked", pAccountAccount);
  lLinked->setStyleSheet("font-weight: bold;");
  lAccount = Plain("lAccount", pAccountAccount);
  lUnlink = new QPushButton(pAccountAccount);
  lUnlink->setObjectName("lUnlink");
  lUnlink->resize(lUnlink->width(), 24);
  connect(lUnlink, &QPushButton::clicked, this, call(&TMainController::OnUnlinkClick));
  lHistory = new TClickLabel("lHistory", pAccountAccount, call(&TMainController::OnHistoryClick));
  SetColor(lHistory, 0xFF0000FF);
  lHistory->setCursor(Qt::PointingHandCursor);
  lHistory->hide();

  lState = Plain("lState", pAccountStatus);
  lState->setStyleSheet("font-weight: bold;");
  lsFolderStatus = Plain("lsFolderStatus", pAccountStatus);
  lAnalyzeProgress = Plain("lAnalyzeProgress", pAccountStatus);
  SetColor(lAnalyzeProgress, 0xFF808080);
  lAnalyzeProgress->hide();
  pStatusDetails = new QWidget(pAccountStatus);
  pStatusDetails->setObjectName("pStatusDetails");
  pStatusDetails->setAttribute(Qt::WA_StyledBackground);
  pStatusDetails->setStyleSheet("#pStatusDetails { background: #eef1f5; border: 1px solid #d3d9e1; border-radius: 4px; }");
  lUploadStatus = new TClickLabel("lUploadStatus", pStatusDetails, call(&TMainController::OnUploadStatusClick));
  lDownloadStatus = new TClickLabel("lDownloadStatus", pStatusDetails, call(&TMainController::OnDownloadStatusClick));
  lOtherStatus = new TClickLabel("lOtherStatus", pStatusDetails, call(&TMainController::OnOtherStatusClick));
  lErrorStatus = new TClickLabel("lErrorStatus", pStatusDetails, call(&TMainController::OnErrorStatusClick));
  for (QLabel* l : {lUploadStatus, lDownloadStatus, lOtherStatus, lErrorStatus}) {
    SetColor(l, 0xFF0000FF);
    l->setCursor(Qt::PointingHandCursor);
    l->hide();
  }
  pStatusDetails->hide();

  lFolderLocationCaption = Plain("lFolderLocationCaption", pAccountAdvanced);
  lFolderLocationCaption->setStyleSheet("font-weight: bold;");
  lFolderLocation = Plain("lFolderLocation", pFolderLocation);
  SetColor(lFolderLocation, 0xFF505050);
  lMoveProgress = Plain("lMoveProgress", pAccountAdvanced);
  SetColor(lMoveProgress, 0xFF808080);
  lMoveProgress->hide();

  // The bottom strip: the busy picture and the processing line; a click on
  // either brings the status up.
  FStatusStrip->setFixedHeight(kStripHeight);
  // The window's layout gives the strip its size, which need not happen together with the window's
  // own resizeEvent. Watching the strip makes sure its contents are placed for the width it really
  // has.
  FStatusStrip->installEventFilter(this);
  ImageAnim = new TClickLabel("ImageAnim", FStatusStrip, call(&TMainController::OnProcessingStatusClick));
  ImageAnim->setText(QString::fromUtf8(kAnimationFrames[0]));
  ImageAnim->hide();
  lProcessingStatus =
      new TClickLabel("lProcessingStatus", FStatusStrip, call(&TMainController::OnProcessingStatusClick));
  lProcessingStatus->hide();
  // The processing line leads to the Status sub-page: it invites a click
  // only while that page is not the one shown.
  for (auto* l : {static_cast<TClickLabel*>(ImageAnim), static_cast<TClickLabel*>(lProcessingStatus)}) {
    // Asked while the mouse hovers rather than stored, so the answer follows the page the user is
    // on.
    l->HoverGate = [this] { return !GetStatusPageVisible(); };
    l->HoverHand = true;
  }
  static_cast<TClickLabel*>(ImageAnim)->HoverUnderline = false;
  FAnimation = new QTimer(this);
  // The division is done in integers: 1000 / 36 is 27, times 9 is 243 ms a frame, so the four
  // frames turn once in about a second.
  FAnimation->setInterval(1000 / 36 * 9);
  connect(FAnimation, &QTimer::timeout, this, [this] {
    // The 4 is the number of entries in kAnimationFrames; the two have to change together.
    FAnimationFrame = (FAnimationFrame + 1) % 4;
    ImageAnim->setText(QString::fromUtf8(kAnimationFrames[FAnimationFrame]));
  });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // Only placed again here; the event is passed on and not swallowed.
  if (event->type() == QEvent::Resize && watched == FStatusStrip) LayoutStatusArea();
  return QWidget::eventFilter(watched, event);
}

int TMainForm::StatusAreaWidth() const {
  // The sub-page's width less its margins, also while it is hidden.
  const int w = tcMain->width();
  // The margin is taken off twice on both sides. A tcMain 646 wide leaves 566; anything narrower
  // than 240 counts as 240 and leaves 160, so the labels never get a negative width.
  return std::max(w, 240) - 2 * kPageMargin - 2 * kPageMargin;
}

void TMainForm::LayoutStatusArea() {
  // Resize events can arrive before the pages are built, and moving or resizing controls in here
  // can set off further ones. The null test covers the first case and the flag stops the second
  // from recursing.
  if (!pAccountStatus || FLayingOut) return;
  FLayingOut = true;
  try {
    const int width = StatusAreaWidth();
    const int right = kPageMargin + width;
    // The account lines.
    lLinked->move(kPageMargin, kFirstLine);
    // A wrapped label needs its width first, because the number of lines, and so its height,
    // follows from it.
    if (lLinked->wordWrap()) lLinked->resize(width, lLinked->height());
    TLayout::SetCaption(lLinked, lLinked->text().toStdString());
    TLayout::SetCaption(lAccount, lAccount->text().toStdString());
    TLayout::SetPositionY(lAccount, lLinked, 10);
    lAccount->move(kPageMargin, lAccount->y());
    TLayout::SetCaption(lUnlink, lUnlink->text().toStdString(), false, false);
    lUnlink->move(right - lUnlink->width(), lUnlink->y());
    TLayout::SetPositionCenter(lUnlink, lAccount, false, true);
    // Tracks the lowest control so far, so that the history link goes below whatever is shown: the
    // linked line, the account line, a taller Unlink button or the account details. isHidden is
    // used because isVisible would be false for everything on a sub-page that isn't open.
    QWidget* above = lAccount->isHidden() ? static_cast<QWidget*>(lLinked) : lAccount;
    if (!lUnlink->isHidden() && lUnlink->geometry().bottom() > above->geometry().bottom()) above = lUnlink;
    LayoutAccountInfo(above);
    if (!pAccountInfo->isHidden()) above = pAccountInfo;
    TLayout::SetCaption(lHistory, lHistory->text().toStdString());
    TLayout::SetPositionY(lHistory, above, 20);
    lHistory->move(kPageMargin, lHistory->y());

    // The folder's state and the status links.
    lState->move(kPageMargin, kFirstLine);
    TLayout::SetCaption(lState, lState->text().toStdString());
    TLayout::SetCaption(lsFolderStatus, lsFolderStatus->text().toStdString());
    TLayout::SetPositionX(lsFolderStatus, lState, lState->text().isEmpty() ? 0 : 5, true);
    TLayout::SetCaption(lAnalyzeProgress, lAnalyzeProgress->text().toStdString());
    TLayout::SetPositionX(lAnalyzeProgress, lsFolderStatus, 5, true);
    // The taller of the two texts decides where the details panel begins.
    const int stateBottom = std::max(lState->y() + lState->height(), lsFolderStatus->y() + lsFolderStatus->height());
    pStatusDetails->setGeometry(kPageMargin, stateBottom + 8, width, pStatusDetails->height());
    // Stacks the shown links 5 apart and skips hidden ones, so no gap is left. The first sits at
    // kPanelMargin, and the panel's height follows the last one. With no link shown the height is
    // left alone.
    QWidget* last = nullptr;
    for (QLabel* l : {lUploadStatus, lDownloadStatus, lOtherStatus, lErrorStatus}) {
      if (l->isHidden()) continue;
      FitStatusLabel(l);
      l->move(kPanelMargin, 0);
      if (last)
        TLayout::SetPositionY(l, last, 5);
      else
        l->move(kPanelMargin, kPanelMargin);
      last = l;
    }
    if (last) pStatusDetails->resize(width, last->y() + last->height() + kPanelMargin);

    // The folder's location, cut to its panel beside the Change button.
    lFolderLocationCaption->move(kPageMargin, kFirstLine);
    TLayout::SetCaption(lFolderLocationCaption, lFolderLocationCaption->text().toStdString());
    TLayout::SetCaption(lMoveProgress, lMoveProgress->text().toStdString());
    TLayout::SetPositionX(lMoveProgress, lFolderLocationCaption, 5, true);
    lFolderLocation->move(6, 0);
    // Cuts from the full path in FFolderLocation, not from the label. The label may already hold a
    // shortened text, and cutting that again would not bring the rest back when the window grows.
    TLayout::SetLongCaption(lFolderLocation, FFolderLocation, pFolderLocation->width() - 6);
    lFolderLocation->move(6, TLayout::Round((pFolderLocation->height() - lFolderLocation->height()) / 2.0));

    // The bottom strip.
    ImageAnim->move(12, 0);
    TLayout::SetCaption(ImageAnim, ImageAnim->text().toStdString());
    ImageAnim->move(12, TLayout::Round((FStatusStrip->height() - ImageAnim->height()) / 2.0));
    const int stripRight = FStatusStrip->width() - 12;
    // The text starts right after the busy picture, or takes its place at the left edge when the
    // picture is hidden.
    const int textLeft = ImageAnim->isHidden() ? 12 : ImageAnim->x() + ImageAnim->width() + 4;
    const QFont font = lProcessingStatus->font();
    TLayout::SetCaption(lProcessingStatus,
                        TLayout::CutLongText(FProcessingStatus, &font, std::max(0, stripRight - textLeft), 150));
    lProcessingStatus->move(textLeft, 0);
    lProcessingStatus->move(lProcessingStatus->x(),
                            TLayout::Round((FStatusStrip->height() - lProcessingStatus->height()) / 2.0));
  } catch (...) {
    TLog::AddCurrentException("TMainForm.LayoutStatusArea");
  }
  // Stands after the catch so that an exception can't leave the flag set, which would block every
  // later layout.
  FLayingOut = false;
  // The window's height depends on what was just placed. The test keeps a height change that is
  // already under way from starting another.
  if (!FSettingHeight) SetFormHeight(CurrentPage());
}

void TMainForm::SetStatusLabelCaption(QLabel* label, const std::string& value1, const std::string& value2) {
  try {
    // The full texts are kept per label so that every later layout can fit them afresh to the
    // current width. An empty caption hides its link, and StatusDetailsVisible then decides about
    // the panel and redoes the layout.
    FStatusTexts[label] = {value1, value2};
    FitStatusLabel(label);
    label->setVisible(!label->text().isEmpty());
    StatusDetailsVisible();
  } catch (...) {
    TLog::AddCurrentException("TMainForm.SetStatusLabelCaption");
  }
}

void TMainForm::FitStatusLabel(QLabel* label) {
  const auto& [value1, value2] = FStatusTexts[label];
  TLayout::SetCaption(label, value1 + value2);
  label->move(kPanelMargin, label->y());
  // The panel's width, also while it is hidden or not laid out yet.
  const int room = StatusAreaWidth() - 2 * label->x();
  if (label->width() > room) {
    // Value1 gives way; the speed stays whole.
    const QFont font = label->font();
    // Only value1 is shortened, to the space left beside value2. For instance, with 546 of room
    // and a value2 80 wide, value1 gets 466.
    const int rest = room - TLayout::GetTextLength(value2, &font);
    TLayout::SetCaption(label, TLayout::CutLongText(value1, &font, rest, 150) + value2);
  }
}

void TMainForm::StatusDetailsVisible() {
  // Shows the panel when at least one link is shown and has a text. isHidden tells whether the
  // link itself was hidden; isVisible would also be false whenever the panel or sub-page is, and
  // the panel could then never come back.
  bool any = false;
  for (QLabel* l : {lUploadStatus, lDownloadStatus, lOtherStatus, lErrorStatus})
    any = any || (!l->isHidden() && !l->text().isEmpty());
  pStatusDetails->setVisible(any);
  LayoutStatusArea();
}

void TMainForm::SetOtherStatusCaption(const std::string& text, const std::string& text2) {
  // The two texts are joined into value1 and value2 stays empty, so the line is cut as one piece.
  // The three setters below do the same.
  SetStatusLabelCaption(lOtherStatus, text + text2, "");
}

void TMainForm::SetUploadStatusCaption(const std::string& text, const std::string& speed) {
  SetStatusLabelCaption(lUploadStatus, text + speed, "");
}

void TMainForm::SetDownloadStatusCaption(const std::string& text, const std::string& speed) {
  SetStatusLabelCaption(lDownloadStatus, text + speed, "");
}

void TMainForm::SetErrorStatusCaption(const std::string& text, const std::string& text2) {
  SetStatusLabelCaption(lErrorStatus, text + text2, "");
}

std::string TMainForm::GetOtherStatusCaption() { return lOtherStatus->text().toStdString(); }

// Returns the shown status lines in one string, each with a newline before it: two lines "A" and
// "B" give "\nA\nB". The result therefore starts with a newline unless it is empty. Nothing in the
// window is moved.
std::string TMainForm::ValignStatuses() {
  std::string result;
  for (QLabel* l : {lUploadStatus, lDownloadStatus, lOtherStatus, lErrorStatus})
    if (!l->isHidden()) result += "\n" + l->text().toStdString();
  return result;
}

void TMainForm::SetSFolderStatusData(const TLabelData& data) {
  lsFolderStatus->setText(Q(data.text));
  SetColor(lsFolderStatus, data.color);
  LayoutStatusArea();
}

void TMainForm::SetAccountPageEnabled(bool value) {
  // The Account tab is left as it is, so it stays reachable while the others are disabled.
  for (const auto& tab : AccountTabs->Tabs())
    if (tab.TabPanel != pAccountAccount) tab.TabButton->setEnabled(value);
}

void TMainForm::SetHistoryLinkVisible(bool value) {
  lHistory->setVisible(value);
  LayoutStatusArea();
}

void TMainForm::SetSFolderLocationCaption(const std::string& path) {
  // The full path is kept here and in the tooltip, because the label itself may show a shortened
  // one.
  FFolderLocation = path;
  lFolderLocation->setToolTip(Q(path));
  LayoutStatusArea();
}

void TMainForm::SetAnalyzeProgressVisible(bool value) {
  lAnalyzeProgress->setVisible(value);
  LayoutStatusArea();
}

void TMainForm::SetAnalyzeProgressCaption(const std::string& text) {
  lAnalyzeProgress->setText(Q(text));
  LayoutStatusArea();
}

void TMainForm::SetMoveProgressVisible(bool value) {
  lMoveProgress->setVisible(value);
  LayoutStatusArea();
}

void TMainForm::SetMoveProgressCaption(const std::string& text) {
  lMoveProgress->setText(Q(text));
  LayoutStatusArea();
}

void TMainForm::SetProcessingStatusCaption(const std::string& text) {
  FProcessingStatus = text;
  LayoutStatusArea();
}

// Returns the full text, not what the label shows, which may have been cut to fit the strip.
std::string TMainForm::GetProcessingStatusCaption() { return FProcessingStatus; }

void TMainForm::SetProcessingStatusVisible(bool value) {
  lProcessingStatus->setVisible(value);
  LayoutStatusArea();
}

bool TMainForm::GetProcessingStatusVisible() { return !lProcessingStatus->isHidden(); }

bool TMainForm::GetStatusPageVisible() {
  // Tab 2 is the Status sub-page. It counts as shown when its button is enabled, the account page
  // is current and the tab is selected. Whether the window itself is on screen is not asked.
  return AccountTabs->Tabs()[2].TabButton->isEnabled() && tcMain->currentIndex() == kAccountItem &&
         AccountTabs->SelectedIndex == 2;
}

void TMainForm::ShowStatusPage() {
  AccountTabs->Change(2);
  SetActivePage(mfpAccount);
}

void TMainForm::ShowSFolderStatus(bool linked) {
  try {
    TSync* sync = SyncOrNull();
    // No folder results when the account isn't linked, when there is no sync object or when none
    // is active; the three are then treated alike.
    TSyncFolderPtr folder = linked && sync ? sync->GetActiveSFolder() : nullptr;
    if (!folder) {
      if (TDesktop* d = DesktopOrNull()) d->SetLinked(false);
      SetSFolderStatusData(TLabelData{Translation()->SyncTranslation.statusNotSet, 0xFFA9A9A9, ""});
      if (auto tray = Tray()) tray->ChangeIcon(101);
      // The links are hidden first because StatusDetailsVisible counts those still shown; it then
      // hides the panel as well.
      for (QLabel* l : {lUploadStatus, lDownloadStatus, lOtherStatus, lErrorStatus}) l->hide();
      StatusDetailsVisible();
    } else {
      Desktop().SetLinked(true);
      SetSFolderLocationCaption(folder->PCFolder);
      TLabelData data;
      if (Controller) Controller->GetSFolderStatus(folder.get(), data.color, data.text, data.hint);
      SetSFolderStatusData(data);
      // The analysis progress is only taken away here, never shown: it goes once the folder is no
      // longer being analysed or the program is paused.
      if (!lAnalyzeProgress->isHidden() && (folder->GetStatus() != sfsAnalyzing || Desktop().GetPaused()))
        lAnalyzeProgress->hide();
    }
    // Read back from the label after either branch, so the tray hint and the window show the same
    // text.
    if (auto tray = Tray()) tray->SetHint(lsFolderStatus->text().toStdString());
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.ShowSFolderStatus");
  }
}

void TMainForm::ShowAccountStatus(bool joined) {
  try {
    auto t = Translation();
    if (joined) {
      // Word wrap also steers LayoutStatusArea, which gives the label the full width only when it
      // is set. The message for an account that isn't joined may thus run over several lines.
      lLinked->setWordWrap(false);
      lLinked->setText(Q(TMyProc::Format2(t->SyncTranslation.mes1_, {"Brelvo"})));
      if (TAccount* a = AccountOrNull()) lAccount->setText(Q(a->GetLogin()));
    } else {
      lLinked->setWordWrap(true);
      lLinked->setText(Q(TMyProc::Format2(t->SyncTranslation.mes2_, {"Brelvo"})));
      FillSpaceBar(false);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{lAccount, lUnlink, lState, lsFolderStatus})
      w->setVisible(joined);
    TAccount* account = AccountOrNull();
    // The details need a joined account with a name; without one the panel would have nothing to
    // head it, so it is left out of the layout too.
    pAccountInfo->setVisible(joined && account && !account->Name.empty());
    LayoutStatusArea();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.ShowAccountStatus");
  }
}

void TMainForm::SetUnlinkEnabled(bool value) { lUnlink->setEnabled(value); }

void TMainForm::SetUnlinkVisible(bool value) { lUnlink->setVisible(value); }

void TMainForm::AnimateMoveSFolder() {
  try {
    lMoveProgress->move(lFolderLocationCaption->x() + lFolderLocationCaption->width() + 5, lMoveProgress->y());
  } catch (...) {
    TLog::AddCurrentException("TMainForm.AnimateMoveSFolder");
  }
}

void TMainForm::AnimateForm(bool on) {
  try {
    // The picture is shown before the timer is switched, and the layout is redone because the
    // processing text has to make room for it. Stopping the timer leaves the picture on its last
    // frame.
    if (ImageAnim->isHidden()) {
      ImageAnim->show();
      LayoutStatusArea();
    }
    on ? FAnimation->start() : FAnimation->stop();
  } catch (...) {
    TLog::AddCurrentException("TMainForm.AnimateForm");
  }
}

bool TMainForm::Animating() const { return FAnimation->isActive(); }

// ---- the status lines as the status-bar menu reads them

bool TMainForm::GetUploadStatusVisible() { return !lUploadStatus->isHidden(); }
// The captions come from the labels, so a line that was cut to fit the panel is returned in its
// shortened form.
std::string TMainForm::GetUploadStatusCaption() { return lUploadStatus->text().toStdString(); }
bool TMainForm::GetDownloadStatusVisible() { return !lDownloadStatus->isHidden(); }
std::string TMainForm::GetDownloadStatusCaption() { return lDownloadStatus->text().toStdString(); }
bool TMainForm::GetErrorStatusVisible() { return !lErrorStatus->isHidden(); }
std::string TMainForm::GetErrorStatusCaption() { return lErrorStatus->text().toStdString(); }
bool TMainForm::GetOtherStatusVisible() { return !lOtherStatus->isHidden(); }

TLabelData TMainForm::GetSFolderStatusData() {
  // Only the text is real: the colour is set to 0 and the hint is left empty, so callers can't use
  // this to restore what SetSFolderStatusData was given.
  TLabelData data;
  data.text = lsFolderStatus->text().toStdString();
  data.color = 0;
  return data;
}

// Null until FormCreate has made the menu. The pointer leads into _trayMenu, so it must not be
// kept longer than that object lives.
TTrayMenuItems* TMainForm::GetTrayMenu() { return _trayMenu ? &_trayMenu->Items() : nullptr; }
