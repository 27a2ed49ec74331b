/*
 * Copies the service's reply records into the program's own objects, and builds request records
 * from those objects for the way back. Optional strings and dates go through Text and UTC, which
 * turn a missing value into an empty one, so the objects hold plain values. List conversions build
 * the whole result first and drop it when an exception stops them. Those that take a reply by
 * non-const reference then empty it through Release, on success and failure alike. The functions
 * share no state and can be called in any order, but callers must tell null from an empty list,
 * because the two mean different things from one conversion to the next.
 */
#include "service/uMyWebConvert.h"

#include "foundation/uExceptions.h"
#include "foundation/uFileType.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uUtf8.h"

namespace {

// A missing string and an empty one come out the same, so code that must keep them apart, such as
// SetPasswordField, works on the optional itself.
std::string Text(const std::optional<std::string>& s) { return s.value_or(std::string()); }
// A missing date becomes a default TDateTime, not the current time; ConvertToMyAccountInfo treats
// LastLogin differently for that reason.
TDateTime UTC(const std::optional<TXSDateTime>& d) { return d ? d->AsUTCDateTime() : TDateTime{}; }

// Destroys the records and then asks the vector to give its memory back, since clear alone keeps
// the capacity of a large reply allocated.
template <class L>
void Release(L& reply) {
  // The elements are owning pointers, so this frees the records; pointers taken from them earlier
  // are dangling afterwards.
  reply.clear();
  reply.shrink_to_fit();
}

const char* const InviteStatusNames[] = {"WAITING", "ACCEPTED", "UNINVITED", "PENDING"};

// Converts by number, not by name, so both enums must number their values alike; a change in one
// needs the same change in the other. A missing status counts as waiting.
eSharedEntityInviteStatus ToMyStatus(const std::optional<sharedEntityInviteStatus>& s) {
  return s ? static_cast<eSharedEntityInviteStatus>(static_cast<uint8_t>(*s)) : seisWaiting;
}

}  // namespace

// Returns null for a missing record or a negative id, and also after a logged exception, so the
// caller cannot tell these apart. An id of 0 is accepted.
std::unique_ptr<TMyItem> ConvertToMyItem(const accountItem* r) {
  try {
    if (!r || r->id < 0) return nullptr;
    auto item = std::make_unique<TMyItem>();
    item->date = UTC(r->date);
    item->isFile = !r->directory;
    item->id = r->id;
    item->name = Text(r->name_);
    item->downloadLink = Text(r->downloadLink);
    item->size = r->size;
    item->parentId = r->parentId;
    item->shared = r->shared;
    // Brought to lower case so that two spellings of the same digest compare equal.
    item->md5 = Utf8LowerCase(Text(r->md5));
    item->downloadCount = r->downloadCount;
    if (r->removed) item->SetRemoved(true);
    if (r->incomplete) item->SetIncomplete(true);
    // Folders keep the default fileType. The type is looked up by the extension of the name, so
    // name has to be set before this step.
    if (item->isFile) {
      // No file-kind table exists before start-up made it (or after termination).
      if (auto types = FileTypes()) item->fileType = &types->GetTypeByExt(TMyProc::ExtractFileExt(item->name));
    }
    item->previewLink = Text(r->smallImageLink);
    return item;
  } catch (const std::exception& e) {
    TLog::AddException("ConvertToMyItem", &e);
    return nullptr;
  }
}

// All or nothing: one record that cannot be converted discards the whole list, so null means
// failure. An empty reply gives an empty list, unlike ResponseToMyHistory, which gives null for
// it.
std::unique_ptr<TMyList<TMyItem>> ResponseToMyItems(accountItemArray& reply) {
  std::unique_ptr<TMyList<TMyItem>> list;
  try {
    list = std::make_unique<TMyList<TMyItem>>();
    for (const auto& r : reply) {
      std::unique_ptr<TMyItem> item = ConvertToMyItem(r.get());
      // Thrown to reach the handler below, which logs it and drops the items converted so far.
      if (!item) throw Exception("Cannot convert to TMyItem.");
      list->Add(std::move(item));
    }
  } catch (const std::exception& e) {
    TLog::AddException("ResponseToMyItems", &e);
    list.reset();
  }
  // Reached after a failure too, so the reply is empty whatever the result.
  Release(reply);
  return list;
}

