#include "transfer/uDownloadFileThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMD5.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uWindowMessages.h"
#include "localdb/uDB.h"
#include "localdb/uSyncQueue.h"
#include "platform/FileIO.h"
#include "platform/FileMove.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "service/uIdHTTPEx.h"
#include "service/uMyWeb.h"
#include "service/uMyWebJax.h"
#include "service/uServerSettings.h"
#include "sync/uSync.h"
#include "sync/uSyncEngine.h"
#include "texts/uTranslation.h"
#include "transfer/uDownloadSegmentThread.h"
#include "transfer/uLoadOptMan.h"
#include "transfer/uLoadProcess.h"
#include "transfer/uTransfer.h"
#include "sync/uSyncTaskOps.h"

namespace fs = std::filesystem;

struct TFileDownloadHash {
  TMD5Context Context;
};

TDownloadTimeouts& DownloadTimeouts() {
  static TDownloadTimeouts timeouts;
  return timeouts;
}

std::vector<TByteRange> MissingRanges(std::vector<TByteRange> done, int64_t size) {
  std::sort(done.begin(), done.end(), [](const TByteRange& a, const TByteRange& b) { return a.Start < b.Start; });
  std::vector<TByteRange> missing;
  int64_t next = 0;  // the first byte not known to be there
  for (const TByteRange& r : done) {
    if (r.Finish < r.Start || r.Finish < 0) continue;
    if (r.Start > next) missing.push_back({next, std::min(r.Start, size) - 1});
    next = std::max(next, r.Finish + 1);
    if (next >= size) break;
  }
  if (next < size) missing.push_back({next, size - 1});
  missing.erase(std::remove_if(missing.begin(), missing.end(), [](const TByteRange& r) { return r.Finish < r.Start; }),
                missing.end());
  return missing;
}

std::vector<TByteRange> CutRanges(const std::vector<TByteRange>& ranges, int64_t segmentSize) {
  std::vector<TByteRange> cut;
  for (const TByteRange& r : ranges) {
    if (segmentSize <= 0) {
      cut.push_back(r);
      continue;
    }
    for (int64_t s = r.Start; s <= r.Finish; s += segmentSize) cut.push_back({s, std::min(s + segmentSize - 1, r.Finish)});
  }
  return cut;
}

namespace {

// Sizes the service and the disk give must agree to this many seconds.
constexpr double kDateSlackDays = 2.0 / 86400;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool SameStamp(const platform::TFileStamp& a, const platform::TFileStamp& b) {
  return a.Exists == b.Exists && a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
         a.MTimeNs == b.MTimeNs;
}

// A conflicted copy made under expected events: the monitor reports nothing
// of it, so it is registered as a new local item here (else it would never
// reach the service).
void AddLocalCopy(TSyncFolder* folder, const TSyncTask* owner, const std::string& copyPath) {
  if (!folder || !owner) return;
  TSyncTask copy;
  copy.isFile = true;
  copy.name = TMyProc::ExtractFileName(copyPath);
  copy.directory = TMyProc::MyExtractFileDir(copyPath);
  if (copy.directory == owner->directory) copy.parentId = owner->parentId;
  OnAddLocalSTask(folder, copy, true, false);
}

// Whether the local file differs from what the task found there when it was
// planned; false when the task recorded nothing (a row from before).
bool ChangedSincePlanned(const TDownloadTask& t, const platform::TFileStamp& now) {
  if (t.plannedLocalSize == -2) return false;
  if (t.plannedLocalSize == -1) return now.Exists;
  return !now.Exists || now.Size != t.plannedLocalSize || now.MTimeNs != t.plannedLocalTime;
}

// The sync task of a sync download.
std::unique_ptr<TSyncTask> STaskOf(const TDownloadTask& t) {
  auto list = DB().GetSTasksEx(0, 1, SetOf({stpDTaskId, stpIsFile}), 0, 0, t.isFile, 0, t.id);
  if (list.Count() == 0) return nullptr;
  return list.Extract(list.GetItems(0));
}

// Registers the events that our own change of `path` will cause, so the
// folder monitor does not take them for the user's.
void Expect(TSyncFolder* folder, const std::string& path, std::initializer_list<TSyncHistoryTaskAction> actions) {
  if (!folder || !folder->IgnoreEvents) return;
  for (TSyncHistoryTaskAction a : actions) folder->IgnoreEvents->AddEvent(path, a);
}

void Withdraw(TSyncFolder* folder, const std::string& path, std::initializer_list<TSyncHistoryTaskAction> actions) {
  if (!folder || !folder->IgnoreEvents) return;
  for (TSyncHistoryTaskAction a : actions) folder->IgnoreEvents->DeleteEvent(path, a);
}

}  // namespace

TFileDownload::TFileDownload(TDownloadTask& task, TProcessType processType, TDownloadEnv env)
    : FTask(task), FProcessType(processType), FEnv(std::move(env)) {}

TFileDownload::~TFileDownload() {
  FSegments.clear();  // joins
  FPart.Close();
  if (FPartOwned && !FRowsWritten) {
    std::error_code ec;
    fs::remove(FPartPath, ec);
  }
}

std::string TFileDownload::SegmentURL() const {
  std::string url = CheckServiceSSL(DeleteFileNameFromUrl(FTask.URL), Options().General.UseSSL);
  if (TAccount* account = AccountOrNull(); account && !account->premium && FTask.fromTolvane)
    url += FTask.UrlType == utUrlDownload ? account->NotOwnedDDParam : account->OwnedDDParam;
  return url;
}

