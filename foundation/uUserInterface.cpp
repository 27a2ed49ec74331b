/*
 * Carries dialogs and window messages from other threads to the installed interface. One atomic
 * slot holds that interface, with a headless one as fallback; another holds an optional message
 * router. MessageDlgExTHREAD goes through Synchronize and consults DontShowList before asking,
 * while PostInterfaceMessage calls the router directly or queues for the main thread.
 */
#include "foundation/uUserInterface.h"

#include <atomic>

#include "foundation/uUtf8.h"
#include "platform/MainThread.h"

namespace {

class THeadlessUserInterface : public IUserInterface {
 public:
  int ShowMessageDlg(const RMessageDlg&, bool& dontAskTicked) override {
    dontAskTicked = false;
    return mrNone;
  }
  void ShowHintPanel(const std::string&, TControlRef, int) override {}
  std::shared_ptr<IPNGMessageForm> CreatePNGMessageForm() override { return nullptr; }
  void ShowRecycleBin() override {}
  void OpenInternetExplorer(const std::string&) override {}
  void PostMessage(TMessageTarget, int, int64_t, int64_t) override {}
  std::shared_ptr<IRegistry> GetRegistry() override { return nullptr; }
};

// A function-local static, so the slot is ready at first use. Callers get their own shared_ptr
// from it, which keeps their interface alive while another thread replaces it.
std::atomic<std::shared_ptr<IUserInterface>>& Slot() {
  static std::atomic<std::shared_ptr<IUserInterface>> slot{
      std::make_shared<THeadlessUserInterface>()};
  return slot;
}

}  // namespace

std::shared_ptr<IUserInterface> UserInterface() { return Slot().load(); }

void SetUserInterface(std::shared_ptr<IUserInterface> ui) {
  Slot().store(ui ? std::move(ui) : std::make_shared<THeadlessUserInterface>());
}

int ModalResultOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrHelp;
    case mbClose: return mrClose;
  }
  return mrNone;
}

// Key "1" with mrNo gives false, but with mrYes true; other keys may be remembered with either.
bool MayRememberAnswer(const std::string& dontAskID, int answer) {
  return !(answer == mrNo && dontAskID == ExitQuestionID);
}

// On a miss `answer` is left untouched. A key added as "AB" is found as "ab", since both are
// folded.
bool TDontShowList::Find(const std::string& key, int& answer) const {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FAnswers.find(Utf8CaseFold(key));
  if (it == FAnswers.end()) return false;
  answer = it->second;
  return true;
}

void TDontShowList::Add(const std::string& key, int answer) {
  std::lock_guard<std::mutex> g(FLock);
  FAnswers[Utf8CaseFold(key)] = answer;
}

bool TDontShowList::Remove(const std::string& key) {
  std::lock_guard<std::mutex> g(FLock);
  return FAnswers.erase(Utf8CaseFold(key)) > 0;
}

void TDontShowList::Clear() {
  std::lock_guard<std::mutex> g(FLock);
  FAnswers.clear();
}

TDontShowList& DontShowList() {
  static TDontShowList list;
  return list;
}

int MessageDlgExTHREAD(const RMessageDlg& dlg, bool& dontAskFlag) {
  int result = mrNone;
  bool ticked = false;
  // The worker waits on the queue's condition variable until the main
  // thread has run the dialog; nothing polls.
  platform::Synchronize([&] {
    // Looked up on the main thread just before showing, so an answer remembered while this call
    // was waiting in the queue is still used.
    int remembered = mrNone;
    if (dlg.ShowDontAsk && DontShowList().Find(dlg.DontAskID, remembered)) {
      result = remembered;
      return;
    }
    result = UserInterface()->ShowMessageDlg(dlg, ticked);
    if (dlg.ShowDontAsk && ticked && MayRememberAnswer(dlg.DontAskID, result))
      DontShowList().Add(dlg.DontAskID, result);
  });
  // Stays false when a remembered answer was used, since no dialog ran to set it.
  dontAskFlag = ticked;
  return result;
}

namespace {
std::atomic<std::shared_ptr<TInterfaceMessageRouter>>& RouterSlot() {
  static std::atomic<std::shared_ptr<TInterfaceMessageRouter>> slot;
  return slot;
}
}  // namespace

void SetInterfaceMessageRouter(TInterfaceMessageRouter router) {
  RouterSlot().store(router ? std::make_shared<TInterfaceMessageRouter>(std::move(router)) : nullptr);
}

void PostInterfaceMessage(TMessageTarget target, int msg, int64_t hi, int64_t lo) {
  // The loaded shared_ptr keeps the router alive through the call, even if it is removed
  // meanwhile.
  if (auto router = RouterSlot().load()) {
    (*router)(target, msg, hi, lo);
    return;
  }
  // The interface is looked up when the queued call runs, so a later SetUserInterface still takes
  // effect.
  platform::Queue([=] { UserInterface()->PostMessage(target, msg, hi, lo); });
}
