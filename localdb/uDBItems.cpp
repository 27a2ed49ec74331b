// Reads, deletes and counts of rows chosen by table kind, and the start
// check of the database.
#include <algorithm>
#include <type_traits>

#include "localdb/uDBQuery.h"
#include "records/uLocalItem.h"
#include "records/uSegment.h"
#include "records/uSyncFolder.h"
#include "records/uSyncHistoryTask.h"
#include "records/uSyncTask.h"
#include "records/uDownloadTask.h"

using dbq::Params;

namespace {

// Two C strings cannot be joined with +, so one operand of each concatenation is turned into a
// std::string first.
std::string S(const char* s) { return std::string(s); }

// The id and is-file columns of a kind; null where the kind has none.
struct TKindColumns {
  // Stays null for a kind that ColumnsOf does not list, which is how DeleteItemById knows to leave
  // that table alone.
  const char* Id = nullptr;
  const char* IsFile = nullptr;
};

// Gives the column names from which the deletes build their conditions. A kind added here becomes
// open to DeleteItemById at once, unless that method excludes it.
TKindColumns ColumnsOf(TTableList kind) {
  switch (kind) {
    case tlSFolder: return {TSFolderTable::Id, nullptr};
    case tlSTask: return {TSTaskTable::Id, TSTaskTable::IsFile};
    case tlDTask: return {TDTaskTable::Id, TDTaskTable::IsFile};
    case tlSegmentOk: return {TSegmentOkTable::Id, nullptr};
    // A history row is found by the id column of the sync task table, so the value is the task's
    // id.
    case tlSHistory: return {TSTaskTable::Id, nullptr};
    case tlLocalItem: return {TLocalItemTable::id, TLocalItemTable::isFile};
    case tlSyncQueue: return {TSyncQueueTable::id, TSyncQueueTable::isFile};
    // This is the file's id and not the record's own, so one value can match several change
    // records.
    case tlSiteTask: return {TSiteTaskTable::FileId, TSiteTaskTable::IsFile};
    case tlHistoryItem: return {THistoryItemTable::ID, THistoryItemTable::IsFile};
    case tlFolderPermission: return {TFolderPermissionTable::FolderID, nullptr};
    case tlCancelQueue: return {TCancelQueueTable::FileID, nullptr};
    default: return {};
  }
}

// The ids of the sync tasks of one folder (bound to one parameter).
const std::string FolderTaskIds =
    "(SELECT " + S(TSTaskTable::Id) + " FROM " + TableName(tlSTask) + " WHERE " + TSFolderTable::Id + " = ?)";

// SQLite takes a bounded number of parameters per statement.
constexpr size_t MaxIdsPerStatement = 500;

// Ties each record type to its one table at compile time. GetItems and GetItemById compare the
// caller's kind with it, so a mismatched pair returns nothing instead of reading rows of another
// layout.
template <class T>
constexpr TTableList KindOf() {
  if constexpr (std::is_same_v<T, TSyncFolder>) return tlSFolder;
  else if constexpr (std::is_same_v<T, TSyncTask>) return tlSTask;
  else if constexpr (std::is_same_v<T, TDownloadTask>) return tlDTask;
  else if constexpr (std::is_same_v<T, TSegment>) return tlSegmentOk;
  else if constexpr (std::is_same_v<T, TSyncHistoryTask>) return tlSHistory;
  else if constexpr (std::is_same_v<T, TLocalItem>) return tlLocalItem;
  else return tlUnknown;
}

}  // namespace

