/*
 * Keeps the tray entry's image, tooltip and clicks, and holds the one tray object of the process.
 * ChangeTrayIcon stores the wanted image number in a shared state and shows it, at once on the
 * main thread or through the main-thread queue. The animation thread sleeps until StartAnimate
 * raises the start event, then alternates two frames until the stop event. The entry's factory has
 * to be installed before the first TolvaneTrayIcon call, since an existing tray object is not
 * rebuilt.
 */
#include "desktop/uMacSystemStatusBarItem.h"

#include <filesystem>

#include "foundation/uFoundationServices.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uRunState.h"
#include "foundation/uWindowMessages.h"
#include "platform/AppPlatform.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "records/uModelServices.h"

namespace {

constexpr const char* kProductName = "Brelvo";

// Remembers what it is told; the program without a tray.
class THeadlessStatusItem : public IStatusItemNative {
 public:
  bool LoadImage(int, const std::string&) override { return true; }
  void ShowImage(int) override {}
  void SetToolTip(const std::string& text) override { FToolTip = text; }
  std::string ToolTip() override { return FToolTip; }
  void SetEnabled(bool) override {}
  TTrayRect Geometry() override { return {}; }
  void PopUpMenu(TTrayMenuRef) override {}

 private:
  std::string FToolTip;
};

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}
TStatusItemNativeFactory& NativeFactory() {
  static TStatusItemNativeFactory factory;
  return factory;
}
TTrayWindowFactory& WindowFactory() {
  static TTrayWindowFactory factory;
  return factory;
}

}  // namespace

void SetStatusItemNativeFactory(TStatusItemNativeFactory factory) {
  std::lock_guard<std::mutex> g(FactoryLock());
  NativeFactory() = std::move(factory);
}

void SetTrayWindowFactory(TTrayWindowFactory factory) {
  std::lock_guard<std::mutex> g(FactoryLock());
  WindowFactory() = std::move(factory);
}

// The tray entry and the numbers of the images it holds: queued image
// changes reach them through a weak reference, so a change that arrives
// after the item is gone does nothing.
struct TMacSystemStatusBarItem::TShared {
  std::unique_ptr<IStatusItemNative> native;
  std::set<int> images;  // numbers whose file was loaded; main thread only
  std::atomic<uint8_t> curIcon{TRAY_IDLE};

  // Main thread: shows the image of the current number, when it was loaded.
  void ShowCurrent() {
    // The number is read when the call runs, not when it was queued: if 104 and then 105 are
    // stored before the main thread gets here, both queued calls show 105. A number without a
    // loaded file leaves the previous image in place.
    int index = curIcon.load();
    if (images.count(index)) native->ShowImage(index);
  }
};

TMacSystemStatusBarItem::TMacSystemStatusBarItem(std::unique_ptr<IStatusItemNative> native,
                                                 const std::string& imagesDir, int frameMs)
    : _shared(std::make_shared<TShared>()), _frameMs(frameMs) {
  _shared->native = native ? std::move(native) : std::make_unique<THeadlessStatusItem>();
  IStatusItemNative& n = *_shared->native;
  n.OnClick = [this] { OnClick(); };
  n.OnDoubleClick = [this] { OnDoubleClick(); };
  n.SetToolTip(kProductName);
  // Tries 101 to 106; with imagesDir "/r/status/" the first file is "/r/status/101.png". A missing
  // or unreadable file is only logged, and its number is later skipped by ShowCurrent.
  for (int index = TRAY_IDLE; index <= TRAY_WARNING; ++index) {
    std::string path = imagesDir + std::to_string(index) + ".png";
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) && n.LoadImage(index, path))
      _shared->images.insert(index);
    else
      TLog::AddText("Image not found: " + path, "<no>", false);
  }
  ChangeTrayIcon(TRAY_IDLE);
  n.SetEnabled(true);
  _thread = std::thread([this] { Execute(); });
}

