/*
 * Keeps a storage account in memory (users, a tree of items, file versions and a change history)
 * and answers the fake service's requests from it, with the bytes of each file on disk under
 * "files", named by item id. Attach connects it to a service; a SOAP call then goes through
 * Answer, which parses the arguments, checks the credentials and runs the handler that On
 * registered. Tests change the same tree directly through methods such as AddFile or Move, which
 * append to the history through Record. FLock guards the shared state and is not recursive, so
 * code that already holds it must call the Locked forms, and Within, Record and InHistoryOf expect
 * it held.
 */
#include "tests/fakeservice/FakeAccount.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <pugixml.hpp>
#include <stdexcept>

namespace fakeservice {

namespace {

std::string El(const char* name, const std::string& value) { return XmlElement(name, value); }

}  // namespace

std::string TFakeAccount::ItemXmlLocked(const TItem& i) const {
  // Folders and unfinished uploads get no page, and the empty string here makes the downloadLink
  // element drop out below.
  const std::string page = i.Directory || i.Incomplete ? "" : LinkOfLocked(i.Id);
  // An empty Modified is listed as this fixed date, the moment from which Record counts its own
  // stamps. The md5 element appears for files with a known Md5 only, and ListedMd5, when set, is
  // shown in its place.
  return El("date", i.Modified.empty() ? "2026-12-14T10:00:00.000Z" : i.Modified) + El("directory", i.Directory ? "true" : "false") +
         El("downloadCount", std::to_string(i.DownloadCount)) + (page.empty() ? "" : El("downloadLink", page)) +
         El("empty", "false") + El("id", std::to_string(i.Id)) +
         El("incomplete", i.Incomplete ? "true" : "false") + (i.Directory || i.Md5.empty() ? "" : El("md5", i.ListedMd5.empty() ? i.Md5 : i.ListedMd5)) + El("name", i.Name) +
         El("parentId", std::to_string(i.ParentId)) + El("removed", i.Removed ? "true" : "false") +
         El("shared", i.Shared ? "true" : "false") + El("size", std::to_string(i.Size)) + El("version", "1");
}

namespace {

using TArgs = TFakeAccount::TArgs;

// Reads arg0, arg1 and so on into four parallel lists, so index i means the same argument in text,
// items, records and fields, whichever shape a handler expects. A body that does not parse, or
// that lacks the operation, gives empty lists rather than an error.
TArgs ReadArgs(const std::string& op, const std::string& body) {
  TArgs a;
  pugi::xml_document doc;
  if (!doc.load_string(body.c_str())) return a;
  pugi::xml_node call = doc.find_node([&](pugi::xml_node n) {
    std::string name = n.name();
    // The namespace prefix is cut off before comparing, so "ns2:getItem" matches the operation
    // "getItem".
    size_t colon = name.find(':');
    return (colon == std::string::npos ? name : name.substr(colon + 1)) == op;
  });
  for (int i = 0;; ++i) {
    pugi::xml_node arg = call.child(("arg" + std::to_string(i)).c_str());
    // Reading stops at the first number that is absent, so an argument after a gap is not seen.
    if (!arg) break;
    a.text.push_back(arg.text().as_string());
    std::vector<std::string> items;
    std::vector<std::map<std::string, std::string>> records;
    std::map<std::string, std::string> fields;
    for (pugi::xml_node item : arg.children()) {
      // Fields keeps one value per element name, the last one winning, while items below keeps
      // repeated elements in order. Plain text inside an argument is a child node too, so it also
      // ends up as an entry in items.
      if (item.type() == pugi::node_element) fields[item.name()] = item.text().as_string();
      items.push_back(item.text().as_string());
      // This map holds the fields of one child element and hides the outer one, which holds the
      // fields of the argument itself.
      std::map<std::string, std::string> fields;
      for (pugi::xml_node field : item.children()) fields[field.name()] = field.text().as_string();
      records.push_back(fields);
    }
    a.items.push_back(items);
    a.records.push_back(records);
    a.fields.push_back(fields);
  }
  return a;
}

// The computer identifier of a client: what follows the login in its
// identity ("<computer name>||<device id>").
std::string ComputerOf(const std::string& identity) {
  // The first separator decides: "ann||PC||7" gives a = 3 and the result "PC||7". An identity
  // without a separator has no computer and gives an empty string.
  size_t a = identity.find("||");
  if (a == std::string::npos) return "";
  return identity.substr(a + 2);
}

// Whether the wire gives the operation two texts first, where the
// credentials go.
bool TakesCredentialPair(const std::string& op) {
  const TOpSpec* opDef = FindOperation(op);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. An
  // operation FindOperation does not know counts as taking no credentials.
  return opDef && std::string(opDef->params).rfind("string string", 0) == 0;
}

// Operations of the interface that the client never calls: answered as
// not supported, whoever calls.
const char* const kNotCalled[] = {
    "signupUsername", "signupUsernameWithName", "restorePassword", "firstRun", "run",
    "applyPromoCodeForUserAfterRegistration", "applyPlanByIMEI", "validateSubscription",
    "getItemsCount", "getItemsPartial", "getAllItems", "getDirInfo", "getDirLinkItems",
    "searchAccount", "searchFileByDirId", "decodeLink", "checkFile", "checkFileAlive",
    "getVideoPreviewLink", "getSmallImageLink", "getPlaylistLink", "getSharedPlaylistLink",
    "getFileVersionLink", "creatNewFolder", "deleteFilesFinal", "getInActiveSharedInvitesForDir",
    "getMp3FileInfos", "getExifFileInfos", "getHistoriesFromId", "getNotRecursiveHistories",
    "reportError", "reportErrorLog", "notificationsStatus", "notificationsList",
    "notificationsMarkAsSeen"};

}  // namespace

TFakeAccount::TFakeAccount(const std::string& dataDir, const std::string& login, const std::string& password)
    : FDataDir(dataDir) {
  // AddLocked and UpdateLocked open files in this folder without creating it, so it must exist
  // before any item with content is added.
  std::filesystem::create_directories(std::filesystem::path(FDataDir) / "files");
  TFakeUser user;
  user.Login = login;
  user.Password = password;
  user.Name = "Ann";
  // FUsers is still empty here, which is what gives this first user the root folder with id 1.
  AddUserLocked(user);  // no other thread sees the account yet
  // These are registered with TCredentials::None so that Answer skips the credential check and the
  // fault goes out whoever calls. As On refuses a second handler, a name in this list cannot also
  // be registered by the groups below.
  for (const char* op : kNotCalled)
    On(op, TCredentials::None, [](TCall& c) { c.Fault("Operation not supported: " + c.op); });
  AddItemOperations();
  AddUserOperations();
  AddSharingOperations();
  AddPropertyOperations();
  AddUploadOperations();
  AddLinkOperations();
}

// Both mistakes, an operation name FindOperation does not know and a name registered twice, throw.
// For the registrations made in the constructor this means the account cannot be built with a
// mistyped or doubled entry.
void TFakeAccount::On(const char* op, TCredentials credentials, THandler answer) {
  if (!FindOperation(op)) throw std::logic_error(std::string("no such operation: ") + op);
  if (!FOperations.emplace(op, TOperation{credentials, std::move(answer)}).second)
    throw std::logic_error(std::string("a second handler for ") + op);
}

// An argument that was not sent reads as an empty string, so a handler need not check the count
// but cannot tell a missing argument from an empty one. Items, Records and Fields follow the same
// rule.
std::string TFakeAccount::TCall::Arg(size_t i) const { return i < a.text.size() ? a.text[i] : std::string(); }

std::vector<std::string> TFakeAccount::TCall::Items(size_t i) const {
  return i < a.items.size() ? a.items[i] : std::vector<std::string>();
}

std::vector<std::map<std::string, std::string>> TFakeAccount::TCall::Records(size_t i) const {
  return i < a.records.size() ? a.records[i] : std::vector<std::map<std::string, std::string>>();
}

std::map<std::string, std::string> TFakeAccount::TCall::Fields(size_t i) const {
  return i < a.fields.size() ? a.fields[i] : std::map<std::string, std::string>();
}

// Returns the id of the new user's root folder, or -1 when the login or a non-empty email already
// finds a user. The root is put into FItems without a history record.
int64_t TFakeAccount::AddUserLocked(TFakeUser user) {
  if (FindUserLocked(user.Login) || (!user.Email.empty() && FindUserLocked(user.Email))) return -1;
  // The first user's root is fixed at 1 and does not draw on FNextId; later roots share that
  // counter with files, folders and versions.
  user.RootId = FUsers.empty() ? 1 : FNextId++;
  TItem root;
  root.Id = user.RootId;
  root.Directory = true;
  root.Name = "root";
  FItems[root.Id] = root;
  TouchLocked(root);
  FUsers.push_back(std::move(user));
  return FUsers.back().RootId;
}

int64_t TFakeAccount::AddUser(TFakeUser user) {
  std::lock_guard<std::mutex> g(FLock);
  return AddUserLocked(std::move(user));
}

// The result points into FUsers itself, so it may be used only while FLock is held. User, by
// contrast, hands out a copy that stays valid after the lock is released.
TFakeUser* TFakeAccount::FindUserLocked(const std::string& login) {
  for (TFakeUser& u : FUsers)
    if (IsUser(u, login)) return &u;
  return nullptr;
}

std::optional<TFakeUser> TFakeAccount::User(const std::string& login) const {
  std::lock_guard<std::mutex> g(FLock);
  for (const TFakeUser& u : FUsers)
    if (IsUser(u, login)) return u;
  return std::nullopt;
}

// The change runs with FLock held, so it must not call account methods that lock, or the thread
// would block on itself.
bool TFakeAccount::ModifyUser(const std::string& login, const std::function<void(TFakeUser&)>& change) {
  std::lock_guard<std::mutex> g(FLock);
  TFakeUser* u = FindUserLocked(login);
  if (!u) return false;
  // The root id ties the user to its tree and to its entry in FUsed, so whatever the callback
  // writes there is undone afterwards.
  const int64_t root = u->RootId;
  change(*u);
  u->RootId = root;
  return true;
}

void TFakeAccount::SetPasswordSalt(const std::string& salt) {
  std::lock_guard<std::mutex> g(FLock);
  FSalt = salt;
}

// Finds the user by the login part of the identity and checks the secret with its client marker
// stripped. An empty refusal is the sign of success: the user is returned only then, and otherwise
// the caller gets null and the text to send.
TFakeUser* TFakeAccount::CallerLocked(const std::string& identity, const std::string& secret, bool stateQuery,
                                      std::string& refusal) {
  TFakeUser* u = FindUserLocked(LoginOfIdentity(identity));
  refusal = RefusalOf(u, u && PasswordMatches(*u, StripClientMarker(secret), FSalt), stateQuery);
  return refusal.empty() ? u : nullptr;
}

// A FreeSpace of 0 or more is a fixed answer set on the user; a negative one means the space is
// computed from SpaceLimit. With a limit of 100 and files of 30 and 20 the result is 50.
int64_t TFakeAccount::FreeSpaceLocked(const TFakeUser& user) const {
  if (user.FreeSpace >= 0) return user.FreeSpace;
  // The sum over the tree is kept per root in FUsed, so code that changes sizes must clear that
  // cache, as UpdateLocked does.
  auto cached = FUsed.find(user.RootId);
  if (cached == FUsed.end()) {
    int64_t used = 0;
    // Files in the recycle bin count as used, since only folders are skipped. Older versions do
    // not, because they live in FVersions and not in FItems.
    for (const auto& [id, i] : FItems)
      if (!i.Directory && Within(id, user.RootId)) used += i.Size;
    cached = FUsed.emplace(user.RootId, used).first;
  }
  // Files may add up to more than the limit, for example after the limit was lowered; the answer
  // is then 0 and not a negative number.
  return std::max<int64_t>(0, user.SpaceLimit - cached->second);
}

// The callbacks registered here capture this account, so it must live as long as the service may
// still call them.
void TFakeAccount::Attach(TFakeService& service) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FService = &service;
  }
  // File contents at the direct addresses getDirectLink hands out.
  service.AddFileGet(R"(/download/(\d+)(/[^?]*)?)", [this](const std::string& path) {
    // "/download/" is 10 characters long, so "/download/42/a.txt" leaves "42/a.txt" for Num to
    // read the id from.
    const int64_t id = Num(path.substr(10));
    std::lock_guard<std::mutex> g(FLock);
    auto it = FItems.find(id);
    // An empty path stands for no file. A removed file is still found here, as Removed is not
    // among the conditions.
    if (it == FItems.end() || it->second.Directory || it->second.Incomplete) return std::string();
    return (std::filesystem::path(FDataDir) / "files" / std::to_string(id)).string();
  });
  // Links the account hands out: a file's bytes and a file's preview.
  service.AddGet(R"(/file/([0-9a-f]+)(/.*)?)", [this](const std::string& path) { return ServeLinked(path, false); });
  service.AddGet(R"(/preview/([0-9a-f]+)(/.*)?)", [this](const std::string& path) { return ServeLinked(path, true); });
  service.AddStreamPost("/upload/form", [this](const std::string&, const std::map<std::string, std::string>& query,
                                               int64_t length, const TFakeService::TBodyReader& read) {
    return PostSegment(query, length, read);
  });
  service.SetHandler([this](const std::string& op, const std::string& body, TCannedReply& reply) {
    // Both hooks are copied under the lock and called after it is released, so a hook may itself
    // call account methods such as Update or Move to change the tree around a request.
    std::function<void(const std::string&, const std::string&)> before;
    std::function<void(const std::string&)> after;
    {
      std::lock_guard<std::mutex> g(FLock);
      before = FBeforeAnswer;
    }
    if (before) before(op, body);
    const bool answered = Answer(op, body, reply);
    {
      std::lock_guard<std::mutex> g(FLock);
      // The second hook is fetched only after the answer, so one that was set while the request
      // ran already applies to it. It is called even when Answer returned false.
      after = FAfterAnswer;
    }
    if (after) after(op);
    return answered;
  });
  // The plain endpoints refuse credentials with the same texts as the SOAP
  // operations, in the body of an ordinary reply.
  // A folder id above 0 must also be one the caller may read.
  auto refusal = [this](const std::map<std::string, std::string>& form, int64_t folderId) -> std::string {
    if (!form.count("login") || !form.count("password")) return kWrongLoginText;
    std::lock_guard<std::mutex> g(FLock);
    std::string text;
    TFakeUser* user = CallerLocked(form.at("login"), form.at("password"), false, text);
    // ReachLocked's result is not needed, only the text: it leaves "NoSuchDirException" for a
    // folder the caller cannot see and clears the text for one it may read.
    if (user && folderId > 0)
      ReachLocked(*user, "getHistoryLastId", folderId, true, TAccess::Read, "NoSuchDirException", text);
    return text;
  };
  service.AddPlainPost(R"(/rest/history/(\d+)/lastId)",
                       [this, refusal](const std::string& path, const std::map<std::string, std::string>& form) {
                         // "/rest/history/" is 14 characters long. In "/rest/history/57/lastId"
                         // the tail is found at 16, so 16 - 14 = 2 characters, "57", are taken.
                         const int64_t id = Num(path.substr(14, path.find("/lastId") - 14));
                         if (std::string text = refusal(form, id); !text.empty()) return std::make_pair(200, text);
                         // LastHistoryId takes FLock itself, which works because the refusal check
                         // has released it by now.
                         return std::make_pair(200, std::to_string(LastHistoryId(id)));
                       });
  service.AddPlainPost("/downloadhelper/flink",
                       [refusal](const std::string&, const std::map<std::string, std::string>& form) {
                         // The missing url is reported before the credentials are looked at, so
                         // such a request gets 400 even with a wrong password.
                         if (!form.count("url")) return std::make_pair(400, std::string("Bad request"));
                         if (std::string text = refusal(form, 0); !text.empty()) return std::make_pair(200, text);
                         return std::make_pair(200, "<response>" + El("url", form.at("url") + "?direct=1") +
                                                        "</response>");
                       });
}

