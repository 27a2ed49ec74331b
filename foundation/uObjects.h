// The run-long objects, the live-thread counters, the object registry and
// the stop check.
//
// The run-long objects (application state, options, account, sync engine,
// file-kind table) live in one runtime context: start-up (or a test) installs
// them, termination frees them, and from then on their accessors raise the
// silent TExitException, so a thread that still runs unwinds without a report.
//
// Threading: accessors read their slot without a lock; slots change only at
// start-up and termination. A slot is emptied before its object is freed, so
// a concurrent reader sees the live object or nothing, never one being freed.
// The registry and the counters may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uRWLock.h"

class TRunState;
class TUserOptions;
class TAccount;
class TSync;
class TFileTypesList;

// ---- live-thread counters --------------------------------------------------

// One counter per thread kind, in the order the thread statistics list them.
#define BRELVO_THREAD_COUNTERS(X)                                                               \
  X(MoveSFolder) X(CheckSiteHistory) X(SyncQueue) X(GetAccountData) X(GetStartData) X(SignUp)   \
  X(Login) X(CheckUpdate) X(GetItemDirectLink) X(GetMyItemPreview) X(FinishProcesses)           \
  X(CreateFolder) X(Copy) X(UnlinkAccount) X(Menu) X(StartSync) X(CreateSFolder) X(GetSTaskMD5) \
  X(SyncFinished) X(SyncProcess) X(ShowSyncSummary) X(FolderMonitor) X(UploadFileInWork)        \
  X(UploadFile) X(UploadProcess) X(AnalyzeSTask) X(SetDTaskLoaded) X(AnalyzeSFolder)            \
  X(UploadSegment) X(UploadFileSetLoad) X(UploadFileCheckMD5) X(UploadFileBeforeWork)           \
  X(UploadFileWaitForWork) X(DownloadFinished) X(DownloadSegment) X(DownloadFileInWork)         \
  X(DownloadFile) X(DownloadProcess) X(UploadCancelFile) X(GetItemExifInfo)                     \
  X(HandleMonitorEvents) X(SaveSHTask) X(SaveDTask) X(SaveSTask) X(FillSHistoryList)            \
  X(FillLogList) X(GetProperties) X(FillDirectLinks) X(FillPlainLinks) X(GetFileDescription)    \
  X(SetFileDescription) X(GetItemMp3Info) X(GetProgramUpdate) X(CheckSubdomain)                 \
  X(SetProperties) X(SetDirDescription) X(GetDirDescription) X(GetLinks) X(GetDTask)            \
  X(GetSpeedStatuses) X(GetActiveStatuses) X(LoadSyncData) X(ClearLog) X(UpdateDir2)            \
  X(AddSTaskSTatus) X(VerifyEmail) X(GetAccountFreeSpace) X(BreakSynchronization)               \
  X(FillAccountDir) X(CheckDTaskSha1) X(FillTaskList) X(FillRecycle) X(RestartErrors)           \
  X(DownloadFinishedQueue) X(GetItemInfoQueue) X(CancelUploadFileQueue) X(FileVersionRestore)   \
  X(FillFileVersion) X(FileVersionDelete) X(RecycleRestore) X(RecycleDelete)                    \
  X(RecycleDeleteAll) X(StartFolderSharing) X(StartFileSharing) X(GetDTaskMD5)                  \
  X(SaveFileProperties) X(GetDirItemsAsSTask) X(IgnoreEventsAutoClean) X(GASender) X(RetryTask) \
  X(Remind) X(ExplorerRun) X(GetIcon) X(GetActiveInvites) X(Uninvite) X(SharingDir)             \
  X(SetInvitesPermissions) X(MacSystemStatusBarItem) X(FreeAndNil) X(MacUpdateShellItems)       \
  X(CheckProxyThread)

// Live instances per thread kind. A thread class adds 1 in its constructor
// and subtracts 1 in its destructor; a counter of a phase of work is raised
// and lowered by the threads that enter and leave it. Changed only with
// atomic adds; readers take no lock and may see a stale value.
class TThreadCount {
 public:
  using TCounter = std::atomic<int32_t>;
  struct TEntry {
    const char* Name;
    TCounter TThreadCount::*Field;
  };

  // Sets every counter to 0 through the table.
  TThreadCount();
  TThreadCount(const TThreadCount&) = delete;
  TThreadCount& operator=(const TThreadCount&) = delete;

#define BRELVO_DECLARE_COUNTER(name) TCounter name{0};
  BRELVO_THREAD_COUNTERS(BRELVO_DECLARE_COUNTER)
#undef BRELVO_DECLARE_COUNTER

  // The counters by name, in their fixed order.
  static const std::vector<TEntry>& Entries();
  // Null for an unknown name.
  TCounter* Find(std::string_view name);
  // (name, value) of every counter, in order.
  std::vector<std::pair<std::string, int32_t>> Snapshot() const;
};

// The global counters: created with the module, never freed.
TThreadCount& ThreadCount();

// ---- object registry ---------------------------------------------------------

// An object that is not registered (raised by AssertObject).
BRELVO_DECLARE_EXCEPTION(ECheckObject, Exception);

// Addresses of objects that threads share for a while. An object registered
// with its shared_ptr is held weakly, so once it is gone a new object at the
// same address is not taken for it; a plain address is trusted until it is
// unregistered. Checks share the lock; changes take it exclusively.
class TCheckObjectListEx {
 public:
  explicit TCheckObjectListEx(size_t capacity = 16384);
  ~TCheckObjectListEx();
  TCheckObjectListEx(const TCheckObjectListEx&) = delete;
  TCheckObjectListEx& operator=(const TCheckObjectListEx&) = delete;