void TFileDownload::ReportProgress() {
  if (!FEnv.Progress || FTask.FileSize <= 0) return;
  int64_t loaded = 0;
  {
    TLockGuard g(FTask.cs, ltLockForRead);
    loaded = FTask.LoadSize;
  }
  loaded += std::max<int64_t>(0, FReceived.load());
  FEnv.Progress(std::clamp<int64_t>(loaded, 0, FTask.FileSize), FTask.FileSize);
}

void TFileDownload::AddProgress(int64_t bytes) {
  // The file thread hashes what arrived when it wakes: at the latest every
  // 50 ms, and at once each time another few MiB came, so the MD5 keeps up
  // with the bytes instead of trailing them at the end.
  constexpr int64_t kWakeEvery = 4 << 20;
  const int64_t before = FReceived.fetch_add(bytes);
  if (FHashing && bytes > 0 && before / kWakeEvery != (before + bytes) / kWakeEvery) SegmentEnded();
}

void TFileDownload::RecordDone(int64_t start, int64_t finish) {
  TSegment s;
  s.Start = start;
  s.Finish = finish;
  s.DTask_Id = FTask.id;
  // The rows name the one temporary file: it goes when they go.
  s._FileName = fs::path(FPartPath).filename().string();
  // The database before the task's lock, as a deletion takes them.
  std::optional<TDTaskTableHold> hold;
  if (FProcessType == ptSync) hold.emplace(DB());
  TLockGuard g(FTask.cs, ltLockForWrite);
  // Deleted meanwhile: the rows of its id belong to the item's next transfer.
  if (FTask.Status == dtsDeleted) return;
  s.Save(FProcessType);
  FRowsWritten = true;
}

void TFileDownload::SegmentEnded() {
  { std::lock_guard<std::mutex> g(FLock); }
  FChanged.notify_all();
}

void TFileDownload::SegmentFailed(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> g(FLock);
    // The first real failure wins over the silent ends it causes.
    bool silent = false;
    try {
      std::rethrow_exception(error);
    } catch (const TEmptyException&) {
      silent = true;
    } catch (...) {
    }
    if (!FError || (!silent && !FFailed.load())) FError = error;
    if (!silent) FFailed = true;
  }
  FChanged.notify_all();
}

void TFileDownload::DeleteSegmentRows() {
  if (FProcessType == ptUpdate || !FRowsWritten) return;
  std::optional<TDTaskTableHold> hold;
  if (FProcessType == ptSync) hold.emplace(DB());
  TLockGuard g(FTask.cs, ltLockForWrite);
  DB().DeleteItems(tlSegmentOk, FTask.id, false);
  FRowsWritten = false;
}

std::string TFileDownload::DestinationPath() const {
  if (FSTask) return FSTask->GetPath();
  std::string dir, name;
  {
    TLockGuard g(FTask.cs, ltLockForRead);
    dir = FTask.directory;
    name = FTask.name;
  }
  return TMyProc::SafeToPath(dir, name);
}

std::string TFileDownload::TaskDirectory() const {
  TLockGuard g(FTask.cs, ltLockForRead);
  return FTask.directory;
}

std::string TFileDownload::TaskName() const {
  TLockGuard g(FTask.cs, ltLockForRead);
  return FTask.name;
}

void TFileDownload::Run() {
  FTask.Placed = false;
  CheckStopProcess(true, false);
  if (!FTask.ErrorText.empty()) {
    {
      TLockGuard g(FTask.cs, ltLockForWrite);
      FTask.ErrorText.clear();
    }
    FTask.Save(FProcessType, {dtpErrorText}, false);
  }
  if (FProcessType == ptSync) {
    FSTask = STaskOf(FTask);
    if (FSTask) FSFolder = GetSFolder(*FSTask);
  }
  try {
    if (FTask.UrlType == utNone)
      RequestItemInfo();
    else
      RequestHead();
  } catch (const TEmptyException&) {
    throw;
  } catch (const std::exception& e) {
    TLog::AddException("TDownloadFileThread.Execute1", &e, "File: " + TaskName());
    throw;
  }
  if (FTask.URL.empty()) throw TDownloadException(Translation()->Errors.emptyURL);
  CheckSizeLimit();
  FTask.CheckStopped();
  CheckDestinationDirectory();
  CheckIfSuchFileExists();
  CheckLocalFreeSpace();
  FTask.CheckStopped();

  std::vector<TByteRange> done = OpenPartFile();
  std::vector<TByteRange> missing = MissingRanges(done, FTask.FileSize);
  {
    int64_t have = FTask.FileSize;
    for (const TByteRange& r : missing) have -= r.Length();
    TLockGuard g(FTask.cs, ltLockForWrite);
    FTask.LoadSize = have;
    FTask.SizeNow = 0;
  }
  FHashing = FProcessType == ptSync && FSTask && !FSTask->md5.empty();
  InitSegmentParams();
  if (!missing.empty()) {
    RunSegments(missing);
    if (ResponseResult == dtrNoPartitialContent && !FFailed) {
      // The server sends only whole files: once more, as one.
      FWholeFile = true;
      ResponseResult = dtrOK;
      DeleteSegmentRows();
      FReceived = 0;
      RunSegments({{0, FTask.FileSize - 1}});
    }
  }
  CheckStopProcess(true, false);
  FTask.CheckStopped();
  CheckResult();
  PlaceFile();
  DeleteSegmentRows();
}

