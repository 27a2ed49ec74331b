/*
 * Deletes a task's stored upload slot through the shared row store, answering false for every
 * failure, and gives each settings object an empty list and group from construction on.
 */
#include "records/uMyObjects.h"

#include "foundation/uLog.h"
#include "records/uModelServices.h"

bool TFileUploadInfo::Delete() {
  try {
    IRowStore* rows = ModelServices().Rows;
    if (!rows) return false;  // no database yet
    return rows->DeleteFileUploadInfo(DTaskId);
  } catch (...) {
    TLog::AddCurrentException("TFileUploadInfo.Delete");
    return false;
  }
}

TMyUserSettings::TMyUserSettings()
    : settings(std::make_unique<TMyList<TMyUserSetting>>()),
      settingsGroup(std::make_unique<TMySettingsGroup>()) {}

TMyUserSettings::~TMyUserSettings() = default;