void TFakeAccount::Record(int32_t operation, const TItem& item, const std::string& compId) {
  Record(operation, item, compId, 0, 0);
}

// Appends one change to the history. The operation codes used in this code are 0 for delete, 1 for
// rename, 2 for new content, 3 for a new item, 4 and 5 for the arrival and departure of a move, 6
// for a copy and 8 for a restore.
void TFakeAccount::Record(int32_t operation, const TItem& item, const std::string& compId, int64_t sourceDirId,
                          int64_t sourceFileId) {
  THistoryRecord r;
  // Ids are the position in FHistory plus one, so they rise without gaps and 0 is free to mean "no
  // record".
  r.Id = static_cast<int64_t>(FHistory.size()) + 1;
  r.Operation = operation;
  (item.Directory ? r.DirId : r.FileId) = item.Id;
  r.ParentDirId = item.ParentId;
  r.CompId = compId;
  r.SourceDirId = sourceDirId;
  r.SourceFileId = sourceFileId;
  // Folders is a snapshot of the item and what holds it at this moment: file 9 in folder 5 under
  // root 1 gives 9, 5, 1. A later move does not alter it, so old records stay in the history of
  // the folders where they happened.
  r.Folders.push_back(item.Id);
  // The size limit ends the walk should parents ever form a loop.
  for (int64_t at = item.ParentId; at != 0 && r.Folders.size() < 1000;) {
    r.Folders.push_back(at);
    auto it = FItems.find(at);
    at = it == FItems.end() ? 0 : it->second.ParentId;
  }
  FHistory.push_back(r);
  // A new content carries a date of its own, two seconds after the previous
  // one, so that clients that compare dates see every change.
  if (operation == 2)
    if (auto it = FItems.find(item.Id); it != FItems.end()) {
      // The counter belongs to the account and not to the file, so two updates never share a date,
      // even when made within the same real second or to different files.
      const time_t t = static_cast<time_t>(1797242400 + 2 * ++FStamps);  // 2026-12-14T10:00:00Z on
      struct tm u;
      gmtime_r(&t, &u);
      char text[32];
      strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &u);
      it->second.Modified = text;
    }
}

