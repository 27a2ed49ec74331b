// The status-bar item: the program's icon in the desktop's tray, its status
// images 101 to 106, its tooltip, its two-frame animation while
// synchronisation runs, and the status-bar window that a click opens.
//
// The rest of the program reaches it through ITolvaneTrayIcon (one instance,
// TolvaneTrayIcon()). The tray itself and the status-bar window live in the
// window layer and are reached through the two small interfaces below, whose
// factories the window layer installs; without them the item runs headless.
//
// Threading: the operations run on the main thread, except ChangeIcon,
// GetImageIndex, GetAnimated, TrayWindowHandle and UpdateTrayWinLastFiles,
// which any thread may call. The animation thread never touches the tray:
// it hands each image change to the main-thread queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// Screen rectangle, origin at the top left.
struct TTrayRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TTrayRect&) const = default;
};

using TOnClickCallBack = std::function<void()>;
// A menu of the window layer; opaque here.
using TTrayMenuRef = void*;

// The status image numbers.
enum : uint8_t {
  TRAY_IDLE = 101,
  TRAY_NORMAL = 102,
  TRAY_ERROR = 103,
  TRAY_FRAME1 = 104,
  TRAY_FRAME2 = 105,
  TRAY_WARNING = 106,
};

// The desktop's tray entry as the window layer makes it. Main thread only.
class IStatusItemNative {
 public:
  virtual ~IStatusItemNative() = default;
  // Reads the image file for the number; false when it cannot be read.
  virtual bool LoadImage(int index, const std::string& path) = 0;
  virtual void ShowImage(int index) = 0;
  virtual void SetToolTip(const std::string& text) = 0;
  virtual std::string ToolTip() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // The entry's place on screen; empty when the desktop does not tell.
  virtual TTrayRect Geometry() = 0;
  virtual void PopUpMenu(TTrayMenuRef menu) = 0;
  // The entry calls these on a click and a double click.
  std::function<void()> OnClick;
  std::function<void()> OnDoubleClick;
};
using TStatusItemNativeFactory = std::function<std::unique_ptr<IStatusItemNative>()>;
// Null restores the headless entry (which only remembers what it is told).
void SetStatusItemNativeFactory(TStatusItemNativeFactory factory);

class ITolvaneTrayIcon;

// The status-bar window as the window layer makes it. Main thread only,
// except Handle, which any thread may read.
class ITrayWindow {
 public:
  virtual ~ITrayWindow() = default;
  virtual bool Visible() = 0;
  // Closing only hides the window.
  virtual void Close() = 0;
  virtual uintptr_t Handle() = 0;
  // First showing: placed under the click rectangle, given the current
  // status, slid in and brought to the front.
  virtual void ShowUnder(const TTrayRect& clickRect) = 0;
  // Shown again: greeting and status refreshed, brought to the front.
  virtual void Refresh() = 0;
};
// Makes the window; `tray` is the item that asks, alive for the whole run.
using TTrayWindowFactory = std::function<std::shared_ptr<ITrayWindow>(ITolvaneTrayIcon* tray)>;
void SetTrayWindowFactory(TTrayWindowFactory factory);

class ITolvaneTrayIcon {
 public:
  virtual ~ITolvaneTrayIcon() = default;
  virtual void AddIcon() = 0;
  virtual void ChangeIcon(uint8_t index) = 0;
  virtual bool GetAnimated() = 0;
  virtual std::string GetHint() = 0;
  virtual uint8_t GetImageIndex() = 0;
  virtual void Hide() = 0;
  virtual void SetHint(const std::string& text) = 0;
  virtual void SetOnClickHandler(TOnClickCallBack handler) = 0;
  virtual void SetMenu(TTrayMenuRef menu) = 0;
  virtual TTrayRect GetClickRect() = 0;
  virtual void ShowBalloon(int kind, const std::string& text, const std::string& title) = 0;
  virtual void ClearBalloonHint() = 0;
  virtual void StartAnimate(bool start) = 0;
  virtual void ShowTrayWindow(const std::string& text, int number) = 0;
  virtual bool CloseTrayWindow() = 0;
  virtual uintptr_t TrayWindowHandle() = 0;
  virtual void DisposeTrayWin() = 0;
  virtual void UpdateTrayWinLastFiles() = 0;
};

