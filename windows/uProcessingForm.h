// TfProcessing: the progress window of long operations: the status's text,
// a running progress bar when asked for, and Cancel, which lets the
// operation see the abort flag. It owns its controller (TGUI.Processing).
//
// Threading: main thread only.
#pragma once

#include <QDialog>

#include <memory>

#include "controllers/uProcessingController.h"
#include "service/uDesktop.h"

class QLabel;
class QProgressBar;
class QPushButton;

class TfProcessing : public QDialog, public IProcessingForm, public IProcessingWindow {
 public:
  explicit TfProcessing(QWidget* parent = nullptr);
  ~TfProcessing() override;

  TProcessingController& Controller() { return *FController; }

  // ---- IProcessingForm
  void SetStatusText(const std::string& text) override;
  void SetProgressVisible(bool value) override;
  void Close() override;
  // ---- IProcessingWindow
  void ShowInFront() override;
  void CloseWindow() override { FController->Close(); }

  QLabel* StatusLabel() const { return FStatus; }
  QProgressBar* Progress() const { return FProgress; }
  QPushButton* CancelButton() const { return FCancel; }

  // Makes the window for the application state's OnCreateProcessingForm.
  static std::unique_ptr<IProcessingWindow> Create(TProcessingFormStatus status, bool showProgress);

 private:
  std::unique_ptr<TProcessingController> FController;
  QLabel* FStatus;
  QProgressBar* FProgress;
  QPushButton* FCancel;
};
