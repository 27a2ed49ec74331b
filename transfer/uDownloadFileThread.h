// TFileDownload: the download of one file for one transfer task, the work
// its file thread does. It settles the address and size of the file (the
// service's item, or a HEAD request for a link), checks the destination and
// the local space, fetches the missing byte ranges on segment threads
// (transfer/uDownloadSegmentThread.h), checks size and MD5, and puts the
// file in place.
//
// Files: one temporary file per download, "<MD5 of the destination
// path>.qvz" in the hidden folder ".qvz" of the active synchronised folder
// (else of the private temporary folder), given the file's full size at the
// start. Every segment writes its bytes at their own offset into it, so no
// join copies them. What has arrived is recorded as finished-segment rows
// of the task (ranges whose bytes are in the file), so a download that was
// stopped, failed or killed resumes with only the ranges no row covers. The
// file is the resume state: when it is missing or of another size, the rows
// are dropped and everything is fetched again.
//
// The destination changes in one step only: the temporary file is renamed
// into place (after the path was checked to stay inside the synchronised
// folder). A local file there that changed since the download was planned,
// or that synchronisation never saw, is kept as a conflicted copy, never
// overwritten.
//
// Threading: Run belongs to the file thread; the segment threads reach the
// members marked for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uExceptions.h"
#include "platform/PartFile.h"
#include "records/uDownloadTask.h"
#include "transfer/uFileThread.h"

class TSyncTask;
class TSyncFolder;
class TDownloadSegmentThread;

enum TDownloadTaskResponse : uint8_t { dtrOK = 0, dtrNoPartitialContent = 1, dtrWrongFile = 2 };

// What a download needs of the transfer process that runs it; an empty
// function: nothing to do.
struct TDownloadEnv {
  // A transfer slot around each segment request; TakeSlot may raise the
  // silent exit exception when the program stops while it waits.
  std::function<void()> TakeSlot;
  std::function<void()> ReleaseSlot;
  // Segment requests in transfer, among which the bandwidth limit is shared.
  std::function<int32_t()> SegmentsInLoad;
  // Bytes received, for the process's speed.
  std::function<void(int64_t)> CountLoaded;
  // The share of the file in place (bytes in place, file size), told while
  // it comes (the program update's progress window).
  std::function<void(int64_t, int64_t)> Progress;
};

// A sync download whose file was moved or deleted here, the change still
// waiting in the event queue: put back at its old place, the file would be
// one nobody sends. The run is tried again once the change is applied (the
// task then names the file's new place); no failure of the item.
BRELVO_DECLARE_EXCEPTION(TLocalChangeWaitsException, TDownloadException);

// A sync download that found on the service a newer version than its task
// knows: the version's record, once applied, plans its download; until then
// it is tried again, no failure of the item.
BRELVO_DECLARE_EXCEPTION(TSiteVersionAheadException, TDownloadException);

// A sync download whose place here a folder took: the folder's addition sets
// the service's file aside, or the web moves or renames it; tried again later.
BRELVO_DECLARE_EXCEPTION(TFolderInFilesPlaceException, TDownloadException);

// Tests only: called by a sync download, holding the folder's queue-thread
// lock, with the path of a file not there yet, before it looks for a change
// here that it waits for and renames its file into place (an empty function:
// none). It may be called again for one file.
void TEST_SetPlacingHook(std::function<void(const std::string&)> hook);
// Tests only: called by a sync download putting its file in place of the
// file there, with that path, right before the two are exchanged
// (`exchanged` false) and right after, before the file taken out is looked
// at once more (true). An empty function: none.
void TEST_SetExchangeHook(std::function<void(const std::string& dest, bool exchanged)> hook);

// The env of a download run by a process of the type: the slots and the
// segment count of the sync process's download side (ptSync) or of the
// download process (ptDownload, ptUpdate; only ptDownload is throttled),
// and the sync process's downloaded bytes. Empty where no process is.
TDownloadEnv DownloadEnvOf(TProcessType processType);

// The work of a download task's file thread: a TFileDownload with the env
// of its process. Installed, with the upload's, by the transfer engine.
std::unique_ptr<IFileTransfer> MakeDownloadTransfer(const TDownloadTask& task, TProcessType processType);

// Network time-outs of the segment requests (tests shorten them).
struct TDownloadTimeouts {
  int ReadMs = 5000;
  int ProxyReadMs = 30000;
  int ConnectMs = 60000;
};
TDownloadTimeouts& DownloadTimeouts();

// Bytes Start..Finish, both included.
struct TByteRange {
  int64_t Start = 0;
  int64_t Finish = 0;
  int64_t Length() const { return Finish - Start + 1; }
  bool operator==(const TByteRange&) const = default;
};
// The ranges of a file of `size` bytes that `done` leaves out, in order;
// `done` may overlap and be in any order, and ranges reaching outside the
// file count only for their part inside it.
std::vector<TByteRange> MissingRanges(std::vector<TByteRange> done, int64_t size);
// Cuts each range into pieces of `segmentSize` bytes (the last of each
// range shorter); a size of 0 or below keeps each range whole.
std::vector<TByteRange> CutRanges(const std::vector<TByteRange>& ranges, int64_t segmentSize);

