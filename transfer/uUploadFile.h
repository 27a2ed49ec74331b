// TUploadFileThread: the upload of the contents of one local file for one
// transfer task (action staUpload). It checks the task and the account,
// takes an upload slot (announced in batches of waiting uploads and stored,
// so that a restart reuses the stored answer), works out which byte ranges
// the service still misses, cuts them into segments and sends them
// (TUploadSegmentThread), finishes the upload with the file's MD5, re-sends
// what the service reports missing, and leaves the task ready to be marked
// loaded.
//
// A file that changed while it was sent (its size or modification time at
// the end differ from the start) is sent again from its start on a new
// upload slot: the service ends an upload only with the MD5 of what it
// received, so mixed contents never become the file.
//
// Small files do not pay for threads: a file of one segment is sent on the
// calling thread; larger ones run at most SCount segment threads at once.
//
// Threading: Run runs on the task's file thread. The segment threads read
// the fields below that are marked shared; the task's progress counters are
// changed atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "foundation/uDateTime.h"
#include "records/uDownloadTask.h"
#include "records/uMyObjects.h"

// A local edit whose upload would replace a file the service no longer holds
// as it was when both sides last agreed: someone else changed it meanwhile.
// Carries the service's file; the sync task keeps both versions.
class TSiteChangedException : public TUploadException {
 public:
  TSiteChangedException(std::string md5, int64_t size, TDateTime date)
      : TUploadException("Changed on the service meanwhile"), Md5(std::move(md5)), Size(size), Date(date) {}
  const char* ClassName() const noexcept override { return "TSiteChangedException"; }
  std::string Md5;
  int64_t Size = 0;
  TDateTime Date{};
};

// A new version of a file the service no longer holds (deleted meanwhile):
// the sync task keeps the local file and sends it as a new one.
class TSiteGoneException : public TUploadException {
 public:
  TSiteGoneException() : TUploadException("Deleted on the service meanwhile") {}
  const char* ClassName() const noexcept override { return "TSiteGoneException"; }
};

class TUploadFileThread {
 public:
  TUploadFileThread(TDownloadTask& task, TProcessType processType, intptr_t sourceHandle);
  ~TUploadFileThread();
  TUploadFileThread(const TUploadFileThread&) = delete;
  TUploadFileThread& operator=(const TUploadFileThread&) = delete;

  // Uploads the file. Returns when the service holds the file (the task's
  // URL, LoadSize and TimeFinish set; the caller marks it loaded); raises TEmptyException when the task was
  // stopped, and the failure otherwise (the caller hands it to the task).
  void Run();

  // ---- shared with the segment threads
  TDownloadTask& GetUTask();  // stop check, then the task
  TDownloadTask& Task() { return FUTask; }
  const TProcessType processType;
  const intptr_t sourceHandle;
  std::atomic<int32_t> SegmentsBusy{0};
  // Bytes moved for the task's progress (LoadSize and SizeNow together).
  void AddProgress(int64_t bytes);
  // A segment's failure that ends the upload: the first one is kept and
  // raised by Run once the segments have ended.
  void SegmentFailed(std::exception_ptr e);
  bool Failed() const { return FFailed.load(); }
  // A transfer slot of the process around each post (none for other
  // process types); TakeSlot raises the silent exception on a stop.
  void TakeSlot();
  void ReleaseSlot();

  // ---- steps, public for tests
  // One range [start, finish] from a finishing reply ("at byte " N " " and
  // "totalMissingBytes=" M " "); false when the reply holds none.
  static bool GetSegmentFromMsg(const std::string& message, int64_t& start, int64_t& finish);
  // The segment plan for a file size: SCount and the segment size, never
  // more than about 1000 segments.
  static void InitSegmentParams(int64_t fileSize, int32_t& count, int64_t& segmentSize);
  // The ranges still missing: the gaps between the service's received
  // ranges and the tail; the received bytes are counted into LoadSize.
  static std::vector<TSegment> MissingRanges(TDownloadTask& task, const TMyList<TSegment>* received);

  bool newFile = false;
  // The last Run ran out of space on a free account (the window was told).
  bool freeAccount = false;
  std::string uploadResult;
  int64_t segmentSize = 5242880;
  int32_t SCount = 0;

 private:
  void RunUpload();
  void CheckFileSizeOf();
  void CheckErrorText();
  void ResetUTask();
  // Drops a new file's session id (under the task's lock).
  void ForgetSession();
  void CheckMaxFileSize();
  // True when the service holds the file already.
  bool CheckResumeUpload();
  // A new file's session is over and the service holds the file it made.
  bool SessionMadeFile();
  // A new version of a synchronised file: raises TSiteChangedException when
  // the service's file is no longer the one last synced.
  void CheckSiteUnchanged();
  // The change history's top-level folder of a new version of a
  // synchronised file and its last record now; {0, -1} when there is none.
  std::pair<int64_t, int64_t> HistoryMark();
  // The finish replaced a version written elsewhere since the mark: that
  // version is put back on the service and this one raises
  // TSiteChangedException, so that it is kept beside it as a conflicted copy.
  void BringBackVersionReplaced(std::pair<int64_t, int64_t> mark, int64_t fileId);
  // The service's file that a new version replaces; raises
  // TSiteGoneException when the service no longer holds it.
  std::unique_ptr<TMyItem> ServiceFileOrGone();
  // After a refused start of a new version: raises TSiteGoneException when
  // the service no longer holds the file, another failure otherwise.
  [[noreturn]] void CheckSiteHoldsFile();
  void GetUploadInfo();
  // The task's upload slot, asked for in a batch with the next waiting
  // tasks unless a batch in flight holds it already; null when the answer
  // has none for it.
  std::unique_ptr<TFileUploadInfo> TakeSlotFromBatch();
  // A slot answer no task will take: its session is cancelled through the
  // queue and the stored answer dropped.
  void WithdrawSlot(TFileUploadInfo& info);
  // One batch request, its answers stored; false when it failed (logged).
  bool RequestSlots(const std::vector<TFileUploadParam>& params);
  void WaitForWork();
  void RunSegments();
  // True ends the loop of Run.
  bool CheckUploadResult();
  // Whether the file is still the one whose sending began.
  bool FileUnchanged();
  // Gives the upload slot back on the service and starts over.
  void Restart();
  void ComputeMd5();
  // Starts the content check of a file above 5 MiB beside the upload.
  void StartCheckSha1();
  void WaitForCheckSha1();
  // The task stopped, or was ended by the content check.
  bool Ended() const;
  // Raises the silent exception when Ended.
  void CheckGoing() const;

  TDownloadTask& FUTask;
  std::vector<TSegment> FMissing;
  // Finishes answered with a missing part in this round.
  int FMissingRounds = 0;
  std::atomic<bool> FFailed{false};
  std::exception_ptr FFailure;
  int64_t FStartSize = -1;
  int64_t FStartTime = 0;  // modification time in nanoseconds
  std::string FMd5;
  int32_t FBudget = 0;
  // The getting-data status was set in memory over a stored loading one.
  bool FStatusShownOnly = false;
  bool FNameToSave = false;  // updateFileName filled here, not yet written  // segments reserved in the upload TLoadOptMan
};

class IFileTransfer;

// The upload of a file task for the file thread (IFileTransfer).
std::unique_ptr<IFileTransfer> MakeUploadTransfer(const TDownloadTask& task, TProcessType processType);
