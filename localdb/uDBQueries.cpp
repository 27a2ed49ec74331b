// Queries of the database object over sync folders, sync tasks, transfer
// tasks and finished segments. Statements are fixed texts with the table
// objects' names; every value is bound.
#include "localdb/uDBQuery.h"
#include "records/uSegment.h"
#include "records/uSyncFolder.h"
#include "records/uSyncTask.h"
#include "records/uDownloadTask.h"

using dbq::Params;

namespace {

// Makes a std::string of the first operand, since two C strings cannot be joined with +.
std::string S(const char* s) { return std::string(s); }

using dbq::TCondition;

// " IN (?, ?)" over the members of a set, one bound value each.
void AddInSet(TCondition& c, const char* column, uint32_t set, bool negate = false) {
  // Members 1 and 3 give "column IN (?, ?)" with 1 and 3 bound. The values are appended before the
  // text, so nothing else may be added to c in between: placeholders are matched by position.
  std::string list;
  for (int m = 0; m < 32; ++m)
    if (InSet(set, m)) {
      list += list.empty() ? "?" : ", ?";
      c.Values.push_back(TSqlParam{std::string(), TSqlValue(m)});
    }
  // An empty set matches nothing (or everything, negated).
  c.Add(list.empty() ? (negate ? "1" : "0") : S(column) + (negate ? " NOT IN (" : " IN (") + list + ")");
}

std::unique_ptr<TSyncTask> STask(TMurelSqlTable& r) { return TSQLiteDB::CreateSTask(r); }
std::unique_ptr<TDownloadTask> DTask(TMurelSqlTable& r) { return TSQLiteDB::CreateDTask(r); }

// Both texts end in "WHERE ", so a user must append a condition. They are built during static
// initialization, so TableName has to work that early.
const std::string SelectSTask = "SELECT * FROM " + S(TableName(tlSTask)) + " WHERE ";
const std::string SelectDTask = "SELECT * FROM " + S(TableName(tlDTask)) + " WHERE ";

}  // namespace

// ---- Sync folders and sync tasks ------------------------------------------------

TMyList<TSyncFolder> TSQLiteDB::GetSFolders() {
  return dbq::ReadList<TSyncFolder>(*this, tlSFolder, "SELECT * FROM " + S(TableName(tlSFolder)), {},
                                    CreateSFolder, "GetSFolders");
}

// A folder with status 5 counts as not found here, although GetSFolders still lists it.
std::unique_ptr<TSyncFolder> TSQLiteDB::GetSFolderById(int64_t id) {
  return dbq::ReadOne<TSyncFolder>(
      *this, tlSFolder,
      "SELECT * FROM " + S(TableName(tlSFolder)) + " WHERE " + TSFolderTable::Id + " = ? AND " +
          TSFolderTable::Status + " <> 5",
      Params(id), CreateSFolder, "GetSFolderById");
}