// The name of the part file that runs of a download into `destination`
// write and find again.
std::string PartFileName(const std::string& destination);

class TFileDownload {
 public:
  TFileDownload(TDownloadTask& task, TProcessType processType, TDownloadEnv env = {});
  ~TFileDownload();
  TFileDownload(const TFileDownload&) = delete;
  TFileDownload& operator=(const TFileDownload&) = delete;

  // Downloads the file. Raises on failure and the silent exception when the
  // task was stopped or the program stops; the task's status is the
  // caller's (the file thread finishes or fails the task).
  void Run();

  // ---- For the segment threads
  TDownloadTask& Task() { return FTask; }
  TProcessType ProcessType() const { return FProcessType; }
  int32_t SegmentCount() const { return FSegmentCount; }
  const std::string& Cookies() const { return FCookies; }
  platform::TPartFile& PartFile() { return FPart; }
  // Whole-file mode: a server that answered a range with the whole file is
  // asked for the whole file, from its first byte.
  bool WholeFile() const { return FWholeFile; }
  // A single piece that is the whole file: its end is not recorded (the
  // file is put in place right after).
  bool SinglePiece() const { return FSinglePiece; }
  std::atomic<int> ResponseResult{dtrOK};
  // Records bytes [start, finish] as in the temporary file.
  void RecordDone(int64_t start, int64_t finish);
  // Progress of the task: bytes received (negative: taken back).
  void AddProgress(int64_t bytes);
  // A segment failed for good: the others stop and Run raises `error`.
  void SegmentFailed(std::exception_ptr error);
  // A segment thread ended (the file thread looks again).
  void SegmentEnded();
  bool Failed() const { return FFailed.load(); }
  const TDownloadEnv& Env() const { return FEnv; }
  // Tells Env().Progress how much of the file is in place.
  void ReportProgress();
  // The address of the segment requests.
  std::string SegmentURL() const;

  // ---- Figures of the last Run, for tests and benchmarks
  int32_t SegmentsStarted() const { return FSegmentsStarted; }
  const std::string& PartPath() const { return FPartPath; }

 private:
  void RequestItemInfo();
  void RequestHead();
  void CheckSizeLimit();
  void CheckDestinationDirectory();
  void CheckIfSuchFileExists();
  void CheckLocalFreeSpace();
  void InitSegmentParams();
  // Opens the temporary file; the finished ranges that still hold.
  std::vector<TByteRange> OpenPartFile();
  // Fetches the ranges; false when a whole-file pass must follow.
  void RunSegments(const std::vector<TByteRange>& missing);
  void WaitForWork();
  void HashWhatArrived();
  void CheckResult();
  void PlaceFile();
  void DeleteSegmentRows();
  std::string DestinationPath() const;
  // Copies: the web's renames and moves replace these under the task's lock.
  std::string TaskDirectory() const;
  std::string TaskName() const;

  TDownloadTask& FTask;
  const TProcessType FProcessType;
  const TDownloadEnv FEnv;
  int32_t FSegmentCount = 1;
  int64_t FSegmentSize = 0;
  std::string FCookies;
  platform::TPartFile FPart;
  std::string FPartPath;
  bool FWholeFile = false;
  // Finished-segment rows exist for the task (from a former run or this one).
  bool FRowsWritten = false;
  // The part file is this run's until the file is placed: left without rows
  // it holds nothing to resume from and goes with the run.
  bool FPartOwned = false;
  // This run fetched the whole file in one piece, nothing recorded.
  bool FAllWritten = false;
  bool FSinglePiece = false;
  int32_t FSegmentsStarted = 0;
  // The destination as it was when the download was planned.
  platform::TFileStamp FPlannedStamp;
  std::string FPlannedPath;
  std::unique_ptr<TSyncTask> FSTask;                 // ptSync
  std::shared_ptr<TSyncFolder> FSFolder;             // ptSync

  // Progress and the MD5 computed while the bytes arrive (ptSync).
  std::atomic<int64_t> FReceived{0};
  struct THashPiece {
    TByteRange Range;
    int32_t Segment = -1;  // its thread in FSegments; -1: all of it is there
  };
  std::vector<THashPiece> FHashPieces;
  int64_t FHashed = 0;
  bool FHashing = false;
  std::unique_ptr<struct TFileDownloadHash> FHash;
  std::string FMD5;
  std::string FServiceMd5;  // of the version the service held as this run began (lower case)

  std::mutex FLock;
  std::condition_variable FChanged;
  std::exception_ptr FError;      // guarded by FLock
  std::atomic<bool> FFailed{false};
  std::vector<std::unique_ptr<TDownloadSegmentThread>> FSegments;
  // Bytes in place of each piece whose thread has ended and been joined.
  std::vector<int64_t> FPieceWritten;

  friend class TDownloadSegmentThread;
};
