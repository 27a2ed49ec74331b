/*
 * Checks SOAP requests against a table of operations and builds the replies, sample values and
 * faults that answer them. The two tables are the source of everything: one gives the parameter
 * and result kinds of an operation, the other the fields of each record kind, and the checking and
 * the sample building both walk them recursively through ListElement and Records. CheckRequest
 * goes from the envelope down to the single scalar and throws TWireError with a path at the first
 * mismatch. Replies start from NewEnvelope, which declares the prefixes that inner XML made
 * elsewhere relies on. A new kind must be known to ValidScalar and SampleText, or be a record or
 * list, before an operation can use it.
 */
#include "tests/fakeservice/FakeWire.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <sstream>

namespace fakeservice {

const char* const kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kServiceNs = "http://api.brelvo.com/";
const char* const kArrayNs = "http://jaxb.dev.java.net/array";
// Mixes the characters that XML must escape, both kinds of quotes, and UTF-8 sequences of two and
// three bytes, so that a mistake in escaping or encoding shows up as a changed sample.
const char* const kSampleString = "Zo\xC3\xAB & <Brelvo> \"\xE2\x82\xAC\" 'x'";
const char* const kSampleDateTime = "2026-12-14T13:23:32.250+02:00";
const char* const kSampleStatus = "ACCEPTED";
const std::vector<uint8_t> kSampleBytes = {0, 1, 2, 250, 255};

namespace {

// The base64 text of kSampleBytes. The two have to change together, because a request's argument
// is compared with this text and not with the decoded bytes.
const char* const kSampleBase64 = "AAEC+v8=";

// The raw form of a record as written in kTypes: the fields are one string, separated by blanks,
// which Records takes apart.
struct TTypeSpec {
  const char* name;
  const char* fields;
};

// clang-format off
// The operations: name, parameter kinds (sent as arg0…argN), result kind.
const TOpSpec kOperations[] = {
    {"login", "string string", "string"},
    {"signup", "string string", "string"},
    {"signupWithName", "string string string string", "string"},
    {"signupUsername", "string string string", "string"},
    {"signupUsernameWithName", "string string string string string", "string"},
    {"isVerified", "string string", "Boolean"},
    {"verifyEmail", "string string", "baseResponse"},
    {"changePassword", "string string string", "string"},
    {"restorePassword", "string", "string"},
    {"getAccountInfo", "string string", "accountInfo"},
    {"isAccountActive", "string string", "Boolean"},
    {"isAccountBanned", "string string", "Boolean"},
    {"isAccountPremium", "string string", "Boolean"},
    {"isExistsLoginPassword", "string string", "Boolean"},
    {"uploaderLoggedIn", "string string string string", "Boolean"},
    {"hasRightUpload", "", "Boolean"},
    {"firstRun", "string string", "string"},
    {"run", "string string string string", "string"},
    {"applyPromoCodeForUserAfterRegistration", "string string string", ""},
    {"applyPlanByIMEI", "string string string", "string"},
    {"validateSubscription", "string string string string string string", ""},
    {"getSpaceLimit", "string string", "Int64"},
    {"getFreeSpace", "string string", "Int64"},
    {"getMaxFileSize", "string string", "Int64"},
    {"getOwnedSizeLimit", "", "Int64"},
    {"getNotOwnedSizeLimit", "", "Int64"},
    {"getSharedDirSize", "string string Int64", "Int64"},
    {"getAllSettings", "string string", "userSettingsArray"},
    {"getSettingGroups", "string string", "settingsGroupArray"},
    {"getSettings", "string string Integer", "userSettings"},
    {"checkSettings", "string string userSettings", "stringArray"},
    {"applySettings", "string string userSettings", "stringArray"},
    {"getOperationDescriptions", "", "stringArray"},
    {"getRoot", "string string", "accountItem"},
    {"getFiles", "string string longArray", "accountItemArray"},
    {"getDirs", "string string longArray", "accountItemArray"},
    {"getItems", "string string Int64", "accountItemArray"},
    {"getItemsCount", "string string Int64", "Int64"},
    {"getItemsPartial", "string string Int64 Integer Integer", "accountItemArray"},
    {"getAllFolders", "string string", "accountItemArray"},
    {"getAllItems", "string string", "accountItemArray"},
    {"getFileInfo", "string string Int64", "accountItem"},
    {"getDirInfo", "string string Int64", "accountItem"},
    {"getItemInfo", "string string Int64 Boolean", "accountItem"},
    {"getSharedDirItems", "string string Int64 string string", "accountItemArray"},
    {"getDirLinkItems", "string string", "accountItemArray"},
    {"getRecycleBinItems", "string string", "accountItemArray"},
    {"getFavorites", "string string", "accountItemArray"},
    {"searchAccount", "string string Int64 string Integer", "accountItemArray"},
    {"searchFileByDirId", "string string string Integer Int64", "accountItem"},
    {"decodeId", "string string string", "string"},
    {"decodeLink", "string string string", "Int64"},
    {"checkFile", "string string Int64", "Int64"},
    {"checkFileAlive", "string", "Boolean"},
    {"getDirectLink", "string string string", "string"},
    {"getFileDownloadLink", "string string Int64", "string"},
    {"getPreviewLink", "string string Int64", "string"},
    {"getVideoPreviewLink", "string string Int64", "string"},
    {"getSmallImageLink", "string string Int64 Integer", "string"},
    {"getPlaylistLink", "string string Int64", "string"},
    {"getSharedPlaylistLink", "string string Int64 string string", "string"},
    {"getFileVersionLink", "string string Int64 Integer", "string"},
    {"createNewFolder", "string string Int64 string", "Int64"},
    {"creatNewFolder", "string string Int64 string", "Boolean"},
    {"renameFile", "string string Int64 string", "Int64"},
    {"renameFolder", "string string Int64 string", "Int64"},
    {"renameFileEx", "string string Int64 string", "string"},
    {"renameFolderEx", "string string Int64 string", "string"},
    {"deleteFile", "string string Int64", ""},
    {"deleteFiles", "string string longArray", ""},
    {"deleteFolder", "string string Int64", ""},
    {"deleteFolders", "string string longArray", ""},
    {"deleteFileFinal", "string string Int64", ""},
    {"deleteFilesFinal", "string string longArray", ""},
    {"deleteFolderFinal", "string string Int64", ""},
    {"restoreFile", "string string Int64", ""},
    {"restoreFiles", "string string longArray", ""},
    {"restoreFolder", "string string Int64", ""},
    {"restoreFolders", "string string longArray", ""},
    {"emptyRecycleBin", "string string", "Integer"},
    {"pasteFilesDirs", "string string Int64 Boolean longArray longArray", "string"},
    {"addToMyAccount", "string string Int64 string", "string"},
    {"addToFavorites", "string string Int64", "Int64"},
    {"removeFromFavorites", "string string Int64", "Int64"},
    {"markSynchronized", "string string Int64", ""},
    {"syncFinished", "string string Int64", ""},
    {"downloadFinished", "string string Int64", ""},
    {"reportAbuse", "string string Boolean string string string string string string string", "string"},
    {"startSharingForDir", "string string stringArray string Int64", ""},
    {"startSharingForDirEx", "string string stringArray string Int64 string", ""},
    {"startSharingForFile", "string string stringArray string Int64", ""},
    {"unInviteDirectory", "string string stringArray Int64", ""},
    {"unInviteDirectoryForAll", "string string Int64", ""},
    {"getSharedDirsByInvitedEmail", "string string", "sharedInviteArray"},
    {"getActiveInvitesForUser", "string string", "sharedInviteArray"},
    {"getInActiveSharedInvitesForDir", "string string", "sharedInviteArray"},
    {"findInvitedMembersForDirectory", "string string Int64", "invitedMemberArray"},
    {"findActiveInvitesForFile", "string string Int64", "sharedInviteArray"},
    {"findActiveInvitesForDirectory", "string string Int64", "sharedInviteArray"},
    {"acceptInviteForDirectory", "string string Int64", ""},
    {"acceptInviteForFile", "string string Int64", ""},
    {"getInvitePermission", "string string Int64", "string"},
    {"setInvitesPermissions", "string string Int64 invitedMemberArray", ""},
    {"getFolderPermissions", "string string Int64", "dirPermissionsInfo"},
    {"setFolderPermissions", "string string Int64 dirPermissionsInfo", ""},
    {"getFolderSharingProperties", "string string Int64", "sharedFolderPropertiesArray"},
    {"setFolderSharingProperties", "string string Int64 sharedFolderProperties", "string"},
    {"checkSharedDirAccess", "string string Int64 string string", "Integer"},
    {"checkSubdomain", "string string Int64 string", "string"},
    {"setForPublisherOnly", "string string Int64 Boolean", "Boolean"},
    {"getFilePropertiesInfo", "string string Int64", "filePropertiesInfo"},
    {"getFileDescription", "string string Int64", "stringArray"},
    {"setFileDescription", "string string Int64 string string string Boolean Boolean", "string"},
    {"setFileDescriptionOnly", "string string Int64 string", "string"},
    {"getDirDescription", "string string Int64", "string"},
    {"setDirDescription", "string string Int64 string Boolean Boolean", "string"},
    {"setFileTags", "string string Int64 string", "string"},
    {"getFileVersions", "string string Int64", "fileVersionEntityArray"},
    {"restoreFileFromVersion", "string string Int64 Integer Int64", "Int64"},
    {"getMp3FileInfo", "string string string", "mp3Info"},
    {"getMp3FileInfos", "string string Int64", "mp3InfoArray"},
    {"getExifFileInfo", "string string string", "exifInfo"},
    {"getExifFileInfos", "string string Int64", "exifInfoArray"},
    {"simpleUploadStart", "string string Int64 string Int64", "fileUploadInfo"},
    {"simpleUploadStarts", "string string fileUploadParamArray", "fileUploadInfoArray"},
    {"uploadStartFile", "string string Int64 string Int64", "Int64"},
    {"uploadStartFileUpdate", "string string Int64 string Int64", "Int64"},
    {"uploadStartedFileExists", "string string Int64", "Boolean"},
    {"uploadFinishFile", "string string Int64 string", "string"},
    {"uploadCancelFile", "string string Int64", ""},
    {"createUploadSessionKey", "string string Int64", "string"},
    {"getUploadFormUrl", "Integer string", "string"},
    {"getNewFileDataCenter", "string string", "Int64"},
    {"getResumableInfo", "string string Int64", "resumableEntityArray"},
    {"checkCreateFile", "string string string Int64 base64 Int64", "Int64"},
    {"getCurrentUploaderVersion", "", "Int64"},
    {"getHistory", "string string Int64", "dirHistoryDTOArray"},
    {"getHistoryFromId", "string string Int64 Int64", "dirHistoryDTOArray"},
    {"getHistoriesFromId", "string string longArray longArray", "dirHistoryDTOArrayArray"},
    {"getNotRecursiveHistories", "string string longArray longArray", "dirHistoryDTOArrayArray"},
    {"getHistoryLastId", "string string Int64", "Int64"},
    {"getToolVersion", "string string", "string"},
    {"getToolUrl", "string string", "string"},
    {"getToolList", "", "stringArray"},
    {"reportError", "string string string", "Integer"},
    {"reportErrorLog", "string string string", "Integer"},
    {"notificationsStatus", "string string", "notificationsTypeResponse"},
    {"notificationsList", "string string Integer Integer", "notificationResponseArray"},
    {"notificationsMarkAsSeen", "string string Int64", "notificationResponseArray"},
};

// The records: fields in wire order as name:kind, "?" optional, "*" repeated.
const TTypeSpec kTypes[] = {
    {"accountItem",
     "date:dateTime? directory:Boolean downloadCount:Integer downloadLink:string? empty:Boolean id:Int64 incomplete:Boolean md5:string? name:string? parentId:Int64 removed:Boolean shared:Boolean size:Int64 smallImageLink:string? version:Integer virusScanResult:string?"},
    {"accountInfo",
     "accountPremium:Boolean accountType:Integer activeUser:Boolean banUser:Boolean email:string? expirationDate:dateTime? freeSpace:Int64 lastLogin:dateTime? lockUser:Boolean maxFileSize:Int64 name:string? notOwnedSizeLimit:Int64 ownedSizeLimit:Int64 spaceLimit:Int64 syncUser:Boolean verified:Boolean"},
    {"dirHistoryDTO",
     "compId:string? date:dateTime? dirId:Int64? fileId:Int64? id:Int64 operation:Integer parentDirId:Int64 sourceDirId:Int64? sourceFileId:Int64?"},
    {"fileUploadParam",
     "dirId:Int64 fileName:string? fullSize:Int64"},
    {"fileUploadInfo",
     "fileId:Int64 freeSpace:Int64 maxFileSize:Int64 message:string? uploadUrl:string?"},
    {"resumableEntity",
     "length:Int64 start:Int64"},
    {"baseResponse",
     "errorMessage:string? message:string? success:Boolean"},
    {"sharedInvite",
     "active:Boolean entityId:Int64 entityType:Integer id:Int64 inviteTime:dateTime? invitedEmail:string? inviterEmail:string? inviterUserId:Int64 message:string? name:string? status:status?"},
    {"invitedMember",
     "invitedEmail:string? status:status? userRights:string?"},
    {"dirPermissionsInfo",
     "invited:Boolean password:string? permission:string? shareMode:Integer subDomain:string?"},
    {"sharedFolderProperties",
     "createSubFolders:Boolean delete:Boolean disableAnonimUpload:Boolean emailOnUpload:Boolean embed:Boolean fileProperties:Boolean moderator:Boolean onlyPublic:Boolean password:string? publicSearch:Boolean search:Boolean shared:Boolean sharedMode:Integer subdomainAllowed:Boolean subdomainName:string? thumbNailOn:Boolean updateFiles:Boolean upload:Boolean viewModeDetails:Boolean viewSubfolders:Boolean webGrab:Boolean"},
    {"fileVersionEntity",
     "fileSize:Int64 id:Int64 name:string? originalFileId:Int64 uploadTime:dateTime? version:Integer versionFileId:Int64"},
    {"filePropertiesInfo",
     "description:string? exifInfo:exifInfo? fileId:Int64 forPublisherOnly:Boolean lastDownloadTime:dateTime? mp3Info:mp3Info? tags:string? timesDownload:Integer"},
    {"exifInfo",
     "dateTime:string? empty:Boolean fileId:Int64 heigth:string? make:string? model:string? width:string?"},
    {"mp3Info",
     "album:string? artist:string? bitrate:Integer empty:Boolean fileId:Int64 genre:string? length:Integer preciseLength:Single sampleRate:Integer title:string? track:Integer year:Integer"},
    {"settingsGroup",
     "groupId:Integer groupName:string? translatedName:string?"},
    {"userSetting",
     "editable:Boolean id:Integer name:string? possibleValues:string* title:string? type:string? value:string?"},
    {"userSettings",
     "settings:userSetting* settingsGroup:settingsGroup?"},
    {"notificationsStatusResponse",
     "new:Integer seen:Integer read:Integer"},
    {"notificationsTypeResponse",
     "shareFile:notificationsStatusResponse? shareFolder:notificationsStatusResponse? comment:notificationsStatusResponse?"},
    {"notificationResponse",
     "id:Int64 type:string? status:string? sender:Int64 created:string? title:string? body:string? entityId:string? entityType:string?"},
    {"faultBean2",
     "code:Int64 exceptionClass:string? message:string? translateMessage:string? details:string? causes:string?"},
    {"notificationsStatus", "shareFile:notificationsStatusResponse? shareFolder:notificationsStatusResponse? comment:notificationsStatusResponse?"},
};// clang-format on

// One parsed field of a record. The kind no longer carries its "?" or "*"; that mark has moved
// into the two flags, so the kind can be looked up directly.
struct TField {
  std::string name;
  std::string kind;
  bool optional = false;
  bool repeated = false;
};

// The table is parsed on the first call and kept for the life of the program; C++ makes the
// initialisation of a local static safe for threads, and nothing changes the map afterwards.
// References into it therefore stay valid.
const std::map<std::string, std::vector<TField>>& Records() {
  static const std::map<std::string, std::vector<TField>> records = [] {
    std::map<std::string, std::vector<TField>> m;
    for (const TTypeSpec& t : kTypes) {
      std::istringstream in(t.fields);
      std::string word;
      while (in >> word) {
        TField f;
        // For "md5:string?" the name is "md5" and the kind "string?"; the mark then sets optional
        // and is cut off, which leaves "string". An entry without a mark, such as "id:Int64", is a
        // required field that occurs once.
        size_t colon = word.find(':');
        f.name = word.substr(0, colon);
        f.kind = word.substr(colon + 1);
        if (f.kind.back() == '?') f.optional = true;
        if (f.kind.back() == '*') f.repeated = true;
        if (f.optional || f.repeated) f.kind.pop_back();
        // Appending keeps the order of the table, which is the wire order that CheckRecord
        // enforces and AppendSample writes.
        m[t.name].push_back(f);
      }
    }
    return m;
  }();
  return records;
}

bool IsRecord(const std::string& kind) { return Records().count(kind) != 0; }

// The element kind of a list kind ("" when the kind is no list), and whether
// its items are in the array namespace.
std::string ListElement(const std::string& kind, bool& arrayNs) {
  // These two lists of plain values have their items in the array namespace; lists of records have
  // them in the service namespace. The flag is set on every call, also when the kind turns out to
  // be no list.
  arrayNs = kind == "longArray" || kind == "stringArray";
  if (kind == "longArray") return "Int64";
  if (kind == "stringArray") return "string";
  // Cutting "Array" from "accountItemArray" leaves "accountItem", which is a record, so the kind
  // is a list of it. A kind that merely ends in "Array" without a known element falls through to
  // the empty result.
  if (kind.size() > 5 && kind.compare(kind.size() - 5, 5, "Array") == 0) {
    std::string elem = kind.substr(0, kind.size() - 5);
    // The list of lists needs its own case: "dirHistoryDTOArrayArray" leaves "dirHistoryDTOArray",
    // which is itself a list and so is not found among the records.
    if (IsRecord(elem) || elem == "dirHistoryDTOArray") return elem;
  }
  return {};
}

// Covers scalar kinds; lists and records have to be resolved by the caller first, as CheckValue
// and AppendSample do. An unknown kind throws, so a misspelt kind in the tables is noticed as soon
// as a sample of it is needed.
std::string SampleText(const std::string& kind) {
  if (kind == "string") return kSampleString;
  if (kind == "Int64") return std::to_string(kSampleInt64);
  if (kind == "Integer") return std::to_string(kSampleInt32);
  if (kind == "Boolean") return "true";
  if (kind == "Single") return "1.5";
  if (kind == "dateTime") return kSampleDateTime;
  if (kind == "status") return kSampleStatus;
  if (kind == "base64") return kSampleBase64;
  throw TWireError("no sample for kind " + kind);
}

// ---------------------------------------------------------------------------
// Namespaces as written in a received document.

std::string Prefix(const pugi::xml_node& n) {
  // Gives an empty string for a name without a colon, which NsOf takes as the sign to look for the
  // default namespace.
  std::string name = n.name();
  size_t colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

std::string Local(const pugi::xml_node& n) {
  std::string name = n.name();
  size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Looks for the nearest declaration, from the element itself outwards, as XML scoping demands; an
// inner declaration hides an outer one. For "ns2:login" it searches for the attribute "xmlns:ns2"
// and may find it as far up as the envelope. An unprefixed name without any default namespace
// gives an empty string, whereas a prefix that nobody declares is an error.
std::string NsOf(const pugi::xml_node& n) {
  std::string prefix = Prefix(n);
  std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  // The type test ends the walk at the document node, which is the parent of the root element and
  // has no attributes.
  for (pugi::xml_node p = n; p && p.type() == pugi::node_element; p = p.parent())
    if (pugi::xml_attribute a = p.attribute(attr.c_str())) return a.value();
  if (!prefix.empty()) throw TWireError("undeclared prefix " + prefix);
  return {};
}

// Blank text between elements is formatting and is skipped, so indented requests pass. Any other
// plain text is refused, because callers use this where only child elements are allowed and would
// otherwise lose it silently.
std::vector<pugi::xml_node> Elements(const pugi::xml_node& n) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element)
      out.push_back(c);
    else if (c.type() == pugi::node_pcdata &&
             std::string(c.value()).find_first_not_of(" \t\r\n") != std::string::npos)
      throw TWireError(std::string("text where elements belong in ") + n.name());
  }
  return out;
}

// ---------------------------------------------------------------------------
// Checks of requests.

template <class I>
bool ParsesAs(const std::string& s, I& v) {
  // The whole text has to be consumed: "12a" stops at the "a" and fails, and so do surrounding
  // blanks, a leading plus sign and an empty string. A number too large for the type sets an error
  // code, so "2147483648" is refused as a 32-bit value but accepted as a 64-bit one.
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Decides by the kind's name whether the text is well formed, without looking at what it means. An
// unknown kind throws instead of returning false, since that is a mistake in the tables and not in
// the request.
bool ValidScalar(const std::string& kind, const std::string& s) {
  if (kind == "string") return true;
  if (kind == "Int64") { int64_t v; return ParsesAs(s, v); }
  if (kind == "Integer") { int32_t v; return ParsesAs(s, v); }
  if (kind == "Boolean") return s == "true" || s == "false" || s == "1" || s == "0";
  // The three words are the XML Schema spellings of the special values.
  if (kind == "Single") { float v; return ParsesAs(s, v) || s == "NaN" || s == "INF" || s == "-INF"; }
  if (kind == "status") return s == "WAITING" || s == "ACCEPTED" || s == "UNINVITED" || s == "PENDING";
  // A check of the shape and not of the date: 19 is the length of "2026-12-14T13:23:32", and a
  // fraction or zone may follow. The length is tested first so that the two index accesses stay
  // inside the string.
  if (kind == "dateTime") return s.size() >= 19 && s[4] == '-' && s[10] == 'T';
  // Tests the alphabet and that the length is a multiple of four; an empty text, meaning no bytes,
  // passes.
  if (kind == "base64") return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") == std::string::npos && s.size() % 4 == 0;
  throw TWireError("unknown kind " + kind);
}

// A missing prefix is not enough to be unqualified, as a default namespace declared on any
// ancestor applies to the element too. That is why the resolved namespace is tested and not the
// name.
void CheckUnqualified(const pugi::xml_node& n, const std::string& path) {
  if (!NsOf(n).empty()) throw TWireError(path + ": must be unqualified, is in " + NsOf(n));
}

// Declared ahead because records and values check each other recursively: a record's field may be
// a list or another record.
void CheckValue(const pugi::xml_node& n, const std::string& kind, const std::string& path, bool samples);

// Walks the fields and the children side by side with one index that never goes back, which is how
// the order is enforced. If fullSize comes before dirId in a fileUploadParam, no child matches
// dirId at its turn and the field is reported as missing.
void CheckRecord(const pugi::xml_node& n, const std::string& kind, const std::string& path, bool samples) {
  const std::vector<TField>& fields = Records().at(kind);
  std::vector<pugi::xml_node> children = Elements(n);
  size_t next = 0;
  for (const TField& f : fields) {
    int count = 0;
    // Takes every consecutive child of this name, so the count afterwards tells a missing field
    // from a repeated one. An optional field that is absent leaves the index where it is for the
    // next field.
    while (next < children.size() && Local(children[next]) == f.name) {
      CheckUnqualified(children[next], path + "/" + f.name);
      CheckValue(children[next], f.kind, path + "/" + f.name, samples);
      ++next;
      ++count;
    }
    if (count == 0 && !f.optional && !f.repeated) throw TWireError(path + ": field " + f.name + " missing");
    if (count > 1 && !f.repeated) throw TWireError(path + ": field " + f.name + " repeated");
  }
  // Whatever is left over matched no field at its turn: an unknown name, or a known one that came
  // too late.
  if (next < children.size())
    throw TWireError(path + ": unexpected or misplaced element " + std::string(children[next].name()));
}

// Tries list, then record, then scalar; the order matters because ValidScalar throws on a kind
// that is not a scalar. The path grows with each level, so an error names the exact place, for
// example "getFiles/arg2/item[3]", with items counted from 1.
void CheckValue(const pugi::xml_node& n, const std::string& kind, const std::string& path, bool samples) {
  bool arrayNs = false;
  std::string elem = ListElement(kind, arrayNs);
  if (!elem.empty()) {
    int i = 0;
    // A list without items passes, also when samples are demanded, as the number of entries is not
    // checked here.
    for (const pugi::xml_node& item : Elements(n)) {
      std::string itemPath = path + "/item[" + std::to_string(++i) + "]";
      if (Local(item) != "item") throw TWireError(itemPath + ": list entries must be named item");
      std::string want = arrayNs ? kArrayNs : kServiceNs;
      if (NsOf(item) != want) throw TWireError(itemPath + ": item must be in " + want);
      CheckValue(item, elem, itemPath, samples);
    }
    return;
  }
  if (IsRecord(kind)) return CheckRecord(n, kind, path, samples);
  // Child elements are refused before the text is read, since child_value would return the text
  // beside them and hide the mistake.
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) throw TWireError(path + ": elements inside a " + kind);
  // An element without text gives an empty string, which is a valid string but not a valid number,
  // Boolean or dateTime.
  std::string text = n.child_value();
  if (!ValidScalar(kind, text)) throw TWireError(path + ": \"" + text + "\" is not a valid " + kind);
  // Compares the text and not the value: "1" is a valid Boolean, yet it fails here because the
  // sample is "true".
  if (samples && text != SampleText(kind))
    throw TWireError(path + ": \"" + text + "\" is not the sample " + SampleText(kind));
}

// ---------------------------------------------------------------------------
// Replies.

void AppendSample(pugi::xml_node parent, const std::string& name, const std::string& kind) {
  // The node is added first and then filled according to its kind, with recursion for items and
  // fields. Optional fields are filled in as well, so a sample shows every field of a record. The
  // item prefixes resolve only below an envelope made by NewEnvelope. The recursion ends because
  // no record in kTypes contains itself.
  pugi::xml_node n = parent.append_child(name.c_str());
  bool arrayNs = false;
  std::string elem = ListElement(kind, arrayNs);
  if (!elem.empty()) {
    for (int i = 0; i < kSampleListLength; ++i) AppendSample(n, arrayNs ? "ns3:item" : "ns2:item", elem);
  } else if (IsRecord(kind)) {
    // Repeated fields get as many entries as a list does, directly under the record and under the
    // field's own name, without a wrapping element or "item" entries.
    for (const TField& f : Records().at(kind))
      for (int i = 0; i < (f.repeated ? kSampleListLength : 1); ++i) AppendSample(n, f.name, f.kind);
  } else {
    // The text is set unescaped; pugixml escapes it when the document is written.
    n.text().set(SampleText(kind).c_str());
  }
}

// Returns the Body node, which is a handle into the document, so the document has to outlive it.
// All three prefixes are declared on the root element, where they cover whatever is put into the
// body later, including fragments built as plain strings such as those of StringArrayXml.
pugi::xml_node NewEnvelope(pugi::xml_document& doc) {
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node env = doc.append_child("S:Envelope");
  env.append_attribute("xmlns:S") = kEnvelopeNs;
  env.append_attribute("xmlns:ns2") = kServiceNs;
  env.append_attribute("xmlns:ns3") = kArrayNs;
  return env.append_child("S:Body");
}

std::string Save(const pugi::xml_document& doc) {
  std::ostringstream out;
  // Raw format adds no indentation or line breaks, so no blanks appear that the table does not
  // call for. The output encoding agrees with the declaration that NewEnvelope writes.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

// The table is copied into the vector once and not changed afterwards, so the pointers that
// FindOperation hands out stay valid for the rest of the run.
const std::vector<TOpSpec>& Operations() {
  static const std::vector<TOpSpec> ops(std::begin(kOperations), std::end(kOperations));
  return ops;
}

// The comparison is exact and includes case, which matters because "createNewFolder" and
// "creatNewFolder" are two operations with different results. An unknown name gives a null
// pointer, which the callers have to test.
const TOpSpec* FindOperation(const std::string& name) {
  for (const TOpSpec& op : Operations())
    if (name == op.name) return &op;
  return nullptr;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes of UTF-8 text have where char is signed. In the "C" locale such bytes stay
  // unchanged, so letters outside ASCII keep their case.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Works from the outside inwards and returns the operation's name once everything has matched.
// With checkSamples set, each scalar argument must also equal the sample of its kind. The first
// mismatch throws, so later ones are not reported.
std::string CheckRequest(const std::string& body, bool checkSamples) {
  pugi::xml_document doc;
  pugi::xml_parse_result pr = doc.load_buffer(body.data(), body.size());
  if (!pr) throw TWireError(std::string("request is not XML: ") + pr.description());
  // The declaration may be left out, as XML without one is UTF-8 by default; if it is there, it
  // has to name UTF-8 in exactly this spelling with double quotes.
  if (body.compare(0, 5, "<?xml") == 0 && body.find("encoding=\"UTF-8\"") == std::string::npos)
    throw TWireError("request is not declared UTF-8");
  pugi::xml_node env = doc.document_element();
  if (Local(env) != "Envelope" || NsOf(env) != kEnvelopeNs) throw TWireError("no SOAP 1.1 envelope");
  std::vector<pugi::xml_node> parts = Elements(env);
  // Exactly one child is allowed, so an envelope with a SOAP Header is refused too.
  if (parts.size() != 1 || Local(parts[0]) != "Body" || NsOf(parts[0]) != kEnvelopeNs)
    throw TWireError("the envelope must hold exactly one Body");
  std::vector<pugi::xml_node> calls = Elements(parts[0]);
  if (calls.size() != 1) throw TWireError("the body must hold exactly one operation");
  pugi::xml_node call = calls[0];
  std::string op = Local(call);
  const TOpSpec* opDef = FindOperation(op);
  if (!opDef) throw TWireError("unknown operation " + op);
  // The name was looked up without its prefix, so the namespace has to be checked separately.
  if (NsOf(call) != kServiceNs) throw TWireError(op + " must be in the service namespace");
  std::istringstream kinds(opDef->params);
  std::vector<pugi::xml_node> args = Elements(call);
  std::string kind;
  size_t i = 0;
  // Reads the parameter kinds one by one in step with the arguments. For "login" the kinds "string
  // string" demand arg0 and arg1 in this order; an operation with an empty list skips the loop and
  // leaves the index at 0.
  for (; kinds >> kind; ++i) {
    std::string name = "arg" + std::to_string(i);
    if (i >= args.size()) throw TWireError(op + ": " + name + " missing");
    if (Local(args[i]) != name) throw TWireError(op + ": expected " + name + ", got " + args[i].name());
    CheckUnqualified(args[i], op + "/" + name);
    CheckValue(args[i], kind, op + "/" + name, checkSamples);
  }
  // The index now equals the number of declared parameters, so an argument at that position is one
  // too many.
  if (i < args.size()) throw TWireError(op + ": unexpected " + std::string(args[i].name()));
  return op;
}

// The response element is named after the operation: "login" gives "ns2:loginResponse". Without a
// return the element stays empty, as for the operations whose result kind is empty. The return XML
// is inserted as given, so text in it must already be escaped, and it may use the prefixes ns2 and
// ns3.
std::string ReplyEnvelope(const std::string& op, bool withReturn, const std::string& returnXml) {
  pugi::xml_document doc;
  pugi::xml_node reply = NewEnvelope(doc).append_child(("ns2:" + op + "Response").c_str());
  if (withReturn) {
    pugi::xml_node ret = reply.append_child("return");
    // Fragment parsing accepts plain text such as "true" as well as several elements side by side,
    // neither of which is a complete document. Empty XML is not parsed at all and leaves an empty
    // return element.
    if (!returnXml.empty() && !ret.append_buffer(returnXml.data(), returnXml.size(), pugi::parse_default | pugi::parse_fragment))
      throw TWireError("canned return of " + op + " is not XML");
  }
  return Save(doc);
}

// An unknown operation and one without a result both give an empty string. The result can be
// passed to ReplyEnvelope, which declares the same prefixes again.
std::string SampleReturnXml(const std::string& op) {
  const TOpSpec* opDef = FindOperation(op);
  if (!opDef || !*opDef->result) return {};
  // Build inside a scratch envelope so that the item prefixes are declared,
  // then hand back the inner XML of "return".
  pugi::xml_document doc;
  pugi::xml_node body = NewEnvelope(doc);
  AppendSample(body, "return", opDef->result);
  std::ostringstream out;
  // Prints the children one after the other, leaving out the "return" element itself, because
  // ReplyEnvelope adds its own.
  for (pugi::xml_node c = body.child("return").first_child(); c; c = c.next_sibling())
    c.print(out, "", pugi::format_raw);
  return out.str();
}

// Without a bean the fault has no detail element. With one, the code is written even when it is 0,
// while the texts are written only if they are not empty.
std::string FaultEnvelope(const std::string& faultCode, const std::string& faultString,
                          const TFaultBean* bean) {
  pugi::xml_document doc;
  pugi::xml_node fault = NewEnvelope(doc).append_child("S:Fault");
  fault.append_child("faultcode").text().set(faultCode.c_str());
  fault.append_child("faultstring").text().set(faultString.c_str());
  if (bean) {
    pugi::xml_node b = fault.append_child("detail").append_child("ns2:ApiException");
    b.append_child("code").text().set(std::to_string(bean->code).c_str());
    // Holds pointers to the bean's strings instead of copies, which is fine because the array does
    // not outlive this call. The order of the entries is the order on the wire and agrees with the
    // faultBean2 record.
    const std::pair<const char*, const std::string*> texts[] = {
        {"exceptionClass", &bean->exceptionClass}, {"message", &bean->message},
        {"translateMessage", &bean->translateMessage}, {"details", &bean->details},
        {"causes", &bean->causes}};
    for (const auto& [name, value] : texts)
      if (!value->empty()) b.append_child(name).text().set(value->c_str());
  }
  return Save(doc);
}

}  // namespace fakeservice
