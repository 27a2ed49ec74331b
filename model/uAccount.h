// TAccount: the one signed-in account of the running application (login,
// e-mail, the stored form of its password, rights and state flags, quotas,
// the loaded remote folders, the cut/copy buffer and the quota state), and
// the threads of the sign-in chain:
//
//   TLoginThread (or TSignUpThread)  ->  TGetAccountDataThread  ->  TLoadDataThread
//
// Each step is started by a TAccount operation and ends in an end handler on
// the main thread (the controllers' and the login wizard's), which starts the
// next step. The quota state TLimitStatus and its check thread live here too.
//
// One instance lives for the whole run in the runtime context (Account()).
//
// Threading: the chain's threads write the account's fields without a lock;
// the chain's order (each step starts in the previous one's end handler)
// keeps two of them from writing at once. The login, e-mail and password,
// which every service call reads on its own thread, are guarded by a lock
// and handed out as copies; the flags and numbers are atomics. TLimitStatus guards only its folder list; its flags are
// atomics written by whoever learns of a limit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "platform/Thread.h"

class TAccount;
class IPNGMessageForm;
class TAccountList;
class TAccountBuffer;
class TMyItem;
class IAccountCalls;
template <class T>
class TMyList;

// ---- messages posted by the account (window message numbers) -----------------

inline constexpr uint32_t MSG_SET_PROCESSING_STATUS = 1025;  // status code, 1 / 0, 0
inline constexpr uint32_t MSG_FILL_SPACE_BAR = 1030;         // 0, 0
inline constexpr uint32_t MSG_SHOW_SEPARATION_INFO = 1062;   // RHintMess*, 0 (receiver owns it)

// Processing status codes posted by the chain (texts: TMyProc's status texts).
inline constexpr int32_t psGetAllFolders = 4;
inline constexpr int32_t psCheckUpdate = 19;
inline constexpr int32_t psLogin = 30;
inline constexpr int32_t psSignUp = 33;
inline constexpr int32_t psGetAccountInfo = 50;
inline constexpr int32_t psConnecting = 51;

// The hint shown with MSG_SHOW_SEPARATION_INFO.
struct RHintMess {
  int32_t HintType = 0;  // htDefault
  std::string Mess;
  std::string Url;
  std::string Mess2;
  std::string UrlMess;
};

// What the account asks of the subsystems above it (controllers, sync
// engine, program update, usage statistics). Each is installed by its owner
// at start-up or by a test; an empty one is skipped (a post reports false).
// Messages for the main window go through PostToMainWindow.
struct TAccountServices {
  // TInterfaceController.PostMessage: false for a handle no window registered.
  std::function<bool(intptr_t handle, uint32_t msg, intptr_t p1, intptr_t p2)> PostMessage;
  // TInterfaceController.OpenInternetExplorer: opens the address in the browser.
  std::function<void(const std::string& url)> OpenURL;
  // The pending program update: its stored status is "downloaded";
  // TUpdate.HandleStatus; TUpdate.Check(show, 0, 0).
  std::function<bool()> UpdateDownloaded;
  std::function<void()> UpdateHandleStatus;
  std::function<void(bool show)> UpdateCheck;
  // TGALog.SendEvent.
  std::function<void(const std::string& name)> SendEvent;
  // StartVerifyCheck with the options' proxy.
  std::function<void()> StartVerifyCheck;
  // TSyncList.Load and TSyncHistory.LoadLastUpdates.
  std::function<void()> LoadSyncFolders;
  std::function<void()> LoadLastUpdates;
  // Shows the separation hint in the main window (MSG_SHOW_SEPARATION_INFO);
  // the receiver owns the hint.
  std::function<void(std::unique_ptr<RHintMess>)> ShowSeparationInfo;
};
TAccountServices& AccountServices();
void ResetAccountServices();

// ---- quota state ------------------------------------------------------------------

