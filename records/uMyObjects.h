// Records of the service's answers that the item model, the account, the
// dialogs and the transfer engine pass around: sharing properties of a
// folder, picture and audio facts of a file, the upload slot of a file, the
// account's server-side settings, invitations, the account information and a
// few small records of the status display and the queues.
//
// Plain values without locks: one thread uses an object at a time. The
// enumerations marked "stored" are written as their numbers to the local
// database; their values may never change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uMyObjects.h"
#include "foundation/uTypes.h"

// On whose behalf a transfer or a link look-up runs. Stored.
enum TProcessType : uint8_t { ptDownload = 0, ptUpload = 1, ptSync = 2, ptUpdate = 3, ptNone = 4 };

enum TTrayWinStatusIcon : uint8_t { siOK = 0, siError = 1, siProcess = 2, siPaused = 3 };
// Stored.
enum eSharedEntityInviteStatus : uint8_t {
  seisWaiting = 0,
  seisAccepted = 1,
  seisUninvited = 2,
  seisPending = 3
};
// Stored.
enum eEntityType : uint8_t { etFolder = 0, etFile = 1 };

// Byte codes of share mode and access: 255 means "not known".
inline constexpr uint8_t ShareModeShared = 1;
inline constexpr uint8_t UnknownByteCode = 255;

// Sharing properties of one folder.
//
// The folder's password is the service's secret: the client never keeps the
// text the service sends, only whether one is set (HasPassword). Password
// holds a new password the user typed, to be sent; left empty while
// HasPassword is set, the service keeps the one it has.
class TFolderProperties {
 public:
  int64_t FolderID = 0;
  uint8_t ShareMode = UnknownByteCode;  // 1 shared, 0 not shared, 255 not known
  uint8_t Access = UnknownByteCode;     // 1 write, 0 read, 255 not known
  std::string Password;
  bool HasPassword = false;
  std::string SubDomain;
  bool SharedWithMe = false;
  bool HasInvites = false;
};

// Picture facts of a file.
class TExifInfo {
 public:
  std::string dateTime;
  bool empty = true;  // until filled
  int64_t fileId = 0;
  std::string make;
  std::string model;
  std::string heigth;
  std::string width;
};

// Audio facts of a file.
class TMp3Info {
 public:
  std::string album;
  std::string artist;
  int32_t bitrate = 0;
  bool empty = true;  // until filled
  int64_t fileId = 0;
  std::string genre;
  int32_t length = 0;
  float preciseLength = 0;
  int32_t sampleRate = 0;
  std::string title;
  int32_t track = 0;
  int32_t year = 0;
};

// The upload slot that the service grants for one file.
class TFileUploadInfo {
 public:
  virtual ~TFileUploadInfo() = default;

  int64_t fileId = 0;
  int64_t freeSpace = -1;    // -1: not known
  int64_t maxFileSize = -1;  // -1: not known
  std::string message_;
  std::string uploadUrl;
  int64_t DTaskId = 0;

  // Deletes the stored slot of task DTaskId from the local database. False
  // when there is no database (yet) or it reports failure; never raises.
  bool Delete();
};

struct TFileUploadParam {
  int64_t FileID = 0;
  int64_t DirId = 0;
  std::string FileName;
  int64_t FullSize = 0;
  int64_t DTaskID = 0;
};

class TFileUploadInfoEx : public TFileUploadInfo {
 public:
  TFileUploadParam UploadParam;
};

// One server-side setting of the account.
class TMyUserSetting {
 public:
  bool editable = false;
  int32_t id = 0;
  std::string name_;
  std::vector<std::string> possibleValues;
  std::string title;
  std::string type_;
  std::string value;
};

class TMySettingsGroup {
 public:
  int32_t groupId = -1;
  std::string groupName;
  std::string translatedName;
};

// The settings of one group; owns its entries and its group.
class TMyUserSettings {
 public:
  TMyUserSettings();
  ~TMyUserSettings();
  TMyUserSettings(const TMyUserSettings&) = delete;
  TMyUserSettings& operator=(const TMyUserSettings&) = delete;

  std::unique_ptr<TMyList<TMyUserSetting>> settings;
  std::unique_ptr<TMySettingsGroup> settingsGroup;
};

struct TFileDescription {
  std::string title;
  std::string tags;
  std::string description;
  std::string error;
};

struct RFilePropertiesInfo {
  TFileDescription Description;
  TExifInfo exifInfo;
  int64_t fileID = 0;
  bool forPublisherOnly = false;
  TDateTime lastDownloadTime{};
  TMp3Info mp3Info;
  int32_t timesDownload = 0;
};

struct TReportAbuse {
  bool isAbuse = false;
  std::string link, description, name, email, address, phone, linkCode;
};

struct TTrayWinStatus {
  std::string Text;
  TTrayWinStatusIcon Icon = siOK;
};

struct TStatuses {
  std::string otherStatusText, uploadStatusText, downloadStatusText, errorStatusTExt,
      uploadSpeedText, downloadSpeedText;
  int64_t uploadLeftTime = 0;
  int64_t downloadLeftTime = 0;
  TTrayWinStatus TrayWinStatus;
};

struct TAccountInfo {
  bool AccountPremium = false, ActiveUser = false, BanUser = false, Locked = false;
  int64_t FreeSpace = 0, MaxFileSize = 0, NotOwnedSizeLimit = 0, OwnedSizeLimit = 0,
          SpaceLimit = 0;
  bool SyncUser = false, Verified = false;
  std::string Name, Email;
  TDateTime LastLogin{}, ExpirationDate{};
  uint8_t AccountType = 0;
};

struct RSharedInvite {
  int64_t ID = 0, InviterUserID = 0, EntityID = 0;
  std::string InvitedEmail, message, InviterEmail, Name;
  eEntityType EntityType = etFolder;
  eSharedEntityInviteStatus Status = seisWaiting;
  TDateTime InviteTime{};
  bool Active = false;
};

struct RInvitedMember {
  std::string id, email;
  eSharedEntityInviteStatus status = seisWaiting;
  uint8_t Access = 0;
};

// One entry of the queue of uploads to cancel on the service.
struct RCancelQueueItem {
  int64_t FileID = 0;
  std::string Name;
};
