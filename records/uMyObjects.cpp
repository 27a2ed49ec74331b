#include "records/uMyObjects.h"

#include "foundation/uLog.h"
#include "records/uModelServices.h"

bool TFileUploadInfo::Delete() {
  try {
    auto& call = ModelServices().DeleteFileUploadInfo;
    if (!call) return false;  // no database yet
    return call(DTaskId);
  } catch (...) {
    TLog::AddCurrentException("TFileUploadInfo.Delete");
    return false;
  }
}

TMyUserSettings::TMyUserSettings()
    : settings(std::make_unique<TMyList<TMyUserSetting>>()),
      settingsGroup(std::make_unique<TMySettingsGroup>()) {}

TMyUserSettings::~TMyUserSettings() = default;