// Stored in no file.
enum TLimitStatusType : int32_t { lstFileAdd = 0, lstFolderAdd = 1, lstFreeSpace = 2 };
// A set of TLimitStatusType; the empty set stands for all three.
class TLimitStatusTypeSet {
 public:
  TLimitStatusTypeSet() = default;
  TLimitStatusTypeSet(std::initializer_list<TLimitStatusType> types) {
    for (auto t : types) FBits |= 1u << t;
  }
  bool Empty() const { return FBits == 0; }
  bool Has(TLimitStatusType t) const { return (FBits & (1u << t)) != 0; }
  // In the set, or the set is empty (all).
  bool Asks(TLimitStatusType t) const { return Empty() || Has(t); }

 private:
  uint32_t FBits = 0;
};

// Below this many free bytes the account counts as having no room.
inline constexpr int64_t LowFreeSpaceLimit = 10485760;

// Which limits of the service the last uploads and folder creations ran into.
// Thread-safe: the flags are atomics; the folder list is guarded by FLock.
class TLimitStatus {
 public:
  explicit TLimitStatus(TAccount* account);
  ~TLimitStatus();
  TLimitStatus(const TLimitStatus&) = delete;
  TLimitStatus& operator=(const TLimitStatus&) = delete;

  // Clears the four flags and the folder list.
  void Reset();
  // True when none of the asked limits is reached. With RaiseExcept the first
  // reached limit raises (TAccountFreeSpaceException, TFilesLimitException,
  // TFoldersLimitException, checked in that order). ExceptCode is not used.
  bool CheckStatus(TLimitStatusTypeSet Status, bool RaiseExcept, int32_t ExceptCode = 0);
  // The per-folder check: only lstFileAdd (or the empty set) looks at the
  // folders that refused a further file.
  bool CheckStatus(int64_t FolderID, TLimitStatusTypeSet Status, bool RaiseExcept);
  // Index of the first slot holding id, or -1.
  int32_t FindInArray(int64_t id);
  // Takes the first free slot (-1) or appends; an id already there is kept once.
  void AddOverInFolderLimit(int64_t FolderID);
  // Frees the id's slot.
  void RemoveOverInFolderLimit(int64_t FolderID);
  // Starts the check thread (one pass every 60 s while the program runs).
  static void StartCheckLimitStatusThread();

  std::atomic<bool> OverSizeLimit{false};
  std::atomic<bool> OverFileCountLimit{false};
  std::atomic<bool> OverFolderCountLimit{false};
  std::atomic<bool> NoPermissionsLimit{false};

  // Test hook: a copy of the folder list.
  std::vector<int64_t> TEST_FolderSlots();

 private:
  TAccount* const FAccount;  // the owner; not owned
  std::recursive_mutex FLock;
  std::vector<int64_t> FOverInFolderLimit;  // guarded by FLock; -1 marks a free slot
};

// ---- the account ------------------------------------------------------------------

// Path of visited remote folders for the folder views.
struct TFolderWay {
  std::vector<int64_t> List;
  int32_t Step = -1;
  bool toAdd = true;
};

// Frees the folder-model parts; defined with them (uAccountDirs.cpp).
struct TAccountPartsDeleter {
  void operator()(TAccountList* p) const noexcept;
  void operator()(TAccountBuffer* p) const noexcept;
};

using TThreadEndHandler = std::function<void(platform::TThread*)>;

class TLoginThread;
class TSignUpThread;
class TGetAccountDataThread;
class TLoadDataThread;

class TAccount {
 public:
  TAccount();
  // Frees List, Buffer and LimitStatus, in that order.
  ~TAccount();
  TAccount(const TAccount&) = delete;
  TAccount& operator=(const TAccount&) = delete;

