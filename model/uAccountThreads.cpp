// The account's own service threads outside the sign-in chain: the e-mail
// verification request and the two questions of the login wizard.
#include <memory>

#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "model/uAccount.h"
#include "model/uThreads.h"
#include "platform/MainThread.h"
#include "service/uMyWeb.h"
#include "records/uMyObjects.h"

bool TAccount::VerifyEmail(TThreadEndHandler OnTerminate, std::shared_ptr<IPNGMessageForm> AMessageForm) {
  try {
    auto thread = std::make_unique<TVerifyEmailThread>();
    thread->FreeOnTerminate = true;
    thread->MessageForm = std::move(AMessageForm);
    thread->OnTerminate = std::move(OnTerminate);
    thread.release()->Start();
    return true;
  } catch (...) {
    TLog::AddCurrentException("TAccount.VerifyEmail");
    return false;
  }
}

// ---- TVerifyEmailThread -----------------------------------------------------------

TVerifyEmailThread::TVerifyEmailThread() { ThreadCount().VerifyEmail.fetch_add(1); }

TVerifyEmailThread::~TVerifyEmailThread() {
  if (Started() && !Finished() && !FreeOnTerminate) WaitFor();
  if (MessageForm && !platform::IsMainThread()) platform::Queue([form = std::move(MessageForm)]() mutable { form.reset(); });
  ThreadCount().VerifyEmail.fetch_sub(1);
}

void TVerifyEmailThread::Execute() {
  NameThreadForDebugging("TVerifyEmailThread");
  try {
    resultText.clear();
    IMyWeb web = CommonMyWeb();
    if (!web) throw TMyException("No service client");
    // A fault the client ends quietly must not read as a letter sent.
    if (!web->verifyEmail()) throw TMyException("Cannot execute verifyEmail");
  } catch (const std::exception& e) {
    // A silent exception has no message and leaves resultText empty.
    resultText = e.what();
    TLog::AddCurrentException("TVerifyEmailThread.Execute");
  }
}

// ---- wizard jobs -----------------------------------------------------------------

TInProgressThread::~TInProgressThread() {
  if (Started() && !Finished()) WaitFor();
}

void TInProgressThread::Done() {
  PostProcessingStatus(sourceHandle, 0, false);
  {
    std::lock_guard<std::mutex> g(FDoneLock);
    InProgress = false;
  }
  FDone.notify_all();
  platform::WakeMainThread();
}

void TInProgressThread::WaitWhileInProgress() {
  const bool onMain = platform::IsMainThread();
  while (InProgress) {
    if (CheckStopProcess(false, false)) throw TEmptyException();
    if (onMain) {
      // Blocks on the main-thread queue until work comes or the job wakes it.
      platform::CheckSynchronize(100);
    } else {
      std::unique_lock<std::mutex> g(FDoneLock);
      FDone.wait_for(g, std::chrono::milliseconds(100), [this] { return !InProgress; });
    }
  }
}

void TGetSharedDirSizeThread::Execute() {
  NameThreadForDebugging("TGetSharedDirSizeThread");
  try {
    PostProcessingStatus(sourceHandle, psGetSpaceLimit, true);
    if (IMyWeb web = CommonMyWeb())
      RootFolderSize = web->getSharedDirSize(0);
    else
      RootFolderSize = 0;
  } catch (...) {
    TLog::AddCurrentException("TGetSharedDirSizeThread.Execute");
  }
  Done();
}

void TGetSyncUserThread::Execute() {
  NameThreadForDebugging("TGetSyncUserThread");
  try {
    IsSyncUser = true;
    PostProcessingStatus(sourceHandle, psSignUp, true);
    if (IMyWeb web = CommonMyWeb()) {
      TAccountInfo info;
      // A call that gave no answer leaves the default.
      if (web->GetAccountInfo(login, "", info)) IsSyncUser = info.SyncUser;
    }
  } catch (...) {
    TLog::AddCurrentException("TGetSyncUserThread.Execute");
  }
  Done();
}