void TFileDownload::RequestItemInfo() {
  if (FTask.id <= 0) return;
  IMyWeb web = CommonMyWeb();
  std::unique_ptr<TMyItem> item;
  bool failed = false;
  if (FTask.URL.empty()) item = GetItemInfoFromBase(true, failed, web.get(), FTask.id);
  // The stored description may be of a version older than the one this
  // download is for (read by a history pass before that version came): its
  // size would plan ranges the service's file does not have.
  if (item && (item->size != FTask.FileSize ||
               (FSTask && !FSTask->md5.empty() && !item->md5.empty() && Lower(item->md5) != Lower(FSTask->md5))))
    item.reset();
  if (!item) {
    failed = false;
    bool notFound = false;
    item = web->getItemInfo(FTask.id, true, failed, notFound);
    // A fault of the service other than "not found" says nothing of the
    // file: taken for gone, a new file never came down and an edit's
    // download deleted the file here.
    if (failed || (!item && !notFound)) throw TDownloadException(Translation()->Errors.getItemInfo);
  }
  if (!item || item->status() == sTrashed || item->status() == sDeleted)
    throw TAccountItemExistsException(FTask.id, true);
  FServiceMd5 = Lower(item->md5);
  std::string link = item->directLink;
  if (link.empty()) link = web->getDirectLink(item->downloadLink);
  if (!link.empty() && Lower(link) != Lower(FTask.URL)) {
    {
      // Readers of the running task take its fields under its lock.
      TLockGuard g(FTask.cs, ltLockForWrite);
      FTask.URL = link;
    }
    // Both rows in one commit: a commit per row was a good part of a small
    // file's cost.
    TSQLiteDB& db = DB();
    db.BeginTransaction(tlDTask);
    try {
      FTask.Save(FProcessType, {dtpURL}, false);
      if (FSTask) {
        FSTask->directLink = link;
        FSTask->Save(SetOf({stpDirectLink}));
      }
      db.EndTransaction(tlDTask);
    } catch (...) {
      db.CancelTransaction(tlDTask);
      throw;
    }
  }
  if (item->size != FTask.FileSize) {
    {
      TLockGuard g(FTask.cs, ltLockForWrite);
      FTask.FileSize = item->size;
      FTask.LoadSize = 0;
      FTask.Elapsed = 0;
      FTask.TimeNow = Now();
      FTask.SizeNow = 0;
      FTask.NeedUpdate = true;
    }
    FTask.Save(FProcessType, {dtpSize}, false);
  }
}

void TFileDownload::RequestHead() {
  if (FProcessType != ptSync && FTask.URL.empty()) throw TDownloadException(Translation()->Errors.emptyURL);
  const auto& t = *Translation();
  TIdHTTPEx http;
  http.HandleRedirects = true;
  http.ApplyProxy(CurrentProxy());
  http.Request.Connection = "close";
  FTask.TimeNow = Now();
  FTask.SizeNow = FTask.LoadSize;
  if (FProcessType != ptDownload && FProcessType != ptUpdate) return;
  const std::string url = CheckServiceSSL(FTask.URL, Options().General.UseSSL);
  const int32_t retries = std::max(1, Options().Download.RetriesNumber);
  for (int32_t attempt = 1;; ++attempt) {
    CheckStopProcess(true, false);
    try {
      CheckAllConnectionFlags(attempt, FTask.URL, true, false, false);
      http.Head(url);
      break;
    } catch (const TEmptyException&) {
      throw;
    } catch (const std::exception& e) {
      const std::string msg = e.what();
      if (msg.find("HTTP/1.1 302 Moved Temporarily") != std::string::npos ||
          msg.find("Unknown Protocol") != std::string::npos)
        throw TDownloadException(t.Errors.directLinkNotValid + ". " + t.Errors.downloadStopped + ". " +
                                 t.Errors.messageMy + ": " + msg);
      if (attempt >= retries)
        throw TDownloadException(t.Errors.retriesRunMax + ". " + t.Errors.downloadStopped + ". " +
                                 t.Errors.messageMy + ": " + msg);
      TLog::AddException("TDownloadThread.Execute", &e,
                         "File: " + TaskName() + "; > IdHTTP.Head > attempt=" + std::to_string(attempt));
      FTask.ErrorText = t.Errors.retryNumber + ": " + std::to_string(attempt) + " " + t.Errors.getFileHeaders + ". " +
                        t.Errors.messageMy + ": " + msg;
      FTask.Save(FProcessType, {dtpErrorText}, false);
      TMyProc::MySleep(Options().Download.RetryDelay * 1000, 50);
    }
  }
  FTask.CheckStopped();
  if (http.ResponseHeader("Content-Disposition").empty() &&
      Lower(http.ResponseHeader("Content-Type")).find("text/html") != std::string::npos) {
    const std::string n = TaskName();
    auto ends = [&n](const char* s) { return n.size() >= std::strlen(s) && n.compare(n.size() - std::strlen(s), std::string::npos, s) == 0; };
    if (!ends(".html") && !ends(".htm") && !ends(".txt")) {
      TLockGuard g(FTask.cs, ltLockForWrite);
      FTask.name += ".html";
      FTask.NeedUpdate = true;
    }
  }
  const std::string lengthText = http.ResponseHeader("Content-Length");
  int64_t length = 0;
  try {
    length = lengthText.empty() ? 0 : std::stoll(lengthText);
  } catch (const std::exception&) {
    length = 0;
  }
  if (length != 0 && length != FTask.FileSize) {
    {
      // The progress readers take these under the task's lock.
      TLockGuard g(FTask.cs, ltLockForWrite);
      FTask.FileSize = length;
      FTask.LoadSize = 0;
      std::atomic_ref<int64_t>(FTask.Elapsed).store(0);
      FTask.TimeNow = Now();
      std::atomic_ref<int64_t>(FTask.SizeNow).store(0);
      FTask.NeedUpdate = true;
    }
    FTask.Save(FProcessType, {dtpSize}, false);
  }
}