// As the snapshot begins with the item's own id, changes to a folder itself belong to its history
// as well as changes beneath it.
bool TFakeAccount::InHistoryOf(const THistoryRecord& r, int64_t folderId) const {
  return std::find(r.Folders.begin(), r.Folders.end(), folderId) != r.Folders.end();
}

// A move leaves two records so that both folders see it. Moving item 9 from folder 5 to 7 writes
// code 4 with parent 7 and source 5, then code 5 with parent 5.
void TFakeAccount::MoveLocked(TItem& item, int64_t newParentId, const std::string& compId) {
  const int64_t old = item.ParentId;
  // The copy must be taken before ParentId changes, because Record walks up from the parent it is
  // given and would otherwise miss the old folders.
  TItem before = item;
  item.ParentId = newParentId;
  TouchLocked(item);
  Record(4, item, compId, old, 0);
  Record(5, before, compId);
}

bool TFakeAccount::Move(int64_t id, int64_t newParentId, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  auto target = FItems.find(newParentId);
  // Roots, which have parent 0, stay where they are. The Within test refuses a move of a folder
  // into itself or below itself, which would cut the branch off from its root and make a loop.
  if (it == FItems.end() || it->second.ParentId == 0 || it->second.Removed || target == FItems.end() ||
      !target->second.Directory || target->second.Removed || Within(newParentId, id) ||
      it->second.ParentId == newParentId)
    return false;
  // One item per name in a folder, without regard to letter case.
  for (const TItem* i : ChildrenNamedLocked(newParentId, it->second.Name))
    if (!i->Removed && !i->Incomplete) return false;
  MoveLocked(it->second, newParentId, compId);
  return true;
}