// Reads the list of one record type. Id is the folder's id for sync and transfer tasks, is passed
// on for segments and history, and is ignored for folders and local items. Start, Stop and the
// sort arguments matter for the history alone.
template <class T>
TMyList<T> TSQLiteDB::GetItems(TTableList ATable, int64_t Id, int Start, int Stop, const std::string& OrderByColumn,
                               bool IsDescSort) {
  if (ATable != KindOf<T>()) return {};
  if constexpr (std::is_same_v<T, TSyncFolder>) {
    return GetSFolders();
  } else if constexpr (std::is_same_v<T, TSyncTask>) {
    std::string sql = "SELECT * FROM " + S(TableName(tlSTask));
    TSqlParams p;
    // Zero stands for the tasks of all folders.
    if (Id != 0) {
      sql += " WHERE " + S(TSFolderTable::Id) + " = ?";
      p = Params(Id);
    }
    return dbq::ReadList<TSyncTask>(*this, tlSTask, sql, p, CreateSTask, "GetSTask");
  } else if constexpr (std::is_same_v<T, TDownloadTask>) {
    // Only transfer tasks that a sync task points to, once per such task.
    std::string cond = "STask.DT_id = DTask.DT_id";
    TSqlParams p;
    // The folder test goes in front of the join, so its question mark is the only one and takes
    // Id. The folder column is looked up through STask, which is why the join is needed even to
    // list one folder.
    if (Id != 0) {
      cond = S(TSFolderTable::Id) + " = ? AND " + cond;
      p = Params(Id);
    }
    return dbq::ReadList<TDownloadTask>(*this, tlDTask, "SELECT DTask.* FROM STask, DTask WHERE " + cond, p,
                                        CreateDTask, "GetDTasks");
  } else if constexpr (std::is_same_v<T, TSegment>) {
    return GetSegmentsOk(Id);
  } else if constexpr (std::is_same_v<T, TSyncHistoryTask>) {
    // A nonzero Id picks the rows of one task, and the range and order are then ignored. Otherwise
    // Start 20 and Stop 50 become LIMIT 30 OFFSET 20, and Start not below Stop means no limit.
    return GetSHistory(Start, Stop, Id, OrderByColumn, IsDescSort);
  } else {
    return dbq::ReadList<TLocalItem>(*this, tlLocalItem, "SELECT * FROM " + S(TableName(tlLocalItem)), {},
                                     CreateLocalItem, "GetLocalItems");
  }
}

// The template's body is in this source file, so other sources can link only to the types
// instantiated here. A new type needs a line here, an entry in KindOf and its own branch in
// GetItems, whose last branch returns local items.
template TMyList<TSyncFolder> TSQLiteDB::GetItems<TSyncFolder>(TTableList, int64_t, int, int, const std::string&, bool);
template TMyList<TSyncTask> TSQLiteDB::GetItems<TSyncTask>(TTableList, int64_t, int, int, const std::string&, bool);
template TMyList<TDownloadTask> TSQLiteDB::GetItems<TDownloadTask>(TTableList, int64_t, int, int, const std::string&,
                                                                   bool);
template TMyList<TSegment> TSQLiteDB::GetItems<TSegment>(TTableList, int64_t, int, int, const std::string&, bool);
template TMyList<TSyncHistoryTask> TSQLiteDB::GetItems<TSyncHistoryTask>(TTableList, int64_t, int, int,
                                                                         const std::string&, bool);
template TMyList<TLocalItem> TSQLiteDB::GetItems<TLocalItem>(TTableList, int64_t, int, int, const std::string&, bool);

// Finds one record by the keys its type needs: folders use Id alone, transfer tasks add IsFile,
// and sync tasks also use SFolder_id. Null comes back for a kind that does not fit the type.
template <class T>
std::unique_ptr<T> TSQLiteDB::GetItemById(TTableList ATable, int64_t SFolder_id, int64_t Id, bool IsFile) {
  if (ATable != KindOf<T>()) return nullptr;
  if constexpr (std::is_same_v<T, TSyncFolder>)
    return GetSFolderById(Id);
  else if constexpr (std::is_same_v<T, TSyncTask>)
    return GetSTaskById(SFolder_id, Id, IsFile);
  else if constexpr (std::is_same_v<T, TDownloadTask>)
    return GetDTaskById(Id, IsFile);
  else
    return nullptr;
}