namespace {
// False when the record names neither a file nor a folder.
bool ToMyHistoryTask(const dirHistoryDTO& r, TSiteHistoryTask& t) {
  t.Date = UTC(r.date);
  // The file id is tried first and wins if both ids are present. Zero and negative ids count as
  // missing: fileId 0 with dirId 7 gives fileID 7 and IsFile false.
  if (r.fileId.value_or(0) > 0) {
    t.fileID = *r.fileId;
    t.IsFile = true;
  } else if (r.dirId.value_or(0) > 0) {
    t.fileID = *r.dirId;
    t.IsFile = false;
  } else {
    return false;
  }
  t.ID = r.id;
  // A number beyond the stored byte is no operation this program knows; cut
  // to the byte, 259 would read as a new item.
  t.Operation = static_cast<TSiteHistoryTaskOperation>(r.operation >= 0 && r.operation <= 0xFF ? r.operation : 0xFF);
  // The source ids may be missing, for example for an operation without a source, and are then
  // stored as 0.
  t.parentDirId = r.parentDirId;
  t.sourceDirId = r.sourceDirId.value_or(0);
  t.sourceFileId = r.sourceFileId.value_or(0);
  t.computerName = Text(r.compId);
  return true;
}
}  // namespace

// Returns null for an empty reply and for a failure. Rows that are null or name neither file nor
// folder are skipped, so a reply made up of such rows gives a list with no entries, not null.
std::unique_ptr<TMyList<TSiteHistoryTask>> ResponseToMyHistory(dirHistoryDTOArray& reply) {
  std::unique_ptr<TMyList<TSiteHistoryTask>> list;
  try {
    if (!reply.empty()) {
      list = std::make_unique<TMyList<TSiteHistoryTask>>();
      for (const auto& r : reply) {
        auto t = std::make_unique<TSiteHistoryTask>();
        if (r && ToMyHistoryTask(*r, *t)) list->Add(std::move(t));
      }
    }
  } catch (const std::exception& e) {
    TLog::AddException("ResponseToMyHistory", &e);
    list.reset();
  }
  Release(reply);
  return list;
}

// Hands the rows to store one at a time instead of building a list, which keeps memory low for a
// long history. A row that store refuses is not counted, but the loop goes on.
int32_t ResponseToMyHistory(dirHistoryDTOArray& reply, const TSiteTaskStore& store) {
  int32_t stored = 0;
  try {
    for (auto& r : reply) {
      TSiteHistoryTask t;
      if (r && ToMyHistoryTask(*r, t)) {
        // Tested at the first usable row, so an empty reply without a store returns 0 and logs
        // nothing.
        if (!store) throw Exception("No store for change-history rows");
        if (store(t)) ++stored;
      }
      // Frees the record as soon as it is dealt with, so the reply shrinks while the rows are
      // being stored.
      r.reset();
    }
  } catch (const std::exception& e) {
    TLog::AddException("ResponseToMyHistory", &e);
    stored = 0;
  }
  Release(reply);
  return stored;
}

// Returns null when the reply is empty, when its first entry is null, or after an exception. With
// one entry the folder reads as read-only and without a subdomain, because both need the second
// entry to agree.
std::unique_ptr<TFolderProperties> ResponseToMyProperties(sharedFolderPropertiesArray& reply) {
  std::unique_ptr<TFolderProperties> p;
  try {
    // The service sends two entries: the folder's and what the account allows.
    if (!reply.empty() && reply[0]) {
      const sharedFolderProperties& a = *reply[0];
      const sharedFolderProperties* b = reply.size() > 1 ? reply[1].get() : nullptr;
      p = std::make_unique<TFolderProperties>();
      // A right counts when both entries grant the same one. If the folder has upload and the
      // account has just updateFiles, no pair matches and Access is 0; with upload in both it is
      // 1.
      const bool write = b && ((a.createSubFolders && b->createSubFolders) || (a.delete_ && b->delete_) ||
                               (a.moderator && b->moderator) || (a.updateFiles && b->updateFiles) ||
                               (a.upload && b->upload));
      p->Access = write ? 1 : 0;
      // Only whether there is one: the text itself is dropped here.
      p->HasPassword = !Text(a.password).empty();
      p->SubDomain = b && b->subdomainAllowed ? Text(a.subdomainName) : std::string();
      // Values other than 1 are folded to 0, so the rest of the program meets two modes.
      p->ShareMode = a.sharedMode == 1 ? 1 : 0;
    }
  } catch (const std::exception& e) {
    TLog::AddException("ResponseToMyProperties", &e);
    p.reset();
  }
  Release(reply);
  return p;
}

