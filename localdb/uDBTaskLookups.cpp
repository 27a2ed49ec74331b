// Lookups of transfer tasks by name, address, id and parent, the existence
// tests built on them, and the bulk work on all tasks of one action.
#include "foundation/uMyProc.h"
#include "foundation/uUtf8.h"
#include "localdb/uDBQuery.h"
#include "records/uDownloadTask.h"

using dbq::Params;

namespace {

using D = TDTaskTable;

// The text ends in an open WHERE, so whoever uses it must append at least one condition; with none
// the statement would not parse.
const std::string SelectDTask = "SELECT * FROM " + std::string(TableName(tlDTask)) + " WHERE ";

// The task of the first row into `item`, which keeps its value when no row
// comes. True when a task was made; failures are logged under the place.
bool FindTask(TSQLiteDB& db, const std::string& cond, const TSqlParams& params,
              std::unique_ptr<TDownloadTask>& item, const char* place) {
  // Values are bound by position: the order of the entries in `params` must follow the order of
  // the "?" marks in `cond`.
  auto found = dbq::ReadOne<TDownloadTask>(db, tlDTask, SelectDTask + cond, params, TSQLiteDB::CreateDTask, place);
  if (!found) return false;
  item = std::move(found);
  return true;
}

// " AND IsFile = ?" with its value, unless the kind does not matter.
std::string IsFileCond(TSqlParams& params, bool isFile, bool ignore = false) {
  // With no text added, no value is pushed either, which keeps the "?" marks and the values equal
  // in number.
  if (ignore) return std::string();
  params.push_back(TSqlParam{std::string(), TSqlValue(isFile)});
  return std::string(" AND ") + D::IsFile + " = ?";
}

}  // namespace

// Null lists are refused with false. A query that yields no row set returns true and leaves the
// list as it was, so true does not mean that tasks were added.
bool TSQLiteDB::GetAllTasks(TSyncTaskAction AAction, TMyList<TDownloadTask>* AItems) {
  if (!AItems) return false;
  try {
    std::unique_ptr<TMurelSqlTable> row;
    if (!SLDB(tlDTask).ExecSQL(SelectDTask + D::Action + " = ?", Params(static_cast<int>(AAction)), row) || !row)
      return true;
    // The test stands at the end because `row` is already on its first record here; calling
    // NextRecord first would lose that record.
    do {
      // Tasks added before a failure stay in the caller's list.
      if (auto task = CreateDTask(*row)) AItems->Add(std::move(task));
    } while (row->NextRecord());
    return true;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.GetAllTasks", &e, "", true);
    return false;
  }
}

// Unlike in GetTaskLowestID, staNone is no wildcard here: it is compared like the other actions
// and removes just the rows stored with that value.
bool TSQLiteDB::DeleteAllTasks(TSyncTaskAction AAction) {
  return dbq::Exec(*this, tlDTask, "DELETE FROM " + std::string(TableName(tlDTask)) + " WHERE " + D::Action + " = ?",
                   Params(static_cast<int>(AAction)), "DeleteAllTasks");
}

// Sorts by id and takes the first row, so ids 12, 7 and 9 give 7. With staNone the WHERE is left
// out and tasks of all actions compete.
int64_t TSQLiteDB::GetTaskLowestID(TSyncTaskAction AAction) {
  std::string sql = "SELECT " + std::string(D::Id) + " FROM " + TableName(tlDTask);
  TSqlParams params;
  if (AAction != staNone) {
    sql += std::string(" WHERE ") + D::Action + " = ?";
    params = Params(static_cast<int>(AAction));
  }
  sql += std::string(" ORDER BY ") + D::Id + " LIMIT 1";
  // Stays -1 unless the row callback runs, so callers must read -1 as "no task".
  int64_t result = -1;
  // ReadOne serves only to run the query here: the id leaves through the captured `result`, and
  // the null pointer returned by the callback is ignored. This keeps the id at 64 bits although
  // the template type is int.
  dbq::ReadOne<int>(
      *this, tlDTask, sql, params,
      [&](TMurelSqlTable& r) {
        result = r.ReadInt64(0);
        return std::unique_ptr<int>();
      },
      "GetTaskLowestID");
  return result;
}

bool TSQLiteDB::GetTaskByName(TSyncTaskAction AAction, const std::string& ADir, const std::string& AName,
                              bool AIsFile, std::unique_ptr<TDownloadTask>& AItem) {
  // The directory is compared with its closing slash: "/a/b" becomes "/a/b/", "/a/b/" stays, and
  // an empty directory becomes "/".
  const std::string dir = !ADir.empty() && ADir.back() == '/' ? ADir : ADir + "/";
  // The values are uppercased because the query compares them with UPPER() of the columns; a value
  // with a lowercase Latin letter would match nothing.
  TSqlParams params = Params(Utf8UpperCase(AName), Utf8UpperCase(dir));
  std::string cond = std::string("UPPER(") + D::Name + ") = ? AND UPPER(" + D::Directory + ") = ?";
  // The action condition and its value are added together, before those of IsFileCond, so both
  // sequences read name, directory, action, kind. With staNone the action is left out and tasks of
  // all actions match.
  if (AAction != staNone) {
    cond += std::string(" AND ") + D::Action + " = ?";
    params.push_back(TSqlParam{std::string(), TSqlValue(static_cast<int>(AAction))});
  }
  cond += IsFileCond(params, AIsFile);
  return FindTask(*this, cond, params, AItem, "GetTaskByName");
}

