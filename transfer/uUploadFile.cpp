#include "transfer/uUploadFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "foundation/uWindowMessages.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "localdb/uDB.h"
#include "model/uAccount.h"
#include "model/uParamFiles.h"
#include "model/uUserOptions.h"
#include "records/uMyItem.h"
#include "records/uSyncTask.h"
#include "service/uDesktop.h"
#include "service/uMyWeb.h"
#include "service/uZInetCheck.h"
#include "texts/uTranslation.h"
#include "sync/uSync.h"
#include "sync/uSyncFolderHistory.h"
#include "sync/uSyncTaskOps.h"
#include "transfer/uFileThread.h"
#include "transfer/uLoadOptMan.h"
#include "transfer/uLoadProcess.h"
#include "transfer/uTransfer.h"
#include "transfer/uUploadSegment.h"
#include "transfer/uDownloadTaskOps.h"

namespace {

// Raises a phase counter of the thread statistics for a scope.
class TCounterScope {
 public:
  explicit TCounterScope(std::atomic<int32_t>& counter) : FCounter(counter) { FCounter.fetch_add(1); }
  ~TCounterScope() { FCounter.fetch_sub(1); }
  TCounterScope(const TCounterScope&) = delete;
  TCounterScope& operator=(const TCounterScope&) = delete;