template std::unique_ptr<TSyncFolder> TSQLiteDB::GetItemById<TSyncFolder>(TTableList, int64_t, int64_t, bool);
template std::unique_ptr<TSyncTask> TSQLiteDB::GetItemById<TSyncTask>(TTableList, int64_t, int64_t, bool);
template std::unique_ptr<TDownloadTask> TSQLiteDB::GetItemById<TDownloadTask>(TTableList, int64_t, int64_t, bool);

// Deletes by the id column from ColumnsOf. IsFile narrows the delete for sync tasks, transfer
// tasks and history items only. For tlSiteTask the id is a file's, so all change records of that
// file go. The result of the statement is not passed to the caller.
void TSQLiteDB::DeleteItemById(TTableList ATable, int64_t Id, bool IsFile, int64_t SFolderId) {
  const TKindColumns c = ColumnsOf(ATable);
  // The segment and history rows carry their owner's id, not one of their own.
  if (!c.Id || ATable == tlSegmentOk || ATable == tlSHistory) return;
  std::string sql = "DELETE FROM " + S(TableName(ATable)) + " WHERE " + c.Id + " = ?";
  TSqlParams p = Params(Id);
  if (ATable == tlSTask || ATable == tlDTask || ATable == tlHistoryItem) {
    sql += " AND " + S(c.IsFile) + " = ?";
    p.push_back(TSqlParam{std::string(), TSqlValue(IsFile)});
  }
  // A folder id of 0 or below leaves the folder open, and the task is then deleted in whichever
  // folder it stands.
  if (ATable == tlSTask && SFolderId > 0) {
    sql += " AND " + S(TSFolderTable::Id) + " = ?";
    p.push_back(TSqlParam{std::string(), TSqlValue(SFolderId)});
  }
  dbq::Exec(*this, ATable, sql, p, "DeleteItemById");
}

// Deletes many rows that share one is-file value. The six kinds accepted are ones for which
// ColumnsOf gives both columns, so neither name is null in the statement; keep that so when adding
// a kind.
void TSQLiteDB::DeleteItemsByIds(TTableList ATable, std::span<const int64_t> Ids, bool IsFile) {
  static constexpr TTableSet Kinds{tlSTask, tlDTask, tlLocalItem, tlSyncQueue, tlSiteTask, tlHistoryItem};
  if (!Kinds.Contains(ATable) || Ids.empty()) return;
  const TKindColumns c = ColumnsOf(ATable);
  try {
    TQueryLockGuard lock(ATable);
    TMurelSqlBase& db = SLDB(ATable);
    // Several statements go together or not at all.
    const bool several = Ids.size() > MaxIdsPerStatement;
    // Stands before the inner try, so a failure to begin does not lead to a cancel of a
    // transaction that was never opened.
    if (several) BeginTransaction(ATable);
    bool ok = true;
    try {
      // With 1200 ids the passes take 500, 500 and 200. A statement that returns false ends the
      // loop.
      for (size_t i = 0; ok && i < Ids.size(); i += MaxIdsPerStatement) {
        auto part = Ids.subspan(i, std::min(MaxIdsPerStatement, Ids.size() - i));
        TSqlParams p;
        for (int64_t id : part) p.push_back(TSqlParam{std::string(), TSqlValue(id)});
        // The is-file value comes last because its question mark follows the id list.
        p.push_back(TSqlParam{std::string(), TSqlValue(IsFile)});
        ok = db.ExecSQL("DELETE FROM " + S(TableName(ATable)) + " WHERE " + c.Id + " IN (" +
                            dbq::Placeholders(part.size()) + ") AND " + c.IsFile + " = ?",
                        p);
      }
    } catch (...) {
      // Undoes the earlier portions first, then lets the outer handler log the error.
      if (several) CancelTransaction(ATable);
      throw;
    }
    // Up to 500 ids make a single statement, for which no transaction was opened.
    if (!several) return;
    if (ok)
      EndTransaction(ATable);
    else
      CancelTransaction(ATable);
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.DeleteItemsByIds", &e, "", true);
  }
}

