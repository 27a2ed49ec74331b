/*
 * Ties the members of each record to the element names used on the wire. One Fields method serves
 * both directions: the writing visitor in uSoapTypes.cpp appends elements for the members it is
 * shown, and the reading visitor looks for children of the given name and stores into the same
 * members. The order of the calls is therefore the order of elements in a request, while a reply
 * is matched by name and may be in another order. A member without a call here would be neither
 * sent nor filled in.
 */
#include "service/soap/uDesktopAppJax2Types.h"

// The plain bool and integer members are written even when untouched, as false or 0; only date and
// the strings can be absent from the output.
void accountItem::Fields(TSoapFieldVisitor& v) {
  v.Field("date", date);
  v.Field("directory", directory);
  v.Field("downloadCount", downloadCount);
  v.Field("downloadLink", downloadLink);
  v.Field("empty", empty);
  v.Field("id", id);
  v.Field("incomplete", incomplete);
  v.Field("md5", md5);
  v.Field("name", name_);
  v.Field("parentId", parentId);
  v.Field("removed", removed);
  v.Field("shared", shared);
  v.Field("size", size);
  v.Field("smallImageLink", smallImageLink);
  v.Field("version", version);
  v.Field("virusScanResult", virusScanResult);
}

void accountInfo::Fields(TSoapFieldVisitor& v) {
  v.Field("accountPremium", accountPremium);
  v.Field("accountType", accountType);
  v.Field("activeUser", activeUser);
  v.Field("banUser", banUser);
  v.Field("email", email);
  v.Field("expirationDate", expirationDate);
  v.Field("freeSpace", freeSpace);
  v.Field("lastLogin", lastLogin);
  v.Field("lockUser", lockUser);
  v.Field("maxFileSize", maxFileSize);
  v.Field("name", name_);
  v.Field("notOwnedSizeLimit", notOwnedSizeLimit);
  v.Field("ownedSizeLimit", ownedSizeLimit);
  v.Field("spaceLimit", spaceLimit);
  v.Field("syncUser", syncUser);
  v.Field("verified", verified);
}

void dirHistoryDTO::Fields(TSoapFieldVisitor& v) {
  v.Field("compId", compId);
  v.Field("date", date);
  v.Field("dirId", dirId);
  v.Field("fileId", fileId);
  v.Field("id", id);
  v.Field("operation", operation);
  v.Field("parentDirId", parentDirId);
  v.Field("sourceDirId", sourceDirId);
  v.Field("sourceFileId", sourceFileId);
}

// dirId and fullSize go out even when 0. fileName is left out when unset, but becomes an empty
// element when it is set to an empty string.
void fileUploadParam::Fields(TSoapFieldVisitor& v) {
  v.Field("dirId", dirId);
  v.Field("fileName", fileName);
  v.Field("fullSize", fullSize);
}

void fileUploadInfo::Fields(TSoapFieldVisitor& v) {
  v.Field("fileId", fileId);
  v.Field("freeSpace", freeSpace);
  v.Field("maxFileSize", maxFileSize);
  v.Field("message", message_);
  v.Field("uploadUrl", uploadUrl);
}

void resumableEntity::Fields(TSoapFieldVisitor& v) {
  v.Field("length", length);
  v.Field("start", start);
}

void baseResponse::Fields(TSoapFieldVisitor& v) {
  v.Field("errorMessage", errorMessage);
  v.Field("message", message_);
  // A reply that leaves this element out reads as false, the same as an explicit false.
  v.Field("success", success);
}

void sharedInvite::Fields(TSoapFieldVisitor& v) {
  v.Field("active", active);
  v.Field("entityId", entityId);
  v.Field("entityType", entityType);
  v.Field("id", id);
  v.Field("inviteTime", inviteTime);
  v.Field("invitedEmail", invitedEmail);
  v.Field("inviterEmail", inviterEmail);
  v.Field("inviterUserId", inviterUserId);
  v.Field("message", message_);
  v.Field("name", name_);
  // Travels as one of the names in InviteStatusNames; any other text in a reply makes reading end
  // in ESOAPReplyException.
  v.Field("status", status);
}

void invitedMember::Fields(TSoapFieldVisitor& v) {
  v.Field("invitedEmail", invitedEmail);
  v.Field("status", status);
  v.Field("userRights", userRights);
}

void dirPermissionsInfo::Fields(TSoapFieldVisitor& v) {
  v.Field("invited", invited);
  v.Field("password", password);
  v.Field("permission", permission);
  v.Field("shareMode", shareMode);
  v.Field("subDomain", subDomain);
}

