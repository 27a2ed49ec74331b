// How the stand-in's folders are shared: by their link (with the visitors'
// rights, a password and a subdomain) and with invited members, whose rights
// the owner changes; and a shared folder read by a visitor who gives its
// password and subdomain.
//
// The folder password is a secret the stand-in keeps as the service would;
// it is never logged and goes back only to the folder's owner.
#include <algorithm>
#include <cctype>

#include "tests/fakeservice/FakeAccount.h"

namespace fakeservice {

namespace {

// The fields of sharedFolderProperties in wire order.
const char* const kPropertyFields[] = {
    "createSubFolders", "delete",       "disableAnonimUpload", "emailOnUpload", "embed",
    "fileProperties",   "moderator",    "onlyPublic",          "password",      "publicSearch",
    "search",           "shared",       "sharedMode",          "subdomainAllowed", "subdomainName",
    "thumbNailOn",      "updateFiles",  "upload",              "viewModeDetails",  "viewSubfolders",
    "webGrab"};
// The flags that let visitors change the folder.
const char* const kWriteFields[] = {"createSubFolders", "delete", "moderator", "updateFiles", "upload"};

bool True(const std::string& s) { return s == "true" || s == "1"; }

std::string Field(const std::map<std::string, std::string>& fields, const char* name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// A host label: 1 to 63 letters, digits or hyphens, no hyphen at either end.
bool ValidLabel(const std::string& name) {
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

}  // namespace

TFakeAccount::TFolderSharing TFakeAccount::Sharing(int64_t folderId) const {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FSharing.find(folderId);
  return it == FSharing.end() ? TFolderSharing() : it->second;
}

std::string TFakeAccount::SubdomainRefusalLocked(int64_t folderId, const std::string& name) const {
  if (!ValidLabel(name)) return "Subdomain name is not valid: use letters, digits and hyphens only";
  for (const auto& [other, sharing] : FSharing)
    if (other != folderId && FItems.count(other) && Lower(sharing.SubDomain) == Lower(name))
      return "Subdomain is already in use";
  return {};
}

int TFakeAccount::SharedDirAccessLocked(const TFakeUser& caller, int64_t folderId, const std::string& password,
                                        const std::string& subDomain) {
  auto folder = FItems.find(folderId);
  if (folder == FItems.end() || !folder->second.Directory || folder->second.Removed) return 2;
  std::string refusal;
  if (ReachLocked(caller, "checkSharedDirAccess", folderId, true, TAccess::Write, "", refusal)) return 1;
  int access = ReachLocked(caller, "checkSharedDirAccess", folderId, true, TAccess::Read, "", refusal) ? 0 : 2;
  // Everyone with the link: the nearest folder shared by its link decides.
  for (int64_t at = folderId, depth = 0; at != 0 && depth < 1000; ++depth) {
    auto node = FItems.find(at);
    if (node == FItems.end()) break;
    if (node->second.Shared) {
      const TFolderSharing sharing = FSharing.count(at) ? FSharing.at(at) : TFolderSharing();
      const bool passwordOk = sharing.Password.empty() || password == sharing.Password;
      const bool subDomainOk = subDomain.empty() || Lower(subDomain) == Lower(sharing.SubDomain);
      if (passwordOk && subDomainOk) access = sharing.Write ? 1 : std::min(access, 0);
      break;
    }
    at = node->second.ParentId;
  }
  return access;
}

bool TFakeAccount::AnswerSharingLocked(const std::string& op, const TArgs& a, TFakeUser& user, TCannedReply& reply) {
  static const char* const ops[] = {"getFolderSharingProperties", "setFolderSharingProperties",
                                    "getFolderPermissions",       "setFolderPermissions",
                                    "setInvitesPermissions",      "checkSubdomain",
                                    "checkSharedDirAccess",       "getSharedDirItems"};
  if (std::find_if(std::begin(ops), std::end(ops), [&](const char* o) { return op == o; }) == std::end(ops))
    return false;
  auto arg = [&](size_t i) { return i < a.text.size() ? a.text[i] : std::string(); };
  auto sent = [&](size_t i) { return i < a.fields.size() ? a.fields[i] : std::map<std::string, std::string>(); };
  auto ok = [&](const std::string& xml) { reply = TCannedReply::Returning(xml); };
  auto refuse = [&](const std::string& text) { reply = TCannedReply::Faulting(text); };
  const int64_t folderId = Num(arg(2));

  if (op == "checkSharedDirAccess" || op == "getSharedDirItems") {
    // The two texts are the folder's password and subdomain as a visitor gives them.
    const int access = SharedDirAccessLocked(user, folderId, arg(3), arg(4));
    if (op == "checkSharedDirAccess") return ok(std::to_string(access)), true;
    if (access == 2) return refuse("Access denied"), true;
    std::string x;
    for (const auto& [id, i] : FItems)
      if (i.ParentId == folderId && id != folderId && !i.Removed && !i.Incomplete)
        x += "<ns2:item>" + ItemXmlLocked(i) + "</ns2:item>";
    return ok(x), true;
  }

  // The rest is the owner's.
  std::string refusal;
  TItem* folder = ReachLocked(user, op, folderId, true, TAccess::Own, "NoSuchDirException", refusal);
  if (!folder) return refuse(refusal), true;
  if (folder->Removed) return refuse("NoSuchDirException"), true;
  TFolderSharing& sharing = FSharing[folderId];
  auto setWrite = [&](bool write) {
    sharing.Write = write;
    for (const char* f : kWriteFields) sharing.Properties[f] = write ? "true" : "false";
  };

  if (op == "getFolderSharingProperties") {
    // The folder's properties, then what the account allows.
    std::string mine, allowed;
    for (const char* f : kPropertyFields) {
      const std::string name = f;
      std::string value;
      if (name == "password") value = sharing.Password;
      else if (name == "subdomainName") value = sharing.SubDomain;
      else if (name == "subdomainAllowed") value = sharing.SubDomain.empty() ? "false" : "true";
      else if (name == "shared") value = folder->Shared ? "true" : "false";
      else if (name == "sharedMode") value = folder->Shared ? "1" : "0";
      else value = True(Field(sharing.Properties, f)) ? "true" : "false";
      if (!value.empty()) mine += XmlElement(f, value);
      if (name != "password" && name != "subdomainName") allowed += XmlElement(f, name == "sharedMode" ? "1" : "true");
    }
    ok("<ns2:item>" + mine + "</ns2:item><ns2:item>" + allowed + "</ns2:item>");
  } else if (op == "setFolderSharingProperties") {
    const std::map<std::string, std::string> fields = sent(3);
    const std::string sub = True(Field(fields, "subdomainAllowed")) ? Field(fields, "subdomainName") : "";
    // The reply text is the reason a change is refused; empty on success.
    if (!sub.empty())
      if (std::string why = SubdomainRefusalLocked(folderId, sub); !why.empty()) return ok(XmlText(why)), true;
    for (const char* f : kPropertyFields)
      if (std::string(f) != "password") sharing.Properties[f] = Field(fields, f);
    sharing.Write = std::any_of(std::begin(kWriteFields), std::end(kWriteFields),
                                [&](const char* f) { return True(Field(fields, f)); });
    sharing.Password = Field(fields, "password");
    sharing.SubDomain = sub;
    folder->Shared = True(Field(fields, "shared")) || Field(fields, "sharedMode") == "1";
    ok("");
  } else if (op == "getFolderPermissions") {
    bool invited = false;
    for (const TInvite& i : FInvites)
      if (i.FolderId == folderId && !i.File && i.Status != "UNINVITED") invited = true;
    std::string x = XmlElement("invited", invited ? "true" : "false");
    if (!sharing.Password.empty()) x += XmlElement("password", sharing.Password);
    x += XmlElement("permission", sharing.Write ? "write" : "read") + XmlElement("shareMode", folder->Shared ? "1" : "0");
    if (!sharing.SubDomain.empty()) x += XmlElement("subDomain", sharing.SubDomain);
    ok(x);
  } else if (op == "setFolderPermissions") {
    const std::map<std::string, std::string> fields = sent(3);
    const std::string permission = Lower(Field(fields, "permission"));
    const std::string mode = Field(fields, "shareMode");
    const std::string sub = Field(fields, "subDomain");
    if (permission != "read" && permission != "write") return refuse("Unknown permission: " + permission), true;
    if (mode != "0" && mode != "1") return refuse("Unknown share mode: " + mode), true;
    if (!sub.empty())
      if (std::string why = SubdomainRefusalLocked(folderId, sub); !why.empty()) return refuse(why), true;
    setWrite(permission == "write");
    sharing.Password = Field(fields, "password");
    sharing.SubDomain = sub;
    folder->Shared = mode == "1";
    reply.Kind = TCannedReply::NoReturn;
  } else if (op == "setInvitesPermissions") {
    // Every member is checked before any changes; the owner may withdraw an
    // invitation but never accept one for its member.
    const std::vector<std::map<std::string, std::string>> members =
        a.records.size() > 3 ? a.records[3] : std::vector<std::map<std::string, std::string>>();
    std::vector<std::pair<TInvite*, std::map<std::string, std::string>>> changes;
    for (const auto& m : members) {
      TFakeUser member;  // addresses compare without regard to case
      member.Login = Field(m, "invitedEmail");
      const std::string rights = Lower(Field(m, "userRights"));
      if (rights != "read" && rights != "write") return refuse("Unknown rights: " + rights), true;
      bool found = false;
      for (TInvite& i : FInvites)
        if (i.FolderId == folderId && !i.File && i.Status != "UNINVITED" && IsUser(member, i.Email)) {
          changes.emplace_back(&i, m);
          found = true;
        }
      if (!found) return refuse("No invitation for " + member.Login), true;
    }
    for (auto& [invite, m] : changes) {
      invite->Rights = Lower(Field(m, "userRights"));
      if (Field(m, "status") == "UNINVITED") invite->Status = "UNINVITED";
    }
    reply.Kind = TCannedReply::NoReturn;
  } else if (op == "checkSubdomain") {
    ok(XmlText(SubdomainRefusalLocked(folderId, arg(3))));
  }
  return true;
}

}  // namespace fakeservice