  // Registering twice keeps one entry.
  void RegObject(const void* obj);
  void RegObject(const std::shared_ptr<const void>& obj);
  void UnRegObject(const void* obj);
  bool CheckObject(const void* obj);

 private:
  struct TEntry {
    std::weak_ptr<const void> Weak;
    bool HasWeak = false;
  };
  TMyCriticalSection FLock;
  // Guarded by FLock.
  std::unordered_map<const void*, TEntry> FMap;
};

// The global registry; these do nothing while there is none.
void RegObject(const void* obj);
void RegObject(const std::shared_ptr<const void>& obj);
void UnRegObject(const void* obj);
// True when the registry holds obj; otherwise logs an ECheckObject under
// "CheckObject" and returns false.
bool CheckObject(const void* obj);
// Raises ECheckObject when CheckObject fails.
void AssertObject(const void* obj);
// The call stack as text; empty in this build.
std::string GetCallStack();

// ---- safe freeing --------------------------------------------------------------

// Logs a failure of a destructor under "<routine> [<call stack>]".
void LogSafeFreeFailure(const char* routine) noexcept;

// Empties the variable, then frees the object; a failing destructor is
// logged, never passed on. An empty variable is allowed.
template <class T, class D>
void SafeFreeAndNil(std::unique_ptr<T, D>& obj) noexcept {
  T* raw = obj.release();
  if (!raw) return;
  try {
    obj.get_deleter()(raw);
  } catch (...) {
    LogSafeFreeFailure("SafeFreeAndNil");
  }
}

// The same for a raw pointer to an object that the caller owns.
template <class T>
void SafeFreeAndNil(T*& obj) noexcept {
  T* raw = obj;
  obj = nullptr;
  if (!raw) return;
  try {
    delete raw;
  } catch (...) {
    LogSafeFreeFailure("SafeFreeAndNil");
  }
}

// Releases a reference-counted interface and empties the variable. (A
// shared object's destructor runs under noexcept and must not raise.)
template <class T>
void SafeFreeAndNilIntf(std::shared_ptr<T>& intf) noexcept {
  std::shared_ptr<T> held = std::move(intf);
  intf.reset();
  try {
    held.reset();
  } catch (...) {
    LogSafeFreeFailure("SafeFreeAndNilIntf");
  }
}

// ---- the runtime context -----------------------------------------------------------

[[noreturn]] void RaiseExitException();

// One run-long object. Set is instantiated where T is complete (it captures
// the deleter there), so this header only needs T declared.
template <class T>
class TGlobalSlot {
 public:
  TGlobalSlot() = default;
  TGlobalSlot(const TGlobalSlot&) = delete;
  TGlobalSlot& operator=(const TGlobalSlot&) = delete;

  T* Get() const noexcept { return FObj.load(std::memory_order_acquire); }
  // Raises TExitException when the slot is empty.
  T& GetOrExit() const {
    T* p = Get();
    if (!p) RaiseExitException();
    return *p;
  }
  // Frees an object already installed, then installs obj.
  void Set(std::unique_ptr<T> obj) {
    Free();
    FDeleter = [](T* p) { delete p; };
    FObj.store(obj.release(), std::memory_order_release);
  }
  // Empties the slot, then frees the object (failures are logged).
  void Free() noexcept {
    T* p = FObj.exchange(nullptr, std::memory_order_acq_rel);
    if (!p) return;
    try {
      FDeleter(p);
    } catch (...) {
      LogSafeFreeFailure("SafeFreeAndNil");
    }
  }

 private:
  std::atomic<T*> FObj{nullptr};
  void (*FDeleter)(T*) = nullptr;
};

// The run-long objects of one run (or of one test).
struct TRuntimeContext {
  // The application state, seen as its run state; the service layer
  // installs its TDesktop here.
  TGlobalSlot<TRunState> State;
  TGlobalSlot<TUserOptions> Options;
  TGlobalSlot<TAccount> Account;
  TGlobalSlot<TSync> Sync;
  TGlobalSlot<TFileTypesList> FileTypes;
  TGlobalSlot<TCheckObjectListEx> Registry;
};
TRuntimeContext& Runtime();

// Module start: the thread counters exist from the first use; creates the
// object registry. The account's own module installs the account object
// (Runtime().Account.Set) right after.
void RuntimeStart();
// Termination: frees the account, the file-kind table, the options, the
// application state and the registry, in that order. The counters and the
// sync engine stay (threads may still read them); FreeGlobalSync ends the
// engine where a run is torn down completely (tests).
void RuntimeTerminate();
void FreeGlobalSync();

// Accessors: raise TExitException when the object is gone.
TUserOptions& Options();
TAccount& Account();
TSync& Sync();
// Without raising.
TUserOptions* OptionsOrNull();
TAccount* AccountOrNull();
TSync* SyncOrNull();


// ---- stop checks -----------------------------------------------------------------

// The account counts as unjoined when there is no application state, it is
// stopping, or nobody is signed in. Raises TUnjoinException when asked.
bool CheckUnjoin(bool RaiseException);

// True when the program is stopping (no application state, or its stop flag
// set); with CheckAccount and not stopping, the result of CheckUnjoin.
// With RaiseException a true result raises TExitException (CheckUnjoin raises
// TUnjoinException itself).
bool CheckStopProcess(bool RaiseException = true, bool CheckAccount = true);