int64_t TFakeAccount::Copy(int64_t id, int64_t parentId, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  // A folder must not be copied into its own branch: CopyLocked lists the children after adding
  // the copy, so it would find the copy among them and copy that again without end.
  if (it == FItems.end() || it->second.Removed || it->second.ParentId == 0 ||
      (it->second.Directory && Within(parentId, id)))
    return -1;
  return CopyLocked(id, parentId, compId);
}

// Returns the new id, or a negative number. With a folder "Docs" present, adding a folder "docs"
// gives -2 (same kind) and a file "docs" gives -1, which also stands for a parent that is unknown,
// not a folder or in the bin.
int64_t TFakeAccount::AddLocked(int64_t parentId, bool dir, const std::string& name, const std::string& content,
                                const std::string& compId) {
  auto parent = FItems.find(parentId);
  // A folder below one in the recycle bin is in the bin too.
  if (parent == FItems.end() || !parent->second.Directory || InBinLocked(parentId)) return -1;
  // One item per name in a folder, without regard to letter case (an
  // unfinished upload holds its exact name only).
  for (const TItem* i : ChildrenNamedLocked(parentId, name))
    if (!i->Removed && (i->Name == name || !i->Incomplete)) return dir == i->Directory ? -2 : -1;
  TItem item;
  item.Id = FNextId++;
  item.ParentId = parentId;
  item.Directory = dir;
  item.Name = name;
  item.Md5 = dir ? "" : Md5Hex(content);
  item.Size = static_cast<int64_t>(content.size());
  // The bytes go to a file named by the id and not by the item's name, so renames and moves leave
  // the disk alone.
  if (!dir) {
    std::ofstream f(std::filesystem::path(FDataDir) / "files" / std::to_string(item.Id), std::ios::binary);
    f << content;
  }
  FItems[item.Id] = item;
  TouchLocked(item);
  Record(3, item, compId);
  return item.Id;
}

