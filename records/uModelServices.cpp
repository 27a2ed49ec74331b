/*
 * Keeps two copies of the service slots: the live one that callers use and a record of what the
 * made objects installed. Each install call writes both under one lock, and a reset rebuilds the
 * live copy from the record. Readers take the live slots without that lock, so installing has to
 * be over before other threads use them.
 */
#include "records/uModelServices.h"

#include <atomic>
#include <mutex>

namespace {

TModelServices& Services() {
  static TModelServices services;
  return services;
}

// What the made objects installed, put back by ResetModelServices.
struct TInstalled {
  std::mutex Lock;
  IRowStore* Rows = nullptr;
  IEngineCalls* Engine = nullptr;
  IAccountCalls* Account = nullptr;
  std::function<std::shared_ptr<IFolderMonitor>(TSyncFolder&)> CreateFolderMonitor;
};
TInstalled& Installed() {
  static TInstalled installed;
  return installed;
}

// Stand-in until the transfer lists install theirs.
std::atomic<int64_t> gDownloadLocalID{-2};
std::atomic<bool> gUploaderLoggedIn{false};

}  // namespace

TModelServices& ModelServices() { return Services(); }

void InstallRowStore(IRowStore* rows) {
  std::lock_guard<std::mutex> g(Installed().Lock);
  Installed().Rows = rows;
  Services().Rows = rows;
}

void InstallEngineCalls(IEngineCalls* engine) {
  std::lock_guard<std::mutex> g(Installed().Lock);
  Installed().Engine = engine;
  Services().Engine = engine;
}

void InstallAccountCalls(IAccountCalls* account) {
  std::lock_guard<std::mutex> g(Installed().Lock);
  Installed().Account = account;
  Services().Account = account;
}

void InstallFolderMonitorMaker(std::function<std::shared_ptr<IFolderMonitor>(TSyncFolder&)> make) {
  std::lock_guard<std::mutex> g(Installed().Lock);
  // Copied into the record first, because the next line moves `make` away.
  Installed().CreateFolderMonitor = make;
  Services().CreateFolderMonitor = std::move(make);
}

void ResetModelServices() {
  std::lock_guard<std::mutex> g(Installed().Lock);
  TModelServices& s = Services();
  s = TModelServices();
  s.Rows = Installed().Rows;
  s.Engine = Installed().Engine;
  s.Account = Installed().Account;
  s.CreateFolderMonitor = Installed().CreateFolderMonitor;
  gDownloadLocalID = -2;
  gUploaderLoggedIn = false;
}

std::string MissingStartService() {
  // Names only the first gap, in this order; an absent row store or pool client is not reported
  // here.
  const TModelServices& s = Services();
  if (!s.Engine) return "the engine's calls";
  if (!s.Account) return "the account's calls";
  if (!s.CreateFolderMonitor) return "the folder monitor maker";
  return {};
}

int64_t NextDownloadLocalID() {
  auto& s = Services();
  if (s.NextDownloadLocalID) return s.NextDownloadLocalID();
  // fetch_sub returns the value before the subtraction, so the extra -1 yields the new counter:
  // from -2 the first call gives -3, the next -4. The atomic step keeps two threads from drawing
  // the same id.
  return gDownloadLocalID.fetch_sub(1) - 1;
}

bool GetUploaderLoggedIn() { return gUploaderLoggedIn.load(); }

void SetUploaderLoggedIn(bool value) { gUploaderLoggedIn = value; }
