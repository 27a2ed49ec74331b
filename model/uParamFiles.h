// The parameter files besides the options file:
// - "sync.ini" in the data folder keeps the pending program update in its
//   section [Update] (TIniParams, TUpdateParams), so that an update found,
//   downloaded or installed survives a restart;
// - "test.ini" beside the executable is a test hook whose values, when it
//   switches testing on, replace the account's limits and flags, the local
//   free space and the version of the available update (TTestData).
//
// Both are created once at start-up, right after the options, and installed
// with SetIniParams / SetTestData.
//
// Threading: loads run at start-up on the main thread. TUpdateParams::Save
// runs on the main thread and on the update's download worker; saves of all
// instances are serialised, and each rewrites the file whole through a
// temporary file and a rename, so a reader never sees half a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/uTypes.h"

class TIniParams;

// Reader and writer of [Update] of "sync.ini" for Desktop().Update.
class TUpdateParams {
 public:
  explicit TUpdateParams(const TIniParams& owner) : FOwner(owner) {}
  TUpdateParams(const TUpdateParams&) = delete;
  TUpdateParams& operator=(const TUpdateParams&) = delete;

  // Reads the section into the update record; nothing happens without the
  // file. A failure is logged; the record keeps what was read before it.
  void Load();
  // Writes the update record into the section; the file's other sections
  // stay. A failure is logged and leaves the file as it was.
  void Save();

 private:
  const TIniParams& FOwner;
};

class TIniParams {
 public:
  // `path`: the data folder joined with "sync.ini".
  TIniParams();
  // For tests and other data folders: the full path of the file.
  explicit TIniParams(std::string filePath);
  TIniParams(const TIniParams&) = delete;
  TIniParams& operator=(const TIniParams&) = delete;

  std::string path;
  std::unique_ptr<TUpdateParams> Update;
};

class TTestData {
 public:
  bool accountBanned = false;
  bool accountActive = false;
  bool useTest = false;
  int64_t accountOwnedSizeLimit = 0;
  int64_t accountSpace = 0;
  int64_t accountFreeSpace = 0;
  int64_t accountMaxFileSize = 0;
  bool accountPremium = false;
  int64_t accountNotOwnedSizeLimit = 0;
  int64_t driveFreeSpace = 0;
  TProgramVersion updateVersion{};

  // Reads "test.ini" from the executable's folder.
  void Load();
  // Reads the given file (the same steps).
  void LoadFrom(const std::string& fileName);
};

// The start-up instances; null before they are installed (and in tests that
// install none).
void SetIniParams(std::unique_ptr<TIniParams> params);
TIniParams* IniParamsOrNull();
void SetTestData(std::unique_ptr<TTestData> data);
TTestData* TestDataOrNull();

// The file names.
inline constexpr const char* SyncIniFileName = "sync.ini";
inline constexpr const char* TestIniFileName = "test.ini";