  // ---- sign-in chain. Each starter makes its thread, sets its fields and
  // end handler and starts it; the thread frees itself after the handler.
  // A failure while starting is logged and gives none (no handler runs).
  TLoginThread* SignIn(TThreadEndHandler OnTerminate, intptr_t sourceHandle, bool WithoutLoginForm,
                       bool loopSOAP);
  TSignUpThread* SignUp(TThreadEndHandler OnTerminate, intptr_t sourceHandle, const std::string& login,
                        const std::string& password, const std::string& firstName,
                        const std::string& lastName, bool premium);
  TGetAccountDataThread* GetData(TThreadEndHandler OnTerminate, intptr_t sourceHandle, bool loopSOAP);
  TLoadDataThread* LoadData(TThreadEndHandler OnTerminate, intptr_t sourceHandle);

  std::string GetLogin() const;
  std::string GetEMail() const;
  // Store the text trimmed of blanks at both ends.
  void SetLogin(const std::string& value);
  void SetEMail(const std::string& value);
  // The stored digest form of the password; never logged.
  std::string GetPassword() const;
  void SetPassword(const std::string& value);

  // ---- free space (one refresh thread at a time when threaded)
  // Threaded: starts a refresh (which waits 10 s first) unless one runs;
  // true at once. Direct: asks the service (or the test data), updates
  // OverSizeLimit and FreeSpace; false when no value came.
  bool UpdateFreeSpace(intptr_t FSourceHandle, bool useThread);
  // A negative value sets 0 and posts nothing; a changed value is stored and
  // MSG_FILL_SPACE_BAR posted to FSourceHandle.
  void SetFreeSpace(int64_t FFreeSpace, intptr_t FSourceHandle);

  // Asks the service to send the verification e-mail on a TVerifyEmailThread
  // that holds AMessageForm until it is freed; true once started, false
  // (logged) when it could not be started.
  bool VerifyEmail(TThreadEndHandler OnTerminate, std::shared_ptr<IPNGMessageForm> AMessageForm = nullptr);

  // ---- folder model (defined in uAccountDirs.cpp)
  // Makes the empty folder list and buffer; called by the constructor.
  void CreateFolderModel();

  // ---- fields, in their documented order
  std::string Name;
  std::atomic<bool> hasRightUpload{true};
  std::atomic<bool> Banned{false};
  std::atomic<bool> Locked{false};
  std::atomic<bool> Active{true};
  std::atomic<int64_t> currentDirId{0};
  std::atomic<int64_t> NotOwnedSizeLimit{5242880};
  std::atomic<int64_t> OwnedSizeLimit{0};
  std::atomic<int64_t> Space{0};
  std::atomic<int64_t> FreeSpace{0};  // written through SetFreeSpace
  std::atomic<int64_t> MaxFileSize{0};
  std::atomic<bool> premium{false};
  TDateTime LastLogin{};
  TDateTime ExpiredDate{};
  std::atomic<bool> SyncUser{true};
  std::atomic<bool> Verified{true};
  uint8_t AccountType = 0;
  // "&dd=" + digest, appended to download addresses; set for accounts that
  // are not premium.
  std::string OwnedDDParam;
  std::string NotOwnedDDParam;
  std::unique_ptr<TAccountList, TAccountPartsDeleter> List;
  std::unique_ptr<TAccountBuffer, TAccountPartsDeleter> Buffer;
  TFolderWay FolderWay;
  int32_t itemsPerPage = 100;
  std::atomic<bool> reAnalyze{false};
  std::unique_ptr<TLimitStatus> LimitStatus;

 private:
  mutable std::mutex FTextsLock;
  std::string FLogin;     // guarded by FTextsLock; an e-mail address, trimmed
  std::string FEMail;     // guarded by FTextsLock
  std::string FPassword;  // guarded by FTextsLock
};

// Installs a new account in the runtime context and its providers (the
// service credentials); called at module start after RuntimeStart.
void CreateGlobalAccount();
// What the layers below ask of the account and its options; installed when
// an account or the account's folder list is made.
IAccountCalls& AccountCalls();

