// TProcessingController: the controller of the progress window of long
// operations. The window reaches it through IProcessingForm; it shows the
// status's text and, with showProgress, a progress bar.
//
// Threading: main thread.
#pragma once

#include <string>

#include "foundation/uTypes.h"  // TProcessingFormStatus

class IProcessingForm {
 public:
  virtual ~IProcessingForm() = default;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetProgressVisible(bool value) = 0;
  virtual void Close() = 0;
};

class TProcessingController {
 public:
  TProcessingController() = default;
  virtual ~TProcessingController() = default;
  TProcessingController(const TProcessingController&) = delete;
  TProcessingController& operator=(const TProcessingController&) = delete;

  // Keeps the window (not owned).
  void FormCreate(IProcessingForm* form) { FForm = form; }
  // Finishes the window's set-up from showProgress and processStatus.
  void AfterFormCreate();
  // The window's Cancel: the operation sees the abort flag.
  void Cancel();
  void Close();

  bool showProgress = false;
  TProcessingFormStatus processStatus = pfsNone;

 private:
  IProcessingForm* FForm = nullptr;
};
