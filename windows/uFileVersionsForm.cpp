/*
 * Lists the rows that the controller builds and turns clicks on their pictures into version
 * indices for it. Showing the window calls the controller's OnFormShow unless FetchOnShow is off;
 * versions come back through FillFileVersions, which rebuilds the list and ends the busy state.
 * Once closeEvent has set CloseForm, a late answer is dropped.
 */
#include "windows/uFileVersionsForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

#include "controllers/uGUI.h"
#include "desktop/uMyFonts.h"
#include "foundation/uDateTime.h"
#include "foundation/uLog.h"
#include "foundation/uWindowMessages.h"
#include "windows/uListWindows.h"
#include "windows/uWindowKit.h"
#include "windows/uZListBoxItems.h"

TFileVersionsForm::TFileVersionsForm(QWidget* parent)
    : QWidget(parent),
      FController(GUIOrNull() ? GUI().FileVersions() : std::make_unique<TFileVersionsController>()) {
  setObjectName("FileVersionsForm");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(600, 360);
  setWindowTitle("File versions");
  lbFileVer = new QListWidget(this);
  lbFileVer->setObjectName("lbFileVer");
  lbFileVer->setAlternatingRowColors(true);
  lbFileVer->setGeometry(20, 20, width() - 40, height() - 40);
  FBusy = new TBusyOverlay(this);
  try {
    FController->OnFormCreate(this);
    FMessages = std::make_unique<TWindowMessages>([this] { SetTranslation(); });
    CloseForm = false;
    SetFonts();
    SetTranslation();
    SetControls();
    // Centres within the area free of task bars. An area of 1920 by 1040 at the origin gives (959
    // - 299, 519 - 179) = (660, 340).
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  } catch (...) {
    TLog::AddCurrentException("TFileVersionsForm.FormCreate");
  }
}

TFileVersionsForm::~TFileVersionsForm() {
  // Stops the callbacks into this form before the controller is told; the controller itself is
  // freed after this body, as a member.
  FMessages.reset();
  FController->OnFormDestroy();
}

void TFileVersionsForm::SetMyItem(const TMyItem& item, const std::string& localPath) {
  FController->SetMyItem(item, localPath);
}

void TFileVersionsForm::SetFonts() {}

void TFileVersionsForm::SetControls() { lbFileVer->clear(); }

int TFileVersionsForm::ShowModal() {
  Show();
  return 0;
}

void TFileVersionsForm::Show() {
  QWidget::show();
  raise();
  activateWindow();
}

void TFileVersionsForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, as when a minimised window is restored,
  // and must not fetch again.
  if (!event->spontaneous() && FetchOnShow) FController->OnFormShow();
}

void TFileVersionsForm::closeEvent(QCloseEvent* event) {
  CloseForm = true;
  event->accept();
}

void TFileVersionsForm::Processing(bool inProcess) {
  FBusy->SetBusy(inProcess);
  lbFileVer->setEnabled(!inProcess);
}

void TFileVersionsForm::RowClick(TZFileVerListBoxItem* row, bool restore) {
  // The first row is the current file: a version's index is its row's less one.
  const int index = lbFileVer->row(row->ListItem()) - 1;
  // Row 3 gives index 2. The current file's row gives -1 and an item no longer in the list gives
  // -2, so both are ignored.
  if (index < 0) return;
  lbFileVer->setCurrentRow(index + 1);
  restore ? FController->OnRestoreVersionClick(index) : FController->OnDeleteVersionClick(index);
}

void TFileVersionsForm::FillFileVersions(const fileVersionEntityArray* versions) {
  if (CloseForm) return;
  try {
    std::shared_ptr<IFonts> fonts = AppFonts();
    const TFont* font = fonts ? fonts->GetTextFont() : nullptr;
    lbFileVer->setUpdatesEnabled(false);
    lbFileVer->clear();
    bool first = true;
    for (const TFileVersionRow& r : FController->BuildRows(versions, Now())) {
      // The first row gets no pictures or handlers whatever its Pictures flag says, which matches
      // the check in RowClick.
      if (first || !r.Pictures) {
        TZFileVerListBoxItem::AddFileVerItem(lbFileVer, r.Caption, r.Size, r.Date, nullptr, nullptr, font, nullptr,
                                             nullptr);
      } else {
        TZFileVerListBoxItem::AddFileVerItem(
            lbFileVer, r.Caption, r.Size, r.Date, &ListPicture(lpDelete), &ListPicture(lpRestore), font,
            [this](TZFileVerListBoxItem* row) { RowClick(row, false); },
            [this](TZFileVerListBoxItem* row) { RowClick(row, true); });
      }
      first = false;
    }
  } catch (...) {
    TLog::AddCurrentException("TFileVersionsForm.FillFileVersions");
  }
  // Outside the try, so that painting resumes and the busy state ends even if building the rows
  // failed.
  lbFileVer->setUpdatesEnabled(true);
  Processing(false);
}
