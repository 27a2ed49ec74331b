/*
 * Prepares and carries out commands on paths picked in the file menu. TMenuThread checks that a
 * sync folder is active and the account verified, then splits LongPath and fills either PathList
 * or STasks according to Key, asking the service for a link where one is absent; its end handler
 * reads the lists and resultText after Work ends. TCopyThread is independent of it: it gets its
 * paths in the constructor and copies regular files into the active sync folder's root. Each Work
 * catches and logs its own exceptions, so they do not leave the thread.
 */
#include "transfer/uMenuThreads.h"

#include <filesystem>

#include "foundation/uExceptions.h"
#include "foundation/uHintManager.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUserInterface.h"
#include "foundation/uWindowMessages.h"
#include "model/uAccount.h"
#include "records/uMyItem.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uZInetCheck.h"
#include "sync/uSync.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

// A key of 0, the field's default, belongs to no set.
bool IsOneOf(char key, const char* keys) { return key != 0 && std::string(keys).find(key) != std::string::npos; }

void Post(intptr_t handle, uint32_t msg, intptr_t p1, intptr_t p2) {
  if (handle == 0) return;
  if (const auto& post = AccountServices().PostMessage) post(handle, msg, p1, p2);
}

bool WaitingForUpload(const TSyncTask& t) { return t.Status == stsNew && t.Action == staUpload; }

// Removes trailing slashes so that paths can be compared as text. A lone "/" stays: "/a//" gives
// "/a" and "//" gives "/".
std::string StripSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Looks the folder up as an item of its parent first. If that finds nothing, the path may be the
// root of a sync folder, so it is compared with the PCFolder of those not deleted, and GetRoot
// supplies the task. Null when neither matches.
std::unique_ptr<TSyncTask> FolderTask(TSync& sync, const std::string& path, const std::string& dir,
                                      const std::string& name) {
  if (auto t = sync.List.GetSTask(name, dir, false, satBoth)) return t;
  for (const TSyncFolderPtr& f : sync.List.Folders())
    if (!f->IsDeleted() && StripSlash(f->PCFolder) == path) return f->GetRoot();
  return nullptr;
}

// A folder's or file's download link from the service when it has none.
void EnsureDownloadLink(TSyncTask& task) {
  // A task still to be uploaded gets no request, as Work drops it afterwards.
  if (!task.downloadLink.empty() || WaitingForUpload(task)) return;
  TDesktop& d = Desktop();
  IMyWeb web = CommonMyWeb();
  if (!web) throw TConnectException("No service client");
  if (!task.isFile) {
    Post(d.processingHandle, MSG_SET_PROCESSING_STATUS, 39, 1);
    bool failed = false;
    std::unique_ptr<TMyItem> item = web->getItemInfo(task.id, false, failed);
    // Caught in Work, where one failed lookup discards the whole selection, tasks already gathered
    // included.
    if (failed || !item) throw TMyException(Translation()->Errors.getItemInfo);
    task.downloadLink = item->downloadLink;
    task.Save(SetOf({stpDownloadLink}));
  } else {
    Post(d.processingHandle, MSG_SET_PROCESSING_STATUS, 40, 1);
    task.downloadLink = web->getFileDownloadLink(task.id);
    if (!task.downloadLink.empty()) task.Save(SetOf({stpDownloadLink}));
  }
}

}  // namespace

// ---- TMenuThread

TMenuThread::TMenuThread() { ++ThreadCount().Menu; }
TMenuThread::~TMenuThread() { --ThreadCount().Menu; }

void TMenuThread::Execute() {
  NameThreadForDebugging("TMenuThread");
  Work();
}

