#include "model/uThreads.h"

#include <filesystem>
#include <memory>

#include "desktop/uMacRegistry.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "localdb/Murel_SQLite3.h"
#include "platform/Clock.h"
#include "model/uAccount.h"
#include "model/uAccountList.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uServerSettings.h"
#include "service/uZInetCheck.h"
#include "records/uModelServices.h"
#include "records/uSyncFolder.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

void PostProcessingStatus(intptr_t sourceHandle, int32_t statusCode, bool show) {
  if (auto& post = AccountServices().PostMessage)
    post(sourceHandle, MSG_SET_PROCESSING_STATUS, show ? statusCode : 0, show ? 1 : 0);
}

TProxySettings ProxySettingsOf(const TProxyOptions& options) {
  TProxySettings proxy;
  proxy.UseProxy = options.UseProxy;
  proxy.Server = options.Server;
  proxy.Port = options.Port;
  proxy.Authenticate = options.Authenticate;
  proxy.User = options.User;
  proxy.Password = options.Password;
  return proxy;
}

namespace {

// The text to show for a failure: the message of one of the program's own
// exceptions, else "error".
std::string FailureText() {
  try {
    throw;
  } catch (const TMyException& e) {
    return e.Message();
  } catch (...) {
    return "error";
  }
}

}  // namespace

// ---- TUnlinkAccountThread ---------------------------------------------------

TUnlinkAccountThread::TUnlinkAccountThread() { ThreadCount().UnlinkAccount.fetch_add(1); }

TUnlinkAccountThread::~TUnlinkAccountThread() {
  if (Started() && !Finished() && !FreeOnTerminate) WaitFor();
  ThreadCount().UnlinkAccount.fetch_sub(1);
}

void TUnlinkAccountThread::Execute() {
  NameThreadForDebugging("TUnlinkAccountThread");
  try {
    if (TDesktop* d = DesktopOrNull()) d->FinishProcesses(false, false, true, sourceHandle, nullptr);
    PostProcessingStatus(sourceHandle, psUnlinkAccount, true);

    TAccount& account = Account();
    if (account.List) account.List->Dirs.Clear();
    account.Space = 0;
    account.FreeSpace = 0;
    if (auto& post = AccountServices().PostMessage) post(sourceHandle, MSG_FILL_SPACE_BAR, 0, 0);
    account.MaxFileSize = 0;

    IEngineCalls* engine = ModelServices().Engine;
    if (engine) engine->ClearEngineTasks();

    if (auto registry = UserInterface()->GetRegistry()) registry->DeleteUserKeys();

    if (engine) {
      BreakFolders(engine->EngineFolders());
      // A thread that ends after the break would write the account's
      // databases again once they are deleted (the stop flag is up: each
      // ends at its next check).
      engine->WaitForAccountThreads(AccountThreadsWaitMs);
    }
    DBResetAll();
    DeleteAccountDataFolder();
    if (engine) engine->SetActiveRootName("Brelvo");
  } catch (...) {
    TLog::AddCurrentException("TUnlinkAccountThread.Execute");
  }
}

// Each break takes its folder out of the engine's list; the walk holds the
// folders, so none is freed under it.
void TUnlinkAccountThread::BreakFolders(const std::vector<std::shared_ptr<TSyncFolder>>& folders) {
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    TSyncFolder& folder = **it;
    if (folder.GetStatus() == sfsDeleted) continue;
    // An analysis that does not end in time is broken all the same. The
    // stop flag is up: a plain sleep, as a stop-checking one would end the
    // whole unlink here.
    for (int32_t waited = 0; folder.GetStatus() == sfsAnalyzing && waited < AnalysisWaitMs;
         waited += AnalysisWaitStepMs)
      platform::Sleeper().SleepMs(AnalysisWaitStepMs);
    if (IEngineCalls* engine = ModelServices().Engine) engine->BreakSFolderSync(folder, false);
  }
}

void TUnlinkAccountThread::DeleteAccountDataFolder() {
  const TMyPath& path = Desktop().Path;
  const std::string dir = path.myUserDir;
  if (dir.empty()) return;
  const std::string name = TMyProc::ExtractFileName(dir);
  // Only a folder right below the data folder; SafeToPath also refuses a
  // name whose link would lead out of it.
  const std::string target = TMyProc::SafeToPath(path.userDir, name);
  if (fs::path(target).lexically_normal() != fs::path(dir).lexically_normal())
    throw TLocalException("The account folder is not in the data folder", dir);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  if (ec || st.type() == fs::file_type::not_found) return;
  if (st.type() == fs::file_type::symlink)
    throw TLocalException("Refused to delete through a symbolic link", target);
  if (st.type() != fs::file_type::directory) throw TLocalException("The account folder is not a folder", target);
  const std::string error = TLocalProc::MyDeleteDir(target, nullptr, false);
  if (!error.empty()) throw TLocalException(error, target);
}

// ---- TRemindThread ---------------------------------------------------------------

TRemindThread::TRemindThread() { ThreadCount().Remind.fetch_add(1); }

TRemindThread::~TRemindThread() {
  if (Started() && !Finished() && !FreeOnTerminate) WaitFor();
  ThreadCount().Remind.fetch_sub(1);
}

void TRemindThread::Execute() {
  NameThreadForDebugging("TRemindThread");
  try {
    ResultText.clear();
    PostProcessingStatus(sourceHandle, psRemindPassword, true);
    IMyWeb web = CommonMyWeb();
    if (!web) throw TMyException("error");
    ResultText = web->ResetPassword(Login);
  } catch (...) {
    TLog::AddCurrentException("TRemindThread.Execute");
    ResultText = FailureText();
  }
}

// ---- TCheckProxyThread -----------------------------------------------------------

TCheckProxyThread::TCheckProxyThread() { ThreadCount().CheckProxyThread.fetch_add(1); }

TCheckProxyThread::~TCheckProxyThread() {
  if (Started() && !Finished() && !FreeOnTerminate) WaitFor();
  ThreadCount().CheckProxyThread.fetch_sub(1);
}

void TCheckProxyThread::Execute() {
  NameThreadForDebugging("TCheckProxyThread");
  try {
    ResultText.clear();
    if (Terminated()) {
      Aborted = true;
      return;
    }
    const int64_t timeout = ProxyOpt.UseProxy ? ProxyTimeoutMs : DirectTimeoutMs;
    TDesktop& d = Desktop();
    const bool secure = d.AllowSSLFromAPI || UsingSSL(Options().General.UseSSL, Account().premium);
    // Plain http only where the service client allows it (loopback, the
    // user's own setting).
    const std::string address = CheckServiceSSL(d.apiAddr, secure);
    const bool secureAddress = address.rfind("https://", 0) == 0;
    if (!TestInetConnection(ProxySettingsOf(ProxyOpt), true, 1, address, true, nullptr, timeout))
      ResultText = secureAddress ? Translation()->Infos.ProxySSLConnectionFailed
                                 : Translation()->Infos.ProxyConnectionFailed;
  } catch (...) {
    TLog::AddCurrentException("TCheckProxyThread.Execute");
    ResultText = FailureText();
  }
  if (Terminated()) Aborted = true;
}
