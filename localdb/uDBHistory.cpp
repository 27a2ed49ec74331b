// Queries over the histories: the service's change-history records of one
// poller pass (SiteTask), the user-visible sync history (SHistoryTask), the
// service's item descriptions (HistoryItem) and the granted upload slots
// (FileUploadInfo).
#include "foundation/uUtf8.h"
#include "localdb/uDBQuery.h"
#include "records/uMyItem.h"
#include "records/uMyObjects.h"
#include "records/uSiteHistoryTask.h"
#include "records/uSyncHistoryTask.h"
#include "records/uDownloadTask.h"

using dbq::Params;
using dbq::TCondition;

namespace {

std::string S(const char* s) { return std::string(s); }

// ---- Change-history records ------------------------------------------------------

using H = TSiteTaskTable;

const std::string SelectSHT = "SELECT * FROM " + S(TableName(tlSiteTask));

std::unique_ptr<TSiteHistoryTask> SHT(TMurelSqlTable& r) { return TSQLiteDB::CreateSiteHistoryTask(r); }

// The operation column in (or, negated, not in) the members of the set in
// ascending order; an empty set adds nothing.
void AddOperations(TCondition& c, uint32_t set, bool negate) {
  std::string list;
  for (int m = shtoDelete; m <= shtoRepeatUpload; ++m)
    if (InSet(set, m)) {
      list += list.empty() ? "?" : ", ?";
      c.Values.push_back(TSqlParam{std::string(), TSqlValue(m)});
    }
  if (!list.empty()) c.Add(S(H::Operation) + (negate ? " NOT IN (" : " IN (") + list + ")");
}

// Leaves out this computer's records. A record without a computer name is
// never this computer's (upper() of an empty text is NULL, which would
// compare as unknown and hide the record).
void AddComputerFilter(TCondition& c, const std::string& name) {
  if (!name.empty()) c.Add("IFNULL(UPPER(" + S(H::ComputerName) + "), '') <> ?", Utf8UpperCase(name));
}

// Exclusive bounds of the record id; 0 or below leaves a side open.
void AddIdRange(TCondition& c, int64_t fromId, int64_t toId) {
  if (fromId > 0) c.Add(S(H::ID) + " > ?", fromId);
  if (toId > 0) c.Add(S(H::ID) + " < ?", toId);
}

// The poller walks from the first unchecked record to the next above the
// one just handled: each step must give the lowest qualifying record id.
// afterId: none for the first record (record ids may be of any sign).
std::unique_ptr<TSiteHistoryTask> NextUnchecked(TSQLiteDB& db, const int64_t* afterId, const std::string& computer,
                                                uint32_t exceptOperations, const char* place) {
  TCondition c;
  if (afterId) c.Add(S(H::ID) + " > ?", *afterId);
  // Searched by the id ("+" keeps the flag's index out of the choice): by
  // the flag, every unchecked record was read and sorted at each step.
  c.Add("+" + S(H::Checked) + " = 0");
  AddComputerFilter(c, computer);
  AddOperations(c, exceptOperations, true);
  return dbq::ReadOne<TSiteHistoryTask>(db, tlSiteTask, SelectSHT + c.Where() + " ORDER BY " + H::ID + " LIMIT 1",
                                        c.Values, SHT, place);
}

// One column of every row of the task's record id; on success the task
// takes the value.
template <class V>
bool SetSHTColumn(TSQLiteDB& db, TSiteHistoryTask* task, const char* column, V value, const char* place) {
  if (!task) return false;
  return dbq::Exec(db, tlSiteTask,
                   "UPDATE " + S(TableName(tlSiteTask)) + " SET " + column + " = ? WHERE " + H::ID + " = ?",
                   Params(value, task->ID), place);
}

// ---- Sync history ------------------------------------------------------------------

// The columns the history may be ordered by.
bool IsSHistoryColumn(const std::string& name) {
  if (SameText(name, "rowid") || SameText(name, TSTaskTable::Id)) return true;
  for (const char* f : TSHistoryTable::Fields)
    if (SameText(name, f)) return true;
  return false;
}

// A row that cannot be read is left out, silently.
std::unique_ptr<TSyncHistoryTask> SHistoryEntry(TMurelSqlTable& r) {
  try {
    auto h = std::make_unique<TSyncHistoryTask>();
    h->id = r.ReadInt64(0);
    h->name = r.ReadStr(1);
    h->isFile = dbq::ReadBool(r, 2);
    h->url = r.ReadStr(3);
    h->directory = r.ReadStr(5);
    h->Action = static_cast<TSyncHistoryTaskAction>(static_cast<uint8_t>(r.ReadInt(6)));
    h->size = r.ReadInt64(7);
    h->Elapsed = static_cast<int32_t>(static_cast<uint32_t>(r.ReadInt64(8)));
    h->TimeFinish = r.ReadDateTime(9);
    h->optionalStr = r.ReadStr(10);
    h->computerName = r.ReadStr(11);
    return h;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TMyItem> PlainItem(TMurelSqlTable& r) { return TSQLiteDB::CreateMyItem(r, false); }

// ---- Upload slots ------------------------------------------------------------------------

using F = TFileUploadInfoTable;

std::unique_ptr<TFileUploadInfo> UploadInfo(TMurelSqlTable& r) { return TSQLiteDB::CreateFileUploadInfo(r); }

const std::string ByUpload = S(F::ParentID) + " = ? AND " + F::UpdateFileName + " = ? AND " + F::FullSize + " = ?";
const std::string ByTask = S(F::DTaskID) + " = ?";
// Several rows may describe one upload: the last inserted counts.
const std::string Newest = " ORDER BY _ROWID_ DESC LIMIT 1";

}  // namespace

// ---- Change-history records -------------------------------------------------------------

TMyList<TSiteHistoryTask> TSQLiteDB::GetSHTById(int64_t AFileId) {
  return dbq::ReadList<TSiteHistoryTask>(*this, tlSiteTask, SelectSHT + " WHERE " + H::FileId + " = ?",
                                         Params(AFileId), SHT, "GetSHTById");
}

TMyList<TSiteHistoryTask> TSQLiteDB::GetSHTById(int64_t AFileId, TSiteHistoryTaskOperationSet AOperations,
                                                int64_t AFromID, int64_t AToID) {
  TCondition c;
  c.Add(S(H::FileId) + " = ?", AFileId);
  AddOperations(c, AOperations, false);
  AddIdRange(c, AFromID, AToID);
  return dbq::ReadList<TSiteHistoryTask>(*this, tlSiteTask, SelectSHT + c.Where(), c.Values, SHT, "GetSHTById2");
}

TMyList<TSiteHistoryTask> TSQLiteDB::GetSHTOfOperations(TSiteHistoryTaskOperationSet AOperations) {
  TCondition c;
  AddOperations(c, AOperations, false);
  return dbq::ReadList<TSiteHistoryTask>(*this, tlSiteTask, SelectSHT + c.Where() + " ORDER BY " + H::ID, c.Values,
                                         SHT, "GetSHTOfOperations");
}

int TSQLiteDB::SHTCount(const std::string& AExceptOfComputerName) {
  try {
    TCondition c;
    AddComputerFilter(c, AExceptOfComputerName);
    return SLDB(tlSiteTask).ExecInt("SELECT count(*) FROM " + S(TableName(tlSiteTask)) + c.Where(), c.Values);
  } catch (const std::exception& e) {
    TLog::AddException("TSQLiteDB.SHTCount", &e, "", true);
    return -1;
  }
}

std::unique_ptr<TSiteHistoryTask> TSQLiteDB::GetSHTLast() {
  return dbq::ReadOne<TSiteHistoryTask>(*this, tlSiteTask, SelectSHT + " ORDER BY " + H::ID + " DESC LIMIT 1", {},
                                        SHT, "GetSHTLast");
}

std::unique_ptr<TSiteHistoryTask> TSQLiteDB::GetSHTFirst(const std::string& AExceptOfComputerName,
                                                         TSiteHistoryTaskOperationSet AExceptOfOperations) {
  return NextUnchecked(*this, nullptr, AExceptOfComputerName, AExceptOfOperations, "GetSHTFirst");
}

std::unique_ptr<TSiteHistoryTask> TSQLiteDB::GetSHTNextOfID(int64_t Id, const std::string& AExceptOfComputerName,
                                                            TSiteHistoryTaskOperationSet AExceptOfOperations) {
  return NextUnchecked(*this, &Id, AExceptOfComputerName, AExceptOfOperations, "GetSHTNextOfID");
}

bool TSQLiteDB::DeleteSHTDiapOfID(int64_t AFileID, int64_t AFromID, int64_t AToID,
                                  TSiteHistoryTaskOperationSet AOperations, bool ANotChekedOnly) {
  TCondition c;
  c.Add(S(H::FileId) + " = ?", AFileID);
  AddIdRange(c, AFromID, AToID);
  AddOperations(c, AOperations, false);
  if (ANotChekedOnly) c.Add(S(H::Checked) + " = 0");
  return dbq::Exec(*this, tlSiteTask, "DELETE FROM " + S(TableName(tlSiteTask)) + c.Where(), c.Values,
                   "DeleteSHTDiapOfID");
}

bool TSQLiteDB::SetSHTCheckedById(int64_t AFileId, int64_t AID) {
  TCondition c;
  c.Add(S(H::FileId) + " = ?", AFileId);
  if (AID > 0) c.Add(S(H::ID) + " = ?", AID);
  return dbq::Exec(*this, tlSiteTask, "UPDATE " + S(TableName(tlSiteTask)) + " SET " + H::Checked + " = -1" + c.Where(),
                   c.Values, "SetSHTCheckedById");
}

bool TSQLiteDB::SetSHTNONCheckedAll() {
  return dbq::Exec(*this, tlSiteTask, "UPDATE " + S(TableName(tlSiteTask)) + " SET " + H::Checked + " = 0", {},
                   "SetSHTNONCheckedAll");
}

bool TSQLiteDB::SetSHTNewOperation(TSiteHistoryTask* ATask, TSiteHistoryTaskOperation ANewOperation) {
  if (!SetSHTColumn(*this, ATask, H::Operation, static_cast<int>(ANewOperation), "SetSHTNewOperation"))
    return false;
  ATask->Operation = ANewOperation;
  return true;
}

bool TSQLiteDB::SetSHTNewParentDirID(TSiteHistoryTask* ATask, int64_t ANewParentDirID) {
  if (!SetSHTColumn(*this, ATask, H::ParentDirId, ANewParentDirID, "SetSHTNewParentDirID")) return false;
  ATask->parentDirId = ANewParentDirID;
  return true;
}

bool TSQLiteDB::SetSHTNewSourceDirID(TSiteHistoryTask* ATask, int64_t ANewSourceDirID) {
  if (!SetSHTColumn(*this, ATask, H::SourceDirId, ANewSourceDirID, "SetSHTNewSourceDirID")) return false;
  ATask->sourceDirId = ANewSourceDirID;
  return true;
}

// ---- Sync history and history items ------------------------------------------------------

TMyList<TSyncHistoryTask> TSQLiteDB::GetSHistory(int Start, int Stop, int64_t Id, const std::string& OrderByColumn,
                                                 bool IsDescSort) {
  const std::string select = "SELECT * FROM " + S(TableName(tlSHistory));
  if (Id != 0)
    return dbq::ReadList<TSyncHistoryTask>(*this, tlSHistory, select + " WHERE " + TSTaskTable::Id + " = ?",
                                           Params(Id), SHistoryEntry, "GetSHistory");
  // The column is part of the statement's text: only our own names pass.
  if (!IsSHistoryColumn(OrderByColumn)) {
    TLog::AddText("TSQLiteDB.GetSHistory: not a column of the history: " + OrderByColumn);
    return {};
  }
  std::string sql = select + " ORDER BY " + OrderByColumn + (IsDescSort ? " DESC" : "");
  TSqlParams p;
  if (Start < Stop) {
    sql += " LIMIT ?";
    p = Params(Stop - Start);
    if (Start > 0) {
      sql += " OFFSET ?";
      p.push_back(TSqlParam{std::string(), TSqlValue(Start)});
    }
  }
  return dbq::ReadList<TSyncHistoryTask>(*this, tlSHistory, sql, p, SHistoryEntry, "GetSHistory");
}

std::unique_ptr<TMyItem> TSQLiteDB::GetHIInfo(int64_t Id, bool IsFile, bool& IsError) {
  IsError = true;
  auto item = dbq::ReadOne<TMyItem>(
      *this, tlHistoryItem,
      "SELECT * FROM " + S(TableName(tlHistoryItem)) + " WHERE " + THistoryItemTable::ID + " = ? AND " +
          THistoryItemTable::IsFile + " = ?",
      Params(Id, IsFile), PlainItem, "GetHIInfo");
  IsError = item == nullptr;
  return item;
}

std::unique_ptr<TMyItem> TSQLiteDB::GetHistoryItem(bool AIsFile) {
  return dbq::ReadOne<TMyItem>(*this, tlHistoryItem,
                               "SELECT * FROM " + S(TableName(tlHistoryItem)) + " WHERE " + THistoryItemTable::IsFile +
                                   " = ? AND " + THistoryItemTable::NeedUpdate + " = -1 LIMIT 1",
                               Params(AIsFile), PlainItem, "GetHistoryItem");
}

// ---- Upload slots -------------------------------------------------------------------------

std::unique_ptr<TFileUploadInfo> TSQLiteDB::GetFileUploadInfo(int64_t DirId, const std::string& FileName,
                                                              int64_t FullSize) {
  return dbq::ReadOne<TFileUploadInfo>(*this, tlFileUploadInfo,
                                       "SELECT * FROM " + S(TableName(tlFileUploadInfo)) + " WHERE " + ByUpload + Newest,
                                       Params(DirId, FileName, FullSize), UploadInfo, "GetFileUploadInfo");
}

std::unique_ptr<TFileUploadInfo> TSQLiteDB::GetFileUploadInfo(int64_t DTaskId) {
  return dbq::ReadOne<TFileUploadInfo>(*this, tlFileUploadInfo,
                                       "SELECT * FROM " + S(TableName(tlFileUploadInfo)) + " WHERE " + ByTask + Newest,
                                       Params(DTaskId), UploadInfo, "GetFileUploadInfo2");
}

bool TSQLiteDB::DeleteFileUploadInfo(int64_t DirId, const std::string& FileName, int64_t FullSize) {
  return dbq::Exec(*this, tlFileUploadInfo, "DELETE FROM " + S(TableName(tlFileUploadInfo)) + " WHERE " + ByUpload,
                   Params(DirId, FileName, FullSize), "DeleteFileUploadInfo");
}

bool TSQLiteDB::DeleteFileUploadInfo(int64_t DTaskId) {
  return dbq::Exec(*this, tlFileUploadInfo, "DELETE FROM " + S(TableName(tlFileUploadInfo)) + " WHERE " + ByTask,
                   Params(DTaskId), "DeleteFileUploadInfo2");
}

TMyList<TFileUploadInfo> TSQLiteDB::GetUnheldFileUploadInfos(int64_t DirId, const std::string& FileName) {
  return dbq::ReadList<TFileUploadInfo>(
      *this, tlFileUploadInfo,
      "SELECT * FROM " + S(TableName(tlFileUploadInfo)) + " WHERE " + F::ParentID + " = ? AND " + F::UpdateFileName +
          " = ? AND " + F::DTaskID + " NOT IN (SELECT " + TDTaskTable::Id + " FROM " + TableName(tlDTask) +
          " WHERE " + TDTaskTable::Action + " = 1 AND IFNULL(" + TDTaskTable::UpdateFileId + ", 0) <= 0)",
      Params(DirId, FileName), UploadInfo, "GetUnheldFileUploadInfos");
}

bool TSQLiteDB::ClearFileInfos() {
  {
    // An unfinished upload of a sync task still needs its slot; a count that
    // fails (-1) must not pass for "none". Exceptions reach the caller.
    TDTaskTableHold hold(*this, ltLockForRead);
    const int pending = SLDB(tlDTask).ExecInt(
        "SELECT COUNT(*) FROM STask, DTask WHERE DT_Status NOT IN (?, ?) AND DT_Action = ? AND "
        "STask.DT_id = DTask.DT_id",
        Params(static_cast<int>(dtsDeleted), static_cast<int>(dtsLoaded), static_cast<int>(staUpload)));
    if (pending != 0) return false;
  }
  return ClearTable(tlFileUploadInfo, 0);
}
