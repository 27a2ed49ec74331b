// TInterfaceController: routes window messages from any thread to the
// windows and makes the platform objects.
//
// Posted messages go to the window's queue (desktop/uMacPostMess.h) and are
// handled later on the main thread, in posting order per window. A sent
// message runs the window's handler on the main thread while the sender
// waits (at once when the sender is the main thread). Payloads are owned:
// whatever is not handed to a handler is freed here or by the queue.
//
// One instance lives for the run (SetGlobalInterfaceController); while it
// exists it is the router of PostInterfaceMessage and of the account's and
// the local file procedures' posts.
//
// Threading: every method may be called from any thread. The post lock is
// taken before a window queue's own lock, never the other way; no lock is
// held while a handler runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/uMacPostMess.h"
#include "desktop/uMacSystemStatusBarItem.h"

class TSyncFolder;
class IFolderMonitor;
class IRegistry;
class IOverlayIcon;
class IFonts;
class ITolvaneTrayIcon;
class IForm;
class IPNGMessageForm;
struct TFormatSettings;
struct TProgramVersion;

// What a window implements to receive sent messages: the windows answer by
// handling the message as a posted one. The result is not used.
class ISendMessageCallBack {
 public:
  virtual ~ISendMessageCallBack() = default;
  virtual intptr_t SendMessageHandler(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                      std::unique_ptr<TMsgPayload> Payload) = 0;
};

class TInterfaceController {
 public:
  // Installs itself as the router of the lower layers' posts.
  TInterfaceController();
  // Stops the queues of windows still registered and waits for them;
  // removes the routers.
  // REQUIRES: not called from a window's message handler.
  ~TInterfaceController();
  TInterfaceController(const TInterfaceController&) = delete;
  TInterfaceController& operator=(const TInterfaceController&) = delete;

  // A new monitor of the folder; none (logged) when none could be made.
  static std::shared_ptr<IFolderMonitor> CreateFolderMonitorInstance(TSyncFolder* SFolder);

  // Makes and starts the window's queue.
  void RegisterPostMessageHandler(uintptr_t Handle, std::shared_ptr<IPostMessageCallBack> Handler);
  // Queues the message for the most recently registered window of the
  // handle and returns at once; false (logged) for a handle not registered,
  // whose payload is then freed here.
  bool PostMessage(uintptr_t Handle, uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                   std::unique_ptr<TMsgPayload> Payload = nullptr);
  // Stops the queue of the most recently registered window of the handle,
  // waits for it and forgets it; messages still queued for it are dropped
  // and their payloads freed. Called from the window's own handler, the
  // queue ends when that handler returns and is freed at a later
  // registration, unregistration or the controller's end.
  void UnregisterPostMessageHandler(uintptr_t Handle);

  void RegisterSendMessageHandler(uintptr_t Handle, std::shared_ptr<ISendMessageCallBack> Handler);
  void UnregisterSendMessageHandler(uintptr_t Handle);
  // Runs the handler of the most recently registered window of the handle
  // on the main thread and returns when it has run; always 0. Returns
  // without running it (0) for a handle not registered (logged), for a
  // window that unregistered before the main thread got to it, and once the
  // program has shut its main-thread queue down.
  intptr_t SendMessage(uintptr_t Handle, uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                       std::unique_ptr<TMsgPayload> Payload = nullptr);

  // Posts to every registered window (once per handle); false when none took it.
  bool PostMessageToAll(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam);
  // The main window's handle (the main controller's); 0 without one.
  static uintptr_t GetMainForm();

  // The settings store of the data folder, made on first use.
  std::shared_ptr<IRegistry> GetRegistry();

  // ---- platform objects. Each factory returns a new object, or none after
  // the line "Interface '<name>' not supported"; callers test the result.
  static std::shared_ptr<IRegistry> CreateRegistryInstance();
  // The badge service on the badge state file Name; a failure to make it
  // is logged and gives none.
  static std::shared_ptr<IOverlayIcon> CreateOverlayIconInstance(const std::string& Name);
  static std::shared_ptr<IFonts> CreateFontsInstance();
  // The status-bar item: made on the first call, the same object after.
  std::shared_ptr<ITolvaneTrayIcon> GetTolvaneTrayIcon();
  // The status-bar item when it has been made; never makes one.
  std::shared_ptr<ITolvaneTrayIcon> TolvaneTrayIconIfMade();
  // Drops the controller's reference to the item (at exit, before the
  // window layer that made its tray entry goes).
  void ReleaseTolvaneTrayIcon();
  // Windows made for code without a window of its own; none while the
  // window layer offers none.
  static std::shared_ptr<IForm> CreateRecycleBinFormInstance();
  static std::shared_ptr<IPNGMessageForm> CreatePNGMessageFormInstance();
  static std::shared_ptr<IPNGMessageForm> CreatePNGMessageFormWithDirInstance();
  // Logs "Interface '<Name>' not supported" when the object is missing.
  static void CheckAssigned(bool assigned, const std::string& Name);
  // Runs what waits for the main thread once.
  static void ProcessMessages();