int64_t TFakeAccount::CopyLocked(int64_t id, int64_t parentId, const std::string& compId) {
  // at() throws for an unknown id, so callers check first, as Copy does.
  const TItem source = FItems.at(id);
  std::string content;
  if (!source.Directory) {
    std::ifstream f(std::filesystem::path(FDataDir) / "files" / std::to_string(id), std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The copy is a new item with just the kind, name and content of the source; description, tags,
  // sharing and ListedMd5 are not carried over.
  const int64_t copy = AddLocked(parentId, source.Directory, source.Name, content, compId);
  if (copy < 0) return copy;
  // One copy record for the item copied; what a copied folder holds comes
  // without records of its own.
  FHistory.pop_back();
  const bool top = FCopyDepth == 0;
  // FCopyDepth is above 0 in the nested calls for children, so only the outermost item gets a
  // record. Its source goes into the folder or the file field according to its kind, and the other
  // stays 0.
  if (top) Record(6, FItems[copy], compId, source.Directory ? id : 0, source.Directory ? 0 : id);
  if (!source.Directory) return copy;
  // The children are collected first because the recursion adds items to FItems, which must not
  // change while it is being walked. Removed children are left out.
  std::vector<int64_t> children;
  for (const auto& [childId, i] : FItems)
    if (i.ParentId == id && !i.Removed && childId != id) children.push_back(childId);
  ++FCopyDepth;
  // A child that cannot be added is passed over, and the remaining children are still copied.
  for (int64_t child : children) CopyLocked(child, copy, compId);
  --FCopyDepth;
  return copy;
}

int64_t TFakeAccount::AddFolder(int64_t parentId, const std::string& name, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  return AddLocked(parentId, true, name, "", compId);
}

int64_t TFakeAccount::AddFile(int64_t parentId, const std::string& name, const std::string& content,
                              const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  return AddLocked(parentId, false, name, content, compId);
}

// Changes only the checksum shown in listings, to let a test present one that differs from the
// content; Md5 keeps the real value. An empty string brings the real one back.
bool TFakeAccount::SetListedMd5(int64_t id, const std::string& md5) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  if (it == FItems.end() || it->second.Directory) return false;
  it->second.ListedMd5 = md5;
  return true;
}

bool TFakeAccount::SetForPublisherOnly(int64_t fileId, bool only) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(fileId);
  if (it == FItems.end() || it->second.Directory) return false;
  it->second.ForPublisherOnly = only;
  return true;
}