// Tells whether the permission is one of the two words that ResponseToMyPermissions can map. That
// function turns other text into read access, so a caller who cares has to ask here first.
bool HasCorrectRights(const dirPermissionsInfo* info) {
  return info && (SameText(Text(info->permission), "read") || SameText(Text(info->permission), "write"));
}

// Does for a single permissions record what ResponseToMyProperties does for the pair. The password
// is again reduced to whether there is one.
std::unique_ptr<TFolderProperties> ResponseToMyPermissions(const dirPermissionsInfo* info) {
  try {
    if (!info) return nullptr;
    auto p = std::make_unique<TFolderProperties>();
    p->HasPassword = !Text(info->password).empty();
    p->Access = SameText(Text(info->permission), "write") ? 1 : 0;
    p->ShareMode = info->shareMode == 1 ? 1 : 0;
    p->SubDomain = Text(info->subDomain);
    p->HasInvites = info->invited;
    return p;
  } catch (const std::exception& e) {
    TLog::AddException("ResponseToMyPermissions", &e);
    return nullptr;
  }
}

// Sets ShareMode explicitly and leaves the other fields at the defaults of TFolderProperties.
std::unique_ptr<TFolderProperties> MakeDefaultInfo() {
  auto p = std::make_unique<TFolderProperties>();
  p->ShareMode = 0;
  return p;
}

namespace {
// A new password is sent; without one the element is left out while the
// folder has a password (the service keeps it), and empty otherwise (none).
void SetPasswordField(const TFolderProperties& props, std::optional<std::string>& field) {
  // Three outcomes: a new password is sent as it is; with HasPassword set and no new text the
  // field stays unset; with neither, an empty string is sent. Sending an empty string in the
  // second case would tell the service there is no password.
  if (!props.Password.empty()) field = props.Password;
  else if (!props.HasPassword) field = std::string();
}
}  // namespace

// The single Access value is spread over all the separate rights, so a folder that had a mix of
// them goes back with all or none.
std::unique_ptr<sharedFolderProperties> ConvertFromMyProperties(const TFolderProperties& props) {
  auto r = std::make_unique<sharedFolderProperties>();
  const bool write = props.Access == 1;
  r->createSubFolders = r->delete_ = r->embed = r->fileProperties = r->moderator = r->updateFiles =
      r->upload = write;
  r->disableAnonimUpload = r->emailOnUpload = r->onlyPublic = r->publicSearch = r->search = r->shared =
      r->thumbNailOn = r->viewModeDetails = r->viewSubfolders = r->webGrab = true;
  SetPasswordField(props, r->password);
  // Without the mode a folder made private would stay shared on the service.
  r->sharedMode = props.ShareMode == 1 ? 1 : 0;
  // The flag follows from the name, so clearing SubDomain also withdraws the permission.
  r->subdomainAllowed = !props.SubDomain.empty();
  r->subdomainName = props.SubDomain;
  return r;
}

// The reverse of ResponseToMyPermissions, except that HasInvites is not sent back. Access values
// other than 1 go out as read.
std::unique_ptr<dirPermissionsInfo> ConvertFromMyPermissions(const TFolderProperties& props) {
  auto r = std::make_unique<dirPermissionsInfo>();
  SetPasswordField(props, r->password);
  r->permission = props.Access == 1 ? "write" : "read";
  r->shareMode = props.ShareMode == 1 ? 1 : 0;
  r->subDomain = props.SubDomain;
  return r;
}