void TFileDownload::CheckSizeLimit() {
  TAccount* account = AccountOrNull();
  if (!account || account->premium) return;
  // A limit of 0: the account's limits are not known yet.
  if (FTask.UrlType == utUrlDownload && FTask.fromTolvane) {
    const int64_t limit = account->NotOwnedSizeLimit.load();
    if (limit > 0 && FTask.FileSize > limit)
      throw TDownloadException(Translation()->Errors.downloadNotOwnBigFiles1 + " " + TMyProc::BytesToText(limit) +
                               " " + Translation()->Errors.downloadBigFiles2);
  } else {
    const int64_t limit = account->OwnedSizeLimit.load();
    if (limit > 0 && FTask.FileSize > limit) throw TDownloadFileSizeLimitException(FTask.id);
  }
}

void TFileDownload::CheckDestinationDirectory() {
  if (FTask.FileSize < 0) throw TDownloadException("Wrong file received (Response size = 0)");
  const std::string dir = TaskDirectory();
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return;
  if (FProcessType == ptSync) {
    // The folder was renamed, moved or removed here and that change waits
    // in the queue (the monitor's report taken in first): the task follows
    // it, and the download is tried again with no failure counted.
    if (FSFolder) CatchUpWithMonitor(*FSFolder);
    const std::string now = TaskDirectory();
    if (TSyncQueue().PendingLocalEvents().Concern(now))
      throw TLocalChangeWaitsException("The folder's change here waits in the queue", now);
    throw TDestinationDirNoFound(now);
  }
  if (FProcessType == ptDownload || FProcessType == ptUpdate) {
    std::string made = dir;
    if (!TLocalProc::CreateDestinationDir(made)) throw TCreateFolderException(made);
    TLockGuard g(FTask.cs, ltLockForWrite);
    FTask.directory = made;
  }
}

void TFileDownload::CheckIfSuchFileExists() {
  const std::string dest = DestinationPath();
  FPlannedPath = dest;
  FPlannedStamp = platform::StampOf(dest);
  if (!FPlannedStamp.Exists || FProcessType != ptDownload || FTask.LoadSize != 0) return;
  // The manual list's choice; a question is not asked from a worker here:
  // asking counts as keeping both.
  TIfFileExists choice = Options().Download.IfFileExists;
  if (choice == ifeStop) throw TDownloadException(Translation()->Errors.FileExists);
  if (choice == ifeRename || choice == ifeAsk) {
    const std::string dir = TaskDirectory();
    const std::string name = TLocalProc::RenameIfDuplicate(dir, TaskName(), true, false);
    {
      TLockGuard g(FTask.cs, ltLockForWrite);
      FTask.name = name;
    }
    TLocalProc::ReleaseName(TMyProc::ToPath(dir, name));
    FTask.Save(FProcessType, {dtpName}, false);
    FPlannedPath = DestinationPath();
    FPlannedStamp = platform::StampOf(FPlannedPath);
  }
}

void TFileDownload::CheckLocalFreeSpace() {
  if (FProcessType != ptDownload && FProcessType != ptSync && FProcessType != ptUpdate) return;
  const int64_t free = TLocalProc::GetFreeSpace(TaskDirectory());
  if (free >= 0 && FTask.FileSize > free) throw TLocalFreeSpaceException();
}

void TFileDownload::InitSegmentParams() {
  int32_t count = 0;
  int64_t size = 0;
  if (DownloadOptMan().Enabled) {
    TLoadOptMan::GetDownloadParams(FTask.FileSize, count, size);
  } else {
    count = Options().Download.SegmentsCount;
    size = Options().Download.DataToDisk;
  }
  if (FProcessType == ptUpdate) count = 1;
  FSegmentCount = std::max(1, count);
  // Pieces of a few MiB, fetched in order by the file's segment threads:
  // the file's start comes first and the MD5, which can only read it in
  // order, follows the bytes as they arrive. Over kept-alive connections a
  // piece costs one request. Long ranges of one thread each made the hash
  // wait for the first range, arriving at a quarter of the speed, and then
  // read most of the file after the last byte had come.
  constexpr int64_t kPieceMax = 32 << 20;
  if (size > kPieceMax) size = kPieceMax;
  // At most about 1000 pieces; no size: one piece per range.
  FSegmentSize = size > 0 && FTask.FileSize / size > 1000 ? FTask.FileSize / 1000 : size;
}

namespace {
std::mutex gPlacingHookLock;
std::function<void(const std::string&)> gPlacingHook;

void CallPlacingHook(const std::string& dest) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> g(gPlacingHookLock);
    hook = gPlacingHook;
  }
  if (hook) hook(dest);
}
std::function<void(const std::string&, bool)> gExchangeHook;