bool TFakeAccount::SetDescription(int64_t id, const std::string& description, const std::string& tags) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  if (it == FItems.end()) return false;
  it->second.Description = description;
  // Only files have tags; for a folder they are ignored and the call still succeeds.
  if (!it->second.Directory) it->second.Tags = tags;
  return true;
}

bool TFakeAccount::SetSharedByLink(int64_t folderId, bool shared) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(folderId);
  if (it == FItems.end() || !it->second.Directory) return false;
  it->second.Shared = shared;
  return true;
}

// Returns the id of the new record, or 0 when the item is unknown. Code 2 also gives the item a
// new date, as Record does for any content change.
int64_t TFakeAccount::AddHistoryRecord(int32_t operation, int64_t itemId, int64_t alsoIn, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(itemId);
  if (it == FItems.end()) return 0;
  Record(operation, it->second, compId);
  // The extra folder joins the snapshot, so the record shows up in that folder's history although
  // the item does not lie in it.
  if (alsoIn != 0) FHistory.back().Folders.push_back(alsoIn);
  return FHistory.back().Id;
}

// The item itself is skipped in the name check, so changing only the letter case, "a.txt" to
// "A.txt", is allowed.
bool TFakeAccount::Rename(int64_t id, const std::string& name, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  if (it == FItems.end() || it->second.ParentId == 0 || it->second.Removed) return false;
  // One item per name in a folder, without regard to letter case, as for
  // the clients' renames.
  for (const TItem* other : ChildrenNamedLocked(it->second.ParentId, name))
    if (other->Id != id && !other->Removed && !other->Incomplete) return false;
  it->second.Name = name;
  TouchLocked(it->second);
  Record(1, it->second, compId);
  return true;
}

bool TFakeAccount::Delete(int64_t id, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  if (it == FItems.end() || it->second.ParentId == 0 || it->second.Removed) return false;
  // Only this item is flagged and its bytes stay on disk. What a folder holds keeps its own flag
  // unset, so InBinLocked has to look at the parents to tell that it is in the bin.
  it->second.Removed = true;
  Record(0, it->second, compId);
  return true;
}

bool TFakeAccount::Restore(int64_t id, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  if (it == FItems.end() || !it->second.Removed) return false;
  it->second.Removed = false;
  Record(8, it->second, compId);
  return true;
}

bool TFakeAccount::Update(int64_t id, const std::string& content, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  return UpdateLocked(id, content, compId);
}

// The file keeps its id and gets the new content, while the old content lives on under an id of
// its own in FVersions.
bool TFakeAccount::UpdateLocked(int64_t id, const std::string& content, const std::string& compId) {
  auto it = FItems.find(id);
  if (it == FItems.end() || it->second.Directory || it->second.Removed) return false;
  TItem& i = it->second;
  // The next number is one above the highest kept for this file: with versions 1 and 2 stored the
  // old content becomes 3, and the first one becomes 1.
  int32_t version = 1;
  for (const auto& v : FVersions)
    if (v.FileId == id) version = std::max(version, v.Version + 1);
  // Versions and items share one counter because their bytes share one folder, where equal ids
  // would mean the same file name.
  const int64_t versionId = FNextId++;
  // This must come before the stream below is opened, since opening truncates the file and the old
  // content would be lost.
  std::filesystem::rename(std::filesystem::path(FDataDir) / "files" / std::to_string(id),
                          std::filesystem::path(FDataDir) / "files" / std::to_string(versionId));
  // Md5 and Size still describe the old content here, so the version has to be stored before they
  // are overwritten.
  FVersions.push_back(TVersion{versionId, id, version, i.Md5, i.Size});
  std::ofstream f(std::filesystem::path(FDataDir) / "files" / std::to_string(id), std::ios::binary);
  f << content;
  i.Md5 = Md5Hex(content);
  i.Size = static_cast<int64_t>(content.size());
  // Without this FreeSpaceLocked would go on using the sum made with the old size.
  FUsed.clear();
  Record(2, i, compId);
  return true;
}