// A missing invitation is marked by ID -1 with the other fields at their defaults, so callers test
// the ID before using the rest.
void ToMySharedInvite(const sharedInvite* r, RSharedInvite& out) {
  // Clears what an earlier use of the same object left behind.
  out = RSharedInvite{};
  if (!r) {
    out.ID = -1;
    return;
  }
  out.ID = r->id;
  out.InviterUserID = r->inviterUserId;
  out.EntityID = r->entityId;
  out.InvitedEmail = Text(r->invitedEmail);
  out.message = Text(r->message_);
  out.EntityType = r->entityType == 1 ? etFile : etFolder;
  out.InviterEmail = Text(r->inviterEmail);
  const std::string name = Text(r->name_);
  // Starts as a copy, so the comparison below notices whether ValidateShortFileName changed the
  // name; the log then keeps both spellings.
  std::string valid = name;
  TLocalProc::ValidateShortFileName(name, valid);
  if (valid != name) TLog::AddDbgText("Share \"" + name + "\" renamed to " + valid, "<no>");
  out.Name = valid;
  out.Status = ToMyStatus(r->status);
  out.InviteTime = UTC(r->inviteTime);
  out.Active = r->active;
}

// A null record leaves out at its defaults, so the result carries no mark of its own that the
// member was missing.
void ToMyInvitedMember(const invitedMember* r, RInvitedMember& out) {
  out = RInvitedMember{};
  if (!r) return;
  out.email = Text(r->invitedEmail);
  out.status = ToMyStatus(r->status);
  const std::string rights = Text(r->userRights);
  // Rights text that is neither word is kept as unknown instead of being read as a lower right.
  out.Access = SameText(rights, "write") ? 1 : SameText(rights, "read") ? 0 : UnknownByteCode;
}

// Returns false and an empty out on failure, so a partly filled member list is never sent on.
bool ConvertFromMyInvitedMember(const std::vector<RInvitedMember>& members, invitedMemberArray& out) {
  try {
    invitedMemberArray result;
    for (const RInvitedMember& m : members) {
      auto r = std::make_unique<invitedMember>();
      r->invitedEmail = m.email;
      // A status past the last known value has no counterpart in the service's enum, so the field
      // is left unset.
      if (m.status <= seisPending)
        r->status = static_cast<sharedEntityInviteStatus>(static_cast<uint8_t>(m.status));
      r->userRights = m.Access == 1 ? "write" : "read";
      result.push_back(std::move(r));
    }
    // Built aside and moved in at the end, which replaces whatever out held.
    out = std::move(result);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("ConvertFromMyInvitedMember", &e);
    out.clear();
    return false;
  }
}

// Fills an existing object in place. Most fields are overwritten, but a missing expiration date
// leaves the old ExpirationDate standing, so start from a fresh object if that matters.
void ConvertToMyAccountInfo(const accountInfo& r, TAccountInfo& out) {
  out.AccountPremium = r.accountPremium;
  out.ActiveUser = r.activeUser;
  out.BanUser = r.banUser;
  out.Locked = r.lockUser;
  out.FreeSpace = r.freeSpace;
  out.MaxFileSize = r.maxFileSize;
  out.NotOwnedSizeLimit = r.notOwnedSizeLimit;
  out.OwnedSizeLimit = r.ownedSizeLimit;
  out.SpaceLimit = r.spaceLimit;
  out.SyncUser = r.syncUser;
  out.Verified = r.verified;
  out.Name = Text(r.name_);
  out.Email = Text(r.email);
  // A missing last login is taken as the present moment, not as an empty date.
  out.LastLogin = r.lastLogin ? r.lastLogin->AsUTCDateTime() : Now();
  if (r.expirationDate) out.ExpirationDate = r.expirationDate->AsUTCDateTime();
  out.AccountType = static_cast<uint8_t>(r.accountType);
}

std::unique_ptr<TExifInfo> ConvertToMyExifInfo(const exifInfo* r) {
  if (!r) return nullptr;
  auto e = std::make_unique<TExifInfo>();
  e->dateTime = Text(r->dateTime);
  e->empty = r->empty;
  e->fileId = r->fileId;
  e->make = Text(r->make);
  e->model = Text(r->model);
  e->heigth = Text(r->heigth);
  e->width = Text(r->width);
  return e;
}

