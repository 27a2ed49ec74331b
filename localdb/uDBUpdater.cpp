/*
 * Brings the local database up to the newest schema version the program knows. The constructor
 * turns the table of step names and methods into a list sorted by version. CheckDBUpdate then has
 * DoCheckUpdate walk that list from the stored version, commit each step together with its version
 * number, and check the tables at the end. If the stored version already equals that of the last
 * step, both the walk and the table check are skipped. Errors leave DoCheckUpdate as exceptions,
 * and CheckDBUpdate turns them into false.
 */
#include "localdb/uDBUpdater.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "foundation/uExceptions.h"
#include "foundation/uFormat.h"
#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "localdb/uDB.h"

namespace {

constexpr const char* DBVersionKey = "db_version";

// The updater's steps. A new step is one line here and one method; its name
// gives its version.
constexpr TDBUpdater::TStepEntry GSteps[] = {
    {"Update_0_1", &TDBUpdater::Update_0_1}, {"Update_1", &TDBUpdater::Update_1},
    {"Update_2", &TDBUpdater::Update_2},     {"Update_3", &TDBUpdater::Update_3},
    {"Update_4", &TDBUpdater::Update_4},     {"Update_5", &TDBUpdater::Update_5},
    {"Update_6", &TDBUpdater::Update_6},
};

// Accepts an optional sign and one to ten digits. The length limit keeps std::stoll from
// overflowing, and the range test does the rest: "2147483648" has ten digits but is refused as
// above INT32_MAX. Empty text or a lone sign raises the same exception.
int32_t StrToInt(const std::string& text) {
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  bool ok = i < text.size() && text.size() - i <= 10;
  for (size_t k = i; ok && k < text.size(); ++k) ok = std::isdigit(static_cast<unsigned char>(text[k]));
  long long v = ok ? std::stoll(text) : 0;
  if (!ok || v < INT32_MIN || v > INT32_MAX)
    throw Exception(FormatText("'%s' is not a valid integer value", {text}));
  return static_cast<int32_t>(v);
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(sep, start);
    // Without a further separator `p` is npos, and substr cuts the oversized count at the end of
    // the text. Empty parts are kept: "Update_" gives "Update" and "", and the empty part then
    // fails in StrToInt.
    parts.push_back(text.substr(start, p - start));
    if (p == std::string::npos) return parts;
    start = p + 1;
  }
}

}  // namespace

std::vector<std::pair<std::string, TUpdateProcInfo>> TDBUpdater::CollectSteps(std::span<const TStepEntry> table) {
  std::vector<std::pair<std::string, TUpdateProcInfo>> list;
  for (const TStepEntry& entry : table) {
    const std::string name = entry.Name;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Names without this prefix, in whatever case, are passed over without an error; the shape
    // check below applies only to names that have it.
    if (lower.rfind("update_", 0) != 0) continue;
    const std::vector<std::string> parts = Split(name, '_');
    TUpdateProcInfo info{{}, entry.Proc};
    // "Update_5" has two parts and sets only the major version; "Update_0_1" has three and gives
    // 0.1.
    if (parts.size() == 2) {
      info.Version.MajorVer = StrToInt(parts[1]);
    } else if (parts.size() == 3) {
      info.Version.MajorVer = StrToInt(parts[1]);
      info.Version.MinorVer = StrToInt(parts[2]);
    } else {
      throw Exception(FormatText("Bad proc name: %s", {name}));
    }
    list.emplace_back(name, info);
  }
  // Versions must be unique: of two steps with the same one, DoCheckUpdate would run only the
  // first in table order, because the stored version has then caught up with the second.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return TMyProc::CompareVersion(a.second.Version, b.second.Version, false) < 0;
  });
  return list;
}

TDBUpdater::TDBUpdater() : FUpdateProcList(CollectSteps(GSteps)) {}

TProgramVersion TDBUpdater::GetCurrentDBVer() { return DB().GetConfigValue(DBVersionKey); }