TMacSystemStatusBarItem::~TMacSystemStatusBarItem() {
  // Set before the signals, because the thread looks at it only after a wait has ended. Both
  // events are raised since the thread may be in either wait.
  _mustExit = true;
  Signal(_animatedEvent);
  Signal(_animatedManagmentEvent);
  if (_thread.joinable()) _thread.join();
  _onClickCallBack = nullptr;
  if (_shared->native) {
    _shared->native->OnClick = nullptr;
    _shared->native->OnDoubleClick = nullptr;
  }
}

uint8_t TMacSystemStatusBarItem::CurIcon() const { return _shared->curIcon.load(); }

void TMacSystemStatusBarItem::AddTrayIcon() { _shared->native->SetEnabled(true); }

// Only the two resting images give way to the warning, and only on a definite "not verified":
// without the hook, or when it gives no value, the number stays. With an answer of false, 102 is
// stored as 106 while 104 stays 104, so the animation goes on.
void TMacSystemStatusBarItem::ChangeTrayIcon(uint8_t index) {
  uint8_t cur = index;
  if (cur == TRAY_IDLE || cur == TRAY_NORMAL) {
    auto verified = FoundationServices().AccountVerified;
    std::optional<bool> v = verified ? verified() : std::nullopt;
    if (v.has_value() && !*v) cur = TRAY_WARNING;
  }
  // Stored before anything is shown, so CurIcon gives the new number even while the image change
  // is still queued.
  _shared->curIcon = cur;
  if (platform::IsMainThread()) {
    _shared->ShowCurrent();
    return;
  }
  std::weak_ptr<TShared> weak = _shared;
  platform::Queue([weak] {
    if (auto s = weak.lock()) s->ShowCurrent();
  });
}

void TMacSystemStatusBarItem::SetHint(const std::string& text) {
  try {
    std::string hint = std::string(kProductName) + " " +
                       TMyProc::VersionToStr(RunState().Version, true, true, true);
    if (!text.empty()) hint += "\r" + text;
    _shared->native->SetToolTip(hint);
  } catch (...) {
    TLog::AddCurrentException("TMacSystemStatusBarItem.SetHint");
  }
}

std::string TMacSystemStatusBarItem::GetHint() { return _shared->native->ToolTip(); }

bool TMacSystemStatusBarItem::NormalAndLinked() {
  TRunState* rs = RunStateOrNull();
  return rs && rs->GetAppStatus() == asNormal && rs->linked();
}

// Stopping a running animation only raises the stop event; the animation thread then sets the
// final image itself, after its last frame. When nothing runs, the image is chosen here, and the
// normal one needs a normal status and at least one engine folder.
void TMacSystemStatusBarItem::StartAnimate(bool start) {
  if (start) {
    // Raised only when not yet animated: the event stays set until it is consumed, so a repeated
    // start would leave a second run waiting after the next stop.
    if (!_animated) Signal(_animatedManagmentEvent);
    _animated = true;
    return;
  }
  if (_animated) {
    Signal(_animatedEvent);
  } else {
    TRunState* rs = RunStateOrNull();
    IEngineCalls* engine = ModelServices().Engine;
    bool normal = rs && rs->GetAppStatus() == asNormal && engine && !engine->EngineFolders().empty();
    ChangeTrayIcon(normal ? TRAY_NORMAL : TRAY_IDLE);
  }
  _animated = false;
}

void TMacSystemStatusBarItem::Hide() {
  StartAnimate(false);
  _shared->native->SetEnabled(false);
}

void TMacSystemStatusBarItem::SetOnClickHandler(TOnClickCallBack handler) {
  _onClickCallBack = std::move(handler);
}

TTrayRect TMacSystemStatusBarItem::GetClickRect() const {
  std::lock_guard<std::mutex> g(_rectLock);
  return FClickRect;
}