void CallExchangeHook(const std::string& dest, bool exchanged) {
  std::function<void(const std::string&, bool)> hook;
  {
    std::lock_guard<std::mutex> g(gPlacingHookLock);
    hook = gExchangeHook;
  }
  if (hook) hook(dest, exchanged);
}
}  // namespace

void TEST_SetExchangeHook(std::function<void(const std::string&, bool)> hook) {
  std::lock_guard<std::mutex> g(gPlacingHookLock);
  gExchangeHook = std::move(hook);
}

void TEST_SetPlacingHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> g(gPlacingHookLock);
  gPlacingHook = std::move(hook);
}

std::string PartFileName(const std::string& destination) { return TLocalProc::GetStringMD5(destination) + ".qvz"; }

std::vector<TByteRange> TFileDownload::OpenPartFile() {
  const std::string name = PartFileName(DestinationPath());
  const std::string dir = TaskDirectory();
  try {
    FPartPath = TLocalProc::ToBrelvoTemp(dir, name, ".qvz", false, true);
  } catch (const TLocalException&) {
    throw TDownloadException(Translation()->Errors.cantCreateTempDir + " '" + dir + "'");
  }
  std::vector<TByteRange> done;
  std::set<std::string> former;
  if (FProcessType != ptUpdate) {
    TMyList<TSegment> rows = DB().GetSegmentsOk(FTask.id);
    for (auto& s : rows.TakeAll()) {
      done.push_back({s->Start, s->Finish});
      if (s->_FileName != name) former.insert(s->_FileName);
    }
  }
  FRowsWritten = !done.empty();
  if (!former.empty()) {
    // Written under the file's former name: that part file goes with its
    // rows, and this run starts over.
    for (const std::string& f : former) {
      try {
        std::error_code ec;
        fs::remove(TLocalProc::ToBrelvoTemp(std::string(), f, ".qvz", false, true), ec);
      } catch (const TLocalException&) {
        // A stored name that is not one safe name is not followed.
      }
    }
    DeleteSegmentRows();
    done.clear();
  }
  // Rows speak of this file only at its full size; else nothing holds.
  const int64_t size = TLocalProc::GetFileSizeByName(FPartPath);
  if (size != FTask.FileSize && !done.empty()) {
    DeleteSegmentRows();
    done.clear();
  }
  if (done.empty()) {
    std::error_code ec;
    fs::remove(FPartPath, ec);
  }
  if (int err = FPart.Open(FPartPath, FTask.FileSize); err != 0) {
    if (err == ENOSPC) throw TLocalFreeSpaceException();
    throw TDownloadException(Translation()->Errors.fileSegmentDownload + ": " + std::strerror(err), FPartPath);
  }
  FPartOwned = true;
  return done;
}

void TFileDownload::WaitForWork() {
  TLoadOptMan& man = DownloadOptMan();
  const int32_t limit = static_cast<int32_t>(std::nearbyint(8.0 / FSegmentCount)) + 8;
  for (;;) {
    {
      TLockGuard g(man.CS, ltLockForWrite);
      if (man.SegmentsCount.load() < limit) {
        man.IncSegmentsCount(FSegmentCount);
        return;
      }
    }
    TMyProc::MySleep(200, 50);
  }
}

void TFileDownload::RunSegments(const std::vector<TByteRange>& missing) {
  CheckStopProcess(true, false);
  FTask.CheckStopped();
  const std::vector<TByteRange> plan = FWholeFile ? missing : CutRanges(missing, FSegmentSize);
  // Ranges already there count for the hash as they are.
  if (FHashing) {
    FHashPieces.clear();
    FHashed = 0;
    FHash = std::make_unique<TFileDownloadHash>();
    MD5Init(FHash->Context);
    std::vector<TByteRange> have = MissingRanges(plan, FTask.FileSize);
    for (const TByteRange& r : have) FHashPieces.push_back({r, -1});
  }
  const bool inline1 = plan.size() == 1;
  FSinglePiece = inline1 && plan[0].Start == 0 && plan[0].Finish == FTask.FileSize - 1;
  if (!inline1) WaitForWork();
  struct TBudget {
    TFileDownload& d;
    bool held;
    ~TBudget() {
      if (held) DownloadOptMan().DecSegmentsCount(d.FSegmentCount);
    }
  } budget{*this, !inline1};

  // Threads are made as they start, so the program's count of segment
  // threads tells those that run.
  FSegments.clear();
  FSegments.resize(plan.size());
  FPieceWritten.assign(plan.size(), 0);
  if (FHashing) {
    for (size_t i = 0; i < plan.size(); ++i) FHashPieces.push_back({plan[i], static_cast<int32_t>(i)});
    std::sort(FHashPieces.begin(), FHashPieces.end(),
              [](const THashPiece& a, const THashPiece& b) { return a.Range.Start < b.Range.Start; });
  }
  if (inline1) {
    // One piece: fetched on this thread, no thread to start.
    FSegments[0] = std::make_unique<TDownloadSegmentThread>(*this, plan[0]);
    FSegmentsStarted = 1;
    FSegments[0]->Run();
    // All of the file that was missing is there now: no row needs to say
    // so before it is put in place.
    FAllWritten = FSegments[0]->Written.load() == plan[0].Length() && !FRowsWritten;
  } else {
    size_t next = 0;
    for (;;) {
      HashWhatArrived();
      ReportProgress();
      int32_t running = 0;
      for (size_t i = 0; i < next; ++i) {
        if (!FSegments[i]) continue;
        if (!FSegments[i]->Done) {
          ++running;
          continue;
        }
        // Joined as soon as it ended: the program's count of segment
        // threads, which limits the starts, counts only those that run.
        FPieceWritten[i] = FSegments[i]->Written.load();
        FSegments[i].reset();
      }
      const bool stopStarting = FFailed || FTask.Stopped() || ResponseResult == dtrNoPartitialContent ||
                                CheckStopProcess(false, false);
      if (!stopStarting && next < plan.size() && running < FSegmentCount &&
          ThreadCount().DownloadSegment.load() < 16) {
        FSegments[next] = std::make_unique<TDownloadSegmentThread>(*this, plan[next]);
        FSegments[next]->Start();
        ++next;
        ++FSegmentsStarted;
        continue;
      }
      if (running == 0 && (stopStarting || next == plan.size())) break;
      std::unique_lock<std::mutex> g(FLock);
      FChanged.wait_for(g, std::chrono::milliseconds(50));
    }
  }
  HashWhatArrived();
  FHashPieces.clear();
  FSegments.clear();  // joined
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> g(FLock);
    error = FError;
    if (ResponseResult == dtrNoPartitialContent && !FFailed) {
      FError = nullptr;  // a whole-file pass follows
      error = nullptr;
    }
  }
  {
    TLockGuard g(FTask.cs, ltLockForWrite);
    FTask.LoadSize = std::min(FTask.FileSize, FTask.LoadSize + FReceived.exchange(0));
  }
  ReportProgress();
  if (error) std::rethrow_exception(error);
}

