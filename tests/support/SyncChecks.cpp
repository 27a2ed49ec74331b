/*
 * Compares a client's disk with the fake service and tells whether its engine still has work.
 * LocalTree and ServiceTree reduce both sides to the same map of relative paths, which TreeDiff
 * compares entry by entry. EngineQuiet, QueueEmpty and DescribeBusy read live counters and the
 * database, so their answers hold only for the moment of the call, and a change the folder monitor
 * has yet to read shows in none of them. TMonitorMark closes that gap by sending a recognisable
 * change through the monitor.
 */
#include "tests/support/SyncChecks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "foundation/uIgnoreEvents.h"
#include "foundation/uLocalProc.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "sync/uSync.h"
#include "tests/fakeservice/FakeAccount.h"

namespace fs = std::filesystem;

namespace synctest {

TTree LocalTree(const std::string& root, TTree* temps) {
  TTree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    const std::string path = it->path().string();
    const std::string name = it->path().filename().string();
    const bool isDir = it->is_directory(ec);
    TEntry e;
    e.IsFile = !isDir;
    if (e.IsFile) {
      e.Size = static_cast<int64_t>(it->file_size(ec));
      e.Md5 = TLocalProc::GetFileMD5(path, 1);
    }
    if (TMyProc::CheckIfTempFile(name, TMyProc::MyExtractFileDir(path))) {
      // A temporary folder is not entered, so what lies inside it appears in neither map.
      if (isDir) it.disable_recursion_pending();
      if (temps) (*temps)[path.substr(root.size() + 1)] = e;
      continue;
    }
    // Cuts off the root and the slash after it: with root "/h/Sync", "/h/Sync/a/b.txt" becomes
    // "a/b.txt". The root must therefore come without a trailing slash.
    tree[path.substr(root.size() + 1)] = e;
  }
  return tree;
}

TTree ServiceTree(const fakeservice::TFakeAccount& account, int64_t folderId) {
  TTree tree;
  std::function<void(int64_t, const std::string&)> walk = [&](int64_t folder, const std::string& prefix) {
    for (const auto& item : account.Children(folder)) {
      if (item.Removed || item.Incomplete) continue;
      // A repeated name keeps an entry of its own: a second "a.txt" is stored as "a.txt (one more
      // of this name)", a third with the suffix twice, and TreeDiff then reports them instead of
      // one hiding the other.
      std::string rel = prefix.empty() ? item.Name : prefix + "/" + item.Name;
      // No folder here can equal a service folder that holds a name twice.
      while (tree.count(rel)) rel += " (one more of this name)";
      TEntry e;
      e.IsFile = !item.Directory;
      if (e.IsFile) {
        e.Size = item.Size;
        e.Md5 = item.Md5;
        // Entries are compared as text, so upper-case digits from the service would count as a
        // difference.
        std::transform(e.Md5.begin(), e.Md5.end(), e.Md5.begin(), [](unsigned char c) { return std::tolower(c); });
      } else {
        walk(item.Id, rel);
      }
      tree[rel] = e;
    }
  };
  walk(folderId, std::string());
  return tree;
}

std::string TreeDiff(const TTree& left, const std::string& leftName, const TTree& right,
                     const std::string& rightName) {
  auto describe = [](const TEntry& e) {
    return e.IsFile ? "file of " + std::to_string(e.Size) + " bytes, MD5 " + e.Md5 : std::string("folder");
  };
  std::string diff;
  for (const auto& [rel, e] : left) {
    auto it = right.find(rel);
    if (it == right.end())
      diff += "  only " + leftName + ": " + rel + " (" + describe(e) + ")\n";
    else if (!(it->second == e))
      diff += "  differs: " + rel + ": " + leftName + " " + describe(e) + ", " + rightName + " " +
              describe(it->second) + "\n";
  }
  // Paths on both sides were settled by the first loop; only those missing on the left remain, so
  // no path is reported twice.
  for (const auto& [rel, e] : right)
    if (!left.count(rel)) diff += "  only " + rightName + ": " + rel + " (" + describe(e) + ")\n";
  return diff;
}

