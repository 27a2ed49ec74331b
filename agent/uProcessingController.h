// The install progress window's view interface and its controller. The
// application has a window and controller of the same names; the agent's
// live in the namespace `agent`.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace agent {

// The status code of the installation's busy state.
constexpr int InstallStatusCode = 53;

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
  virtual void DoFormCreate() = 0;
  // Busy state on or off; only the code's lowest byte counts, and 0 with
  // show off ends the program's event loop.
  virtual void Processing(bool show, int code) = 0;
  virtual void SetProcessPosition(int value) = 0;
};

class TProcessingController {
 public:
  // Failures are written to `out`, which must outlive the controller.
  explicit TProcessingController(std::ostream& out) : FOut(out) {}
  TProcessingController(const TProcessingController&) = delete;
  TProcessingController& operator=(const TProcessingController&) = delete;

  // Keeps the window (borrowed), lets it create its parts and lays it out.
  void FormCreate(IProcessingForm* form);
  void FormShow();
  void FormClose();
  void Close();

 private:
  IProcessingForm* Form = nullptr;
  std::ostream& FOut;
};

}  // namespace agent
