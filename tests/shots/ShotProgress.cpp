// The progress window of long operations, and a sheet over a window.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tests/shots/Shots.h"
#include "windows/uAniMess.h"
#include "windows/uProcessingForm.h"

namespace {

// Reaches the concrete window behind the interface. The result does not own it, so it must not be
// used after owned is gone.
TfProcessing* Shown(std::unique_ptr<IProcessingWindow>& owned) { return dynamic_cast<TfProcessing*>(owned.get()); }

}  // namespace

BRELVO_SHOT("progress", "download") {
  auto owned = TfProcessing::Create(pfsDownloadUpdate, true);
  TfProcessing* w = Shown(owned);
  w->Processing(true, pfsDownloadUpdate);
  w->SetProcessPosition(40);
  // Lets events run for 300 ms, so the window has time to take in the new position before it is
  // drawn.
  SettleEvents(300);
  SaveWidget(w, file);
}

BRELVO_SHOT("progress", "busy") {
  auto owned = TfProcessing::Create(pfsGetAccountInfo, false);
  TfProcessing* w = Shown(owned);
  w->Processing(true, pfsGetAccountInfo);
  SettleEvents(300);
  SaveWidget(w, file);
}

BRELVO_SHOT("progress", "stopped") {
  auto owned = TfProcessing::Create(pfsDownloadUpdate, true);
  TfProcessing* w = Shown(owned);
  // Called with false and another status than the one the window was created with, and without a
  // Processing(true) first.
  w->Processing(false, pfsGetFileLink);
  SaveWidget(w, file);
}

BRELVO_SHOT("sheet", "form") {
  QWidget main;
  main.setWindowTitle("Brelvo");
  main.resize(520, 360);
  auto* title = new QLabel("Account", &main);
  title->setGeometry(20, 20, 200, 24);
  auto* info = new QLabel("ann@example.org", &main);
  info->setGeometry(20, 60, 300, 24);
  // Made without a parent, unlike the labels above, and so deleted by hand at the end.
  auto* form = new TSheetForm;
  form->resize(340, 150);
  const char* captions[] = {"Current password", "New password", "Confirm password"};
  // Rows are 32 apart, with tops at 16, 48 and 80. Fields end at 150 + 174 = 324, as does Cancel
  // below, leaving 16 free in a sheet 340 wide.
  for (int i = 0; i < 3; ++i) {
    auto* l = new QLabel(captions[i], form);
    l->setGeometry(16, 16 + i * 32, 130, 24);
    auto* e = new QLineEdit(form);
    e->setEchoMode(QLineEdit::Password);
    e->setGeometry(150, 16 + i * 32, 174, 24);
  }
  auto* ok = new QPushButton("OK", form);
  ok->setGeometry(164, 114, 76, 26);
  auto* cancel = new QPushButton("Cancel", form);
  cancel->setGeometry(248, 114, 76, 26);
  main.show();
  ShowMessForm(&main, form, nullptr);
  SettleEvents(500);
  SaveWidget(&main, file);
  // The handler is cleared first, so deleting the sheet cannot call it.
  form->OnClose = nullptr;
  delete form;
}