// P says which arguments filter; the others are ignored. SFolder_id and Count stand outside it: 0
// means any folder, and a Count of 0 or less means no limit. Without stpStatus deleted tasks are
// left out, so a caller who wants them must pass stpStatus with stsDeleted in Statuses.
TMyList<TSyncTask> TSQLiteDB::GetSTasksEx(int64_t SFolder_id, int Count, TSTPSet P, int64_t ParentId, TSTSSet Statuses,
                                          bool IsFile, uint8_t stopType, int64_t DTask_id) {
  TCondition c;
  if (InSet(P, stpParentId)) c.Add(S(TSTaskTable::ParentId) + " = ?", ParentId);
  if (InSet(P, stpStatus))
    AddInSet(c, TSTaskTable::Status, Statuses);
  else
    c.Add(S(TSTaskTable::Status) + " <> ?", static_cast<int>(stsDeleted));
  if (InSet(P, stpIsFile)) c.Add(S(TSTaskTable::IsFile) + " = ?", IsFile);
  if (InSet(P, stpStopType)) c.Add(S(TSTaskTable::stopType) + " = ?", static_cast<int>(stopType));
  // Id 0 asks for sync tasks without a transfer task, judged by the DTask table and not by the
  // stored number: a task with DT_id 7 is also found if DTask has no row 7.
  if (InSet(P, stpDTaskId)) {
    if (DTask_id != 0)
      c.Add(S(TDTaskTable::Id) + " = ?", DTask_id);
    else
      c.Add("STask.DT_id NOT IN (SELECT DTask.DT_id FROM DTask)");
  }
  if (SFolder_id != 0) c.Add(S(TSFolderTable::Id) + " = ?", SFolder_id);
  std::string sql = SelectSTask + c.Text;
  // LIMIT ends the statement, so its value must be pushed after those of all conditions. No order
  // is given, so SQLite decides which tasks make up the Count.
  if (Count > 0) {
    sql += " LIMIT ?";
    c.Values.push_back(TSqlParam{std::string(), TSqlValue(Count)});
  }
  return dbq::ReadList<TSyncTask>(*this, tlSTask, sql, c.Values, STask, "GetSTask");
}

// Differs from GetSTaskByID by more than the case of its name: this one also matches the file
// flag, skips status 4 and can be confined to one folder, where 0 means any.
std::unique_ptr<TSyncTask> TSQLiteDB::GetSTaskById(int64_t SFolder_id, int64_t Id, bool IsFile) {
  TCondition c;
  c.Add(S(TSTaskTable::Id) + " = ?", Id);
  c.Add(S(TSTaskTable::IsFile) + " = ?", IsFile);
  c.Add(S(TSTaskTable::Status) + " <> 4");
  if (SFolder_id != 0) c.Add(S(TSFolderTable::Id) + " = ?", SFolder_id);
  return dbq::ReadOne<TSyncTask>(*this, tlSTask, SelectSTask + c.Text, c.Values, STask, "GetSTaskById");
}

// Looks at the id alone, so it also finds tasks with status 4, which GetSTaskById hides.
std::unique_ptr<TSyncTask> TSQLiteDB::GetSTaskByID(int64_t ID) {
  return dbq::ReadOne<TSyncTask>(*this, tlSTask, SelectSTask + TSTaskTable::Id + " = ?", Params(ID), STask,
                                 "GetSTaskByID");
}

// Folder and status are not looked at. If several tasks have the same MD5, the query does not
// settle which one is returned.
std::unique_ptr<TSyncTask> TSQLiteDB::GetSTaskByMD5(const std::string& MD5) {
  return dbq::ReadOne<TSyncTask>(*this, tlSTask, SelectSTask + TSTaskTable::md5 + " = ?", Params(MD5), STask,
                                 "GetSTaskByMD5");
}

std::unique_ptr<TSyncTask> TSQLiteDB::GetSTaskByName(const std::string& Name, const std::string& Directory,
                                                     bool IsFile, const TSyncFolder* SFolder,
                                                     TSyncAnalysisType syncType) {
  TCondition c;
  c.Add(S(TSTaskTable::Name) + " = ?", Name);
  c.Add(S(TSTaskTable::Directory) + " = ?", Directory);
  c.Add(S(TSTaskTable::IsFile) + " = ?", IsFile);
  c.Add(S(TSTaskTable::Status) + " <> 4");
  // A null SFolder searches the tasks of all folders.
  if (SFolder) c.Add(S(TSFolderTable::Id) + " = ?", SFolder->ID);
  // A new task still waiting for the other side's transfer is not found.
  if (syncType == satLocal) c.Add("NOT (ST_Status = 0 AND ST_Action = 2)");
  // The two conditions mirror each other: a task with status 0 and action 1 is hidden from satSite
  // but found by satLocal, and action 2 the other way round. Other analysis types find both.
  if (syncType == satSite) c.Add("NOT (ST_Status = 0 AND ST_Action = 1)");
  return dbq::ReadOne<TSyncTask>(*this, tlSTask, SelectSTask + c.Text, c.Values, STask, "GetSTaskByName");
}