// The rectangle is stored before the handler runs, since ShowTrayWindow reads it through
// GetClickRect. The lock is released by then, because GetClickRect takes the same non-recursive
// mutex. When a handler and a menu are both set, the handler runs first.
void TMacSystemStatusBarItem::OnClick() {
  try {
    TTrayRect r = _shared->native->Geometry();
    {
      std::lock_guard<std::mutex> g(_rectLock);
      FClickRect = r;
    }
    // The main window installs the handler once the start-up succeeded; a
    // click before that does nothing.
    if (_onClickCallBack) _onClickCallBack();
    if (_menu) _shared->native->PopUpMenu(_menu);
  } catch (...) {
    TLog::AddCurrentException("TMacSystemStatusBarItem.OnClick");
  }
}

void TMacSystemStatusBarItem::OnDoubleClick() {
  try {
    TTrayRect r = _shared->native->Geometry();
    std::lock_guard<std::mutex> g(_rectLock);
    FClickRect = r;
  } catch (...) {
    TLog::AddCurrentException("TMacSystemStatusBarItem.OnDoubleClick");
  }
}

void TMacSystemStatusBarItem::Signal(bool& flag) {
  {
    std::lock_guard<std::mutex> g(_eventLock);
    flag = true;
  }
  _eventCond.notify_all();
}

// A signal raised before the wait begins is kept and ends it at once; two raised before a wait
// count as one. A timeout leaves the flag alone.
bool TMacSystemStatusBarItem::Wait(bool& flag, int timeoutMs) {
  std::unique_lock<std::mutex> g(_eventLock);
  if (timeoutMs < 0)
    _eventCond.wait(g, [&] { return flag; });
  else if (!_eventCond.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return flag; }))
    return false;
  flag = false;
  return true;
}

// The outer loop makes one pass per animation, the inner one per frame, with the timeout of the
// stop wait as the frame clock. At 500 ms a start from 101 shows 104 after 500 ms, 105 after 1000
// ms and 104 again after 1500 ms. A stop within the first 500 ms shows no frame at all.
void TMacSystemStatusBarItem::Execute() {
  ++ThreadCount().MacSystemStatusBarItem;
  try {
    platform::TThread::NameThreadForDebugging("TMacSystemStatusBarItemThread");
    for (;;) {
      Wait(_animatedManagmentEvent, -1);
      if (_mustExit) break;
      while (!Wait(_animatedEvent, _frameMs)) {
        if (_mustExit) break;
        ChangeTrayIcon(_shared->curIcon == TRAY_FRAME1 ? TRAY_FRAME2 : TRAY_FRAME1);
      }
      if (_mustExit) break;
      ChangeTrayIcon(NormalAndLinked() ? TRAY_NORMAL : TRAY_IDLE);
    }
  } catch (...) {
    TLog::AddCurrentException("TMacSystemStatusBarItemThread.Execute");
  }
  --ThreadCount().MacSystemStatusBarItem;
}

// ---- TMacTray

TMacTray::TMacTray(std::unique_ptr<IStatusItemNative> native, const std::string& imagesDir,
                   int frameMs)
    : _macSystemStatusBarItem(
          std::make_unique<TMacSystemStatusBarItem>(std::move(native), imagesDir, frameMs)) {}

TMacTray::~TMacTray() = default;

void TMacTray::AddIcon() { _macSystemStatusBarItem->AddTrayIcon(); }
void TMacTray::ChangeIcon(uint8_t index) { _macSystemStatusBarItem->ChangeTrayIcon(index); }
bool TMacTray::GetAnimated() { return _macSystemStatusBarItem->Animated(); }
std::string TMacTray::GetHint() { return _macSystemStatusBarItem->GetHint(); }
uint8_t TMacTray::GetImageIndex() { return _macSystemStatusBarItem->CurIcon(); }
void TMacTray::Hide() { _macSystemStatusBarItem->Hide(); }
void TMacTray::SetHint(const std::string& text) { _macSystemStatusBarItem->SetHint(text); }
void TMacTray::SetOnClickHandler(TOnClickCallBack handler) {
  _macSystemStatusBarItem->SetOnClickHandler(std::move(handler));
}
void TMacTray::SetMenu(TTrayMenuRef menu) { _macSystemStatusBarItem->SetMenu(menu); }
TTrayRect TMacTray::GetClickRect() { return _macSystemStatusBarItem->GetClickRect(); }
void TMacTray::StartAnimate(bool start) { _macSystemStatusBarItem->StartAnimate(start); }

