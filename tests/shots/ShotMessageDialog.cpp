// The message dialog: a question with a check box, and a notice.
#include "foundation/uUserInterface.h"
#include "foundation/uMyProc.h"
#include "windows/qt/uMacUnitMD.h"
#include "tests/shots/Shots.h"
#include "texts/uTranslation.h"

namespace {

// Gives the captions that the shots share; a shot overwrites those it wants different after the
// call.
RMessageDlg Base() {
  RMessageDlg d;
  d.Caption = "Brelvo";
  d.OkCaption = "OK";
  d.CancelCaption = "Cancel";
  d.YesCaption = "Yes";
  d.NoCaption = "No";
  return d;
}

void Shoot(const RMessageDlg& dlg, const std::string& file) {
  TFormMD form;
  // Prepare needs a variable to take by name; its value is dropped, since no answer is read here.
  int remembered = 0;
  form.Prepare(dlg, remembered);
  SaveWidget(&form, file);
}

}  // namespace

BRELVO_SHOT("message", "question") {
  auto t = Translation();
  RMessageDlg d = Base();
  d.Text = TMyProc::Format2(t->Questions.deletedFileOnServer, {"report.odt", "Brelvo"}) + "\n" +
           t->Questions.deleteOnLocal;
  d.DlgType = mtConfirmation;
  d.Buttons = {mbYes, mbNo};
  d.DefaultButton = mbYes;
  // The answers stay mbYes and mbNo, and only their captions change, to Delete and Restore.
  d.YesCaption = t->RecycleForm.Delete;
  d.NoCaption = t->RecycleForm.Restore;
  // The flag, the id and the text for the check box are set together; the notice leaves them at
  // their defaults.
  d.ShowDontAsk = true;
  d.DontAskID = "shot";
  d.DontAskMess = t->Common.dontshow;
  Shoot(d, file);
}

BRELVO_SHOT("message", "notice") {
  RMessageDlg d = Base();
  d.Text = Translation()->Errors.openBrowser;
  d.DlgType = mtError;
  d.Buttons = {mbOK};
  Shoot(d, file);
}