std::unique_ptr<TMp3Info> ConvertToMyMp3Info(const mp3Info* r) {
  if (!r) return nullptr;
  auto m = std::make_unique<TMp3Info>();
  m->album = Text(r->album);
  m->artist = Text(r->artist);
  m->bitrate = r->bitrate;
  m->empty = r->empty;
  m->fileId = r->fileId;
  m->genre = Text(r->genre);
  m->length = r->length;
  m->preciseLength = r->preciseLength;
  m->sampleRate = r->sampleRate;
  m->title = Text(r->title);
  m->track = r->track;
  m->year = r->year;
  return m;
}

// The number of strings decides their meaning: a single one is an error text, while two or more
// are title, tags and description by position. Fields without a matching string keep their old
// values, and an empty list changes nothing.
void ConvertToMyFileDescription(const stringArray& list, TFileDescription& out) {
  if (list.size() == 1) {
    out.error = list[0];
    return;
  }
  if (list.size() > 0) out.title = list[0];
  if (list.size() > 1) out.tags = list[1];
  if (list.size() > 2) out.description = list[2];
}

// Overwrites out, but when the exif or mp3 record is missing the earlier exifInfo or mp3Info
// stays.
void ConvertToMyFilePropertiesInfo(const filePropertiesInfo& r, RFilePropertiesInfo& out) {
  // No title is taken from this record, so the old one is cleared to keep it from standing beside
  // new tags.
  out.Description.title.clear();
  out.Description.tags = Text(r.tags);
  out.Description.description = Text(r.description);
  if (auto e = ConvertToMyExifInfo(r.exifInfo.get())) out.exifInfo = *e;
  out.fileID = r.fileId;
  out.forPublisherOnly = r.forPublisherOnly;
  out.lastDownloadTime = r.lastDownloadTime ? r.lastDownloadTime->AsDateTime() : TDateTime{};
  if (auto m = ConvertToMyMp3Info(r.mp3Info.get())) out.mp3Info = *m;
  out.timesDownload = r.timesDownload;
}

std::unique_ptr<TFileUploadInfo> ConvertToMyFileUploadInfo(const fileUploadInfo* r) {
  if (!r) return nullptr;
  auto u = std::make_unique<TFileUploadInfo>();
  u->fileId = r->fileId;
  u->freeSpace = r->freeSpace;
  u->message_ = Text(r->message_);
  u->uploadUrl = Text(r->uploadUrl);
  return u;
}

std::unique_ptr<TMyUserSetting> ConvertToMyUserSetting(const userSetting* r) {
  if (!r) return nullptr;
  auto s = std::make_unique<TMyUserSetting>();
  s->editable = r->editable;
  s->id = r->id;
  s->name_ = Text(r->name_);
  s->title = Text(r->title);
  s->type_ = Text(r->type_);
  s->value = Text(r->value);
  s->possibleValues = r->possibleValues;
  return s;
}

std::unique_ptr<TMySettingsGroup> ConvertToMySettingsGroup(const settingsGroup* r) {
  if (!r) return nullptr;
  auto g = std::make_unique<TMySettingsGroup>();
  g->groupId = r->groupId;
  g->groupName = Text(r->groupName);
  g->translatedName = Text(r->translatedName);
  return g;
}

// Null parts stay null: settingsGroup is null when the record has none, and settings is null when
// its conversion failed.
std::unique_ptr<TMyUserSettings> ConvertToMyUserSettings(const userSettings* r) {
  if (!r) return nullptr;
  auto s = std::make_unique<TMyUserSettings>();
  // The record is const here, so this picks the overload that leaves its input as it was.
  s->settings = ConvertToMyList(r->settings);
  s->settingsGroup = ConvertToMySettingsGroup(r->settingsGroup.get());
  return s;
}

namespace {
// Shared loop of the settings lists. A null result from convert is skipped, not treated as a
// failure as in ResponseToMyItems; an exception is logged under place and gives null.
template <class Out, class In, class F>
std::unique_ptr<TMyList<Out>> ConvertEach(const std::vector<std::unique_ptr<In>>& in, F convert,
                                          const char* place) {
  std::unique_ptr<TMyList<Out>> list;
  try {
    list = std::make_unique<TMyList<Out>>();
    for (const auto& r : in)
      if (auto o = convert(r.get())) list->Add(std::move(o));
  } catch (const std::exception& e) {
    TLog::AddException(place, &e);
    list.reset();
  }
  return list;
}
}  // namespace

