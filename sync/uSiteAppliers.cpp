// The change appliers for changes made on the service. Not built yet: each
// applier reports it and answers its failure value, so no change is applied
// half-way.
#include <filesystem>

#include "foundation/uExceptions.h"
#include "foundation/uUtf8.h"
#include "records/uMyItem.h"
#include "records/uSyncHooks.h"
#include "sync/uSyncEngine.h"

bool OnAddSiteSTask(TSyncFolder*, TSyncTask&, bool, bool, const std::string&, bool) {
  ReportNotBuilt("OnAddSiteSTask");
  return false;
}

bool OnCopySiteSTask(TSyncTask&, TSyncTask&, bool, const std::string&) {
  ReportNotBuilt("OnCopySiteSTask");
  return false;
}

bool OnDeleteSiteSTask(TSyncTask&, const std::string&, const std::string&) {
  ReportNotBuilt("OnDeleteSiteSTask");
  return false;
}

bool OnRenameSiteSTask(TSyncTask&, const std::string&, const std::string&, const std::string&) {
  ReportNotBuilt("OnRenameSiteSTask");
  return false;
}

bool OnMoveSiteSTask(TSyncTask&, const std::string&, const std::string&, const std::string&, int64_t) {
  ReportNotBuilt("OnMoveSiteSTask");
  return false;
}

bool OnUpdateSiteSTask(TSyncTask&, const std::string&, const std::string&, int64_t, TDateTime) {
  ReportNotBuilt("OnUpdateSiteSTask");
  return false;
}

bool STaskExists(TSyncTask&, std::string&, const std::string&) {
  ReportNotBuilt("STaskExists");
  return false;
}

void CheckNameSiteSTask(TSyncFolder*, TSyncTask&, const std::string&, const std::string&, std::string&) {
  throw TSyncException("CheckNameSiteSTask is not built");
}

bool IsAdvFile(const std::string& name) {
  static const char* const reserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",        "COM3", "COM4",
                                         "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",        "LPT2", "LPT3",
                                         "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",        "desktop.ini",
                                         "Icon"};
  for (const char* r : reserved)
    if (SameText(name, r)) return true;
  return false;
}

bool ExistsFileDirName(const std::string& path, bool isFile) {
  std::error_code ec;
  return isFile ? std::filesystem::is_regular_file(path, ec) : std::filesystem::is_directory(path, ec);
}

TSyncDeleteLocal GetActionForDeleteOnServer(TSyncTask&) {
  ReportNotBuilt("GetActionForDeleteOnServer");
  // Keeps the local item: nothing is deleted on an unbuilt path.
  return sdlNo;
}

std::unique_ptr<TMyItem> GetItemInfoFromBase(bool, bool& isError, TMyWeb*, int64_t) {
  ReportNotBuilt("GetItemInfoFromBase");
  isError = true;
  return nullptr;
}