void sharedFolderProperties::Fields(TSoapFieldVisitor& v) {
  v.Field("createSubFolders", createSubFolders);
  v.Field("delete", delete_);
  v.Field("disableAnonimUpload", disableAnonimUpload);
  v.Field("emailOnUpload", emailOnUpload);
  v.Field("embed", embed);
  v.Field("fileProperties", fileProperties);
  v.Field("moderator", moderator);
  v.Field("onlyPublic", onlyPublic);
  v.Field("password", password);
  v.Field("publicSearch", publicSearch);
  v.Field("search", search);
  v.Field("shared", shared);
  v.Field("sharedMode", sharedMode);
  v.Field("subdomainAllowed", subdomainAllowed);
  v.Field("subdomainName", subdomainName);
  v.Field("thumbNailOn", thumbNailOn);
  v.Field("updateFiles", updateFiles);
  v.Field("upload", upload);
  v.Field("viewModeDetails", viewModeDetails);
  v.Field("viewSubfolders", viewSubfolders);
  v.Field("webGrab", webGrab);
}

void fileVersionEntity::Fields(TSoapFieldVisitor& v) {
  v.Field("fileSize", fileSize);
  v.Field("id", id);
  v.Field("name", name_);
  v.Field("originalFileId", originalFileId);
  v.Field("uploadTime", uploadTime);
  v.Field("version", version);
  v.Field("versionFileId", versionFileId);
}

void exifInfo::Fields(TSoapFieldVisitor& v) {
  v.Field("dateTime", dateTime);
  v.Field("empty", empty);
  v.Field("fileId", fileId);
  // The lookup compares this string exactly, so a spelling that differs from the peer's finds no
  // element and leaves the member unset without an error.
  v.Field("heigth", heigth);
  v.Field("make", make);
  v.Field("model", model);
  v.Field("width", width);
}

void mp3Info::Fields(TSoapFieldVisitor& v) {
  v.Field("album", album);
  v.Field("artist", artist);
  v.Field("bitrate", bitrate);
  v.Field("empty", empty);
  v.Field("fileId", fileId);
  v.Field("genre", genre);
  v.Field("length", length);
  v.Field("preciseLength", preciseLength);
  v.Field("sampleRate", sampleRate);
  v.Field("title", title);
  v.Field("track", track);
  v.Field("year", year);
}

void filePropertiesInfo::Fields(TSoapFieldVisitor& v) {
  v.Field("description", description);
  // The reader runs the nested record's own Fields on this child element and extends the error
  // path, for example to return/exifInfo.
  v.Field("exifInfo", exifInfo);
  v.Field("fileId", fileId);
  v.Field("forPublisherOnly", forPublisherOnly);
  v.Field("lastDownloadTime", lastDownloadTime);
  v.Field("mp3Info", mp3Info);
  v.Field("tags", tags);
  v.Field("timesDownload", timesDownload);
}

void settingsGroup::Fields(TSoapFieldVisitor& v) {
  v.Field("groupId", groupId);
  v.Field("groupName", groupName);
  v.Field("translatedName", translatedName);
}

void userSetting::Fields(TSoapFieldVisitor& v) {
  v.Field("editable", editable);
  v.Field("id", id);
  v.Field("name", name_);
  // A repeated field has no wrapper: three values become three possibleValues siblings, and an
  // empty vector writes nothing.
  v.Field("possibleValues", possibleValues);
  v.Field("title", title);
  v.Field("type", type_);
  v.Field("value", value);
}

void userSettings::Fields(TSoapFieldVisitor& v) {
  // A null pointer in the vector is skipped when writing, because WriteField leaves out a record
  // that is not there.
  v.Field("settings", settings);
  v.Field("settingsGroup", settingsGroup);
}

void notificationsStatusResponse::Fields(TSoapFieldVisitor& v) {
  // The calls are not alphabetical here; sorting them would change the order of the written
  // elements.
  v.Field("new", new_);
  v.Field("seen", seen);
  v.Field("read", read_);
}

void notificationsTypeResponse::Fields(TSoapFieldVisitor& v) {
  v.Field("shareFile", shareFile);
  v.Field("shareFolder", shareFolder);
  v.Field("comment", comment);
}

void notificationResponse::Fields(TSoapFieldVisitor& v) {
  v.Field("id", id);
  v.Field("type", type_);
  v.Field("status", status);
  v.Field("sender", sender);
  // Plain text in this record, so its format is not checked on reading, unlike the TXSDateTime
  // members elsewhere.
  v.Field("created", created);
  v.Field("title", title);
  v.Field("body", body);
  v.Field("entityId", entityId);
  v.Field("entityType", entityType);
}