void TFileDownload::HashWhatArrived() {
  if (!FHashing || !FHash) return;
  std::vector<char> buf;
  for (const THashPiece& p : FHashPieces) {
    if (FHashed > p.Range.Finish) continue;
    if (FHashed < p.Range.Start) break;  // a gap: not planned (cannot happen)
    int64_t upTo = p.Range.Finish + 1;
    if (p.Segment >= 0) {
      const size_t i = static_cast<size_t>(p.Segment);
      const TDownloadSegmentThread* s = FSegments[i].get();
      upTo = p.Range.Start + (s ? s->Written.load() : FPieceWritten[i]);
    }
    while (FHashed < upTo) {
      const int64_t n = std::min<int64_t>(upTo - FHashed, 1 << 20);
      buf.resize(static_cast<size_t>(n));
      const int64_t got = FPart.PRead(FHashed, buf.data(), n);
      if (got <= 0) return;  // read again at the end
      MD5Update(FHash->Context, buf.data(), static_cast<size_t>(got));
      FHashed += got;
    }
    if (FHashed <= p.Range.Finish) break;
  }
}

void TFileDownload::CheckResult() {
  // Every byte must be there: recorded ranges are the proof.
  if (!FAllWritten) {
    std::vector<TByteRange> done;
    TMyList<TSegment> rows = DB().GetSegmentsOk(FTask.id);
    for (auto& s : rows.TakeAll()) done.push_back({s->Start, s->Finish});
    if (FProcessType == ptUpdate || !MissingRanges(done, FTask.FileSize).empty())
      throw TDownloadException(Translation()->Errors.fileSegmentDownload + ": not all parts downloaded");
  }
  if (TLocalProc::GetFileSizeByName(FPartPath) != FTask.FileSize)
    throw TDownloadException(Translation()->Errors.fileSegmentDownload);
  if (FSTask && FProcessType == ptSync && FSTask->size >= 0 && FSTask->size != FTask.FileSize)
    throw TSiteVersionAheadException(Translation()->Errors.fileSegmentDownload + ": another version on the service");
  if (!FHashing) return;
  if (!FHash || FHashed != FTask.FileSize) {
    // Some pieces came in a former run or a whole-file pass: hash it all.
    FHash = std::make_unique<TFileDownloadHash>();
    MD5Init(FHash->Context);
    FHashPieces.assign(1, THashPiece{{0, FTask.FileSize - 1}, -1});
    FHashed = 0;
    HashWhatArrived();
  }
  TMD5Digest digest{};
  MD5Final(FHash->Context, digest);
  FMD5 = MD5DigestToLowerStr(digest);
  if (FSTask->md5.empty() || Lower(FSTask->md5) != FMD5) {
    // Both figures: a task holding another version's checksum fails here
    // on every try, and only the log tells which side was off.
    TLog::AddText("id: " + std::to_string(FTask.id) + "; " + TaskName() + ": expected " + FSTask->md5 + ", got " + FMD5,
                  "CheckResult");
    // Never kept: the next run fetches the whole file again.
    FPart.Close();
    std::error_code ec;
    fs::remove(FPartPath, ec);
    DeleteSegmentRows();
    // What came is the version the service holds now: written there after
    // the one this task was made for, its record not read yet. No failure:
    // tried again until that record brings the task up to it.
    if (!FServiceMd5.empty() && FServiceMd5 == FMD5)
      throw TSiteVersionAheadException(Translation()->Errors.fileSegmentDownload + ": another version on the service");
    throw TDownloadException("md5 check failed");
  }
}

