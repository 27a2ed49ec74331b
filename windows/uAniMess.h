// Sheets: a dialog that slides down from the top edge of the main window,
// over a grey veil that dims the window and takes its input, and slides
// back up when it is done.
//
// - A form sheet (ShowMessForm) lifts the controls of a TSheetForm onto a
//   panel of the main window while it is shown; the sheet ends when that
//   form is closed (its close handler runs first and may change the close
//   action: with caFree the controls go with the form, otherwise they go
//   back to it).
// - A panel sheet (ShowMessPanel) slides in a panel that already lies on the
//   main window; its owner slides it out with Hide.
//
// Sliding in does not wait; sliding out waits for its end while the event
// loop goes on. The slides run on Qt's animation timer (a test's animation
// driver steps them). A sheet object is released about 100 ms after it has
// slid out; by then it holds no control.
//
// Threading: main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/uUserInterface.h"  // caNone, caHide, caFree

class QLabel;

// The close action: caNone, caHide, caFree (foundation/uUserInterface.h).
using TCloseAction = int;

// A form whose controls can be shown as a sheet. Its close handler
// (OnClose) gets the close action to change: caNone keeps it open; caFree
// frees it once the event loop gets back.
class TSheetForm : public QWidget {
 public:
  using TCloseHandler = std::function<void(TSheetForm* sender, TCloseAction& action)>;
  explicit TSheetForm(QWidget* parent = nullptr) : QWidget(parent) {}
  TCloseHandler OnClose;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

class TAniMessCommon : public std::enable_shared_from_this<TAniMessCommon> {
 public:
  static constexpr int SlideMs = 300;
  virtual ~TAniMessCommon();

  QPointer<QWidget> MainForm;
  QPointer<QWidget> MessPanel;
  QPointer<QWidget> GrayPanel;
  QPointer<QLabel> ImagePanel;
  TSheetForm::TCloseHandler OnFormClose;  // the sheet form's own, while shown
  std::function<void(TAniMessCommon*)> OnFinish;
  int32_t Height = 0;
  int32_t CurrStep = 0;
  int32_t StepPos = 0;

 protected:
  void MakeGrayPanel();
  void PlacePanel(int y);
  void AttachShadow();
  // Slides MessPanel to the height y; with wait, returns when it is there.
  void Slide(int y, bool wait);
  // Hands the object to the deferred release (about 100 ms later).
  void ReleaseLater();
};

class TAniMessForm : public TAniMessCommon {
 public:
  TAniMessForm(QWidget* mainForm, TSheetForm* messForm, std::function<void(TAniMessCommon*)> onFinish);
  void Show();

  QPointer<TSheetForm> MessForm;
  std::vector<QPointer<QWidget>> Controls;  // lifted onto the panel, in order

 private:
  void CreateMessPanel();
  void MoveToPanel();
  void DoFormClose(TSheetForm* sender, TCloseAction& action);
  void ProcScreenShot();
  void Hide();
  void FreeMessPanel();
};

class TAniMessPanel : public TAniMessCommon {
 public:
  TAniMessPanel(QWidget* mainForm, QWidget* panel, std::function<void(TAniMessCommon*)> onFinish);
  void Show();
  // Slides the panel out (waiting for it), hides it and ends the sheet.
  void Hide();

 private:
  void MessPanelParams();
};

// Starts the form sheet; false when it could not be started.
bool ShowMessForm(QWidget* mainForm, TSheetForm* messForm, std::function<void(TAniMessCommon*)> onFinish);
// Starts the panel sheet; none when it could not be started. The caller
// keeps it and calls its Hide.
std::shared_ptr<TAniMessPanel> ShowMessPanel(QWidget* mainForm, QWidget* panel,
                                             std::function<void(TAniMessCommon*)> onFinish);