// Lets a caller walk the table by passing the last id seen; gaps do no harm. With ids 3 and 7, 3
// leads to 7, and 7 leads to null. The comparison is strict, so passing the result of
// GetLowestSTaskID would skip that first task.
std::unique_ptr<TSyncTask> TSQLiteDB::GetSTaskNextID(int64_t ID) {
  return dbq::ReadOne<TSyncTask>(*this, tlSTask,
                                 SelectSTask + TSTaskTable::Id + " > ? ORDER BY " + TSTaskTable::Id + " LIMIT 1",
                                 Params(ID), STask, "GetSTaskNextID");
}

// The reader stores the id in result through its capture and hands back null, so what ReadOne
// returns is of no interest. If the table is empty the reader does not set it and -1 remains.
int64_t TSQLiteDB::GetLowestSTaskID() {
  int64_t result = -1;
  dbq::ReadOne<int>(
      *this, tlSTask,
      "SELECT " + S(TSTaskTable::Id) + " FROM " + TableName(tlSTask) + " ORDER BY " + TSTaskTable::Id + " LIMIT 1",
      {},
      [&](TMurelSqlTable& r) {
        result = r.ReadInt64(0);
        return std::unique_ptr<int>();
      },
      "GetLowestSTaskID");
  return result;
}

// Moves all sync tasks of a folder in one statement. The new id is bound first because SET comes
// before WHERE, the reverse of the argument order.
bool TSQLiteDB::SetSTSFolderId(int64_t SFolderId, int64_t newSFolderId) {
  return dbq::Exec(*this, tlSTask,
                   "UPDATE " + S(TableName(tlSTask)) + " SET " + TSFolderTable::Id + " = ? WHERE " +
                       TSFolderTable::Id + " = ?",
                   Params(newSFolderId, SFolderId), "SetSTSFolderId");
}

// ---- Transfer task selection --------------------------------------------------------

namespace {

// Shared by the list and the count, so both filter alike. Without dtpStatus, deleted and loaded
// tasks are left out; dtpStatus with an empty set selects nothing.
TCondition DTasksCondition(TDTPSet P, TDTSSet Statuses, int64_t ParentId, bool IsFile, uint8_t Action) {
  TCondition c;
  if (InSet(P, dtpParentId)) c.Add(S(TDTaskTable::ParentId) + " = ?", ParentId);
  if (InSet(P, dtpStatus))
    AddInSet(c, TDTaskTable::Status, Statuses);
  else
    AddInSet(c, TDTaskTable::Status, SetOf({dtsDeleted, dtsLoaded}), true);
  if (InSet(P, dtpIsFile)) c.Add(S(TDTaskTable::IsFile) + " = ?", IsFile);
  if (InSet(P, dtpAction)) c.Add(S(TDTaskTable::Action) + " = ?", static_cast<int>(Action));
  return c;
}

}  // namespace

// Folder -1 gives an empty list, 0 means any folder. Tasks are reached through STask, so one
// without a sync task is missing, and one that two sync tasks refer to comes twice. The filter
// columns are written without a table name, so those names must not occur in STask as well.
TMyList<TDownloadTask> TSQLiteDB::GetDTasksEx(int64_t SFolder_id, TDTPSet P, int64_t ParentId, TDTSSet Statuses,
                                              bool IsFile, uint8_t Action, int ALimit, bool ADoNotOrder) {
  if (SFolder_id == -1) return {};
  TCondition c = DTasksCondition(P, Statuses, ParentId, IsFile, Action);
  if (SFolder_id != 0) c.Add("STask.SF_id = ?", SFolder_id);
  c.Add("STask.DT_id = DTask.DT_id");
  std::string sql = "SELECT DTask.* FROM STask, DTask WHERE " + c.Text;
  // Upload tasks carry decreasing negative ids: the highest is the oldest.
  if (!ADoNotOrder) sql += Action == staUpload ? " ORDER BY DTask.DT_id DESC" : " ORDER BY DTask.rowid";
  if (ALimit > 0) {
    sql += " LIMIT ?";
    c.Values.push_back(TSqlParam{std::string(), TSqlValue(ALimit)});
  }
  return dbq::ReadList<TDownloadTask>(*this, tlDTask, sql, c.Values, DTask, "GetDTasks");
}

