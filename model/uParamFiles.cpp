/*
 * Loads and saves the pending update in "sync.ini" and reads the test values from "test.ini".
 * TUpdateParams moves data between the file and the shared record Desktop().Update, holding the
 * update's lock and then the file's lock throughout. The two start-up instances sit behind their
 * own lock and are handed out as plain pointers. Installing the parameters also gives the
 * foundation a call that saves the update. Loading and saving log their failures and do not throw
 * them on.
 */
#include "model/uParamFiles.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "foundation/uFoundationServices.h"
#include "foundation/uExceptions.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uObjects.h"
#include "platform/AppPlatform.h"
#include "model/uProgramUpdate.h"
#include "platform/IniFile.h"
#include "service/uDesktop.h"

namespace {

constexpr const char* kUpdateSection = "Update";

// One writer of "sync.ini" at a time: a save reads the file, changes its
// section and writes it back, so two saves at once could each drop the
// other's change.
std::mutex GSyncIniLock;

// Guards the two pointers, not the objects behind them. Installing a new instance destroys the old
// one, so a pointer from IniParamsOrNull or TestDataOrNull is good only until the next matching
// Set call.
std::mutex GInstancesLock;
std::unique_ptr<TIniParams> GIniParams;
std::unique_ptr<TTestData> GTestData;

// A 64-bit number from a text of the test file; raises EConvertError.
int64_t TextToInt64(const std::string& text) {
  int64_t value = 0;
  if (!platform::ParseInt64(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TIniParams::TIniParams() : TIniParams(TMyProc::ToPath(Desktop().Path.userDir, SyncIniFileName)) {}

// TUpdateParams only stores the reference while this object is still being built, and reads path
// later. The reference ties it to this address, which is why the owner must not be copied or
// moved.
TIniParams::TIniParams(std::string filePath)
    : path(std::move(filePath)), Update(std::make_unique<TUpdateParams>(*this)) {}

void TUpdateParams::Load() {
  try {
    // Load and Save both take the update's lock first and the file's lock second; the opposite
    // order in one of them could deadlock. The first is recursive, since the update code calls
    // Save while already holding it.
    std::lock_guard<std::recursive_mutex> updateLock(UpdateLock());
    std::lock_guard<std::mutex> g(GSyncIniLock);
    if (!IsFile(FOwner.path)) return;
    const auto ini = platform::TIniFile::Load(FOwner.path);
    TUpdate& u = Desktop().Update;
    u.Status = static_cast<TUpdateStatus>(ini.ReadInteger(kUpdateSection, "status", 0));
    u.directory = ini.ReadString(kUpdateSection, "directory", "");
    u.name = ini.ReadString(kUpdateSection, "name", "");
    u.id = ini.ReadInteger(kUpdateSection, "id", 0);
    u.Version = TMyProc::StrToVersion(ini.ReadString(kUpdateSection, "version", "0"), true);
    u.showMessage = ini.ReadBool(kUpdateSection, "showMessage", true);
    // A missing size reads as -1, which no real file can have, so it differs from an empty file's
    // 0.
    u.fileSize = ini.ReadInteger(kUpdateSection, "size", -1);
    u.md5 = ini.ReadString(kUpdateSection, "md5", "");
  } catch (...) {
    TLog::AddCurrentException("TUpdateParams.Load");
  }
}

void TUpdateParams::Save() {
  try {
    std::lock_guard<std::recursive_mutex> updateLock(UpdateLock());
    const TUpdate& u = Desktop().Update;
    std::lock_guard<std::mutex> g(GSyncIniLock);
    auto ini = platform::TIniFile::Load(FOwner.path);
    ini.WriteInteger(kUpdateSection, "status", u.Status);
    ini.WriteString(kUpdateSection, "directory", u.directory);
    ini.WriteString(kUpdateSection, "name", u.name);
    // The whole id: a cut to 32 bits would name another task after a restart.
    ini.WriteInteger(kUpdateSection, "id", u.id);
    // With dots, so the build and a major part above 9 come back; the
    // compact form of older files is still read.
    ini.WriteString(kUpdateSection, "version", TMyProc::VersionToStr(u.Version, true, true, false));
    ini.WriteBool(kUpdateSection, "showMessage", u.showMessage);
    ini.WriteInteger(kUpdateSection, "size", u.fileSize);
    ini.WriteString(kUpdateSection, "md5", u.md5);
    ini.Save(FOwner.path);
  } catch (...) {
    TLog::AddCurrentException("TUpdateParams.Save");
  }
}

void TTestData::Load() {
  try {
    const std::string exeDir = TMyProc::MyExtractFileDir(platform::AppPlatform().ExecutablePath());
    LoadFrom(TMyProc::ToPath(exeDir, TestIniFileName));
  } catch (...) {
    TLog::AddCurrentException("TTestData.Load");
  }
}

void TTestData::LoadFrom(const std::string& fileName) {
  try {
    // Cleared first, so that a missing or unreadable file leaves testing off.
    useTest = false;
    if (!IsFile(fileName)) return;
    const auto ini = platform::TIniFile::Load(fileName);
    useTest = ini.ReadBool("General", "useTest", false);
    if (!useTest) return;
    // These defaults differ from those of the fields: a file that only switches useTest on gives
    // an active account, neither banned nor premium, with 0 for its space and limits.
    accountActive = ini.ReadBool("Account", "Active", true);
    accountBanned = ini.ReadBool("Account", "Banned", false);
    // A number that does not parse throws and ends the load here. The error is logged, and this
    // field and those after it keep their earlier values.
    accountMaxFileSize = TextToInt64(ini.ReadString("Account", "MaxFileSize", "0"));
    accountFreeSpace = TextToInt64(ini.ReadString("Account", "FreeSpace", "0"));
    accountSpace = TextToInt64(ini.ReadString("Account", "Space", "0"));
    accountPremium = ini.ReadBool("Account", "Premium", false);
    accountOwnedSizeLimit = TextToInt64(ini.ReadString("Account", "OwnedSizeLimit", "0"));
    accountNotOwnedSizeLimit = TextToInt64(ini.ReadString("Account", "NotOwnedSizeLimit", "0"));
    driveFreeSpace = ini.ReadInteger("Drive", "FreeSpace", 0);
    updateVersion = TMyProc::StrToVersion(ini.ReadString("Update", "Version", "0"), true);
  } catch (...) {
    TLog::AddCurrentException("TTestData.Load");
  }
}

void SetIniParams(std::unique_ptr<TIniParams> params) {
  // What the foundation asks of the parameter files: the pending update's
  // save.
  FoundationServices().SaveUpdateParams = [] {
    if (TIniParams* ini = IniParamsOrNull()) ini->Update->Save();
  };
  std::lock_guard<std::mutex> g(GInstancesLock);
  GIniParams = std::move(params);
}

TIniParams* IniParamsOrNull() {
  std::lock_guard<std::mutex> g(GInstancesLock);
  return GIniParams.get();
}

void SetTestData(std::unique_ptr<TTestData> data) {
  std::lock_guard<std::mutex> g(GInstancesLock);
  GTestData = std::move(data);
}

TTestData* TestDataOrNull() {
  std::lock_guard<std::mutex> g(GInstancesLock);
  return GTestData.get();
}

