// The commands of the status-bar menu and window, the web pages and the
// item dialogs that other places open through the main controller.
#include <array>
#include <mutex>

#include "controllers/uGUI.h"
#include "controllers/uInterfaceController.h"
#include "controllers/uMainController.h"
#include "controllers/uTrayMenuItems.h"
#include "desktop/uMacSystemStatusBarItem.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uUtf8.h"
#include "model/uAccount.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "records/uLocalItem.h"
#include "records/uMyItem.h"
#include "records/uSyncTask.h"
#include "records/uSyncFolder.h"
#include "records/uSyncHistoryTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uServerSettings.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

namespace {

// The product's web site, its blog, and the web site of the sister service
// whose accounts can sign in here too.
constexpr const char* kSiteURL = "https://www.brelvo.com";
constexpr const char* kBlogURL = "https://blog.brelvo.com";
constexpr const char* kSisterSiteURL = "https://www.tolvane.com";

std::shared_ptr<ITolvaneTrayIcon> Tray() {
  TInterfaceController* ic = InterfaceControllerOrNull();
  return ic ? ic->GetTolvaneTrayIcon() : nullptr;
}

// Only web addresses reach the browser, never one that carries a login:
// the pages ask for the credentials themselves.
bool IsPlainWebAddress(const std::string& url) {
  // The lower-case copy serves the comparisons only, so HTTPS in capitals is accepted too; the
  // caller opens the address as it was given.
  const std::string lower = Utf8LowerCase(url);
  size_t rest;
  if (lower.rfind("https://", 0) == 0)
    rest = 8;
  else if (lower.rfind("http://", 0) == 0)
    rest = 7;
  else
    return false;
  // The host part ends at the first slash, question mark or hash, or at the end of the text. An @
  // further along, in a path or query, is therefore allowed, while one before the host is refused.
  const size_t hostEnd = lower.find_first_of("/?#", rest);
  const std::string authority = lower.substr(rest, hostEnd == std::string::npos ? std::string::npos : hostEnd - rest);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  // Spaces and control characters are refused. The cast matters where char is signed: bytes of
  // 0x80 and above would be negative and count as control characters.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

void OpenWebPage(const std::string& url) {
  if (!IsPlainWebAddress(url)) {
    // The log entry gives the reason but leaves out the address itself, which may hold a login.
    TLog::AddText("Address refused: not a plain http or https address", "TMainController.OpenWebPage", false);
    return;
  }
  UserInterface()->OpenInternetExplorer(url);
}

// The base address of the configured service, when it is not the built-in
// one: https unless it names this machine.
std::string ConfiguredServerBase() {
  // An empty result tells the caller to use a built-in site. The comparison ignores case, as host
  // names do.
  TDesktop& d = Desktop();
  if (d.Server.empty() || Utf8LowerCase(d.Server) == Utf8LowerCase(DefaultAPIHost)) return std::string();
  std::string base = d.Server;
  if (base.find("://") == std::string::npos) {
    // With position 0, rfind is a test for the beginning of the text. A server of localhost with
    // port 8080 becomes http on port 8080; another host name gets https.
    const bool loopback = base.rfind("127.", 0) == 0 || Utf8LowerCase(base).rfind("localhost", 0) == 0;
    base = (loopback ? "http://" : "https://") + base;
    // The port is added only if the host doesn't bring its own. The search starts 3 characters
    // after the colon of the scheme, which would otherwise be taken for a port separator.
    if (!d.Port.empty() && base.find(':', base.find("://") + 3) == std::string::npos) base += ":" + d.Port;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes are gone by now, so callers can append a path that begins with one.
  return base;
}

// The phone applications' store pages, asked of the service once per run.
// "#GET_LINK#" marks a request on its way.
constexpr const char* kGettingLink = "#GET_LINK#";
std::mutex GToolUrlsLock;
// A slot has three states: empty when nothing is known or the last request failed, the marker
// while a request runs, and otherwise the address, which is kept for the rest of the run.
std::array<std::string, 4> GToolUrls;  // guarded by GToolUrlsLock

// Asks the service for one store page away from the main thread and frees itself at the end. The
// tag is used as an index without a test here, so the creator must pass 0 to 3.
class TGetToolUrlThread : public platform::TThread {
 public:
  explicit TGetToolUrlThread(int tag) : FTag(tag) { FreeOnTerminate = true; }

 protected:
  void Execute() override {
    // The order has to match the tags that OnAppleClick receives.
    static const char* const kTools[4] = {"IPHONE", "ANDROID", "SIMBIAN", "BLACKBERRY"};
    std::string url;
    try {
      NameThreadForDebugging("TGetToolUrlThread");
      url = CommonMyWeb()->getToolUrl(kTools[FTag], "SYNC");
    } catch (...) {
      TLog::AddCurrentException("TMainController.OnAppleClick");
      // A failed request leaves an empty address, which replaces the marker below, so the next
      // click asks again.
      url.clear();
    }
    {
      // The lock covers the store alone and not the request, so a click never waits for the
      // network.
      std::lock_guard<std::mutex> g(GToolUrlsLock);
      GToolUrls[FTag] = url;
    }
    // Opening the page is left to the main thread. The address is captured by value, because this
    // object may be gone by the time the queued call runs.
    if (!url.empty()) platform::Queue([url] { OpenWebPage(url); });
  }

 private:
  const int FTag;
};

// The local folder that holds the item, for the kinds that know it.
std::string ItemDirectory(const TMyItem& item) {
  // Other kinds of item give an empty string, which callers take as no known local folder.
  if (auto* task = dynamic_cast<const TSyncTask*>(&item)) return task->directory;
  if (auto* local = dynamic_cast<const TLocalItem*>(&item)) return local->directory;
  return std::string();
}

}  // namespace

void TMainController::OnTrayPopup() {
  try {
    std::shared_ptr<ITolvaneTrayIcon> tray = Tray();
    // A click toggles the window.
    if (tray && tray->CloseTrayWindow()) return;
    // The menu states come first because they also yield the text that the window is opened with.
    const std::string text = SetTrayMenuStates();
    if (tray) {
      tray->ShowTrayWindow(text, 0);
      // A handle after the call shows that the window really opened; without one the main window
      // is shown below.
      if (tray->TrayWindowHandle() != 0) return;
    }
    // No status-bar window to show: the main window stands in for it.
    GetMainForm().Show();
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnTrayPopup");
  }
}

// Prepares the menu for the present state and returns the one line for the status-bar window.
// Entries are hidden first and then brought back case by case, so nothing remains from the
// previous opening.
std::string TMainController::SetTrayMenuStates() {
  TDesktop& d = Desktop();
  IMainForm& f = GetMainForm();
  f.SetUploadStatusMenuVisible(false);
  f.SetDownloadStatusMenuVisible(false);
  f.SetErrorStatusMenuVisible(false);
  f.SetOtherStatusMenuVisible(false);
  f.SetStatusMenuVisible(false);
  f.SetPreferencesSeperatorVisible(d.loggedIn());
  f.SetPauseMenuVisible(false);
  f.SetPremiumFeaturesMenuVisible(false);

  std::string text;
  bool folderMode = false;
  int counted = 0;
  TSync* sync = SyncOrNull();
  // The text comes from one of three sources: a process on the processing line, the folder status
  // when the engine has no folders, or the lines of current activity.
  if (d.InProcess && f.GetProcessingStatusVisible()) {
    text = f.GetProcessingStatusCaption();
  } else if (sync && sync->List.Count() == 0) {
    text = f.GetSFolderStatusData().text;
  } else {
    folderMode = true;
    // The last counted line wins.
    if (f.GetUploadStatusVisible()) {
      text = f.GetUploadStatusCaption();
      f.SetUploadStatusMenuCaption(text);
      ++counted;
    }
    if (f.GetDownloadStatusVisible()) {
      text = f.GetDownloadStatusCaption();
      f.SetDownloadStatusMenuCaption(text);
      ++counted;
    }
    if (sync && sync->ActiveTasks.Error.Count() > 0) {
      text = f.GetErrorStatusCaption();
      f.SetErrorStatusMenuCaption(text);
      ++counted;
    }
    if (f.GetOtherStatusVisible()) {
      text = f.GetOtherStatusCaption();
      f.SetOtherStatusMenuCaption(text);
      ++counted;
    }
    // No activity at all, so the folder's own status is the text.
    if (counted == 0) text = f.GetSFolderStatusData().text;
  }

  f.SetOpenFolderMenuVisible(false);
  f.SetLaunchTolvaneMenuVisible(false);
  f.SetLastUpdatesMenuVisible(false);
  f.SetViewHistoryMenuVisible(false);
  f.SetFreeSpaceMenuVisible(folderMode);
  f.SetFreeSpaceMenuEnabled(false);
  TAccount* account = AccountOrNull();
  if (d.loggedIn() && account && !account->premium) f.SetPremiumFeaturesMenuVisible(true);
  if (d.linked()) {
    f.SetPauseMenuVisible(true);
    f.SetPauseMenuEnabled(!d.lockResume);
  }
  f.SetVerifyMenuVisible(d.loggedIn() && account && !account->Verified);
  // Runs after the last visibility change, so the separators are judged against the entries that
  // will really be shown.
  if (TTrayMenuItems* menu = f.GetTrayMenu()) menu->CheckForLostSeparators();
  // With two or more activities no single line speaks for all, so the general synchronising text
  // replaces the last one picked.
  if (counted > 1) text = Translation()->SyncTranslation.SyncFolder;
  return text;
}

void TMainController::OnOpenFolderMenuClick() {
  try {
    TSync* sync = SyncOrNull();
    if (TSyncFolderPtr folder = sync ? sync->GetActiveSFolder() : nullptr)
      TLocalProc::BrowseFolder(folder->PCFolder, true, false);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TfMain.miTOpenFolderClick");
  }
}

bool TMainController::CanOpenHistory() {
  TGUI* gui = GUIOrNull();
  // Only tests that an opener for the history has been registered; it opens nothing.
  return gui && gui->Openers.SyncHistory;
}

void TMainController::OnHistoryClick() { GUI().ShowSyncHistory(); }

void TMainController::OnOpenRecycleClick() { GUI().ShowRecycleBin(); }

void TMainController::OnViewLogClick() { GUI().ShowViewLog(); }

void TMainController::OnOpenThreadsStats() { GUI().ShowThreadStat(); }

void TMainController::OnFeaturesClick() { OpenWebPage(std::string(kSiteURL) + "/features.jsp"); }

void TMainController::OnSiteURLClick() { OpenWebPage(kSiteURL); }

void TMainController::OnGetPremiumClick() { OpenWebPage(TMyProc::AddURLRef(std::string(kSiteURL) + "/payment.jsp")); }

void TMainController::OnPremiumFeatureMenuClick() { OnGetPremiumClick(); }

void TMainController::OnHelpMenuClick() { OpenWebPage(std::string(kSiteURL) + "/help_mac.jsp"); }

void TMainController::OnBlogClick() { OpenWebPage(kBlogURL); }

void TMainController::OnLaunchTolvaneMenuClick() {
  try {
    std::string base = ConfiguredServerBase();
    // A configured server takes precedence. Otherwise the account decides: a SyncUser belongs to
    // this product's site, others to the sister service.
    if (base.empty()) base = Account().SyncUser ? kSiteURL : kSisterSiteURL;
    // The account's page without the login or the password in its address:
    // an address is kept in the browser's history and the system's logs.
    OpenWebPage(base + "/index.jsp");
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.OnLaunchTolvaneMenuClick");
  }
}

// Opens the store page for a phone type, fetching its address on first use. A known address opens
// at once, a request under way swallows the click, and an empty slot starts the thread, which
// opens the page itself.
void TMainController::OnAppleClick(int tag) {
  TDesktop* d = DesktopOrNull();
  if (!d || !d->loggedIn()) {
    TMyProc::ShowBalloonHint(Translation()->Infos.logInToShowMobile, htInfo, true);
    return;
  }
  // Both the slots and the thread's tool names are indexed by the tag, and each has four entries.
  if (tag < 0 || tag > 3) return;
  std::string url;
  {
    std::lock_guard<std::mutex> g(GToolUrlsLock);
    url = GToolUrls[tag];
    if (url == kGettingLink) return;
    // The marker is set under the same lock as the read, so two quick clicks can't both find the
    // slot empty and start two requests.
    if (url.empty()) GToolUrls[tag] = kGettingLink;
  }
  if (!url.empty()) {
    OpenWebPage(url);
    return;
  }
  try {
    (new TGetToolUrlThread(tag))->Start();
  } catch (...) {
    // Without a running thread nobody would replace the marker, and every later click would be
    // ignored for the rest of the run. The slot is emptied before the exception goes on to the
    // caller.
    std::lock_guard<std::mutex> g(GToolUrlsLock);
    GToolUrls[tag].clear();
    throw;
  }
}

void TMainController::ShowFileVersion(std::unique_ptr<TMyItem> item) {
  if (!item) return;
  // The folder and the path are worked out before the call, because std::move gives the item away
  // and it can't be read afterwards. The other item dialogs below follow the same order.
  const std::string directory = ItemDirectory(*item);
  const std::string localPath = directory.empty() ? std::string() : TMyProc::ToPath(directory, item->name);
  GUI().ShowFileVersions(std::move(item), localPath);
}

void TMainController::ShowFileProperties(std::unique_ptr<TMyItem> item) {
  if (!item) return;
  const std::string directory = ItemDirectory(*item);
  GUI().ShowFileProperties(std::move(item), directory);
}

void TMainController::ShowFileShareForm(std::unique_ptr<TMyItem> item) { GUI().ShowFileShare(std::move(item)); }

// One entry point for two dialogs: AsProperties chooses the properties, otherwise the sharing
// dialog opens. Either one takes over the item.
void TMainController::ShowFolderProperties(std::unique_ptr<TMyItem> item, bool AsProperties) {
  if (!item) return;
  const std::string directory = ItemDirectory(*item);
  if (AsProperties)
    GUI().ShowFolderProperties(std::move(item), directory, ptSync);
  else
    GUI().ShowFolderSharing(std::move(item), directory, ptSync);
}

void TMainController::ShowLinksForm(std::unique_ptr<TMyList<TMyItem>> items) { GUI().ShowLinks(std::move(items)); }

void TMainController::BrowseSyncTaskFolder(const TSyncHistoryTask& entry) {
  try {
    if (entry.name.empty()) return;
    TSyncHistoryList& list = Sync().History.LastUpdates;
    // Filled only if the entry is still in the list, so an empty path also means that there is
    // nothing to show.
    std::string path;
    {
      TLockGuard g(list.FindLock(), ltLockForRead);
      // The row holds a copy of the entry: the file counts while the list
      // still holds an entry of it.
      if (list.FindTask(entry.directory, entry.name, entry.id))
        path = TMyProc::ToPath(entry.directory, entry.name);
    }
    // Done after the read lock is released, so the list isn't held while the file browser opens.
    if (!path.empty()) TLocalProc::BrowseFolderAndSelectItem(path);
  } catch (const TEmptyException&) {
  } catch (...) {
    TLog::AddCurrentException("TMainController.BrowseSyncTaskFolder");
  }
}