// Counts in DTask alone, without the join of GetDTasksEx, so tasks with no sync task are included
// and the numbers can differ. If the reader does not run, the result is -1 and SizeSum keeps the
// caller's value. ParentId is passed as 0, so dtpParentId in P would count only tasks under parent
// 0.
int TSQLiteDB::GetDTasksCountEx(int64_t& SizeSum, TDTPSet P, TDTSSet Statuses, bool IsFile, uint8_t Action) {
  TCondition c = DTasksCondition(P, Statuses, 0, IsFile, Action);
  int result = -1;
  dbq::ReadOne<int>(
      *this, tlDTask, "SELECT COUNT(DT_id), SUM(FileSize) FROM DTask WHERE " + c.Text, c.Values,
      [&](TMurelSqlTable& r) {
        result = r.ReadInt(0);
        SizeSum = r.ReadInt64(1);
        return std::unique_ptr<int>();
      },
      "GetDTasksCountEx");
  return result;
}

// The id is matched together with the file flag, the same pair by which UpdateDTaskEx picks its
// row.
std::unique_ptr<TDownloadTask> TSQLiteDB::GetDTaskById(int64_t id, bool IsFile) {
  return dbq::ReadOne<TDownloadTask>(*this, tlDTask,
                                     SelectDTask + TDTaskTable::Id + " = ? AND " + TDTaskTable::IsFile + " = ?",
                                     Params(id, IsFile), DTask, "GetDTaskById");
}

std::unique_ptr<TDownloadTask> TSQLiteDB::GetDTaskByUploadId(int64_t FUploadId) {
  return dbq::ReadOne<TDownloadTask>(*this, tlDTask, SelectDTask + TDTaskTable::UploadId + " = ?",
                                     Params(FUploadId), DTask, "GetDTaskByUploadId");
}

// Lists uploads without an upload URL, the oldest first. A nonzero ADTaskID must be in the result:
// if the limit cut it off, it is looked up and appended, so with a limit of 2 and the list -5, -6,
// asking for -9 returns three tasks. If that task does not qualify, the result is empty and the
// other tasks are withheld too.
TMyList<TDownloadTask> TSQLiteDB::GetNewUploadTasks(int ALimit, int64_t ADTaskID) {
  // Only new files' uploads take a slot: asked for another transfer (a
  // download, a new version of a service file), the service opens a session
  // under that name which nothing takes, and its unfinished file holds the
  // name.
  static const std::string NoPlace =
      " AND DT_Status IN (0, 9) AND DT_Action = 1 AND IsFile <> 0 AND IFNULL(UpdateFileId, 0) <= 0"
      " AND DT_id NOT IN (SELECT FUI_DTaskID FROM FileUploadInfo, DTask WHERE FUI_DTaskID = DT_id)";
  // Held over both reads, so that the list and the single lookup see the table in the same state.
  TDTaskTableHold hold(*this, ltLockForRead);
  std::string sql = SelectDTask + "UploadUrl = ''" + NoPlace + " ORDER BY DT_id DESC";
  TSqlParams p;
  if (ALimit > 0) {
    sql += " LIMIT ?";
    p = Params(ALimit);
  }
  auto list = dbq::ReadList<TDownloadTask>(*this, tlDTask, sql, p, DTask, "GetNewUploadTasks");
  if (ADTaskID == 0) return list;
  for (const auto& t : list)
    if (t->id == ADTaskID) return list;
  // Only this lookup asks for a size other than 0, so an empty file is returned only if the list
  // above already had it.
  auto wanted = dbq::ReadOne<TDownloadTask>(
      *this, tlDTask, SelectDTask + "UploadUrl = '' AND DT_id = ? AND FileSize <> 0" + NoPlace, Params(ADTaskID),
      DTask, "GetNewUploadTasks");
  if (!wanted) return {};
  list.Add(std::move(wanted));
  return list;
}

