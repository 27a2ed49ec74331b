// TUpdate: the pending program update, held by the application state
// (Desktop().Update) and kept across runs in "sync.ini" (TUpdateParams).
//
// This is the record part: the check and download threads join it later.
//
// Threading: written on the main thread, by the end handlers of the update
// threads and by the transfer of the archive at its status changes; each
// change is followed by TUpdateParams::Save, which serialises the file.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/uTypes.h"

// Stored in "sync.ini" as its number; the values may never change.
enum TUpdateStatus : int32_t {
  usNone = 0,
  usAvailable = 1,
  usDownloading = 2,
  usDownloaded = 3,
  usUpdated = 4
};

class TUpdate {
 public:
  bool oldUpdate = false;     // offered as a link to the web site only
  int64_t id = 0;             // the archive's transfer task; 0 for none
  TUpdateStatus Status = usNone;
  std::string directory;      // folder that holds the downloaded archive
  std::string name;           // the archive's file name
  std::string link;           // web page of the update
  bool showMessage = true;
  bool criticalUpdate = false;
  TProgramVersion Version{};  // version of the pending update

  // What the service announced for the archive. The archive is installed
  // only when its size and MD5 (32 hexadecimal digits, any case) match
  // these; the transfer of the archive records them. -1 / empty: unknown,
  // and then nothing is installed.
  int64_t fileSize = -1;
  std::string md5;
};