// Empties the table when Id is 0; otherwise deletes what belongs to that sync folder, or for
// segments to that owner id. deleteRoot counts only for sync tasks with a nonzero Id.
bool TSQLiteDB::DeleteItems(TTableList ATable, int64_t Id, bool deleteRoot) {
  if (!GetTable(ATable)) return false;
  const std::string table = TableName(ATable);
  std::string sql;
  TSqlParams p;
  if (Id == 0) {
    sql = "DELETE FROM " + table;
  } else {
    switch (ATable) {
      case tlSTask:
        sql = "DELETE FROM " + table + " WHERE " + TSFolderTable::Id + " = ?";
        p = Params(Id);
        // The folder's root task carries the folder's id.
        if (!deleteRoot) {
          // With Id 7 the rows of folder 7 go, except the task whose own id is 7.
          sql += " AND NOT " + S(TSTaskTable::Id) + " = ?";
          p.push_back(TSqlParam{std::string(), TSqlValue(Id)});
        }
        break;
      case tlDTask:
        // The folder's task ids are read from the sync task table at this moment. Transfer tasks
        // and history must therefore be deleted before the folder's sync tasks, or the subquery
        // finds no ids and nothing is removed.
        sql = "DELETE FROM " + table + " WHERE " + TDTaskTable::Id + " IN " + FolderTaskIds;
        p = Params(Id);
        break;
      case tlSegmentOk:
        sql = "DELETE FROM " + table + " WHERE " + TSegmentOkTable::Id + " = ?";
        p = Params(Id);
        break;
      case tlSHistory:
        sql = "DELETE FROM " + table + " WHERE " + TSTaskTable::Id + " IN " + FolderTaskIds;
        p = Params(Id);
        break;
      default:
        // These rows belong to no sync folder: an id must not empty the table.
        TLog::AddText("TSQLiteDB.DeleteItems: no rows of a folder in " + table);
        return false;
    }
  }
  return dbq::Exec(*this, ATable, sql, p, "DeleteItems");
}

// Counts rows of a kind, narrowed to a folder or owner id where the kind allows it. A result of 0
// can also mean a missing table, a kind that cannot be narrowed or a logged error, so it does not
// prove the table empty.
int TSQLiteDB::GetItemsCount(TTableList ATable, int64_t Id) {
  try {
    if (!GetTable(ATable)) return 0;
    const std::string count = "SELECT COUNT(*) FROM " + S(TableName(ATable));
    // For the four kinds named here the whole table is counted even when an Id is given.
    if (Id == 0 || ATable == tlConfig || ATable == tlSFolder || ATable == tlSTask || ATable == tlFileUploadInfo)
      return SLDB(ATable).ExecInt(count);
    switch (ATable) {
      case tlDTask:
        // Uses the same condition as DeleteItems, so it counts the rows that call would remove.
        return SLDB(ATable).ExecInt(count + " WHERE " + TDTaskTable::Id + " IN " + FolderTaskIds, Params(Id));
      case tlSegmentOk:
        return SLDB(ATable).ExecInt(count + " WHERE " + TSegmentOkTable::Id + " = ?", Params(Id));
      case tlSHistory:
        return SLDB(ATable).ExecInt(count + " WHERE " + TSTaskTable::Id + " IN " + FolderTaskIds, Params(Id));
      default:
        return 0;
    }
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetItemsCount", &e, "", true);
    return 0;
  }
}

// Sets the journal mode through both kinds before the tables are checked, and checks tlConfig
// alone. False means a failed check or an exception, which the log shows under the name CheckDB.
bool TSQLiteDB::InitDB() {
  try {
    SLDB(tlConfig).SetJournalModeType(ttDelete);
    SLDB(tlSyncQueue).SetJournalModeType(ttDelete);
    return CheckTables({tlConfig});
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.CheckDB", &e, "", true);
    return false;
  }
}

int TSQLiteDB::GetSQLiteVersion() { return TMurelSqlBase::GetVersion(); }
