// The message dialog: a caption, a picture for the kind of message, a text,
// up to four buttons (OK, Cancel, Yes, No) and an optional "don't ask
// again" check box, laid out at run time around the text and the buttons.
//
// MessageDlgEx runs on the main thread. Worker threads ask through the
// foundation's MessageDlgExTHREAD, which runs the dialog here through the
// installed user interface (ShowMessageDlg below).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "foundation/uUserInterface.h"

class TFormMD : public QDialog {
  Q_OBJECT
 public:
  explicit TFormMD(QWidget* owner = nullptr);

  // Lays the window out for the dialog. False, with the remembered answer
  // in `remembered`, when the question was answered before with the box
  // ticked: the window is then not shown.
  bool Prepare(const RMessageDlg& dlg, int& remembered);
  // Shows the dialog modally and returns the modal result of the closing
  // button (1 OK, 2 Cancel, 6 Yes, 7 No), or the remembered answer.
  int MessageDlgEx(const RMessageDlg& dlg, bool& DontAskChecked);

  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;
  QPushButton* ButtonYes;
  QPushButton* ButtonNo;
  QLabel* LabelText;
  QLabel* iWarning;
  QLabel* iInformation;
  QCheckBox* CBDontShow;
  QPushButton* DButton = nullptr;   // answers Return
  QPushButton* EscButton = nullptr;  // answers Escape; none without the close button

  // The state of the check box after the last dialog shown in the process.
  static bool LastDontAskChecked();

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* Button(TMsgDlgBtn kind);
  bool FShowCloseButton = true;
};

// A new dialog, run on the main thread (the window layer's ShowMessageDlg).
int ShowMessageDlg(const RMessageDlg& dlg, bool& dontAskTicked);