 private:
  std::atomic<int32_t>& FCounter;
};

std::string ErrorsText(std::string TErrorsTranslation::*field, const char* fallback) {
  auto t = Translation();
  return t && !(t->Errors.*field).empty() ? t->Errors.*field : std::string(fallback);
}

bool Contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

// The batch requests for upload slots in flight. A task is asked for in at
// most one at a time; the lock covers only this bookkeeping and the read of
// the waiting tasks, never a request, so several batches may be asked for at
// once.
struct TSlotRequests {
  std::mutex Lock;
  std::condition_variable Answered;
  std::set<int64_t> Asked;  // guarded by Lock
};

TSlotRequests& SlotRequests() {
  static TSlotRequests requests;
  return requests;
}

constexpr int kSlotBatch = 16;

// The process whose transfer slots the posts take (none for the update).
TLoadProcess* ProcessOf(TProcessType p) {
  switch (p) {
    case ptSync: {
      TSync* sync = SyncOrNull();
      return sync ? sync->Process.get() : nullptr;
    }
    case ptUpload: {
      TUpload* upload = UploadOrNull();
      return upload ? upload->Process.get() : nullptr;
    }
    default: return nullptr;
  }
}

// Size and modification time (ns) of a file; false when it cannot be read.
bool FileState(const std::string& path, int64_t& size, int64_t& time) {
  struct stat st {};
  // A folder in the file's place: the file has left its name.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = st.st_size;
  time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

void Save(TDownloadTask& task, TProcessType p, const TDownloadTaskParams& params) {
  task.Save(p, params, false);
}

// Asks the service whether it can make the task's file from content it
// already holds (by SHA-1); when it can, the task is done without the rest
// of its bytes. The task's checkingSha1 is set while it runs; the upload
// waits for it before it finishes, and before it lets the task go.
class TCheckDTaskSha1Thread : public platform::TThread {
 public:
  TCheckDTaskSha1Thread(TDownloadTask& task, TProcessType processType) : FTask(task), FProcessType(processType) {
    ++ThreadCount().CheckDTaskSha1;
    FTask.checkingSha1 = true;
    FreeOnTerminate = true;
  }
  ~TCheckDTaskSha1Thread() override { --ThreadCount().CheckDTaskSha1; }

 protected:
  void Execute() override {
    NameThreadForDebugging("TCheckDTaskSha1Thread");
    try {
      Check();
    } catch (const std::exception& e) {
      if (*e.what() != '\0') TLog::AddException("TCheckDTaskSha1Thread.Execute", &e);
    } catch (...) {
      TLog::AddCurrentException("TCheckDTaskSha1Thread.Execute");
    }
    FTask.checkingSha1 = false;  // the task may go from here on
  }

 private:
  void Check() {
    CheckStopProcess(true);
    const std::vector<uint8_t> sha1 = TLocalProc::GetFileSha1(FTask.GetPath(), 1);
    if (sha1.empty()) return;
    CheckStopProcess(true);
    if (FTask.Stopped()) return;
    const int64_t id = CommonMyWeb()->checkCreateFile(FTask.name, FTask.parentID, sha1, FTask.FileSize);
    if (id <= 0) return;
    int64_t session = 0;
    {
      // Changing is a stopped status: the upload stops before it takes a
      // slot or finishes, so its session never replaces the new file's id.
      TLockGuard g(FTask.cs, ltLockForWrite);
      if (FTask.Stopped()) return;
      FTask.Status = dtsChanging;
      session = FTask.UploadId;
      FTask.UploadId = id;
      FTask.LoadSize = FTask.FileSize;
    }
    FTask.Save(FProcessType, {dtpUploadId});
    // The session the upload had taken is withdrawn by its own id (the
    // task's id now names the new file).
    if (session > 0 && session != id) {
      if (TLoadProcess* process = ProcessOf(FProcessType)) process->AddToCancelUploadQueue(FTask.name, true, session);
    } else {
      DB().DeleteFileUploadInfo(FTask.id);  // a slot answer not taken yet
    }
    SetDTaskLoaded(FTask, FProcessType, 0);
  }

  TDownloadTask& FTask;
  const TProcessType FProcessType;
};

}  // namespace

TUploadFileThread::TUploadFileThread(TDownloadTask& task, TProcessType processType, intptr_t sourceHandle)
    : processType(processType), sourceHandle(sourceHandle), FUTask(task) {}

TUploadFileThread::~TUploadFileThread() {
  // Run waits for its segments; this only covers an unwinding Run.
  while (SegmentsBusy.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The content check uses the task until it ends.
  while (FUTask.checkingSha1.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (FBudget > 0) UploadOptMan().DecSegmentsCount(FBudget);
}

TDownloadTask& TUploadFileThread::GetUTask() {
  CheckStopProcess(true);
  return FUTask;
}

void TUploadFileThread::AddProgress(int64_t bytes) {
  TLockGuard g(FUTask.cs, ltLockForWrite);
  FUTask.LoadSize += bytes;
  std::atomic_ref<int64_t>(FUTask.SizeNow).fetch_add(bytes);
}

void TUploadFileThread::SegmentFailed(std::exception_ptr e) {
  bool expected = false;
  if (FFailed.compare_exchange_strong(expected, true)) FFailure = e;
}

void TUploadFileThread::TakeSlot() {
  if (TLoadProcess* process = ProcessOf(processType)) process->TakeSlot(staUpload);
}

void TUploadFileThread::ReleaseSlot() {
  if (TLoadProcess* process = ProcessOf(processType)) process->ReleaseSlot(staUpload);
}

void TUploadFileThread::Run() {
  freeAccount = false;
  try {
    RunUpload();
  } catch (const TAccountFreeSpaceException&) {
    // A free account out of space is offered more; the task records the
    // error either way.
    if (!Account().premium.load()) {
      freeAccount = true;
      PostToMainWindow(MSG_FREE_ACCOUNT_UPLOAD, 0, 0);
    }
    throw;
  }
}

void TUploadFileThread::RunUpload() {
  newFile = false;
  SCount = 0;
  segmentSize = 5242880;
  // A file that changes while it is sent is sent again, a few times.
  for (int round = 0;; ++round) {
    {
      TCounterScope before(ThreadCount().UploadFileBeforeWork);
      CheckGoing();
      if (FUTask.FileSize < 0) CheckFileSizeOf();
      if (!Account().hasRightUpload.load()) {
        auto t = Translation();
        throw TUploadException(t ? t->Infos.uploadDenied1 : std::string("Upload denied"));
      }
      if (Account().LimitStatus) {
        Account().LimitStatus->CheckStatus({lstFileAdd, lstFreeSpace}, true);
        Account().LimitStatus->CheckStatus(FUTask.parentID, {lstFileAdd}, true);
      }
      CheckErrorText();
      if (FUTask.parentID < 0 && FUTask.updateFileId <= 0 && processType == ptSync) {
        // Planned while its new folder had no service id yet (a start takes
        // up the folder and what it holds in any order): the folder's task
        // may have one now.
        std::unique_ptr<TSyncTask> stask = GetSTask(FUTask);
        if (stask && stask->parentId > 0) {
          FUTask.parentID = stask->parentId;
          Save(FUTask, processType, {dtpParentId});
        }
      }
      if (FUTask.parentID <= 0 && FUTask.updateFileId <= 0) throw TParentNotFoundException(FUTask.parentID);
      CheckMaxFileSize();
      // The service holds the file already: nothing to send.
      if (CheckResumeUpload()) return;
      CheckGoing();
      // Getting its slot. Shown only: the stored status stays loading, as
      // the file thread set it, and the slot request names this task itself.
      {
        TLockGuard g(FUTask.cs, ltLockForWrite);
        FStatusShownOnly = FUTask.Status == dtsLoading;
        if (FStatusShownOnly) FUTask.Status = dtsGettingData;
      }
      // Written with the upload address below, in one statement.
      FNameToSave = FUTask.updateFileName.empty();
      if (FNameToSave) FUTask.updateFileName = FUTask.name;
      GetUploadInfo();
      CheckGoing();
      // Checked once the update's session is open: the service lets no
      // other computer update the file until it ends.
      CheckSiteUnchanged();
      // The state the sending starts from; compared again at the end.
      if (!FileState(FUTask.GetPath(), FStartSize, FStartTime)) throw TFileExistsException(FUTask.GetPath());
      if (FStartSize != FUTask.FileSize) {
        // The session was opened for the size the task knew: the service
        // refuses bytes beyond it, and a shorter file would stay incomplete.
        CheckFileSizeOf();
        if (round >= 3)
          throw TUploadException(ErrorsText(&TErrorsTranslation::fileInLoadUpdated, "File was changed during upload"));
        Restart();
        continue;
      }
    }
    FMd5.clear();
    int64_t session = 0;
    {
      // The content check may take the task meanwhile (its session and sizes).
      TLockGuard g(FUTask.cs, ltLockForWrite);
      FUTask.LoadSize = 0;
      session = FUTask.UploadId;
    }
    std::unique_ptr<TMyList<TSegment>> received;
    if (!newFile && session > 0) received = CommonMyWeb()->getResumableInfo(session);
    FMissing = MissingRanges(FUTask, received.get());
    InitSegmentParams(FUTask.FileSize, SCount, segmentSize);
    // The MD5 is computed beside the sending of several segments; for one
    // segment (or none) a thread would cost more than it saves, and the
    // check computes it.
    const bool oneSegment =
        FMissing.empty() || (FMissing.size() == 1 && FMissing[0].Finish - FMissing[0].Start < segmentSize);
    std::thread md5;
    if (!oneSegment) md5 = std::thread([this] { ComputeMd5(); });
    struct TJoin {
      std::thread& t;
      ~TJoin() {
        if (t.joinable()) t.join();
      }
    } join{md5};
    bool done = false;
    FMissingRounds = 0;
    while (!done) {
      CheckStopProcess(true);
      WaitForWork();
      RunSegments();
      if (md5.joinable()) md5.join();
      done = CheckUploadResult();
    }
    if (!uploadResult.empty()) {
      if (uploadResult == "file changed" && round < 3) {
        Restart();
        continue;
      }
      if (uploadResult == "file changed") {
        throw TUploadException(ErrorsText(&TErrorsTranslation::fileInLoadUpdated, "File was changed during upload"));
      }
      throw TUploadException("(uploadFinishFile) " + uploadResult);
    }
    break;
  }
  TCounterScope setLoad(ThreadCount().UploadFileSetLoad);
  TLockGuard g(FUTask.cs, ltLockForWrite);
  FUTask.LoadSize = FUTask.FileSize;
  FUTask.SizeNow = FUTask.FileSize;
  FUTask.TimeFinish = Now();
}

void TUploadFileThread::CheckFileSizeOf() {
  const int64_t size = TLocalProc::GetFileSizeByName(FUTask.GetPath());
  if (size != FUTask.FileSize && size != -1) {
    FUTask.FileSize = size;
    Save(FUTask, processType, {dtpSize});
  }
  if (FUTask.FileSize == -1) throw TUploadException(ErrorsText(&TErrorsTranslation::fileSizeCalc, "Unable to get file size"));
}

void TUploadFileThread::CheckErrorText() {
  const std::string text = FUTask.ErrorText;
  if (text.empty()) return;
  auto t = Translation();
  auto e = [t](std::string TErrorsTranslation::*f) { return t ? t->Errors.*f : std::string(); };
  const std::vector<std::string> reset = {"No file for ID", "No part of this file", "network, disk or DB error",
                                          "md5 check failed", e(&TErrorsTranslation::fileInLoadUpdated),
                                          "File part not transfered", "Upload not allowed because of zero dc usability",
                                          e(&TErrorsTranslation::spaceNotEnoughOnSite), e(&TErrorsTranslation::moveFile),
                                          e(&TErrorsTranslation::RenameFile), e(&TErrorsTranslation::getSegment),
                                          "File must have definite size"};
  if (std::any_of(reset.begin(), reset.end(), [&](const std::string& r) { return Contains(text, r); })) {
    // A new file's session gone because the service made the file from it
    // (the answer to its last part was lost): CheckResumeUpload takes that
    // file. Cancelled and forgotten here, it was sent again as a second file.
    if (FUTask.updateFileId <= 0 && FUTask.UploadId > 0 && !FUTask.uploadUrl.empty() &&
        (Contains(text, "No file for ID") || Contains(text, "No part of this file")) && SessionMadeFile()) {
      FUTask.ErrorText.clear();
      Save(FUTask, processType, {dtpErrorText});
      return;
    }
    if (FUTask.UploadId > 0 && (!FUTask.uploadUrl.empty() || FUTask.fileDataCenter > 0)) {
      try {
        CommonMyWeb()->uploadCancelFile(FUTask.UploadId);
      } catch (const std::exception& ex) {
        TLog::AddException("TUploadFileThread.CheckErrorText", &ex);
      }
      ForgetSession();
    }
    CheckFileSizeOf();
    ResetUTask();
  } else if (Contains(text, "Files limit exceeded in the directory")) {
    throw TFilesLimitException();
  }
  if (Contains(text, e(&TErrorsTranslation::getSegment)) &&
      TLocalProc::GetFileSizeByName(FUTask.GetPath()) != FUTask.FileSize) {
    CheckFileSizeOf();
    ResetUTask();
  }
  FUTask.ErrorText.clear();
  Save(FUTask, processType, {dtpErrorText});
}

void TUploadFileThread::ResetUTask() {
  {
    TLockGuard g(FUTask.cs, ltLockForWrite);
    FUTask.LoadSize = 0;
    std::atomic_ref<int64_t>(FUTask.Elapsed).store(0);
    FUTask.fileDataCenter = 0;
    FUTask.uploadUrl.clear();
    std::atomic_ref<int64_t>(FUTask.SizeNow).store(0);
    FUTask.TimeNow = Now();
  }
  Save(FUTask, processType, {dtpFileDataCenter, dtpUploadUrl, dtpUploadId});
}

void TUploadFileThread::ForgetSession() {
  // A new version's session is the file's own id and stays.
  TLockGuard g(FUTask.cs, ltLockForWrite);
  if (FUTask.updateFileId <= 0) FUTask.UploadId = 0;
}

void TUploadFileThread::Restart() {
  TLog::AddText("File: " + FUTask.name + "; changed while it was sent: sending it again");
  if (FUTask.UploadId > 0) {
    try {
      CommonMyWeb()->uploadCancelFile(FUTask.UploadId);
    } catch (const std::exception& e) {
      TLog::AddException("TUploadFileThread.Restart", &e);
    }
  }
  ForgetSession();
  ResetUTask();
  FUTask.md5.clear();
  newFile = false;
  uploadResult.clear();
  FFailed = false;
  FFailure = nullptr;
}

void TUploadFileThread::CheckMaxFileSize() {
  if (Account().MaxFileSize.load() <= 0) {
    TTestData* test = TestDataOrNull();
    if (test && test->useTest) Account().MaxFileSize = test->accountMaxFileSize;
    else Account().MaxFileSize = CommonMyWeb()->getMaxFileSize();
  }
  if (Account().MaxFileSize.load() > 0 && FUTask.FileSize > Account().MaxFileSize.load())
    throw TFileSizeLimitException(FUTask.name);
}

bool TUploadFileThread::SessionMadeFile() {
  IMyWeb web = CommonMyWeb();
  if (!web || web->uploadStartedFileExists(FUTask.UploadId)) return false;
  bool failed = false;
  std::unique_ptr<TMyItem> item = web->getItemInfo(FUTask.UploadId, true, failed);
  return !failed && item && !item->GetIncomplete() && !item->md5.empty();
}

bool TUploadFileThread::CheckResumeUpload() {
  if (FUTask.UploadId <= 0 || (FUTask.uploadUrl.empty() && FUTask.fileDataCenter <= 0)) return false;
  IMyWeb web = CommonMyWeb();
  if (web->uploadStartedFileExists(FUTask.UploadId)) return false;
  bool failed = false;
  auto item = web->getItemInfo(FUTask.UploadId, FUTask.isFile, failed);
  if (failed) throw TUploadException(ErrorsText(&TErrorsTranslation::getItemInfo, "Unable to get item info"));
  // A new version's upload id is the file's own id: the complete file there
  // is this upload's only when it holds this content (else it is the old
  // version, or another computer's).
  const bool other = item && FUTask.updateFileId > 0 && !item->md5.empty() &&
                     !SameText(item->md5, TLocalProc::GetFileMD5(FUTask.GetPath(), 1));
  if (!item || item->GetIncomplete() || item->md5.empty() || other) {
    ForgetSession();
    ResetUTask();
    return false;
  }
  // The service holds the file already; the file thread marks the task
  // loaded (a loaded status here would keep it from doing so).
  TLockGuard g(FUTask.cs, ltLockForWrite);
  FUTask.URL = item->downloadLink;
  FUTask.LoadSize = FUTask.FileSize;
  FUTask.SizeNow = FUTask.FileSize;
  FUTask.TimeFinish = Now();
  return true;
}

std::unique_ptr<TMyItem> TUploadFileThread::ServiceFileOrGone() {
  bool failed = false;
  std::unique_ptr<TMyItem> item = CommonMyWeb()->getItemInfo(FUTask.updateFileId, true, failed);
  if (failed) throw TUploadException(ErrorsText(&TErrorsTranslation::getItemInfo, "Unable to get item info"));
  // Deleted meanwhile: no file is left to take the new version.
  if (!item || item->GetRemoved()) throw TSiteGoneException();
  return item;
}

void TUploadFileThread::CheckSiteHoldsFile() {
  ServiceFileOrGone();
  throw TUploadException("The service refused the new version");
}

void TUploadFileThread::CheckSiteUnchanged() {
  if (processType != ptSync || FUTask.updateFileId <= 0) return;
  std::unique_ptr<TSyncTask> stask = GetSTask(FUTask);
  std::unique_ptr<TMyItem> item = ServiceFileOrGone();
  // Without a known synced state (an old row, a marker) there is nothing to
  // compare with; an unfinished file is reported by the update's finish.
  if (!stask || stask->syncedMd5.size() != 32 || item->GetIncomplete() || item->md5.empty()) return;
  // The service still holds the synced content, or already this very one.
  if (SameText(item->md5, stask->syncedMd5) || SameText(item->md5, stask->md5)) return;
  TLog::AddText("File: " + FUTask.name + "; changed on the service since it was last synced", "CheckSiteUnchanged");
  throw TSiteChangedException(item->md5, item->size, item->date);
}

std::pair<int64_t, int64_t> TUploadFileThread::HistoryMark() {
  if (processType != ptSync || FUTask.updateFileId <= 0) return {0, -1};
  std::unique_ptr<TSyncTask> stask = GetSTask(FUTask);
  std::shared_ptr<TSyncFolder> folder = stask ? GetSFolder(*stask) : nullptr;
  if (folder && !folder->IsTopLevel())
    if (TSync* sync = SyncOrNull()) folder = sync->List.GetSFolder(folder->ParentID);
  if (!folder || !folder->IsTopLevel()) return {0, -1};
  const int64_t last = CommonMyWeb()->getHistoryLastId(folder->ID);
  return last < 0 ? std::pair<int64_t, int64_t>{0, -1} : std::pair<int64_t, int64_t>{folder->ID, last};
}

void TUploadFileThread::BringBackVersionReplaced(std::pair<int64_t, int64_t> mark, int64_t fileId) {
  if (mark.first <= 0 || mark.second < 0) return;
  IMyWeb web = CommonMyWeb();
  const std::string me = Utf8LowerCase(ThisComputerId());
  bool written = false, failed = false;
  web->getHistoryFromId(mark.first, mark.second, failed, [&](const TSiteHistoryTask& r) {
    if (r.Operation == shtoUpdate && r.IsFile && r.fileID == fileId && Utf8LowerCase(r.computerName) != me)
      written = true;
    return true;
  });
  if (failed) TLog::AddText("File: " + FUTask.name + "; the history after the finish was not read", "Upload");
  if (!written) return;
  // The version replaced is the file's last kept one.
  std::unique_ptr<fileVersionEntityArray> versions = web->getFileVersions(fileId);
  const fileVersionEntity* last = nullptr;
  if (versions)
    for (const auto& v : *versions)
      if (v && (!last || v->version > last->version)) last = v.get();
  if (!last) {
    TLog::AddText("File: " + FUTask.name + "; a version written elsewhere was replaced and none is kept", "Upload");
    return;
  }
  const int64_t restored = web->restoreFileFromVersion(fileId, last->version, -1);
  TLog::AddText("File: " + FUTask.name + "; replaced a version written elsewhere during its finish, version " +
                    std::to_string(last->version) + (restored > 0 ? " put back" : " not put back"),
                "Upload");
  // Put back as a file of its own, it comes down as any new item.
  if (restored != fileId) return;
  bool gone = false;
  std::unique_ptr<TMyItem> item = web->getItemInfo(fileId, true, gone);
  if (gone || !item || item->md5.empty()) return;
  throw TSiteChangedException(item->md5, item->size, item->date);
}

void TUploadFileThread::GetUploadInfo() {
  if (FUTask.updateFileId <= 0) {
    if (FUTask.UploadId > 0 && !FUTask.uploadUrl.empty()) {
      if (FNameToSave) Save(FUTask, processType, {dtpUpdateFileName});
      return;
    }
    if (FUTask.UploadId <= 0) StartCheckSha1();
    FUTask.TimeNow = Now();
    // The batch looks for a stored answer first, under its own lock.
    std::unique_ptr<TFileUploadInfo> info =
        FUTask.FileSize != 0 ? TakeSlotFromBatch() : DB().GetFileUploadInfo(FUTask.id);
    // The batch leaves out empty files: their slot is asked for alone.
    if (!info && FUTask.FileSize == 0) {
      // A pooled client is held only for its call: the batch request takes
      // one of its own, and threads that each held one while waiting for
      // another would empty the pool for good.
      info = CommonMyWeb()->simpleUploadStart(FUTask.parentID, FUTask.updateFileName.empty() ? FUTask.name : FUTask.updateFileName, 0);
      if (info) info->DTaskId = FUTask.id;
    }
    if (!info) {
      CheckGoing();  // the content check may have ended the task and dropped its slot
      throw TUploadException("fileUploadInfo not found");
    }
    if (!info->message_.empty()) {
      const std::string& m = info->message_;
      info->Delete();
      if (Contains(m, "User maximum files count exceeded")) {
        if (Account().LimitStatus) Account().LimitStatus->OverFileCountLimit = true;
        throw TFilesLimitException();
      }
      if (Contains(m, "Files limit exceeded in the directory")) {
        if (Account().LimitStatus) Account().LimitStatus->AddOverInFolderLimit(FUTask.parentID);
        throw TFilesLimitException();
      }
      if (Contains(m, "Specified folder doesn't have enough free space")) {
        if (Account().LimitStatus) Account().LimitStatus->OverSizeLimit = true;
        throw TAccountFreeSpaceException();
      }
      throw TUploadStartException(m);
    }
    CheckStopProcess(true);
    {
      // The slot moves from the stored answers to the task in one commit.
      TSQLiteDB& db = DB();
      db.BeginTransaction(tlDTask);
      try {
        {
          TLockGuard g(FUTask.cs, ltLockForWrite);
          CheckGoing();
          FUTask.uploadUrl = info->uploadUrl;
          FUTask.UploadId = info->fileId;
          Save(FUTask, processType, {dtpUploadUrl, dtpUploadId, dtpUpdateFileName});
        }
        info->Delete();
      } catch (...) {
        db.CancelTransaction(tlDTask);
        // Deleted while its slot was asked for: the session the answer
        // opened holds the name on the service, and no task takes it.
        if (FUTask.Status.load() == dtsDeleted) WithdrawSlot(*info);
        throw;
      }
      db.EndTransaction(tlDTask);
    }
    newFile = true;
    if (Account().FreeSpace.load() < FUTask.FileSize) throw TAccountFreeSpaceException();
    return;
  }
  // A new version of a file the service holds: a new session every run.
  const bool newSession = FUTask.fileDataCenter <= 0 || FUTask.UploadId <= 0;
  if (newSession) {
    // Before this thread holds a pooled client: the account's call takes
    // one of its own, and uploads each holding one while waiting for a
    // second would empty the pool for good.
    Account().UpdateFreeSpace(sourceHandle, false);
    if (Account().FreeSpace.load() < FUTask.FileSize) throw TAccountFreeSpaceException();
  }
  IMyWeb web = CommonMyWeb();
  if (newSession) {
    const int64_t dc = web->getNewFileDataCenter();
    if (dc == 0) throw TEmptyException();
    {
      TLockGuard g(FUTask.cs, ltLockForWrite);
      FUTask.fileDataCenter = dc;
    }
    Save(FUTask, processType, {dtpFileDataCenter});
    const int64_t id = web->uploadStartFileUpdate(FUTask.updateFileId, "", FUTask.FileSize);
    if (id <= 0) CheckSiteHoldsFile();
    {
      TLockGuard g(FUTask.cs, ltLockForWrite);
      FUTask.UploadId = id;
    }
    Save(FUTask, processType, {dtpUploadId});
  }
  const std::string key = web->createUploadSessionKey(FUTask.parentID);
  if (key.empty()) throw TEmptyException();
  std::string url = web->getUploadFormUrl(static_cast<int32_t>(FUTask.fileDataCenter), key);
  if (url.empty()) throw TEmptyException();
  {
    TLockGuard g(FUTask.cs, ltLockForWrite);
    FUTask.uploadUrl = std::move(url);
  }
  Save(FUTask, processType, {dtpUploadUrl, dtpUpdateFileName});
}

void TUploadFileThread::WithdrawSlot(TFileUploadInfo& info) {
  try {
    if (info.fileId > 0)
      if (TLoadProcess* process = ProcessOf(processType)) process->AddToCancelUploadQueue(FUTask.name, true, info.fileId);
    info.Delete();
  } catch (const std::exception& e) {
    TLog::AddException("TUploadFileThread.WithdrawSlot", &e);
  }
}

std::unique_ptr<TFileUploadInfo> TUploadFileThread::TakeSlotFromBatch() {
  TSlotRequests& r = SlotRequests();
  for (;;) {
    std::vector<TFileUploadParam> params;
    {
      std::unique_lock<std::mutex> g(r.Lock);
      // Asked for by another thread's batch: its answer is awaited.
      while (r.Asked.count(FUTask.id) != 0) {
        r.Answered.wait_for(g, std::chrono::milliseconds(50));
        g.unlock();
        CheckStopProcess(true);
        g.lock();
      }
      if (auto info = DB().GetFileUploadInfo(FUTask.id)) return info;
      // This task and the next waiting ones that no batch in flight holds.
      // Read under the lock: an answer is stored before its tasks leave
      // Asked, so a task outside Asked without a stored answer is free.
      TFileUploadParam own;
      own.DirId = FUTask.parentID;
      own.FileName = FUTask.updateFileName.empty() ? FUTask.name : FUTask.updateFileName;
      own.FullSize = FUTask.FileSize;
      own.DTaskID = FUTask.id;
      params.push_back(std::move(own));
      TMyList<TDownloadTask> waiting =
          DB().GetNewUploadTasks(kSlotBatch + static_cast<int>(r.Asked.size()), 0);
      for (int i = 0; i < waiting.Count() && static_cast<int>(params.size()) < kSlotBatch; ++i) {
        TDownloadTask* t = waiting.GetItems(i);
        // Empty files are asked for alone.
        if (t->id == FUTask.id || t->FileSize == 0 || r.Asked.count(t->id) != 0) continue;
        TFileUploadParam p;
        p.DirId = t->parentID;
        p.FileName = t->updateFileName.empty() ? t->name : t->updateFileName;
        p.FullSize = t->FileSize;
        p.DTaskID = t->id;
        params.push_back(std::move(p));
      }
      for (const TFileUploadParam& p : params) r.Asked.insert(p.DTaskID);
    }
    bool asked = RequestSlots(params);
    if (!asked && params.size() > 1) {
      // A batch is refused as a whole, also for one file's refusal: this
      // file asks again alone and the others on their own, so a file is
      // charged only with what was refused of itself.
      {
        std::lock_guard<std::mutex> g(r.Lock);
        for (size_t i = 1; i < params.size(); ++i) r.Asked.erase(params[i].DTaskID);
      }
      r.Answered.notify_all();
      params.resize(1);
      asked = RequestSlots(params);
    }
    {
      std::lock_guard<std::mutex> g(r.Lock);
      for (const TFileUploadParam& p : params) r.Asked.erase(p.DTaskID);
    }
    r.Answered.notify_all();
    if (!asked) {
      auto t = Translation();
      throw TUploadException((t ? t->Errors.Execute : std::string("Unable to execute")) + " MakeFileUploadInfos");
    }
    // Stored with the batch, or none in the answer (raised by the caller).
    return DB().GetFileUploadInfo(FUTask.id);
  }
}

bool TUploadFileThread::RequestSlots(const std::vector<TFileUploadParam>& params) {
  try {
    const int64_t t0 = platform::Clock().SteadyMs();
    if (!CommonMyWeb()->SimpleUploadStarts(params)) throw TEmptyException();
    TLog::AddText("id=" + std::to_string(FUTask.id) + ": " + std::to_string(params.size()) + " upload slots in " +
                  std::to_string(platform::Clock().SteadyMs() - t0) + " ms");
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TUploadFileThread.MakeFileUploadInfos", &e);
    return false;
  }
}

void TUploadFileThread::StartCheckSha1() {
  if (FUTask.FileSize <= 5242880 || FUTask.checkingSha1.load()) return;
  auto* check = new TCheckDTaskSha1Thread(FUTask, processType);
  try {
    check->Start();  // frees itself
  } catch (...) {
    FUTask.checkingSha1 = false;
    delete check;
    throw;
  }
}

bool TUploadFileThread::Ended() const {
  // Stopped, or ended by the content check beside the upload (loaded under
  // the file the service made): either way nothing more of it is sent.
  return FUTask.Stopped() || FUTask.Status.load() == dtsLoaded;
}

void TUploadFileThread::CheckGoing() const {
  if (Ended()) throw TEmptyException();
}

void TUploadFileThread::WaitForCheckSha1() {
  while (FUTask.checkingSha1.load()) TMyProc::MySleep(50, 50);
}

void TUploadFileThread::ComputeMd5() {
  try {
    FMd5 = Utf8LowerCase(TLocalProc::GetFileMD5(FUTask.GetPath(), 1));
  } catch (const std::exception& e) {
    TLog::AddException("TUploadFileThread.GetMD5", &e);
  }
}

std::vector<TSegment> TUploadFileThread::MissingRanges(TDownloadTask& task, const TMyList<TSegment>* received) {
  std::vector<TSegment> out;
  auto add = [&](int64_t from, int64_t to) {
    TSegment s;
    s.Start = from;
    s.Finish = to;
    s.DTask_Id = task.id;
    out.push_back(s);
  };
  int64_t last = -1;
  if (received && received->Count() > 0) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (int i = 0; i < received->Count(); ++i)
      ranges.emplace_back(received->GetItems(i)->Start, received->GetItems(i)->Finish);
    std::sort(ranges.begin(), ranges.end());
    for (const auto& [s, f] : ranges) {
      if (f < s || f <= last) continue;
      const int64_t from = std::max(s, last + 1);
      task.LoadSize += f - from + 1;
      if (last + 1 < from) add(last + 1, from - 1);
      last = f;
    }
  }
  if (last != task.FileSize - 1 && task.FileSize > 0) add(last + 1, task.FileSize - 1);
  return out;
}

void TUploadFileThread::InitSegmentParams(int64_t fileSize, int32_t& count, int64_t& size) {
  TLoadOptMan& man = UploadOptMan();
  if (man.Enabled.load()) {
    TLoadOptMan::GetUploadParams2(8 - man.SegmentsCount.load(), fileSize, count, size);
  } else {
    count = std::max(1, Options().Upload.SegmentsCount);
    size = fileSize > 0 ? (fileSize + count - 1) / count : 0;
  }
  if (size <= 0) size = 5242880;
  if (count <= 0) count = 1;
  if (fileSize > 0 && fileSize / static_cast<double>(size) > 1000.0) size = fileSize / 1000;
}

void TUploadFileThread::WaitForWork() {
  if (SCount <= 0 || FBudget > 0) return;
  TCounterScope wait(ThreadCount().UploadFileWaitForWork);
  TLoadOptMan& man = UploadOptMan();
  const int32_t limit = static_cast<int32_t>(std::nearbyint(8.0 / SCount)) + 8;
  for (;;) {
    {
      TLockGuard g(man.CS, ltLockForWrite);
      if (man.SegmentsCount.load() < limit) {
        man.IncSegmentsCount(SCount);
        FBudget = SCount;
        return;
      }
    }
    // Short steps: a budget is held for one file's segments, often a
    // single post of a few kilobytes.
    TMyProc::MySleep(2, 2);
  }
}

void TUploadFileThread::RunSegments() {
  TCounterScope inWork(ThreadCount().UploadFileInWork);
  CheckGoing();
  if (FUTask.Status == dtsGettingData) {
    if (FStatusShownOnly) {
      TLockGuard g(FUTask.cs, ltLockForWrite);
      if (FUTask.Status == dtsGettingData) FUTask.Status = dtsLoading;
    } else {
      SetDTaskStatus(FUTask, processType, dtsLoading);
    }
  }
  // The pieces: each missing range cut from its start into segmentSize bytes.
  std::vector<std::pair<int64_t, int64_t>> pieces;
  for (const TSegment& range : FMissing)
    for (int64_t at = range.Start; at <= range.Finish; at += segmentSize)
      pieces.emplace_back(at, std::min(range.Finish, at + segmentSize - 1));
  FMissing.clear();
  if (pieces.size() == 1) {
    // One piece: no thread of its own.
    CheckStopProcess(true);
    Desktop().WaitIfPaused();
    TUploadSegmentThread segment(*this, pieces[0].first, pieces[0].second);
    segment.FreeOnTerminate = false;
    segment.Run();
  } else {
    for (const auto& [from, to] : pieces) {
      if (Ended() || Failed()) break;
      CheckStopProcess(true);
      while (SegmentsBusy.load() >= std::max(1, SCount)) TMyProc::MySleep(50, 50);
      while (ThreadCount().UploadSegment.load() > 16) TMyProc::MySleep(50, 50);
      CheckStopProcess(true);
      Desktop().WaitIfPaused();
      auto* segment = new TUploadSegmentThread(*this, from, to);
      segment->Start();  // frees itself
    }
  }
  if (FBudget > 0) {
    UploadOptMan().DecSegmentsCount(FBudget);
    FBudget = 0;
  }
  while (SegmentsBusy.load() > 0) TMyProc::MySleep(50, 50);
  CheckStopProcess(true);
  if (Failed()) {
    // A segment that failed because the file changed under it: the file
    // is sent again (CheckUploadResult sees the change).
    if (!FileUnchanged()) {
      FFailed = false;
      FFailure = nullptr;
      return;
    }
    std::rethrow_exception(FFailure);
  }
}

bool TUploadFileThread::FileUnchanged() {
  int64_t size = -1, time = 0;
  return FileState(FUTask.GetPath(), size, time) && size == FStartSize && time == FStartTime &&
         size == FUTask.FileSize;
}

bool TUploadFileThread::CheckUploadResult() {
  TCounterScope check(ThreadCount().UploadFileCheckMD5);
  CheckGoing();
  {
    TLockGuard g(FUTask.cs, ltLockForWrite);
    FUTask.Status = dtsCheckingMD5;
  }
  if (!FileUnchanged()) {
    uploadResult = "file changed";
    return true;
  }
  if (FMd5.empty()) ComputeMd5();
  if (FMd5.empty()) throw TCalcMd5Exception(FUTask.GetPath());
  // The content check may end the task: it is done before the finish.
  WaitForCheckSha1();
  CheckGoing();
  // Once more right before the finish replaces the service's file: a change
  // made meanwhile (on the web, say) is not overwritten. One made in the
  // round trip to the finish is told by the history after it.
  const std::pair<int64_t, int64_t> mark = HistoryMark();
  CheckSiteUnchanged();
  IMyWeb web = CommonMyWeb();
  const int64_t fileId = FUTask.updateFileId > 0 ? FUTask.updateFileId : FUTask.UploadId;
  uploadResult = web->uploadFinishFile(fileId, FUTask.uploadUrl, FMd5);
  // Kept for a later run only when this one does not end the task (a done
  // task's row goes).
  if (FUTask.md5 != FMd5) {
    FUTask.md5 = FMd5;
    if (!uploadResult.empty()) Save(FUTask, processType, {dtpMD5});
  }
  if (uploadResult.empty()) {
    bool failed = false;
    auto item = web->getItemInfo(fileId, true, failed);
    if (failed) throw TUploadException(ErrorsText(&TErrorsTranslation::getItemInfo, "Unable to get item info"));
    if (!item) throw TUploadException(ErrorsText(&TErrorsTranslation::FileExists, "File not found"));
    if (item->GetIncomplete() || item->md5.empty() || !SameText(item->md5, FMd5)) {
      uploadResult = "md5 check failed";
    } else {
      FUTask.URL = item->downloadLink;
      BringBackVersionReplaced(mark, fileId);
    }
    return true;
  }
  CheckStopProcess(true);
  if (!Contains(uploadResult, "File part not transfered")) return true;
  int64_t start = 0, finish = 0;
  if (!GetSegmentFromMsg(uploadResult, start, finish)) return true;
  TLog::AddText("File: " + FUTask.name + "; TUploadFileThread (Segments): " + uploadResult);
  // A service that keeps missing a part sent again fails the task into the
  // normal retry instead of being asked to finish without end.
  constexpr int kMaxMissingRounds = 5;
  if (++FMissingRounds > kMaxMissingRounds) throw TUploadException("(uploadFinishFile) " + uploadResult);
  TSegment missing;
  missing.Start = start;
  missing.Finish = finish;
  missing.DTask_Id = FUTask.id;
  FMissing = {missing};
  uploadResult.clear();
  return false;
}

bool TUploadFileThread::GetSegmentFromMsg(const std::string& message, int64_t& start, int64_t& finish) {
  auto number = [&](const std::string& marker, int64_t& value) {
    const size_t at = message.find(marker);
    if (at == std::string::npos) return false;
    const size_t from = at + marker.size();
    const size_t blank = message.find(' ', from);
    if (blank == std::string::npos || blank == from) return false;
    value = 0;
    for (size_t i = from; i < blank; ++i) {
      const char c = message[i];
      if (c < '0' || c > '9' || value > (INT64_MAX - (c - '0')) / 10) return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  int64_t missing = 0;
  if (message.empty() || !number("at byte ", start) || !number("totalMissingBytes=", missing) || missing <= 0 ||
      start > INT64_MAX - missing) {
    if (!message.empty()) TLog::AddText("no range in: " + message, "TUploadFileThread.GetSegmentFromMsg");
    return false;
  }
  finish = start + missing - 1;
  return true;
}

namespace {

// The upload's work inside the file thread, which marks the task loaded or
// hands it the failure.
class TUploadTransfer : public IFileTransfer {
 public:
  void Run(TFileThread& thread) override {
    TUploadFileThread upload(thread.Task(), thread.ProcessType(), thread.SourceHandle());
    try {
      upload.Run();
    } catch (...) {
      FFreeAccount = upload.freeAccount;
      throw;
    }
  }
  bool ErrorFlag() const override { return FFreeAccount; }

 private:
  bool FFreeAccount = false;
};

}  // namespace

std::unique_ptr<IFileTransfer> MakeUploadTransfer(const TDownloadTask&, TProcessType) {
  return std::make_unique<TUploadTransfer>();
}