// ---- the chain's threads ----------------------------------------------------------
// Each frees itself after its end handler, counts its live instances and
// leaves resultText empty on success, else the text to show.

class TLoginThread : public platform::TThread {
 public:
  TLoginThread();
  ~TLoginThread() override;
  std::string resultText;
  intptr_t sourceHandle = 0;
  bool WithoutLoginForm = false;
  bool loopSOAP = false;

 protected:
  void Execute() override;
};

class TSignUpThread : public platform::TThread {
 public:
  TSignUpThread();
  ~TSignUpThread() override;
  std::string resultText;
  std::string LastName;
  std::string FirstName;
  std::string password;  // the stored form; never logged
  std::string login;
  bool premium = false;
  intptr_t sourceHandle = 0;

 protected:
  void Execute() override;
};

class TGetAccountDataThread : public platform::TThread {
 public:
  TGetAccountDataThread();
  ~TGetAccountDataThread() override;
  intptr_t sourceHandle = 0;
  std::string resultText;
  bool loopSOAP = false;

  // Puts the service's folders into the account's folder list; an unnamed
  // first folder is the root, named "Brelvo".
  static void FillDirList(TMyList<TMyItem>& list);

 protected:
  void Execute() override;
};

class TLoadDataThread : public platform::TThread {
 public:
  TLoadDataThread();
  ~TLoadDataThread() override;
  intptr_t sourceHandle = 0;
  std::string resultText;

 protected:
  void Execute() override;
};

// Refreshes the free space after a wait of 10 s.
class TGetAccountFreeSpaceThread : public platform::TThread {
 public:
  TGetAccountFreeSpaceThread();
  ~TGetAccountFreeSpaceThread() override;
  intptr_t sourceHandle = 0;

 protected:
  void Execute() override;
};

// While the account is out of space and signed in, starts a free-space
// refresh every 60 s. Runs from its creation until the program stops.
class TCheckLimitStatusThread : public platform::TThread {
 public:
  TCheckLimitStatusThread();
  ~TCheckLimitStatusThread() override;
  // Live instances; lets a caller wait until the thread has really gone.
  static inline std::atomic<int> Alive{0};

 protected:
  void Execute() override;
};

// ---- account service threads (uAccountThreads.cpp) --------------------------------

inline constexpr int32_t psGetSpaceLimit = 1;

// Asks the service to send the verification e-mail. Frees itself, counted.
// resultText: empty on success, else the failure's message.
class TVerifyEmailThread : public platform::TThread {
 public:
  TVerifyEmailThread();
  // Releases MessageForm on the main thread, where the window lives.
  ~TVerifyEmailThread() override;
  std::shared_ptr<IPNGMessageForm> MessageForm;
  std::string resultText;

 protected:
  void Execute() override;
};

// A wizard job whose caller waits for it: the caller owns the thread, sets
// InProgress, starts it and calls WaitWhileInProgress, then reads the result.
class TInProgressThread : public platform::TThread {
 public:
  ~TInProgressThread() override;
  std::atomic<bool> InProgress{false};
  intptr_t sourceHandle = 0;

  // Until InProgress is false: on the main thread runs queued main-thread
  // work meanwhile, elsewhere sleeps on a condition. Raises TEmptyException
  // when the program stops during the wait (the caller abandons the job).
  void WaitWhileInProgress();

 protected:
  // The job's last step: hides the status and clears InProgress.
  void Done();

 private:
  std::mutex FDoneLock;
  std::condition_variable FDone;
};

// The size of the account's root folder, for the login wizard.
class TGetSharedDirSizeThread : public TInProgressThread {
 public:
  int64_t RootFolderSize = 0;  // bytes

 protected:
  void Execute() override;
};

// Whether a login belongs to a synchronisation user, for the login wizard.
class TGetSyncUserThread : public TInProgressThread {
 public:
  bool IsSyncUser = false;
  std::string login;

 protected:
  void Execute() override;
};