bool SaveRootTask(const TSyncFolder& folder, const std::string& parentDir) {
  TSyncTask root;
  root.id = folder.ID;
  // The root row has the folder's own id, the same value that items directly below the folder
  // carry as their parentId.
  root.SFolder_id = folder.ID;
  root.name = folder.Name;
  root.isFile = false;
  root.directory = parentDir;
  root.Status = stsSynced;
  return root.Save(0, true);
}

bool EngineQuiet() {
  auto& counts = ThreadCount();
  if (counts.SyncQueue > 0 || counts.UploadFile > 0 || counts.DownloadFile > 0) return false;
  // An analysis still to make its tasks: what it finds is not queued yet.
  if (counts.AnalyzeSTask > 0 || counts.AnalyzeSFolder > 0 || counts.StartSync > 0) return false;
  // A transfer task that is neither done (its row is gone) nor failed.
  TDTaskFilter waiting;
  waiting.Params = SetOf({dtpStatus});
  waiting.Statuses = SetOf({dtsReady, dtsLoaded, dtsLoading, dtsStoped, dtsStoping, dtsDeleted, dtsFolder,
                            dtsCheckingMD5, dtsGettingData, dtsChanging});
  waiting.Limit = 1;
  if (TSyncList::GetDTask(waiting)) return false;
  TSQLiteDB& db = DB();
  if (db.CheckQItems(tlDeleteQueue, 0, 0, false) || db.CheckQItems(tlMoveQueue, 0, 0, false)) return false;
  return true;
}

bool QueueEmpty() { return !TSyncQueue().GetTaskFirst(); }

std::string DescribeBusy() {
  auto& c = ThreadCount();
  std::string s = "threads: queue " + std::to_string(c.SyncQueue.load()) + ", upload " +
                  std::to_string(c.UploadFile.load()) + ", download " + std::to_string(c.DownloadFile.load()) +
                  ", analysis " + std::to_string(c.AnalyzeSTask.load() + c.AnalyzeSFolder.load()) + ", start " +
                  std::to_string(c.StartSync.load());
  TDTaskFilter waiting;
  waiting.Params = SetOf({dtpStatus});
  // The same statuses as in EngineQuiet. If the two lists drift apart, the message no longer names
  // the transfer that kept the engine busy.
  waiting.Statuses = SetOf({dtsReady, dtsLoaded, dtsLoading, dtsStoped, dtsStoping, dtsDeleted, dtsFolder,
                            dtsCheckingMD5, dtsGettingData, dtsChanging});
  waiting.Limit = 1;
  if (auto t = TSyncList::GetDTask(waiting))
    s += "; transfer " + std::to_string(t->id) + " \"" + t->name + "\" status " +
         std::to_string(static_cast<int>(t->Status.load())) + (t->ErrorText.empty() ? "" : " (" + t->ErrorText + ")");
  TSQLiteDB& db = DB();
  if (db.CheckQItems(tlDeleteQueue, 0, 0, false)) s += "; deletions queued";
  if (db.CheckQItems(tlMoveQueue, 0, 0, false)) s += "; moves queued";
  if (auto q = TSyncQueue().GetTaskFirst())
    s += "; queued event " + std::to_string(static_cast<int>(q->Action)) + " on \"" + q->GetPath() + "\"";
  return s;
}

TMonitorMark::TMonitorMark(TSyncFolder& folder, const std::string& path) : FFolder(folder), FPath(path) {
  TIgnoreEvents& expected = *FFolder.IgnoreEvents;
  // Both changes are announced before the file exists. Announced later, the monitor could read the
  // creation first and queue it as a change by the user.
  expected.AddEvent(FPath, shtaAdded);
  expected.AddEvent(FPath, shtaDeleted);
  std::ofstream(FPath, std::ios::binary) << "mark";
  std::error_code ec;
  fs::remove(FPath, ec);
}

bool TMonitorMark::Consumed() const {
  TIgnoreEvents& expected = *FFolder.IgnoreEvents;
  expected.Lock();
  bool found = false;
  // One remaining entry with this path is enough to answer false, whichever of the two changes it
  // stands for. Marks in use together therefore need different paths.
  for (int i = 0; i < expected.Count() && !found; ++i) found = expected.GetItems(i)->Path == FPath;
  expected.UnLock();
  return !found;
}

}  // namespace synctest