bool TSQLiteDB::GetTaskByName(TSyncTaskAction AAction, const std::string& AFullName, bool AIsFile,
                              std::unique_ptr<TDownloadTask>& AItem) {
  // It does not matter whether the directory part comes with a closing slash, since the other
  // overload adds a lacking one.
  return GetTaskByName(AAction, TMyProc::MyExtractFileDir(AFullName), TMyProc::ExtractFileName(AFullName), AIsFile,
                       AItem);
}

// AAction does not narrow the search. "A_B" finds "a_b?x=1" but not "axb". An empty address leaves
// the bare pattern "%", which fits every stored address of that kind, and with several matches no
// order is set for which one comes first.
bool TSQLiteDB::GetTaskByClearURL(TSyncTaskAction AAction, const std::string& AClearURL, bool AIsFile,
                                  std::unique_ptr<TDownloadTask>& AItem) {
  (void)AAction;
  // A prefix match: "%" and "_" of the address are plain characters.
  return FindTask(*this, std::string(D::IsFile) + " = ? AND UPPER(" + D::URL + ") LIKE ? ESCAPE '\\'",
                  Params(AIsFile, dbq::LikeLiteral(Utf8UpperCase(AClearURL)) + "%"), AItem, "GetTaskByClearURL");
}

bool TSQLiteDB::GetTaskByURL(TSyncTaskAction AAction, const std::string& AURL, bool AIsFile,
                             std::unique_ptr<TDownloadTask>& AItem) {
  (void)AAction;
  // Compares the whole address, so a stored one with extra parameters at its end is not found
  // here, while GetTaskByClearURL would find it.
  return FindTask(*this, std::string(D::IsFile) + " = ? AND UPPER(" + D::URL + ") = ?",
                  Params(AIsFile, Utf8UpperCase(AURL)), AItem, "GetTaskByURL");
}

bool TSQLiteDB::GetTaskByID(int64_t AID, bool AIsFile, std::unique_ptr<TDownloadTask>& AItem,
                            bool AIgnoreIsFile) {
  // The id must be in the list before IsFileCond appends the kind, as its "?" comes first in the
  // condition.
  TSqlParams params = Params(AID);
  std::string cond = std::string(D::Id) + " = ?" + IsFileCond(params, AIsFile, AIgnoreIsFile);
  return FindTask(*this, cond, params, AItem, "GetTaskByID");
}

// Reads one matching child through FindTask and drops it. A false result therefore covers a failed
// read as well as a parent without children.
bool TSQLiteDB::TasksByParentIDExist(int64_t AParentID, bool AIsFile, bool AIgnoreIsFile) {
  TSqlParams params = Params(AParentID);
  std::string cond = std::string(D::ParentId) + " = ?" + IsFileCond(params, AIsFile, AIgnoreIsFile) + " LIMIT 1";
  std::unique_ptr<TDownloadTask> task;
  return FindTask(*this, cond, params, task, "TasksByParentIDExist");
}

bool TSQLiteDB::TaskExistsByID(TSyncTaskAction AAction, int64_t AID, bool AIsFile) {
  (void)AAction;
  return GetDTaskById(AID, AIsFile) != nullptr;
}

bool TSQLiteDB::TaskExistsByName(TSyncTaskAction AAction, const std::string& ADir, const std::string& AName,
                                 bool AIsFile) {
  std::unique_ptr<TDownloadTask> task;
  return GetTaskByName(AAction, ADir, AName, AIsFile, task);
}

bool TSQLiteDB::TaskExistsByFullName(TSyncTaskAction AAction, const std::string& AFullName, bool AIsFile) {
  std::unique_ptr<TDownloadTask> task;
  return GetTaskByName(AAction, AFullName, AIsFile, task);
}

bool TSQLiteDB::TaskExistsByClearURL(TSyncTaskAction AAction, const std::string& AClearURL, bool AIsFile) {
  std::unique_ptr<TDownloadTask> task;
  return GetTaskByClearURL(AAction, AClearURL, AIsFile, task);
}

bool TSQLiteDB::TaskExistsByURL(TSyncTaskAction AAction, const std::string& AURL, bool AIsFile) {
  std::unique_ptr<TDownloadTask> task;
  return GetTaskByURL(AAction, AURL, AIsFile, task);
}

// Moves children of both kinds and of all actions. The new parent comes first in the values
// because SET precedes WHERE: with old 5 and new 9, rows under parent 5 end up under 9.
bool TSQLiteDB::UpdateChildTasksParentID(int64_t AOldParentID, int64_t ANewParentID) {
  return dbq::Exec(*this, tlDTask,
                   "UPDATE " + std::string(TableName(tlDTask)) + " SET " + D::ParentId + " = ? WHERE " + D::ParentId +
                       " = ?",
                   Params(ANewParentID, AOldParentID), "UpdateChildTasksParentID");
}