// ---- Transfer task updates -------------------------------------------------------

bool TSQLiteDB::UpdateDTaskEx(const TDownloadTask* t, TDTPSet P, int64_t OldId) {
  // A null task gives true as nothing to do, but a P that selects no column gives false further
  // down.
  if (!t) return true;
  using T = TDTaskTable;
  // Pairs each member of P with its column and value. dtpPlannedLocal stands twice because it
  // writes size and time together; dtpListPos has no field behind it and resets the column to 0.
  const std::pair<TDownloadTaskParam, std::pair<const char*, TSqlValue>> map[] = {
      {dtpParentId, {T::ParentId, t->parentID}},
      {dtpStatus, {T::Status, static_cast<int>(t->Status)}},
      {dtpId, {T::Id, t->id}},
      {dtpSize, {T::FileSize, t->FileSize}},
      {dtpLoadSize, {T::LoadSize, t->LoadSize}},
      {dtpErrorText, {T::ErrorText, t->ErrorText}},
      {dtpAction, {T::Action, static_cast<int>(t->Action)}},
      {dtpURL, {T::URL, t->URL}},
      {dtpName, {T::Name, t->name}},
      {dtpDirectory, {T::Directory, t->directory}},
      {dtpElapsed, {T::Elapsed, t->Elapsed}},
      {dtpTempFile, {T::TempFile, t->TempFile}},
      {dtpFileDataCenter, {T::FileDataCenter, t->fileDataCenter}},
      {dtpUploadUrl, {T::UploadUrl, t->uploadUrl}},
      {dtpUpdateFileName, {T::UpdateFileName, t->updateFileName}},
      {dtpUpdateFileId, {T::UpdateFileId, t->updateFileId}},
      {dtpModified, {T::Modified, t->Modified}},
      {dtpMD5, {T::Md5, t->md5}},
      {dtpUploadId, {T::UploadId, t->UploadId}},
      {dtpListPos, {T::ListPos, 0}},
      {dtpURLType, {T::URLType, static_cast<int>(t->UrlType)}},
      {dtpFromTolvane, {T::FromTolvane, t->fromTolvane}},
      {dtpUser, {T::User, t->User}},
      {dtpPlannedLocal, {T::LocalSize, t->plannedLocalSize}},
      {dtpPlannedLocal, {T::LocalTime, t->plannedLocalTime}}};
  dbq::TColumnValues cols;
  for (const auto& [member, col] : map)
    if (InSet(P, member)) cols.push_back(col);
  if (cols.empty()) return false;
  TSqlParams params;
  // SetList fills params with the new values first; the two WHERE values must follow, as their
  // placeholders come last.
  std::string sql = "UPDATE DTask SET " + dbq::SetList(cols, params) + " WHERE DT_id = ? AND IsFile = ?";
  // When the id itself changes, the row is still stored under the old one. With OldId -5 and t->id
  // 812, the row -5 becomes 812, and then the sync tasks with DT_id -5 are pointed to 812.
  params.push_back(TSqlParam{std::string(), TSqlValue(OldId != 0 ? OldId : t->id)});
  params.push_back(TSqlParam{std::string(), TSqlValue(t->isFile)});
  try {
    TQueryLockGuard lock(tlDTask);
    if (!SLDB(tlDTask).ExecSQL(sql, params)) return false;
    // Only a real old id re-points sync tasks: 0 would catch every sync task
    // that has no transfer task.
    if (InSet(P, dtpId) && OldId != 0 && t->id != OldId)
      return SLDB(tlSTask).ExecSQL("UPDATE STask SET DT_id = ? WHERE DT_id = ?", Params(t->id, OldId));
    return true;
  } catch (const TDBException& e) {
    // Database exceptions are logged and passed on to the caller; others end here as false.
    TLog::AddException("TSQLiteDB.UpdateDTaskEx", &e, "", false);
    throw;
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.UpdateDTaskEx", &e, "", true);
    return false;
  }
}

