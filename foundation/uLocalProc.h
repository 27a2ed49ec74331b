// TLocalProc: the library of local file procedures.
//
// File facts and digests: MD5 and SHA-1 of files, access tests, times, sizes,
// free space and a few numeric helpers. None of them changes a file.
//
// Threading: every procedure runs on the calling thread without locks of its
// own; they are called from the synchronisation and transfer threads. Waits
// for a busy file go through the stop check, so a stopping program ends them
// within one step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"

class TLocalProc {
 public:
  // ---- File facts and digests

  // The MD5 of the file as 32 lower-case hexadecimal digits; empty when the
  // file is missing, stays busy for maxAttempts tests (0: no limit), the
  // program stops, or a read fails. Never raises.
  static std::string GetFileMD5(const std::string& FileName, int maxAttempts);
  // The 20-byte SHA-1 of the file; empty as for GetFileMD5. Each failed
  // attempt posts a "file in use" notification to the main thread (it never
  // waits for the main thread).
  static std::vector<uint8_t> GetFileSha1(const std::string& FileName, int maxAttempts);
  // The MD5 of the text taken as single ASCII bytes (above 127 becomes "?"),
  // lower-case. Part-file and preview names are formed with it; not the same
  // as the UTF-8 text digest of TMyProc.
  static std::string GetStringMD5(const std::string& S);
  // Whether the file can be opened for reading now.
  static bool CanAccessFile(const std::string& APath);
  // Last modification time, local; 0 for a missing file or a folder.
  static TDateTime GetFileDateTime(const std::string& FileName);
  // Size in bytes; -1 for a folder or a missing entry.
  static int64_t GetFileSizeByName(const std::string& FileName);
  // Free bytes of the volume holding `Disk`; -1 when unknown.
  static int64_t GetFreeSpace(const std::string& Disk);
  static int64_t GetFreeRAM();
  static int64_t GetFreeSystemRAM() { return 1000000000; }
  static int64_t GetProcessMemSize() { return 0; }
  static int64_t Ceil64(double X);
  static int64_t Ceil64(long double X);
  static int64_t Ceil64(float X) { return Ceil64(static_cast<double>(X)); }

  // Where the busy-file notification of GetFileSha1 goes: (hint type, text),
  // run on the main thread. The interface installs it; without one the
  // notification is dropped.
  using THintSink = std::function<void(int hintType, const std::string& text)>;
  static void SetHintSink(THintSink sink);
  static constexpr int htInfo = 3;

  // Test hooks: replaces the access test of CanAccessFile (null restores it).
  static void TEST_SetAccessCheck(std::function<bool(const std::string&)> check);

  // The module's instance (fields kept for the procedures of the desktop side).
  std::string _OSDisplayString;
  bool _splitchecked = false;
  std::string NewFolderName;
};

// The module's single instance.
TLocalProc& LocalProc();

// "1"/"0"/any number, "True"/"False" in any case; otherwise the default.
bool StrToBoolEx(const std::string& text, bool Default);