void TFileDownload::PlaceFile() {
  FPart.Close();
  TSyncFolder* folder = FSFolder.get();
  const auto& t = *Translation();
  // The place is settled while the folder's events wait: the file may have
  // been moved or renamed here while it came down.
  std::optional<TSyncQueueThreadShare> hold;
  if (folder) hold.emplace(*folder);
  const auto settleTask = [this] {
    if (!FSTask) return;
    if (FTask.Stopped()) {
      // Deleted meanwhile: no later run would find the part file (one that
      // no row records goes when this run ends).
      if (FTask.Status == dtsDeleted) {
        std::error_code ec;
        fs::remove(FPartPath, ec);
      }
      throw TEmptyException();
    }
    if (std::unique_ptr<TSyncTask> now = STaskOf(FTask)) FSTask = std::move(now);
  };
  settleTask();
  // The rename that puts the file in place, under the task's own lock that
  // its deletion takes: a deletion not seen here yet is one this run never
  // places after, and one that comes later finds it placed. A comparison
  // inside a database transaction deletes it without the folder's events.
  const auto placeUnlessStopped = [this](const std::function<int()>& rename) {
    TLockGuard g(FTask.cs, ltLockForWrite);
    if (FTask.Stopped()) return ECANCELED;
    const int err = rename();
    if (err == 0) FTask.Placed = true;
    return err;
  };
  const auto leaveStopped = [this] {
    if (FTask.Status == dtsDeleted) {
      std::error_code ec;
      fs::remove(FPartPath, ec);
    }
    throw TEmptyException();
  };
  // Until a rename moves it, the part file stays this run's: one that no
  // row records goes when a failure here ends the run (the task may come
  // back under another name, whose runs never look for this one).
  for (int round = 0;; ++round) {
    // The path is settled again now: a name from the service stays inside
    // its folder, also when a folder on the way became a link meanwhile.
    std::string dest = DestinationPath();
    if (std::error_code ec; FSTask && fs::is_directory(dest, ec)) {
      // A folder took the file's place: the task may have a new name by now
      // (the service's file set aside for the folder); else the folder stays
      // and the file is tried again later.
      if (std::unique_ptr<TSyncTask> now = STaskOf(FTask)) FSTask = std::move(now);
      dest = DestinationPath();
      if (fs::is_directory(dest, ec)) throw TFolderInFilesPlaceException("A folder is in the file's place", dest);
    }
    const std::string dir = TMyProc::MyExtractFileDir(dest);
    if (folder) {
      std::error_code ec;
      const fs::path realRoot = fs::weakly_canonical(folder->PCFolder, ec);
      const fs::path realDir = ec ? fs::path() : fs::weakly_canonical(dir, ec);
      if (ec || !TMyProc::IsPathInside(folder->PCFolder, dest) ||
          !TMyProc::IsPathInside(realRoot.string(), realDir.string()))
        throw TLocalException("Path leaves its folder", dest);
    }
    const platform::TFileStamp now = platform::StampOf(dest);
    bool keepLocal = false;
    if (now.Exists && FProcessType == ptSync) {
      // A local file that changed since the download was planned (or since
      // this run began), or one synchronisation never saw, is the user's.
      // A file moved here after this run began is compared where it was
      // then, when it was there.
      const bool stamped = FPlannedStamp.Exists || dest == FPlannedPath;
      const bool changed = (stamped && !SameStamp(now, FPlannedStamp)) || ChangedSincePlanned(FTask, now);
      const bool unseen = !FSTask || FSTask->dateLocal.Val == 0 ||
                          std::fabs(TLocalProc::GetFileDateTime(dest).Val - FSTask->dateLocal.Val) > kDateSlackDays;
      keepLocal = changed || unseen || round > 0;
    }
    if (now.Exists && keepLocal) {
      const std::string copy = TLocalProc::RenameToConflictedCopy(dir, TMyProc::ExtractFileName(dest), true);
      TNameReservation hold(copy);
      std::string error = TLocalProc::MyRenameFile(dest, copy, folder);
      if (!error.empty()) throw TRenameFileException(dest);
      TLog::AddText("Renamed to " + copy, "RenameTempFile");
      if (FProcessType == ptSync) AddLocalCopy(folder, FSTask.get(), copy);
      continue;
    }
    // Exactly the events the rename causes: an expected event that never
    // comes would swallow the user's next change of the file.
    const std::initializer_list<TSyncHistoryTaskAction> events = {shtaRenamedNew};
    const std::initializer_list<TSyncHistoryTaskAction> exchanged = {shtaRenamedNew, shtaRenamedOld};
    if (!now.Exists) {
      // The file was here (synchronised, or when the download was planned)
      // and has left: where it went, the queued change tells, not this run.
      // A change the monitor has not handed over yet is taken in first: a
      // file put here meanwhile would be a second one beside the moved file,
      // and the program's expected event for it could swallow the move's
      // report.
      CallPlacingHook(dest);
      if (FProcessType == ptSync && FSTask &&
          (FSTask->dateLocal.Val != 0 || FPlannedStamp.Exists || FTask.plannedLocalSize >= 0)) {
        if (folder) {
          // Not under the hold: the monitor's pass may wait for the folder's
          // task lock, held by a queue pass that waits for this hold. A
          // change the queue applied meanwhile is met as a change that waits.
          hold.reset();
          CatchUpWithMonitor(*folder);
          hold.emplace(*folder);
          settleTask();
          if (DestinationPath() != dest)
            throw TLocalChangeWaitsException("The file's change here was applied meanwhile", dest);
        }
        if (TSyncQueue().PendingLocalEvents().Concern(dest))
          throw TLocalChangeWaitsException("The file's change here waits in the queue", dest);
      }
      Expect(folder, dest, events);
      FPartOwned = false;
      int err = placeUnlessStopped([&] { return platform::RenameNoReplace(FPartPath, dest); });
      if (err == 0) return;
      FPartOwned = true;
      Withdraw(folder, dest, events);
      if (err == ECANCELED) leaveStopped();
      if (err == EEXIST && round < 3) continue;  // appeared meanwhile: the user's
      if (err == EXDEV) {
        // The temporary file lies on another disk: copied beside the target first.
        const std::string near = TMyProc::ToPath(dir, "." + fs::path(FPartPath).filename().string());
        if (std::string text = platform::MoveItem(FPartPath, near); !text.empty()) throw TMoveFileException(dest);
        FPartPath = near;
        continue;
      }
      throw TMoveFileException(dest);
    }
    // The file there is the one synchronisation knows: replaced in one step,
    // the old one checked once more after the exchange.
    Expect(folder, dest, exchanged);
    Expect(folder, FPartPath, {shtaRenamedNew});
    // After the exchange the part file's path holds the local file.
    FPartOwned = false;
    CallExchangeHook(dest, false);
    int err = placeUnlessStopped([&] {
      const int exchange = platform::RenameExchange(FPartPath, dest);
      if (exchange != EINVAL && exchange != ENOSYS) return exchange;
      return platform::RenameReplacing(FPartPath, dest);
    });
    if (err == ECANCELED) {
      FPartOwned = true;
      Withdraw(folder, dest, exchanged);
      Withdraw(folder, FPartPath, {shtaRenamedNew});
      leaveStopped();
    }
    if (err == EXDEV) {
      FPartOwned = true;
      Withdraw(folder, dest, exchanged);
      Withdraw(folder, FPartPath, {shtaRenamedNew});
      const std::string near = TMyProc::ToPath(dir, "." + fs::path(FPartPath).filename().string());
      if (std::string text = platform::MoveItem(FPartPath, near); !text.empty()) throw TMoveFileException(dest);
      FPartPath = near;
      continue;
    }
    if (err != 0) {
      FPartOwned = true;
      Withdraw(folder, dest, exchanged);
      Withdraw(folder, FPartPath, {shtaRenamedNew});
      throw TMoveFileException(dest);
    }
    CallExchangeHook(dest, true);
    const platform::TFileStamp old = platform::StampOf(FPartPath);
    if (!old.Exists) return;
    if (!SameStamp(old, now)) {
      // Written to in the last moment: kept beside the new one.
      const std::string copy = TLocalProc::RenameToConflictedCopy(dir, TMyProc::ExtractFileName(dest), true);
      TNameReservation hold(copy);
      Expect(folder, copy, {shtaAdded});
      if (platform::RenameNoReplace(FPartPath, copy) != 0)
        TLog::AddText(t.Errors.fileSegmentDownload + ": " + copy, "RenameTempFile");
      else if (FProcessType == ptSync)
        AddLocalCopy(folder, FSTask.get(), copy);
      return;
    }
    std::error_code ec;
    fs::remove(FPartPath, ec);
    return;
  }
}