class TMacSystemStatusBarItem {
 public:
  static constexpr int kFrameMs = 500;

  // Loads the images "<imagesDir><index>.png" and shows image 101. A
  // frame of the animation stays frameMs.
  TMacSystemStatusBarItem(std::unique_ptr<IStatusItemNative> native, const std::string& imagesDir,
                          int frameMs = kFrameMs);
  // Ends the animation thread and waits for it.
  ~TMacSystemStatusBarItem();
  TMacSystemStatusBarItem(const TMacSystemStatusBarItem&) = delete;
  TMacSystemStatusBarItem& operator=(const TMacSystemStatusBarItem&) = delete;

  void AddTrayIcon();
  // Image 101 or 102 becomes 106 while the account is not verified. Any
  // thread; the tray changes on the main thread.
  void ChangeTrayIcon(uint8_t index);
  void SetHint(const std::string& text);
  std::string GetHint();
  void StartAnimate(bool start);
  void Hide();
  void SetOnClickHandler(TOnClickCallBack handler);
  void SetMenu(TTrayMenuRef menu) { _menu = menu; }
  TTrayRect GetClickRect() const;
  uint8_t CurIcon() const;
  bool Animated() const { return _animated.load(); }
  void OnClick();
  void OnDoubleClick();

 private:
  struct TShared;  // what queued image changes still reach after destruction
  void Execute();
  void Signal(bool& flag);
  // True when signalled, false after timeoutMs (negative: no limit).
  bool Wait(bool& flag, int timeoutMs);
  static bool NormalAndLinked();

  std::shared_ptr<TShared> _shared;
  TOnClickCallBack _onClickCallBack;
  TTrayMenuRef _menu = nullptr;
  std::atomic<bool> _mustExit{false};
  std::mutex _eventLock;
  std::condition_variable _eventCond;
  bool _animatedEvent = false;           // stop; automatic reset; guarded by _eventLock
  bool _animatedManagmentEvent = false;  // start; automatic reset; guarded by _eventLock
  mutable std::mutex _rectLock;
  TTrayRect FClickRect;  // guarded by _rectLock
  std::atomic<bool> _animated{false};
  int _frameMs;
  std::thread _thread;
};

class TMacTray : public ITolvaneTrayIcon {
 public:
  TMacTray(std::unique_ptr<IStatusItemNative> native, const std::string& imagesDir,
           int frameMs = TMacSystemStatusBarItem::kFrameMs);
  ~TMacTray() override;

  void AddIcon() override;
  void ChangeIcon(uint8_t index) override;
  bool GetAnimated() override;
  std::string GetHint() override;
  uint8_t GetImageIndex() override;
  void Hide() override;
  void SetHint(const std::string& text) override;
  void SetOnClickHandler(TOnClickCallBack handler) override;
  void SetMenu(TTrayMenuRef menu) override;
  TTrayRect GetClickRect() override;
  void ShowBalloon(int, const std::string&, const std::string&) override {}
  void ClearBalloonHint() override {}
  void StartAnimate(bool start) override;
  void ShowTrayWindow(const std::string& text, int number) override;
  bool CloseTrayWindow() override;
  uintptr_t TrayWindowHandle() override;
  void DisposeTrayWin() override;
  void UpdateTrayWinLastFiles() override;

  TMacSystemStatusBarItem& Item() { return *_macSystemStatusBarItem; }

 private:
  std::shared_ptr<ITrayWindow> Window();

  std::unique_ptr<TMacSystemStatusBarItem> _macSystemStatusBarItem;
  std::mutex FLock;
  std::shared_ptr<ITrayWindow> TrayWin;  // guarded by FLock
};

// The one item of the run, made on first use with the installed tray entry
// and the images of the resources folder.
std::shared_ptr<ITolvaneTrayIcon> TolvaneTrayIcon();
// Drops the item (at exit and in tests).
void FreeTolvaneTrayIcon();
// "<folder of the executable>/../Resources/status/"
std::string StatusImagesDir();