std::shared_ptr<ITrayWindow> TMacTray::Window() {
  std::lock_guard<std::mutex> g(FLock);
  return TrayWin;
}

// Makes the window on the first call and only refreshes it afterwards; both arguments are ignored.
// An error drops the stored window, so the next call makes a new one.
void TMacTray::ShowTrayWindow(const std::string&, int) {
  try {
    if (std::shared_ptr<ITrayWindow> win = Window()) {
      win->Refresh();
      return;
    }
    TTrayWindowFactory factory;
    {
      std::lock_guard<std::mutex> g(FactoryLock());
      factory = WindowFactory();
    }
    if (!factory) {
      TLog::AddText("No status-bar window", "TMacTray.ShowTrayWindow", false);
      return;
    }
    std::shared_ptr<ITrayWindow> win = factory(this);
    if (!win) return;
    {
      // Stored before it is shown, so TrayWindowHandle already finds it during the showing.
      std::lock_guard<std::mutex> g(FLock);
      TrayWin = win;
    }
    win->ShowUnder(GetClickRect());
  } catch (...) {
    TLog::AddCurrentException("TMacTray.ShowTrayWindow");
    DisposeTrayWin();
  }
}

// The result tells whether the window was visible at the call. The window stays stored after
// closing, so the next ShowTrayWindow refreshes the same one.
bool TMacTray::CloseTrayWindow() {
  bool result = false;
  try {
    std::shared_ptr<ITrayWindow> win = Window();
    result = win && win->Visible();
    if (result) win->Close();
  } catch (...) {
    TLog::AddCurrentException("TMacTray.CloseTrayWindow");
  }
  return result;
}

uintptr_t TMacTray::TrayWindowHandle() {
  std::shared_ptr<ITrayWindow> win = Window();
  return win ? win->Handle() : 0;
}

void TMacTray::DisposeTrayWin() {
  std::shared_ptr<ITrayWindow> old;
  {
    std::lock_guard<std::mutex> g(FLock);
    old.swap(TrayWin);
  }
  // Freed outside the lock: the window's end calls back here.
}

void TMacTray::UpdateTrayWinLastFiles() {
  uintptr_t handle = TrayWindowHandle();
  if (handle == 0) return;
  auto post = FoundationServices().PostWindowMessage;
  if (post) post(handle, MSG_SHOW_TASKS_FORM, 0, 0);
}

// ---- the one instance

namespace {
std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<ITolvaneTrayIcon>& Instance() {
  static std::shared_ptr<ITolvaneTrayIcon> instance;
  return instance;
}
}  // namespace

std::string StatusImagesDir() {
  std::string exe = platform::AppPlatform().ExecutablePath();
  return TMyProc::ExtFileName(TMyProc::MyExtractFileDir(exe) + "/../Resources/status") + "/";
}

// The instance lock is held while the item is built, so two first callers get the same one. The
// factory lock is taken inside it, and that order has to stay. After FreeTolvaneTrayIcon the next
// call builds a new item.
std::shared_ptr<ITolvaneTrayIcon> TolvaneTrayIcon() {
  std::lock_guard<std::mutex> g(InstanceLock());
  if (!Instance()) {
    TStatusItemNativeFactory factory;
    {
      std::lock_guard<std::mutex> f(FactoryLock());
      factory = NativeFactory();
    }
    Instance() = std::make_shared<TMacTray>(factory ? factory() : nullptr, StatusImagesDir());
  }
  return Instance();
}

void FreeTolvaneTrayIcon() {
  std::shared_ptr<ITolvaneTrayIcon> old;
  {
    std::lock_guard<std::mutex> g(InstanceLock());
    // Moved out so that the item's end, which joins the animation thread, runs after the lock is
    // released.
    old.swap(Instance());
  }
}