bool TSQLiteDB::UpdateDTasksStatuses(const std::vector<const TDownloadTask*>& AItems, uint8_t ANewStatus,
                                     TDTSSet AExceptOf) {
  TSqlParams params = Params(static_cast<int>(ANewStatus));
  std::string ids;
  for (const TDownloadTask* t : AItems) {
    // Judged by the status in the passed object, not by the one in the table. The objects are
    // const and keep their old status after the update.
    if (!t || InSet(AExceptOf, t->Status)) continue;
    ids += ids.empty() ? "?" : ",?";
    params.push_back(TSqlParam{std::string(), TSqlValue(t->id)});
  }
  // With every item skipped there is nothing to update, and the statement is not run with an empty
  // list.
  if (ids.empty()) return true;
  return dbq::Exec(*this, tlDTask, "UPDATE DTask SET DT_Status = ? WHERE DT_id IN (" + ids + ")", params,
                   "UpdateDTasksStatuses");
}

// The parent must match too, so a task that has moved to another parent is left alone. The outcome
// is not reported. An empty URL makes the task a candidate for GetNewUploadTasks again.
void TSQLiteDB::UpdateDTaskUploadURL(int64_t ID, int64_t ParentID, const std::string& AUploadURL) {
  dbq::Exec(*this, tlDTask, "UPDATE DTask SET UploadUrl = ? WHERE DT_id = ? AND DT_ParentId = ?",
            Params(AUploadURL, ID, ParentID), "UpdateDTaskUploadURL");
}

// Stops whatever is not in status 6 or 2; 4 is listed only to spare rows that already have it.
// This reaches further than SetStoppedForAllDTask: a task in status 9 is changed here but not
// there.
bool TSQLiteDB::StopDTasks() {
  return dbq::Exec(*this, tlDTask, "UPDATE DTask SET DT_Status = 4 WHERE DT_Status NOT IN (6, 2, 4)", {},
                   "StopDTasks");
}

void TSQLiteDB::SetStoppedForAllDTask() {
  dbq::Exec(*this, tlDTask, "UPDATE DTask SET DT_Status = 4 WHERE DT_Status IN (0, 1)", {},
            "SetStoppedForAllDTask");
}

TMyList<TSegment> TSQLiteDB::GetSegmentsOk(int64_t DTaskId) {
  auto make = [DTaskId](TMurelSqlTable& r) {
    auto s = std::make_unique<TSegment>();
    // Taken from the argument and not from the row, so when all segments are read with DTaskId 0,
    // each of them carries 0.
    s->DTask_Id = DTaskId;
    s->Start = r.ReadInt64(1);
    s->Finish = r.ReadInt64(2);
    s->_FileName = r.ReadStr(3);
    return s;
  };
  if (DTaskId == 0)
    return dbq::ReadList<TSegment>(*this, tlSegmentOk, "SELECT * FROM SegmentOk", {}, make, "GetSegmentOk");
  // DISTINCT drops rows that are equal in all columns, and the order by start lets the caller go
  // through the segments from the front of the file. The read of all segments above does neither.
  return dbq::ReadList<TSegment>(*this, tlSegmentOk,
                                 "SELECT DISTINCT * FROM SegmentOk WHERE DT_id = ? ORDER BY SStart",
                                 Params(DTaskId), make, "GetSegmentOk");
}
