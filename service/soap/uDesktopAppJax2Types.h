// The records, lists and enumeration of the service interface DesktopAppJax2.
//
// Field names are the element names of the wire; names that are reserved
// words carry a trailing underscore (name_, message_, type_, read_, new_,
// delete_). Optional fields are std::optional (a null pointer for nested
// records, an empty vector for repeated fields) and go on the wire only when
// assigned. The receiver of a reply owns every record in it; nested records
// are freed with their owner.
//
// Threading: plain values, owned by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/soap/uSoapTypes.h"

// The scalars carry initializers because the reader does not touch a member whose element is
// missing: it then reads as false or 0 instead of an indeterminate value.
class accountItem : public TRemotable {
 public:
  const char* TypeName() const override { return "accountItem"; }
  void Fields(TSoapFieldVisitor& v) override;

  // Holds an instant in UTC; TXSDateTime::AsDateTime() converts it to a TDateTime.
  std::optional<TXSDateTime> date;
  bool directory = false;
  int32_t downloadCount = 0;
  std::optional<std::string> downloadLink;
  // Received like the other members, not computed from them, so it does not follow later changes
  // to the record.
  bool empty = false;
  int64_t id = 0;
  bool incomplete = false;
  // Kept as the text received; reading neither decodes it nor checks its length.
  std::optional<std::string> md5;
  std::optional<std::string> name_;
  int64_t parentId = 0;
  bool removed = false;
  bool shared = false;
  int64_t size = 0;
  std::optional<std::string> smallImageLink;
  // 32 bits wide: a reply with 2147483648 here is rejected by ParseInt, not wrapped to a negative
  // number.
  int32_t version = 0;
  std::optional<std::string> virusScanResult;
};

class accountInfo : public TRemotable {
 public:
  const char* TypeName() const override { return "accountInfo"; }
  void Fields(TSoapFieldVisitor& v) override;

  bool accountPremium = false;
  int32_t accountType = 0;
  bool activeUser = false;
  bool banUser = false;
  std::optional<std::string> email;
  // Unset when the reply omits it or marks it nil, so test it before use. A date that cannot be
  // parsed is not treated as unset; it rejects the whole reply.
  std::optional<TXSDateTime> expirationDate;
  // 0 stands both for a reported zero and for a missing element; the two cannot be told apart
  // afterwards.
  int64_t freeSpace = 0;
  std::optional<TXSDateTime> lastLogin;
  bool lockUser = false;
  int64_t maxFileSize = 0;
  std::optional<std::string> name_;
  int64_t notOwnedSizeLimit = 0;
  int64_t ownedSizeLimit = 0;
  int64_t spaceLimit = 0;
  bool syncUser = false;
  bool verified = false;
};

class dirHistoryDTO : public TRemotable {
 public:
  const char* TypeName() const override { return "dirHistoryDTO"; }
  void Fields(TSoapFieldVisitor& v) override;

  std::optional<std::string> compId;
  std::optional<TXSDateTime> date;
  // Optional, as are fileId and the two source ids, so a missing id differs from an id of 0. For
  // id and parentDirId that difference is lost.
  std::optional<int64_t> dirId;
  std::optional<int64_t> fileId;
  int64_t id = 0;
  // A bare number: reading accepts any 32-bit value, so code that switches on it needs a default
  // case.
  int32_t operation = 0;
  int64_t parentDirId = 0;
  std::optional<int64_t> sourceDirId;
  std::optional<int64_t> sourceFileId;
};

class fileUploadParam : public TRemotable {
 public:
  const char* TypeName() const override { return "fileUploadParam"; }
  void Fields(TSoapFieldVisitor& v) override;

  int64_t dirId = 0;
  std::optional<std::string> fileName;
  int64_t fullSize = 0;
};

class fileUploadInfo : public TRemotable {
 public:
  const char* TypeName() const override { return "fileUploadInfo"; }
  void Fields(TSoapFieldVisitor& v) override;

  int64_t fileId = 0;
  int64_t freeSpace = 0;
  int64_t maxFileSize = 0;
  // Independent of uploadUrl: no rule here makes one exclude the other, so test each before use.
  std::optional<std::string> message_;
  std::optional<std::string> uploadUrl;
};

// Both members are signed and stored as received; reading applies no lower bound and does not
// relate one to the other.
class resumableEntity : public TRemotable {
 public:
  const char* TypeName() const override { return "resumableEntity"; }
  void Fields(TSoapFieldVisitor& v) override;

  int64_t length = 0;
  int64_t start = 0;
};

class baseResponse : public TRemotable {
 public:
  const char* TypeName() const override { return "baseResponse"; }
  void Fields(TSoapFieldVisitor& v) override;