std::unique_ptr<TMyList<TMyUserSetting>> ConvertToMyList(const Array_Of_userSetting& list) {
  return ConvertEach<TMyUserSetting>(list, ConvertToMyUserSetting, "ConvertToMyList");
}

// Unlike the const overload above, this one empties the reply after converting it, so read nothing
// from list afterwards.
std::unique_ptr<TMyList<TMyUserSettings>> ConvertToMyList(userSettingsArray& list) {
  auto r = ConvertEach<TMyUserSettings>(list, ConvertToMyUserSettings, "ConvertToMyList2");
  Release(list);
  return r;
}

std::unique_ptr<TMyList<TMySettingsGroup>> ConvertToMyList(settingsGroupArray& list) {
  auto r = ConvertEach<TMySettingsGroup>(list, ConvertToMySettingsGroup, "ConvertToMyList3");
  Release(list);
  return r;
}

std::unique_ptr<userSetting> ConvertFromMyUserSetting(const TMyUserSetting* s) {
  if (!s) return nullptr;
  auto r = std::make_unique<userSetting>();
  r->editable = s->editable;
  r->id = s->id;
  r->name_ = s->name_;
  r->possibleValues = s->possibleValues;
  r->title = s->title;
  r->type_ = s->type_;
  r->value = s->value;
  return r;
}

std::unique_ptr<settingsGroup> ConvertFromMySettingsGroup(const TMySettingsGroup* g) {
  if (!g) return nullptr;
  auto r = std::make_unique<settingsGroup>();
  r->groupId = g->groupId;
  r->groupName = g->groupName;
  r->translatedName = g->translatedName;
  return r;
}

// When the settings list is null, the record keeps its default, empty array.
std::unique_ptr<userSettings> ConvertFromMyUserSettings(const TMyUserSettings* s) {
  if (!s) return nullptr;
  auto r = std::make_unique<userSettings>();
  if (s->settings) ConvertFromMyList(*s->settings, r->settings);
  r->settingsGroup = ConvertFromMySettingsGroup(s->settingsGroup.get());
  return r;
}

// On failure out keeps its former content, because result is moved in after the last conversion
// has succeeded.
bool ConvertFromMyList(TMyList<TMyUserSetting>& list, Array_Of_userSetting& out) {
  try {
    Array_Of_userSetting result;
    for (int i = 0; i < list.Count(); ++i) result.push_back(ConvertFromMyUserSetting(list[i]));
    out = std::move(result);
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("CovertFromMyList4", &e);
    return false;
  }
}

// An empty reply gives null here, while ConvertToStringList gives an empty list for the same
// input.
std::unique_ptr<std::vector<std::string>> ResponseToMyDescr(const stringArray& list) {
  if (list.empty()) return nullptr;
  return std::make_unique<std::vector<std::string>>(list);
}

std::unique_ptr<std::vector<std::string>> ConvertToStringList(const stringArray& list) {
  return std::make_unique<std::vector<std::string>>(list);
}

stringArray ConvertFromStringList(const std::vector<std::string>& list) { return list; }

// Turns the resumable ranges into segments that all carry fileId. Null entries are skipped, an
// empty reply gives an empty list, and null means failure.
std::unique_ptr<TMyList<TSegment>> ConvertResumeToMyList(resumableEntityArray& reply, int64_t fileId) {
  std::unique_ptr<TMyList<TSegment>> list;
  try {
    list = std::make_unique<TMyList<TSegment>>();
    for (const auto& r : reply) {
      if (!r) continue;
      auto s = std::make_unique<TSegment>();
      s->DTask_Id = fileId;
      s->Start = r->start;
      // Finish is the last byte inside the range, not the one after it: start 100 with length 50
      // gives 100 to 149.
      s->Finish = r->start + r->length - 1;
      list->Add(std::move(s));
    }
  } catch (const std::exception& e) {
    TLog::AddException("ConvertResumeToMyList", &e);
    list.reset();
  }
  Release(reply);
  return list;
}