TProgramVersion TDBUpdater::GetLastDBVer() const {
  // The last entry has the highest version only because CollectSteps sorted the list.
  return FUpdateProcList.empty() ? TMyProc::GetCleanVersion() : FUpdateProcList.back().second.Version;
}

void TDBUpdater::SaveDBVer(const TProgramVersion& version) {
  DB().SetConfigValue(DBVersionKey, TMyProc::VersionToStr(version, false, true, false));
}

void TDBUpdater::DoCheckUpdate() {
  FNewVer = GetLastDBVer();
  FOldVer = GetCurrentDBVer();
  // Only equality ends the work here. A stored version above the last step goes on, finds no step
  // to run and still reaches the table check.
  if (TMyProc::CompareVersion(FNewVer, FOldVer, false) == 0) return;
  TSQLiteDB& db = DB();
  TProgramVersion v = FOldVer;
  for (const auto& [name, info] : FUpdateProcList) {
    // `v` moves on with each finished step. From a stored 4.0, the steps up to Update_4 are
    // skipped, and Update_5 and Update_6 run.
    if (TMyProc::CompareVersion(info.Version, v, false) <= 0) continue;
    TLog::AddText(FormatText("Execute update: %s ...", {name}), "<no>");
    // The query lock goes before the transaction (which holds the
    // connection's lock until it ends); the step's statements take it again.
    TQueryLockGuard queryLock(tlConfig);
    db.BeginTransaction(tlConfig);
    try {
      // The inner try adds the step's name to the error and logs it; the outer one cancels the
      // transaction, also when storing the version or ending the transaction throws.
      try {
        // A step that returns false is turned into an exception, so it takes the same path through
        // log and rollback as one that throws.
        if (!(this->*info.ProcInfo)()) throw TDBException("");
        TLog::AddText(FormatText("Execute update: %s - ok", {name}), "<no>");
      } catch (Exception& e) {
        e.SetMessage(FormatText("Execute update: %s - fail. Error: \"%s\"", {name, e.Message()}));
        TLog::AddException("TDBUpdater.DoCheckUpdate", &e);
        throw;
      } catch (const std::exception& e) {
        TDBException wrapped(FormatText("Execute update: %s - fail. Error: \"%s\"", {name, e.what()}));
        TLog::AddException("TDBUpdater.DoCheckUpdate", &wrapped);
        throw wrapped;
      }
      v = info.Version;
      // Written inside the step's transaction, so that a cancelled step does not leave its version
      // behind.
      SaveDBVer(v);
      db.EndTransaction(tlConfig);
    } catch (...) {
      db.CancelTransaction(tlConfig);
      throw;
    }
  }
  if (!db.CheckAllTables()) throw TDBException("Fail CheckTables");
}

bool TDBUpdater::CheckDBUpdate() {
  try {
    DoCheckUpdate();
    return true;
  } catch (...) {
    TLog::AddCurrentException("TDBUpdater.CheckDBUpdate");
    return false;
  }
}

// Changes nothing in the tables; running it only moves the stored version to 0.1.
bool TDBUpdater::Update_0_1() { return true; }
bool TDBUpdater::Update_1() { return DB().Update_DTaskTable(); }
bool TDBUpdater::Update_2() { return DB().Update_GetDirItems(); }
bool TDBUpdater::Update_3() { return DB().Update_STaskTable_IdxParentID(); }
bool TDBUpdater::Update_4() { return DB().Update_STaskTable_ErrorType(); }
bool TDBUpdater::Update_5() { return DB().Update_SyncedMD5AndPlannedLocal(); }
bool TDBUpdater::Update_6() { return DB().Update_DeletionChecks(); }

// The list is built during the first call, so a bad step name throws from here and not inside
// CheckDBUpdate, which would have caught it.
TDBUpdater& DBUpdater() {
  static TDBUpdater updater;
  return updater;
}