  // Separate from message_ and from success; reading does not derive any of the three from the
  // others.
  std::optional<std::string> errorMessage;
  std::optional<std::string> message_;
  bool success = false;
};

class sharedInvite : public TRemotable {
 public:
  const char* TypeName() const override { return "sharedInvite"; }
  void Fields(TSoapFieldVisitor& v) override;

  bool active = false;
  int64_t entityId = 0;
  int32_t entityType = 0;
  int64_t id = 0;
  std::optional<TXSDateTime> inviteTime;
  std::optional<std::string> invitedEmail;
  std::optional<std::string> inviterEmail;
  int64_t inviterUserId = 0;
  std::optional<std::string> message_;
  std::optional<std::string> name_;
  // Optional because WAITING has the value 0: without the wrapper, a missing status would look
  // like WAITING.
  std::optional<sharedEntityInviteStatus> status;
};

class invitedMember : public TRemotable {
 public:
  const char* TypeName() const override { return "invitedMember"; }
  void Fields(TSoapFieldVisitor& v) override;

  std::optional<std::string> invitedEmail;
  std::optional<sharedEntityInviteStatus> status;
  // Text, not an enumeration, so an unknown word is accepted here, while an unknown status in the
  // same record rejects the reply.
  std::optional<std::string> userRights;
};

class dirPermissionsInfo : public TRemotable {
 public:
  const char* TypeName() const override { return "dirPermissionsInfo"; }
  void Fields(TSoapFieldVisitor& v) override;

  bool invited = false;
  // Unset means no element is sent; set to an empty string, it is sent as an element without text.
  std::optional<std::string> password;
  std::optional<std::string> permission;
  int32_t shareMode = 0;
  std::optional<std::string> subDomain;
};

// A request cannot leave a switch out, since each bool is written as true or false. A record built
// fresh to turn one switch on therefore also states false for the others; start from received
// values to keep them.
class sharedFolderProperties : public TRemotable {
 public:
  const char* TypeName() const override { return "sharedFolderProperties"; }
  void Fields(TSoapFieldVisitor& v) override;

  bool createSubFolders = false;
  bool delete_ = false;
  bool disableAnonimUpload = false;
  bool emailOnUpload = false;
  bool embed = false;
  bool fileProperties = false;
  bool moderator = false;
  bool onlyPublic = false;
  std::optional<std::string> password;
  bool publicSearch = false;
  bool search = false;
  bool shared = false;
  int32_t sharedMode = 0;
  bool subdomainAllowed = false;
  std::optional<std::string> subdomainName;
  bool thumbNailOn = false;
  bool updateFiles = false;
  bool upload = false;
  bool viewModeDetails = false;
  bool viewSubfolders = false;
  bool webGrab = false;
};

class fileVersionEntity : public TRemotable {
 public:
  const char* TypeName() const override { return "fileVersionEntity"; }
  void Fields(TSoapFieldVisitor& v) override;

  int64_t fileSize = 0;
  int64_t id = 0;
  std::optional<std::string> name_;
  int64_t originalFileId = 0;
  std::optional<TXSDateTime> uploadTime;
  int32_t version = 0;
  int64_t versionFileId = 0;
};

class exifInfo : public TRemotable {
 public:
  const char* TypeName() const override { return "exifInfo"; }
  void Fields(TSoapFieldVisitor& v) override;

  std::optional<std::string> dateTime;
  bool empty = false;
  int64_t fileId = 0;
  // Text, like width; a caller that needs numbers has to convert it and allow for it being unset.
  std::optional<std::string> heigth;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> width;
};

class mp3Info : public TRemotable {
 public:
  const char* TypeName() const override { return "mp3Info"; }
  void Fields(TSoapFieldVisitor& v) override;

  std::optional<std::string> album;
  std::optional<std::string> artist;
  int32_t bitrate = 0;
  bool empty = false;
  int64_t fileId = 0;
  std::optional<std::string> genre;
  int32_t length = 0;
  // ParseFloat also accepts NaN, INF and -INF, so arithmetic on this value has to allow for
  // results that are not finite.
  float preciseLength = 0;
  int32_t sampleRate = 0;
  std::optional<std::string> title;
  int32_t track = 0;
  int32_t year = 0;
};

// Cannot be copied, because it owns its nested records through unique_ptr; hand it on by pointer
// or reference.
class filePropertiesInfo : public TRemotable {
 public:
  const char* TypeName() const override { return "filePropertiesInfo"; }
  void Fields(TSoapFieldVisitor& v) override;

  std::optional<std::string> description;
  // The member has the same name as its class and hides it in this scope. The leading :: finds the
  // class at global scope; without it the name would change its meaning inside the class, which
  // C++ does not allow. The same holds for mp3Info below and for settingsGroup in userSettings.
  std::unique_ptr<::exifInfo> exifInfo;
  int64_t fileId = 0;
  bool forPublisherOnly = false;
  std::optional<TXSDateTime> lastDownloadTime;
  std::unique_ptr<::mp3Info> mp3Info;
  std::optional<std::string> tags;
  int32_t timesDownload = 0;
};

