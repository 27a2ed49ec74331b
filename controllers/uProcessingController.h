// TProcessingController: the logic behind the small progress window of long
// operations (the download of a program update among them): a busy
// animation, the status's text and, with showProgress, a progress bar. The
// window reaches it through IProcessingForm and forwards its three messages
// (status, progress, update downloaded) to it.
//
// While the window exists, the application state holds its handle
// (Desktop().processingHandle), to which the workers post; once it has
// closed, posts to it go nowhere.
//
// Threading: main thread only.
#pragma once

#include <cstdint>

#include "foundation/uTypes.h"  // TProcessingFormStatus

namespace platform {
class TThread;
}

// The progress window as its controller sees it.
class IProcessingForm {
 public:
  virtual ~IProcessingForm() = default;
  virtual void Close() = 0;
  virtual void ShowModal() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetFonts() = 0;
  virtual void SetControls() = 0;
  virtual void SetTranslation() = 0;
  virtual intptr_t GetHandle() = 0;
  // Registers the window for its messages.
  virtual void DoFormCreate() = 0;
  // Fonts, texts and layout, once the controller's settings are known.
  virtual void AfterFormCreate() = 0;
  // Shows the status's text and runs the animation (show), or stops it;
  // hiding with status 0 closes the window.
  virtual void Processing(bool show, int status) = 0;
  virtual void SetProcessPosition(int value) = 0;
};

class TProcessingController {
 public:
  TProcessingController() = default;
  virtual ~TProcessingController();
  TProcessingController(const TProcessingController&) = delete;
  TProcessingController& operator=(const TProcessingController&) = delete;

  // Keeps the window (not owned) and publishes its handle.
  void FormCreate(IProcessingForm* AForm);
  void AfterFormCreate();
  void FormShow();
  // The window has closed: its handle is no longer published.
  void FormClose();
  void Close();

  // MSG_SET_PROCESSING_STATUS: low byte of ALParam 1 shows, 0 hides (any
  // other value does nothing); AWParam is the status.
  void SetProcessingStatus(intptr_t ALParam, uintptr_t AWParam);
  // MSG_SET_PROGRESS: AWParam is the percentage done.
  void SetProgress(intptr_t ALParam, uintptr_t AWParam);
  // MSG_UPDATE_DOWNLOADED: closes the window, then the main window is asked
  // to offer the update.
  void updateDownloaded(intptr_t ALParam, uintptr_t AWParam);
  // End handler of the update's download thread (TGetProgramUpdateThread):
  // a failure becomes an error notification and closes the window.
  void OnGetProgramUpdateTerminate(platform::TThread* Sender);

  IProcessingForm* Form = nullptr;
  bool showProgress = false;
  TProcessingFormStatus processStatus = pfsNone;

 private:
  void ForgetHandle();
  intptr_t FHandle = 0;
};
