/*
 * Connects the rest of the program to the windows and to macOS. A posted message comes in through
 * the routers the constructor installs, is matched to a window handle and goes into that window's
 * own queue; a sent message runs its handler on the main thread while the caller waits. Other
 * methods make platform objects, keep the shared registry and status-bar item, and answer
 * questions about the machine and the process. FLock guards the post handlers, FSendLock the send
 * handlers and FRegistryLock the shared objects. Queues are stopped and send handlers called
 * outside these locks, since either may call back in.
 */
#include "controllers/uInterfaceController.h"

#include "foundation/uFoundationServices.h"
#include "controllers/uPeripheryServices.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "controllers/uGUI.h"
#include "controllers/uMainController.h"
#include "desktop/uMacFolderMonitor.h"
#include "desktop/uMacOverlayIcon.h"
#include "desktop/uMacRegistry.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "desktop/uMacapiEx.h"
#include "desktop/uMyFonts.h"
#include "foundation/uDateTime.h"
#include "foundation/uTypes.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "platform/AppPlatform.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "records/uModelServices.h"
#include "service/uDesktop.h"

namespace {

// The controller is looked up per message, so one that comes when there is none is dropped.
// Without a main window the message goes to handle 0.
void RoutePost(TMessageTarget target, int msg, int64_t hi, int64_t lo) {
  TInterfaceController* ic = InterfaceControllerOrNull();
  if (!ic) return;
  if (target == mtgAllWindows)
    ic->PostMessageToAll(static_cast<uint32_t>(msg), static_cast<uintptr_t>(hi), static_cast<intptr_t>(lo));
  else
    ic->PostMessage(TInterfaceController::GetMainForm(), static_cast<uint32_t>(msg), static_cast<uintptr_t>(hi),
                    static_cast<intptr_t>(lo));
}

bool RouteToHandle(int64_t handle, int64_t msg, int64_t hi, int64_t lo) {
  TInterfaceController* ic = InterfaceControllerOrNull();
  return ic && ic->PostMessage(static_cast<uintptr_t>(handle), static_cast<uint32_t>(msg),
                               static_cast<uintptr_t>(hi), static_cast<intptr_t>(lo));
}

void InstallRouters(bool on) {
  SetInterfaceMessageRouter(on ? TInterfaceMessageRouter(&RoutePost) : nullptr);
  AccountServices().PostMessage =
      on ? [](intptr_t h, uint32_t m, intptr_t p1, intptr_t p2) { return RouteToHandle(h, m, p1, p2); }
         : std::function<bool(intptr_t, uint32_t, intptr_t, intptr_t)>();
  // The hooks are read, changed in one member and written back, which leaves the other hooks as
  // they were. An empty std::function takes the router out again.
  TLocalProc::THooks hooks = TLocalProc::GetHooks();
  hooks.PostMessage = on ? [](int64_t h, int m, int64_t hi, int64_t lo) { return RouteToHandle(h, m, hi, lo); }
                         : std::function<bool(int64_t, int, int64_t, int64_t)>();
  TLocalProc::SetHooks(std::move(hooks));
  // The status-bar item and the listings post to windows by handle.
  FoundationServices().PostWindowMessage =
      on ? [](uintptr_t h, uint32_t m, uintptr_t hi, intptr_t lo) { return RouteToHandle(h, m, hi, lo); }
         : std::function<bool(uintptr_t, uint32_t, uintptr_t, intptr_t)>();
  InstallPeripheryServices(on);
}

}  // namespace

TInterfaceController::TInterfaceController() {
  InstallRouters(true);
  // The maker needs no controller: it stays after this one goes.
  InstallFolderMonitorMaker([](TSyncFolder& f) { return CreateFolderMonitorInstance(&f); });
}

TInterfaceController::~TInterfaceController() {
  // The routes in are cut first; then the lists are emptied under their locks, so a post made
  // during the stopping below finds no handle in them.
  InstallRouters(false);
  {
    std::lock_guard<std::mutex> g(FSendLock);
    FSendHandlers.clear();
  }
  std::vector<std::pair<uintptr_t, std::unique_ptr<TMacPostMess>>> queues;
  TQueues retired;
  {
    std::lock_guard<std::mutex> g(FLock);
    queues.swap(FPostHandlers);
    retired.swap(FRetired);
  }
  // Freed outside the lock: each stops and waits for its thread, serving the
  // main thread meanwhile, where a handler may post.
  for (auto& entry : queues) entry.second->Stop();
}

