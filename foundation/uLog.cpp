/*
 * Takes log entries from many threads and lets one writer thread append them to a text file.
 * AddText and AddException build an entry and Enqueue it; Execute wakes, and DrainPass formats and
 * writes the entries through a buffer. FFileMutex guards the file and its buffer, FQueueMutex the
 * queue and its counters; code that needs both takes FFileMutex first. Entries wait in the queue
 * until SetLogFileName has opened a file. Methods that read, copy or trim the file close it first
 * and reopen it afterwards.
 */
#include "foundation/uLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/uExceptions.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "foundation/uRunState.h"
#include "texts/uTranslation.h"

namespace fs = std::filesystem;

namespace {

// Null before CreateGlobal and after FreeGlobal; AddText and AddException then queue nothing,
// while Log() throws.
std::atomic<TLog*> GLog{nullptr};
std::atomic<bool> GEcho{true};
std::mutex GStatMutex;
TLog::TThreadStatProvider GThreadStat;

constexpr double OneHourDays = 1.0 / 24;
constexpr uintmax_t MaxLogSize = 2 * 1024 * 1024;
constexpr size_t MaxKeptLines = 1000;

// Line and line end go out in a single call, so lines from different threads do not mix.
void Echo(const std::string& line) {
  if (!GEcho.load()) return;
  std::string out = line;
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// Opens a log file for appending without following a symbolic link, and only
// when it is a regular file of ours: the fall-back lives in the shared
// temporary folder where another user could plant a link.
int OpenLogFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  // Checks the opened descriptor, not the name, so the answer holds for the very file that will be
  // written even if the name is changed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// "errors.log" with ".tmp~1~" gives "errors.tmp~1~".
std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  // A dot in a folder name is no extension: "/a.b/log" gets the new ending appended.
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
  return name.substr(0, dot) + ext;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

TLog::TLog() = default;

// The order matters: the writer is told to stop and woken, then awaited while it writes the
// remaining entries, and only then is the file closed.
TLog::~TLog() {
  Terminate();
  {
    std::lock_guard<std::mutex> g(FQueueMutex);
    FQueueChanged.notify_all();
  }
  if (Started() && !Finished()) WaitFor();
  std::lock_guard<std::mutex> g(FFileMutex);
  CloseLocked();
}

void TLog::CreateGlobal() {
  if (GLog.load()) return;
  {
    // Unless a test installed its own: kinds with 10 or more live threads.
    std::lock_guard<std::mutex> g(GStatMutex);
    if (!GThreadStat)
      GThreadStat = [] {
        std::vector<std::pair<std::string, int>> lines;
        for (auto& stat : TMyProc::GetThreadStat(9)) lines.emplace_back(stat.ThreadName, stat.Count);
        return lines;
      };
  }
  auto* log = new TLog();
  GLog.store(log);
  log->Start();
}

void TLog::FreeGlobal() {
  // The pointer is taken away first, so threads that log from now on find no log while the
  // destructor empties the queue.
  TLog* log = GLog.exchange(nullptr);
  delete log;
}

bool TLog::Exists() { return GLog.load() != nullptr; }

TLog& Log() {
  TLog* log = GLog.load();
  if (!log) throw TExitException();
  return *log;
}

void TLog::TEST_SetEcho(bool echo) { GEcho.store(echo); }

void TLog::SetThreadStatProvider(TThreadStatProvider provider) {
  std::lock_guard<std::mutex> g(GStatMutex);
  GThreadStat = std::move(provider);
}

// Counts characters, not bytes, and a shortened text is up to three longer than maxLen because of
// the dots. Line ends and "|" become blanks, since an entry is one line with "|||" between its
// fields: "a|b" gives "a b".
std::string TLog::CheckStrLength(const std::string& s, size_t maxLen) {
  if (s.empty()) return s;
  std::string out = Utf8Length(s) > maxLen ? Utf8Left(s, maxLen) + "..." : s;
  for (char& c : out) {
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == '|') c = ' ';
  }
  return out;
}

std::string TLog::FormatLine(const RLogItem& item, const TFormatSettings& fs) {
  std::string line;
  // The mark stands before the date, so Clear has to skip it when it parses the line.
  if (!item.sendToServer) line += '!';
  line += DateTimeToStr(item.time, fs);
  line += "|||[c]|||";
  line += item.methodName;
  line += "|||";
  line += item.exceptionType;
  line += "|||";
  line += item.exceptionText;
  line += "|||";
  line += item.AddOn;
  return line;
}

void TLog::Enqueue(std::unique_ptr<RLogItem> item) {
  bool wake;
  {
    std::lock_guard<std::mutex> g(FQueueMutex);
    // The writer drains the whole queue once woken: only the first entry of
    // a burst needs to wake it.
    wake = !FSignalled;
    FQueue.push_back(std::move(item));
    // FQueued counts entries accepted and FDone entries dealt with; WaitWritten compares the two.
    ++FQueued;
    FSignalled = true;
  }
  if (wake) FQueueChanged.notify_all();
}

void TLog::AddText(const std::string& text, const std::string& methodName, bool sendToServer) {
  TLog* log = GLog.load();
  if (!log) return;
  Echo(methodName == "<no>" ? text : methodName + ": " + text);
  TRunState* desktop = RunStateOrNull();
  if (!desktop) return;
  auto item = std::make_unique<RLogItem>();
  item->time = Now();
  item->methodName = CheckStrLength(methodName);
  item->exceptionType = "<no>";
  item->exceptionText = "<no>";
  item->AddOn = CheckStrLength(text);
  if (desktop->stopProcess.load()) item->AddOn = "OnExit > " + item->AddOn;
  item->sendToServer = sendToServer;
  log->Enqueue(std::move(item));
}

void TLog::AddException(const std::string& methodName, const std::exception* e,
                        const std::string& addOn, bool sendToServer) {
  try {
    const Exception* ex = e ? dynamic_cast<const Exception*>(e) : nullptr;
    if (e) {
      Echo(ExceptionClassName(*e) + "||" + e->what() + "[" + (ex ? ex->StackText() : "") + "]||" +
           methodName);
    } else {
      Echo(methodName + "||" + addOn);
    }
    TLog* log = GLog.load();
    // Silent exceptions have been echoed above but do not reach the file.
    if ((e && IsSilentException(*e)) || !log) return;

    const bool stopping = CheckStopProcess(false, true);
    auto item = std::make_unique<RLogItem>();
    item->AddOn = CheckStrLength(addOn);
    if (stopping) item->AddOn = "OnExit > " + item->AddOn;
    item->time = Now();
    item->methodName = CheckStrLength(methodName);
    if (e) {
      // While the program is stopping, the entry carries this type whatever was thrown; the text
      // still comes from the real exception.
      item->exceptionType = stopping ? "TExitException" : ExceptionClassName(*e);
      item->exceptionText = CheckStrLength(e->what());
      auto* withAddon = dynamic_cast<const TMyExceptionWithAddon*>(e);
      if (withAddon && !withAddon->Addon.empty())
        item->exceptionText = CheckStrLength(withAddon->Addon);
      if (dynamic_cast<const EExternal*>(e))
        item->exceptionText += " [" + (ex ? ex->StackText() : std::string()) + "]";
      if (dynamic_cast<const EThread*>(e)) {
        // The provider is copied under the lock and called outside it. The statistics are queued
        // as entries of their own ahead of the exception's entry.
        TThreadStatProvider stat;
        {
          std::lock_guard<std::mutex> g(GStatMutex);
          stat = GThreadStat;
        }
        auto lines = stat ? stat() : std::vector<std::pair<std::string, int>>();
        if (!lines.empty()) {
          AddText("Threads with many Instance:", "", true);
          for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            AddText(it->first + " " + std::to_string(it->second), "", true);
        }
      }
    } else {
      item->exceptionType = "<no>";
      item->exceptionText = "<no>";
    }
    item->sendToServer = sendToServer;
    if (!RunStateOrNull()) return;
    log->Enqueue(std::move(item));
  } catch (...) {
    // The log never raises to its callers.
  }
}

// May be called only inside a catch block: it rethrows the current exception to learn its type,
// and without one the program would terminate.
void TLog::AddCurrentException(const std::string& methodName, const std::string& addOn,
                               bool sendToServer) {
  try {
    throw;
  } catch (const std::exception& e) {
    AddException(methodName, &e, addOn, sendToServer);
  } catch (...) {
    Exception unknown("Unknown exception");
    AddException(methodName, &unknown, addOn, sendToServer);
  }
}

// ---- file handling ---------------------------------------------------------

void TLog::CloseLocked() {
  if (FFd >= 0) {
    FlushLocked();
    ::close(FFd);
    FFd = -1;
  }
  FBuffer.clear();
}

// Needs FFileMutex held, like the other methods named Locked. Partial writes continue where they
// stopped. The buffer is emptied in any case, so a failing disk cannot make it grow.
void TLog::FlushLocked() {
  size_t off = 0;
  while (FFd >= 0 && off < FBuffer.size()) {
    ssize_t n = ::write(FFd, FBuffer.data() + off, FBuffer.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a failed write loses the lines
    off += static_cast<size_t>(n);
  }
  FBuffer.clear();
}

void TLog::WriteLocked(const std::string& line) {
  if (FFd < 0) return;
  FBuffer += line;
  FBuffer += '\n';
  // Limits the memory used during a long burst; DrainPass flushes anyway once the queue is empty.
  if (FBuffer.size() > 64 * 1024) FlushLocked();
}

// Tries the given name, then the temporary folder. If both fail, FFd stays -1 and WriteLocked
// drops the lines without an error.
void TLog::OpenLocked(const std::string& fileName) {
  if (FFd >= 0) CloseLocked();
  auto tryOpen = [](const std::string& name) {
    std::error_code ec;
    fs::path dir = fs::path(name).parent_path();
    if (!dir.empty() && !fs::exists(dir, ec)) {
      fs::create_directories(dir, ec);
      if (ec) return -1;
      // Only a folder created here is restricted to its owner; an existing one keeps its
      // permissions.
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return OpenLogFile(name);
  };
  int fd = tryOpen(fileName);
  if (fd >= 0) {
    // FLogFileName is empty only until the first successful open, so old session copies are
    // deleted once and those of this run survive each reopening.
    if (FLogFileName.empty()) DeleteTmpLogFiles(fileName);
    FLogFileName = fileName;
    FFd = fd;
    return;
  }
  std::string fallback = (fs::temp_directory_path() / "brelvo.log").string();
  if (fallback != fileName) {
    fd = tryOpen(fallback);
    if (fd >= 0) {
      if (FLogFileName.empty()) DeleteTmpLogFiles(fallback);
      FLogFileName = fallback;
      FFd = fd;
    }
  }
}

void TLog::SetLogFileName(const std::string& fileName) {
  std::lock_guard<std::mutex> g(FFileMutex);
  OpenLocked(fileName);
  std::lock_guard<std::mutex> q(FQueueMutex);
  FSignalled = true;  // entries queued before a name was set can go now
  FQueueChanged.notify_all();
}

std::string TLog::LogFileName() const {
  std::lock_guard<std::mutex> g(FFileMutex);
  return FLogFileName;
}

void TLog::DeleteTmpLogFiles(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  size_t slash = fileName.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  // For "errors.log" the prefix is "errors.tmp~", which matches the copies SendSession makes, such
  // as "errors.tmp~3~".
  std::string prefix = fs::path(fileName.substr(0, dot + 1) + "tmp~").filename().string();
  std::error_code ec;
  fs::path dir = fs::path(fileName).parent_path();
  if (dir.empty()) dir = ".";
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    if (it->path().filename().string().rfind(prefix, 0) == 0) fs::remove(it->path(), e2);
  }
}

// Takes FFileMutex itself, so it must not be called with that lock held.
void TLog::SendSession() {
  std::lock_guard<std::mutex> g(FFileMutex);
  if (FLogFileName.empty()) return;
  const std::string name = FLogFileName;
  try {
    std::string copy;
    for (int n = 1;; ++n) {
      copy = ChangeFileExt(name, ".tmp~" + std::to_string(n) + "~");
      std::error_code ec;
      // Looks at the name without following it, so a link that points nowhere counts as taken.
      if (!fs::exists(fs::symlink_status(copy, ec))) break;
    }
    // Closing writes out the buffer, so the copy holds all lines written so far.
    CloseLocked();
    std::error_code ec;
    fs::copy_file(name, copy, fs::copy_options::overwrite_existing, ec);
    // The copy is not sent anywhere; the next start deletes it.
  } catch (...) {
  }
  OpenLocked(name);
}

// Without the date check the whole file is deleted; with it, lines two or more days old are
// dropped.
void TLog::Clear(bool toCheckLogDate) {
  std::lock_guard<std::mutex> g(FFileMutex);
  if (FLogFileName.empty()) return;
  const std::string name = FLogFileName;
  try {
    CloseLocked();
    std::error_code ec;
    if (!toCheckLogDate) {
      fs::remove(name, ec);
    } else if (TRunState* desktop = RunStateOrNull(); desktop && !desktop->stopProcess.load()) {
      const TFormatSettings fsettings = desktop->FormatSettings;
      const TDateTime today = Date();
      // A line without a separator belongs to the entry above it and shares its date. Before the
      // first dated line the present time applies, so such lines are not dropped as old.
      TDateTime current = Now();
      std::deque<std::string> kept;
      bool first = true;
      bool unchanged = false;
      for (auto& line : ReadLines(name)) {
        size_t sep = line.find("|||");
        if (sep != std::string::npos) {
          size_t start = !line.empty() && line[0] == '!' ? 1 : 0;
          TDateTime d;
          if (!TryStrToDateTime(line.substr(start, sep - start), d, fsettings)) {
            first = false;
            continue;
          }
          current = d;
        }
        if (DaysBetween(current, today) >= 2) {
          first = false;
          continue;
        }
        // Entries are appended in time order, so when the first line is recent enough the rest is
        // too, and the file stays as it is.
        if (first) {
          unchanged = true;
          break;
        }
        kept.push_back(std::move(line));
        if (kept.size() > MaxKeptLines) kept.pop_front();
      }
      if (!unchanged && kept.size() >= 2) {
        // Writing a second file and renaming it over the log means that a failure midway leaves
        // the old log intact.
        std::string tmp = name + ".trim~";
        {
          std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
          for (auto& l : kept) out << l << '\n';
        }
        fs::rename(tmp, name, ec);
        if (ec) fs::remove(tmp, ec);
      }
      if (fs::exists(name, ec) && fs::file_size(name, ec) > MaxLogSize) fs::remove(name, ec);
    }
  } catch (...) {
  }
  OpenLocked(name);
}

std::vector<std::string> TLog::GetLog() {
  std::lock_guard<std::mutex> g(FFileMutex);
  std::vector<std::string> lines;
  if (FLogFileName.empty()) return lines;
  const std::string name = FLogFileName;
  try {
    CloseLocked();
    lines = ReadLines(name);
  } catch (const std::exception& e) {
    lines.clear();
    // Can be called with FFileMutex held, because logging an exception takes only the queue's
    // lock.
    AddException("TLog.GetLog", &e);
  }
  OpenLocked(name);
  return lines;
}

// ---- writer thread ---------------------------------------------------------

void TLog::DrainPass(int& flaggedCount, TDateTime& lastTrigger, bool final) {
  for (;;) {
    std::unique_ptr<RLogItem> item;
    {
      std::lock_guard<std::mutex> f(FFileMutex);
      {
        std::lock_guard<std::mutex> q(FQueueMutex);
        if (FLogFileName.empty() || FQueue.empty()) return;
        item = std::move(FQueue.front());
        FQueue.pop_front();
      }
      TRunState* desktop = RunStateOrNull();
      if (!desktop) {
        Terminate();
        std::lock_guard<std::mutex> q(FQueueMutex);
        ++FDone;
        FQueueChanged.notify_all();
        return;
      }
      if (item->sendToServer) ++flaggedCount;
      WriteLocked(FormatLine(*item, desktop->FormatSettings));
      bool empty;
      {
        std::lock_guard<std::mutex> q(FQueueMutex);
        empty = FQueue.empty();
      }
      // No wake-up is needed here: while entries remain, the counters cannot be equal.
      if (!empty) {
        std::lock_guard<std::mutex> q(FQueueMutex);
        ++FDone;
        continue;
      }
      FlushLocked();
    }
    // The queue ran empty: time for a session copy? The last entry counts as
    // done only afterwards, so a waiter sees the copy too.
    if (!final && (flaggedCount > 100 || Now() - lastTrigger > OneHourDays)) {
      flaggedCount = 0;
      // Reset before AddText queues its own entry, so that entry, written on the next turn, does
      // not trigger another copy.
      lastTrigger = Now();
      SendSession();
      AddText(Translation()->Common.logSendStart, "<no>", false);
    }
    std::lock_guard<std::mutex> q(FQueueMutex);
    ++FDone;
    FQueueChanged.notify_all();
  }
}

void TLog::Execute() {
  NameThreadForDebugging("Log writer");
  int flaggedCount = 0;
  TDateTime lastTrigger = Now();
  try {
    while (!Terminated()) {
      bool signalled;
      {
        std::unique_lock<std::mutex> q(FQueueMutex);
        FQueueChanged.wait_for(q, std::chrono::milliseconds(100),
                               [&] { return FSignalled || Terminated(); });
        signalled = FSignalled;
        // Cleared before draining, so an entry that arrives during the drain sets it again and is
        // not missed.
        FSignalled = false;
      }
      if (Terminated()) break;
      if (!signalled && !(Now() - lastTrigger > OneHourDays)) continue;
      DrainPass(flaggedCount, lastTrigger, false);
    }
    // Write what is still queued, so the last lines of a run are kept.
    DrainPass(flaggedCount, lastTrigger, true);
    std::lock_guard<std::mutex> f(FFileMutex);
    FlushLocked();
  } catch (...) {
  }
  std::lock_guard<std::mutex> q(FQueueMutex);
  FQueueChanged.notify_all();
}

// False means the time ran out. True is also returned when the writer thread has ended, so it does
// not by itself prove that each line reached the file.
bool TLog::WaitWritten(int timeoutMs) {
  std::unique_lock<std::mutex> q(FQueueMutex);
  return FQueueChanged.wait_for(q, std::chrono::milliseconds(timeoutMs),
                                [&] { return FDone == FQueued || Finished(); });
}
