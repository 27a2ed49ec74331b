// Local-item lookups and the reads and deletes of the operation queues
// (DeleteQueue, MoveQueue).
#include <algorithm>

#include "foundation/uMyProc.h"
#include "localdb/uDBQuery.h"
#include "records/uLocalItem.h"
#include "records/uFileID.h"

using dbq::Params;

namespace {

bool IsQueueKind(TTableList kind) { return kind == tlDeleteQueue || kind == tlMoveQueue; }

// Ids per DELETE statement. Ids are bound, so the limit that matters is
// SQLite's number of parameters per statement (999 in the oldest builds),
// not the length of the text.
constexpr size_t QItemsPerStatement = 900;

}  // namespace

// ---- The local-item table's lookup -------------------------------------------

TLocalItemTable::~TLocalItemTable() = default;

std::unique_ptr<TLocalItem> TLocalItemTable::GetLocalItem(const std::string& Name, const std::string& Directory,
                                                          bool IsFile) {
  // A view closed with its connection (database reset, unlink) is replaced;
  // destroying a closed view touches no connection.
  if (!FGetLocalItemView || !FGetLocalItemView->IsOpen()) {
    TLockGuard lock(FLock, ltLockForWrite);
    if (!FGetLocalItemView || !FGetLocalItemView->IsOpen()) {
      FGetLocalItemView.reset();
      FGetLocalItemView = GetSQLDB().CreateView("SELECT * FROM " + GetTableName() + " WHERE " + name +
                                                " = :name AND " + directory + " = :dir AND " + isFile +
                                                " = :is_file;");
      if (!FGetLocalItemView) throw TDBException("Unable to prepare the local-item lookup");
    }
  }
  TMurelSqlView& view = *FGetLocalItemView;
  view.BeginExecute();
  try {
    view.SetParam(":name", Name);
    view.SetParam(":dir", Directory);
    view.SetParam(":is_file", IsFile);
    std::unique_ptr<TLocalItem> result;
    if (view.NextRecord()) result = TSQLiteDB::CreateLocalItem(view);
    view.EndExecute();
    return result;
  } catch (...) {
    view.EndExecute();
    throw;
  }
}

// ---- Local items -------------------------------------------------------------------

std::unique_ptr<TLocalItem> TSQLiteDB::GetLocalItem(const std::string& Name, const std::string& Directory,
                                                    bool IsFile, uint8_t findLNK) {
  try {
    if (findLNK > 2) return nullptr;
    TQueryLockGuard lock(tlLocalItem);
    std::unique_ptr<TLocalItem> item;
    if (findLNK != 2) item = FLocalItemTable->GetLocalItem(Name, Directory, IsFile);
    if (!item && findLNK != 1)
      item = FLocalItemTable->GetLocalItem(TMyProc::ChangeFileExt(Name, ".lnk"), Directory, true);
    return item;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetLocalItem", &e, "", true);
    return nullptr;
  }
}

TMyList<TLocalItem> TSQLiteDB::GetLocalItems() {
  return dbq::ReadList<TLocalItem>(*this, tlLocalItem, "SELECT * FROM " + FLocalItemTable->GetTableName(), {},
                                   CreateLocalItem, "GetLocalItems");
}

// ---- Operation queues ------------------------------------------------------------------

TMyList<TFileID> TSQLiteDB::GetQItems(TTableList ATable, bool AIsFile, bool AIgnoreIsFiles) {
  if (!IsQueueKind(ATable)) return {};
  std::string sql = "SELECT * FROM " + GetTable(ATable)->GetTableName();
  TSqlParams params;
  if (!AIgnoreIsFiles) {
    sql += std::string(" WHERE ") + TQueueTable::IsFile + " = ?";
    params = Params(AIsFile);
  }
  // The move worker cuts runs in the order the entries were queued.
  sql += " ORDER BY rowid";
  return dbq::ReadList<TFileID>(*this, ATable, sql, params, CreateQueueItem, "GetQItems");
}

bool TSQLiteDB::DeleteQItems(TTableList ATable, bool AIsFile, bool AIgnoreIsFiles, std::span<const int64_t> AIDs,
                             int64_t AParentDirID) {
  if (AIDs.empty()) return true;
  if (!IsQueueKind(ATable)) return false;
  try {
    std::string prefix = "DELETE FROM " + GetTable(ATable)->GetTableName() + " WHERE ";
    TSqlParams keys;
    if (!AIgnoreIsFiles) {
      prefix += std::string(TQueueTable::IsFile) + " = ? AND ";
      keys.push_back(TSqlParam{std::string(), TSqlValue(AIsFile)});
    }
    if (AParentDirID > 0) {
      prefix += std::string(TQueueTable::ParentDirID) + " = ? AND ";
      keys.push_back(TSqlParam{std::string(), TSqlValue(AParentDirID)});
    }
    prefix += std::string(TQueueTable::FileID) + " IN (";

    bool ok = true;
    TQueryLockGuard lock(ATable);
    TMurelSqlBase& db = SLDB(ATable);
    for (size_t from = 0; from < AIDs.size(); from += QItemsPerStatement) {
      const size_t n = std::min(QItemsPerStatement, AIDs.size() - from);
      TSqlParams params = keys;
      for (size_t i = 0; i < n; ++i) params.push_back(TSqlParam{std::string(), TSqlValue(AIDs[from + i])});
      // A failed statement leaves its rows; the later ones still run.
      if (!db.ExecSQL(prefix + dbq::Placeholders(n) + ");", params)) ok = false;
    }
    return ok;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.DeleteQItems", &e, "", true);
    return false;
  }
}
