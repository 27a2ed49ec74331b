// Conversions between the records of the service's replies and the
// program's own objects: items, change history, sharing properties,
// invitations, account information, file facts, account settings, text
// lists and the resumable-upload state.
//
// Every conversion catches its own failures, logs them under its own name
// and returns none (list conversions free what they had made). Conversions
// that take a reply array by reference empty it when they finish. The
// caller owns every object returned.
//
// Threading: no shared state; runs on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uMyObjects.h"
#include "records/uMyItem.h"
#include "records/uMyObjects.h"
#include "records/uSegment.h"
#include "service/soap/uDesktopAppJax2Types.h"
#include "records/uSiteHistoryTask.h"

std::unique_ptr<TMyItem> ConvertToMyItem(const accountItem* item);
std::unique_ptr<TMyList<TMyItem>> ResponseToMyItems(accountItemArray& reply);

std::unique_ptr<TMyList<TSiteHistoryTask>> ResponseToMyHistory(dirHistoryDTOArray& reply);
// Stores one change-history row (table kind tlSiteTask, checked false);
// true when stored. The local database installs the real one.
using TSiteTaskStore = std::function<bool(const TSiteHistoryTask& task)>;
// The database form: the number of rows stored; 0 on any failure (rows
// stored before it stay).
int32_t ResponseToMyHistory(dirHistoryDTOArray& reply, const TSiteTaskStore& store);

std::unique_ptr<TFolderProperties> ResponseToMyProperties(sharedFolderPropertiesArray& reply);
bool HasCorrectRights(const dirPermissionsInfo* info);
std::unique_ptr<TFolderProperties> ResponseToMyPermissions(const dirPermissionsInfo* info);
std::unique_ptr<TFolderProperties> MakeDefaultInfo();
std::unique_ptr<sharedFolderProperties> ConvertFromMyProperties(const TFolderProperties& props);
std::unique_ptr<dirPermissionsInfo> ConvertFromMyPermissions(const TFolderProperties& props);

void ToMySharedInvite(const sharedInvite* invite, RSharedInvite& out);
void ToMyInvitedMember(const invitedMember* member, RInvitedMember& out);
bool ConvertFromMyInvitedMember(const std::vector<RInvitedMember>& members, invitedMemberArray& out);

void ConvertToMyAccountInfo(const accountInfo& info, TAccountInfo& out);

std::unique_ptr<TExifInfo> ConvertToMyExifInfo(const exifInfo* info);
std::unique_ptr<TMp3Info> ConvertToMyMp3Info(const mp3Info* info);
void ConvertToMyFileDescription(const stringArray& list, TFileDescription& out);
void ConvertToMyFilePropertiesInfo(const filePropertiesInfo& info, RFilePropertiesInfo& out);
std::unique_ptr<TFileUploadInfo> ConvertToMyFileUploadInfo(const fileUploadInfo* info);

std::unique_ptr<TMyUserSetting> ConvertToMyUserSetting(const userSetting* s);
std::unique_ptr<TMySettingsGroup> ConvertToMySettingsGroup(const settingsGroup* g);
std::unique_ptr<TMyUserSettings> ConvertToMyUserSettings(const userSettings* s);
std::unique_ptr<TMyList<TMyUserSetting>> ConvertToMyList(const Array_Of_userSetting& list);
std::unique_ptr<TMyList<TMyUserSettings>> ConvertToMyList(userSettingsArray& list);
std::unique_ptr<TMyList<TMySettingsGroup>> ConvertToMyList(settingsGroupArray& list);
std::unique_ptr<userSetting> ConvertFromMyUserSetting(const TMyUserSetting* s);
std::unique_ptr<settingsGroup> ConvertFromMySettingsGroup(const TMySettingsGroup* g);
std::unique_ptr<userSettings> ConvertFromMyUserSettings(const TMyUserSettings* s);
bool ConvertFromMyList(TMyList<TMyUserSetting>& list, Array_Of_userSetting& out);

std::unique_ptr<std::vector<std::string>> ResponseToMyDescr(const stringArray& list);
std::unique_ptr<std::vector<std::string>> ConvertToStringList(const stringArray& list);
stringArray ConvertFromStringList(const std::vector<std::string>& list);

std::unique_ptr<TMyList<TSegment>> ConvertResumeToMyList(resumableEntityArray& reply,
                                                         int64_t fileId);
