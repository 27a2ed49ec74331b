// The account's descriptions, tags, file properties, favourites and user
// settings: the part of TFakeAccount that keeps what a user writes about
// items and about the account.
#include <algorithm>

#include "tests/fakeservice/FakeAccount.h"

namespace fakeservice {

namespace {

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

const TSettingDef kSettings[] = {
    {1, 1, "language", "Language", "list", {"en", "de", "fr"}, "en", true},
    {2, 1, "timeZone", "Time zone", "text", {}, "UTC", true},
    {3, 1, "accountNumber", "Account number", "text", {}, "1001", false},
    {4, 2, "emailOnShare", "E-mail me when something is shared with me", "boolean", {"true", "false"}, "true", true},
    {5, 2, "newsletter", "Newsletter", "boolean", {"true", "false"}, "false", true},
};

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
  if (a.records.size() < 3) return out;
  for (size_t i = 0; i < a.records[2].size(); ++i) {
    if (a.items[2].size() <= i) break;
    const auto& fields = a.records[2][i];
    auto id = fields.find("id");
    auto value = fields.find("value");
    if (id == fields.end()) continue;  // the group record
    int32_t n = -1;
    try {
      n = std::stoi(id->second);
    } catch (...) {
    }
    out.emplace_back(n, value == fields.end() ? std::string() : value->second);
  }
  return out;
}

// What is wrong with the sent settings, one message each.
std::vector<std::string> SettingErrors(const std::vector<std::pair<int32_t, std::string>>& sent,
                                       const TFakeUser& user) {
  std::vector<std::string> errors;
  for (const auto& [id, value] : sent) {
    const TSettingDef* s = FindSetting(id);
    if (!s) {
      errors.push_back("Unknown setting " + std::to_string(id));
      continue;
    }
    auto current = user.Settings.find(id);
    const std::string now = current == user.Settings.end() ? s->Default : current->second;
    if (!s->Editable && value != now)
      errors.push_back(std::string("The setting ") + s->Name + " cannot be changed");
    else if (!s->Values.empty() && std::find(s->Values.begin(), s->Values.end(), value) == s->Values.end())
      errors.push_back(std::string("Invalid value for ") + s->Name + ": " + value);
  }
  return errors;
}

}  // namespace

bool TFakeAccount::AnswerPropertiesLocked(const std::string& op, const TArgs& a, TFakeUser& user,
                                          TCannedReply& reply) {
  auto arg = [&](size_t i) { return i < a.text.size() ? a.text[i] : std::string(); };
  auto id = [&](size_t i) {
    try {
      return std::stoll(arg(i));
    } catch (...) {
      return 0LL;
    }
  };
  auto ok = [&](const std::string& xml) { reply = TCannedReply::Returning(xml); };
  auto refuse = [&](const std::string& text) { reply = TCannedReply::Faulting(text); };
  std::string refusal;
  // Readers only read; what changes an item needs write rights to it.
  const bool reads = op.rfind("get", 0) == 0;
  const TAccess access = reads ? TAccess::Read : TAccess::Write;
  const bool fileOp = op == "getFileDescription" || op == "setFileDescription" || op == "setFileDescriptionOnly" ||
                      op == "setFileTags" || op == "getFilePropertiesInfo" || op == "setForPublisherOnly";
  TItem* file = fileOp ? ReachLocked(user, op, id(2), false, access, "File not found", refusal) : nullptr;
  if (fileOp && !file) {
    refuse(refusal);
  } else if (op == "getFileDescription") {
    ok(StringArrayXml({file->Title, file->Tags, file->Description}));
  } else if (op == "setFileDescription") {
    // The default for new files and "apply to all" are the web site's; kept to this file.
    file->Title = arg(3);
    file->Tags = arg(4);
    file->Description = arg(5);
    ok("");
  } else if (op == "setFileDescriptionOnly") {
    file->Description = arg(3);
    ok(XmlText(file->Description));
  } else if (op == "setFileTags") {
    file->Tags = arg(3);
    ok(XmlText(file->Tags));
  } else if (op == "setForPublisherOnly") {
    file->ForPublisherOnly = arg(3) == "true" || arg(3) == "1";
    ok("true");
  } else if (op == "getFilePropertiesInfo") {
    std::string x = El("description", file->Description);
    if (std::string exif = MediaXmlLocked(file->Id, false, false); !exif.empty()) x += "<exifInfo>" + exif + "</exifInfo>";
    x += El("fileId", std::to_string(file->Id)) + El("forPublisherOnly", Bool(file->ForPublisherOnly));
    if (!file->LastDownload.empty()) x += El("lastDownloadTime", file->LastDownload);
    if (std::string mp3 = MediaXmlLocked(file->Id, true, false); !mp3.empty()) x += "<mp3Info>" + mp3 + "</mp3Info>";
    ok(x + El("tags", file->Tags) + El("timesDownload", std::to_string(file->DownloadCount)));
  } else if (op == "getDirDescription" || op == "setDirDescription") {
    TItem* dir = ReachLocked(user, op, id(2), true, access, "NoSuchDirException", refusal);
    if (!dir) return refuse(refusal), true;
    if (dir->Removed) return refuse("NoSuchDirException"), true;
    if (op == "getDirDescription") return ok(XmlText(dir->Description)), true;
    const bool applyToAll = arg(5) == "true" || arg(5) == "1";
    for (auto& [itemId, i] : FItems)
      if (itemId == dir->Id || (applyToAll && i.Directory && Within(itemId, dir->Id))) i.Description = arg(3);
    ok("");
  } else if (op == "getFavorites") {
    std::string x;
    for (int64_t fav : user.Favorites)  // without what is no longer the user's to see
      if (TItem* i = ReachLocked(user, op, fav, std::nullopt, TAccess::Read, "", refusal); i && !i->Removed)
        x += "<ns2:item>" + ItemXmlLocked(*i) + "</ns2:item>";
    ok(x);
  } else if (op == "addToFavorites") {
    TItem* i = ReachLocked(user, op, id(2), std::nullopt, TAccess::Read, "File not found", refusal);
    if (!i) return refuse(refusal), true;
    if (i->Removed) return refuse("File not found"), true;
    if (std::find(user.Favorites.begin(), user.Favorites.end(), id(2)) == user.Favorites.end())
      user.Favorites.push_back(id(2));
    ok("0");
  } else if (op == "removeFromFavorites") {
    user.Favorites.erase(std::remove(user.Favorites.begin(), user.Favorites.end(), id(2)), user.Favorites.end());
    ok("0");
  } else if (op == "getSettingGroups") {
    std::string x;
    for (const TGroupDef& g : kGroups) x += "<ns2:item>" + GroupXml(g) + "</ns2:item>";
    ok(x);
  } else if (op == "getAllSettings") {
    std::string x;
    for (const TGroupDef& g : kGroups) x += "<ns2:item>" + UserSettingsXml(g, user) + "</ns2:item>";
    ok(x);
  } else if (op == "getSettings") {
    const TGroupDef* g = nullptr;
    for (const TGroupDef& d : kGroups)
      if (d.Id == id(2)) g = &d;
    if (!g) return refuse("No such settings group"), true;
    ok(UserSettingsXml(*g, user));
  } else if (op == "checkSettings" || op == "applySettings") {
    const auto sent = SentSettings(a);
    const std::vector<std::string> errors = SettingErrors(sent, user);
    if (errors.empty() && op == "applySettings")
      for (const auto& [settingId, value] : sent) user.Settings[settingId] = value;
    ok(StringArrayXml(errors));
  } else {
    return false;
  }
  return true;
}

}  // namespace fakeservice
