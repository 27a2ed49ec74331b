// TViewLogController: the logic of the log window: the log file's lines,
// newest first, read on a worker thread (a long log never holds up the
// windows), with anything that looks like a password, a password digest or
// a session secret masked before it is shown; trimming the log, and the
// text that Copy puts on the clipboard.
//
// Threading: main thread only; the workers report through end handlers that
// are dropped once the window has closed or the controller is gone.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {
class TThread;
}

class IViewLogView {
 public:
  virtual ~IViewLogView() = default;
  virtual void SetBusy(bool on) = 0;
  // Replaces the list by these lines (newest first).
  virtual void SetLines(std::vector<std::string> lines) = 0;
  virtual void ClearList() = 0;
};

class TViewLogController {
 public:
  TViewLogController();
  ~TViewLogController();
  TViewLogController(const TViewLogController&) = delete;
  TViewLogController& operator=(const TViewLogController&) = delete;

  void SetView(IViewLogView* view) { FView = view; }

  // Reads the log file (show and Refresh).
  void Fill();
  // Trims the log file to nothing on a worker; then empties the list (without reading again).
  void Clear();
  // The log file's folder (with its final "/"); empty when there is no log file.
  std::string LogFolder() const;
  void FormClose() { FClosed = true; }
  bool Busy() const { return FBusy > 0; }

  // The clipboard text: the version, "|||", then "|||" + line for every line
  // taken (all, or the selected ones), in the list's order; empty when no
  // line is selected.
  static std::string CopyText(const std::vector<std::string>& lines, const std::vector<bool>& selected, bool all,
                              const std::string& version);
  // The line with the values of password, digest and session fields masked.
  static std::string MaskSecrets(const std::string& line);

 private:
  void SetBusy(bool on);

  IViewLogView* FView = nullptr;
  bool FClosed = false;
  int FBusy = 0;
  std::shared_ptr<TViewLogController*> FSelf;
};