std::vector<TFakeAccount::TInvite> TFakeAccount::Invites() const {
  std::lock_guard<std::mutex> g(FLock);
  return FInvites;
}

std::vector<TFakeAccount::TVersion> TFakeAccount::Versions(int64_t fileId) const {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<TVersion> out;
  for (const auto& v : FVersions)
    if (v.FileId == fileId) out.push_back(v);
  return out;
}

std::optional<TFakeAccount::TItem> TFakeAccount::Item(int64_t id) const {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  if (it == FItems.end()) return std::nullopt;
  return it->second;
}

std::vector<TFakeAccount::TItem> TFakeAccount::Children(int64_t folderId) const {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<TItem> out;
  for (const auto& [id, i] : FItems)
    if (i.ParentId == folderId && id != folderId && !i.Removed) out.push_back(i);
  return out;
}

std::vector<TFakeAccount::THistoryRecord> TFakeAccount::History() const {
  std::lock_guard<std::mutex> g(FLock);
  return FHistory;
}

// True when the item is the folder itself or lies anywhere below it. For file 9 in folder 5 under
// root 1, Within(9, 1) first sees parent 5, steps up to 5, sees parent 1 and returns true. An
// unknown id gives false, even compared with itself.
bool TFakeAccount::Within(int64_t id, int64_t folderId) const {
  for (int depth = 0; depth < 1000; ++depth) {
    auto it = FItems.find(id);
    if (it == FItems.end()) return false;
    if (it->second.ParentId == folderId || id == folderId) return true;
    if (it->second.ParentId == 0) return false;
    id = it->second.ParentId;
  }
  return false;
}

void TFakeAccount::SetBeforeAnswer(std::function<void(const std::string& op, const std::string& body)> hook) {
  std::lock_guard<std::mutex> g(FLock);
  FBeforeAnswer = std::move(hook);
}

// Answer calls this hook while it holds FLock, unlike the hooks run before and after an answer, so
// it must not call account methods that lock.
void TFakeAccount::SetRefusal(TRefusal refusal) {
  std::lock_guard<std::mutex> g(FLock);
  FRefusal = std::move(refusal);
}

void TFakeAccount::SetAfterAnswer(std::function<void(const std::string& op)> hook) {
  std::lock_guard<std::mutex> g(FLock);
  FAfterAnswer = std::move(hook);
}

// An item counts as in the bin when it or any folder above it is flagged as removed; an unknown id
// does not.
bool TFakeAccount::InBinLocked(int64_t id) const {
  for (int depth = 0; depth < 1000 && id != 0; ++depth) {
    auto it = FItems.find(id);
    if (it == FItems.end()) return false;
    if (it->second.Removed) return true;
    id = it->second.ParentId;
  }
  return false;
}

namespace {

// The text with which an operation refuses a change the caller may not make
// to an item it can see: the texts the client acts on for each.
std::string DeniedText(const std::string& op) {
  static const char* const permission[] = {"createNewFolder", "deleteFile", "deleteFiles", "deleteFolder",
                                           "deleteFolders", "pasteFilesDirs", "renameFile", "renameFileEx",
                                           "renameFolder", "renameFolderEx", "uploadStartFileUpdate"};
  for (const char* o : permission)
    if (op == o) return "Permission denied";
  if (op == "simpleUploadStart" || op == "simpleUploadStarts" || op == "uploadStartFile")
    return "You don't have rights to upload to specified folder";
  return "Access denied";
}

}  // namespace