void TMenuThread::Work() {
  PathList.reset();
  STasks.reset();
  try {
    TSync& sync = Sync();
    if (!sync.GetActiveSFolder()) throw TMyException(Translation()->Errors.syncIsntYetSet);
    TAccount* account = AccountOrNull();
    const bool verified = account && account->Verified.load();
    // An unverified account may go on only with b, f or i; other keys end here with both lists
    // null.
    if (!verified && !IsOneOf(Key, "bfi")) {
      Post(MainHandle, MSG_NEED_VERIFICATION, 0, 0);
      return;
    }
    if (verified && !VerifiedNoted) Post(MainHandle, MSG_VERIFIED_CHANGED, 0, 2);
    if (Key == 'b') return;
    const bool paths = IsOneOf(Key, "0hkz");
    if (paths)
      PathList = std::make_unique<std::vector<std::string>>();
    else
      STasks = std::make_unique<TSyncTaskList>();
    // Each path must end with a bar: "/d/x/|/d/y|" gives "/d/x" and "/d/y", while text after the
    // last bar is ignored.
    std::string rest = LongPath;
    for (size_t bar; (bar = rest.find('|')) != std::string::npos; rest.erase(0, bar + 1)) {
      const std::string path = StripSlash(rest.substr(0, bar));
      if (path.empty()) continue;
      if (paths) {
        PathList->push_back(path);
        continue;
      }
      const std::string dir = TMyProc::MyExtractFileDir(path);
      const std::string name = TMyProc::ExtractFileName(path);
      std::unique_ptr<TSyncTask> task;
      std::error_code ec;
      // Keys 4 and a serve both kinds, so the disk decides. A path that cannot be examined counts
      // as not a regular file and is looked up as a folder.
      const bool folderKey = IsOneOf(Key, ".579eg") || (IsOneOf(Key, "4a") && !fs::is_regular_file(path, ec));
      if (folderKey)
        task = FolderTask(sync, path, dir, name);
      else if (IsOneOf(Key, "138=cdj4a"))
        task = sync.List.GetSTask(name, dir, true, satBoth);
      if (!task) continue;
      if (IsOneOf(Key, "89acdeg")) EnsureDownloadLink(*task);
      if (!WaitingForUpload(*task)) STasks->push_back(std::move(task));
    }
  } catch (const std::exception& e) {
    resultText = e.what();
    if (dynamic_cast<const TMyException*>(&e))
      TLog::AddText(resultText, "TMenuThread.Execute");
    else
      TLog::AddException("TMenuThread.Execute", &e);
    // A half-filled list would look like a complete result, so a failure leaves both lists null
    // beside resultText.
    STasks.reset();
    PathList.reset();
  }
}

// ---- TCopyThread

TCopyThread::TCopyThread(std::vector<std::string> fileNames) : FFileName(std::move(fileNames)) { ++ThreadCount().Copy; }
TCopyThread::~TCopyThread() { --ThreadCount().Copy; }

void TCopyThread::Execute() {
  NameThreadForDebugging("TCopyThread");
  Work();
}

void TCopyThread::Work() {
  try {
    TSync* sync = SyncOrNull();
    TSyncFolderPtr active = sync ? sync->GetActiveSFolder() : nullptr;
    const std::string root = active ? StripSlash(active->PCFolder) : std::string();
    if (root.empty()) return;
    std::string text;
    for (const std::string& p : FFileName) {
      std::error_code ec;
      const std::string path = StripSlash(p);
      if (fs::is_regular_file(path, ec))
        CopyToTolvaneFile(root, path, text);
      else if (path != root)
        CopyToTolvaneFolder(root, path);
    }
    // Failures share one text, so several failed copies show a single balloon after the last path.
    if (!text.empty()) TMyProc::ShowBalloonHint(text, htInfo, true);
  } catch (...) {
    TLog::AddCurrentException("TCopyThread.Execute");
  }
}

// Catches its own exceptions so that one failing file does not stop the remaining ones.
void TCopyThread::CopyToTolvaneFile(const std::string& root, const std::string& path, std::string& text) {
  try {
    const std::string name = TMyProc::ExtractFileName(path);
    if (!TMyProc::IsSafeItemName(name)) return;
    const std::string dest = TMyProc::ToPath(root, name);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone also counts as a
    // taken name.
    if (fs::exists(fs::symlink_status(dest, ec))) {
      const auto t = Translation();
      if (TMyProc::MessageBox(t->SyncTranslation.mesBox3_1, t->SyncTranslation.mesBox3_2, mtConfirmation,
                              {mbYes, mbNo}) == mrNo)
        return;
    }
    TSync* sync = SyncOrNull();
    TSyncFolderPtr folder = sync ? sync->List.GetSFolder(root) : nullptr;
    if (!TLocalProc::MyCopyFile(path, dest, folder.get())) text = Translation()->Errors.CopyFile;
  } catch (...) {
    TLog::AddCurrentException("TCopyThread.CopyToTolvaneFile");
  }
}

void TCopyThread::CopyToTolvaneFolder(const std::string& root, const std::string& path) {
  // A selected folder is not copied: the user is only told when one of that
  // name is there already.
  std::error_code ec;
  if (!fs::is_directory(TMyProc::ToPath(root, TMyProc::ExtractFileName(path)), ec)) return;
  const auto t = Translation();
  TMyProc::MessageBox(t->SyncTranslation.mesBox4_1, t->SyncTranslation.mesBox4_2, mtConfirmation, {mbYes, mbNo});
}
