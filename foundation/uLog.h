// The log writer and "errors.log".
//
// Any thread hands over a text line or a caught exception; the call echoes on
// the standard output, queues the entry and returns: callers never wait for
// disk. One writer thread writes the lines, flushing when the queue has run
// empty. Line form:
//   [!]dd.MM.yyyy h:mm:ss|||[c]|||method|||class|||text|||add-on
// "!" marks lines without the send flag; every text is cut to 500
// characters and cleaned of "|", NUL, TAB, CR and LF.
//
// Never log a password or a session secret: callers that log request texts
// or command lines mask the secrets first.
//
// Threading: the static Add* functions and the accessor are safe from any
// thread. SetLogFileName, Clear, GetLog and SendSession may be called from any
// thread; they serialise with the writer on the file lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/uDateTime.h"
#include "platform/Thread.h"

class TLog : public platform::TThread {
 public:
  struct RLogItem {
    TDateTime time;
    std::string methodName;
    std::string exceptionType;
    std::string exceptionText;
    std::string AddOn;
    bool sendToServer = false;
  };

  // Module start and termination: creates the global log and starts its
  // writer; terminates the writer (writing what is still queued) and frees it.
  static void CreateGlobal();
  static void FreeGlobal();
  static bool Exists();

  static void AddText(const std::string& text, const std::string& methodName = "<no>",
                      bool sendToServer = false);
  // e may be null (then addOn is the text of the line).
  static void AddException(const std::string& methodName, const std::exception* e,
                           const std::string& addOn = "", bool sendToServer = true);
  // Inside a catch block: logs the exception being handled, whatever its type.
  static void AddCurrentException(const std::string& methodName, const std::string& addOn = "",
                                  bool sendToServer = true);
  static void AddDbgText(const std::string&, const std::string&) {}

  void SetLogFileName(const std::string& fileName);
  std::string LogFileName() const;
  // Trims the file by date and size (true) or starts it anew (false).
  void Clear(bool toCheckLogDate);
  // The lines of the whole file.
  std::vector<std::string> GetLog();
  // Copies the file aside as "<name>.tmp~N~" for a session report.
  void SendSession();

  // Cut to MaxLen characters plus "...", then "|", NUL, TAB, LF, CR -> blank.
  static std::string CheckStrLength(const std::string& s, size_t maxLen = 500);
  // The line of an entry in the given formats.
  static std::string FormatLine(const RLogItem& item, const TFormatSettings& fs);

  // Statistics of thread kinds with many live instances, printed when a
  // thread cannot be created: (counter name, count) pairs.
  using TThreadStatProvider = std::function<std::vector<std::pair<std::string, int>>()>;
  static void SetThreadStatProvider(TThreadStatProvider provider);

  // Waits until every queued entry is written and flushed; false on time-out.
  bool WaitWritten(int timeoutMs);

  // Test hooks.
  bool TEST_WaitIdle(int timeoutMs = 5000) { return WaitWritten(timeoutMs); }
  static void TEST_SetEcho(bool echo);

  ~TLog() override;

 protected:
  void Execute() override;

 private:
  TLog();
  void Enqueue(std::unique_ptr<RLogItem> item);
  // REQUIRES: FFileMutex held.
  void OpenLocked(const std::string& fileName);
  void CloseLocked();
  void FlushLocked();
  void WriteLocked(const std::string& line);
  void DeleteTmpLogFiles(const std::string& fileName);
  void DrainPass(int& flaggedCount, TDateTime& lastTrigger, bool final);

  // Queue state, held only for short moments.
  mutable std::mutex FQueueMutex;
  std::condition_variable FQueueChanged;
  std::deque<std::unique_ptr<RLogItem>> FQueue;
  bool FSignalled = false;
  uint64_t FQueued = 0;
  uint64_t FDone = 0;

  // File state, guarded by FFileMutex (the writer holds it while writing).
  mutable std::mutex FFileMutex;
  std::string FLogFileName;
  int FFd = -1;
  std::string FBuffer;
};

// The global log; raises TExitException when there is none.
TLog& Log();
