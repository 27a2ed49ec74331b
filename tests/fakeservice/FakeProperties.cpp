// The account's descriptions, tags, file properties, favourites and user
// settings: the part of TFakeAccount that keeps what a user writes about
// items and about the account.
#include <algorithm>

#include "tests/fakeservice/FakeAccount.h"

namespace fakeservice {

namespace {

// What is fixed about a setting. The values belong to the user: TFakeUser::Settings holds those
// that were applied, by Id, and Default stands in for the rest. Group is the Id of a row of
// kGroups.
struct TSettingDef {
  int32_t Id;
  int32_t Group;
  const char* Name;
  const char* Title;
  const char* Type;
  std::vector<std::string> Values;  // empty: any text
  const char* Default;
  bool Editable;
};

struct TGroupDef {
  int32_t Id;
  const char* Name;
  const char* Title;
};

const TGroupDef kGroups[] = {{1, "general", "General"}, {2, "notifications", "Notifications"}};

// Each id has to be unique, as FindSetting takes the first match. A row whose group is not in
// kGroups would appear in no listing.
const TSettingDef kSettings[] = {
    {1, 1, "language", "Language", "list", {"en", "de", "fr"}, "en", true},
    {2, 1, "timeZone", "Time zone", "text", {}, "UTC", true},
    {3, 1, "accountNumber", "Account number", "text", {}, "1001", false},
    {4, 2, "emailOnShare", "E-mail me when something is shared with me", "boolean", {"true", "false"}, "true", true},
    {5, 2, "newsletter", "Newsletter", "boolean", {"true", "false"}, "false", true},
};

// Null for an id that is not in the table; SettingErrors turns that into a message.
const TSettingDef* FindSetting(int32_t id) {
  for (const TSettingDef& s : kSettings)
    if (s.Id == id) return &s;
  return nullptr;
}

std::string El(const char* name, const std::string& value) { return XmlElement(name, value); }
std::string Bool(bool b) { return b ? "true" : "false"; }

std::string GroupXml(const TGroupDef& g) {
  return El("groupId", std::to_string(g.Id)) + El("groupName", g.Name) + El("translatedName", g.Title);
}

// One group as the user sees it: its settings in table order, then the group itself. A user who
// never applied setting 2 gets "UTC" as its value.
std::string UserSettingsXml(const TGroupDef& g, const TFakeUser& user) {
  std::string x;
  for (const TSettingDef& s : kSettings) {
    if (s.Group != g.Id) continue;
    auto v = user.Settings.find(s.Id);
    x += "<settings>" + El("editable", Bool(s.Editable)) + El("id", std::to_string(s.Id)) + El("name", s.Name);
    for (const std::string& p : s.Values) x += El("possibleValues", p);
    x += El("title", s.Title) + El("type", s.Type) + El("value", v == user.Settings.end() ? s.Default : v->second) +
         "</settings>";
  }
  return x + "<settingsGroup>" + GroupXml(g) + "</settingsGroup>";
}

// The settings of a request (id -> value), from the record sent as arg2.
std::vector<std::pair<int32_t, std::string>> SentSettings(const TFakeAccount::TArgs& a) {
  std::vector<std::pair<int32_t, std::string>> out;
  // Without a third argument nothing was sent. The callers then find no errors and answer with an
  // empty list.
  if (a.records.size() < 3) return out;
  for (size_t i = 0; i < a.records[2].size(); ++i) {
    // records and items of the argument are read side by side; the walk ends with the shorter of
    // the two.
    if (a.items[2].size() <= i) break;
    const auto& fields = a.records[2][i];
    auto id = fields.find("id");
    auto value = fields.find("value");
    if (id == fields.end()) continue;  // the group record
    // Stays -1 when std::stoi throws, for text that is no number or one too large for an int. No
    // row has that id, so the client reads "Unknown setting -1" and the request is not dropped
    // silently.
    int32_t n = -1;
    try {
      n = std::stoi(id->second);
    } catch (...) {
    }
    // A missing value counts as empty text, which a setting without a list of values accepts and
    // one with a list refuses.
    out.emplace_back(n, value == fields.end() ? std::string() : value->second);
  }
  return out;
}

// What is wrong with the sent settings, one message each.
std::vector<std::string> SettingErrors(const std::vector<std::pair<int32_t, std::string>>& sent,
                                       const TFakeUser& user) {
  // Each setting is compared with what the user has stored, not with others of the same request,
  // and gives one message at most.
  std::vector<std::string> errors;
  for (const auto& [id, value] : sent) {
    const TSettingDef* s = FindSetting(id);
    if (!s) {
      errors.push_back("Unknown setting " + std::to_string(id));
      continue;
    }
    auto current = user.Settings.find(id);
    const std::string now = current == user.Settings.end() ? s->Default : current->second;
    // A fixed setting may be sent back as it stands, so a client can return a whole group
    // unedited: account number "1001" passes while it is the current value, "1002" is refused.
    if (!s->Editable && value != now)
      errors.push_back(std::string("The setting ") + s->Name + " cannot be changed");
    else if (!s->Values.empty() && std::find(s->Values.begin(), s->Values.end(), value) == s->Values.end())
      errors.push_back(std::string("Invalid value for ") + s->Name + ": " + value);
  }
  return errors;
}

}  // namespace

// Registers the handlers for what users write about items and about their account. Texts about an
// item are fields of the TItem, shared by all who reach it, while favourites and settings are kept
// in the calling user's own record.
void TFakeAccount::AddPropertyOperations() {
  // The file arg2 names: readers read it, the rest need write rights to it.
  // Null when the reply is the refusal.
  auto file = [this](TCall& c) {
    // rfind from position 0 tests only the start of the name: getFileDescription asks for read
    // access, setFileTags for write access. A reading operation whose name begins otherwise would
    // demand write rights.
    const TAccess access = c.op.rfind("get", 0) == 0 ? TAccess::Read : TAccess::Write;
    return ReachOrRefuseLocked(c, Num(c.Arg(2)), false, access, "File not found");
  };
  On("getFileDescription", [file](TCall& c) {
    // Title, tags, description: the order in which setFileDescription takes them as arguments 3 to
    // 5.
    if (TItem* f = file(c)) c.Return(StringArrayXml({f->Title, f->Tags, f->Description}));
  });
  On("setFileDescription", [file](TCall& c) {
    TItem* f = file(c);
    if (!f) return;
    // The default for new files and "apply to all" are the web site's; kept to this file.
    f->Title = c.Arg(3);
    f->Tags = c.Arg(4);
    f->Description = c.Arg(5);
    c.Return("");
  });
  On("setFileDescriptionOnly", [file](TCall& c) {
    TItem* f = file(c);
    if (!f) return;
    f->Description = c.Arg(3);
    // Answers with the text now stored, where setFileDescription answers with nothing.
    c.Return(XmlText(f->Description));
  });
  On("setFileTags", [file](TCall& c) {
    TItem* f = file(c);
    if (!f) return;
    f->Tags = c.Arg(3);
    c.Return(XmlText(f->Tags));
  });
  On("setForPublisherOnly", [file](TCall& c) {
    TItem* f = file(c);
    if (!f) return;
    f->ForPublisherOnly = c.Arg(3) == "true" || c.Arg(3) == "1";
    c.Return("true");
  });
  On("getFilePropertiesInfo", [this, file](TCall& c) {
    TItem* f = file(c);
    if (!f) return;
    std::string x = El("description", f->Description);
    // The last argument is false, so a file without Exif data has no exifInfo section at all, not
    // one marked empty. The MP3 section below follows the same rule.
    if (std::string exif = MediaXmlLocked(f->Id, false, false); !exif.empty()) x += "<exifInfo>" + exif + "</exifInfo>";
    x += El("fileId", std::to_string(f->Id)) + El("forPublisherOnly", Bool(f->ForPublisherOnly));
    // Empty until downloadFinished is first reported for the file; the element is then left out,
    // while the count is sent even when it is 0.
    if (!f->LastDownload.empty()) x += El("lastDownloadTime", f->LastDownload);
    if (std::string mp3 = MediaXmlLocked(f->Id, true, false); !mp3.empty()) x += "<mp3Info>" + mp3 + "</mp3Info>";
    c.Return(x + El("tags", f->Tags) + El("timesDownload", std::to_string(f->DownloadCount)));
  });
  On("getDirDescription", [this](TCall& c) {
    TItem* dir = ReachOrRefuseLocked(c, Num(c.Arg(2)), true, TAccess::Read, "NoSuchDirException");
    if (!dir) return;
    if (dir->Removed) return c.Fault("NoSuchDirException");
    c.Return(XmlText(dir->Description));
  });
  On("setDirDescription", [this](TCall& c) {
    TItem* dir = ReachOrRefuseLocked(c, Num(c.Arg(2)), true, TAccess::Write, "NoSuchDirException");
    if (!dir) return;
    if (dir->Removed) return c.Fault("NoSuchDirException");
    // When set, the text also replaces that of each folder below, at any depth; files in them keep
    // their own.
    const bool applyToAll = c.Arg(5) == "true" || c.Arg(5) == "1";
    for (auto& [itemId, i] : FItems)
      if (itemId == dir->Id || (applyToAll && i.Directory && Within(itemId, dir->Id))) i.Description = c.Arg(3);
    c.Return("");
  });

  // Favourites.
  On("getFavorites", [this](TCall& c) {
    // Filled by ReachLocked and not used: an item out of reach is skipped without a fault. It
    // stays in the user's list, so it shows again once it can be reached or has left the recycle
    // bin.
    std::string x, refusal;
    for (int64_t fav : c.user->Favorites)  // without what is no longer the user's to see
      if (TItem* i = ReachLocked(*c.user, c.op, fav, std::nullopt, TAccess::Read, "", refusal); i && !i->Removed)
        x += "<ns2:item>" + ItemXmlLocked(*i) + "</ns2:item>";
    c.Return(x);
  });
  On("addToFavorites", [this](TCall& c) {
    const int64_t id = Num(c.Arg(2));
    std::string refusal;
    // nullopt in place of true or false lets the id name a file or a folder.
    TItem* i = ReachLocked(*c.user, c.op, id, std::nullopt, TAccess::Read, "File not found", refusal);
    if (!i) return c.Fault(refusal);
    if (i->Removed) return c.Fault("File not found");
    std::vector<int64_t>& favorites = c.user->Favorites;
    // Adding a favourite twice keeps one entry and still succeeds.
    if (std::find(favorites.begin(), favorites.end(), id) == favorites.end()) favorites.push_back(id);
    c.Return("0");
  });
  On("removeFromFavorites", [](TCall& c) {
    std::vector<int64_t>& favorites = c.user->Favorites;
    // The item is not looked up, so a favourite that was deleted or is no longer shared can still
    // be taken off. An id that is not in the list changes nothing.
    favorites.erase(std::remove(favorites.begin(), favorites.end(), Num(c.Arg(2))), favorites.end());
    c.Return("0");
  });

  // The user's settings.
  On("getSettingGroups", [](TCall& c) {
    std::string x;
    for (const TGroupDef& g : kGroups) x += "<ns2:item>" + GroupXml(g) + "</ns2:item>";
    c.Return(x);
  });
  On("getAllSettings", [](TCall& c) {
    std::string x;
    for (const TGroupDef& g : kGroups) x += "<ns2:item>" + UserSettingsXml(g, *c.user) + "</ns2:item>";
    c.Return(x);
  });
  On("getSettings", [](TCall& c) {
    // The return inside the loop ends the handler, so the fault below is reached only when no
    // group has the id.
    for (const TGroupDef& g : kGroups)
      if (g.Id == Num(c.Arg(2))) return c.Return(UserSettingsXml(g, *c.user));
    c.Fault("No such settings group");
  });
  // Checking and applying share one path, so checkSettings gives the very messages applySettings
  // would.
  auto settings = [](TCall& c, bool apply) {
    const auto sent = SentSettings(c.a);
    const std::vector<std::string> errors = SettingErrors(sent, *c.user);
    // All or nothing: one bad setting keeps every other from being stored. If an id is sent twice,
    // the later value wins.
    if (errors.empty() && apply)
      for (const auto& [settingId, value] : sent) c.user->Settings[settingId] = value;
    // Errors travel as an ordinary reply, not as a fault; an empty list means that everything was
    // accepted.
    c.Return(StringArrayXml(errors));
  };
  On("checkSettings", [settings](TCall& c) { settings(c, false); });
  On("applySettings", [settings](TCall& c) { settings(c, true); });
}

}  // namespace fakeservice
