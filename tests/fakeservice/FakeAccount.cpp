#include "tests/fakeservice/FakeAccount.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <pugixml.hpp>

namespace fakeservice {

namespace {

std::string El(const char* name, const std::string& value) { return XmlElement(name, value); }

}  // namespace

std::string TFakeAccount::ItemXmlLocked(const TItem& i) const {
  const std::string page = i.Directory || i.Incomplete ? "" : LinkOfLocked(i.Id);
  return El("date", "2026-12-14T10:00:00.000Z") + El("directory", i.Directory ? "true" : "false") +
         El("downloadCount", std::to_string(i.DownloadCount)) + (page.empty() ? "" : El("downloadLink", page)) +
         El("empty", "false") + El("id", std::to_string(i.Id)) +
         El("incomplete", i.Incomplete ? "true" : "false") + (i.Directory || i.Md5.empty() ? "" : El("md5", i.Md5)) + El("name", i.Name) +
         El("parentId", std::to_string(i.ParentId)) + El("removed", i.Removed ? "true" : "false") +
         El("shared", i.Shared ? "true" : "false") + El("size", std::to_string(i.Size)) + El("version", "1");
}

namespace {

std::string HistoryXml(const TFakeAccount::THistoryRecord& r) {
  std::string x = El("compId", r.CompId) + El("date", "2026-12-14T10:00:00.000Z");
  if (r.DirId) x += El("dirId", std::to_string(r.DirId));
  if (r.FileId) x += El("fileId", std::to_string(r.FileId));
  return x + El("id", std::to_string(r.Id)) + El("operation", std::to_string(r.Operation)) +
         El("parentDirId", std::to_string(r.ParentDirId));
}

std::string InviteXml(const TFakeAccount::TInvite& i) {
  return El("active", i.Status == "UNINVITED" ? "false" : "true") + El("entityId", std::to_string(i.FolderId)) +
         El("entityType", i.File ? "1" : "0") + El("id", std::to_string(i.Id)) + El("inviteTime", "2026-12-14T10:00:00.000Z") +
         El("invitedEmail", i.Email) + El("inviterEmail", "owner@example.org") + El("inviterUserId", "1") +
         El("message", "") + El("name", "") + El("status", i.Status);
}

std::string VersionXml(const TFakeAccount::TVersion& v, const std::string& name) {
  return El("fileSize", std::to_string(v.Size)) + El("id", std::to_string(v.Id)) + El("name", name) +
         El("originalFileId", std::to_string(v.FileId)) + El("uploadTime", "2026-12-14T10:00:00.000Z") +
         El("version", std::to_string(v.Version)) + El("versionFileId", std::to_string(v.Id));
}

using TArgs = TFakeAccount::TArgs;

TArgs ReadArgs(const std::string& op, const std::string& body) {
  TArgs a;
  pugi::xml_document doc;
  if (!doc.load_string(body.c_str())) return a;
  pugi::xml_node call = doc.find_node([&](pugi::xml_node n) {
    std::string name = n.name();
    size_t colon = name.find(':');
    return (colon == std::string::npos ? name : name.substr(colon + 1)) == op;
  });
  for (int i = 0;; ++i) {
    pugi::xml_node arg = call.child(("arg" + std::to_string(i)).c_str());
    if (!arg) break;
    a.text.push_back(arg.text().as_string());
    std::vector<std::string> items;
    std::vector<std::map<std::string, std::string>> records;
    std::map<std::string, std::string> fields;
    for (pugi::xml_node item : arg.children()) {
      if (item.type() == pugi::node_element) fields[item.name()] = item.text().as_string();
      items.push_back(item.text().as_string());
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

std::string ComputerOf(const std::string& identity) {
  size_t a = identity.find("||");
  if (a == std::string::npos) return "";
  size_t b = identity.find("||", a + 2);
  return identity.substr(a + 2, b == std::string::npos ? std::string::npos : b - a - 2);
}

void Return(TCannedReply& r, const std::string& xml) { r = TCannedReply::Returning(xml); }

void Fault(TCannedReply& r, const std::string& text) { r = TCannedReply::Faulting(text); }

// Operations whose first two arguments are not the credential pair.
bool WithoutCredentials(const std::string& op) {
  static const char* const ops[] = {"getToolVersion", "getToolUrl", "signup", "signupWithName"};
  for (const char* o : ops)
    if (op == o) return true;
  const TOpSpec* opDef = FindOperation(op);
  return !opDef || std::string(opDef->params).rfind("string string", 0) != 0;
}

// Operations that report the account's state: they answer a removed or
// unverified user, so that the client can tell why it cannot go on.
bool StateQuery(const std::string& op) {
  static const char* const ops[] = {"getAccountInfo", "isAccountActive", "isAccountBanned",
                                    "isAccountPremium", "isVerified", "verifyEmail"};
  for (const char* o : ops)
    if (op == o) return true;
  return false;
}

// Operations of the interface that the client never calls.
bool NotCalled(const std::string& op) {
  static const char* const ops[] = {
      "signupUsername", "signupUsernameWithName", "restorePassword", "firstRun", "run",
      "applyPromoCodeForUserAfterRegistration", "applyPlanByIMEI", "validateSubscription",
      "getItemsCount", "getItemsPartial", "getAllItems", "getDirInfo", "getDirLinkItems",
      "searchAccount", "searchFileByDirId", "decodeLink", "checkFile", "checkFileAlive",
      "getVideoPreviewLink", "getSmallImageLink", "getPlaylistLink", "getSharedPlaylistLink",
      "getFileVersionLink", "creatNewFolder", "deleteFilesFinal", "getInActiveSharedInvitesForDir",
      "getMp3FileInfos", "getExifFileInfos", "getHistoriesFromId", "getNotRecursiveHistories",
      "reportError", "reportErrorLog", "notificationsStatus", "notificationsList",
      "notificationsMarkAsSeen"};
  for (const char* o : ops)
    if (op == o) return true;
  return false;
}

}  // namespace

TFakeAccount::TFakeAccount(const std::string& dataDir, const std::string& login, const std::string& password)
    : FDataDir(dataDir) {
  std::filesystem::create_directories(std::filesystem::path(FDataDir) / "files");
  TFakeUser user;
  user.Login = login;
  user.Password = password;
  user.Name = "Ann";
  AddUserLocked(user);  // no other thread sees the account yet
}

int64_t TFakeAccount::AddUserLocked(TFakeUser user) {
  if (FindUserLocked(user.Login) || (!user.Email.empty() && FindUserLocked(user.Email))) return -1;
  user.RootId = FUsers.empty() ? 1 : FNextId++;
  TItem root;
  root.Id = user.RootId;
  root.Directory = true;
  root.Name = "root";
  FItems[root.Id] = root;
  FUsers.push_back(std::move(user));
  return FUsers.back().RootId;
}

int64_t TFakeAccount::AddUser(TFakeUser user) {
  std::lock_guard<std::mutex> g(FLock);
  return AddUserLocked(std::move(user));
}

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

bool TFakeAccount::ModifyUser(const std::string& login, const std::function<void(TFakeUser&)>& change) {
  std::lock_guard<std::mutex> g(FLock);
  TFakeUser* u = FindUserLocked(login);
  if (!u) return false;
  const int64_t root = u->RootId;
  change(*u);
  u->RootId = root;
  return true;
}

void TFakeAccount::SetPasswordSalt(const std::string& salt) {
  std::lock_guard<std::mutex> g(FLock);
  FSalt = salt;
}

TFakeUser* TFakeAccount::CallerLocked(const std::string& identity, const std::string& secret, bool stateQuery,
                                      std::string& refusal) {
  TFakeUser* u = FindUserLocked(LoginOfIdentity(identity));
  refusal = RefusalOf(u, u && PasswordMatches(*u, StripClientMarker(secret), FSalt), stateQuery);
  return refusal.empty() ? u : nullptr;
}

int64_t TFakeAccount::FreeSpaceLocked(const TFakeUser& user) const {
  if (user.FreeSpace >= 0) return user.FreeSpace;
  int64_t used = 0;
  for (const auto& [id, i] : FItems)
    if (!i.Directory && Within(id, user.RootId)) used += i.Size;
  return std::max<int64_t>(0, user.SpaceLimit - used);
}

void TFakeAccount::Attach(TFakeService& service) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FService = &service;
  }
  // File contents at the direct addresses getDirectLink hands out.
  service.AddGet(R"(/download/(\d+))", [this](const std::string& path) {
    const int64_t id = Num(path.substr(10));
    std::lock_guard<std::mutex> g(FLock);
    auto it = FItems.find(id);
    if (it == FItems.end() || it->second.Directory || it->second.Incomplete)
      return std::make_pair(404, std::string("No such file"));
    std::ifstream f(std::filesystem::path(FDataDir) / "files" / std::to_string(id), std::ios::binary);
    return std::make_pair(200, std::string(std::istreambuf_iterator<char>(f), {}));
  });
  // Links the account hands out: a file's bytes and a file's preview.
  service.AddGet(R"(/file/([0-9a-f]+)(/.*)?)", [this](const std::string& path) { return ServeLinked(path, false); });
  service.AddGet(R"(/preview/([0-9a-f]+)(/.*)?)", [this](const std::string& path) { return ServeLinked(path, true); });
  service.AddRawPost("/upload/form", [this](const std::string&, const std::map<std::string, std::string>& query,
                                            const std::string& body) { return PostSegment(query, body); });
  service.SetHandler([this](const std::string& op, const std::string& body, TCannedReply& reply) {
    return Answer(op, body, reply);
  });
  // The plain endpoints refuse credentials with the same texts as the SOAP
  // operations, in the body of an ordinary reply.
  // A folder id above 0 must also be one the caller may read.
  auto refusal = [this](const std::map<std::string, std::string>& form, int64_t folderId) -> std::string {
    if (!form.count("login") || !form.count("password")) return kWrongLoginText;
    std::lock_guard<std::mutex> g(FLock);
    std::string text;
    TFakeUser* user = CallerLocked(form.at("login"), form.at("password"), false, text);
    if (user && folderId > 0)
      ReachLocked(*user, "getHistoryLastId", folderId, true, TAccess::Read, "NoSuchDirException", text);
    return text;
  };
  service.AddPlainPost(R"(/rest/history/(\d+)/lastId)",
                       [this, refusal](const std::string& path, const std::map<std::string, std::string>& form) {
                         const int64_t id = Num(path.substr(14, path.find("/lastId") - 14));
                         if (std::string text = refusal(form, id); !text.empty()) return std::make_pair(200, text);
                         return std::make_pair(200, std::to_string(LastHistoryId(id)));
                       });
  service.AddPlainPost("/downloadhelper/flink",
                       [refusal](const std::string&, const std::map<std::string, std::string>& form) {
                         if (!form.count("url")) return std::make_pair(400, std::string("Bad request"));
                         if (std::string text = refusal(form, 0); !text.empty()) return std::make_pair(200, text);
                         return std::make_pair(200, "<response>" + El("url", form.at("url") + "?direct=1") +
                                                        "</response>");
                       });
}

void TFakeAccount::Record(int32_t operation, const TItem& item, const std::string& compId) {
  THistoryRecord r;
  r.Id = static_cast<int64_t>(FHistory.size()) + 1;
  r.Operation = operation;
  (item.Directory ? r.DirId : r.FileId) = item.Id;
  r.ParentDirId = item.ParentId;
  r.CompId = compId;
  FHistory.push_back(r);
}

int64_t TFakeAccount::AddLocked(int64_t parentId, bool dir, const std::string& name, const std::string& content,
                                const std::string& compId) {
  auto parent = FItems.find(parentId);
  if (parent == FItems.end() || !parent->second.Directory || parent->second.Removed) return -1;
  for (const auto& [id, i] : FItems)
    if (i.ParentId == parentId && !i.Removed && i.Name == name) return dir == i.Directory ? -2 : -1;
  TItem item;
  item.Id = FNextId++;
  item.ParentId = parentId;
  item.Directory = dir;
  item.Name = name;
  item.Md5 = dir ? "" : Md5Hex(content);
  item.Size = static_cast<int64_t>(content.size());
  if (!dir) {
    std::ofstream f(std::filesystem::path(FDataDir) / "files" / std::to_string(item.Id), std::ios::binary);
    f << content;
  }
  FItems[item.Id] = item;
  Record(3, item, compId);
  return item.Id;
}

int64_t TFakeAccount::CopyLocked(int64_t id, int64_t parentId, const std::string& compId) {
  const TItem source = FItems.at(id);
  std::string content;
  if (!source.Directory) {
    std::ifstream f(std::filesystem::path(FDataDir) / "files" / std::to_string(id), std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const int64_t copy = AddLocked(parentId, source.Directory, source.Name, content, compId);
  if (copy < 0 || !source.Directory) return copy;
  std::vector<int64_t> children;
  for (const auto& [childId, i] : FItems)
    if (i.ParentId == id && !i.Removed && childId != id) children.push_back(childId);
  for (int64_t child : children) CopyLocked(child, copy, compId);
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

bool TFakeAccount::Rename(int64_t id, const std::string& name, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  if (it == FItems.end() || it->second.ParentId == 0 || it->second.Removed) return false;
  it->second.Name = name;
  Record(1, it->second, compId);
  return true;
}

bool TFakeAccount::Delete(int64_t id, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FItems.find(id);
  if (it == FItems.end() || it->second.ParentId == 0 || it->second.Removed) return false;
  it->second.Removed = true;
  Record(0, it->second, compId);
  return true;
}

bool TFakeAccount::Update(int64_t id, const std::string& content, const std::string& compId) {
  std::lock_guard<std::mutex> g(FLock);
  return UpdateLocked(id, content, compId);
}

bool TFakeAccount::UpdateLocked(int64_t id, const std::string& content, const std::string& compId) {
  auto it = FItems.find(id);
  if (it == FItems.end() || it->second.Directory || it->second.Removed) return false;
  TItem& i = it->second;
  int32_t version = 1;
  for (const auto& v : FVersions)
    if (v.FileId == id) version = std::max(version, v.Version + 1);
  const int64_t versionId = FNextId++;
  std::filesystem::rename(std::filesystem::path(FDataDir) / "files" / std::to_string(id),
                          std::filesystem::path(FDataDir) / "files" / std::to_string(versionId));
  FVersions.push_back(TVersion{versionId, id, version, i.Md5, i.Size});
  std::ofstream f(std::filesystem::path(FDataDir) / "files" / std::to_string(id), std::ios::binary);
  f << content;
  i.Md5 = Md5Hex(content);
  i.Size = static_cast<int64_t>(content.size());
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

TFakeAccount::TItem* TFakeAccount::ReachLocked(const TFakeUser& caller, const std::string& op, int64_t id,
                                               std::optional<bool> dir, TAccess access, const std::string& hidden,
                                               std::string& refusal) {
  refusal = hidden;
  auto it = FItems.find(id);
  if (it == FItems.end() || (dir && it->second.Directory != *dir)) return nullptr;
  TItem& item = it->second;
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
    for (const TInvite& i : FInvites)
      if (i.FolderId == at && i.File == !node->second.Directory && i.Status == "ACCEPTED" &&
          IsUser(caller, i.Email)) {
        read = true;
        if (i.Rights == "write") (at == id ? writeHere : writeAbove) = true;
      }
    at = node->second.ParentId;
  }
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
  for (const auto& r : FHistory)
    if (Within(r.FileId ? r.FileId : r.DirId, folderId)) last = r.Id;
  return last;
}

bool TFakeAccount::Answer(const std::string& op, const std::string& body, TCannedReply& reply) {
  const TArgs a = ReadArgs(op, body);
  auto arg = [&](size_t i) { return i < a.text.size() ? a.text[i] : std::string(); };
  const std::string comp = ComputerOf(arg(0));
  std::lock_guard<std::mutex> g(FLock);
  if (NotCalled(op)) {
    Fault(reply, "Operation not supported: " + op);
    return true;
  }
  if (op == "isExistsLoginPassword") {
    std::string refusal;
    Return(reply, CallerLocked(arg(0), arg(1), true, refusal) ? "true" : "false");
    return true;
  }
  TFakeUser* user = nullptr;
  if (!WithoutCredentials(op)) {
    std::string refusal;
    user = CallerLocked(arg(0), arg(1), StateQuery(op), refusal);
    if (!user) {
      Fault(reply, refusal);
      return true;
    }
  }
  const int64_t root = user ? user->RootId : RootId();
  // The item as the caller may reach it; else the reply is the refusal.
  auto find = [&](int64_t id, bool dir, TAccess access, const char* hidden) -> TItem* {
    std::string refusal;
    TItem* i = user ? ReachLocked(*user, op, id, dir, access, hidden, refusal) : nullptr;
    if (!i) Fault(reply, user ? refusal : hidden);
    return i;
  };
  auto ids = [&](size_t k) { return k < a.items.size() ? a.items[k] : std::vector<std::string>(); };
  auto voidOk = [&] { reply.Kind = TCannedReply::NoReturn; };
  auto remove = [&](int64_t id, bool dir) {
    const char* gone = dir ? "no dir" : "File not found";
    TItem* i = find(id, dir, TAccess::Move, gone);
    if (!i) return;
    if (i->Removed || i->ParentId == 0) return Fault(reply, gone);
    i->Removed = true;
    Record(0, *i, comp);
    voidOk();
  };
  auto rename = [&](bool dir, bool ex) {
    const char* gone = dir ? "NoSuchDirException" : "File not found";
    TItem* i = find(Num(arg(2)), dir, TAccess::Move, gone);
    if (!i) return;
    if (i->Removed) return Fault(reply, gone);
    i->Name = arg(3);
    Record(1, *i, comp);
    Return(reply, ex ? "" : std::to_string(i->Id));
  };
  auto list = [&](const std::function<bool(const TItem&)>& pick) {
    std::string x;
    for (const auto& [id, i] : FItems)
      if (id != root && !i.Incomplete && pick(i)) x += "<ns2:item>" + ItemXmlLocked(i) + "</ns2:item>";
    Return(reply, x);
  };
  auto signUp = [&](const std::string& name) {
    TFakeUser u;
    u.Login = arg(0);
    u.Password = StripClientMarker(arg(1));
    u.Name = name;
    // A new address is not verified yet; the client reminds the user.
    u.Verified = false;
    u.AllowUnverified = true;
    if (u.Login.find('@') == std::string::npos) return Fault(reply, kEmailAsLoginText);
    if (u.Password.empty()) return Fault(reply, "Password is empty");
    if (AddUserLocked(u) < 0) return Fault(reply, kUserExistsText);
    Return(reply, "");
  };
  if (user && AnswerPropertiesLocked(op, a, *user, reply)) return true;
  if (AnswerUploadsLocked(op, a, user, comp, reply)) return true;
  if (AnswerLinksLocked(op, a, user, comp, reply)) return true;
  if (user && AnswerSharingLocked(op, a, *user, reply)) return true;
  // Items of the recycle bin that an operation names, or all of them.
  auto binned = [&](const std::vector<std::string>& ids) {
    std::vector<int64_t> out;
    for (const auto& [id, i] : FItems)
      if (i.Removed && Within(id, root) &&
          (ids.empty() || std::find(ids.begin(), ids.end(), std::to_string(id)) != ids.end()))
        out.push_back(id);
    return out;
  };
  // Gone for good: the item, what lies below it and their stored contents.
  auto purge = [&](int64_t id) {
    std::vector<int64_t> gone;
    for (const auto& [other, i] : FItems)
      if (Within(other, id)) gone.push_back(other);
    for (int64_t g : gone) {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::path(FDataDir) / "files" / std::to_string(g), ec);
      FItems.erase(g);
      FSharing.erase(g);
    }
  };
  const TFakeUser& defaults = FUsers.front();
  if (op == "login") {
    user->LastLogin = NowDateTime();
    Return(reply, "");
  } else if (op == "signup") {
    signUp("");
  } else if (op == "signupWithName") {
    signUp(arg(2) + " " + arg(3));
  } else if (op == "getAccountInfo") {
    Return(reply, AccountInfoXml(*user, FreeSpaceLocked(*user)));
  } else if (op == "isAccountActive") {
    Return(reply, user->Active ? "true" : "false");
  } else if (op == "isAccountBanned") {
    Return(reply, user->Banned ? "true" : "false");
  } else if (op == "isAccountPremium") {
    Return(reply, user->Premium ? "true" : "false");
  } else if (op == "isVerified") {
    Return(reply, user->Verified ? "true" : "false");
  } else if (op == "verifyEmail") {
    Return(reply, user->Verified ? El("errorMessage", "Email is already verified") + El("success", "false")
                                 : El("message", "A confirmation letter was sent") + El("success", "true"));
  } else if (op == "changePassword") {
    if (StripClientMarker(arg(2)).empty()) return Fault(reply, "Password is empty"), true;
    user->Password = StripClientMarker(arg(2));
    Return(reply, "");
  } else if (op == "uploaderLoggedIn") {
    Return(reply, "true");
  } else if (op == "hasRightUpload") {
    Return(reply, "true");
  } else if (op == "getSpaceLimit") {
    Return(reply, std::to_string(user->SpaceLimit));
  } else if (op == "getFreeSpace") {
    Return(reply, std::to_string(FreeSpaceLocked(*user)));
  } else if (op == "getMaxFileSize") {
    Return(reply, std::to_string(user->MaxFileSize));
  } else if (op == "getOwnedSizeLimit") {  // no credentials: the service's defaults
    Return(reply, std::to_string(defaults.OwnedSizeLimit));
  } else if (op == "getNotOwnedSizeLimit") {
    Return(reply, std::to_string(defaults.NotOwnedSizeLimit));
  } else if (op == "getRoot") {
    Return(reply, ItemXmlLocked(FItems[root]));
  } else if (op == "getItems") {
    const int64_t dir = Num(arg(2));
    TItem* d = find(dir, true, TAccess::Read, "NoSuchDirException");
    if (!d) return true;
    if (d->Removed) Fault(reply, "NoSuchDirException");
    else list([&](const TItem& i) { return i.ParentId == dir && !i.Removed; });
  } else if (op == "getAllFolders") {
    list([&](const TItem& i) { return i.Directory && !i.Removed && Within(i.Id, root); });
  } else if (op == "getRecycleBinItems") {
    list([&](const TItem& i) { return i.Removed && Within(i.Id, root); });
  } else if (op == "getFiles" || op == "getDirs") {
    // What the caller cannot reach is left out, as what is not there.
    std::string x, refusal;
    for (const auto& id : ids(2))
      if (TItem* i = ReachLocked(*user, op, Num(id), op == "getDirs", TAccess::Read, "", refusal))
        x += "<ns2:item>" + ItemXmlLocked(*i) + "</ns2:item>";
    Return(reply, x);
  } else if (op == "emptyRecycleBin") {
    const std::vector<int64_t> ids = binned({});
    for (int64_t id : ids) purge(id);
    Return(reply, std::to_string(ids.size()));
  } else if (op == "deleteFileFinal" || op == "deleteFolderFinal") {
    TItem* i = find(Num(arg(2)), op == "deleteFolderFinal", TAccess::Move, "File not found");
    if (!i) return true;
    if (i->ParentId == 0) return Fault(reply, "File not found"), true;
    if (!i->Removed) Record(0, *i, comp);
    purge(i->Id);
    voidOk();
  } else if (op == "restoreFiles" || op == "restoreFolders") {
    for (int64_t id : binned(ids(2)))
      if (FItems[id].Directory == (op == "restoreFolders")) {
        FItems[id].Removed = false;
        Record(8, FItems[id], comp);
      }
    voidOk();
  } else if (op == "getFileDownloadLink") {
    TItem* i = find(Num(arg(2)), false, TAccess::Read, "File not found");
    if (!i) return true;
    if (i->Incomplete) return Fault(reply, "File not found"), true;
    Return(reply, XmlText(LinkOfLocked(i->Id)));
  } else if (op == "getDirectLink") {
    // A file's page link leads to its bytes; other addresses are not the service's.
    const int64_t id = LinkedIdLocked(arg(2));
    TItem* i = id > 0 ? find(id, false, TAccess::Read, "File not found") : nullptr;
    if (id <= 0) Fault(reply, "File not found");
    if (!i) return true;
    if (i->Removed || i->Incomplete) return Fault(reply, "File not found"), true;
    Return(reply, XmlText(FService->BaseURL() + "/download/" + std::to_string(i->Id) + "?v=" + i->Md5));
  } else if (op == "downloadFinished") {
    TItem* i = find(Num(arg(2)), false, TAccess::Read, "File not found");
    if (!i) return true;
    ++i->DownloadCount;
    i->LastDownload = NowDateTime();
    voidOk();
  } else if (op == "getItemInfo" || op == "getFileInfo") {
    const bool dir = op == "getItemInfo" && arg(3) == "true";
    if (TItem* i = find(Num(arg(2)), dir, TAccess::Read, "File not found")) Return(reply, ItemXmlLocked(*i));
  } else if (op == "createNewFolder") {
    if (!find(Num(arg(2)), true, TAccess::Write, "NoSuchDirException")) return true;
    const int64_t id = AddLocked(Num(arg(2)), true, arg(3), "", comp);
    if (id == -1) Fault(reply, "NoSuchDirException");
    else if (id == -2) Fault(reply, "Folder already exists");
    else Return(reply, std::to_string(id));
  } else if (op == "renameFile" || op == "renameFileEx") {
    rename(false, op == "renameFileEx");
  } else if (op == "renameFolder" || op == "renameFolderEx") {
    rename(true, op == "renameFolderEx");
  } else if (op == "deleteFile") {
    remove(Num(arg(2)), false);
  } else if (op == "deleteFolder") {
    remove(Num(arg(2)), true);
  } else if (op == "deleteFiles" || op == "deleteFolders") {
    const bool dir = op == "deleteFolders";
    voidOk();
    for (const auto& id : ids(2)) {
      remove(Num(id), dir);
      if (reply.Kind == TCannedReply::Fault) break;
    }
  } else if (op == "restoreFile" || op == "restoreFolder") {
    TItem* i = find(Num(arg(2)), op == "restoreFolder", TAccess::Move, "File not found");
    if (!i) return true;
    if (!i->Removed) return Fault(reply, "File not found"), true;
    i->Removed = false;
    Record(8, *i, comp);
    voidOk();
  } else if (op == "pasteFilesDirs") {
    const int64_t target = Num(arg(2));
    const bool copy = arg(3) == "true";
    if (!find(target, true, TAccess::Write, "NoSuchDirException")) return true;
    // Every item is checked before anything moves, so a refusal changes nothing.
    std::vector<TItem*> chosen;
    for (int k = 4; k <= 5; ++k)
      for (const auto& id : ids(k)) {
        TItem* i = find(Num(id), k == 5, copy ? TAccess::Read : TAccess::Move, "File not found");
        if (!i) return true;
        // A folder never goes into itself or what lies below it.
        if (Within(target, i->Id)) return Fault(reply, (copy ? "Unable to copy " : "Unable to move ") + i->Name), true;
        chosen.push_back(i);
      }
    for (TItem* i : chosen) {
      if (copy) {
        if (CopyLocked(i->Id, target, comp) < 0) return Fault(reply, "Unable to copy " + i->Name), true;
        continue;
      }
      i->ParentId = target;
      Record(4, *i, comp);
    }
    Return(reply, "");
  } else if (op == "startSharingForDir" || op == "startSharingForDirEx" || op == "startSharingForFile") {
    const bool file = op == "startSharingForFile";
    TItem* d = find(Num(arg(4)), !file, TAccess::Own, file ? "File not found" : "NoSuchDirException");
    if (!d) return true;
    if (d->Removed) return Fault(reply, file ? "File not found" : "NoSuchDirException"), true;
    for (const auto& email : ids(2)) {
      TInvite invite;
      invite.Id = static_cast<int64_t>(FInvites.size()) + 1;
      invite.FolderId = d->Id;
      invite.Email = email;
      invite.File = file;
      invite.Rights = op == "startSharingForDirEx" && arg(5) == "write" ? "write" : "read";
      FInvites.push_back(invite);
    }
    Record(9, *d, comp);
    voidOk();
  } else if (op == "findActiveInvitesForDirectory" || op == "findActiveInvitesForFile") {
    const bool file = op == "findActiveInvitesForFile";
    if (!find(Num(arg(2)), !file, TAccess::Own, file ? "File not found" : "NoSuchDirException")) return true;
    std::string x;
    for (const auto& i : FInvites)
      if (i.FolderId == Num(arg(2)) && i.File == file && i.Status != "UNINVITED")
        x += "<ns2:item>" + InviteXml(i) + "</ns2:item>";
    Return(reply, x);
  } else if (op == "findInvitedMembersForDirectory") {
    if (!find(Num(arg(2)), true, TAccess::Own, "NoSuchDirException")) return true;
    std::string x;
    for (const auto& i : FInvites)
      if (i.FolderId == Num(arg(2)) && !i.File && i.Status != "UNINVITED")
        x += "<ns2:item>" + El("invitedEmail", i.Email) + El("status", i.Status) + El("userRights", i.Rights) +
             "</ns2:item>";
    Return(reply, x);
  } else if (op == "unInviteDirectory") {
    if (!find(Num(arg(3)), true, TAccess::Own, "NoSuchDirException")) return true;
    for (const auto& email : ids(2)) {
      TFakeUser invited;  // addresses compare without regard to case
      invited.Login = email;
      for (auto& i : FInvites)
        if (i.FolderId == Num(arg(3)) && !i.File && IsUser(invited, i.Email)) i.Status = "UNINVITED";
    }
    voidOk();
  } else if (op == "getInvitePermission") {
    // The owner may write; an invited user has the rights of the accepted invitation.
    std::string refusal;
    if (ReachLocked(*user, op, Num(arg(2)), true, TAccess::Write, "Access denied", refusal)) Return(reply, "write");
    else if (ReachLocked(*user, op, Num(arg(2)), true, TAccess::Read, "Access denied", refusal)) Return(reply, "read");
    else Fault(reply, "Access denied");
  } else if (op == "getSharedDirSize") {
    if (!find(Num(arg(2)), true, TAccess::Read, "NoSuchDirException")) return true;
    int64_t size = 0;
    for (const auto& [id, i] : FItems)
      if (!i.Directory && !i.Removed && Within(id, Num(arg(2)))) size += i.Size;
    Return(reply, std::to_string(size));
  } else if (op == "getSharedDirsByInvitedEmail" || op == "getActiveInvitesForUser") {
    std::string x;
    for (const auto& i : FInvites)
      if (IsUser(*user, i.Email) && i.Status != "UNINVITED") x += "<ns2:item>" + InviteXml(i) + "</ns2:item>";
    Return(reply, x);
  } else if (op == "acceptInviteForDirectory" || op == "acceptInviteForFile") {
    // Only the invited user accepts, and a withdrawn invitation stays withdrawn.
    const bool file = op == "acceptInviteForFile";
    auto it = std::find_if(FInvites.begin(), FInvites.end(), [&](const TInvite& i) {
      return i.Id == Num(arg(2)) && i.File == file && IsUser(*user, i.Email) && i.Status != "UNINVITED";
    });
    if (it == FInvites.end() || !FItems.count(it->FolderId)) return Fault(reply, "Invite not found"), true;
    it->Status = "ACCEPTED";
    Record(10, FItems[it->FolderId], comp);
    voidOk();
  } else if (op == "unInviteDirectoryForAll") {
    if (!find(Num(arg(2)), true, TAccess::Own, "NoSuchDirException")) return true;
    for (auto& i : FInvites)
      if (i.FolderId == Num(arg(2))) i.Status = "UNINVITED";
    voidOk();
  } else if (op == "getFileVersions") {
    TItem* f = find(Num(arg(2)), false, TAccess::Read, "File not found");
    if (!f) return true;
    std::string x;
    for (const auto& v : FVersions)
      if (v.FileId == f->Id) x += "<ns2:item>" + VersionXml(v, f->Name) + "</ns2:item>";
    Return(reply, x);
  } else if (op == "restoreFileFromVersion") {
    TItem* f = find(Num(arg(2)), false, TAccess::Write, "File not found");
    if (!f) return true;
    auto v = std::find_if(FVersions.begin(), FVersions.end(),
                          [&](const TVersion& x) { return x.FileId == f->Id && x.Version == Num(arg(3)); });
    if (v == FVersions.end()) return Fault(reply, "File not found"), true;
    f->Md5 = v->Md5;
    f->Size = v->Size;
    std::filesystem::copy_file(std::filesystem::path(FDataDir) / "files" / std::to_string(v->Id),
                               std::filesystem::path(FDataDir) / "files" / std::to_string(f->Id),
                               std::filesystem::copy_options::overwrite_existing);
    Record(2, *f, comp);
    Return(reply, std::to_string(f->Id));
  } else if (op == "getHistoryFromId" || op == "getHistory") {
    // Both reach into sub-folders; getHistory from the first record on.
    const int64_t dir = Num(arg(2)), from = op == "getHistory" ? 0 : Num(arg(3));
    TItem* d = find(dir, true, TAccess::Read, "NoSuchDirException");
    if (!d) return true;
    if (op == "getHistory" && d->Removed) return Fault(reply, "NoSuchDirException"), true;
    std::string x;
    for (const auto& r : FHistory)
      if (r.Id > from && Within(r.FileId ? r.FileId : r.DirId, dir)) x += "<ns2:item>" + HistoryXml(r) + "</ns2:item>";
    Return(reply, x);
  } else if (op == "getHistoryLastId") {
    const int64_t dir = Num(arg(2));
    if (!find(dir, true, TAccess::Read, "NoSuchDirException")) return true;
    int64_t last = 0;
    for (const auto& r : FHistory)
      if (Within(r.FileId ? r.FileId : r.DirId, dir)) last = r.Id;
    Return(reply, std::to_string(last));
  } else {
    return false;  // samples for the rest
  }
  return true;
}

}  // namespace fakeservice