// The caller holds FLock. Finished queues are handed back instead of being freed here, so that the
// caller can release the lock before destroying them; unfinished ones stay in FRetired for a later
// call.
TInterfaceController::TQueues TInterfaceController::TakeEndedLocked() {
  TQueues ended;
  for (auto it = FRetired.begin(); it != FRetired.end();) {
    if ((*it)->Finished()) {
      ended.push_back(std::move(*it));
      it = FRetired.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

std::shared_ptr<IFolderMonitor> TInterfaceController::CreateFolderMonitorInstance(TSyncFolder* SFolder) {
  std::shared_ptr<IFolderMonitor> monitor = std::make_shared<TMacFolderMonitor>(SFolder);
  if (!monitor) TLog::AddText("Interface 'IFolderMonitor' not supported", "<no>");
  return monitor;
}

// A handle may be registered more than once. Searches run from the back, so the newest
// registration gets the messages, and unregistering it brings the one before back into use.
void TInterfaceController::RegisterPostMessageHandler(uintptr_t Handle,
                                                      std::shared_ptr<IPostMessageCallBack> Handler) {
  auto queue = std::make_unique<TMacPostMess>(std::move(Handler));
  TQueues ended;  // freed after the lock is released
  // Locals are destroyed in reverse order: this guard, declared after `queue` and `ended`, unlocks
  // before either is freed, also when Start throws.
  std::lock_guard<std::mutex> g(FLock);
  ended = TakeEndedLocked();
  queue->Start();  // a queue that cannot start is not listed
  FPostHandlers.emplace_back(Handle, std::move(queue));
}

bool TInterfaceController::PostMessage(uintptr_t Handle, uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                       std::unique_ptr<TMsgPayload> Payload) {
  try {
    {
      // Held over AddMessage too, so UnregisterPostMessageHandler cannot take the queue away
      // between finding and filling it.
      std::lock_guard<std::mutex> g(FLock);
      for (auto it = FPostHandlers.rbegin(); it != FPostHandlers.rend(); ++it) {
        if (it->first != Handle) continue;
        it->second->AddMessage(Msg, HighParam, LowParam, std::move(Payload));
        return true;
      }
    }
    TLog::AddText("Unknown Handle " + std::to_string(Handle), "TInterfaceController.PostMessage");
    return false;
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.PostMessage");
    return false;
  }
}

// Works in three steps: the entry leaves the list under the lock, so no new message reaches its
// queue; the queue is stopped without the lock; then, locked again, it is parked in FRetired if
// its thread has not finished.
void TInterfaceController::UnregisterPostMessageHandler(uintptr_t Handle) {
  std::unique_ptr<TMacPostMess> queue;
  {
    std::lock_guard<std::mutex> g(FLock);
    for (auto it = FPostHandlers.rbegin(); it != FPostHandlers.rend(); ++it) {
      if (it->first != Handle) continue;
      queue = std::move(it->second);
      // A reverse iterator's base() is one element further on, hence the std::next: for the last
      // of three entries it.base() is index 3 and std::next(it).base() is index 2, the entry
      // itself.
      FPostHandlers.erase(std::next(it).base());
      break;
    }
  }
  if (!queue) return;
  // Outside the lock: waiting for the thread serves the main thread, where a
  // handler may post.
  try {
    queue->Stop();
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.UnregisterPostMessageHandler");
  }
  TQueues ended;
  {
    std::lock_guard<std::mutex> g(FLock);
    ended = TakeEndedLocked();
    // Stopped from its own delivery run: the thread ends once that returns.
    if (!queue->Finished()) FRetired.push_back(std::move(queue));
  }
}

// With handles registered as 5, 7, 5 the walk from the back posts to the newest 5, then to 7, and
// skips the older 5 because it is already in `done`. The result is false when nothing is
// registered.
bool TInterfaceController::PostMessageToAll(uint32_t Msg, uintptr_t HighParam, intptr_t LowParam) {
  try {
    std::lock_guard<std::mutex> g(FLock);
    std::set<uintptr_t> done;
    for (auto it = FPostHandlers.rbegin(); it != FPostHandlers.rend(); ++it)
      if (done.insert(it->first).second) it->second->AddMessage(Msg, HighParam, LowParam);
    return !done.empty();
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.PostMessage");
    return false;
  }
}

void TInterfaceController::RegisterSendMessageHandler(uintptr_t Handle,
                                                      std::shared_ptr<ISendMessageCallBack> Handler) {
  std::lock_guard<std::mutex> g(FSendLock);
  FSendHandlers.emplace_back(Handle, std::move(Handler));
}

void TInterfaceController::UnregisterSendMessageHandler(uintptr_t Handle) {
  std::shared_ptr<ISendMessageCallBack> dropped;  // released outside the lock
  std::lock_guard<std::mutex> g(FSendLock);
  for (auto it = FSendHandlers.rbegin(); it != FSendHandlers.rend(); ++it) {
    if (it->first != Handle) continue;
    dropped = std::move(it->second);
    FSendHandlers.erase(std::next(it).base());
    return;
  }
}

// Returns 0 on every path, so the result does not tell whether the handler ran. The handler is
// copied out as a shared_ptr, which keeps it alive while the call waits for the main thread.
intptr_t TInterfaceController::SendMessage(uintptr_t Handle, uint32_t Msg, uintptr_t HighParam, intptr_t LowParam,
                                           std::unique_ptr<TMsgPayload> Payload) {
  try {
    std::shared_ptr<ISendMessageCallBack> handler;
    {
      std::lock_guard<std::mutex> g(FSendLock);
      for (auto it = FSendHandlers.rbegin(); it != FSendHandlers.rend(); ++it)
        if (it->first == Handle) {
          handler = it->second;
          break;
        }
    }
    if (!handler) {
      TLog::AddText("Unknown Handle " + std::to_string(Handle), "TInterfaceController.SendMessage");
      return 0;
    }
    // The lambda takes its arguments by reference and moves the payload out of this frame, so it
    // relies on Synchronize not returning before the call is over.
    platform::Synchronize([&] {
      // The window may have unregistered (and gone) while the call waited
      // for the main thread.
      {
        std::lock_guard<std::mutex> g(FSendLock);
        bool registered = false;
        // Compares the handler, not the handle: the handle may meanwhile belong to a new
        // registration.
        for (auto& entry : FSendHandlers) registered = registered || entry.second == handler;
        if (!registered) return;
      }
      handler->SendMessageHandler(Msg, HighParam, LowParam, std::move(Payload));
    });
  } catch (const TEmptyException&) {
    // The program is stopping: the main thread takes no more calls.
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.SendMessage");
  }
  return 0;
}

uintptr_t TInterfaceController::GetMainForm() {
  try {
    TGUI* gui = GUIOrNull();
    return gui && gui->Main ? gui->Main->MainHandle() : 0;
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.GetMainForm");
    return 0;
  }
}

// Made on first use, under the lock so that two threads cannot make two. A null result is not
// remembered: the next call tries again.
std::shared_ptr<IRegistry> TInterfaceController::GetRegistry() {
  std::lock_guard<std::mutex> g(FRegistryLock);
  if (!FRegistry) FRegistry = CreateRegistryInstance();
  return FRegistry;
}

// ---- platform objects

std::shared_ptr<IRegistry> TInterfaceController::CreateRegistryInstance() {
  // The login is passed as a function, so it is read from the account when asked for, and is empty
  // while there is no account.
  std::shared_ptr<IRegistry> result = ::CreateRegistryInstance(Desktop().Path.userDir, [] {
    TAccount* account = AccountOrNull();
    return account ? account->GetLogin() : std::string();
  });
  CheckAssigned(result != nullptr, "IRegistry");
  return result;
}

std::shared_ptr<IOverlayIcon> TInterfaceController::CreateOverlayIconInstance(const std::string& Name) {
  std::shared_ptr<IOverlayIcon> result;
  try {
    result = CreateOverlayIcon(Name);
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.CreateOverlayIconInstance");
  }
  CheckAssigned(result != nullptr, "IOverlayIcon");
  return result;
}

std::shared_ptr<IFonts> TInterfaceController::CreateFontsInstance() {
  // Without the leading :: this would call the member itself without end.
  std::shared_ptr<IFonts> result = ::CreateFontsInstance();
  CheckAssigned(result != nullptr, "IFont");
  return result;
}

// Shares FRegistryLock with GetRegistry. A std::mutex does not nest, so the code that makes the
// icon must not call back into GetRegistry or the other icon methods on this thread.
std::shared_ptr<ITolvaneTrayIcon> TInterfaceController::GetTolvaneTrayIcon() {
  std::lock_guard<std::mutex> g(FRegistryLock);
  if (!_TolvaneTrayIcon) _TolvaneTrayIcon = TolvaneTrayIcon();
  CheckAssigned(_TolvaneTrayIcon != nullptr, "ITolvaneTrayIcon");
  return _TolvaneTrayIcon;
}

std::shared_ptr<ITolvaneTrayIcon> TInterfaceController::TolvaneTrayIconIfMade() {
  std::lock_guard<std::mutex> g(FRegistryLock);
  return _TolvaneTrayIcon;
}

void TInterfaceController::ReleaseTolvaneTrayIcon() {
  std::shared_ptr<ITolvaneTrayIcon> old;  // freed outside the lock
  std::lock_guard<std::mutex> g(FRegistryLock);
  old.swap(_TolvaneTrayIcon);
}

std::shared_ptr<IForm> TInterfaceController::CreateRecycleBinFormInstance() {
  // The recycle-bin window is not among the windows yet.
  CheckAssigned(false, "RecycleBinForm");
  return nullptr;
}

std::shared_ptr<IPNGMessageForm> TInterfaceController::CreatePNGMessageFormInstance() {
  std::shared_ptr<IPNGMessageForm> result = UserInterface()->CreatePNGMessageForm();
  CheckAssigned(result != nullptr, "IPNGMessageForm");
  return result;
}

std::shared_ptr<IPNGMessageForm> TInterfaceController::CreatePNGMessageFormWithDirInstance() {
  std::shared_ptr<IPNGMessageFormWithDir> result = UserInterface()->CreatePNGMessageFormWithDir();
  CheckAssigned(result != nullptr, "IPNGMessageFormWithDir");
  return result;
}

// Logs and does nothing else, so the makers that use it can still return null and their callers
// have to test the result.
void TInterfaceController::CheckAssigned(bool assigned, const std::string& Name) {
  if (!assigned) TLog::AddText("Interface '" + Name + "' not supported", "<no>");
}

void TInterfaceController::ProcessMessages() { platform::CheckSynchronize(); }

namespace {

std::mutex GWindowServicesLock;
TInterfaceController::TWindowServices& WindowServices() {
  static TInterfaceController::TWindowServices services;
  return services;
}
// Returns a copy, so the services are called with the lock released and may themselves call
// SetWindowServices without deadlock.
TInterfaceController::TWindowServices ReadWindowServices() {
  std::lock_guard<std::mutex> g(GWindowServicesLock);
  return WindowServices();
}

}  // namespace

void TInterfaceController::SetWindowServices(TWindowServices services) {
  std::lock_guard<std::mutex> g(GWindowServicesLock);
  WindowServices() = std::move(services);
}

void TInterfaceController::ShowAnimation(bool AAnimate, IForm* AForm) {
  if (!AForm) return;
  try {
    if (auto show = ReadWindowServices().ShowAnimation) show(AForm, AAnimate);
  } catch (...) {
  }
}

bool TInterfaceController::IsAnimationShown(IForm* AForm) {
  if (!AForm) return false;
  auto shown = ReadWindowServices().IsAnimationShown;
  return shown && shown(AForm);
}

TTrayRect TInterfaceController::GetLastEventRect() {
  try {
    if (auto rect = ReadWindowServices().GetLastEventRect) return rect();
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.GetLastEventRect");
  }
  return TTrayRect{};
}

// The wait outside a thread is cut into slices of at most 10 ms so that events or synchronized
// calls go on being served: 25 ms is about 10, 10 and 5. The rest is counted from the start, so a
// slice that overruns shortens it. The stop check precedes the time check, so even a wait of 0
// makes it once.
void TInterfaceController::MySleepEx(uint32_t MSec, bool AUseInThread) {
  if (AUseInThread) {
    TMyProc::MySleep(static_cast<int32_t>(MSec), 50, false);
    return;
  }
  // The monotonic clock: the time a person waits, not the processor time
  // the process spends.
  const int64_t start = platform::Clock().SteadyMs();
  auto process = ReadWindowServices().ProcessEvents;
  for (;;) {
    CheckStopProcess(true, true);
    const int64_t left = static_cast<int64_t>(MSec) - (platform::Clock().SteadyMs() - start);
    if (left <= 0) return;
    const int wait = static_cast<int>(std::min<int64_t>(left, 10));
    if (process)
      process(wait);
    else
      platform::CheckSynchronize(wait);
  }
}

TFormatSettings TInterfaceController::CreateFormatSettings() { return DefaultFormatSettings(); }

// ---- identity

std::string TInterfaceController::GetVolumeSN(const std::string& /*drive*/) {
  try {
    return PlatformUUIDOf(ReadMachineId());
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.GetVolumeSN");
    return std::string();
  }
}

std::string TInterfaceController::GetComputerName() {
  // Three outcomes: the real name, "mac" when the system gives an empty one, and this default when
  // asking for it throws.
  std::string result = "SyncUser1";
  try {
    const std::string name = platform::AppPlatform().ComputerName();
    result = name.empty() ? "mac" : name;
  } catch (...) {
    TLog::AddCurrentException("TInterfaceController.GetComputerName");
  }
  return result;
}

std::string TInterfaceController::GetUserName() { return platform::UserLoginName(); }

TProgramVersion TInterfaceController::GetAppVersionEx() {
  const platform::TAppVersion v = platform::GetAppVersion();
  return TProgramVersion{v.Major, v.Minor, v.Build};
}

std::string TInterfaceController::GetExecutableAppName() { return platform::AppPlatform().ExecutablePath(); }

std::string TInterfaceController::GetResourcesDir() { return TWorkSpace::GetResourcesDir(); }

std::string TInterfaceController::GetOSVersion() {
  try {
    return platform::GetOSVersion();
  } catch (...) {
    TLog::AddCurrentException("TMyProc.GetOSVersion");
    return std::string();
  }
}

bool TInterfaceController::IsDuplicateProcess(const std::string& BinaryName, bool /*SkipFirst*/) {
  if (!platform::AppPlatform().IsDuplicateProcess(BinaryName)) return false;
  TLog::AddText("Process found:" + BinaryName, "<no>");
  return true;
}

void TInterfaceController::UnmountInstallDisk(const std::string& VolumeName) {
  platform::AppPlatform().UnmountInstallDisk(VolumeName);
}

// Splits the command line on runs of white space, so "a  b" gives two arguments. The result is 0
// when the platform reports success, else 1.
int TInterfaceController::ShellExecute(const std::string& App, const std::string& CommandLine) {
  std::vector<std::string> args;
  std::istringstream words(CommandLine);
  for (std::string w; words >> w;) args.push_back(w);
  return platform::AppPlatform().ShellExecute(App, args) ? 0 : 1;
}

std::string ReadMachineId() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  std::getline(in, id);
  return id;
}

// Drops what is not a hex digit, turns the rest to upper case and groups 32 digits as 8-4-4-4-12:
// "0123456789abcdef0123456789abcdef" gives "01234567-89AB-CDEF-0123-456789ABCDEF". Any other count
// gives an empty string.
std::string PlatformUUIDOf(const std::string& machineId) {
  std::string hex;
  for (char c : machineId)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (hex.size() != 32) return std::string();
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

namespace {
// Owns the controller, which SetGlobalInterfaceController replaces and frees. Atomic, so a thread
// may read it while another changes it; reading it does not keep the controller alive.
std::atomic<TInterfaceController*> GInterfaceController{nullptr};
}  // namespace

TInterfaceController* InterfaceControllerOrNull() { return GInterfaceController.load(); }

TInterfaceController& InterfaceController() {
  TInterfaceController* ic = GInterfaceController.load();
  if (!ic) RaiseExitException();
  return *ic;
}

void SetGlobalInterfaceController(std::unique_ptr<TInterfaceController> controller) {
  // Swapped before the delete, so with a null argument code that runs during the destructor finds
  // no controller rather than one being taken apart.
  TInterfaceController* old = GInterfaceController.exchange(controller.release());
  delete old;
}
