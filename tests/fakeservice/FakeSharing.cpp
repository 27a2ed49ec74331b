// How the stand-in's items are shared: folders by their link (with the
// visitors' rights, a password and a subdomain), folders and files with
// invited members, whose rights the owner changes; and a shared folder read
// by a visitor who gives its password and subdomain.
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

// Case matters, and anything else is false, including the empty string that Field gives for a
// missing element.
bool True(const std::string& s) { return s == "true" || s == "1"; }

// A missing field and an empty one look the same here; callers that must tell them apart ask
// fields.count, as is done for the password.
std::string Field(const std::map<std::string, std::string>& fields, const char* name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// A host label: 1 to 63 letters, digits or hyphens, no hyphen at either end.
bool ValidLabel(const std::string& name) {
  // The empty test comes first because front() and back() need at least one character.
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

// The shared item's name and its owner's address go with it.
std::string InviteXml(const TFakeAccount::TInvite& i, const std::string& name = "",
                      const std::string& inviter = "owner@example.org") {
  // Anything not withdrawn is active, so an invitation still waiting counts too. FolderId holds a
  // file's id as well, and entityType tells which: 1 for a file, 0 for a folder.
  return XmlElement("active", i.Status == "UNINVITED" ? "false" : "true") +
         XmlElement("entityId", std::to_string(i.FolderId)) + XmlElement("entityType", i.File ? "1" : "0") +
         XmlElement("id", std::to_string(i.Id)) + XmlElement("inviteTime", "2026-12-14T10:00:00.000Z") +
         XmlElement("invitedEmail", i.Email) + XmlElement("inviterEmail", inviter) +
         XmlElement("inviterUserId", "1") + XmlElement("message", "") + XmlElement("name", name) +
         XmlElement("status", i.Status);
}

}  // namespace

// Looks up the item's name and takes as inviter the user whose root folder contains it, by e-mail
// or, lacking one, by login. An item that no longer exists gives an empty name and the default
// address. The caller holds FLock.
std::string TFakeAccount::InviteXmlLocked(const TInvite& invite) const {
  auto item = FItems.find(invite.FolderId);
  std::string inviter = "owner@example.org";
  for (const TFakeUser& u : FUsers)
    if (item != FItems.end() && Within(invite.FolderId, u.RootId)) inviter = u.Email.empty() ? u.Login : u.Email;
  return InviteXml(invite, item == FItems.end() ? std::string() : item->second.Name, inviter);
}

// Invites one address as if the owner did it from another computer. Returns the new invitation's
// id, or -1 when the id is unknown, a file or a removed folder. Any rights other than exactly
// "write" become "read".
int64_t TFakeAccount::InviteMember(int64_t folderId, const std::string& email, const std::string& rights) {
  std::lock_guard<std::mutex> g(FLock);
  auto folder = FItems.find(folderId);
  if (folder == FItems.end() || !folder->second.Directory || folder->second.Removed) return -1;
  TInvite invite;
  // Invitations are withdrawn by status and not erased here, so the list only grows and size + 1
  // is unused: after two invitations the next id is 3, even if both were withdrawn.
  invite.Id = static_cast<int64_t>(FInvites.size()) + 1;
  invite.FolderId = folderId;
  invite.Email = email;
  invite.Rights = rights == "write" ? "write" : "read";
  FInvites.push_back(invite);
  Record(9, folder->second, "other-pc");
  // Changes the last history entry, so it has to follow Record directly.
  AlsoInHistoryOfLocked(email);
  return invite.Id;
}

// Adds the root folder of each user the address belongs to, so the latest history entry concerns
// the invited side too. An address that belongs to no user changes nothing.
void TFakeAccount::AlsoInHistoryOfLocked(const std::string& email) {
  if (FHistory.empty()) return;
  for (const TFakeUser& u : FUsers)
    if (IsUser(u, email)) FHistory.back().Folders.push_back(u.RootId);
}

// Changes the rights of all live folder invitations of this address, but records the change once.
// Returns false, with nothing recorded, when none matched.
bool TFakeAccount::SetMemberRights(int64_t folderId, const std::string& email, const std::string& rights) {
  std::lock_guard<std::mutex> g(FLock);
  // A throwaway user whose login is the address lets IsUser do the comparison.
  TFakeUser member;  // addresses compare without regard to case
  member.Login = email;
  bool found = false;
  for (TInvite& i : FInvites)
    if (i.FolderId == folderId && !i.File && i.Status != "UNINVITED" && IsUser(member, i.Email)) {
      i.Rights = rights == "write" ? "write" : "read";
      found = true;
    }
  if (found) Record(14, FItems.at(folderId), "other-pc");
  return found;
}

// Marks invitations instead of erasing them, which keeps their ids valid. Those already withdrawn
// are skipped, so a second call for the same address returns false.
bool TFakeAccount::UnInviteMember(int64_t folderId, const std::string& email) {
  std::lock_guard<std::mutex> g(FLock);
  TFakeUser member;
  member.Login = email;
  bool found = false;
  for (TInvite& i : FInvites)
    if (i.FolderId == folderId && !i.File && i.Status != "UNINVITED" && IsUser(member, i.Email)) {
      i.Status = "UNINVITED";
      found = true;
    }
  if (found) Record(11, FItems.at(folderId), "other-pc");
  return found;
}

// Takes an invitation from WAITING to ACCEPTED. Returns false for an unknown id, for one already
// accepted or withdrawn, and when the item no longer exists.
bool TFakeAccount::AcceptMemberInvite(int64_t inviteId) {
  std::lock_guard<std::mutex> g(FLock);
  for (TInvite& i : FInvites)
    if (i.Id == inviteId && i.Status == "WAITING" && FItems.count(i.FolderId)) {
      i.Status = "ACCEPTED";
      Record(10, FItems.at(i.FolderId), "other-pc");
      return true;
    }
  return false;
}

// Returns a copy, and default settings for a folder never shared; find is used so that asking does
// not create an entry.
TFakeAccount::TFolderSharing TFakeAccount::Sharing(int64_t folderId) const {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FSharing.find(folderId);
  return it == FSharing.end() ? TFolderSharing() : it->second;
}

// Returns the reason the name cannot be used, or an empty string when it can. An empty name counts
// as invalid, so callers that allow "no subdomain" skip this check for it.
std::string TFakeAccount::SubdomainRefusalLocked(int64_t folderId, const std::string& name) const {
  if (!ValidLabel(name)) return "Subdomain name is not valid: use letters, digits and hyphens only";
  // The folder's own entry is passed over, so it can keep its current name. Case is ignored:
  // "Team" clashes with "team". Entries whose folder no longer exists do not hold their name.
  for (const auto& [other, sharing] : FSharing)
    if (other != folderId && FItems.count(other) && Lower(sharing.SubDomain) == Lower(name))
      return "Subdomain is already in use";
  return {};
}

// Returns 0 for read, 1 for write and 2 for no access. The caller's own rights are tried first,
// then the link of the nearest shared folder at or above this one, which can add to those rights
// but not reduce them.
int TFakeAccount::SharedDirAccessLocked(const TFakeUser& caller, int64_t folderId, const std::string& password,
                                        const std::string& subDomain) {
  auto folder = FItems.find(folderId);
  if (folder == FItems.end() || !folder->second.Directory || folder->second.Removed) return 2;
  std::string refusal;
  // Whoever can write by their own rights needs neither password nor subdomain. The refusal text
  // is only scratch space here; the result is the number.
  if (ReachLocked(caller, "checkSharedDirAccess", folderId, true, TAccess::Write, "", refusal)) return 1;
  int access = ReachLocked(caller, "checkSharedDirAccess", folderId, true, TAccess::Read, "", refusal) ? 0 : 2;
  // Everyone with the link: the nearest folder shared by its link decides.
  for (int64_t at = folderId, depth = 0; at != 0 && depth < 1000; ++depth) {
    // The climb goes from parent to parent until 0 or a missing item; the depth limit ends it even
    // if the parents form a loop.
    auto node = FItems.find(at);
    if (node == FItems.end()) break;
    if (node->second.Shared) {
      // A shared folder without a settings entry counts as shared without a password and for
      // reading only.
      const TFolderSharing sharing = FSharing.count(at) ? FSharing.at(at) : TFolderSharing();
      // With no password set, whatever the visitor sends is accepted.
      const bool passwordOk = sharing.Password.empty() || password == sharing.Password;
      // A visitor who names no subdomain passes; only a wrong one is refused.
      const bool subDomainOk = subDomain.empty() || Lower(subDomain) == Lower(sharing.SubDomain);
      // For a read-only link min turns 2 (none) into 0 (read) and leaves 0 as it is. With a wrong
      // password access keeps its value, so an invited reader still has 0 and a stranger 2.
      if (passwordOk && subDomainOk) access = sharing.Write ? 1 : std::min(access, 0);
      // Stops at the first shared folder even when its password did not match; a shared folder
      // further up is not tried.
      break;
    }
    at = node->second.ParentId;
  }
  return access;
}

// Registers the sharing operations by name. The handlers call the Locked helpers without taking
// FLock, so they have to run with it already held. Helper lambdas such as owned are captured by
// copy, because they are locals that end with this method while the handlers live on.
void TFakeAccount::AddSharingOperations() {
  // A shared folder read by a visitor; the two texts are the folder's
  // password and subdomain as the visitor gives them.
  On("checkSharedDirAccess", [this](TCall& c) {
    c.Return(std::to_string(SharedDirAccessLocked(*c.user, Num(c.Arg(2)), c.Arg(3), c.Arg(4))));
  });
  On("getSharedDirItems", [this](TCall& c) {
    const int64_t folderId = Num(c.Arg(2));
    if (SharedDirAccessLocked(*c.user, folderId, c.Arg(3), c.Arg(4)) == 2) return c.Fault("Access denied");
    std::string x;
    // Lists direct children only, without removed or incomplete items. The id test keeps a folder
    // that is its own parent out of its own listing.
    for (const auto& [id, i] : FItems)
      if (i.ParentId == folderId && id != folderId && !i.Removed && !i.Incomplete)
        x += "<ns2:item>" + ItemXmlLocked(i) + "</ns2:item>";
    c.Return(x);
  });

  // The rest of sharing by link is the owner's: the folder arg2 names and
  // how it is shared; null when the reply is the refusal.
  auto owned = [this](TCall& c, TItem*& folder) -> TFolderSharing* {
    // On failure the refusal has already been written to the reply, so callers just return when
    // they get null.
    folder = ReachOrRefuseLocked(c, Num(c.Arg(2)), true, TAccess::Own, "NoSuchDirException");
    if (!folder) return nullptr;
    if (folder->Removed) return c.Fault("NoSuchDirException"), nullptr;
    // Creates default settings for a folder that had none, so callers always have a record to read
    // or change.
    return &FSharing[folder->Id];
  };
  On("getFolderSharingProperties", [owned](TCall& c) {
    TItem* folder;
    TFolderSharing* sharing = owned(c, folder);
    if (!sharing) return;
    // The folder's properties, then what the account allows.
    std::string mine, allowed;
    // Password, subdomain and shared state are read from the live record, since
    // setFolderPermissions changes them as well. The other flags come from the stored properties,
    // where a missing one reads as false.
    for (const char* f : kPropertyFields) {
      const std::string name = f;
      std::string value;
      if (name == "password") value = sharing->Password;
      else if (name == "subdomainName") value = sharing->SubDomain;
      else if (name == "subdomainAllowed") value = sharing->SubDomain.empty() ? "false" : "true";
      else if (name == "shared") value = folder->Shared ? "true" : "false";
      else if (name == "sharedMode") value = folder->Shared ? "1" : "0";
      else value = True(Field(sharing->Properties, f)) ? "true" : "false";
      // An empty password or subdomain is left out of the reply instead of being sent as an empty
      // element.
      if (!value.empty()) mine += XmlElement(f, value);
      if (name != "password" && name != "subdomainName") allowed += XmlElement(f, name == "sharedMode" ? "1" : "true");
    }
    c.Return("<ns2:item>" + mine + "</ns2:item><ns2:item>" + allowed + "</ns2:item>");
  });
  On("setFolderSharingProperties", [this, owned](TCall& c) {
    TItem* folder;
    TFolderSharing* sharing = owned(c, folder);
    if (!sharing) return;
    const std::map<std::string, std::string> fields = c.Fields(3);
    // The name counts only when subdomainAllowed is true; otherwise the folder loses its
    // subdomain. The name is checked before anything is written, so a refusal leaves the settings
    // as they were.
    const std::string sub = True(Field(fields, "subdomainAllowed")) ? Field(fields, "subdomainName") : "";
    // The reply text is the reason a change is refused; empty on success.
    if (!sub.empty())
      if (std::string why = SubdomainRefusalLocked(folder->Id, sub); !why.empty()) return c.Return(XmlText(why));
    // Replaces the whole set: a field the client left out is stored empty and later reads as
    // false. The password is kept apart from these properties.
    for (const char* f : kPropertyFields)
      if (std::string(f) != "password") sharing->Properties[f] = Field(fields, f);
    // One flag is enough: a request with only "upload" set to true opens the folder for writing by
    // link.
    sharing->Write = std::any_of(std::begin(kWriteFields), std::end(kWriteFields),
                                 [&](const char* f) { return True(Field(fields, f)); });
    // Without a password element the folder keeps the one it has.
    if (fields.count("password")) sharing->Password = Field(fields, "password");
    sharing->SubDomain = sub;
    // The mode decides; a client that sends none is read by its "shared" flag.
    const std::string mode = Field(fields, "sharedMode");
    folder->Shared = mode.empty() ? True(Field(fields, "shared")) : mode == "1";
    c.Return("");
  });
  On("getFolderPermissions", [this, owned](TCall& c) {
    TItem* folder;
    TFolderSharing* sharing = owned(c, folder);
    if (!sharing) return;
    // Invitations still waiting count here as well as accepted ones.
    bool invited = false;
    for (const TInvite& i : FInvites)
      if (i.FolderId == folder->Id && !i.File && i.Status != "UNINVITED") invited = true;
    std::string x = XmlElement("invited", invited ? "true" : "false");
    if (!sharing->Password.empty()) x += XmlElement("password", sharing->Password);
    x += XmlElement("permission", sharing->Write ? "write" : "read") +
         XmlElement("shareMode", folder->Shared ? "1" : "0");
    if (!sharing->SubDomain.empty()) x += XmlElement("subDomain", sharing->SubDomain);
    c.Return(x);
  });
  On("setFolderPermissions", [this, owned](TCall& c) {
    TItem* folder;
    TFolderSharing* sharing = owned(c, folder);
    if (!sharing) return;
    const std::map<std::string, std::string> fields = c.Fields(3);
    const std::string permission = Lower(Field(fields, "permission"));
    const std::string mode = Field(fields, "shareMode");
    const std::string sub = Field(fields, "subDomain");
    // All checks come before the first change, so a fault leaves the folder's sharing untouched.
    if (permission != "read" && permission != "write") return c.Fault("Unknown permission: " + permission);
    if (mode != "0" && mode != "1") return c.Fault("Unknown share mode: " + mode);
    if (!sub.empty())
      if (std::string why = SubdomainRefusalLocked(folder->Id, sub); !why.empty()) return c.Fault(why);
    sharing->Write = permission == "write";
    // Keeps the stored flags in step with Write, so getFolderSharingProperties tells the same:
    // "write" turns all of them on, "read" all off.
    for (const char* f : kWriteFields) sharing->Properties[f] = sharing->Write ? "true" : "false";
    if (fields.count("password")) sharing->Password = Field(fields, "password");
    // A missing subDomain clears the name, whereas a missing password above keeps the old one.
    sharing->SubDomain = sub;
    folder->Shared = mode == "1";
    c.ReturnNothing();
  });
  On("setInvitesPermissions", [this, owned](TCall& c) {
    TItem* folder;
    if (!owned(c, folder)) return;
    // Every member is checked before any changes; the owner may withdraw an
    // invitation but never accept one for its member.
    std::vector<std::pair<TInvite*, std::map<std::string, std::string>>> changes;
    for (const auto& m : c.Records(3)) {
      TFakeUser member;  // addresses compare without regard to case
      member.Login = Field(m, "invitedEmail");
      const std::string rights = Lower(Field(m, "userRights"));
      if (rights != "read" && rights != "write") return c.Fault("Unknown rights: " + rights);
      bool found = false;
      for (TInvite& i : FInvites)
        if (i.FolderId == folder->Id && !i.File && i.Status != "UNINVITED" && IsUser(member, i.Email)) {
          // The pointer stays valid because no invitation is added before the second loop has used
          // it. One address may have several live invitations to the folder, and each of them is
          // changed.
          changes.emplace_back(&i, m);
          found = true;
        }
      if (!found) return c.Fault("No invitation for " + member.Login);
    }
    for (auto& [invite, m] : changes) {
      invite->Rights = Lower(Field(m, "userRights"));
      if (Field(m, "status") == "UNINVITED") invite->Status = "UNINVITED";
    }
    c.ReturnNothing();
  });
  // An empty reply means the name can be used, which includes the name the folder already has.
  On("checkSubdomain", [this, owned](TCall& c) {
    TItem* folder;
    if (owned(c, folder)) c.Return(XmlText(SubdomainRefusalLocked(folder->Id, c.Arg(3))));
  });

  // Invitations: an item shared with members by their e-mail address.
  auto startSharing = [this](TCall& c, bool file, bool withRights) {
    // Shared by the three start operations: arg2 lists the addresses, arg4 is the item, and arg5
    // gives the rights only when withRights is set. The others invite for reading.
    const char* gone = file ? "File not found" : "NoSuchDirException";
    TItem* d = ReachOrRefuseLocked(c, Num(c.Arg(4)), !file, TAccess::Own, gone);
    if (!d) return;
    if (d->Removed) return c.Fault(gone);
    for (const auto& email : c.Items(2)) {
      TInvite invite;
      invite.Id = static_cast<int64_t>(FInvites.size()) + 1;
      invite.FolderId = d->Id;
      invite.Email = email;
      invite.File = file;
      invite.Rights = withRights && c.Arg(5) == "write" ? "write" : "read";
      FInvites.push_back(invite);
    }
    // One history entry covers the whole batch; the loop after it adds each invited user's root
    // folder to that entry, so the order matters.
    Record(9, *d, c.comp);
    for (const auto& email : c.Items(2)) AlsoInHistoryOfLocked(email);
    c.ReturnNothing();
  };
  On("startSharingForDir", [startSharing](TCall& c) { startSharing(c, false, false); });
  On("startSharingForDirEx", [startSharing](TCall& c) { startSharing(c, false, true); });
  On("startSharingForFile", [startSharing](TCall& c) { startSharing(c, true, false); });
  auto activeInvites = [this](TCall& c, bool file) {
    // A member invited to the item sees the invitations that are its own.
    std::string refusal;
    // True only for a caller who is not the owner but has a live invitation to this very item; the
    // refusal text is discarded.
    const bool member = c.user && !ReachLocked(*c.user, c.op, Num(c.Arg(2)), !file, TAccess::Own, "", refusal) &&
                        std::any_of(FInvites.begin(), FInvites.end(), [&](const TInvite& i) {
                          return i.FolderId == Num(c.Arg(2)) && i.File == file && i.Status != "UNINVITED" &&
                                 IsUser(*c.user, i.Email);
                        });
    // Whoever is neither member nor owner gets the refusal written here. The owner passes and sees
    // all live invitations, a member only its own.
    if (!member &&
        !ReachOrRefuseLocked(c, Num(c.Arg(2)), !file, TAccess::Own, file ? "File not found" : "NoSuchDirException"))
      return;
    std::string x;
    for (const auto& i : FInvites)
      if (i.FolderId == Num(c.Arg(2)) && i.File == file && i.Status != "UNINVITED" &&
          (!member || IsUser(*c.user, i.Email)))
        x += "<ns2:item>" + InviteXmlLocked(i) + "</ns2:item>";
    c.Return(x);
  };
  On("findActiveInvitesForDirectory", [activeInvites](TCall& c) { activeInvites(c, false); });
  On("findActiveInvitesForFile", [activeInvites](TCall& c) { activeInvites(c, true); });
  // For the owner alone, and unlike the operations above it gives each member's rights.
  On("findInvitedMembersForDirectory", [this](TCall& c) {
    if (!ReachOrRefuseLocked(c, Num(c.Arg(2)), true, TAccess::Own, "NoSuchDirException")) return;
    std::string x;
    for (const auto& i : FInvites)
      if (i.FolderId == Num(c.Arg(2)) && !i.File && i.Status != "UNINVITED")
        x += "<ns2:item>" + XmlElement("invitedEmail", i.Email) + XmlElement("status", i.Status) +
             XmlElement("userRights", i.Rights) + "</ns2:item>";
    c.Return(x);
  });
  On("unInviteDirectory", [this](TCall& c) {
    // A member may take only its own address off (it leaves the folder).
    std::string refusal;
    const bool owner = ReachLocked(*c.user, c.op, Num(c.Arg(3)), true, TAccess::Own, "", refusal);
    if (!owner) {
      const std::vector<std::string> emails = c.Items(2);
      // all_of is true for an empty list, so without the first test a request naming nobody would
      // count as the caller's own.
      const bool own = !emails.empty() && std::all_of(emails.begin(), emails.end(),
                                                      [&](const std::string& e) { return IsUser(*c.user, e); });
      if (!own || !ReachOrRefuseLocked(c, Num(c.Arg(3)), true, TAccess::Read, "NoSuchDirException")) {
        // For the caller's own address the failed check has already written the refusal; a second
        // fault must not follow it.
        if (own) return;
        return c.Fault(refusal.empty() ? "NoSuchDirException" : refusal);
      }
    }
    for (const auto& email : c.Items(2)) {
      TFakeUser invited;  // addresses compare without regard to case
      invited.Login = email;
      // An address without an invitation is passed over silently, and the operation still
      // succeeds.
      for (auto& i : FInvites)
        if (i.FolderId == Num(c.Arg(3)) && !i.File && IsUser(invited, i.Email)) i.Status = "UNINVITED";
    }
    c.ReturnNothing();
  });
  On("unInviteDirectoryForAll", [this](TCall& c) {
    if (!ReachOrRefuseLocked(c, Num(c.Arg(2)), true, TAccess::Own, "NoSuchDirException")) return;
    for (auto& i : FInvites)
      if (i.FolderId == Num(c.Arg(2))) i.Status = "UNINVITED";
    c.ReturnNothing();
  });
  On("getInvitePermission", [this](TCall& c) {
    // The owner may write; an invited user has the rights of the accepted invitation.
    std::string refusal;
    // Write is tried first, since a caller who may write would otherwise be told only "read".
    if (ReachLocked(*c.user, c.op, Num(c.Arg(2)), true, TAccess::Write, "Access denied", refusal)) c.Return("write");
    else if (ReachLocked(*c.user, c.op, Num(c.Arg(2)), true, TAccess::Read, "Access denied", refusal)) c.Return("read");
    else c.Fault("Access denied");
  });
  On("getSharedDirSize", [this](TCall& c) {
    if (!ReachOrRefuseLocked(c, Num(c.Arg(2)), true, TAccess::Read, "NoSuchDirException")) return;
    int64_t size = 0;
    // Adds up the files at any depth below the folder, leaving out removed ones; an empty folder
    // gives 0.
    for (const auto& [id, i] : FItems)
      if (!i.Directory && !i.Removed && Within(id, Num(c.Arg(2)))) size += i.Size;
    c.Return(std::to_string(size));
  });
  // Finds the caller's invitations across all items, waiting or accepted; foldersOnly leaves out
  // those to files.
  auto invitesForUser = [this](TCall& c, bool foldersOnly) {
    std::string x;
    for (const auto& i : FInvites)
      if (IsUser(*c.user, i.Email) && i.Status != "UNINVITED" && !(foldersOnly && i.File))
        x += "<ns2:item>" + InviteXmlLocked(i) + "</ns2:item>";
    c.Return(x);
  };
  On("getSharedDirsByInvitedEmail", [invitesForUser](TCall& c) { invitesForUser(c, true); });
  On("getActiveInvitesForUser", [invitesForUser](TCall& c) { invitesForUser(c, false); });
  // Only the invited user accepts, and a withdrawn invitation stays withdrawn.
  auto accept = [this](TCall& c, bool file) {
    // Here arg2 is the invitation's id, not the item's. One already accepted is found again, so
    // accepting twice succeeds and is recorded twice, unlike in AcceptMemberInvite.
    auto it = std::find_if(FInvites.begin(), FInvites.end(), [&](const TInvite& i) {
      return i.Id == Num(c.Arg(2)) && i.File == file && IsUser(*c.user, i.Email) && i.Status != "UNINVITED";
    });
    // The item must exist before FItems[] is used below, which would otherwise create an empty
    // one.
    if (it == FInvites.end() || !FItems.count(it->FolderId)) return c.Fault("Invite not found");
    it->Status = "ACCEPTED";
    Record(10, FItems[it->FolderId], c.comp);
    c.ReturnNothing();
  };
  On("acceptInviteForDirectory", [accept](TCall& c) { accept(c, false); });
  On("acceptInviteForFile", [accept](TCall& c) { accept(c, true); });
}

}  // namespace fakeservice