// Ends in one of three ways: the item with an empty refusal, null with the hidden text when the
// caller may not even know of the item, or null with the text from DeniedText when it can see the
// item but not make this change. An item of the wrong kind is treated like a missing one; without
// a value in dir either kind will do.
TFakeAccount::TItem* TFakeAccount::ReachLocked(const TFakeUser& caller, const std::string& op, int64_t id,
                                               std::optional<bool> dir, TAccess access, const std::string& hidden,
                                               std::string& refusal) {
  refusal = hidden;
  auto it = FItems.find(id);
  if (it == FItems.end() || (dir && it->second.Directory != *dir)) return nullptr;
  TItem& item = it->second;
  // In the caller's own tree every kind of access is granted, and invitations do not matter.
  if (Within(id, caller.RootId)) {
    refusal.clear();
    return &item;
  }
  // Rights that accepted invitations give on the item itself and on what
  // holds it; the files the service offers itself (its tools) everyone reads.
  bool read = FToolsFolder && Within(id, FToolsFolder), writeHere = false, writeAbove = false;
  int64_t at = id;
  for (int depth = 0; depth < 1000 && at != 0; ++depth) {
    auto node = FItems.find(at);
    if (node == FItems.end()) break;
    // An invitation counts only once accepted, and only if it was made for the same kind, file or
    // folder, as the item at this step.
    for (const TInvite& i : FInvites)
      if (i.FolderId == at && i.File == !node->second.Directory && i.Status == "ACCEPTED" &&
          IsUser(caller, i.Email)) {
        read = true;
        // Where the write right comes from matters for moves. With a write invitation on folder 5,
        // file 9 inside it may be moved, but folder 5 itself may only be written to, as its place
        // belongs to the owner's tree.
        if (i.Rights == "write") (at == id ? writeHere : writeAbove) = true;
      }
    at = node->second.ParentId;
  }
  // The refusal still holds the hidden text at this point, so an item without rights looks the
  // same as one that does not exist.
  if (!read) return nullptr;
  const bool allowed = access == TAccess::Read || (access == TAccess::Write && (writeHere || writeAbove)) ||
                       (access == TAccess::Move && writeAbove);
  if (!allowed) {
    refusal = DeniedText(op);
    return nullptr;
  }
  refusal.clear();
  return &item;
}

int64_t TFakeAccount::LastHistoryId(int64_t folderId) const {
  std::lock_guard<std::mutex> g(FLock);
  int64_t last = 0;
  // Ids rise along the list, so the last match is the highest one; a folder without records gives
  // 0.
  for (const auto& r : FHistory)
    if (InHistoryOf(r, folderId)) last = r.Id;
  return last;
}

// Reports the fault on the call itself, so a handler that gets null has only to return. A call
// without a user gets the hidden text.
TFakeAccount::TItem* TFakeAccount::ReachOrRefuseLocked(TCall& c, int64_t id, bool dir, TAccess access,
                                                       const char* hidden) {
  std::string refusal;
  TItem* i = c.user ? ReachLocked(*c.user, c.op, id, dir, access, hidden, refusal) : nullptr;
  if (!i) c.Fault(c.user ? refusal : hidden);
  return i;
}

// Returns true when the reply has been filled in, with a result or a fault, and false when the
// operation has no handler and the caller must find an answer elsewhere.
bool TFakeAccount::Answer(const std::string& op, const std::string& body, TCannedReply& reply) {
  const TArgs a = ReadArgs(op, body);
  const std::string identity = a.text.size() > 0 ? a.text[0] : "";
  const std::string secret = a.text.size() > 1 ? a.text[1] : "";
  const std::string comp = ComputerOf(identity);
  auto it = FOperations.find(op);
  // Operations without a handler still check the credentials they carry.
  const TCredentials credentials = it == FOperations.end() ? TCredentials::Checked : it->second.Credentials;
  std::lock_guard<std::mutex> g(FLock);
  TFakeUser* user = nullptr;
  if (credentials != TCredentials::None && TakesCredentialPair(op)) {
    std::string refusal;
    user = CallerLocked(identity, secret, credentials == TCredentials::StateQuery, refusal);
    if (!user) {
      // A refused caller is a complete answer, so true is returned, even for an operation that has
      // no handler.
      reply = TCannedReply::Faulting(refusal);
      return true;
    }
  }
  if (it == FOperations.end()) return false;  // samples for the rest
  if (FRefusal && user) {
    // The first two texts are left out as the place of the credentials. With fewer than three
    // texts the range is empty, as stepping two past the beginning could run beyond the end.
    std::vector<std::string> values(a.text.size() > 2 ? a.text.begin() + 2 : a.text.end(), a.text.end());
    for (const auto& list : a.items) values.insert(values.end(), list.begin(), list.end());
    for (const auto& list : a.records)
      for (const auto& record : list)
        for (const auto& [key, value] : record) values.push_back(value);
    if (std::string text = FRefusal(op, values); !text.empty()) {
      reply = TCannedReply::Faulting(text);
      return true;
    }
  }
  TCall call{op, a, user, user ? user->RootId : RootId(), comp, reply};
  // The handler runs with FLock held, so it works on the tree through the Locked methods; the user
  // pointer in the call is good for the same span.
  it->second.Answer(call);
  return true;
}

}  // namespace fakeservice
