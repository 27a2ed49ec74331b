// TUserOptions: every setting of the user, kept in "options.xml" (root
// "XMLOptions") in the data folder, with the command-line switches "-test",
// "-login", "-password", "-signup" and "-sync_folder" applied on Load.
//
// One instance lives for the whole run in the runtime context (Options()).
// The remembered password never goes into the file: it is kept through the
// stored-password procedures (the desktop's secret store, or the private
// credentials file) and never logged.
//
// Threading: Save may be called from any thread (csFile serialises it); Load
// runs on the main thread before workers read the fields. The fields carry no
// lock: workers read them while the main thread may change them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uParamList.h"
#include "model/uLanguageOptions.h"
#include "records/uSyncFolder.h"  // TSyncDeleteLocal

// The enumerations below are stored in "options.xml" as their numbers; their
// values may never change.
enum TCreateSubDirs : uint8_t { csdYes = 0, csdAsk = 1, csdNo = 2 };
enum TIfFileExists : uint8_t { ifeRename = 0, ifeOverwrite = 1, ifeStop = 2, ifeAsk = 3 };
enum TStartDownload : uint8_t { sdImmediately = 0, sdManually = 1 };

struct TProxyOptions {
  bool Authenticate = false;
  bool UseProxy = false;
  bool UseIESettings = false;  // take the system's proxy
  std::string User;
  std::string Password;  // stored as it stands, as the proxy needs it
  std::string Server;
  int32_t Port = 8080;
};

// The default folder of downloads and uploads: "/user" and a delimiter.
inline constexpr const char* DefaultTransferDirectory = "/user/";

struct TDownloadOptions {
  bool AutoParams = true;
  int32_t JobsCount = 3;
  int32_t SegmentsCount = 5;
  std::string DefaultDirectory = DefaultTransferDirectory;
  int32_t RetriesNumber = 10;
  int32_t RetryDelay = 5;       // seconds
  int32_t DataToDisk = 5120000;  // bytes
  TCreateSubDirs CreateSubDirs = csdAsk;
  TIfFileExists IfFileExists = ifeRename;
  bool ToLimitSpeed = false;
  int32_t MaxSpeed = 65536;  // bytes per second
  TStartDownload StartDownload = sdImmediately;
  bool AlwaysDirRequest = false;
  std::string currentDirectory = DefaultTransferDirectory;  // not stored
};

struct TUploadOptions {
  int32_t maxThreads = 0;  // not stored
  bool AutoParams = true;
  int32_t JobsCount = 3;
  int32_t SegmentsCount = 5;
  int32_t RetriesNumber = 10;
  int32_t RetryDelay = 5;
  int64_t segmentSize = 5120000;
  TCreateSubDirs CreateSubDirs = csdAsk;
  TIfFileExists IfFileExists = ifeRename;
  bool ToLimitSpeed = false;
  int32_t MaxSpeed = 65536;
  TStartDownload StartUpload = sdImmediately;
  bool AlwaysDirRequest = false;
  std::string currentDirectory = DefaultTransferDirectory;  // not stored
};

struct TSyncOptions {
  int32_t RepeatAnalyze = 10;  // seconds
  int32_t SyncJobsCount = 3;
  int32_t AnalyzeJobsCount = 1;
  bool AutomaticSync = true;
  TSyncDeleteLocal DeleteOnLocal = sdlAsk;
  // A service deletion of more than this share (percent) of a folder's items,
  // and of at least MassDeleteMinItems, is asked about first.
  int32_t MassDeletePercent = 50;
  int32_t MassDeleteMinItems = 50;
};

struct TGeneralOptions {
  bool AutoLogin = true;
  bool MinimizeToTray = true;
  bool RunOnWinStartup = false;  // set from the start-at-login state at creation
  bool UseSSL = false;
  bool ShowBalloonHint = true;
  bool MinimizeOnStartup = true;
  bool OpenFolderOnStartup = true;
  bool HandleScreenshots = true;
};


class TUserOptions {
 public:
  TUserOptions();
  TUserOptions(const TUserOptions&) = delete;
  TUserOptions& operator=(const TUserOptions&) = delete;

  // Applies the switches of the program's command line, then reads the file.
  void Load();
  void Load(const TParamList& params);
  // Writes the whole file under a temporary name and renames it over the
  // old one, so a failure never leaves half a file. False on failure
  // (logged).
  bool Save();
  void SetComputerName(const std::string& name);

  const std::string& ComputerName() const { return FComputerName; }
  const std::string& ComputerNameExt() const { return FComputerNameExt; }
  std::string FullFileName() const;

  std::string FComputerNameExt;  // computer name, "||" and the device id
  std::string FComputerName;
  std::string Path;               // the data folder
  std::string FileName = "options.xml";
  bool loginInParamUsed = false;  // not stored
  std::string loginInParam;       // not stored
  std::string Login;
  // The remembered password in the form the service takes ("md5:" digest
  // or as typed); kept in the secret store, never in the file or the log.
  std::string Password;
  bool RememberMe = false;
  bool SignUp = false;
  std::string SyncFolder;
  bool TestMode = false;
  TProxyOptions Proxy;
  TDownloadOptions Download;
  TUploadOptions Upload;
  TSyncOptions Sync;
  TGeneralOptions General;
  bool NewSyncOnStartup = true;
  bool NewSearchedMediaOnStartup = true;
  TLanguageOptions Language;  // its list is loaded at creation
  TFormatSettings FormatSettings;
  std::mutex csFile;  // held while the file is written
  bool FirstUploadDone = false;
  bool FirstNoSpaceFreeAccDone = false;  // not stored

 private:
  void ReadFile();
};