TDownloadEnv DownloadEnvOf(TProcessType processType) {
  TDownloadEnv env;
  if (processType == ptSync) {
    TSync* sync = SyncOrNull();
    if (!sync) return env;
    // The process outlives its file threads: the exit waits for them.
    TSyncProcess* process = sync->Process.get();
    env.TakeSlot = [process] { process->TakeSlot(staDownload); };
    env.ReleaseSlot = [process] { process->ReleaseSlot(staDownload); };
    env.SegmentsInLoad = [process] { return process->DSegmentsInLoad.load(); };
    env.CountLoaded = [process](int64_t bytes) { process->DLoadSize += bytes; };
  } else if (processType == ptDownload || processType == ptUpdate) {
    TDownload* download = DownloadOrNull();
    if (!download || !download->Process) return env;
    TLoadProcess* process = download->Process.get();
    env.TakeSlot = [process] { process->TakeSlot(staDownload); };
    env.ReleaseSlot = [process] { process->ReleaseSlot(staDownload); };
    env.SegmentsInLoad = [process] { return process->SegmentsInLoad.load(); };
  }
  return env;
}

namespace {

class TDownloadTransfer : public IFileTransfer {
 public:
  void Run(TFileThread& thread) override {
    TDownloadEnv env = DownloadEnvOf(thread.ProcessType());
    if (thread.ProcessType() == ptUpdate && thread.SourceHandle() != 0) {
      // The percentage, rounded, each time it changes.
      env.Progress = [handle = thread.SourceHandle(), last = int64_t{-1}](int64_t loaded, int64_t total) mutable {
        const int64_t percent = (loaded * 100 + total / 2) / total;
        if (percent == last) return;
        last = percent;
        if (const auto& post = AccountServices().PostMessage) post(handle, MSG_SET_PROGRESS, percent, 0);
      };
    }
    TFileDownload download(thread.Task(), thread.ProcessType(), std::move(env));
    download.Run();
  }
};

}  // namespace

std::unique_ptr<IFileTransfer> MakeDownloadTransfer(const TDownloadTask&, TProcessType) {
  return std::make_unique<TDownloadTransfer>();
}
