// The user interface the running program installs for the lower layers
// (SetUserInterface): message boxes become the message dialog on the main
// thread, web addresses open in the desktop's browser, window messages go
// to the interface controller and the settings store is the controller's.
//
// Windows that other parts of the window layer make (the picture message
// window, the recycle bin) are reached through the factory hooks below;
// while a hook is empty there is no such window.
//
// Threading: main thread only, as IUserInterface says; worker threads reach
// it through MessageDlgExTHREAD and PostInterfaceMessage.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/uUserInterface.h"

class TQtUserInterface : public IUserInterface {
 public:
  int ShowMessageDlg(const RMessageDlg& dlg, bool& dontAskTicked) override;
  void ShowHintPanel(const std::string& text, TControlRef control, int timeMs) override;
  std::shared_ptr<IPNGMessageForm> CreatePNGMessageForm() override;
  std::shared_ptr<IPNGMessageFormWithDir> CreatePNGMessageFormWithDir() override;
  void ShowRecycleBin() override;
  // Only "http" and "https" addresses are opened; any other is refused and
  // logged. A failure tells the user.
  void OpenInternetExplorer(const std::string& url) override;
  void PostMessage(TMessageTarget target, int msg, int64_t hi, int64_t lo) override;
  std::shared_ptr<IRegistry> GetRegistry() override;

  // ---- hooks for the windows made elsewhere in the window layer
  std::function<std::shared_ptr<IPNGMessageForm>()> PNGMessageFormFactory;
  std::function<std::shared_ptr<IPNGMessageFormWithDir>()> PNGMessageFormWithDirFactory;
  std::function<void()> RecycleBinOpener;
  std::function<void(const std::string& text, TControlRef control, int timeMs)> HintPanel;
};

// Whether the address is one the browser may be given: "http" or "https"
// with a host.
bool IsWebAddress(const std::string& url);

// Installs (on: a new TQtUserInterface) or removes the user interface;
// returns the installed one (null after removal).
std::shared_ptr<TQtUserInterface> InstallQtUserInterface(bool on);

// ---- test hook: with the environment variable BRELVO_TEST_ANSWER set to
// "yes", "no", "ok" or "cancel", each message dialog logs "Test dialog: "
// with its text once shown and is answered with that button. Unset in
// every ordinary run.
const char* const TestAnswerVariable = "BRELVO_TEST_ANSWER";