  // ---- what the window layer does for the controllers; installed at start
  // (SetWindowServices), each doing nothing (or answering empty) until then.
  struct TWindowServices {
    std::function<void(IForm* form, bool animate)> ShowAnimation;
    std::function<bool(IForm* form)> IsAnimationShown;
    // Where the last user event happened on screen (the status item's
    // place when it was clicked).
    std::function<TTrayRect()> GetLastEventRect;
    // Handles the pending window events, waiting up to maxMs for one.
    std::function<void(int maxMs)> ProcessEvents;
  };
  static void SetWindowServices(TWindowServices services);
  // The busy overlay over a whole window, or its removal.
  static void ShowAnimation(bool AAnimate, IForm* AForm);
  static bool IsAnimationShown(IForm* AForm);
  // Screen rectangle, top-left origin; empty when unknown.
  static TTrayRect GetLastEventRect();
  // Waits MSec milliseconds. On a worker (AUseInThread) in steps of 50 ms
  // that end early when the program stops; on the main thread handling the
  // window events meanwhile, ending early with the exit exception when the
  // program stops and the unjoin exception when the account is not logged
  // in. Time is the monotonic clock's.
  static void MySleepEx(uint32_t MSec, bool AUseInThread);
  static TFormatSettings CreateFormatSettings();
  // The notification window hides and shows the status-bar item: nothing
  // to do on this desktop.
  static void ShowTrayIcon() {}
  static void HideTrayIcon() {}

  // ---- identity of the machine and of the installation
  // The machine's identifier as a UUID (8-4-4-4-12 upper-case hex digits);
  // empty when the system has none. `drive` is not used.
  static std::string GetVolumeSN(const std::string& drive = std::string());
  // The host's name; "mac" when it has none.
  static std::string GetComputerName();
  // The login name of the user.
  static std::string GetUserName();
  static TProgramVersion GetAppVersionEx();
  static std::string GetExecutableAppName();
  // The program's resources folder, with a final "/".
  static std::string GetResourcesDir();
  // The running system's name and release.
  static std::string GetOSVersion();
  // Whether another running program of that name was found (the caller is
  // never counted, so SkipFirst changes nothing here); logs "Process
  // found:" with the name when one was.
  static bool IsDuplicateProcess(const std::string& BinaryName, bool SkipFirst);
  static void UnmountInstallDisk(const std::string& VolumeName);
  // Starts App with the words of CommandLine as its arguments (no shell);
  // 0 when it started, else 1.
  static int ShellExecute(const std::string& App, const std::string& CommandLine);
  static std::string GetCookie(const std::string& /*url*/) { return std::string(); }
  static std::string GetProxy() { return std::string(); }

 private:
  std::mutex FSendLock;
  // Guarded by FSendLock.
  std::vector<std::pair<uintptr_t, std::shared_ptr<ISendMessageCallBack>>> FSendHandlers;
  std::mutex FRegistryLock;
  std::shared_ptr<IRegistry> FRegistry;  // guarded by FRegistryLock
  std::shared_ptr<ITolvaneTrayIcon> _TolvaneTrayIcon;  // guarded by FRegistryLock

  using TQueues = std::vector<std::unique_ptr<TMacPostMess>>;
  // The retired queues whose threads have ended, taken out of FRetired.
  // REQUIRES: FLock held. The caller frees them after releasing it.
  TQueues TakeEndedLocked();

  std::mutex FLock;
  // Guarded by FLock.
  std::vector<std::pair<uintptr_t, std::unique_ptr<TMacPostMess>>> FPostHandlers;
  // Guarded by FLock: stopped from their own delivery run, not ended yet.
  TQueues FRetired;
};

// The machine's identifier ("/etc/machine-id"); empty when unreadable.
std::string ReadMachineId();
// The 32 hex digits of a machine id as a UUID, 8-4-4-4-12 upper case; empty
// for any other text.
std::string PlatformUUIDOf(const std::string& machineId);

// The run's interface controller; null before it is installed and after it
// is freed.
TInterfaceController* InterfaceControllerOrNull();
// Raises the silent exit exception when there is none.
TInterfaceController& InterfaceController();
// Installs (null: frees) the run's interface controller.
void SetGlobalInterfaceController(std::unique_ptr<TInterfaceController> controller);