class settingsGroup : public TRemotable {
 public:
  const char* TypeName() const override { return "settingsGroup"; }
  void Fields(TSoapFieldVisitor& v) override;

  int32_t groupId = 0;
  std::optional<std::string> groupName;
  std::optional<std::string> translatedName;
};

class userSetting : public TRemotable {
 public:
  const char* TypeName() const override { return "userSetting"; }
  void Fields(TSoapFieldVisitor& v) override;

  bool editable = false;
  int32_t id = 0;
  std::optional<std::string> name_;
  std::vector<std::string> possibleValues;
  std::optional<std::string> title;
  std::optional<std::string> type_;
  // Text whatever type_ says; reading does not convert it or compare it with possibleValues.
  std::optional<std::string> value;
};

class userSettings : public TRemotable {
 public:
  const char* TypeName() const override { return "userSettings"; }
  void Fields(TSoapFieldVisitor& v) override;

  // One new userSetting for each settings element, in document order. A nil element adds no entry,
  // unlike a nil item in one of the array types, which keeps its position.
  std::vector<std::unique_ptr<userSetting>> settings;
  std::unique_ptr<::settingsGroup> settingsGroup;
};

class notificationsStatusResponse : public TRemotable {
 public:
  const char* TypeName() const override { return "notificationsStatusResponse"; }
  void Fields(TSoapFieldVisitor& v) override;

  int32_t new_ = 0;
  int32_t seen = 0;
  int32_t read_ = 0;
};

// Each pointer is null unless the reply carried its element, so test it before use: a null pointer
// is distinct from a record with three zero counts.
class notificationsTypeResponse : public TRemotable {
 public:
  const char* TypeName() const override { return "notificationsTypeResponse"; }
  void Fields(TSoapFieldVisitor& v) override;

  std::unique_ptr<notificationsStatusResponse> shareFile;
  std::unique_ptr<notificationsStatusResponse> shareFolder;
  std::unique_ptr<notificationsStatusResponse> comment;
};

class notificationResponse : public TRemotable {
 public:
  const char* TypeName() const override { return "notificationResponse"; }
  void Fields(TSoapFieldVisitor& v) override;

  int64_t id = 0;
  std::optional<std::string> type_;
  std::optional<std::string> status;
  int64_t sender = 0;
  std::optional<std::string> created;
  std::optional<std::string> title;
  std::optional<std::string> body;
  // Text here, as is entityType, while sharedInvite holds the two as int64_t and int32_t;
  // comparing them needs a conversion.
  std::optional<std::string> entityId;
  std::optional<std::string> entityType;
};
// Received as the result of notificationsStatus; no fields of its own.
class notificationsStatus : public notificationsTypeResponse {
 public:
  // Only the name differs from the base class; Fields is inherited, so both types read and write
  // the same elements.
  const char* TypeName() const override { return "notificationsStatus"; }
};

// Lists. Lists of Int64 and strings use the array namespace, all others the
// service namespace; entries are "item" elements.
using longArray = std::vector<int64_t>;
using stringArray = std::vector<std::string>;
using accountItemArray = std::vector<std::unique_ptr<accountItem>>;
using dirHistoryDTOArray = std::vector<std::unique_ptr<dirHistoryDTO>>;
using dirHistoryDTOArrayArray = std::vector<dirHistoryDTOArray>;
using sharedInviteArray = std::vector<std::unique_ptr<sharedInvite>>;
using invitedMemberArray = std::vector<std::unique_ptr<invitedMember>>;
using userSettingsArray = std::vector<std::unique_ptr<userSettings>>;
using notificationResponseArray = std::vector<std::unique_ptr<notificationResponse>>;
using fileVersionEntityArray = std::vector<std::unique_ptr<fileVersionEntity>>;
using sharedFolderPropertiesArray = std::vector<std::unique_ptr<sharedFolderProperties>>;
using Array_Of_userSetting = std::vector<std::unique_ptr<userSetting>>;
using mp3InfoArray = std::vector<std::unique_ptr<mp3Info>>;
using fileUploadInfoArray = std::vector<std::unique_ptr<fileUploadInfo>>;
using fileUploadParamArray = std::vector<std::unique_ptr<fileUploadParam>>;
using settingsGroupArray = std::vector<std::unique_ptr<settingsGroup>>;
using resumableEntityArray = std::vector<std::unique_ptr<resumableEntity>>;
using exifInfoArray = std::vector<std::unique_ptr<exifInfo>>;
